/*
 * numeric: exact arithmetic on working values and the SQL operators.
 *
 * Sums and differences are exact, with the larger display scale of the
 * operands.  Products are computed in 32-bit accumulators that are
 * normalised only when a running bound says they could overflow, and the
 * digits that cannot reach the rounded result are never computed (two guard
 * digits are kept).  Quotients are long division with each quotient digit
 * estimated in double precision from four leading digits; a wrong estimate
 * leaves a negative or oversized remainder that the following digits and
 * the final carry pass absorb.  A quotient gets at least 16 significant
 * digits and never fewer places than either operand shows.
 *
 * NaN never reaches the routines here: the SQL functions intercept it.
 * Comparison orders NaN above every number and equal to itself.
 */
#include <climits>
#include <cstdlib>
#include <utility>

#include "server/foundation/elog.h"
#include "server/foundation/fmgrprotos.h"
#include "server/foundation/palloc.h"
#include "server/types/numeric_internal.h"
#include "server/types/numutils.h"

namespace numeric_internal
{

/* Accumulated digit products may reach this many units of NBASE - 1 before
 * a carry pass is due. */
static const int MAX_DIGIT_MASS = INT_MAX / (NBASE - 1);

int cmp_abs(const NumericVar *var1, const NumericVar *var2)
{
    const NumericDigit *var1digits = var1->digits;
    const NumericDigit *var2digits = var2->digits;
    int i1 = 0;
    int i2 = 0;
    int w1 = var1->weight;
    int w2 = var2->weight;

    /* Leading digits of one operand above the other's first weight. */
    while (w1 > w2 && i1 < var1->ndigits) {
        if (var1digits[i1++] != 0)
            return 1;
        w1--;
    }
    while (w2 > w1 && i2 < var2->ndigits) {
        if (var2digits[i2++] != 0)
            return -1;
        w2--;
    }

    /* At equal weights compare digit by digit. */
    if (w1 == w2) {
        while (i1 < var1->ndigits && i2 < var2->ndigits) {
            int stat = var1digits[i1++] - var2digits[i2++];
            if (stat)
                return stat > 0 ? 1 : -1;
        }
    }

    /* Whatever is left in one operand decides if it is not all zeros. */
    while (i1 < var1->ndigits) {
        if (var1digits[i1++] != 0)
            return 1;
    }
    while (i2 < var2->ndigits) {
        if (var2digits[i2++] != 0)
            return -1;
    }
    return 0;
}

/* Installs a freshly computed digit buffer (spare digit at res_buf[0]) as
 * result's value. */
static void install_digits(NumericVar *result, NumericDigit *res_buf, int ndigits, int weight,
                           int dscale)
{
    if (result->buf)
        pfree(result->buf);
    result->buf = res_buf;
    result->digits = res_buf + 1;
    result->ndigits = ndigits;
    result->weight = weight;
    result->dscale = dscale;
}

void add_abs(const NumericVar *var1, const NumericVar *var2, NumericVar *result)
{
    int res_weight = Max(var1->weight, var2->weight) + 1;
    int res_dscale = Max(var1->dscale, var2->dscale);
    int rscale1 = var1->ndigits - var1->weight - 1;
    int rscale2 = var2->ndigits - var2->weight - 1;
    int res_rscale = Max(rscale1, rscale2);
    int res_ndigits = res_rscale + res_weight + 1;
    if (res_ndigits <= 0)
        res_ndigits = 1;

    NumericDigit *res_buf = (NumericDigit *)palloc((res_ndigits + 1) * sizeof(NumericDigit));
    res_buf[0] = 0;
    NumericDigit *res_digits = res_buf + 1;

    int i1 = res_rscale + var1->weight + 1;
    int i2 = res_rscale + var2->weight + 1;
    int carry = 0;
    for (int i = res_ndigits - 1; i >= 0; i--) {
        i1--;
        i2--;
        if (i1 >= 0 && i1 < var1->ndigits)
            carry += var1->digits[i1];
        if (i2 >= 0 && i2 < var2->ndigits)
            carry += var2->digits[i2];
        if (carry >= NBASE) {
            res_digits[i] = (NumericDigit)(carry - NBASE);
            carry = 1;
        } else {
            res_digits[i] = (NumericDigit)carry;
            carry = 0;
        }
    }
    Assert(carry == 0);

    install_digits(result, res_buf, res_ndigits, res_weight, res_dscale);
    strip_var(result);
}

void sub_abs(const NumericVar *var1, const NumericVar *var2, NumericVar *result)
{
    int res_weight = var1->weight;
    int res_dscale = Max(var1->dscale, var2->dscale);
    int rscale1 = var1->ndigits - var1->weight - 1;
    int rscale2 = var2->ndigits - var2->weight - 1;
    int res_rscale = Max(rscale1, rscale2);
    int res_ndigits = res_rscale + res_weight + 1;
    if (res_ndigits <= 0)
        res_ndigits = 1;

    NumericDigit *res_buf = (NumericDigit *)palloc((res_ndigits + 1) * sizeof(NumericDigit));
    res_buf[0] = 0;
    NumericDigit *res_digits = res_buf + 1;

    int i1 = res_rscale + var1->weight + 1;
    int i2 = res_rscale + var2->weight + 1;
    int borrow = 0;
    for (int i = res_ndigits - 1; i >= 0; i--) {
        i1--;
        i2--;
        if (i1 >= 0 && i1 < var1->ndigits)
            borrow += var1->digits[i1];
        if (i2 >= 0 && i2 < var2->ndigits)
            borrow -= var2->digits[i2];
        if (borrow < 0) {
            res_digits[i] = (NumericDigit)(borrow + NBASE);
            borrow = -1;
        } else {
            res_digits[i] = (NumericDigit)borrow;
            borrow = 0;
        }
    }
    Assert(borrow == 0); /* |var1| >= |var2| was required */

    install_digits(result, res_buf, res_ndigits, res_weight, res_dscale);
    strip_var(result);
}

/* var1 + (var2 with sign2): the signed sum behind add_var and sub_var. */
static void add_signed(const NumericVar *var1, const NumericVar *var2, int sign2,
                       NumericVar *result)
{
    if (var1->sign == sign2) {
        int sign = var1->sign;
        add_abs(var1, var2, result);
        result->sign = sign;
        return;
    }
    switch (cmp_abs(var1, var2)) {
    case 0: {
        int dscale = Max(var1->dscale, var2->dscale);
        zero_var(result);
        result->dscale = dscale;
        break;
    }
    case 1: {
        int sign = var1->sign;
        sub_abs(var1, var2, result);
        result->sign = sign;
        break;
    }
    default:
        sub_abs(var2, var1, result);
        result->sign = sign2;
        break;
    }
}

static int flip_sign(int sign)
{
    return sign == NUMERIC_POS ? NUMERIC_NEG : NUMERIC_POS;
}

void add_var(const NumericVar *var1, const NumericVar *var2, NumericVar *result)
{
    add_signed(var1, var2, var2->sign, result);
}

void sub_var(const NumericVar *var1, const NumericVar *var2, NumericVar *result)
{
    add_signed(var1, var2, flip_sign(var2->sign), result);
}

int cmp_var(const NumericVar *var1, const NumericVar *var2)
{
    if (var1->ndigits == 0) {
        if (var2->ndigits == 0)
            return 0;
        return var2->sign == NUMERIC_NEG ? 1 : -1;
    }
    if (var2->ndigits == 0)
        return var1->sign == NUMERIC_POS ? 1 : -1;

    if (var1->sign == NUMERIC_POS) {
        if (var2->sign == NUMERIC_NEG)
            return 1;
        return cmp_abs(var1, var2);
    }
    if (var2->sign == NUMERIC_POS)
        return -1;
    return cmp_abs(var2, var1);
}

/* Brings every accumulator position into 0..NBASE-1, carrying towards the
 * first position; with res_digits given, the normalised digits are stored
 * there instead of back into dig. */
static void carry_digits(int *dig, int ndigits, NumericDigit *res_digits)
{
    int carry = 0;
    for (int i = ndigits - 1; i >= 0; i--) {
        int newdig = dig[i] + carry;
        if (newdig >= NBASE) {
            carry = newdig / NBASE;
            newdig -= carry * NBASE;
        } else {
            carry = 0;
        }
        if (res_digits)
            res_digits[i] = (NumericDigit)newdig;
        else
            dig[i] = newdig;
    }
    Assert(carry == 0);
}

void mul_var(const NumericVar *var1, const NumericVar *var2, NumericVar *result, int rscale)
{
    int var1ndigits = var1->ndigits;
    int var2ndigits = var2->ndigits;

    if (var1ndigits == 0 || var2ndigits == 0) {
        zero_var(result);
        result->dscale = rscale;
        return;
    }

    int res_sign = (var1->sign == var2->sign) ? NUMERIC_POS : NUMERIC_NEG;
    int res_weight = var1->weight + var2->weight + 2;
    int res_ndigits = var1ndigits + var2ndigits + 1;

    /* Digits beyond this many (2 guard digits included) cannot change the
     * rounded result: shorten the operands instead of computing them. */
    int maxdigits = res_weight + 1 + rscale * DEC_DIGITS + 2;
    if (res_ndigits > maxdigits) {
        if (maxdigits < 3) {
            zero_var(result);
            result->dscale = rscale;
            return;
        }
        /* Odd, so that both operands can be cut to the same length. */
        if ((maxdigits & 1) == 0)
            maxdigits++;
        if (var1ndigits > var2ndigits) {
            var1ndigits -= res_ndigits - maxdigits;
            if (var1ndigits < var2ndigits)
                var1ndigits = var2ndigits = (var1ndigits + var2ndigits) / 2;
        } else {
            var2ndigits -= res_ndigits - maxdigits;
            if (var2ndigits < var1ndigits)
                var1ndigits = var2ndigits = (var1ndigits + var2ndigits) / 2;
        }
        res_ndigits = maxdigits;
        Assert(res_ndigits == var1ndigits + var2ndigits + 1);
    }

    /* The sum of the digit products is the same in any order: walk the
     * shorter operand in the outer loop, so that the carry passes (one per
     * MAX_DIGIT_MASS of outer digits) stay few. */
    const NumericDigit *var1digits = var1->digits;
    const NumericDigit *var2digits = var2->digits;
    if (var1ndigits > var2ndigits) {
        std::swap(var1digits, var2digits);
        std::swap(var1ndigits, var2ndigits);
    }

    /* Position p of dig has weight res_weight - p. */
    int *dig = (int *)palloc0(res_ndigits * sizeof(int));
    int maxdig = 0;

    for (int i1 = var1ndigits - 1; i1 >= 0; i1--) {
        int var1digit = var1digits[i1];
        if (var1digit == 0)
            continue;

        maxdig += var1digit;
        if (maxdig > MAX_DIGIT_MASS) {
            carry_digits(dig, res_ndigits, nullptr);
            maxdig = 1 + var1digit;
        }

        int *row = dig + i1 + 2;
        for (int i2 = 0; i2 < var2ndigits; i2++)
            row[i2] += var1digit * var2digits[i2];
    }

    NumericDigit *res_buf = (NumericDigit *)palloc((res_ndigits + 1) * sizeof(NumericDigit));
    res_buf[0] = 0;
    carry_digits(dig, res_ndigits, res_buf + 1);
    pfree(dig);

    install_digits(result, res_buf, res_ndigits, res_weight, rscale);
    result->sign = res_sign;
    round_var(result, rscale);
    strip_var(result);
}

[[noreturn]] static void division_by_zero()
{
    zq_division_by_zero();
}

/* u[0..ulen-1] / divisor (one digit): quotient digits into q, one per
 * dividend digit. */
static void short_division(const int *u, int ulen, int divisor, NumericDigit *q)
{
    int rem = 0;
    for (int i = 0; i < ulen; i++) {
        int cur = rem * NBASE + u[i];
        q[i] = (NumericDigit)(cur / divisor);
        rem = cur % divisor;
    }
}

/* Multiplies the digits a[0..n-1] by the small factor d in place; returns
 * the carry out of a[0]. */
static int scale_digits(int *a, int n, int d)
{
    int carry = 0;
    for (int i = n - 1; i >= 0; i--) {
        int t = a[i] * d + carry;
        carry = t / NBASE;
        a[i] = t - carry * NBASE;
    }
    return carry;
}

/*
 * Long division of the integer u[0..ulen] (u[0] a spare leading position,
 * zero on entry) by the integer v[0..n-1] (n >= 2, v[0] != 0), one quotient
 * digit per position u[1..ulen-n+1]: qlen = ulen - n + 1 digits into q.
 * Both are first scaled so that the divisor's first digit is at least
 * NBASE / 2; each quotient digit is then estimated from the two leading
 * remainder digits, corrected with the divisor's second digit (after which
 * it is at most one too large), and the rare excess is detected by the
 * subtraction's final borrow and added back.  u and v are overwritten.
 */
static void long_division(int *u, int ulen, int *v, int n, NumericDigit *q)
{
    int d = NBASE / (v[0] + 1);
    if (d > 1) {
        scale_digits(v, n, d);
        u[0] = scale_digits(u + 1, ulen, d);
    }

    int qlen = ulen - n + 1;
    for (int j = 0; j < qlen; j++) {
        int top = u[j] * NBASE + u[j + 1];
        int qhat = top / v[0];
        int rhat = top % v[0];
        while (qhat >= NBASE || qhat * v[1] > rhat * NBASE + u[j + 2]) {
            qhat--;
            rhat += v[0];
            if (rhat >= NBASE)
                break;
        }

        /* u[j..j+n] -= qhat * v, the divisor aligned with u[j+1..j+n]. */
        int borrow = 0;
        for (int i = n - 1; i >= 0; i--) {
            int t = u[j + 1 + i] - qhat * v[i] - borrow;
            borrow = 0;
            if (t < 0) {
                borrow = (-t + NBASE - 1) / NBASE;
                t += borrow * NBASE;
            }
            u[j + 1 + i] = t;
        }
        int t = u[j] - borrow;
        if (t < 0) {
            /* qhat was one too large: add the divisor back once. */
            qhat--;
            int carry = 0;
            for (int i = n - 1; i >= 0; i--) {
                int sum = u[j + 1 + i] + v[i] + carry;
                carry = (sum >= NBASE) ? 1 : 0;
                u[j + 1 + i] = sum - carry * NBASE;
            }
            t += carry;
        }
        Assert(t == 0);
        u[j] = t;
        q[j] = (NumericDigit)qhat;
    }
}

void div_var(const NumericVar *var1, const NumericVar *var2, NumericVar *result, int rscale,
             bool round)
{
    /* The divisor without leading or trailing zero digits. */
    const NumericDigit *var2digits = var2->digits;
    int var2ndigits = var2->ndigits;
    int var2weight = var2->weight;
    while (var2ndigits > 0 && var2digits[0] == 0) {
        var2digits++;
        var2ndigits--;
        var2weight--;
    }
    while (var2ndigits > 0 && var2digits[var2ndigits - 1] == 0)
        var2ndigits--;
    if (var2ndigits == 0)
        division_by_zero();

    int res_sign = (var1->sign == var2->sign) ? NUMERIC_POS : NUMERIC_NEG;

    /*
     * Quotient digits are computed exactly down to weight qmin, one digit
     * below the last one rscale shows, so that both truncation and rounding
     * (a guard digit of 5000 or more means at least half) are exact.  With
     * V the divisor's digits read as an integer, that is the integer
     * quotient floor(U / V) of U = var1 * NBASE^shift, shift chosen so that
     * its last digit has weight qmin; var1's digits below weight 0 of U
     * cannot change it.
     */
    int qmin = -((rscale + DEC_DIGITS - 1) / DEC_DIGITS) - 1;
    int shift = -qmin - var2weight + var2ndigits - 1;
    int ulen = var1->weight + shift + 1;
    if (var1->ndigits == 0 || ulen < var2ndigits) {
        zero_var(result);
        result->dscale = rscale;
        return;
    }

    int *u = (int *)palloc0((ulen + 1) * sizeof(int));
    for (int i = 0; i < ulen && i < var1->ndigits; i++)
        u[i + 1] = var1->digits[i];

    int qlen = ulen - var2ndigits + 1;
    NumericDigit *res_buf = (NumericDigit *)palloc((qlen + 1) * sizeof(NumericDigit));
    res_buf[0] = 0;
    if (var2ndigits == 1) {
        short_division(u + 1, ulen, var2digits[0], res_buf + 1);
    } else {
        int *v = (int *)palloc(var2ndigits * sizeof(int));
        for (int i = 0; i < var2ndigits; i++)
            v[i] = var2digits[i];
        long_division(u, ulen, v, var2ndigits, res_buf + 1);
        pfree(v);
    }
    pfree(u);

    install_digits(result, res_buf, qlen, qlen - 1 + qmin, rscale);
    result->sign = res_sign;
    if (round)
        round_var(result, rscale);
    else
        trunc_var(result, rscale);
    strip_var(result);
}

int select_div_scale(const NumericVar *var1, const NumericVar *var2)
{
    int weight1 = 0;
    int firstdigit1 = 0;
    for (int i = 0; i < var1->ndigits; i++) {
        firstdigit1 = var1->digits[i];
        if (firstdigit1 != 0) {
            weight1 = var1->weight - i;
            break;
        }
    }
    int weight2 = 0;
    int firstdigit2 = 0;
    for (int i = 0; i < var2->ndigits; i++) {
        firstdigit2 = var2->digits[i];
        if (firstdigit2 != 0) {
            weight2 = var2->weight - i;
            break;
        }
    }

    /* Approximate weight of the quotient's first digit. */
    int qweight = weight1 - weight2;
    if (firstdigit1 <= firstdigit2)
        qweight--;

    int rscale = NUMERIC_MIN_SIG_DIGITS - qweight * DEC_DIGITS;
    rscale = Max(rscale, var1->dscale);
    rscale = Max(rscale, var2->dscale);
    return clamp_scale(rscale, NUMERIC_MIN_DISPLAY_SCALE, NUMERIC_MAX_DISPLAY_SCALE);
}

void mod_var(const NumericVar *var1, const NumericVar *var2, NumericVar *result)
{
    NumericVar tmp = {};

    /* var1 - trunc(var1 / var2) * var2: the remainder has var1's sign. */
    div_var(var1, var2, &tmp, select_div_scale(var1, var2), false);
    trunc_var(&tmp, 0);
    mul_var(var2, &tmp, &tmp, var2->dscale + tmp.dscale);
    sub_var(var1, &tmp, result);
    round_var(result, Max(var1->dscale, var2->dscale));
    free_var(&tmp);
}

int cmp_numerics(Numeric num1, Numeric num2)
{
    if (NUMERIC_IS_NAN(num1))
        return NUMERIC_IS_NAN(num2) ? 0 : 1;
    if (NUMERIC_IS_NAN(num2))
        return -1;

    NumericVar arg1 = {};
    NumericVar arg2 = {};
    set_var_from_num(num1, &arg1);
    set_var_from_num(num2, &arg2);
    int result = cmp_var(&arg1, &arg2);
    free_var(&arg1);
    free_var(&arg2);
    return result;
}

Numeric numeric_binary(FunctionCallInfo fcinfo, BinaryVarOp op)
{
    Numeric num1 = ZQ_GETARG_NUMERIC(0);
    Numeric num2 = ZQ_GETARG_NUMERIC(1);
    if (NUMERIC_IS_NAN(num1) || NUMERIC_IS_NAN(num2))
        return make_nan_result();

    NumericVar arg1 = {};
    NumericVar arg2 = {};
    NumericVar result = {};
    set_var_from_num(num1, &arg1);
    set_var_from_num(num2, &arg2);
    op(&arg1, &arg2, &result);
    Numeric res = make_result(&result);
    free_var(&arg1);
    free_var(&arg2);
    free_var(&result);
    return res;
}

} // namespace numeric_internal

