/*
 * numeric: sign, rounding, smaller/larger, factorial and width_bucket.
 *
 * Thin layers over the working-value routines, each with its own rule for
 * NaN and for the result's display scale: abs, unary minus and plus work on
 * a byte copy of the stored value (a zero never turns negative); round and
 * trunc clamp their places to the maximum result scale; ceil, floor and
 * sign give display scale 0; smaller and larger return one of their
 * arguments itself, the second on a tie, with NaN the largest value.
 */
#include <climits>
#include <cmath>

#include "server/foundation/elog.h"
#include "server/foundation/fmgrprotos.h"
#include "server/foundation/palloc.h"
#include "server/types/numeric_internal.h"

namespace zq_numeric
{

/* var with its fraction cut off, moved one unit away from zero in the
 * direction of towards_sign when anything was cut. */
static void integral_var(const NumericVar *var, NumericVar *result, int towards_sign)
{
    NumericVar tmp = {};
    set_var_from_var(var, &tmp);
    trunc_var(&tmp, 0);
    if (var->sign == towards_sign && cmp_var(var, &tmp) != 0) {
        if (towards_sign == NUMERIC_POS)
            add_var(&tmp, &const_one, &tmp);
        else
            sub_var(&tmp, &const_one, &tmp);
    }
    set_var_from_var(&tmp, result);
    free_var(&tmp);
}

static void ceil_var(const NumericVar *var, NumericVar *result)
{
    integral_var(var, result, NUMERIC_POS);
}

static void floor_var(const NumericVar *var, NumericVar *result)
{
    integral_var(var, result, NUMERIC_NEG);
}

/* The bucket of operand between bound1 and bound2 (either order):
 * floor((operand - bound1) / (bound2 - bound1) * count) + 1. */
static void compute_bucket(Numeric operand, Numeric bound1, Numeric bound2,
                           const NumericVar *count_var, NumericVar *result_var)
{
    NumericVar bound1_var = {};
    NumericVar bound2_var = {};
    NumericVar operand_var = {};
    set_var_from_num(bound1, &bound1_var);
    set_var_from_num(bound2, &bound2_var);
    set_var_from_num(operand, &operand_var);

    if (cmp_var(&bound1_var, &bound2_var) < 0) {
        sub_var(&operand_var, &bound1_var, &operand_var);
        sub_var(&bound2_var, &bound1_var, &bound2_var);
    } else {
        sub_var(&bound1_var, &operand_var, &operand_var);
        sub_var(&bound1_var, &bound2_var, &bound2_var);
    }
    div_var(&operand_var, &bound2_var, result_var, select_div_scale(&operand_var, &bound2_var),
            true);
    mul_var(result_var, count_var, result_var, result_var->dscale + count_var->dscale);
    add_var(result_var, &const_one, result_var);
    floor_var(result_var, result_var);

    free_var(&bound1_var);
    free_var(&bound2_var);
    free_var(&operand_var);
}

} // namespace zq_numeric

using namespace zq_numeric;

/* ---- Sign ---- */

Datum numeric_abs(ZQ_FUNCTION_ARGS)
{
    Numeric num = ZQ_GETARG_NUMERIC(0);
    if (NUMERIC_IS_NAN(num))
        ZQ_RETURN_NUMERIC(make_nan_result());

    Numeric res = copy_numeric(num);
    res->n_sign_dscale = (uint16)(NUMERIC_POS | NUMERIC_DSCALE(num));
    ZQ_RETURN_NUMERIC(res);
}

Datum numeric_uminus(ZQ_FUNCTION_ARGS)
{
    Numeric num = ZQ_GETARG_NUMERIC(0);
    if (NUMERIC_IS_NAN(num))
        ZQ_RETURN_NUMERIC(make_nan_result());

    Numeric res = copy_numeric(num);
    /* Zero has no digits and stays positive. */
    if (NUMERIC_NDIGITS(num) != 0) {
        int sign = (NUMERIC_SIGN(num) == NUMERIC_POS) ? NUMERIC_NEG : NUMERIC_POS;
        res->n_sign_dscale = (uint16)(sign | NUMERIC_DSCALE(num));
    }
    ZQ_RETURN_NUMERIC(res);
}

