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
/* varstr_cmp over two plain text values. */
int text_cmp(const text *arg1, const text *arg2);
/* Byte-wise comparison, independent of the locale. */
int internal_text_pattern_compare(const text *arg1, const text *arg2);
/* Number of characters of a (possibly compressed) text value. */
int32 text_length(Datum str);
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
