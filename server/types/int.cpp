/*
 * int2 (smallint) and int4 (integer): text and binary input and output,
 * the casts among them, text and bool, and their operators.
 *
 * No arithmetic result wraps silently.  Sums and differences are computed
 * wrapped (the build uses -fwrapv) and judged by sign bits alone; products
 * skip the divide-back test whenever both operands fit in 16 bits; the only
 * quotient that can overflow (the most negative value divided by -1) is
 * caught before dividing, and a remainder by -1 is 0 without dividing, so no
 * operation can trap in hardware.
 */
#include <climits>

#include "server/foundation/elog.h"
#include "server/foundation/fmgr.h"
#include "server/foundation/palloc.h"
#include "server/process/wzformat.h"
#include "server/types/numutils.h"

/* Sign of x as a bool: negative or not. */
#define SAMESIGN(a, b) (((a) < 0) == ((b) < 0))

static const char *const INT4_RANGE_MSG = "integer out of range";
static const char *const INT2_RANGE_MSG = "smallint out of range";

[[noreturn]] static void int4_out_of_range()
{
    ereport(ERROR, (errcode(ERRCODE_NUMERIC_VALUE_OUT_OF_RANGE), errmsg("%s", INT4_RANGE_MSG)));
    __builtin_unreachable();
}

[[noreturn]] static void int2_out_of_range()
{
    ereport(ERROR, (errcode(ERRCODE_NUMERIC_VALUE_OUT_OF_RANGE), errmsg("%s", INT2_RANGE_MSG)));
    __builtin_unreachable();
}

[[noreturn]] static void division_by_zero()
{
    ereport(ERROR, (errcode(ERRCODE_DIVISION_BY_ZERO), errmsg("division by zero")));
    __builtin_unreachable();
}

/* ---- Input and output ---- */

Datum int2in(ZQ_FUNCTION_ARGS)
{
    char *num = ZQ_GETARG_CSTRING(0);
    ZQ_RETURN_INT16((int16)zq_atoi(num, sizeof(int16), '\0'));
}

Datum int2out(ZQ_FUNCTION_ARGS)
{
    int16 arg1 = ZQ_GETARG_INT16(0);
    char *result = (char *)palloc(7); /* sign, 5 digits, NUL */
    zq_itoa(arg1, result);
    ZQ_RETURN_CSTRING(result);
}

Datum int2recv(ZQ_FUNCTION_ARGS)
{
    StringInfo buf = (StringInfo)ZQ_GETARG_POINTER(0);
    ZQ_RETURN_INT16((int16)wz_getmsgint(buf, sizeof(int16)));
}

Datum int2send(ZQ_FUNCTION_ARGS)
{
    int16 arg1 = ZQ_GETARG_INT16(0);
    StringInfoData buf;
    wz_begintypsend(&buf);
    wz_sendint(&buf, arg1, sizeof(int16));
    ZQ_RETURN_BYTEA_P(wz_endtypsend(&buf));
}

Datum int4in(ZQ_FUNCTION_ARGS)
{
    char *num = ZQ_GETARG_CSTRING(0);
    ZQ_RETURN_INT32(zq_atoi(num, sizeof(int32), '\0'));
}

Datum int4out(ZQ_FUNCTION_ARGS)
{
    int32 arg1 = ZQ_GETARG_INT32(0);
    char *result = (char *)palloc(12); /* sign, 10 digits, NUL */
    zq_ltoa(arg1, result);
    ZQ_RETURN_CSTRING(result);
}

Datum int4recv(ZQ_FUNCTION_ARGS)
{
    StringInfo buf = (StringInfo)ZQ_GETARG_POINTER(0);
    ZQ_RETURN_INT32((int32)wz_getmsgint(buf, sizeof(int32)));
}

Datum int4send(ZQ_FUNCTION_ARGS)
{
    int32 arg1 = ZQ_GETARG_INT32(0);
    StringInfoData buf;
    wz_begintypsend(&buf);
    wz_sendint(&buf, arg1, sizeof(int32));
    ZQ_RETURN_BYTEA_P(wz_endtypsend(&buf));
}

/* ---- Casts ---- */

