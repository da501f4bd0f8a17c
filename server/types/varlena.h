/*
 * The text type: stored form, comparisons (collation-aware and byte-wise)
 * and the helpers other modules use to build and compare text values.
 * The SQL-callable functions are declared in the generated fmgrprotos.h.
 */
#ifndef ZQ_TYPES_VARLENA_H
#define ZQ_TYPES_VARLENA_H

#include "server/foundation/c.h"
#include "server/foundation/stringinfo.h"

/* Collation comparison of two byte strings (negative, zero, positive);
 * zero only for identical bytes. */
int varstr_cmp(const char *arg1, int len1, const char *arg2, int len2);
/* Appends the text's bytes to buf. */
void appendStringInfoText(StringInfo buf, const text *t);

/* A new text value holding len bytes (no encoding check). */
text *text_from_bytes(const char *bytes, int len);

/* Size of the uncompressed value, length word included, read from the
 * stored header where possible (a compressed value is not expanded). */
int32 varlena_raw_size(const struct varlena *value);

#define VARDATA_LEN(PTR) ((int)VARSIZE(PTR) - VARHDRSZ)

/* A new value of a's bytes followed by b's (both detoasted). */
struct varlena *varlena_concat(const struct varlena *a, const struct varlena *b);

/* True when the two values hold the same bytes (both detoasted). */
bool varlena_bytes_equal(const struct varlena *a, const struct varlena *b);

/* ---- Text functions (text_funcs.cpp) ---- */

/* Characters start..start+length-1 of str (positions from 1; a start below
 * 1 still counts towards the length); to the end when length_not_specified.
 * ERROR 22011 for a negative length.  Only the needed prefix of a long
 * stored value is fetched. */
text *text_substring(Datum str, int32 start, int32 length, bool length_not_specified);
/* Character position (from 1) of the n-th occurrence of search in str,
 * occurrences counted overlapping; 0 when there are fewer than n; 1 for an
 * empty search. */
int text_position(const text *str, const text *search, int n);

/* ---- The bytea escape form (encode.cpp; read by byteain and decode) ----
 * A backslash and three octal digits (the first 0-3) stand for one byte,
 * two backslashes for one; any other backslash is the ERROR 22P02
 * "invalid input syntax for type bytea". */

/* The number of bytes the len bytes of src decode to. */
int esc_dec_len(const char *src, int len);
/* Decodes src into dst (esc_dec_len bytes); returns the bytes written. */
int esc_decode(const char *src, int len, char *dst);

/* ---- String functions (string_funcs.cpp) ---- */

/* The bytes of str (len bytes) left after dropping, from the left (doltrim)
 * and then from the right (dortrim), every byte that occurs in set:
 * str[*from .. *to). */
void trim_bytes(const char *str, int len, const char *set, int setlen, bool doltrim,
                bool dortrim, int *from, int *to);

/* Byte length of the database-encoding character at p, never reaching past
 * end (a cut last character ends the value). */
int text_char_len(const char *p, const char *end);
/* Byte length of the first nchars characters of s (len bytes; all of them
 * when it has fewer). */
int text_chars_to_bytes(const char *s, int len, int64 nchars);

/*
 * Defines fname, an operator over two varlena arguments read (detoasted) as
 * T * into arg1 and arg2: expr is its result Datum.  Detoasted copies are
 * freed before returning.  (For use where fmgr.h is included.)
 */
#define VARLENA_BINARY_OP(fname, T, expr)                                                          \
    Datum fname(ZQ_FUNCTION_ARGS)                                                                  \
    {                                                                                              \
        T *arg1 = (T *)ZQ_GETARG_VARLENA_P(0);                                                     \
        T *arg2 = (T *)ZQ_GETARG_VARLENA_P(1);                                                     \
        auto result = (expr);                                                                      \
        ZQ_FREE_IF_COPY(arg1, 0);                                                                  \
        ZQ_FREE_IF_COPY(arg2, 1);                                                                  \
        return result;                                                                             \
    }

#endif
