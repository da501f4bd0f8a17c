/*
 * numeric: square root, exponential, logarithms and powers.
 *
 * Everything is computed in decimal arithmetic at a working scale a few
 * places beyond the result scale and rounded at the end.  Square roots use
 * Newton's iteration until two successive values agree at the working
 * scale.  exp splits off the integer part (e^n by repeated squaring) and
 * halves the fraction until it is at most 0.01 before summing its Taylor
 * series, then squares back.  ln takes square roots until the argument lies
 * within 0.9..1.1 and sums the series of atanh((x-1)/(x+1)).  A power with
 * an integral exponent that fits 32 bits is repeated squaring; any other
 * power is exp(ln(base) * exponent).  Each SQL function picks its result
 * scale so that the result has at least 16 significant digits and no fewer
 * places than its arguments show.
 */
#include <cmath>

#include "server/foundation/elog.h"
#include "server/foundation/fmgrprotos.h"
#include "server/foundation/palloc.h"
#include "server/types/numeric_internal.h"

namespace zq_numeric
{
static void power_var_int(const NumericVar *base, int exp, NumericVar *result, int rscale);

/* log10(e), for turning natural-log estimates into decimal digit counts. */
static const double LOG10_E = 0.434294481903252;

/* The largest weight the stored form can hold. */
static const int NUMERIC_MAX_WEIGHT = 32767;

/* exp of an argument whose integer part reaches this is refused: e^6000 is
 * far beyond what the stored form holds. */
static const int EXP_MAX_INTEGER_PART = 6000;

void sqrt_var(const NumericVar *arg, NumericVar *result, int rscale)
{
    int stat = cmp_var(arg, &const_zero);
    if (stat == 0) {
        zero_var(result);
        result->dscale = rscale;
        return;
    }
    if (stat < 0)
        ereport(ERROR, (errcode(ERRCODE_INVALID_ARGUMENT_FOR_POWER_FUNCTION),
                        errmsg("cannot take square root of a negative number")));

    NumericVar tmp_arg = {};
    NumericVar tmp_val = {};
    NumericVar last_val = {};
    int local_rscale = rscale + 8;

    /* arg may be result: work on a copy. */
    set_var_from_var(arg, &tmp_arg);

    /* Start from one digit: half the first digit at half the weight. */
    alloc_var(result, 1);
    result->digits[0] = (NumericDigit)(tmp_arg.digits[0] / 2);
    if (result->digits[0] == 0)
        result->digits[0] = 1;
    result->weight = tmp_arg.weight / 2;
    result->sign = NUMERIC_POS;
    result->dscale = 0;

    set_var_from_var(result, &last_val);
    for (;;) {
        div_var(&tmp_arg, result, &tmp_val, local_rscale, true);
        add_var(result, &tmp_val, result);
        mul_var(result, &const_zero_point_five, result, local_rscale);
        if (cmp_var(&last_val, result) == 0)
            break;
        set_var_from_var(result, &last_val);
    }
    free_var(&last_val);
    free_var(&tmp_val);
    free_var(&tmp_arg);

    round_var(result, rscale);
}

static void exp_var_internal(const NumericVar *arg, NumericVar *result, int rscale)
{
    NumericVar x = {};
    NumericVar xpow = {};
    NumericVar ifac = {};
    NumericVar elem = {};
    NumericVar ni = {};
    int ndiv2 = 0;
    int local_rscale = rscale + 8;

    set_var_from_var(arg, &x);
    Assert(x.sign == NUMERIC_POS);

    /* Halve x until it is at most 0.01; each halving costs a squaring at
     * the end and one working place. */
    while (cmp_var(&x, &const_zero_point_01) > 0) {
        ndiv2++;
        local_rscale++;
        mul_var(&x, &const_zero_point_five, &x, x.dscale + 1);
    }

    /* Taylor series 1 + x + x^2/2! + ... until a term vanishes. */
    add_var(&const_one, &x, result);
    set_var_from_var(&x, &xpow);
    set_var_from_var(&const_one, &ifac);
    set_var_from_var(&const_one, &ni);

    for (;;) {
        add_var(&ni, &const_one, &ni);
        mul_var(&xpow, &x, &xpow, local_rscale);
        mul_var(&ifac, &ni, &ifac, 0);
        div_var(&xpow, &ifac, &elem, local_rscale, true);
        if (elem.ndigits == 0)
            break;
        add_var(result, &elem, result);
    }

    while (ndiv2-- > 0)
        mul_var(result, result, result, local_rscale);

    free_var(&x);
    free_var(&xpow);
    free_var(&ifac);
    free_var(&elem);
    free_var(&ni);
}

[[noreturn]] static void exp_too_big()
{
    ereport(ERROR, (errcode(ERRCODE_NUMERIC_VALUE_OUT_OF_RANGE),
                    errmsg("argument for function \"exp\" too big")));
    __builtin_unreachable();
}

static void exp_var(const NumericVar *arg, NumericVar *result, int rscale)
{
    NumericVar x = {};
    set_var_from_var(arg, &x);

    bool xneg = false;
    if (x.sign == NUMERIC_NEG) {
        xneg = true;
        x.sign = NUMERIC_POS;
    }

    /* Split off the integer part. */
    int xintval = 0;
    while (x.weight >= 0) {
        xintval *= NBASE;
        if (x.ndigits > 0) {
            xintval += x.digits[0];
            x.digits++;
            x.ndigits--;
        }
        x.weight--;
        if (xintval >= EXP_MAX_INTEGER_PART)
            exp_too_big();
    }

    int local_rscale = rscale + 4;
    exp_var_internal(&x, result, local_rscale);

    if (xintval > 0) {
        NumericVar e = {};
        exp_var_internal(&const_one, &e, local_rscale);
        power_var_int(&e, xintval, &e, local_rscale);
        mul_var(&e, result, result, local_rscale);
        free_var(&e);
    }

    if (xneg)
        div_var(&const_one, result, result, rscale, true);
    else
        round_var(result, rscale);

    free_var(&x);
}

/* The result scale of ln for an argument of this weight: 16 significant
 * digits, fewer places the more integer digits it has. */
static int ln_result_scale(int weight, int base_digits)
{
    int dec_digits = (weight + 1) * DEC_DIGITS;
    if (dec_digits > 1)
        return base_digits - (int)log10((double)(dec_digits - 1));
    if (dec_digits < 1)
        return base_digits - (int)log10((double)(1 - dec_digits));
    return base_digits;
}

static void ln_var(const NumericVar *arg, NumericVar *result, int rscale)
{
    int cmp = cmp_var(arg, &const_zero);
    if (cmp == 0)
        ereport(ERROR, (errcode(ERRCODE_INVALID_ARGUMENT_FOR_LOG),
                        errmsg("cannot take logarithm of zero")));
    if (cmp < 0)
        ereport(ERROR, (errcode(ERRCODE_INVALID_ARGUMENT_FOR_LOG),
                        errmsg("cannot take logarithm of a negative number")));

    NumericVar x = {};
    NumericVar xx = {};
    NumericVar ni = {};
    NumericVar elem = {};
    NumericVar fact = {};
    int local_rscale = rscale + 8;

    set_var_from_var(arg, &x);
    set_var_from_var(&const_two, &fact);

    /* Take square roots until x is within 0.9..1.1; each doubles the
     * factor and adds a working place. */
    while (cmp_var(&x, &const_zero_point_nine) <= 0) {
        local_rscale++;
        sqrt_var(&x, &x, local_rscale);
        mul_var(&fact, &const_two, &fact, 0);
    }
    while (cmp_var(&x, &const_one_point_one) >= 0) {
        local_rscale++;
        sqrt_var(&x, &x, local_rscale);
        mul_var(&fact, &const_two, &fact, 0);
    }

    /* ln x = 2 atanh(z) = 2 (z + z^3/3 + z^5/5 + ...), z = (x-1)/(x+1). */
    sub_var(&x, &const_one, result);
    add_var(&x, &const_one, &elem);
    div_var(result, &elem, result, local_rscale, true);
    set_var_from_var(result, &xx);
    mul_var(result, result, &x, local_rscale);
    set_var_from_var(&const_one, &ni);

    for (;;) {
        add_var(&ni, &const_two, &ni);
        mul_var(&xx, &x, &xx, local_rscale);
        div_var(&xx, &ni, &elem, local_rscale, true);
        if (elem.ndigits == 0)
            break;
        add_var(result, &elem, result);
        if (elem.weight < (result->weight - local_rscale * 2 / DEC_DIGITS))
            break;
    }

    mul_var(result, &fact, result, rscale);

    free_var(&x);
    free_var(&xx);
    free_var(&ni);
    free_var(&elem);
    free_var(&fact);
}

static void log_var(const NumericVar *base, const NumericVar *num, NumericVar *result)
{
    NumericVar ln_base = {};
    NumericVar ln_num = {};

    int rscale = ln_result_scale(num->weight, NUMERIC_MIN_SIG_DIGITS);
    rscale = Max(rscale, base->dscale);
    rscale = Max(rscale, num->dscale);
    rscale = clamp_scale(rscale, NUMERIC_MIN_DISPLAY_SCALE, NUMERIC_MAX_DISPLAY_SCALE);
    int local_rscale = rscale + 8;

    ln_var(base, &ln_base, local_rscale);
    ln_var(num, &ln_num, local_rscale);
    ln_base.dscale = rscale;
    ln_num.dscale = rscale;

    /* A base of 1 has logarithm zero: division by zero. */
    div_var(&ln_num, &ln_base, result, select_div_scale(&ln_num, &ln_base), true);

    free_var(&ln_num);
    free_var(&ln_base);
}

static void power_var(const NumericVar *base, const NumericVar *exp, NumericVar *result)
{
    /* An integral exponent that fits 32 bits: repeated squaring. */
    if (exp->ndigits == 0 || exp->ndigits <= exp->weight + 1) {
        NumericVar x = {};
        int64 expval64;
        set_var_from_var(exp, &x);
        bool ok = numericvar_to_int8(&x, &expval64);
        free_var(&x);
        if (ok && expval64 >= INT32_MIN && expval64 <= INT32_MAX) {
            int rscale = Max(NUMERIC_MIN_SIG_DIGITS, base->dscale);
            rscale = clamp_scale(rscale, NUMERIC_MIN_DISPLAY_SCALE, NUMERIC_MAX_DISPLAY_SCALE);
            power_var_int(base, (int)expval64, result, rscale);
            return;
        }
    }

    NumericVar ln_base = {};
    NumericVar ln_num = {};

    int rscale = ln_result_scale(base->weight, NUMERIC_MIN_SIG_DIGITS * 2);
    rscale = Max(rscale, base->dscale * 2);
    rscale = Max(rscale, exp->dscale * 2);
    rscale = clamp_scale(rscale, NUMERIC_MIN_DISPLAY_SCALE, NUMERIC_MAX_RESULT_SCALE);
    int local_rscale = rscale + 8;

    ln_var(base, &ln_base, local_rscale);
    mul_var(&ln_base, exp, &ln_num, local_rscale);

    /* Scale of the result from the size of its logarithm. */
    double val = numericvar_to_double_no_overflow(&ln_num);
    val *= LOG10_E;
    val = Max(val, -(double)NUMERIC_MAX_RESULT_SCALE);
    val = Min(val, (double)NUMERIC_MAX_RESULT_SCALE);
    rscale = NUMERIC_MIN_SIG_DIGITS - (int)val;
    rscale = Max(rscale, base->dscale);
    rscale = Max(rscale, exp->dscale);
    rscale = clamp_scale(rscale, NUMERIC_MIN_DISPLAY_SCALE, NUMERIC_MAX_DISPLAY_SCALE);

    exp_var(&ln_num, result, rscale);

    free_var(&ln_num);
    free_var(&ln_base);
}

/* Binary powering of |exp| >= 3.  When the next square of a base of
 * magnitude at least 1 would outgrow the stored form, so would the result
 * (for a negative exponent its reciprocal rounds to zero): stop there
 * instead of squaring on into ever longer products. */
static void power_by_squaring(const NumericVar *base, int exp, NumericVar *result, int rscale)
{
    int local_rscale = rscale + 4;
    bool neg = (exp < 0);
    uint32 mask = neg ? (0u - (uint32)exp) : (uint32)exp;
    bool base_ge_one = cmp_abs(base, &const_one) >= 0;

    NumericVar base_prod = {};
    set_var_from_var(base, &base_prod);
    if (mask & 1)
        set_var_from_var(base, result);
    else
        set_var_from_var(&const_one, result);

    while ((mask >>= 1) > 0) {
        /* The square would have weight at least twice base_prod's. */
        if (base_ge_one && base_prod.weight * 2 > NUMERIC_MAX_WEIGHT) {
            free_var(&base_prod);
            if (!neg)
                ereport(ERROR, (errcode(ERRCODE_NUMERIC_VALUE_OUT_OF_RANGE),
                                errmsg("value overflows numeric format")));
            zero_var(result);
            result->dscale = rscale;
            return;
        }
        mul_var(&base_prod, &base_prod, &base_prod, local_rscale);
        if (mask & 1)
            mul_var(&base_prod, result, result, local_rscale);
    }
    free_var(&base_prod);

    if (neg)
        div_var(&const_one, result, result, rscale, true);
    else
        round_var(result, rscale);
}

static void power_var_int(const NumericVar *base, int exp, NumericVar *result, int rscale)
{
    switch (exp) {
    case 0:
        if (base->ndigits == 0)
            ereport(ERROR, (errcode(ERRCODE_FLOATING_POINT_EXCEPTION),
                            errmsg("zero raised to zero is undefined")));
        set_var_from_var(&const_one, result);
        result->dscale = rscale;
        return;
    case 1:
        set_var_from_var(base, result);
        round_var(result, rscale);
        return;
    case -1:
        div_var(&const_one, base, result, rscale, true);
        return;
    case 2:
        mul_var(base, base, result, rscale);
        return;
    default:
        power_by_squaring(base, exp, result, rscale);
        return;
    }
}

} // namespace zq_numeric

