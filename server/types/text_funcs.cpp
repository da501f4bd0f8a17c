/*
 * Functions over text values: substring by character positions, position
 * of a substring, replacement of every occurrence, splitting into fields or
 * an array and joining an array, hexadecimal formatting of integers, MD5
 * digests, the stored size of any value and the server's version text.
 *
 * Positions and lengths count characters of the database encoding, from 1.
 * Searches compare bytes, but only at character boundaries: in every
 * server encoding a character's bytes identify it once its start is known,
 * so this finds exactly the occurrences a comparison of whole characters
 * would.  Splitting takes the occurrences of the delimiter that do not
 * overlap, found left to right ('aaaa' split at 'aa' has three empty
 * fields), so a field can never have a negative length.
 */
#include <climits>

#include "port/md5.h"
#include "server/access/heap/tuptoaster.h"
#include "server/catalog/catalog_oids.h"
#include "server/catalog/lsyscache.h"
#include "server/foundation/elog.h"
#include "server/foundation/errcodes.h"
#include "server/foundation/fmgr.h"
#include "server/foundation/fmgrprotos.h"
#include "server/foundation/mbutils.h"
#include "server/foundation/memutils.h"
#include "server/foundation/palloc.h"
#include "server/foundation/stringinfo.h"
#include "server/types/array.h"
#include "server/types/varlena.h"
#include "zq_config.h"

/* ---- Characters ---- */

int text_char_len(const char *p, const char *end)
{
    int len = zq_mblen(p);
    return len < end - p ? len : (int)(end - p);
}

int text_chars_to_bytes(const char *s, int len, int64 nchars)
{
    const char *p = s, *end = s + len;
    for (int64 i = 0; i < nchars && p < end; i++)
        p += text_char_len(p, end);
    return (int)(p - s);
}

static text *empty_text()
{
    return text_from_bytes("", 0);
}

/* ---- Substring ---- */

text *text_substring(Datum str, int32 start, int32 length, bool length_not_specified)
{
    int eml = zq_database_encoding_max_length();
    int32 S1 = start > 1 ? start : 1;
    int64 E = INT64_MAX; /* first position not included */

    if (!length_not_specified) {
        if (length < 0)
            ereport(ERROR, (errcode(ERRCODE_SUBSTRING_ERROR),
                            errmsg("negative substring length not allowed")));
        E = (int64)start + length;
        if (E <= 1)
            return empty_text();
    }
    if (eml < 1)
        elog(ERROR, "invalid backend encoding: encoding max length < 1");

    if (eml == 1) {
        /* A slice of the bytes; the slice routine clips to the value. */
        int32 L1 = E - S1 < INT_MAX ? (int32)(E - S1) : -1;
        return (text *)ZQ_DETOAST_DATUM_SLICE(str, S1 - 1, L1);
    }

    /* E - 1 characters take at most (E - 1) * eml bytes: fetch no more
     * than E * eml of a long stored value. */
    int32 slice_size = E <= INT_MAX / eml ? (int32)(E * eml) : -1;
    text *slice = (text *)ZQ_DETOAST_DATUM_SLICE(str, 0, slice_size);
    int slice_len = VARDATA_LEN(slice);
    if (slice_len == 0)
        return slice;
    int32 slice_chars = zq_mbstrlen_with_len(VARDATA(slice), slice_len);
    if (S1 > slice_chars)
        return empty_text();
    int64 E1 = E > (int64)slice_chars + 1 ? (int64)slice_chars + 1 : E;

    int from = text_chars_to_bytes(VARDATA(slice), slice_len, S1 - 1);
    int to = from + text_chars_to_bytes(VARDATA(slice) + from, slice_len - from, E1 - S1);
    return text_from_bytes(VARDATA(slice) + from, to - from);
}

Datum text_substr(ZQ_FUNCTION_ARGS)
{
    ZQ_RETURN_TEXT_P(
        text_substring(ZQ_GETARG_DATUM(0), ZQ_GETARG_INT32(1), ZQ_GETARG_INT32(2), false));
}