Datum numeric_uplus(ZQ_FUNCTION_ARGS)
{
    ZQ_RETURN_NUMERIC(copy_numeric(ZQ_GETARG_NUMERIC(0)));
}

Datum numeric_sign(ZQ_FUNCTION_ARGS)
{
    Numeric num = ZQ_GETARG_NUMERIC(0);
    if (NUMERIC_IS_NAN(num))
        ZQ_RETURN_NUMERIC(make_nan_result());

    NumericVar result = {};
    if (NUMERIC_NDIGITS(num) == 0) {
        set_var_from_var(&const_zero, &result);
    } else {
        set_var_from_var(&const_one, &result);
        result.sign = NUMERIC_SIGN(num);
    }
    Numeric res = steal_result(&result);
    ZQ_RETURN_NUMERIC(res);
}

/* ---- Rounding ---- */

/* round or trunc (per routine) at places, clamped to the maximum result
 * scale; negative places work on the integer digits and show no places. */
static Numeric numeric_round_with(FunctionCallInfo fcinfo, void (*routine)(NumericVar *, int))
{
    Numeric num = ZQ_GETARG_NUMERIC(0);
    int32 scale = ZQ_GETARG_INT32(1);
    if (NUMERIC_IS_NAN(num))
        return make_nan_result();

    scale = clamp_scale(scale, -NUMERIC_MAX_RESULT_SCALE, NUMERIC_MAX_RESULT_SCALE);

    NumericVar arg = {};
    set_var_from_num(num, &arg);
    routine(&arg, scale);
    if (scale < 0)
        arg.dscale = 0;
    Numeric res = steal_result(&arg);
    return res;
}

Datum numeric_round(ZQ_FUNCTION_ARGS)
{
    ZQ_RETURN_NUMERIC(numeric_round_with(fcinfo, round_var));
}

Datum numeric_trunc(ZQ_FUNCTION_ARGS)
{
    ZQ_RETURN_NUMERIC(numeric_round_with(fcinfo, trunc_var));
}

/* ceil or floor; display scale 0. */
static Numeric numeric_integral(FunctionCallInfo fcinfo,
                                void (*routine)(const NumericVar *, NumericVar *))
{
    Numeric num = ZQ_GETARG_NUMERIC(0);
    if (NUMERIC_IS_NAN(num))
        return make_nan_result();

    NumericVar result = {};
    set_var_from_num(num, &result);
    routine(&result, &result);
    result.dscale = 0;
    Numeric res = steal_result(&result);
    return res;
}

Datum numeric_ceil(ZQ_FUNCTION_ARGS)
{
    ZQ_RETURN_NUMERIC(numeric_integral(fcinfo, ceil_var));
}

Datum numeric_floor(ZQ_FUNCTION_ARGS)
{
    ZQ_RETURN_NUMERIC(numeric_integral(fcinfo, floor_var));
}

Datum numeric_inc(ZQ_FUNCTION_ARGS)
{
    Numeric num = ZQ_GETARG_NUMERIC(0);
    if (NUMERIC_IS_NAN(num))
        ZQ_RETURN_NUMERIC(make_nan_result());

    NumericVar arg = {};
    set_var_from_num(num, &arg);
    add_var(&arg, &const_one, &arg);
    Numeric res = steal_result(&arg);
    ZQ_RETURN_NUMERIC(res);
}

/* ---- Smaller and larger ---- */

Datum numeric_smaller(ZQ_FUNCTION_ARGS)
{
    Numeric num1 = ZQ_GETARG_NUMERIC(0);
    Numeric num2 = ZQ_GETARG_NUMERIC(1);
    ZQ_RETURN_NUMERIC(cmp_numerics(num1, num2) < 0 ? num1 : num2);
}

