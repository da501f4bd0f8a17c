/*
 * int8 (bigint): input, output, casts and operators.
 *
 * Values travel by reference (8 bytes in the current memory context).  As
 * for the narrower integers nothing wraps silently: sums and differences
 * are judged by sign bits, products skip the divide-back test when both
 * operands fit in 32 bits, and the one overflowing quotient (the most
 * negative value divided by -1) is caught before dividing.
 */
#include "server/types/int8.h"

#include <cctype>
#include <climits>
#include <cmath>
#include <cstdio>

#include "server/foundation/elog.h"
#include "server/foundation/fmgr.h"
#include "server/foundation/fmgrprotos.h"
#include "server/foundation/palloc.h"
#include "server/foundation/wzformat.h"
#include "server/types/numutils.h"
#include "server/types/varlena.h"

[[noreturn]] static void int8_out_of_range()
{
    ereport(ERROR, (errcode(ERRCODE_NUMERIC_VALUE_OUT_OF_RANGE), errmsg("bigint out of range")));
    __builtin_unreachable();
}

/* ---- Scanning and text ---- */

bool scanint8(const char *str, bool errorOK, int64 *result)
{
    const char *ptr = str;
    uint64 tmp = 0;
    bool neg = false;

    while (*ptr && isspace((unsigned char)*ptr))
        ptr++;

    if (*ptr == '-') {
        ptr++;
        /* The most negative value has no positive counterpart to negate. */
        if (strncmp(ptr, "9223372036854775808", 19) == 0) {
            tmp = (uint64)INT64_MIN;
            ptr += 19;
            goto gotdigits;
        }
        neg = true;
    } else if (*ptr == '+') {
        ptr++;
    }

    if (!isdigit((unsigned char)*ptr)) {
        if (errorOK)
            return false;
        ereport(ERROR, (errcode(ERRCODE_INVALID_TEXT_REPRESENTATION),
                        errmsg("invalid input syntax for integer: \"%s\"", str)));
    }

    while (*ptr && isdigit((unsigned char)*ptr)) {
        uint64 newtmp = tmp * 10 + (uint64)(*ptr++ - '0');
        /* tmp stays below 2^63, so the first overflow shows up here. */
        if (newtmp / 10 != tmp || newtmp > (uint64)INT64_MAX) {
            if (errorOK)
                return false;
            ereport(ERROR, (errcode(ERRCODE_NUMERIC_VALUE_OUT_OF_RANGE),
                            errmsg("value \"%s\" is out of range for type bigint", str)));
        }
        tmp = newtmp;
    }

gotdigits:
    while (*ptr && isspace((unsigned char)*ptr))
        ptr++;
    if (*ptr != '\0') {
        if (errorOK)
            return false;
        ereport(ERROR, (errcode(ERRCODE_INVALID_TEXT_REPRESENTATION),
                        errmsg("invalid input syntax for integer: \"%s\"", str)));
    }

    *result = neg ? -(int64)tmp : (int64)tmp;
    return true;
}

Datum int8in(ZQ_FUNCTION_ARGS)
{
    char *str = ZQ_GETARG_CSTRING(0);
    int64 result;
    (void)scanint8(str, false, &result);
    ZQ_RETURN_INT64(result);
}

Datum int8out(ZQ_FUNCTION_ARGS)
{
    int64 val = ZQ_GETARG_INT64(0);
    char buf[MAXINT8LEN + 1];
    if (snprintf(buf, MAXINT8LEN, INT64_FORMAT, (long long)val) < 0)
        elog(ERROR, "could not format int8");
    ZQ_RETURN_CSTRING(pstrdup(buf));
}

Datum int8recv(ZQ_FUNCTION_ARGS)
{
    StringInfo buf = (StringInfo)ZQ_GETARG_POINTER(0);
    ZQ_RETURN_INT64(wz_getmsgint64(buf));
}

Datum int8send(ZQ_FUNCTION_ARGS)
{
    int64 arg1 = ZQ_GETARG_INT64(0);
    StringInfoData buf;
    wz_begintypsend(&buf);
    wz_sendint64(&buf, arg1);
    ZQ_RETURN_BYTEA_P(wz_endtypsend(&buf));
}

Datum text_int8(ZQ_FUNCTION_ARGS)
{
    return numtext_call_input(int8in, ZQ_GETARG_DATUM(0));
}

Datum int8_text(ZQ_FUNCTION_ARGS)
{
    ZQ_RETURN_TEXT_P(numtext_call_output(int8out, ZQ_GETARG_DATUM(0)));
}

/* ---- Casts ---- */

Datum int48(ZQ_FUNCTION_ARGS)
{
    ZQ_RETURN_INT64((int64)ZQ_GETARG_INT32(0));
}

Datum int84(ZQ_FUNCTION_ARGS)
{
    int64 arg = ZQ_GETARG_INT64(0);
    if (arg < INT_MIN || arg > INT_MAX)
        ereport(ERROR,
                (errcode(ERRCODE_NUMERIC_VALUE_OUT_OF_RANGE), errmsg("integer out of range")));
    ZQ_RETURN_INT32((int32)arg);
}

Datum int28(ZQ_FUNCTION_ARGS)
{
    ZQ_RETURN_INT64((int64)ZQ_GETARG_INT16(0));
}