using namespace numeric_internal;

/* ---- SQL operators ---- */

Datum numeric_add(ZQ_FUNCTION_ARGS)
{
    ZQ_RETURN_NUMERIC(numeric_binary(fcinfo, add_var));
}

Datum numeric_sub(ZQ_FUNCTION_ARGS)
{
    ZQ_RETURN_NUMERIC(numeric_binary(fcinfo, sub_var));
}

Datum numeric_mul(ZQ_FUNCTION_ARGS)
{
    ZQ_RETURN_NUMERIC(
        numeric_binary(fcinfo, [](const NumericVar *a, const NumericVar *b, NumericVar *r) {
            mul_var(a, b, r, a->dscale + b->dscale);
        }));
}

Datum numeric_div(ZQ_FUNCTION_ARGS)
{
    ZQ_RETURN_NUMERIC(
        numeric_binary(fcinfo, [](const NumericVar *a, const NumericVar *b, NumericVar *r) {
            div_var(a, b, r, select_div_scale(a, b), true);
        }));
}

Datum numeric_mod(ZQ_FUNCTION_ARGS)
{
    ZQ_RETURN_NUMERIC(numeric_binary(fcinfo, mod_var));
}

/* Comparisons release the plain copies that detoasting made, since index
 * code calls them in long-lived contexts. */
static int numeric_compare_args(FunctionCallInfo fcinfo)
{
    Numeric num1 = ZQ_GETARG_NUMERIC(0);
    Numeric num2 = ZQ_GETARG_NUMERIC(1);
    int result = cmp_numerics(num1, num2);
    ZQ_FREE_IF_COPY(num1, 0);
    ZQ_FREE_IF_COPY(num2, 1);
    return result;
}

Datum numeric_cmp(ZQ_FUNCTION_ARGS)
{
    ZQ_RETURN_INT32(numeric_compare_args(fcinfo));
}

#define NUMERIC_CMP(name, op)                                                                      \
    Datum name(ZQ_FUNCTION_ARGS)                                                                   \
    {                                                                                              \
        ZQ_RETURN_BOOL(numeric_compare_args(fcinfo) op 0);                                         \
    }

NUMERIC_CMP(numeric_eq, ==)
NUMERIC_CMP(numeric_ne, !=)
NUMERIC_CMP(numeric_lt, <)
NUMERIC_CMP(numeric_le, <=)
NUMERIC_CMP(numeric_gt, >)
NUMERIC_CMP(numeric_ge, >=)