Datum i2toi4(ZQ_FUNCTION_ARGS)
{
    int16 arg1 = ZQ_GETARG_INT16(0);
    ZQ_RETURN_INT32((int32)arg1);
}

Datum i4toi2(ZQ_FUNCTION_ARGS)
{
    int32 arg1 = ZQ_GETARG_INT32(0);
    if (arg1 < SHRT_MIN || arg1 > SHRT_MAX)
        int2_out_of_range();
    ZQ_RETURN_INT16((int16)arg1);
}

Datum int2_text(ZQ_FUNCTION_ARGS)
{
    int16 arg1 = ZQ_GETARG_INT16(0);
    text *result = (text *)palloc(7 + VARHDRSZ);
    zq_itoa(arg1, VARDATA(result));
    VARATT_SIZEP(result) = (int32)strlen(VARDATA(result)) + VARHDRSZ;
    ZQ_RETURN_TEXT_P(result);
}

Datum int4_text(ZQ_FUNCTION_ARGS)
{
    int32 arg1 = ZQ_GETARG_INT32(0);
    text *result = (text *)palloc(12 + VARHDRSZ);
    zq_ltoa(arg1, VARDATA(result));
    VARATT_SIZEP(result) = (int32)strlen(VARDATA(result)) + VARHDRSZ;
    ZQ_RETURN_TEXT_P(result);
}

Datum text_int2(ZQ_FUNCTION_ARGS)
{
    char *str = numtext_to_cstring(ZQ_GETARG_DATUM(0));
    Datum result = DirectFunctionCall1(int2in, CStringGetDatum(str));
    pfree(str);
    return result;
}

Datum text_int4(ZQ_FUNCTION_ARGS)
{
    char *str = numtext_to_cstring(ZQ_GETARG_DATUM(0));
    Datum result = DirectFunctionCall1(int4in, CStringGetDatum(str));
    pfree(str);
    return result;
}

Datum int4_bool(ZQ_FUNCTION_ARGS)
{
    ZQ_RETURN_BOOL(ZQ_GETARG_INT32(0) != 0);
}

Datum bool_int4(ZQ_FUNCTION_ARGS)
{
    ZQ_RETURN_INT32(ZQ_GETARG_BOOL(0) ? 1 : 0);
}

/* ---- Comparisons ---- */

#define INT_CMP(name, getl, getr, op)                                                              \
    Datum name(ZQ_FUNCTION_ARGS)                                                                   \
    {                                                                                              \
        int32 a = getl(0);                                                                         \
        int32 b = getr(1);                                                                         \
        ZQ_RETURN_BOOL(a op b);                                                                    \
    }

