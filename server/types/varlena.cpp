/*
 * The text type and the pseudo-type unknown.
 *
 * A text value is a varlena: the length word, then the characters in the
 * database encoding without a terminator.  Equality is byte equality over
 * the full length, so that it agrees with hashing; ordering follows the
 * collation locale, with ties between different byte strings broken by the
 * bytes so that only identical values compare equal.  The "pattern"
 * comparisons order by bytes in every locale.
 */
#include "server/types/varlena.h"

#include "server/access/heap/tuptoaster.h"
#include "server/foundation/elog.h"
#include "server/foundation/errcodes.h"
#include "server/foundation/fmgr.h"
#include "server/foundation/fmgrprotos.h"
#include "server/foundation/mbutils.h"
#include "server/foundation/palloc.h"
#include "server/foundation/palloc_typed.h"
#include "server/foundation/wzformat.h"
#include "server/types/zq_lzcompress.h"
#include "server/types/zq_locale.h"

int32 varlena_raw_size(const struct varlena *value)
{
    return (int32)toast_raw_datum_size(PointerGetDatum(value));
}

/* ---- Helpers ---- */

text *text_from_bytes(const char *bytes, int len)
{
    text *result = palloc_sized<text>(len + VARHDRSZ);
    SET_VARSIZE(result, len + VARHDRSZ);
    memcpy(VARDATA(result), bytes, len);
    return result;
}

void appendStringInfoText(StringInfo buf, const text *t)
{
    appendBinaryStringInfo(buf, VARDATA((text *)t), VARDATA_LEN(t));
}

/* Byte comparison over the common length, then by length. */
static int bytes_cmp(const char *a, int alen, const char *b, int blen)
{
    int result = memcmp(a, b, (alen < blen ? alen : blen));
    if (result != 0)
        return result;
    if (alen < blen)
        return -1;
    if (alen > blen)
        return 1;
    return 0;
}

int varstr_cmp(const char *arg1, int len1, const char *arg2, int len2)
{
    /* In the C locale the order is the byte order.  Comparing all bytes
     * (not stopping at a zero byte) keeps the order consistent with
     * equality. */
    if (lc_collate_is_c())
        return bytes_cmp(arg1, len1, arg2, len2);

    constexpr int STACKBUFLEN = 1024;
    char a1buf[STACKBUFLEN];
    char a2buf[STACKBUFLEN];
    char *a1p = len1 >= STACKBUFLEN ? (char *)palloc(len1 + 1) : a1buf;
    char *a2p = len2 >= STACKBUFLEN ? (char *)palloc(len2 + 1) : a2buf;

    memcpy(a1p, arg1, len1);
    a1p[len1] = '\0';
    memcpy(a2p, arg2, len2);
    a2p[len2] = '\0';

    int result = strcoll(a1p, a2p);
    /* Strings the locale considers equal are ordered by their bytes, so
     * that only identical values compare equal. */
    if (result == 0)
        result = strcmp(a1p, a2p);
    if (result == 0)
        result = bytes_cmp(arg1, len1, arg2, len2);

    if (a1p != a1buf)
        pfree(a1p);
    if (a2p != a2buf)
        pfree(a2p);
    return result;
}

/* varstr_cmp over two plain text values. */
static int text_cmp(const text *arg1, const text *arg2)
{
    return varstr_cmp(VARDATA((text *)arg1), VARDATA_LEN(arg1), VARDATA((text *)arg2),
                      VARDATA_LEN(arg2));
}

/* Byte-wise comparison, independent of the locale. */
static int internal_text_pattern_compare(const text *arg1, const text *arg2)
{
    return bytes_cmp(VARDATA((text *)arg1), VARDATA_LEN(arg1), VARDATA((text *)arg2),
                     VARDATA_LEN(arg2));
}

/* Number of characters of a (possibly compressed) text value. */
static int32 text_length(Datum str)
{
    if (zq_database_encoding_max_length() == 1)
        return varlena_raw_size((struct varlena *)DatumGetPointer(str)) - VARHDRSZ;
    text *t = (text *)ZQ_DETOAST_DATUM(str);
    int32 result = zq_mbstrlen_with_len(VARDATA(t), VARDATA_LEN(t));
    if ((Pointer)t != DatumGetPointer(str))
        pfree(t);
    return result;
}

/* ---- Input and output ---- */

Datum textin(ZQ_FUNCTION_ARGS)
{
    char *inputText = ZQ_GETARG_CSTRING(0);
    int len = (int)strlen(inputText);
    zq_verifymbstr(inputText, len, false);
    ZQ_RETURN_TEXT_P(text_from_bytes(inputText, len));
}

Datum textout(ZQ_FUNCTION_ARGS)
{
    text *t = ZQ_GETARG_TEXT_P(0);
    int len = VARDATA_LEN(t);
    char *result = (char *)palloc(len + 1);
    memcpy(result, VARDATA(t), len);
    result[len] = '\0';
    ZQ_RETURN_CSTRING(result);
}

Datum textrecv(ZQ_FUNCTION_ARGS)
{
    StringInfo buf = (StringInfo)ZQ_GETARG_POINTER(0);
    int nbytes;
    char *str = wz_getmsgtext(buf, buf->len - buf->cursor, &nbytes);
    zq_verifymbstr(str, nbytes, false);
    text *result = text_from_bytes(str, nbytes);
    pfree(str);
    ZQ_RETURN_TEXT_P(result);
}