Datum text_substr_no_len(ZQ_FUNCTION_ARGS)
{
    ZQ_RETURN_TEXT_P(text_substring(ZQ_GETARG_DATUM(0), ZQ_GETARG_INT32(1), -1, true));
}

/* ---- Searching ---- */

/* Byte offset of the first occurrence of the len2 bytes needle in the len1
 * bytes hay at or after byte offset from (a character boundary), tried at
 * character boundaries only; -1 when there is none. */
static int text_find_bytes(const char *hay, int len1, const char *needle, int len2, int from)
{
    Assert(len2 > 0 && from >= 0);
    const char *end = hay + len1;
    bool single_byte = zq_database_encoding_max_length() == 1;
    for (const char *p = hay + from; end - p >= len2;
         p += single_byte ? 1 : text_char_len(p, end)) {
        if (*p == *needle && memcmp(p, needle, len2) == 0)
            return (int)(p - hay);
    }
    return -1;
}

int text_position(const text *str, const text *search, int n)
{
    if (n <= 0)
        return 0;
    int len1 = VARDATA_LEN(str), len2 = VARDATA_LEN(search);
    if (len2 == 0)
        return 1;
    const char *hay = VARDATA((text *)str);
    const char *end = hay + len1;
    int off = -1;
    /* Overlapping occurrences count: each search resumes one character
     * after the start of the previous match. */
    for (int found = 0, from = 0; found < n; found++) {
        off = text_find_bytes(hay, len1, VARDATA((text *)search), len2, from);
        if (off < 0)
            return 0;
        from = off + text_char_len(hay + off, end);
    }
    return zq_mbstrlen_with_len(hay, off) + 1;
}

Datum textpos(ZQ_FUNCTION_ARGS)
{
    ZQ_RETURN_INT32(text_position(ZQ_GETARG_TEXT_P(0), ZQ_GETARG_TEXT_P(1), 1));
}

Datum replace_text(ZQ_FUNCTION_ARGS)
{
    text *src = ZQ_GETARG_TEXT_P(0);
    text *from = ZQ_GETARG_TEXT_P(1);
    text *to = ZQ_GETARG_TEXT_P(2);
    int srclen = VARDATA_LEN(src), fromlen = VARDATA_LEN(from);
    if (srclen == 0 || fromlen == 0)
        ZQ_RETURN_TEXT_P(src);
    const char *s = VARDATA(src);
    int hit = text_find_bytes(s, srclen, VARDATA(from), fromlen, 0);
    if (hit < 0)
        ZQ_RETURN_TEXT_P(src);

    /* Each search starts after the previous occurrence, so occurrences
     * never overlap and the text put in is never searched again. */
    StringInfoData buf;
    initStringInfo(&buf);
    int done = 0;
    for (; hit >= 0; hit = text_find_bytes(s, srclen, VARDATA(from), fromlen, done)) {
        appendBinaryStringInfo(&buf, s + done, hit - done);
        appendStringInfoText(&buf, to);
        done = hit + fromlen;
    }
    appendBinaryStringInfo(&buf, s + done, srclen - done);
    text *result = text_from_bytes(buf.data, buf.len);
    pfree(buf.data);
    ZQ_RETURN_TEXT_P(result);
}

/* ---- Splitting and joining ---- */

/*
 * Walks the fields of a string separated by a non-empty delimiter: each
 * call of next() gives the byte range of the following field; false after
 * the last one.
 */
struct FieldWalker {
    const char *s;
    int len;
    const char *delim;
    int dlen;
    int start = 0; /* of the next field; -1 when done */

    FieldWalker(const text *str, const text *d)
        : s(VARDATA((text *)str)), len(VARDATA_LEN(str)), delim(VARDATA((text *)d)),
          dlen(VARDATA_LEN(d))
    {
        Assert(dlen > 0);
    }

    bool next(int *from, int *to)
    {
        if (start < 0)
            return false;
        int hit = text_find_bytes(s, len, delim, dlen, start);
        *from = start;
        *to = hit < 0 ? len : hit;
        start = hit < 0 ? -1 : hit + dlen;
        return true;
    }
};