#define INT_CMP_FAMILY(prefix, getl, getr)                                                         \
    INT_CMP(prefix##eq, getl, getr, ==)                                                            \
    INT_CMP(prefix##ne, getl, getr, !=)                                                            \
    INT_CMP(prefix##lt, getl, getr, <)                                                             \
    INT_CMP(prefix##le, getl, getr, <=)                                                            \
    INT_CMP(prefix##gt, getl, getr, >)                                                             \
    INT_CMP(prefix##ge, getl, getr, >=)

INT_CMP_FAMILY(int4, ZQ_GETARG_INT32, ZQ_GETARG_INT32)
INT_CMP_FAMILY(int2, ZQ_GETARG_INT16, ZQ_GETARG_INT16)
INT_CMP_FAMILY(int24, ZQ_GETARG_INT16, ZQ_GETARG_INT32)
INT_CMP_FAMILY(int42, ZQ_GETARG_INT32, ZQ_GETARG_INT16)

/* ---- int4 arithmetic ---- */

Datum int4um(ZQ_FUNCTION_ARGS)
{
    int32 arg = ZQ_GETARG_INT32(0);
    int32 result = -arg;
    if (arg != 0 && SAMESIGN(result, arg))
        int4_out_of_range();
    ZQ_RETURN_INT32(result);
}

Datum int4up(ZQ_FUNCTION_ARGS)
{
    ZQ_RETURN_INT32(ZQ_GETARG_INT32(0));
}

/* a + b and a - b with the sign tests shared by the int4 and mixed forms. */
static inline int32 int4_add(int32 a, int32 b)
{
    int32 result = (int32)((uint32)a + (uint32)b);
    if (SAMESIGN(a, b) && !SAMESIGN(result, a))
        int4_out_of_range();
    return result;
}

static inline int32 int4_sub(int32 a, int32 b)
{
    int32 result = (int32)((uint32)a - (uint32)b);
    if (!SAMESIGN(a, b) && !SAMESIGN(result, a))
        int4_out_of_range();
    return result;
}

Datum int4pl(ZQ_FUNCTION_ARGS)
{
    ZQ_RETURN_INT32(int4_add(ZQ_GETARG_INT32(0), ZQ_GETARG_INT32(1)));
}

Datum int4mi(ZQ_FUNCTION_ARGS)
{
    ZQ_RETURN_INT32(int4_sub(ZQ_GETARG_INT32(0), ZQ_GETARG_INT32(1)));
}

Datum int4mul(ZQ_FUNCTION_ARGS)
{
    int32 a = ZQ_GETARG_INT32(0);
    int32 b = ZQ_GETARG_INT32(1);
    int32 result = (int32)((uint32)a * (uint32)b);

    /* Both operands within 16 bits: the exact product fits. */
    if (!(a >= SHRT_MIN && a <= SHRT_MAX && b >= SHRT_MIN && b <= SHRT_MAX) && b != 0) {
        if (b == -1) {
            /* Only INT_MIN * -1 overflows; decided without dividing. */
            if (a < 0 && result < 0)
                int4_out_of_range();
        } else if (result / b != a) {
            int4_out_of_range();
        }
    }
    ZQ_RETURN_INT32(result);
}

Datum int4div(ZQ_FUNCTION_ARGS)
{
    int32 a = ZQ_GETARG_INT32(0);
    int32 b = ZQ_GETARG_INT32(1);
    if (b == 0)
        division_by_zero();
    if (b == -1) {
        if (a == INT_MIN)
            int4_out_of_range();
        ZQ_RETURN_INT32(-a);
    }
    ZQ_RETURN_INT32(a / b);
}

Datum int4mod(ZQ_FUNCTION_ARGS)
{
    int32 a = ZQ_GETARG_INT32(0);
    int32 b = ZQ_GETARG_INT32(1);
    if (b == 0)
        division_by_zero();
    if (b == -1)
        ZQ_RETURN_INT32(0);
    ZQ_RETURN_INT32(a % b);
}

Datum int4inc(ZQ_FUNCTION_ARGS)
{
    int32 arg = ZQ_GETARG_INT32(0);
    int32 result = (int32)((uint32)arg + 1);
    if (arg > 0 && result < 0)
        int4_out_of_range();
    ZQ_RETURN_INT32(result);
}

Datum int4abs(ZQ_FUNCTION_ARGS)
{
    int32 arg = ZQ_GETARG_INT32(0);
    int32 result = arg < 0 ? (int32)(0u - (uint32)arg) : arg;
    if (result < 0)
        int4_out_of_range();
    ZQ_RETURN_INT32(result);
}

Datum int4larger(ZQ_FUNCTION_ARGS)
{
    int32 a = ZQ_GETARG_INT32(0);
    int32 b = ZQ_GETARG_INT32(1);
    ZQ_RETURN_INT32(a > b ? a : b);
}

Datum int4smaller(ZQ_FUNCTION_ARGS)
{
    int32 a = ZQ_GETARG_INT32(0);
    int32 b = ZQ_GETARG_INT32(1);
    ZQ_RETURN_INT32(a < b ? a : b);
}

/* ---- int2 arithmetic ---- */

Datum int2um(ZQ_FUNCTION_ARGS)
{
    int16 arg = ZQ_GETARG_INT16(0);
    int16 result = (int16)-arg;
    if (arg != 0 && SAMESIGN(result, arg))
        int2_out_of_range();
    ZQ_RETURN_INT16(result);
}

Datum int2up(ZQ_FUNCTION_ARGS)
{
    ZQ_RETURN_INT16(ZQ_GETARG_INT16(0));
}

Datum int2pl(ZQ_FUNCTION_ARGS)
{
    int16 a = ZQ_GETARG_INT16(0);
    int16 b = ZQ_GETARG_INT16(1);
    int16 result = (int16)(a + b);
    if (SAMESIGN(a, b) && !SAMESIGN(result, a))
        int2_out_of_range();
    ZQ_RETURN_INT16(result);
}

Datum int2mi(ZQ_FUNCTION_ARGS)
{
    int16 a = ZQ_GETARG_INT16(0);
    int16 b = ZQ_GETARG_INT16(1);
    int16 result = (int16)(a - b);
    if (!SAMESIGN(a, b) && !SAMESIGN(result, a))
        int2_out_of_range();
    ZQ_RETURN_INT16(result);
}

Datum int2mul(ZQ_FUNCTION_ARGS)
{
    int32 product = (int32)ZQ_GETARG_INT16(0) * (int32)ZQ_GETARG_INT16(1);
    if (product < SHRT_MIN || product > SHRT_MAX)
        int2_out_of_range();
    ZQ_RETURN_INT16((int16)product);
}

Datum int2div(ZQ_FUNCTION_ARGS)
{
    int16 a = ZQ_GETARG_INT16(0);
    int16 b = ZQ_GETARG_INT16(1);
    if (b == 0)
        division_by_zero();
    if (b == -1 && a == SHRT_MIN)
        int2_out_of_range();
    ZQ_RETURN_INT16((int16)(a / b));
}

Datum int2mod(ZQ_FUNCTION_ARGS)
{
    int16 a = ZQ_GETARG_INT16(0);
    int16 b = ZQ_GETARG_INT16(1);
    if (b == 0)
        division_by_zero();
    if (b == -1)
        ZQ_RETURN_INT16(0);
    ZQ_RETURN_INT16((int16)(a % b));
}

Datum int2abs(ZQ_FUNCTION_ARGS)
{
    int16 arg = ZQ_GETARG_INT16(0);
    int16 result = arg < 0 ? (int16)-arg : arg;
    if (result < 0)
        int2_out_of_range();
    ZQ_RETURN_INT16(result);
}

Datum int2larger(ZQ_FUNCTION_ARGS)
{
    int16 a = ZQ_GETARG_INT16(0);
    int16 b = ZQ_GETARG_INT16(1);
    ZQ_RETURN_INT16(a > b ? a : b);
}

Datum int2smaller(ZQ_FUNCTION_ARGS)
{
    int16 a = ZQ_GETARG_INT16(0);
    int16 b = ZQ_GETARG_INT16(1);
    ZQ_RETURN_INT16(a < b ? a : b);
}

/* ---- Mixed int2/int4 arithmetic (int4 results) ---- */

Datum int24pl(ZQ_FUNCTION_ARGS)
{
    ZQ_RETURN_INT32(int4_add(ZQ_GETARG_INT16(0), ZQ_GETARG_INT32(1)));
}

Datum int24mi(ZQ_FUNCTION_ARGS)
{
    ZQ_RETURN_INT32(int4_sub(ZQ_GETARG_INT16(0), ZQ_GETARG_INT32(1)));
}

/* a * b where a fits in 16 bits: only a wide b needs the divide-back test,
 * and such a b is neither 0 nor -1. */
static inline int32 int4_mul_narrow(int32 narrow, int32 wide)
{
    int32 result = (int32)((uint32)narrow * (uint32)wide);
    if (!(wide >= SHRT_MIN && wide <= SHRT_MAX) && result / wide != narrow)
        int4_out_of_range();
    return result;
}

Datum int24mul(ZQ_FUNCTION_ARGS)
{
    ZQ_RETURN_INT32(int4_mul_narrow(ZQ_GETARG_INT16(0), ZQ_GETARG_INT32(1)));
}

Datum int24div(ZQ_FUNCTION_ARGS)
{
    int32 a = ZQ_GETARG_INT16(0);
    int32 b = ZQ_GETARG_INT32(1);
    if (b == 0)
        division_by_zero();
    /* a is never INT_MIN, so no quotient overflows. */
    ZQ_RETURN_INT32(a / b);
}

Datum int24mod(ZQ_FUNCTION_ARGS)
{
    int32 a = ZQ_GETARG_INT16(0);
    int32 b = ZQ_GETARG_INT32(1);
    if (b == 0)
        division_by_zero();
    if (b == -1)
        ZQ_RETURN_INT32(0);
    ZQ_RETURN_INT32(a % b);
}

Datum int42pl(ZQ_FUNCTION_ARGS)
{
    ZQ_RETURN_INT32(int4_add(ZQ_GETARG_INT32(0), ZQ_GETARG_INT16(1)));
}

Datum int42mi(ZQ_FUNCTION_ARGS)
{
    ZQ_RETURN_INT32(int4_sub(ZQ_GETARG_INT32(0), ZQ_GETARG_INT16(1)));
}

Datum int42mul(ZQ_FUNCTION_ARGS)
{
    ZQ_RETURN_INT32(int4_mul_narrow(ZQ_GETARG_INT16(1), ZQ_GETARG_INT32(0)));
}

Datum int42div(ZQ_FUNCTION_ARGS)
{
    int32 a = ZQ_GETARG_INT32(0);
    int32 b = ZQ_GETARG_INT16(1);
    if (b == 0)
        division_by_zero();
    if (b == -1) {
        if (a == INT_MIN)
            int4_out_of_range();
        ZQ_RETURN_INT32(-a);
    }
    ZQ_RETURN_INT32(a / b);
}

Datum int42mod(ZQ_FUNCTION_ARGS)
{
    int32 a = ZQ_GETARG_INT32(0);
    int32 b = ZQ_GETARG_INT16(1);
    if (b == 0)
        division_by_zero();
    if (b == -1)
        ZQ_RETURN_INT32(0);
    ZQ_RETURN_INT32(a % b);
}

/* ---- Bit operators (shift counts taken modulo 32) ---- */

Datum int4and(ZQ_FUNCTION_ARGS)
{
    ZQ_RETURN_INT32(ZQ_GETARG_INT32(0) & ZQ_GETARG_INT32(1));
}

Datum int4or(ZQ_FUNCTION_ARGS)
{
    ZQ_RETURN_INT32(ZQ_GETARG_INT32(0) | ZQ_GETARG_INT32(1));
}

Datum int4xor(ZQ_FUNCTION_ARGS)
{
    ZQ_RETURN_INT32(ZQ_GETARG_INT32(0) ^ ZQ_GETARG_INT32(1));
}

Datum int4not(ZQ_FUNCTION_ARGS)
{
    ZQ_RETURN_INT32(~ZQ_GETARG_INT32(0));
}

Datum int4shl(ZQ_FUNCTION_ARGS)
{
    uint32 a = (uint32)ZQ_GETARG_INT32(0);
    int n = ZQ_GETARG_INT32(1) & 31;
    ZQ_RETURN_INT32((int32)(a << n));
}

Datum int4shr(ZQ_FUNCTION_ARGS)
{
    int32 a = ZQ_GETARG_INT32(0);
    int n = ZQ_GETARG_INT32(1) & 31;
    ZQ_RETURN_INT32(a >> n);
}

Datum int2and(ZQ_FUNCTION_ARGS)
{
    ZQ_RETURN_INT16((int16)(ZQ_GETARG_INT16(0) & ZQ_GETARG_INT16(1)));
}

Datum int2or(ZQ_FUNCTION_ARGS)
{
    ZQ_RETURN_INT16((int16)(ZQ_GETARG_INT16(0) | ZQ_GETARG_INT16(1)));
}

Datum int2xor(ZQ_FUNCTION_ARGS)
{
    ZQ_RETURN_INT16((int16)(ZQ_GETARG_INT16(0) ^ ZQ_GETARG_INT16(1)));
}

Datum int2not(ZQ_FUNCTION_ARGS)
{
    ZQ_RETURN_INT16((int16)~ZQ_GETARG_INT16(0));
}

Datum int2shl(ZQ_FUNCTION_ARGS)
{
    uint32 a = (uint32)(int32)ZQ_GETARG_INT16(0);
    int n = ZQ_GETARG_INT32(1) & 31;
    ZQ_RETURN_INT16((int16)(a << n));
}

Datum int2shr(ZQ_FUNCTION_ARGS)
{
    int32 a = ZQ_GETARG_INT16(0);
    int n = ZQ_GETARG_INT32(1) & 31;
    ZQ_RETURN_INT16((int16)(a >> n));
}
