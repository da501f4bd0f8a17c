/*
 * The bytea type: arbitrary bytes, with an escape text form in which every
 * byte can be written with printable characters (backslash followed by
 * three octal digits, or two backslashes for a backslash).
 *
 * Positions of substring and position functions count from 1; byte and bit
 * access count from 0, bit n being bit n mod 8 (least significant first) of
 * byte n div 8.
 */
#include <cctype>

#include "server/foundation/elog.h"
#include "server/foundation/errcodes.h"
#include "server/foundation/fmgr.h"
#include "server/foundation/fmgrprotos.h"
#include "server/foundation/palloc.h"
#include "server/foundation/palloc_typed.h"
#include "server/foundation/wzformat.h"
#include "server/types/varlena.h"

// Decodes in two steps over the same text: esc_dec_len gives the size of the decoded value, which
// fixes the allocation and the stored length, then esc_decode fills the data. The two must agree
// on every input, because esc_decode is not told how much room there is.
Datum byteain(ZQ_FUNCTION_ARGS)
{
    const char *inputText = ZQ_GETARG_CSTRING(0);
    int len = (int)strlen(inputText);
    int nbytes = esc_dec_len(inputText, len);
    bytea *result = palloc_sized<bytea>(nbytes + VARHDRSZ);
    SET_VARSIZE(result, nbytes + VARHDRSZ);
    esc_decode(inputText, len, VARDATA(result));
    ZQ_RETURN_BYTEA_P(result);
}

// Measures the text first and then writes it, so the two loops must classify each byte alike; a
// case changed in one has to change in the other or the buffer no longer fits. The three bytes a,
// backslash and 0x00 need 1 + 2 + 4 characters plus the terminator, 8 in all, and come out as
// a\\\000.
Datum byteaout(ZQ_FUNCTION_ARGS)
{
    bytea *vlena = ZQ_GETARG_BYTEA_P(0);
    const unsigned char *vp = (const unsigned char *)VARDATA(vlena);
    int n = VARDATA_LEN(vlena);

    // Counted in 64 bits because the text can be four times as long as the value.
    int64 len = 1; /* terminator */
    for (int i = 0; i < n; i++) {
        if (vp[i] == '\\')
            len += 2;
        else if (vp[i] < 0x20 || vp[i] > 0x7e)
            len += 4;
        else
            len++;
    }

    char *result = (char *)palloc(len);
    char *rp = result;
    for (int i = 0; i < n; i++) {
        unsigned char c = vp[i];
        if (c == '\\') {
            *rp++ = '\\';
            *rp++ = '\\';
        } else if (c < 0x20 || c > 0x7e) {
            *rp++ = '\\';
            *rp++ = (char)('0' + ((c >> 6) & 3));
            *rp++ = (char)('0' + ((c >> 3) & 7));
            *rp++ = (char)('0' + (c & 7));
        } else {
            *rp++ = (char)c;
        }
    }
    *rp = '\0';
    ZQ_RETURN_CSTRING(result);
}

// Takes whatever is left unread in the message as the value, with no length of its own to check;
// nothing left gives an empty bytea.
Datum bytearecv(ZQ_FUNCTION_ARGS)
{
    StringInfo buf = (StringInfo)ZQ_GETARG_POINTER(0);
    int nbytes = buf->len - buf->cursor;
    bytea *result = palloc_sized<bytea>(nbytes + VARHDRSZ);
    SET_VARSIZE(result, nbytes + VARHDRSZ);
    wz_copymsgbytes(buf, VARDATA(result), nbytes);
    ZQ_RETURN_BYTEA_P(result);
}

/* The binary form of a bytea is its bytes: return a plain copy. */
Datum byteasend(ZQ_FUNCTION_ARGS)
{
    ZQ_RETURN_BYTEA_P(ZQ_GETARG_BYTEA_P_COPY(0));
}

// Orders by unsigned bytes over the common length, then puts the shorter value first, so a value
// sorts after each of its own proper prefixes. Only the sign of the result has meaning, since
// memcmp does not promise -1 or 1.
static int bytea_order(const bytea *a, const bytea *b)
{
    int len1 = VARDATA_LEN(a);
    int len2 = VARDATA_LEN(b);
    int cmp = memcmp(VARDATA((bytea *)a), VARDATA((bytea *)b), (len1 < len2 ? len1 : len2));
    if (cmp != 0)
        return cmp;
    return len1 < len2 ? -1 : (len1 > len2 ? 1 : 0);
}