using namespace zq_numeric;

/* ---- SQL functions ---- */

/* Unpacks the one argument, computes fn with the result scale that scale
 * chooses for it, and packs the result; NaN gives NaN. */
static Numeric numeric_unary(FunctionCallInfo fcinfo, int (*scale)(const NumericVar *),
                             void (*fn)(const NumericVar *, NumericVar *, int))
{
    Numeric num = ZQ_GETARG_NUMERIC(0);
    if (NUMERIC_IS_NAN(num))
        return make_nan_result();

    NumericVar arg = {};
    NumericVar result = {};
    set_var_from_num(num, &arg);
    int rscale = scale(&arg);
    rscale = Max(rscale, arg.dscale);
    rscale = clamp_scale(rscale, NUMERIC_MIN_DISPLAY_SCALE, NUMERIC_MAX_DISPLAY_SCALE);
    fn(&arg, &result, rscale);
    result.dscale = rscale;
    Numeric res = steal_result(&result);
    free_var(&arg);
    return res;
}

static int sqrt_scale(const NumericVar *arg)
{
    /* About half the integer digits of the argument stay in the root. */
    return NUMERIC_MIN_SIG_DIGITS - ((arg->weight + 1) * DEC_DIGITS / 2 - 1);
}

static int exp_scale(const NumericVar *arg)
{
    /* The result has about arg * log10(e) integer digits. */
    NumericVar copy = {};
    set_var_from_var(arg, &copy);
    double val = numericvar_to_double_no_overflow(&copy);
    free_var(&copy);
    val *= LOG10_E;
    val = Max(val, -(double)NUMERIC_MAX_RESULT_SCALE);
    val = Min(val, (double)NUMERIC_MAX_RESULT_SCALE);
    return NUMERIC_MIN_SIG_DIGITS - (int)val;
}

