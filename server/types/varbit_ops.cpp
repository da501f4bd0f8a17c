/*
 * Operations on bit strings: concatenation, substring, lengths, bitwise
 * AND, OR, XOR and NOT, shifts, position of one string in another, and the
 * casts between bit strings and int4/int8.
 *
 * Everything works on whole bytes with shifts and masks; every result is a
 * new value whose padding bits are 0 (see varbit.h).  Bit positions of the
 * SQL functions count from 1.  Shift counts and substring ends are
 * computed in 64 bits, so no count (INT_MIN included) overflows.
 */
#include "server/foundation/elog.h"
#include "server/foundation/errcodes.h"
#include "server/foundation/fmgr.h"
#include "server/foundation/fmgrprotos.h"
#include "server/foundation/palloc.h"
#include "server/types/varbit.h"

/* The 8 bits of s that start at bit position pos (from 0); bits past the
 * data read as 0. */
static bits8 bits_at(const BitStringValue *s, int64 pos)
{
    const bits8 *d = VARBITS((BitStringValue *)s);
    int64 k = pos / 8;
    int r = (int)(pos % 8);
    int nbytes = VARBITBYTES(s);
    unsigned int hi = k < nbytes ? d[k] : 0;
    if (r == 0)
        return (bits8)hi;
    unsigned int lo = k + 1 < nbytes ? d[k + 1] : 0;
    return (bits8)((hi << r) | (lo >> (8 - r)));
}

/* A new value of len bits copied from s starting at bit position start. */
static BitStringValue *bit_slice(const BitStringValue *s, int64 start, int64 len)
{
    BitStringValue *result = bit_alloc(len);
    bits8 *r = VARBITS(result);
    int nbytes = VARBITBYTES(result);
    if (start % 8 == 0) {
        memcpy(r, VARBITS((BitStringValue *)s) + start / 8, nbytes);
    } else {
        for (int i = 0; i < nbytes; i++)
            r[i] = bits_at(s, start + (int64)i * 8);
    }
    bit_clear_padding(result);
    return result;
}

/* ---- Concatenation and substrings ---- */

Datum bitcat(ZQ_FUNCTION_ARGS)
{
    BitStringValue *arg1 = ZQ_GETARG_VARBIT_P(0);
    BitStringValue *arg2 = ZQ_GETARG_VARBIT_P(1);
    int32 bitlen1 = VARBITLEN(arg1), bitlen2 = VARBITLEN(arg2);
    BitStringValue *result = bit_alloc((int64)bitlen1 + bitlen2);
    bits8 *r = VARBITS(result);
    memcpy(r, VARBITS(arg1), VARBITBYTES(arg1));

    int bit1pad = VARBITBYTES(arg1) * BITS_PER_BYTE - bitlen1;
    if (bit1pad == 0) {
        memcpy(r + VARBITBYTES(arg1), VARBITS(arg2), VARBITBYTES(arg2));
    } else if (bitlen2 > 0) {
        /* Each byte of the second value fills the padding of the current
         * last byte and starts the next one. */
        bits8 *pr = r + VARBITBYTES(arg1) - 1;
        bits8 *rend = VARBITEND(result);
        for (bits8 *pa = VARBITS(arg2); pa < VARBITEND(arg2); pa++) {
            *pr |= (bits8)(*pa >> (BITS_PER_BYTE - bit1pad));
            pr++;
            if (pr < rend)
                *pr = (bits8)((*pa << bit1pad) & BITMASK);
        }
    }
    ZQ_RETURN_VARBIT_P(result);
}

/* Bits s .. s + l - 1 (from 1); positions before 1 count towards the
 * length, and the result is clipped to the value. */
static BitStringValue *bit_substring(const BitStringValue *arg, int32 s, int64 l)
{
    int32 bitlen = VARBITLEN(arg);
    int64 e = (int64)s + l;
    int64 s1 = s > 1 ? s : 1;
    int64 e1 = e < (int64)bitlen + 1 ? e : (int64)bitlen + 1;
    if (s1 > bitlen || e1 <= s1)
        return bit_alloc(0);
    return bit_slice(arg, s1 - 1, e1 - s1);
}

Datum bitsubstr(ZQ_FUNCTION_ARGS)
{
    int32 l = ZQ_GETARG_INT32(2);
    if (l < 0)
        ereport(ERROR, (errcode(ERRCODE_SUBSTRING_ERROR),
                        errmsg("negative substring length not allowed")));
    ZQ_RETURN_VARBIT_P(bit_substring(ZQ_GETARG_VARBIT_P(0), ZQ_GETARG_INT32(1), l));
}