Datum split_text(ZQ_FUNCTION_ARGS)
{
    text *str = ZQ_GETARG_TEXT_P(0);
    text *delim = ZQ_GETARG_TEXT_P(1);
    int32 field = ZQ_GETARG_INT32(2);

    if (field <= 0)
        ereport(ERROR, (errcode(ERRCODE_INVALID_PARAMETER_VALUE),
                        errmsg("field position must be greater than zero")));
    if (VARDATA_LEN(str) == 0)
        ZQ_RETURN_TEXT_P(empty_text());
    if (VARDATA_LEN(delim) == 0)
        ZQ_RETURN_TEXT_P(field == 1 ? str : empty_text());

    FieldWalker w(str, delim);
    int from, to;
    for (int32 k = 1; w.next(&from, &to); k++) {
        if (k == field)
            ZQ_RETURN_TEXT_P(text_from_bytes(VARDATA(str) + from, to - from));
    }
    ZQ_RETURN_TEXT_P(empty_text());
}

Datum text_to_array(ZQ_FUNCTION_ARGS)
{
    text *str = ZQ_GETARG_TEXT_P(0);
    text *delim = ZQ_GETARG_TEXT_P(1);

    if (VARDATA_LEN(str) == 0)
        ZQ_RETURN_NULL();
    if (VARDATA_LEN(delim) == 0)
        ZQ_RETURN_ARRAYVALUE_P(create_singleton_array(fcinfo, TEXTOID, PointerGetDatum(str), 1));

    FieldWalker w(str, delim);
    ArrayAccumState *astate = nullptr;
    int from, to;
    while (w.next(&from, &to)) {
        text *field = text_from_bytes(VARDATA(str) + from, to - from);
        astate = accumArrayResult(astate, PointerGetDatum(field), false, TEXTOID,
                                  CurrentMemoryContext);
        pfree(field);
    }
    ZQ_RETURN_ARRAYVALUE_P(makeArrayResult(astate, CurrentMemoryContext));
}

/* What array_to_text keeps of the element type in its call's cache slot. */
struct ElementOutput {
    Oid element_type;
    int16 typlen;
    bool typbyval;
    char typalign;
    FmgrInfo proc;
};

static ElementOutput *element_output(FunctionCallInfo fcinfo, Oid element_type,
                                     ElementOutput *local)
{
    FmgrInfo *flinfo = fcinfo->flinfo;
    ElementOutput *cache = local;
    if (flinfo != nullptr) {
        if (flinfo->fn_extra == nullptr)
            flinfo->fn_extra = MemoryContextAllocZero(flinfo->fn_mcxt, sizeof(ElementOutput));
        cache = (ElementOutput *)flinfo->fn_extra;
    } else {
        memset(local, 0, sizeof(*local));
    }
    if (cache->element_type != element_type) {
        char typdelim;
        Oid typioparam, typoutput;
        get_type_io_data(element_type, IOFunc_output, &cache->typlen, &cache->typbyval,
                         &cache->typalign, &typdelim, &typioparam, &typoutput);
        fmgr_info_cxt(typoutput, &cache->proc,
                      flinfo != nullptr ? flinfo->fn_mcxt : CurrentMemoryContext);
        cache->element_type = element_type;
    }
    return cache;
}

Datum array_to_text(ZQ_FUNCTION_ARGS)
{
    ArrayValue *v = ZQ_GETARG_ARRAYVALUE_P(0);
    text *delim = ZQ_GETARG_TEXT_P(1);

    if (ArrayGetNItems(ARR_NDIM(v), ARR_DIMS(v)) == 0)
        ZQ_RETURN_TEXT_P(empty_text());

    ElementOutput local;
    ElementOutput *out = element_output(fcinfo, ARR_ELEMTYPE(v), &local);
    Datum *elems;
    int nelems;
    deconstruct_array(v, ARR_ELEMTYPE(v), out->typlen, out->typbyval, out->typalign, &elems,
                      &nelems);

    StringInfoData buf;
    initStringInfo(&buf);
    for (int i = 0; i < nelems; i++) {
        if (i > 0)
            appendStringInfoText(&buf, delim);
        char *value = DatumGetCString(FunctionCall1(&out->proc, elems[i]));
        appendStringInfoString(&buf, value);
        pfree(value);
    }
    text *result = text_from_bytes(buf.data, buf.len);
    pfree(buf.data);
    pfree(elems);
    ZQ_RETURN_TEXT_P(result);
}

