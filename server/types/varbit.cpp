/*
 * Bit strings: text and binary forms, the length coercions of bit(n) and
 * bit varying(n), and comparison.
 *
 * Text form: an optional "b"/"B" (binary digits follow, the default) or
 * "x"/"X" (hexadecimal digits, four bits each), no blanks.  Output is
 * always binary digits.  Binary form: int32 bit length, then the data
 * bytes.  The type modifier is checked before the digits are read, so a
 * value of the wrong length is refused whatever its digits.
 */
#include "server/foundation/elog.h"
#include "server/foundation/errcodes.h"
#include "server/foundation/fmgr.h"
#include "server/foundation/fmgrprotos.h"
#include "server/foundation/palloc.h"
#include "server/foundation/palloc_typed.h"
#include "server/foundation/wzformat.h"
#include "server/types/varbit.h"
#include "server/types/varlena.h"

BitStringValue *bit_alloc(int64 bitlen)
{
    Assert(bitlen >= 0);
    if (bitlen > VARBITMAXLEN)
        ereport(ERROR, (errcode(ERRCODE_PROGRAM_LIMIT_EXCEEDED),
                        errmsg("bit string length exceeds the maximum allowed (%d)",
                               VARBITMAXLEN)));
    int len = VARBITTOTALLEN(bitlen);
    BitStringValue *result = palloc0_sized<BitStringValue>(len);
    SET_VARSIZE(result, len);
    VARBITLEN(result) = (int32)bitlen;
    return result;
}

void bit_clear_padding(BitStringValue *v)
{
    int pad = VARBITBYTES(v) * BITS_PER_BYTE - VARBITLEN(v);
    Assert(pad >= 0 && pad < BITS_PER_BYTE);
    if (pad > 0)
        VARBITS(v)[VARBITBYTES(v) - 1] &= (bits8)(BITMASK << pad);
}

[[noreturn]] static void length_mismatch(int32 bitlen, int32 typmod)
{
    ereport(ERROR, (errcode(ERRCODE_STRING_DATA_LENGTH_MISMATCH),
                    errmsg("bit string length %d does not match type bit(%d)", bitlen, typmod)));
    __builtin_unreachable();
}

[[noreturn]] static void too_long_for_varbit(int32 typmod)
{
    ereport(ERROR, (errcode(ERRCODE_STRING_DATA_RIGHT_TRUNCATION),
                    errmsg("bit string too long for type bit varying(%d)", typmod)));
    __builtin_unreachable();
}

/* Refuses a length the type modifier does not allow: bit(n) needs exactly
 * n bits, bit varying(n) at most n. */
static void check_typmod(int64 bitlen, int32 typmod, bool fixed)
{
    if (typmod <= 0)
        return;
    if (fixed && bitlen != typmod)
        length_mismatch(bitlen > INT_MAX ? INT_MAX : (int32)bitlen, typmod);
    if (!fixed && bitlen > typmod)
        too_long_for_varbit(typmod);
}

static BitStringValue *bit_string_in(const char *input, int32 typmod, bool fixed)
{
    bool hex = false;
    const char *sp = input;
    if (*sp == 'b' || *sp == 'B') {
        sp++;
    } else if (*sp == 'x' || *sp == 'X') {
        hex = true;
        sp++;
    }
    int64 slen = (int64)strlen(sp);
    int64 bitlen = hex ? slen * 4 : slen;
    check_typmod(bitlen, typmod, fixed);

    BitStringValue *result = bit_alloc(bitlen);
    bits8 *r = VARBITS(result);
    if (!hex) {
        for (int64 i = 0; i < slen; i++) {
            if (sp[i] == '1')
                r[i / 8] |= (bits8)(0x80 >> (i % 8));
            else if (sp[i] != '0')
                ereport(ERROR, (errcode(ERRCODE_INVALID_TEXT_REPRESENTATION),
                                errmsg("\"%c\" is not a valid binary digit", sp[i])));
        }
        return result;
    }
    for (int64 i = 0; i < slen; i++) {
        char c = sp[i];
        int x;
        if (c >= '0' && c <= '9')
            x = c - '0';
        else if (c >= 'A' && c <= 'F')
            x = c - 'A' + 10;
        else if (c >= 'a' && c <= 'f')
            x = c - 'a' + 10;
        else
            ereport(ERROR, (errcode(ERRCODE_INVALID_TEXT_REPRESENTATION),
                            errmsg("\"%c\" is not a valid hexadecimal digit", c)));
        r[i / 2] |= (bits8)(i % 2 == 0 ? x << 4 : x);
    }
    return result;
}

Datum bit_in(ZQ_FUNCTION_ARGS)
{
    ZQ_RETURN_VARBIT_P(bit_string_in(ZQ_GETARG_CSTRING(0), ZQ_GETARG_INT32(2), true));
}

Datum varbit_in(ZQ_FUNCTION_ARGS)
{
    ZQ_RETURN_VARBIT_P(bit_string_in(ZQ_GETARG_CSTRING(0), ZQ_GETARG_INT32(2), false));
}

Datum varbit_out(ZQ_FUNCTION_ARGS)
{
    BitStringValue *s = ZQ_GETARG_VARBIT_P(0);
    int32 len = VARBITLEN(s);
    char *result = (char *)palloc((int64)len + 1);
    for (int32 i = 0; i < len; i++)
        result[i] = (VARBITS(s)[i / 8] & (0x80 >> (i % 8))) ? '1' : '0';
    result[len] = '\0';
    ZQ_RETURN_CSTRING(result);
}

