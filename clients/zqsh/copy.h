/*
 * Client-side copy: \copy, and the data transfer of COPY statements whose
 * data travel through the terminal (COPY ... TO STDOUT / FROM STDIN).
 */
#ifndef ZQ_ZQSH_COPY_H
#define ZQ_ZQSH_COPY_H

#include <cstdio>

#include "clients/libwz/libwz.h"
#include "clients/libwz/wzexpbuffer.h"

/* What a \copy command line says (malloc'd strings; null when not given). */
struct SlashCopyOptions {
    char *table;       /* possibly schema-qualified, double quotes kept */
    char *column_list; /* "(a,b)", parentheses included */
    char *file;        /* null: standard input or output */
    bool zqsh_inout;   /* "pstdin"/"pstdout": the terminal's own streams */
    bool from;         /* direction: from the file into the table */
    bool oids;
    bool csv;
    bool header;
    char *delim; /* values as typed: quoted ones keep their quotes */
    char *null;
    char *quote;
    char *escape;
    char *force_quote_list;
    char *force_notnull_list;
};

/* Runs \copy with the rest of the command line; true on success. */
bool do_copy(const char *args);
/* Reads a \copy command line; null (after a message) when it is wrong. */
SlashCopyOptions *parse_slash_copy(const char *args);
void free_copy_options(SlashCopyOptions *options);
/* Appends suffix to *var, reallocating it. */
void xstrcat(char **var, const char *suffix);
/* The COPY statement that does the server's part of the options. */
void copy_statement(const SlashCopyOptions *options, WZExpBuffer query);

/* Moves COPY OUT data to the stream / COPY IN data from it; true when the
 * COPY command succeeded and, out, every line reached the stream.  A
 * failed write is reported by output_error, with file as the stream's
 * name (null: the query output or standard output). */
bool handleCopyOut(WZconn *conn, FILE *copystream, const char *file);
bool handleCopyIn(WZconn *conn, FILE *copystream);
/* Passes over the COPY IN data in the stream, through the end marker
 * (or to the end of the input) as handleCopyIn reads them, for a COPY
 * that did not start: a script's data lines are never read as SQL. */
void skipCopyIn(FILE *copystream);

#endif
