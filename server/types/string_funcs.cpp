/*
 * SQL string functions over text: case mapping (lower, upper, initcap),
 * padding (lpad, rpad), trimming (btrim, ltrim, rtrim), translate, the
 * character codes ascii and chr, repeat, and SQL quoting (quote_ident,
 * quote_literal).
 *
 * Counts are characters of the database encoding.  Case mapping follows
 * the C library under LC_CTYPE: byte by byte in single-byte encodings and
 * in the "C" locale, otherwise through wide characters (mbstowcs and
 * wcstombs, which must agree with the database encoding).  Every result
 * buffer is sized before it is filled, with its size checked against the
 * largest value ("requested length too large").
 */
#include <cctype>
#include <climits>
#include <cstdlib>
#include <cwctype>

#include "server/foundation/elog.h"
#include "server/foundation/errcodes.h"
#include "server/foundation/fmgr.h"
#include "server/foundation/fmgrprotos.h"
#include "server/foundation/palloc_typed.h"
#include "server/types/quote_text.h"
#include "server/types/ruleutils.h"
#include "server/foundation/mbutils.h"
#include "server/foundation/palloc.h"
#include "server/types/varlena.h"
#include "server/types/zq_locale.h"

[[noreturn]] static void length_too_large()
{
    ereport(ERROR,
            (errcode(ERRCODE_PROGRAM_LIMIT_EXCEEDED), errmsg("requested length too large")));
    __builtin_unreachable();
}

/* A text value able to hold nbytes bytes (its length word still to set);
 * 54000 when the value would exceed the largest int32 size. */
static text *alloc_text(int64 nbytes)
{
    if (nbytes > INT_MAX - VARHDRSZ)
        length_too_large();
    return palloc_sized<text>(nbytes + VARHDRSZ);
}

/* ---- Wide characters ---- */

/* The text as a NUL-terminated wide string under LC_CTYPE (a zero byte ends
 * it).  The database encoding's own check reports an invalid sequence;
 * anything else the locale refuses means the locale and the database
 * encoding disagree. */
static wchar_t *texttowcs(const text *txt)
{
    int nbytes = VARDATA_LEN(txt);
    if (nbytes < 0 || nbytes > INT_MAX / (int)sizeof(wchar_t) - 1)
        ereport(ERROR, (errcode(ERRCODE_OUT_OF_MEMORY), errmsg("out of memory")));

    char *workstr = (char *)palloc(nbytes + 1);
    memcpy(workstr, VARDATA((text *)txt), nbytes);
    workstr[nbytes] = '\0';
    wchar_t *result = palloc_array(wchar_t, nbytes + 1);
    size_t ncodes = mbstowcs(result, workstr, nbytes + 1);
    if (ncodes == (size_t)-1) {
        zq_verifymbstr(workstr, (int)strlen(workstr), false);
        ereport(ERROR,
                (errcode(ERRCODE_CHARACTER_NOT_IN_REPERTOIRE),
                 errmsg("invalid multibyte character for locale"),
                 errhint("The server's LC_CTYPE locale is probably incompatible with the database "
                         "encoding.")));
    }
    Assert(ncodes <= (size_t)nbytes);
    pfree(workstr);
    return result;
}

/* ncodes wide characters (NUL-terminated) back as a text value. */
static text *wcstotext(const wchar_t *str, int ncodes)
{
    int mbmax = (int)MB_CUR_MAX;
    if (ncodes < 0 || ncodes > (INT_MAX - VARHDRSZ) / mbmax - 1)
        ereport(ERROR, (errcode(ERRCODE_OUT_OF_MEMORY), errmsg("out of memory")));
    size_t bufsize = (size_t)(ncodes + 1) * mbmax;
    text *result = palloc_sized<text>(bufsize + VARHDRSZ);
    size_t nbytes = wcstombs(VARDATA(result), str, bufsize);
    if (nbytes == (size_t)-1)
        ereport(ERROR, (errcode(ERRCODE_CHARACTER_NOT_IN_REPERTOIRE),
                        errmsg("invalid multibyte character for locale")));
    SET_VARSIZE(result, (int32)nbytes + VARHDRSZ);
    return result;
}

/* ---- Case mapping ---- */

static bool case_map_by_bytes()
{
    return zq_database_encoding_max_length() < 2 || lc_ctype_is_c();
}