#define BYTEA_BINARY_OP(fname, expr) VARLENA_BINARY_OP(fname, bytea, expr)

BYTEA_BINARY_OP(byteaeq, BoolGetDatum(varlena_bytes_equal(arg1, arg2)))
BYTEA_BINARY_OP(byteane, BoolGetDatum(!varlena_bytes_equal(arg1, arg2)))
BYTEA_BINARY_OP(bytealt, BoolGetDatum(bytea_order(arg1, arg2) < 0))
BYTEA_BINARY_OP(byteale, BoolGetDatum(bytea_order(arg1, arg2) <= 0))
BYTEA_BINARY_OP(byteagt, BoolGetDatum(bytea_order(arg1, arg2) > 0))
BYTEA_BINARY_OP(byteage, BoolGetDatum(bytea_order(arg1, arg2) >= 0))
BYTEA_BINARY_OP(byteacmp, Int32GetDatum(bytea_order(arg1, arg2)))

Datum byteacat(ZQ_FUNCTION_ARGS)
{
    ZQ_RETURN_BYTEA_P(varlena_concat(ZQ_GETARG_BYTEA_P(0), ZQ_GETARG_BYTEA_P(1)));
}

// The size from varlena_raw_size includes the header, which is taken off to leave the data bytes.
Datum byteaoctetlen(ZQ_FUNCTION_ARGS)
{
    ZQ_RETURN_INT32(varlena_raw_size((struct varlena *)ZQ_GETARG_POINTER(0)) - VARHDRSZ);
}

/* Substring from position start (counting from 1), count bytes or (with two
 * arguments) to the end.  Cut from the stored value with a slice, so an
 * out-of-line value is fetched only in part. */
Datum bytea_substr(ZQ_FUNCTION_ARGS)
{
    int32 start = ZQ_GETARG_INT32(1);
    // Only the starting point is clamped; the end below is computed from the original start, so
    // positions before 1 still use up count. Start -2 with count 5 gives E = 3, S1 = 1 and L1 = 2,
    // the first two bytes.
    int32 S1 = (start > 1 ? start : 1);
    int32 L1 = -1; /* to the end */

    if (ZQ_NARGS() > 2) {
        int32 count = ZQ_GETARG_INT32(2);
        if (count < 0)
            ereport(ERROR, (errcode(ERRCODE_SUBSTRING_ERROR),
                            errmsg("negative substring length not allowed")));
        /* The first position not included; computed wide so that a huge
         * count means "to the end". */
        int64 E = (int64)start + count;
        // The range ends before the first byte. This has to be settled here: start 0 with count 0
        // would otherwise give L1 = 0 - 1 = -1, which means "to the end".
        if (E <= 1) {
            bytea *empty = palloc_sized<bytea>(VARHDRSZ);
            SET_VARSIZE(empty, VARHDRSZ);
            ZQ_RETURN_BYTEA_P(empty);
        }
        if (E - S1 < 0x7FFFFFFF)
            L1 = (int32)(E - S1);
    }
    ZQ_RETURN_BYTEA_P(ZQ_DETOAST_DATUM_SLICE(ZQ_GETARG_DATUM(0), S1 - 1, L1));
}

// Entry point of the two-argument form; fcinfo is passed on unchanged, and bytea_substr tells the
// forms apart by the argument count.
Datum bytea_substr_no_len(ZQ_FUNCTION_ARGS)
{
    return bytea_substr(fcinfo);
}

// Returns the position of the first match, or 0 when there is none. An empty pattern matches at 1,
// even in an empty value; a pattern longer than the value makes the loop bound negative, so
// nothing is compared.
Datum byteapos(ZQ_FUNCTION_ARGS)
{
    bytea *t1 = ZQ_GETARG_BYTEA_P(0);
    bytea *t2 = ZQ_GETARG_BYTEA_P(1);
    int len1 = VARDATA_LEN(t1);
    int len2 = VARDATA_LEN(t2);

    if (len2 <= 0)
        ZQ_RETURN_INT32(1);
    int pos = 0;
    for (int p = 0; p <= len1 - len2; p++) {
        if (memcmp(VARDATA(t1) + p, VARDATA(t2), len2) == 0) {
            pos = p + 1;
            break;
        }
    }
    ZQ_RETURN_INT32(pos);
}