/* ---- Hexadecimal, digests, sizes, version ---- */

static text *hex_text(uint64 value)
{
    static const char digits[] = "0123456789abcdef";
    char buf[16];
    char *p = buf + sizeof(buf);
    do {
        *--p = digits[value & 0xF];
        value >>= 4;
    } while (value != 0);
    return text_from_bytes(p, (int)(buf + sizeof(buf) - p));
}

Datum to_hex32(ZQ_FUNCTION_ARGS)
{
    ZQ_RETURN_TEXT_P(hex_text((uint32)ZQ_GETARG_INT32(0)));
}

Datum to_hex64(ZQ_FUNCTION_ARGS)
{
    ZQ_RETURN_TEXT_P(hex_text((uint64)ZQ_GETARG_INT64(0)));
}

static text *md5_of(const struct varlena *v)
{
    char hexsum[MD5_HEX_LEN + 1];
    if (!zq_md5_hash(VARDATA((struct varlena *)v), VARDATA_LEN(v), hexsum))
        ereport(ERROR, (errcode(ERRCODE_OUT_OF_MEMORY), errmsg("out of memory")));
    return text_from_bytes(hexsum, MD5_HEX_LEN);
}

Datum md5_text(ZQ_FUNCTION_ARGS)
{
    ZQ_RETURN_TEXT_P(md5_of(ZQ_GETARG_TEXT_P(0)));
}

Datum md5_bytea(ZQ_FUNCTION_ARGS)
{
    ZQ_RETURN_TEXT_P(md5_of(ZQ_GETARG_BYTEA_P(0)));
}

/* The argument type's length is looked up once per call site and kept in
 * the call's cache slot. */
Datum zq_column_size(ZQ_FUNCTION_ARGS)
{
    FmgrInfo *flinfo = fcinfo->flinfo;
    int *typlen = flinfo != nullptr ? (int *)flinfo->fn_extra : nullptr;
    if (typlen == nullptr) {
        Oid argtype = get_fn_expr_argtype(flinfo, 0);
        int len = get_typlen(argtype);
        if (len == 0)
            elog(ERROR, "cache lookup failed for type %u", argtype);
        if (flinfo == nullptr)
            typlen = palloc_object(int);
        else
            typlen = (int *)(flinfo->fn_extra = MemoryContextAlloc(flinfo->fn_mcxt, sizeof(int)));
        *typlen = len;
    }
    Datum value = ZQ_GETARG_DATUM(0);
    if (*typlen == -1)
        ZQ_RETURN_INT32((int32)toast_datum_size(value));
    if (*typlen == -2)
        ZQ_RETURN_INT32((int32)strlen(DatumGetCString(value)) + 1);
    ZQ_RETURN_INT32(*typlen);
}

#if defined(__x86_64__)
#define ZQ_HOST_CPU "x86_64"
#elif defined(__i386__)
#define ZQ_HOST_CPU "i686"
#else
#define ZQ_HOST_CPU "unknown"
#endif
#if defined(__clang__)
#define ZQ_COMPILER "clang " __clang_version__
#elif defined(__GNUC__)
#define ZQ_COMPILER "GCC " __VERSION__
#else
#define ZQ_COMPILER "an unknown compiler"
#endif

/* Fixed when the server is built. */
static const char zq_version_text[] =
    ZQ_VERSION_STR " on " ZQ_HOST_CPU "-pc-linux-gnu, compiled by " ZQ_COMPILER;

Datum zqsql_version(ZQ_FUNCTION_ARGS)
{
    (void)fcinfo;
    ZQ_RETURN_TEXT_P(text_from_bytes(zq_version_text, (int)strlen(zq_version_text)));
}