/* Maps every character of the argument: bytes through byte_map, wide
 * characters through wide_map; with initcap the first character of each
 * run of letters and digits through the upper-case map instead. */
static text *map_case(Datum arg, int (*byte_map)(int), wint_t (*wide_map)(wint_t), bool initcap)
{
    if (case_map_by_bytes()) {
        text *result = (text *)ZQ_DETOAST_DATUM_COPY(arg);
        unsigned char *p = (unsigned char *)VARDATA(result);
        bool wasalnum = false;
        for (int i = 0; i < VARDATA_LEN(result); i++) {
            p[i] = (unsigned char)(initcap && !wasalnum ? toupper(p[i]) : byte_map(p[i]));
            wasalnum = isalnum(p[i]);
        }
        return result;
    }
    text *src = (text *)ZQ_DETOAST_DATUM(arg);
    wchar_t *w = texttowcs(src);
    bool wasalnum = false;
    int n = 0;
    for (; w[n] != 0; n++) {
        w[n] = (wchar_t)(initcap && !wasalnum ? towupper(w[n]) : wide_map(w[n]));
        wasalnum = iswalnum(w[n]);
    }
    text *result = wcstotext(w, n);
    pfree(w);
    return result;
}

Datum lower(ZQ_FUNCTION_ARGS)
{
    ZQ_RETURN_TEXT_P(map_case(ZQ_GETARG_DATUM(0), tolower, towlower, false));
}

Datum upper(ZQ_FUNCTION_ARGS)
{
    ZQ_RETURN_TEXT_P(map_case(ZQ_GETARG_DATUM(0), toupper, towupper, false));
}

Datum initcap(ZQ_FUNCTION_ARGS)
{
    ZQ_RETURN_TEXT_P(map_case(ZQ_GETARG_DATUM(0), tolower, towlower, true));
}

/* ---- Padding ---- */

/* lpad and rpad: string cut to len characters, or filled up to len
 * characters with fill repeated (before it for lpad, after it for rpad). */
static text *pad_text(text *string, int32 len, text *fill, bool left)
{
    if (len < 0)
        len = 0;
    const char *s = VARDATA(string);
    const char *send = s + VARDATA_LEN(string);
    int s1len = zq_mbstrlen_with_len(s, VARDATA_LEN(string));
    if (s1len > len)
        s1len = len;
    int fill_bytes = VARDATA_LEN(fill);
    if (fill_bytes <= 0)
        len = s1len;

    int64 bytelen = (int64)zq_database_encoding_max_length() * len;
    text *ret = alloc_text(bytelen);
    char *r = VARDATA(ret);

    auto put_fill = [&](int count) {
        const char *f = VARDATA(fill), *fend = f + fill_bytes;
        for (const char *p = f; count-- > 0;) {
            int mlen = text_char_len(p, fend);
            memcpy(r, p, mlen);
            r += mlen;
            p += mlen;
            if (p >= fend)
                p = f;
        }
    };
    if (left)
        put_fill(len - s1len);
    for (int i = 0; i < s1len && s < send; i++) {
        int mlen = text_char_len(s, send);
        memcpy(r, s, mlen);
        r += mlen;
        s += mlen;
    }
    if (!left)
        put_fill(len - s1len);

    Assert(r - VARDATA(ret) <= bytelen);
    SET_VARSIZE(ret, (int32)(r - VARDATA(ret)) + VARHDRSZ);
    return ret;
}

Datum lpad(ZQ_FUNCTION_ARGS)
{
    ZQ_RETURN_TEXT_P(pad_text(ZQ_GETARG_TEXT_P(0), ZQ_GETARG_INT32(1), ZQ_GETARG_TEXT_P(2), true));
}

Datum rpad(ZQ_FUNCTION_ARGS)
{
    ZQ_RETURN_TEXT_P(
        pad_text(ZQ_GETARG_TEXT_P(0), ZQ_GETARG_INT32(1), ZQ_GETARG_TEXT_P(2), false));
}

/* ---- Trimming ---- */

void trim_bytes(const char *str, int len, const char *set, int setlen, bool doltrim,
                bool dortrim, int *from, int *to)
{
    auto in_set = [&](char c) { return memchr(set, c, setlen) != nullptr; };
    int first = 0, end = len;
    if (setlen > 0) {
        while (doltrim && first < end && in_set(str[first]))
            first++;
        while (dortrim && end > first && in_set(str[end - 1]))
            end--;
    }
    *from = first;
    *to = end;
}

