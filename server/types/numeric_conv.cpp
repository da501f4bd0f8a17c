/*
 * numeric: conversions to and from the integer and floating-point types.
 *
 * Integers convert exactly (five base-10000 digits hold any 64-bit
 * magnitude); numeric to integer rounds half away from zero and refuses NaN
 * and values out of range.  Floats go through text: a float becomes the
 * numeric of its "%.*g" form with 6 (float4) or 15 (float8) significant
 * digits, which hides the binary representation error, and a numeric
 * becomes the float that the float input function reads from its text, with
 * that function's range checks.  The no-overflow conversion used by
 * estimators reads the text with strtod and accepts infinity or zero for
 * values beyond the double range.
 */
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "server/foundation/elog.h"
#include "server/foundation/fmgrprotos.h"
#include "server/foundation/palloc.h"
#include "server/types/float.h"
#include "server/types/numeric_internal.h"

namespace zq_numeric
{

void int8_to_numericvar(int64 val, NumericVar *var)
{
    /* Five base digits hold any 64-bit magnitude. */
    alloc_var(var, 20 / DEC_DIGITS);
    uint64 uval;
    if (val < 0) {
        var->sign = NUMERIC_NEG;
        uval = 0 - (uint64)val; /* also right for the most negative value */
    } else {
        var->sign = NUMERIC_POS;
        uval = (uint64)val;
    }
    var->dscale = 0;
    if (val == 0) {
        var->ndigits = 0;
        var->weight = 0;
        return;
    }

    NumericDigit *ptr = var->digits + var->ndigits;
    int ndigits = 0;
    do {
        ptr--;
        ndigits++;
        *ptr = (NumericDigit)(uval % NBASE);
        uval /= NBASE;
    } while (uval);
    var->digits = ptr;
    var->ndigits = ndigits;
    var->weight = ndigits - 1;
}

bool numericvar_to_int8(NumericVar *var, int64 *result)
{
    round_var(var, 0);
    strip_var(var);

    int ndigits = var->ndigits;
    if (ndigits == 0) {
        *result = 0;
        return true;
    }

    /* Accumulate the magnitude as a negative number: that side of the range
     * is one larger, so the most negative value fits too. */
    int weight = var->weight;
    if (weight >= 5) /* at least 10000^5 = 10^20 */
        return false;
    int64 val = -(int64)var->digits[0];
    for (int i = 1; i <= weight; i++) {
        int dig = (i < ndigits) ? var->digits[i] : 0;
        if (val < (INT64_MIN + dig) / NBASE)
            return false;
        val = val * NBASE - dig;
    }

    if (var->sign == NUMERIC_NEG) {
        *result = val;
        return true;
    }
    if (val == INT64_MIN)
        return false;
    *result = -val;
    return true;
}

int32 numericvar_to_int4(NumericVar *var)
{
    int64 val;
    if (!numericvar_to_int8(var, &val) || val < INT_MIN || val > INT_MAX)
        ereport(ERROR,
                (errcode(ERRCODE_NUMERIC_VALUE_OUT_OF_RANGE), errmsg("integer out of range")));
    return (int32)val;
}

/* strtod of a numeric's text; the text is freed. */
static double numeric_text_to_double(char *tmp)
{
    char *endptr;
    double val = strtod(tmp, &endptr);
    if (*endptr != '\0')
        ereport(ERROR, (errcode(ERRCODE_INVALID_TEXT_REPRESENTATION),
                        errmsg("invalid input syntax for type double precision: \"%s\"", tmp)));
    pfree(tmp);
    return val;
}

double numericvar_to_double_no_overflow(NumericVar *var)
{
    return numeric_text_to_double(get_str_from_var(var, var->dscale));
}

static double numeric_to_double_no_overflow(Numeric num)
{
    return numeric_text_to_double(
        DatumGetCString(DirectFunctionCall1(numeric_out, NumericGetDatum(num))));
}

} // namespace zq_numeric

using namespace zq_numeric;

/* ---- Integers to numeric ---- */

static Numeric int64_to_numeric(int64 val)
{
    NumericVar result = {};
    int8_to_numericvar(val, &result);
    Numeric res = steal_result(&result);
    return res;
}

Datum int2_numeric(ZQ_FUNCTION_ARGS)
{
    ZQ_RETURN_NUMERIC(int64_to_numeric(ZQ_GETARG_INT16(0)));
}

Datum int4_numeric(ZQ_FUNCTION_ARGS)
{
    ZQ_RETURN_NUMERIC(int64_to_numeric(ZQ_GETARG_INT32(0)));
}