// The upper limit is 64 bits wide because a bit number can exceed int32. For an empty value
// highest is -1.
[[noreturn]] static void index_out_of_range(int32 n, int64 highest)
{
    ereport(ERROR, (errcode(ERRCODE_ARRAY_SUBSCRIPT_ERROR),
                    errmsg("index %d out of valid range, 0..%lld", n, (long long)highest)));
    __builtin_unreachable();
}

Datum byteaGetByte(ZQ_FUNCTION_ARGS)
{
    bytea *v = ZQ_GETARG_BYTEA_P(0);
    int32 n = ZQ_GETARG_INT32(1);
    int len = VARDATA_LEN(v);
    if (n < 0 || n >= len)
        index_out_of_range(n, (int64)len - 1);
    ZQ_RETURN_INT32(((unsigned char *)VARDATA(v))[n]);
}

Datum byteaGetBit(ZQ_FUNCTION_ARGS)
{
    bytea *v = ZQ_GETARG_BYTEA_P(0);
    int32 n = ZQ_GETARG_INT32(1);
    int64 nbits = (int64)VARDATA_LEN(v) * 8;
    if (n < 0 || n >= nbits)
        index_out_of_range(n, nbits - 1);
    // Bit 10 is bit 2 of byte 1: 10 / 8 = 1 and 10 % 8 = 2.
    int byte = ((unsigned char *)VARDATA(v))[n / 8];
    ZQ_RETURN_INT32((byte >> (n % 8)) & 1);
}

Datum byteaSetByte(ZQ_FUNCTION_ARGS)
{
    bytea *v = ZQ_GETARG_BYTEA_P(0);
    int32 n = ZQ_GETARG_INT32(1);
    int32 newByte = ZQ_GETARG_INT32(2);
    int len = VARDATA_LEN(v);
    if (n < 0 || n >= len)
        index_out_of_range(n, (int64)len - 1);
    // The change goes into a copy, header included, so the argument keeps its old contents.
    bytea *res = palloc_sized<bytea>(VARSIZE(v));
    memcpy(res, v, VARSIZE(v));
    SET_VARSIZE(res, VARSIZE(v));
    ((unsigned char *)VARDATA(res))[n] = (unsigned char)newByte;
    ZQ_RETURN_BYTEA_P(res);
}

Datum byteaSetBit(ZQ_FUNCTION_ARGS)
{
    bytea *v = ZQ_GETARG_BYTEA_P(0);
    int32 n = ZQ_GETARG_INT32(1);
    int32 newBit = ZQ_GETARG_INT32(2);
    int64 nbits = (int64)VARDATA_LEN(v) * 8;
    if (n < 0 || n >= nbits)
        index_out_of_range(n, nbits - 1);
    // Checked because the code below would take any non-zero number as a request to set the bit.
    if (newBit != 0 && newBit != 1)
        ereport(ERROR,
                (errcode(ERRCODE_INVALID_PARAMETER_VALUE), errmsg("new bit must be 0 or 1")));
    bytea *res = palloc_sized<bytea>(VARSIZE(v));
    memcpy(res, v, VARSIZE(v));
    SET_VARSIZE(res, VARSIZE(v));
    // For bit 10, p points at byte 1 and the mask is 1 << 2 = 4; setting ORs in 4, clearing ANDs
    // with 0xFB, and the other seven bits stay.
    unsigned char *p = (unsigned char *)VARDATA(res) + n / 8;
    if (newBit)
        *p |= (unsigned char)(1 << (n % 8));
    else
        *p &= (unsigned char)~(1 << (n % 8));
    ZQ_RETURN_BYTEA_P(res);
}

// With an empty value or an empty set there is nothing to trim, and the argument itself is
// returned, not a copy. Otherwise the result is a new value made of the bytes from first up to,
// but not including, end.
Datum byteatrim(ZQ_FUNCTION_ARGS)
{
    bytea *string = ZQ_GETARG_BYTEA_P(0);
    bytea *set = ZQ_GETARG_BYTEA_P(1);
    int m = VARDATA_LEN(string);
    int setlen = VARDATA_LEN(set);
    if (m <= 0 || setlen <= 0)
        ZQ_RETURN_BYTEA_P(string);

    int first, end;
    trim_bytes(VARDATA(string), m, VARDATA(set), setlen, true, true, &first, &end);
    ZQ_RETURN_BYTEA_P(text_from_bytes(VARDATA(string) + first, end - first));
}