/* A character of the database encoding: its bytes. */
struct CharSpan {
    const char *p;
    int len;
    bool operator==(const CharSpan &o) const { return len == o.len && memcmp(p, o.p, len) == 0; }
};

/* The characters of s (len bytes), in a new array; their count in *n. */
static CharSpan *split_chars(const char *s, int len, int *n)
{
    CharSpan *chars = palloc_array(CharSpan, len > 0 ? len : 1);
    const char *end = s + len;
    int count = 0;
    for (const char *p = s; p < end; count++) {
        chars[count] = {p, text_char_len(p, end)};
        p += chars[count].len;
    }
    *n = count;
    return chars;
}

/* The multibyte form of trim_bytes: whole characters are compared. */
static void trim_chars(const char *str, int len, const char *set, int setlen, bool doltrim,
                       bool dortrim, int *from, int *to)
{
    int nstr, nset;
    CharSpan *sc = split_chars(str, len, &nstr);
    CharSpan *tc = split_chars(set, setlen, &nset);
    auto in_set = [&](const CharSpan &c) {
        for (int j = 0; j < nset; j++)
            if (tc[j] == c)
                return true;
        return false;
    };
    int first = 0, end = nstr;
    while (doltrim && first < end && in_set(sc[first]))
        first++;
    while (dortrim && end > first && in_set(sc[end - 1]))
        end--;
    *from = first < nstr ? (int)(sc[first].p - str) : len;
    *to = end > first ? (int)(sc[end - 1].p - str) + sc[end - 1].len : *from;
    pfree(sc);
    pfree(tc);
}

static text *dotrim(const char *string, int stringlen, const char *set, int setlen, bool doltrim,
                    bool dortrim)
{
    int from = 0, to = stringlen;
    if (stringlen > 0 && setlen > 0) {
        if (zq_database_encoding_max_length() < 2)
            trim_bytes(string, stringlen, set, setlen, doltrim, dortrim, &from, &to);
        else
            trim_chars(string, stringlen, set, setlen, doltrim, dortrim, &from, &to);
    }
    return text_from_bytes(string + from, to - from);
}

static text *trim_call(FunctionCallInfo fcinfo, bool doltrim, bool dortrim)
{
    text *string = ZQ_GETARG_TEXT_P(0);
    if (ZQ_NARGS() < 2)
        return dotrim(VARDATA(string), VARDATA_LEN(string), " ", 1, doltrim, dortrim);
    text *set = ZQ_GETARG_TEXT_P(1);
    return dotrim(VARDATA(string), VARDATA_LEN(string), VARDATA(set), VARDATA_LEN(set), doltrim,
                  dortrim);
}

Datum btrim(ZQ_FUNCTION_ARGS)
{
    ZQ_RETURN_TEXT_P(trim_call(fcinfo, true, true));
}

Datum btrim1(ZQ_FUNCTION_ARGS)
{
    ZQ_RETURN_TEXT_P(trim_call(fcinfo, true, true));
}

Datum ltrim(ZQ_FUNCTION_ARGS)
{
    ZQ_RETURN_TEXT_P(trim_call(fcinfo, true, false));
}

Datum ltrim1(ZQ_FUNCTION_ARGS)
{
    ZQ_RETURN_TEXT_P(trim_call(fcinfo, true, false));
}

Datum rtrim(ZQ_FUNCTION_ARGS)
{
    ZQ_RETURN_TEXT_P(trim_call(fcinfo, false, true));
}

Datum rtrim1(ZQ_FUNCTION_ARGS)
{
    ZQ_RETURN_TEXT_P(trim_call(fcinfo, false, true));
}

/* ---- translate ---- */

/* Index of the character c among the characters of s (len bytes), -1 when
 * it is not one of them. */
static int char_index(const char *s, int len, const char *c, int clen)
{
    const char *end = s + len;
    int k = 0;
    for (const char *p = s; p < end; k++) {
        int mlen = text_char_len(p, end);
        if (mlen == clen && memcmp(p, c, clen) == 0)
            return k;
        p += mlen;
    }
    return -1;
}