Datum int8_numeric(ZQ_FUNCTION_ARGS)
{
    ZQ_RETURN_NUMERIC(int64_to_numeric(ZQ_GETARG_INT64(0)));
}

/* ---- Numeric to integers ---- */

[[noreturn]] static void nan_to_integer(const char *type_word)
{
    ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                    errmsg("cannot convert NaN to %s", type_word)));
    __builtin_unreachable();
}

/* The argument rounded to a 64-bit integer; false when it does not fit.
 * NaN is refused with the message naming type_word. */
static bool numeric_arg_to_int8(FunctionCallInfo fcinfo, const char *type_word, int64 *result)
{
    Numeric num = ZQ_GETARG_NUMERIC(0);
    if (NUMERIC_IS_NAN(num))
        nan_to_integer(type_word);

    NumericVar x = {};
    set_var_from_num(num, &x);
    bool ok = numericvar_to_int8(&x, result);
    free_var(&x);
    return ok;
}

Datum numeric_int4(ZQ_FUNCTION_ARGS)
{
    Numeric num = ZQ_GETARG_NUMERIC(0);
    if (NUMERIC_IS_NAN(num))
        nan_to_integer("integer");

    NumericVar x = {};
    set_var_from_num(num, &x);
    int32 result = numericvar_to_int4(&x);
    free_var(&x);
    ZQ_RETURN_INT32(result);
}

Datum numeric_int8(ZQ_FUNCTION_ARGS)
{
    int64 result;
    if (!numeric_arg_to_int8(fcinfo, "bigint", &result))
        ereport(ERROR,
                (errcode(ERRCODE_NUMERIC_VALUE_OUT_OF_RANGE), errmsg("bigint out of range")));
    ZQ_RETURN_INT64(result);
}

Datum numeric_int2(ZQ_FUNCTION_ARGS)
{
    int64 val;
    if (!numeric_arg_to_int8(fcinfo, "smallint", &val) || val < SHRT_MIN || val > SHRT_MAX)
        ereport(ERROR,
                (errcode(ERRCODE_NUMERIC_VALUE_OUT_OF_RANGE), errmsg("smallint out of range")));
    ZQ_RETURN_INT16((int16)val);
}

/* ---- Floats and numeric ---- */

/* The numeric of a double's text with the given significant digits; no
 * type modifier.  Infinities print as words that the reader refuses. */
static Numeric double_to_numeric(double val, int digits)
{
    if (std::isnan(val))
        return make_nan_result();

    char buf[128];
    snprintf(buf, sizeof(buf), "%.*g", digits, val);

    NumericVar result = {};
    set_var_from_str(buf, &result);
    Numeric res = steal_result(&result);
    return res;
}

Datum float8_numeric(ZQ_FUNCTION_ARGS)
{
    ZQ_RETURN_NUMERIC(double_to_numeric(ZQ_GETARG_FLOAT8(0), 15));
}

Datum float4_numeric(ZQ_FUNCTION_ARGS)
{
    ZQ_RETURN_NUMERIC(double_to_numeric((double)ZQ_GETARG_FLOAT4(0), 6));
}

/* The float input function applied to the numeric's text. */
static Datum numeric_through_text(Datum num, ZQFunction float_in)
{
    Datum text = DirectFunctionCall1(numeric_out, num);
    Datum result = DirectFunctionCall1(float_in, text);
    pfree(DatumGetPointer(text));
    return result;
}

Datum numeric_float8(ZQ_FUNCTION_ARGS)
{
    Numeric num = ZQ_GETARG_NUMERIC(0);
    if (NUMERIC_IS_NAN(num))
        ZQ_RETURN_FLOAT8(get_float8_nan());
    return numeric_through_text(NumericGetDatum(num), float8in);
}

Datum numeric_float4(ZQ_FUNCTION_ARGS)
{
    Numeric num = ZQ_GETARG_NUMERIC(0);
    if (NUMERIC_IS_NAN(num))
        ZQ_RETURN_FLOAT4(get_float4_nan());
    return numeric_through_text(NumericGetDatum(num), float4in);
}

Datum numeric_float8_no_overflow(ZQ_FUNCTION_ARGS)
{
    Numeric num = ZQ_GETARG_NUMERIC(0);
    if (NUMERIC_IS_NAN(num))
        ZQ_RETURN_FLOAT8(get_float8_nan());
    ZQ_RETURN_FLOAT8(numeric_to_double_no_overflow(num));
}
