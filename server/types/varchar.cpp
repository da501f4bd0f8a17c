/*
 * character(n) ("bpchar") and character varying(n) ("varchar").
 *
 * Both have the stored form of text.  The declared length n travels as the
 * type modifier n + 4; a modifier below 4 means no limit.  A bpchar with a
 * declared length is blank-padded to exactly n characters, and trailing
 * blanks are not significant: comparisons, hashing and the character length
 * ignore them.  Values cut to n characters may only lose blanks, unless the
 * conversion is explicit.  Cuts never fall inside a multibyte character.
 */
#include "server/access/hash/hashfunc.h"
#include "server/foundation/elog.h"
#include "server/foundation/errcodes.h"
#include "server/foundation/fmgr.h"
#include "server/foundation/fmgrprotos.h"
#include "server/foundation/mbutils.h"
#include "server/foundation/palloc.h"
#include "server/foundation/palloc_typed.h"
#include "server/foundation/wzformat.h"
#include "server/types/varlena.h"

/* True when every byte of s[from..len) is a blank. */
static bool only_blanks(const char *s, int from, int len)
{
    for (int j = from; j < len; j++)
        if (s[j] != ' ')
            return false;
    return true;
}

[[noreturn]] static void too_long(const char *tname, int maxlen)
{
    ereport(ERROR, (errcode(ERRCODE_STRING_DATA_RIGHT_TRUNCATION),
                    errmsg("value too long for type %s(%d)", tname, maxlen)));
    __builtin_unreachable();
}

/* A new value of the first len bytes of s followed by pad blanks. */
static text *padded_value(const char *s, int len, int pad)
{
    text *result = palloc_sized<text>(len + pad + VARHDRSZ);
    SET_VARSIZE(result, len + pad + VARHDRSZ);
    memcpy(VARDATA(result), s, len);
    memset(VARDATA(result) + len, ' ', pad);
    return result;
}

/* The byte length of s (len bytes) cut to maxlen characters, never inside
 * a character.  Cutting anything but blanks fails, unless the conversion is
 * explicit. */
static int cut_to_limit(const char *s, int len, int maxlen, bool isExplicit, const char *tname)
{
    int cut = zq_mbcharcliplen(s, len, maxlen);
    if (!isExplicit && !only_blanks(s, cut, len))
        too_long(tname, maxlen);
    return cut;
}

typedef text *(*TypmodInput)(const char *s, int len, int32 atttypmod);

/* The binary input of bpchar and varchar: the message's text, in the
 * database encoding, through the type's input with the column's modifier. */
static text *recv_with_typmod(FunctionCallInfo fcinfo, TypmodInput input)
{
    StringInfo buf = (StringInfo)ZQ_GETARG_POINTER(0);
    int32 atttypmod = ZQ_GETARG_INT32(2);
    int nbytes;
    char *str = wz_getmsgtext(buf, buf->len - buf->cursor, &nbytes);
    text *result = input(str, nbytes, atttypmod);
    pfree(str);
    return result;
}

/* ---- bpchar ---- */

static BpChar *bpchar_input(const char *s, int len, int32 atttypmod)
{
    zq_verifymbstr(s, len, false);
    if (atttypmod < (int32)VARHDRSZ)
        return padded_value(s, len, 0);

    int maxlen = atttypmod - VARHDRSZ;
    int charlen = zq_mbstrlen_with_len(s, len);
    if (charlen > maxlen) {
        /* Only blanks beyond the limit: the value has exactly maxlen
         * characters after the cut. */
        return padded_value(s, cut_to_limit(s, len, maxlen, false, "character"), 0);
    }
    return padded_value(s, len, maxlen - charlen);
}

Datum bpcharin(ZQ_FUNCTION_ARGS)
{
    char *s = ZQ_GETARG_CSTRING(0);
    int32 atttypmod = ZQ_GETARG_INT32(2);
    ZQ_RETURN_POINTER(bpchar_input(s, (int)strlen(s), atttypmod));
}