Datum int82(ZQ_FUNCTION_ARGS)
{
    int64 arg = ZQ_GETARG_INT64(0);
    if (arg < SHRT_MIN || arg > SHRT_MAX)
        ereport(ERROR,
                (errcode(ERRCODE_NUMERIC_VALUE_OUT_OF_RANGE), errmsg("smallint out of range")));
    ZQ_RETURN_INT16((int16)arg);
}

Datum i8tod(ZQ_FUNCTION_ARGS)
{
    ZQ_RETURN_FLOAT8((float8)ZQ_GETARG_INT64(0));
}

/* x rounded (ties to even) as an int8; NaN, infinities and values outside
 * the range fail.  The bounds are exact powers of two, so the comparison is
 * exact. */
static int64 float8_to_int8(float8 x)
{
    float8 r = rint(x);
    if (std::isnan(r) || r < -9223372036854775808.0 || r >= 9223372036854775808.0)
        int8_out_of_range();
    return (int64)r;
}

Datum dtoi8(ZQ_FUNCTION_ARGS)
{
    ZQ_RETURN_INT64(float8_to_int8(ZQ_GETARG_FLOAT8(0)));
}

Datum i8tof(ZQ_FUNCTION_ARGS)
{
    /* A single conversion from the exact integer, so rounded once. */
    ZQ_RETURN_FLOAT4((float4)ZQ_GETARG_INT64(0));
}

Datum ftoi8(ZQ_FUNCTION_ARGS)
{
    ZQ_RETURN_INT64(float8_to_int8((float8)ZQ_GETARG_FLOAT4(0)));
}

Datum i8tooid(ZQ_FUNCTION_ARGS)
{
    int64 arg = ZQ_GETARG_INT64(0);
    if (arg < 0 || arg > (int64)UINT_MAX)
        ereport(ERROR, (errcode(ERRCODE_NUMERIC_VALUE_OUT_OF_RANGE), errmsg("OID out of range")));
    ZQ_RETURN_OID((Oid)arg);
}

Datum oidtoi8(ZQ_FUNCTION_ARGS)
{
    ZQ_RETURN_INT64((int64)ZQ_GETARG_OID(0));
}

/* ---- Comparisons ---- */

INT_CMP_FAMILY(int64, ZQ_GETARG_INT64, ZQ_GETARG_INT64, int8eq, int8ne, int8lt, int8le, int8gt,
               int8ge)
INT_CMP_FAMILY(int64, ZQ_GETARG_INT64, ZQ_GETARG_INT32, int84eq, int84ne, int84lt, int84le, int84gt,
               int84ge)
INT_CMP_FAMILY(int64, ZQ_GETARG_INT32, ZQ_GETARG_INT64, int48eq, int48ne, int48lt, int48le, int48gt,
               int48ge)
INT_CMP_FAMILY(int64, ZQ_GETARG_INT64, ZQ_GETARG_INT16, int82eq, int82ne, int82lt, int82le, int82gt,
               int82ge)
INT_CMP_FAMILY(int64, ZQ_GETARG_INT16, ZQ_GETARG_INT64, int28eq, int28ne, int28lt, int28le, int28gt,
               int28ge)

/* ---- Arithmetic ---- */

INT_ARITH_FAMILY(int64, ZQ_GETARG_INT64, ZQ_RETURN_INT64, int8_out_of_range, int8um, int8up, int8pl,
                 int8mi, int8mul, int8div, int8mod, int8abs, int8larger, int8smaller)

void int8inc_in_place(Datum state)
{
    int64 *count = (int64 *)DatumGetPointer(state);
    int64 result = int_checked_add<int64>(*count, 1, int8_out_of_range);
    memcpy(count, &result, sizeof(result));
}

Datum int8inc(ZQ_FUNCTION_ARGS)
{
    if (called_by_aggregate(fcinfo)) {
        /* The running count is the aggregate's own working copy: update it
         * in place so that counting allocates nothing per row. */
        int8inc_in_place(ZQ_GETARG_DATUM(0));
        ZQ_RETURN_POINTER(ZQ_GETARG_POINTER(0));
    }
    ZQ_RETURN_INT64(int_checked_add<int64>(ZQ_GETARG_INT64(0), 1, int8_out_of_range));
}

INT_MIXED_ARITH_FAMILY(int64, ZQ_GETARG_INT64, ZQ_GETARG_INT32, ZQ_RETURN_INT64, int8_out_of_range,
                       int84pl, int84mi, int84mul, int84div)
INT_MIXED_ARITH_FAMILY(int64, ZQ_GETARG_INT32, ZQ_GETARG_INT64, ZQ_RETURN_INT64, int8_out_of_range,
                       int48pl, int48mi, int48mul, int48div)

/* ---- Bit operators (shift counts taken modulo 64) ---- */

INT_BITWISE_FAMILY(int64, ZQ_GETARG_INT64, ZQ_RETURN_INT64, int8and, int8or, int8xor, int8not)

Datum int8shl(ZQ_FUNCTION_ARGS)
{
    uint64 a = (uint64)ZQ_GETARG_INT64(0);
    int n = ZQ_GETARG_INT32(1) & 63;
    ZQ_RETURN_INT64((int64)(a << n));
}

Datum int8shr(ZQ_FUNCTION_ARGS)
{
    int64 a = ZQ_GETARG_INT64(0);
    int n = ZQ_GETARG_INT32(1) & 63;
    ZQ_RETURN_INT64(a >> n);
}