/* The two-argument form: from the start position to the end, whatever
 * the start (as for text). */
Datum bitsubstr_no_len(ZQ_FUNCTION_ARGS)
{
    BitStringValue *arg = ZQ_GETARG_VARBIT_P(0);
    int32 s = ZQ_GETARG_INT32(1);
    ZQ_RETURN_VARBIT_P(bit_substring(arg, s, (int64)VARBITLEN(arg) + 1 - s));
}

Datum bitlength(ZQ_FUNCTION_ARGS)
{
    ZQ_RETURN_INT32(VARBITLEN(ZQ_GETARG_VARBIT_P(0)));
}

Datum bitoctetlength(ZQ_FUNCTION_ARGS)
{
    ZQ_RETURN_INT32(VARBITBYTES(ZQ_GETARG_VARBIT_P(0)));
}

/* ---- Bitwise operators ---- */

enum class BitOp { And, Or, Xor };

static BitStringValue *bit_combine(FunctionCallInfo fcinfo, BitOp op)
{
    BitStringValue *arg1 = ZQ_GETARG_VARBIT_P(0);
    BitStringValue *arg2 = ZQ_GETARG_VARBIT_P(1);
    if (VARBITLEN(arg1) != VARBITLEN(arg2))
        ereport(ERROR, (errcode(ERRCODE_STRING_DATA_LENGTH_MISMATCH),
                        errmsg(op == BitOp::And  ? "cannot AND bit strings of different sizes"
                               : op == BitOp::Or ? "cannot OR bit strings of different sizes"
                                                 : "cannot XOR bit strings of different sizes")));
    BitStringValue *result = bit_alloc(VARBITLEN(arg1));
    bits8 *r = VARBITS(result);
    const bits8 *p1 = VARBITS(arg1), *p2 = VARBITS(arg2);
    for (int i = 0; i < VARBITBYTES(arg1); i++)
        r[i] = op == BitOp::And ? (bits8)(p1[i] & p2[i])
               : op == BitOp::Or ? (bits8)(p1[i] | p2[i])
                                 : (bits8)(p1[i] ^ p2[i]);
    bit_clear_padding(result);
    return result;
}

/* bitand and bitor are C++ operator words: their C names carry a trailing
 * underscore. */
Datum bitand_(ZQ_FUNCTION_ARGS)
{
    ZQ_RETURN_VARBIT_P(bit_combine(fcinfo, BitOp::And));
}

Datum bitor_(ZQ_FUNCTION_ARGS)
{
    ZQ_RETURN_VARBIT_P(bit_combine(fcinfo, BitOp::Or));
}

Datum bitxor(ZQ_FUNCTION_ARGS)
{
    ZQ_RETURN_VARBIT_P(bit_combine(fcinfo, BitOp::Xor));
}

Datum bitnot(ZQ_FUNCTION_ARGS)
{
    BitStringValue *arg = ZQ_GETARG_VARBIT_P(0);
    BitStringValue *result = bit_alloc(VARBITLEN(arg));
    for (int i = 0; i < VARBITBYTES(arg); i++)
        VARBITS(result)[i] = (bits8)~VARBITS(arg)[i];
    bit_clear_padding(result);
    ZQ_RETURN_VARBIT_P(result);
}

/* ---- Shifts ---- */

/* arg shifted by count bits towards the first bit (count > 0) or the last
 * (count < 0); zeros enter, and the length stays. */
static BitStringValue *bit_shift(const BitStringValue *arg, int64 count)
{
    int32 bitlen = VARBITLEN(arg);
    BitStringValue *result = bit_alloc(bitlen);
    if (count >= bitlen || -count >= bitlen || bitlen == 0)
        return result; /* every bit shifted out */
    bits8 *r = VARBITS(result);
    int nbytes = VARBITBYTES(result);
    if (count >= 0) {
        /* Result bit i is source bit i + count. */
        for (int i = 0; i < nbytes; i++)
            r[i] = bits_at(arg, (int64)i * 8 + count);
    } else {
        int64 k = -count / 8;
        int rr = (int)(-count % 8);
        const bits8 *src = VARBITS((BitStringValue *)arg);
        for (int64 i = k; i < nbytes; i++) {
            unsigned int hi = src[i - k] >> rr;
            unsigned int lo = (rr > 0 && i - k - 1 >= 0) ? (src[i - k - 1] << (8 - rr)) : 0;
            r[i] = (bits8)(hi | lo);
        }
    }
    bit_clear_padding(result);
    return result;
}