Datum bpcharout(ZQ_FUNCTION_ARGS)
{
    return textout(fcinfo);
}

Datum bpcharrecv(ZQ_FUNCTION_ARGS)
{
    ZQ_RETURN_POINTER(recv_with_typmod(fcinfo, bpchar_input));
}

Datum bpcharsend(ZQ_FUNCTION_ARGS)
{
    return textsend(fcinfo);
}

/* Length coercion to character(typmod - 4). */
Datum bpchar(ZQ_FUNCTION_ARGS)
{
    BpChar *source = (BpChar *)ZQ_GETARG_VARLENA_P(0);
    int32 maxlen = ZQ_GETARG_INT32(1);
    bool isExplicit = ZQ_GETARG_BOOL(2);

    if (maxlen < (int32)VARHDRSZ)
        ZQ_RETURN_POINTER(source);
    maxlen -= VARHDRSZ;

    const char *s = VARDATA(source);
    int len = VARDATA_LEN(source);
    int charlen = zq_mbstrlen_with_len(s, len);
    if (charlen == maxlen)
        ZQ_RETURN_POINTER(source);

    if (charlen > maxlen)
        ZQ_RETURN_POINTER(
            padded_value(s, cut_to_limit(s, len, maxlen, isExplicit, "character"), 0));
    ZQ_RETURN_POINTER(padded_value(s, len, maxlen - charlen));
}

Datum char_bpchar(ZQ_FUNCTION_ARGS)
{
    char c = ZQ_GETARG_CHAR(0);
    ZQ_RETURN_POINTER(padded_value(&c, 1, 0));
}

Datum bpchar_name(ZQ_FUNCTION_ARGS)
{
    BpChar *s = (BpChar *)ZQ_GETARG_VARLENA_P(0);
    const char *p = VARDATA(s);
    /* Cut to 63 bytes, never inside a character (a zero byte ends the
     * name), then drop the padding. */
    int len = zq_mbcliplen(p, VARDATA_LEN(s), NAMEDATALEN - 1);
    while (len > 0 && p[len - 1] == ' ')
        len--;
    Name result = (Name)palloc0(NAMEDATALEN);
    memcpy(NameStr(*result), p, len);
    ZQ_RETURN_NAME(result);
}

Datum name_bpchar(ZQ_FUNCTION_ARGS)
{
    Name s = ZQ_GETARG_NAME(0);
    ZQ_RETURN_POINTER(text_from_bytes(NameStr(*s), (int)strnlen(NameStr(*s), NAMEDATALEN)));
}

/* ---- varchar ---- */

static VarChar *varchar_input(const char *s, int len, int32 atttypmod)
{
    zq_verifymbstr(s, len, false);
    int maxlen = atttypmod - VARHDRSZ;
    if (atttypmod >= (int32)VARHDRSZ && len > maxlen)
        len = cut_to_limit(s, len, maxlen, false, "character varying");
    return padded_value(s, len, 0);
}

Datum varcharin(ZQ_FUNCTION_ARGS)
{
    char *s = ZQ_GETARG_CSTRING(0);
    int32 atttypmod = ZQ_GETARG_INT32(2);
    ZQ_RETURN_POINTER(varchar_input(s, (int)strlen(s), atttypmod));
}

Datum varcharout(ZQ_FUNCTION_ARGS)
{
    return textout(fcinfo);
}

Datum varcharrecv(ZQ_FUNCTION_ARGS)
{
    ZQ_RETURN_POINTER(recv_with_typmod(fcinfo, varchar_input));
}

Datum varcharsend(ZQ_FUNCTION_ARGS)
{
    return textsend(fcinfo);
}

/* Length coercion to character varying(typmod - 4). */
Datum varchar(ZQ_FUNCTION_ARGS)
{
    VarChar *source = (VarChar *)ZQ_GETARG_VARLENA_P(0);
    int32 typmod = ZQ_GETARG_INT32(1);
    bool isExplicit = ZQ_GETARG_BOOL(2);

    int len = VARDATA_LEN(source);
    int maxlen = typmod - VARHDRSZ;
    if (typmod < (int32)VARHDRSZ || len <= maxlen)
        ZQ_RETURN_POINTER(source);

    const char *s = VARDATA(source);
    int cut = cut_to_limit(s, len, maxlen, isExplicit, "character varying");
    ZQ_RETURN_POINTER(padded_value(s, cut, 0));
}