Datum textsend(ZQ_FUNCTION_ARGS)
{
    text *t = ZQ_GETARG_TEXT_P(0);
    StringInfoData buf;
    wz_begintypsend(&buf);
    wz_sendtext(&buf, VARDATA(t), VARDATA_LEN(t));
    ZQ_RETURN_BYTEA_P(wz_endtypsend(&buf));
}

Datum unknownin(ZQ_FUNCTION_ARGS)
{
    ZQ_RETURN_CSTRING(pstrdup(ZQ_GETARG_CSTRING(0)));
}

Datum unknownout(ZQ_FUNCTION_ARGS)
{
    ZQ_RETURN_CSTRING(pstrdup(ZQ_GETARG_CSTRING(0)));
}

Datum unknownrecv(ZQ_FUNCTION_ARGS)
{
    StringInfo buf = (StringInfo)ZQ_GETARG_POINTER(0);
    int nbytes;
    char *str = wz_getmsgtext(buf, buf->len - buf->cursor, &nbytes);
    ZQ_RETURN_CSTRING(str);
}

Datum unknownsend(ZQ_FUNCTION_ARGS)
{
    char *str = ZQ_GETARG_CSTRING(0);
    StringInfoData buf;
    wz_begintypsend(&buf);
    wz_sendtext(&buf, str, (int)strlen(str));
    ZQ_RETURN_BYTEA_P(wz_endtypsend(&buf));
}

/* ---- Comparison ---- */

#define TEXT_BINARY_OP(fname, expr) VARLENA_BINARY_OP(fname, text, expr)

bool varlena_bytes_equal(const struct varlena *a, const struct varlena *b)
{
    return VARSIZE(a) == VARSIZE(b) && memcmp(VARDATA(a), VARDATA(b), VARDATA_LEN(a)) == 0;
}

TEXT_BINARY_OP(texteq, BoolGetDatum(varlena_bytes_equal(arg1, arg2)))
TEXT_BINARY_OP(textne, BoolGetDatum(!varlena_bytes_equal(arg1, arg2)))
TEXT_BINARY_OP(text_lt, BoolGetDatum(text_cmp(arg1, arg2) < 0))
TEXT_BINARY_OP(text_le, BoolGetDatum(text_cmp(arg1, arg2) <= 0))
TEXT_BINARY_OP(text_gt, BoolGetDatum(text_cmp(arg1, arg2) > 0))
TEXT_BINARY_OP(text_ge, BoolGetDatum(text_cmp(arg1, arg2) >= 0))
TEXT_BINARY_OP(bttextcmp, Int32GetDatum(text_cmp(arg1, arg2)))
TEXT_BINARY_OP(text_pattern_lt, BoolGetDatum(internal_text_pattern_compare(arg1, arg2) < 0))
TEXT_BINARY_OP(text_pattern_le, BoolGetDatum(internal_text_pattern_compare(arg1, arg2) <= 0))
TEXT_BINARY_OP(text_pattern_gt, BoolGetDatum(internal_text_pattern_compare(arg1, arg2) > 0))
TEXT_BINARY_OP(text_pattern_ge, BoolGetDatum(internal_text_pattern_compare(arg1, arg2) >= 0))
TEXT_BINARY_OP(text_pattern_eq, BoolGetDatum(varlena_bytes_equal(arg1, arg2)))
TEXT_BINARY_OP(text_pattern_ne, BoolGetDatum(!varlena_bytes_equal(arg1, arg2)))
TEXT_BINARY_OP(bttext_pattern_cmp, Int32GetDatum(internal_text_pattern_compare(arg1, arg2)))

Datum text_larger(ZQ_FUNCTION_ARGS)
{
    text *arg1 = ZQ_GETARG_TEXT_P(0);
    text *arg2 = ZQ_GETARG_TEXT_P(1);
    ZQ_RETURN_TEXT_P(text_cmp(arg1, arg2) > 0 ? arg1 : arg2);
}

Datum text_smaller(ZQ_FUNCTION_ARGS)
{
    text *arg1 = ZQ_GETARG_TEXT_P(0);
    text *arg2 = ZQ_GETARG_TEXT_P(1);
    ZQ_RETURN_TEXT_P(text_cmp(arg1, arg2) < 0 ? arg1 : arg2);
}

/* ---- Other functions ---- */

struct varlena *varlena_concat(const struct varlena *a, const struct varlena *b)
{
    int len1 = VARDATA_LEN(a);
    int len2 = VARDATA_LEN(b);
    struct varlena *result = palloc_sized<struct varlena>(len1 + len2 + VARHDRSZ);
    SET_VARSIZE(result, len1 + len2 + VARHDRSZ);
    memcpy(VARDATA(result), VARDATA(a), len1);
    memcpy(VARDATA(result) + len1, VARDATA(b), len2);
    return result;
}

Datum textcat(ZQ_FUNCTION_ARGS)
{
    ZQ_RETURN_TEXT_P(varlena_concat(ZQ_GETARG_TEXT_P(0), ZQ_GETARG_TEXT_P(1)));
}

Datum textlen(ZQ_FUNCTION_ARGS)
{
    ZQ_RETURN_INT32(text_length(ZQ_GETARG_DATUM(0)));
}

Datum textoctetlen(ZQ_FUNCTION_ARGS)
{
    ZQ_RETURN_INT32(varlena_raw_size((struct varlena *)ZQ_GETARG_POINTER(0)) - VARHDRSZ);
}