Datum bitshiftleft(ZQ_FUNCTION_ARGS)
{
    ZQ_RETURN_VARBIT_P(bit_shift(ZQ_GETARG_VARBIT_P(0), ZQ_GETARG_INT32(1)));
}

Datum bitshiftright(ZQ_FUNCTION_ARGS)
{
    ZQ_RETURN_VARBIT_P(bit_shift(ZQ_GETARG_VARBIT_P(0), -(int64)ZQ_GETARG_INT32(1)));
}

/* ---- Position ---- */

/* Whether the bits of sub equal those of str from bit position start on
 * (the sub lies within str). */
static bool bits_match_at(const BitStringValue *str, int64 start, const BitStringValue *sub)
{
    int nbytes = VARBITBYTES(sub);
    const bits8 *d = VARBITS((BitStringValue *)sub);
    for (int i = 0; i < nbytes; i++) {
        bits8 mask = BITMASK;
        if (i == nbytes - 1) {
            int pad = nbytes * BITS_PER_BYTE - VARBITLEN(sub);
            mask = (bits8)(BITMASK << pad);
        }
        if (((bits_at(str, start + (int64)i * 8) ^ d[i]) & mask) != 0)
            return false;
    }
    return true;
}

Datum bitposition(ZQ_FUNCTION_ARGS)
{
    BitStringValue *str = ZQ_GETARG_VARBIT_P(0);
    BitStringValue *sub = ZQ_GETARG_VARBIT_P(1);
    int32 strlen_ = VARBITLEN(str), sublen = VARBITLEN(sub);
    if (strlen_ == 0 || sublen > strlen_)
        ZQ_RETURN_INT32(0);
    if (sublen == 0)
        ZQ_RETURN_INT32(1);
    for (int64 start = 0; start + sublen <= strlen_; start++)
        if (bits_match_at(str, start, sub))
            ZQ_RETURN_INT32((int32)(start + 1));
    ZQ_RETURN_INT32(0);
}

/* ---- Casts to and from integers ---- */

/* bit(n) of the n low-order bits of a (n = typmod, 1 without one), the
 * value sign-extended when n exceeds its width. */
static BitStringValue *bit_from_int(int64 a, int32 typmod)
{
    int32 n = typmod > 0 ? typmod : 1;
    BitStringValue *result = bit_alloc(n);
    bits8 *r = VARBITS(result);
    int nbytes = VARBITBYTES(result);
    for (int k = 0; k < nbytes; k++) {
        /* Byte k holds bits n-1-8k down to n-8-8k (0 = least significant);
         * bits below 0 are padding. */
        int64 shift = (int64)n - 8 - 8 * (int64)k;
        uint64 bits = shift >= 0 ? (uint64)(a >> (shift < 63 ? shift : 63))
                                 : (uint64)a << -shift;
        r[k] = (bits8)(bits & BITMASK);
    }
    return result;
}

Datum bitfromint4(ZQ_FUNCTION_ARGS)
{
    ZQ_RETURN_VARBIT_P(bit_from_int(ZQ_GETARG_INT32(0), ZQ_GETARG_INT32(1)));
}

Datum bitfromint8(ZQ_FUNCTION_ARGS)
{
    ZQ_RETURN_VARBIT_P(bit_from_int(ZQ_GETARG_INT64(0), ZQ_GETARG_INT32(1)));
}

/* The bits read as an unsigned binary number (at most 64 of them). */
static uint64 bit_to_uint(const BitStringValue *arg)
{
    uint64 result = 0;
    for (int i = 0; i < VARBITBYTES(arg); i++)
        result = (result << BITS_PER_BYTE) | VARBITS((BitStringValue *)arg)[i];
    return result >> (VARBITBYTES(arg) * BITS_PER_BYTE - VARBITLEN(arg));
}

Datum bittoint4(ZQ_FUNCTION_ARGS)
{
    BitStringValue *arg = ZQ_GETARG_VARBIT_P(0);
    if (VARBITLEN(arg) > 32)
        ereport(ERROR,
                (errcode(ERRCODE_NUMERIC_VALUE_OUT_OF_RANGE), errmsg("integer out of range")));
    ZQ_RETURN_INT32((int32)(uint32)bit_to_uint(arg));
}

Datum bittoint8(ZQ_FUNCTION_ARGS)
{
    BitStringValue *arg = ZQ_GETARG_VARBIT_P(0);
    if (VARBITLEN(arg) > 64)
        ereport(ERROR,
                (errcode(ERRCODE_NUMERIC_VALUE_OUT_OF_RANGE), errmsg("bigint out of range")));
    ZQ_RETURN_INT64((int64)bit_to_uint(arg));
}