/* ---- bpchar comparison (trailing blanks ignored) ---- */

static int bcTruelen(const BpChar *arg)
{
    const char *s = VARDATA((BpChar *)arg);
    int i = VARDATA_LEN(arg) - 1;
    while (i >= 0 && s[i] == ' ')
        i--;
    return i + 1;
}

static bool bpchar_equal(const BpChar *a, const BpChar *b)
{
    int len1 = bcTruelen(a);
    int len2 = bcTruelen(b);
    return len1 == len2 && memcmp(VARDATA((BpChar *)a), VARDATA((BpChar *)b), len1) == 0;
}

static int bpchar_cmp(const BpChar *a, const BpChar *b)
{
    return varstr_cmp(VARDATA((BpChar *)a), bcTruelen(a), VARDATA((BpChar *)b), bcTruelen(b));
}

#define BPCHAR_BINARY_OP(fname, expr) VARLENA_BINARY_OP(fname, BpChar, expr)

BPCHAR_BINARY_OP(bpchareq, BoolGetDatum(bpchar_equal(arg1, arg2)))
BPCHAR_BINARY_OP(bpcharne, BoolGetDatum(!bpchar_equal(arg1, arg2)))
BPCHAR_BINARY_OP(bpcharlt, BoolGetDatum(bpchar_cmp(arg1, arg2) < 0))
BPCHAR_BINARY_OP(bpcharle, BoolGetDatum(bpchar_cmp(arg1, arg2) <= 0))
BPCHAR_BINARY_OP(bpchargt, BoolGetDatum(bpchar_cmp(arg1, arg2) > 0))
BPCHAR_BINARY_OP(bpcharge, BoolGetDatum(bpchar_cmp(arg1, arg2) >= 0))
BPCHAR_BINARY_OP(bpcharcmp, Int32GetDatum(bpchar_cmp(arg1, arg2)))

Datum bpchar_larger(ZQ_FUNCTION_ARGS)
{
    BpChar *arg1 = (BpChar *)ZQ_GETARG_VARLENA_P(0);
    BpChar *arg2 = (BpChar *)ZQ_GETARG_VARLENA_P(1);
    ZQ_RETURN_POINTER(bpchar_cmp(arg1, arg2) < 0 ? arg2 : arg1);
}

Datum bpchar_smaller(ZQ_FUNCTION_ARGS)
{
    BpChar *arg1 = (BpChar *)ZQ_GETARG_VARLENA_P(0);
    BpChar *arg2 = (BpChar *)ZQ_GETARG_VARLENA_P(1);
    ZQ_RETURN_POINTER(bpchar_cmp(arg1, arg2) > 0 ? arg2 : arg1);
}

Datum hashbpchar(ZQ_FUNCTION_ARGS)
{
    BpChar *key = (BpChar *)ZQ_GETARG_VARLENA_P(0);
    uint32 h = hash_any((const unsigned char *)VARDATA(key), bcTruelen(key));
    ZQ_FREE_IF_COPY(key, 0);
    ZQ_RETURN_UINT32(h);
}

Datum bpcharlen(ZQ_FUNCTION_ARGS)
{
    BpChar *arg = (BpChar *)ZQ_GETARG_VARLENA_P(0);
    int len = bcTruelen(arg);
    if (zq_database_encoding_max_length() != 1)
        len = zq_mbstrlen_with_len(VARDATA(arg), len);
    ZQ_RETURN_INT32(len);
}

Datum bpcharoctetlen(ZQ_FUNCTION_ARGS)
{
    BpChar *arg = (BpChar *)ZQ_GETARG_VARLENA_P(0);
    ZQ_RETURN_INT32(VARDATA_LEN(arg));
}
