/*
 * What the two halves of COPY share: the per-command state, the endpoint
 * layer (file, old-protocol client, protocol-3 client) and the readers'
 * entry point.  copy.cpp holds the statement, the endpoints and COPY TO;
 * copyfrom.cpp holds COPY FROM.
 */
#ifndef ZQ_COMMANDS_COPY_INTERNAL_H
#define ZQ_COMMANDS_COPY_INTERNAL_H

#include <cstdio>

#include "server/foundation/stringinfo.h"
#include "server/nodes/list.h"

struct RelationData;

namespace zq_copy
{

/* Where the bytes go or come from. */
enum CopyDest {
    COPY_FILE = 0,   /* a file, or the process's own stdin/stdout */
    COPY_OLD_FE = 1, /* the client, protocols 1 and 2: raw bytes */
    COPY_NEW_FE = 2  /* the client, protocol 3: CopyData messages */
};

/* Line endings of COPY FROM input, fixed by the first one seen. */
enum EolType { EOL_UNKNOWN = 0, EOL_NL = 1, EOL_CR = 2, EOL_CRNL = 3 };

/* Size of the raw input buffer (one more byte holds a terminating NUL). */
constexpr int RAW_BUF_SIZE = 65536;

/* The 11-byte signature that starts a binary COPY stream. */
extern const char BinarySignature[11];

struct CopyStateData {
    CopyDest copy_dest;
    FILE *copy_file;        /* COPY_FILE */
    StringInfo fe_msgbuf;   /* COPY_NEW_FE: the outgoing row or incoming message */
    bool fe_copy;           /* COPY TO goes to the client */
    bool fe_eof;            /* CopyDone seen (COPY_NEW_FE, COPY FROM) */
    EolType eol_type;
    int client_encoding;
    bool need_transcoding;
    /* The client text is written and cut into lines by whole characters
     * (zq_mb_copy_by_characters; the line scanner of
     * port/zq_mbtext_copy.h also reads byte-escaped JOHAB data as it was
     * written). */
    bool copy_by_characters;
    /* The line's encoding once converted (the database's, or the client's
     * where nothing is converted), and whether its fields are read by its
     * whole characters: where they may hold ASCII bytes that are no
     * escapes, delimiters or quotes. */
    int line_encoding;
    bool fields_by_characters;

    RelationData *rel;
    List *attnumlist; /* column numbers to copy, in copy order */
    bool binary, oids, csv_mode, header_line;
    char *null_print; /* server-encoding NULL text */
    int null_print_len;
    char *delim;
    char *quote;  /* CSV only */
    char *escape; /* CSV only */
    List *force_quote_atts;
    List *force_notnull_atts;

    /* Error context of COPY FROM. */
    const char *cur_relname;
    int cur_lineno;
    const char *cur_attname;
    const char *cur_attval;

    StringInfoData attribute_buf;
    StringInfoData line_buf;
    bool line_buf_converted;
    char *raw_buf;
    int raw_buf_index;
    int raw_buf_len;
};
typedef CopyStateData *CopyState;

/* Bytes read into databuf, at least minread unless the data ended, at
 * most maxread; 0 at end of data. */
int CopyGetData(CopyState cstate, void *databuf, int minread, int maxread);
bool CopyGetInt32(CopyState cstate, int32 *val);
bool CopyGetInt16(CopyState cstate, int16 *val);

/* ---- COPY FROM (copyfrom.cpp) ---- */
void CopyFrom(CopyState cstate);
/* The next line of text or CSV data into the line buffer, without its
 * ending, converted to the database encoding; true at the end of the data
 * (the buffer may still hold a last line). */
bool CopyReadLine(CopyState cstate);

} // namespace zq_copy

#endif
