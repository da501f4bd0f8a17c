/*
 * The SQL keyword table, shared by the server's scanner, its identifier
 * quoting and the client programs that quote names.
 *
 * The table is generated from server/parser/keywords.txt: one row per
 * keyword, sorted by text in byte order, each with the grammar's token code
 * and the category that says where the grammar still accepts the word as a
 * name.
 */
#ifndef ZQ_PORT_KEYWORDS_H
#define ZQ_PORT_KEYWORDS_H

#include <cstdint>

/* Where a keyword may still serve as a name (the grammar's four categories). */
enum ScanKeywordCategory : int16_t {
    UNRESERVED_KEYWORD = 0,     /* wherever an identifier is accepted */
    COL_NAME_KEYWORD = 1,       /* column and object names, not function or type names */
    TYPE_FUNC_NAME_KEYWORD = 2, /* function and type names, not column names */
    RESERVED_KEYWORD = 3        /* only as a label after AS or a name after "." */
};

struct ScanKeyword {
    const char *name; /* lower-case text; constant, never freed */
    int32_t value;    /* the grammar's token code */
    int16_t category; /* a ScanKeywordCategory */
};

/* The rows in byte order of their text; ScanKeywordsCount of them. */
extern const ScanKeyword *const ScanKeywords;
extern const int ScanKeywordsCount;

/* Finds a word, matching ASCII letters without regard to case. Null when the
 * word is not a keyword (always for words of 64 bytes or more and for words
 * containing bytes 0x80-0xFF). */
const ScanKeyword *ScanKeywordLookup(const char *text);

#endif
