/*
 * The table printer: a table of text cells printed as unaligned, aligned,
 * HTML, LaTeX or troff-ms text, one row per line or one block per record
 * (expanded), with optional title, headers and footers, border styles,
 * locale-formatted numbers, screen-width alignment and a pager.  Used by
 * the terminal for every result and listing, and by the language wrappers.
 */
#ifndef ZQ_CLIENTS_PRINT_H
#define ZQ_CLIENTS_PRINT_H

#include <cstdio>

#include "clients/libwz/libwz.h"

enum PrintFormat {
    PRINT_NOTHING = 0, /* print nothing */
    PRINT_UNALIGNED = 1,
    PRINT_ALIGNED = 2,
    PRINT_HTML = 3,
    PRINT_LATEX = 4,
    PRINT_TROFF_MS = 5
};

struct PrintTableOptions {
    PrintFormat format;
    bool expanded;         /* one block per record */
    unsigned short pager;  /* 0 off, 1 when taller than the screen, 2 always */
    bool tuples_only;      /* no title, headers or footers */
    unsigned short border; /* 0, 1 or 2 (html takes any value) */
    char *field_sep;       /* unaligned format */
    char *record_sep;      /* unaligned format */
    bool numeric_locale;   /* format right-aligned numbers by the locale */
    char *table_attr;      /* extra attributes of the HTML table tag */
    int encoding;          /* client encoding id */
};

struct PrintQueryOptions {
    PrintTableOptions table_opts;
    char *null_print; /* shown for null cells; null means empty */
    char *title;
    char **footers;      /* null-terminated, or null for the default */
    bool default_footer; /* "(%d rows)" when no footers are given */
};

/* headers: null-terminated (its length is the column count); cells:
 * row-major, null-terminated; footers: null-terminated or null; align: one
 * 'l' or 'r' per column.  flog, when given, receives the table in the
 * aligned layout first. */
void printTable(const char *title, const char *const *headers, const char *const *cells,
                const char *const *footers, const char *align, const PrintTableOptions *opt,
                FILE *fout, FILE *flog);

/* Prints a query result through printTable. */
void printQuery(const WZresult *result, const PrintQueryOptions *opt, FILE *fout, FILE *flog);

/* The stream to print `lines` lines to: a pager through PAGER (default
 * "more") when both standard input and output are terminals and the
 * setting asks for it, else standard output. */
FILE *PageOutput(int lines, unsigned short pager);

/* Writes text with the HTML special characters escaped. */
void html_escaped_print(const char *in, FILE *fout);

/* Takes decimal point, grouping and thousands separator from the locale. */
void setDecimalLocale(void);

#endif