Datum numeric_larger(ZQ_FUNCTION_ARGS)
{
    Numeric num1 = ZQ_GETARG_NUMERIC(0);
    Numeric num2 = ZQ_GETARG_NUMERIC(1);
    ZQ_RETURN_NUMERIC(cmp_numerics(num1, num2) > 0 ? num1 : num2);
}

/* ---- Factorial ---- */

/* Decimal digits the stored form holds before the point. */
static const double NUMERIC_MAX_INTEGER_DIGITS = 4.0 * 32768;

Datum numeric_fac(ZQ_FUNCTION_ARGS)
{
    int64 num = ZQ_GETARG_INT64(0);
    NumericVar fact = {};
    NumericVar result = {};

    if (num <= 1) {
        set_var_from_var(&const_one, &result);
    } else {
        /* log10(n!) from the log-gamma function: an argument whose factorial
         * certainly has more digits than can be stored is refused at once
         * instead of after as many products as it asks for.  Near the limit
         * the packing of the result decides. */
        if (lgamma((double)num + 1.0) / M_LN10 > NUMERIC_MAX_INTEGER_DIGITS + 1.0)
            ereport(ERROR, (errcode(ERRCODE_NUMERIC_VALUE_OUT_OF_RANGE),
                            errmsg("value overflows numeric format")));
        int8_to_numericvar(num, &result);
        for (num = num - 1; num > 1; num--) {
            int8_to_numericvar(num, &fact);
            mul_var(&result, &fact, &result, 0);
        }
    }
    Numeric res = steal_result(&result);
    free_var(&fact);
    ZQ_RETURN_NUMERIC(res);
}

/* ---- width_bucket ---- */

Datum width_bucket_numeric(ZQ_FUNCTION_ARGS)
{
    Numeric operand = ZQ_GETARG_NUMERIC(0);
    Numeric bound1 = ZQ_GETARG_NUMERIC(1);
    Numeric bound2 = ZQ_GETARG_NUMERIC(2);
    int32 count = ZQ_GETARG_INT32(3);

    if (count <= 0)
        ereport(ERROR, (errcode(ERRCODE_INVALID_ARGUMENT_FOR_WIDTH_BUCKET_FUNCTION),
                        errmsg("count must be greater than zero")));
    /* The bucket arithmetic has no meaning for a NaN bound. */
    if (NUMERIC_IS_NAN(bound1) || NUMERIC_IS_NAN(bound2))
        ereport(ERROR, (errcode(ERRCODE_INVALID_ARGUMENT_FOR_WIDTH_BUCKET_FUNCTION),
                        errmsg("lower bound and upper bound cannot be NaN")));

    NumericVar result_var = {};
    NumericVar count_var = {};
    int8_to_numericvar((int64)count, &count_var);
    int8_to_numericvar(0, &result_var);

    switch (cmp_numerics(bound1, bound2)) {
    case 0:
        ereport(ERROR, (errcode(ERRCODE_INVALID_ARGUMENT_FOR_WIDTH_BUCKET_FUNCTION),
                        errmsg("lower bound cannot equal upper bound")));
        break;
    case -1:
        if (cmp_numerics(operand, bound1) < 0)
            set_var_from_var(&const_zero, &result_var);
        else if (cmp_numerics(operand, bound2) >= 0)
            add_var(&count_var, &const_one, &result_var);
        else
            compute_bucket(operand, bound1, bound2, &count_var, &result_var);
        break;
    default:
        if (cmp_numerics(operand, bound1) > 0)
            set_var_from_var(&const_zero, &result_var);
        else if (cmp_numerics(operand, bound2) <= 0)
            add_var(&count_var, &const_one, &result_var);
        else
            compute_bucket(operand, bound1, bound2, &count_var, &result_var);
        break;
    }

    int32 result = numericvar_to_int4(&result_var);
    free_var(&count_var);
    free_var(&result_var);
    ZQ_RETURN_INT32(result);
}