Datum bit_out(ZQ_FUNCTION_ARGS)
{
    return varbit_out(fcinfo);
}

static BitStringValue *bit_string_recv(StringInfo buf, int32 typmod, bool fixed)
{
    int32 bitlen = (int32)wz_getmsgint(buf, sizeof(int32));
    if (bitlen < 0)
        ereport(ERROR, (errcode(ERRCODE_INVALID_BINARY_REPRESENTATION),
                        errmsg("invalid length in external bit string")));
    check_typmod(bitlen, typmod, fixed);
    BitStringValue *result = bit_alloc(bitlen);
    wz_copymsgbytes(buf, (char *)VARBITS(result), VARBITBYTES(result));
    bit_clear_padding(result);
    return result;
}

Datum bit_recv(ZQ_FUNCTION_ARGS)
{
    ZQ_RETURN_VARBIT_P(
        bit_string_recv((StringInfo)ZQ_GETARG_POINTER(0), ZQ_GETARG_INT32(2), true));
}

Datum varbit_recv(ZQ_FUNCTION_ARGS)
{
    ZQ_RETURN_VARBIT_P(
        bit_string_recv((StringInfo)ZQ_GETARG_POINTER(0), ZQ_GETARG_INT32(2), false));
}

Datum varbit_send(ZQ_FUNCTION_ARGS)
{
    BitStringValue *s = ZQ_GETARG_VARBIT_P(0);
    StringInfoData buf;
    wz_begintypsend(&buf);
    wz_sendint(&buf, VARBITLEN(s), sizeof(int32));
    wz_sendbytes(&buf, (const char *)VARBITS(s), VARBITBYTES(s));
    ZQ_RETURN_BYTEA_P(wz_endtypsend(&buf));
}

Datum bit_send(ZQ_FUNCTION_ARGS)
{
    return varbit_send(fcinfo);
}

/* The first len bits of arg, zero bits added when it is shorter. */
static BitStringValue *bit_resize(const BitStringValue *arg, int32 len)
{
    BitStringValue *result = bit_alloc(len);
    int n = VARBITBYTES(result) < VARBITBYTES(arg) ? VARBITBYTES(result) : VARBITBYTES(arg);
    memcpy(VARBITS(result), VARBITS((BitStringValue *)arg), n);
    bit_clear_padding(result);
    return result;
}

/* Length coercion to bit(len): implicit only when the length agrees. */
Datum bit(ZQ_FUNCTION_ARGS)
{
    BitStringValue *arg = ZQ_GETARG_VARBIT_P(0);
    int32 len = ZQ_GETARG_INT32(1);
    bool isExplicit = ZQ_GETARG_BOOL(2);
    if (len <= 0 || len == VARBITLEN(arg))
        ZQ_RETURN_VARBIT_P(arg);
    if (!isExplicit)
        length_mismatch(VARBITLEN(arg), len);
    ZQ_RETURN_VARBIT_P(bit_resize(arg, len));
}

/* Length coercion to bit varying(len): only an explicit cast cuts. */
Datum varbit(ZQ_FUNCTION_ARGS)
{
    BitStringValue *arg = ZQ_GETARG_VARBIT_P(0);
    int32 len = ZQ_GETARG_INT32(1);
    bool isExplicit = ZQ_GETARG_BOOL(2);
    if (len <= 0 || len >= VARBITLEN(arg))
        ZQ_RETURN_VARBIT_P(arg);
    if (!isExplicit)
        too_long_for_varbit(len);
    ZQ_RETURN_VARBIT_P(bit_resize(arg, len));
}

/* ---- Comparison ---- */

/* By the data bytes, then the shorter string first; only the sign counts.
 * Equal padding (always zero) makes the byte comparison exact. */
static int bit_cmp(const BitStringValue *a, const BitStringValue *b)
{
    int bytelen1 = VARBITBYTES(a), bytelen2 = VARBITBYTES(b);
    int cmp = memcmp(VARBITS((BitStringValue *)a), VARBITS((BitStringValue *)b),
                     bytelen1 < bytelen2 ? bytelen1 : bytelen2);
    if (cmp != 0)
        return cmp;
    int32 bitlen1 = VARBITLEN(a), bitlen2 = VARBITLEN(b);
    return bitlen1 == bitlen2 ? 0 : (bitlen1 < bitlen2 ? -1 : 1);
}

#define BIT_COMPARE_OP(fname, expr) VARLENA_BINARY_OP(fname, BitStringValue, expr)

BIT_COMPARE_OP(biteq,
               BoolGetDatum(VARBITLEN(arg1) == VARBITLEN(arg2) && bit_cmp(arg1, arg2) == 0))
BIT_COMPARE_OP(bitne,
               BoolGetDatum(VARBITLEN(arg1) != VARBITLEN(arg2) || bit_cmp(arg1, arg2) != 0))
BIT_COMPARE_OP(bitlt, BoolGetDatum(bit_cmp(arg1, arg2) < 0))
BIT_COMPARE_OP(bitle, BoolGetDatum(bit_cmp(arg1, arg2) <= 0))
BIT_COMPARE_OP(bitgt, BoolGetDatum(bit_cmp(arg1, arg2) > 0))
BIT_COMPARE_OP(bitge, BoolGetDatum(bit_cmp(arg1, arg2) >= 0))
BIT_COMPARE_OP(bitcmp, Int32GetDatum(bit_cmp(arg1, arg2)))
