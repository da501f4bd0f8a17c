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
#include "server/foundation/fmgrprotos.h"
#include "server/foundation/palloc.h"
#include "server/foundation/palloc_typed.h"
#include "server/foundation/wzformat.h"
#include "server/types/numutils.h"

static const char *const INT4_RANGE_MSG = "integer out of range";
static const char *const INT2_RANGE_MSG = "smallint out of range";

// Passed as the overflow handler to the int4 and mixed arithmetic families and to int4inc. It must
// not return, since the callers have no valid result to continue with.
[[noreturn]] void int4_out_of_range()
{
    ereport(ERROR, (errcode(ERRCODE_NUMERIC_VALUE_OUT_OF_RANGE), errmsg("%s", INT4_RANGE_MSG)));
    __builtin_unreachable();
}

[[noreturn]] static void int2_out_of_range()
{
    ereport(ERROR, (errcode(ERRCODE_NUMERIC_VALUE_OUT_OF_RANGE), errmsg("%s", INT2_RANGE_MSG)));
    __builtin_unreachable();
}

/* ---- Input and output ---- */

Datum int2in(ZQ_FUNCTION_ARGS)
{
    char *num = ZQ_GETARG_CSTRING(0);
    // The size argument tells zq_atoi which width to parse for; no range test is made here before
    // the cast.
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
    // The cast reads the two bytes as signed, so 0xFFFF comes back as -1.
    ZQ_RETURN_INT16((int16)wz_getmsgint(buf, sizeof(int16)));
}

Datum int2send(ZQ_FUNCTION_ARGS)
{
    int16 arg1 = ZQ_GETARG_INT16(0);
    StringInfoData buf;
    // wz_begintypsend has to set up the buffer before anything is appended, and wz_endtypsend then
    // turns it into the bytea that is returned.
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
    // Tested while the value is still 32 bits wide; the bare cast would turn 32768 into -32768
    // without an error.
    if (arg1 < SHRT_MIN || arg1 > SHRT_MAX)
        int2_out_of_range();
    ZQ_RETURN_INT16((int16)arg1);
}

Datum int2_text(ZQ_FUNCTION_ARGS)
{
    int16 arg1 = ZQ_GETARG_INT16(0);
    // Room for the longest output, "-32768" plus its NUL, behind the varlena header.
    text *result = palloc_sized<text>(7 + VARHDRSZ);
    zq_itoa(arg1, VARDATA(result));
    // The length is known only after formatting. It leaves out the NUL that zq_itoa wrote: -12
    // gives 3 characters plus VARHDRSZ.
    SET_VARSIZE(result, (int32)strlen(VARDATA(result)) + VARHDRSZ);
    ZQ_RETURN_TEXT_P(result);
}

Datum int4_text(ZQ_FUNCTION_ARGS)
{
    int32 arg1 = ZQ_GETARG_INT32(0);
    // Sized for "-2147483648" plus its NUL, 12 bytes, behind the header.
    text *result = palloc_sized<text>(12 + VARHDRSZ);
    zq_ltoa(arg1, VARDATA(result));
    SET_VARSIZE(result, (int32)strlen(VARDATA(result)) + VARHDRSZ);
    ZQ_RETURN_TEXT_P(result);
}

Datum text_int2(ZQ_FUNCTION_ARGS)
{
    // Going through int2in makes the cast accept and reject the same spellings as ordinary
    // smallint input.
    return numtext_call_input(int2in, ZQ_GETARG_DATUM(0));
}

Datum text_int4(ZQ_FUNCTION_ARGS)
{
    return numtext_call_input(int4in, ZQ_GETARG_DATUM(0));
}

Datum int4_bool(ZQ_FUNCTION_ARGS)
{
    // Negative values are true as well, so the round trip through bool_int4 does not preserve the
    // number: -5 becomes true and then 1.
    ZQ_RETURN_BOOL(ZQ_GETARG_INT32(0) != 0);
}

Datum bool_int4(ZQ_FUNCTION_ARGS)
{
    ZQ_RETURN_INT32(ZQ_GETARG_BOOL(0) ? 1 : 0);
}

/* ---- Comparisons ---- */

INT_CMP_FAMILY(int32, ZQ_GETARG_INT32, ZQ_GETARG_INT32, int4eq, int4ne, int4lt, int4le, int4gt,
               int4ge)
INT_CMP_FAMILY(int32, ZQ_GETARG_INT16, ZQ_GETARG_INT16, int2eq, int2ne, int2lt, int2le, int2gt,
               int2ge)