static int ln_scale(const NumericVar *arg)
{
    return ln_result_scale(arg->weight, NUMERIC_MIN_SIG_DIGITS);
}

Datum numeric_sqrt(ZQ_FUNCTION_ARGS)
{
    ZQ_RETURN_NUMERIC(numeric_unary(fcinfo, sqrt_scale, sqrt_var));
}

Datum numeric_exp(ZQ_FUNCTION_ARGS)
{
    ZQ_RETURN_NUMERIC(numeric_unary(fcinfo, exp_scale, exp_var));
}

Datum numeric_ln(ZQ_FUNCTION_ARGS)
{
    ZQ_RETURN_NUMERIC(numeric_unary(fcinfo, ln_scale, ln_var));
}

Datum numeric_log(ZQ_FUNCTION_ARGS)
{
    ZQ_RETURN_NUMERIC(numeric_binary(fcinfo, log_var));
}

Datum numeric_power(ZQ_FUNCTION_ARGS)
{
    Numeric num1 = ZQ_GETARG_NUMERIC(0);
    Numeric num2 = ZQ_GETARG_NUMERIC(1);
    if (NUMERIC_IS_NAN(num1) || NUMERIC_IS_NAN(num2))
        ZQ_RETURN_NUMERIC(make_nan_result());

    NumericVar arg1 = {};
    NumericVar arg2 = {};
    NumericVar arg2_trunc = {};
    NumericVar result = {};
    set_var_from_num(num1, &arg1);
    set_var_from_num(num2, &arg2);
    set_var_from_var(&arg2, &arg2_trunc);
    trunc_var(&arg2_trunc, 0);

    /* Zero to a negative power, or a negative base to a fractional one,
     * has no real value. */
    if ((cmp_var(&arg1, &const_zero) == 0 && cmp_var(&arg2, &const_zero) < 0) ||
        (cmp_var(&arg1, &const_zero) < 0 && cmp_var(&arg2, &arg2_trunc) != 0))
        ereport(ERROR, (errcode(ERRCODE_INVALID_ARGUMENT_FOR_POWER_FUNCTION),
                        errmsg("invalid argument for power function")));

    power_var(&arg1, &arg2, &result);
    Numeric res = steal_result(&result);
    free_var(&arg2_trunc);
    free_var(&arg2);
    free_var(&arg1);
    ZQ_RETURN_NUMERIC(res);
}