Datum translate(ZQ_FUNCTION_ARGS)
{
    text *string = ZQ_GETARG_TEXT_P(0);
    text *from = ZQ_GETARG_TEXT_P(1);
    text *to = ZQ_GETARG_TEXT_P(2);
    int m = VARDATA_LEN(string);
    if (m <= 0)
        ZQ_RETURN_TEXT_P(string);

    /* Each character becomes at most one character of to. */
    int64 worst = (int64)zq_mbstrlen_with_len(VARDATA(string), m) *
                  zq_database_encoding_max_length();
    text *result = alloc_text(worst);
    char *r = VARDATA(result);
    const char *end = VARDATA(string) + m;
    const char *toend = VARDATA(to) + VARDATA_LEN(to);
    for (const char *s = VARDATA(string); s < end;) {
        int mlen = text_char_len(s, end);
        int k = char_index(VARDATA(from), VARDATA_LEN(from), s, mlen);
        if (k < 0) {
            memcpy(r, s, mlen);
            r += mlen;
        } else {
            /* The k-th character of to, when to has one: else deleted. */
            const char *t = VARDATA(to);
            for (; k > 0 && t < toend; k--)
                t += text_char_len(t, toend);
            if (t < toend) {
                int tlen = text_char_len(t, toend);
                memcpy(r, t, tlen);
                r += tlen;
            }
        }
        s += mlen;
    }
    Assert(r - VARDATA(result) <= worst);
    SET_VARSIZE(result, (int32)(r - VARDATA(result)) + VARHDRSZ);
    ZQ_RETURN_TEXT_P(result);
}

/* ---- Character codes ---- */

Datum ascii(ZQ_FUNCTION_ARGS)
{
    text *string = ZQ_GETARG_TEXT_P(0);
    if (VARDATA_LEN(string) <= 0)
        ZQ_RETURN_INT32(0);
    ZQ_RETURN_INT32(((unsigned char *)VARDATA(string))[0]);
}

/* The byte of the code's low 8 bits (codes above 255 wrap).  A zero byte
 * or a byte that is no character of the database encoding on its own is
 * refused, as text input would refuse it. */
Datum chr(ZQ_FUNCTION_ARGS)
{
    char c = (char)(ZQ_GETARG_INT32(0) & 0xFF);
    if (c == '\0')
        ereport(ERROR, (errcode(ERRCODE_PROGRAM_LIMIT_EXCEEDED),
                        errmsg("null character not permitted")));
    zq_verifymbstr(&c, 1, false);
    ZQ_RETURN_TEXT_P(text_from_bytes(&c, 1));
}

Datum repeat(ZQ_FUNCTION_ARGS)
{
    text *string = ZQ_GETARG_TEXT_P(0);
    int32 count = ZQ_GETARG_INT32(1);
    if (count < 0)
        count = 0;
    int slen = VARDATA_LEN(string);
    int64 tlen = (int64)count * slen;
    text *result = alloc_text(tlen);
    for (int32 i = 0; slen > 0 && i < count; i++)
        memcpy(VARDATA(result) + (int64)i * slen, VARDATA(string), slen);
    SET_VARSIZE(result, (int32)tlen + VARHDRSZ);
    ZQ_RETURN_TEXT_P(result);
}

/* ---- Quoting ---- */

Datum quote_ident(ZQ_FUNCTION_ARGS)
{
    char *str = DatumGetCString(DirectFunctionCall1(textout, ZQ_GETARG_DATUM(0)));
    const char *quoted = quote_identifier(str);
    ZQ_RETURN_TEXT_P(text_from_bytes(quoted, (int)strlen(quoted)));
}

/* A string literal of the value: apostrophes and backslashes doubled, and
 * the escape-string prefix E when there is a backslash, so the literal
 * reads back as the value whatever the literal syntax in force (by
 * characters of the session's text, quote_text.h). */
Datum quote_literal(ZQ_FUNCTION_ARGS)
{
    text *t = ZQ_GETARG_TEXT_P(0);
    size_t len = (size_t)VARDATA_LEN(t);
    const char *s = VARDATA(t);
    StringInfoData buf;
    initStringInfo(&buf);
    if (literal_needs_escape_prefix(s, len, false))
        appendStringInfoChar(&buf, 'E');
    appendStringInfoChar(&buf, '\'');
    append_literal_body(&buf, s, len, false);
    appendStringInfoChar(&buf, '\'');
    text *result = text_from_bytes(buf.data, buf.len);
    pfree(buf.data);
    ZQ_RETURN_TEXT_P(result);
}