INT_CMP_FAMILY(int32, ZQ_GETARG_INT16, ZQ_GETARG_INT32, int24eq, int24ne, int24lt, int24le, int24gt,
               int24ge)
INT_CMP_FAMILY(int32, ZQ_GETARG_INT32, ZQ_GETARG_INT16, int42eq, int42ne, int42lt, int42le, int42gt,
               int42ge)

/* ---- int4 arithmetic ---- */

INT_ARITH_FAMILY(int32, ZQ_GETARG_INT32, ZQ_RETURN_INT32, int4_out_of_range, int4um, int4up, int4pl,
                 int4mi, int4mul, int4div, int4mod, int4abs, int4larger, int4smaller)

Datum int4inc(ZQ_FUNCTION_ARGS)
{
    // At 2147483647 the checked addition calls the handler and raises an error instead of wrapping
    // to the minimum.
    ZQ_RETURN_INT32(int_checked_add<int32>(ZQ_GETARG_INT32(0), 1, int4_out_of_range));
}

/* ---- int2 arithmetic ---- */

INT_ARITH_FAMILY(int16, ZQ_GETARG_INT16, ZQ_RETURN_INT16, int2_out_of_range, int2um, int2up, int2pl,
                 int2mi, int2mul, int2div, int2mod, int2abs, int2larger, int2smaller)

/* ---- Mixed int2/int4 arithmetic (int4 results) ---- */

INT_MIXED_ARITH_FAMILY(int32, ZQ_GETARG_INT16, ZQ_GETARG_INT32, ZQ_RETURN_INT32, int4_out_of_range,
                       int24pl, int24mi, int24mul, int24div)
INT_MIXED_ARITH_FAMILY(int32, ZQ_GETARG_INT32, ZQ_GETARG_INT16, ZQ_RETURN_INT32, int4_out_of_range,
                       int42pl, int42mi, int42mul, int42div)

Datum int24mod(ZQ_FUNCTION_ARGS)
{
    // The int2 operand widens to int32 without loss. No overflow handler is passed, because a
    // remainder is smaller in magnitude than its divisor and so fits.
    ZQ_RETURN_INT32(int_checked_mod<int32>(ZQ_GETARG_INT16(0), ZQ_GETARG_INT32(1)));
}

Datum int42mod(ZQ_FUNCTION_ARGS)
{
    ZQ_RETURN_INT32(int_checked_mod<int32>(ZQ_GETARG_INT32(0), ZQ_GETARG_INT16(1)));
}

/* ---- Bit operators (shift counts taken modulo 32) ---- */

INT_BITWISE_FAMILY(int32, ZQ_GETARG_INT32, ZQ_RETURN_INT32, int4and, int4or, int4xor, int4not)
INT_BITWISE_FAMILY(int16, ZQ_GETARG_INT16, ZQ_RETURN_INT16, int2and, int2or, int2xor, int2not)

Datum int4shl(ZQ_FUNCTION_ARGS)
{
    // Shifted as unsigned so that bits may move into or past the sign position. Lost bits are not
    // reported as overflow: 1 shifted by 31 gives -2147483648.
    uint32 a = (uint32)ZQ_GETARG_INT32(0);
    // Keeps the count within 0 to 31, as C++ leaves shifts by 32 or more, or by a negative count,
    // undefined. A count of 32 shifts by 0, and -1 shifts by 31.
    int n = ZQ_GETARG_INT32(1) & 31;
    ZQ_RETURN_INT32((int32)(a << n));
}

Datum int4shr(ZQ_FUNCTION_ARGS)
{
    int32 a = ZQ_GETARG_INT32(0);
    int n = ZQ_GETARG_INT32(1) & 31;
    // The operand stays signed, so the sign bit is copied in from the left: -8 shifted by 1 is -4,
    // and -1 stays -1.
    ZQ_RETURN_INT32(a >> n);
}

Datum int2shl(ZQ_FUNCTION_ARGS)
{
    // The shift runs in 32 bits and the result is then cut to the low 16: 1 shifted by 15 gives
    // -32768, and counts from 16 to 31 give 0.
    uint32 a = (uint32)(int32)ZQ_GETARG_INT16(0);
    int n = ZQ_GETARG_INT32(1) & 31;
    ZQ_RETURN_INT16((int16)(a << n));
}

Datum int2shr(ZQ_FUNCTION_ARGS)
{
    // Widening with the sign makes counts of 16 to 31 well defined for a smallint: they leave 0
    // for a non-negative value and -1 for a negative one.
    int32 a = ZQ_GETARG_INT16(0);
    int n = ZQ_GETARG_INT32(1) & 31;
    ZQ_RETURN_INT16((int16)(a >> n));
}
