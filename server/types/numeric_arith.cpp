/*
 * numeric: exact arithmetic on working values and the SQL operators.
 *
 * Sums and differences are exact, with the larger display scale of the
 * operands.  Short ones are one pass from the last digit; long ones add
 * eight digits at a time and settle carries by position (sum_into).
 * Products are computed on pairs of digits (limbs below 10^8) with 64-bit
 * accumulators, and the digits that cannot reach the rounded result are
 * never computed (two guard digits are kept).  Quotients are exact long
 * division in base 10000 down to one digit below the requested scale, so
 * truncation (which the remainder relies on) and rounding are exact even
 * when the quotient is an integer or lies on a rounding boundary.  A
 * quotient gets at least 16 significant digits and never fewer places than
 * either operand shows.
 *
 * NaN never reaches the routines here: the SQL functions intercept it.
 * Comparison orders NaN above every number and equal to itself.
 */
#include <cstdlib>
#include <utility>

#include "server/foundation/elog.h"
#include "server/foundation/fmgrprotos.h"
#include "server/foundation/palloc.h"
#include "server/types/numeric_internal.h"
#include "server/types/numutils.h"

namespace zq_numeric
{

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
        digit_buf_free(result->buf);
    result->buf = res_buf;
    result->digits = res_buf + 1;
    result->ndigits = ndigits;
    result->weight = weight;
    result->dscale = dscale;
}

/* Digits of a sum or difference whose first position has weight weight
 * and whose last is the lowest weight either operand has (at least 1). */
static int sum_length(const NumericVar *var1, const NumericVar *var2, int weight)
{
    int frac1 = var1->ndigits - var1->weight - 1;
    int frac2 = var2->ndigits - var2->weight - 1;
    int n = Max(frac1, frac2) + weight + 1;
    return n > 0 ? n : 1;
}

/*
 * Lays out var1 and var2 for a digit-wise sum or difference: a new buffer
 * (spare digit in front) of ndigits digits whose first position has weight
 * weight, holding var1's digits in place and zeros elsewhere.  *off2 is the
 * position of var2's first digit.
 */
static NumericDigit *align_for_sum(const NumericVar *var1, const NumericVar *var2, int weight,
                                   int ndigits, int *off2)
{
    NumericDigit *buf = digit_buf_alloc(ndigits, false);
    NumericDigit *res = buf + 1;
    int off1 = weight - var1->weight;
    int end1 = off1 + var1->ndigits;
    Assert(off1 >= 0 && end1 <= ndigits);
    memset(res, 0, off1 * sizeof(NumericDigit));
    if (var1->ndigits > 0)
        memcpy(res + off1, var1->digits, var1->ndigits * sizeof(NumericDigit));
    memset(res + end1, 0, (ndigits - end1) * sizeof(NumericDigit));
    *off2 = weight - var2->weight;
    return buf;
}

/*
 * Digit-wise kernels of sums and differences.  Eight digits are handled at
 * once (vectors of the compiler); a carry or borrow moves one position per
 * pass, so instead of a sequential chain every position takes the carry
 * its right neighbour generates, and only a digit that then leaves the
 * digit range (a 9999 receiving a carry, a 0 lending) needs the sequential
 * pass, which is rare.
 */
typedef int16 DigitVector __attribute__((vector_size(16)));
static const int DIGIT_LANES = (int)(sizeof(DigitVector) / sizeof(NumericDigit));

static inline DigitVector load_digits(const NumericDigit *p)
{
    DigitVector v;
    memcpy(&v, p, sizeof(v));
    return v;
}

static inline void store_digits(NumericDigit *p, DigitVector v)
{
    memcpy(p, &v, sizeof(v));
}

/* Sequential carry and borrow pass over d[0..n-1]; returns the carry (1)
 * or borrow (-1) out of d[0]. */
static int carry_digits(NumericDigit *d, int n)
{
    int carry = 0;
    for (int i = n - 1; i >= 0; i--) {
        int v = d[i] + carry;
        carry = 0;
        if (v >= NBASE) {
            v -= NBASE;
            carry = 1;
        } else if (v < 0) {
            v += NBASE;
            carry = -1;
        }
        d[i] = (NumericDigit)v;
    }
    return carry;
}

static inline int carry_of(int v)
{
    return (v >= NBASE) ? 1 : (v < 0 ? -1 : 0);
}

/* Brings the raw sums d[from..to-1] (each in -(NBASE-1)..2*(NBASE-1),
 * those from position to on already in range) into range, each position
 * taking its right neighbour's carry or borrow; returns the carry or borrow
 * that position from gives away.  *pending is set when a position is still
 * out of range. */
static int settle_digits(NumericDigit *d, int from, int to, bool *pending)
{
    int given = (from < to) ? carry_of(d[from]) : 0;
    for (int i = from; i < to; i++) {
        int v = d[i];
        int next = (i + 1 < to) ? d[i + 1] : 0;
        v = v - carry_of(v) * NBASE + carry_of(next);
        *pending |= (v >= NBASE || v < 0);
        d[i] = (NumericDigit)v;
    }
    return given;
}

/*
 * Settles the blocks of res[0..n-1] += Sign * d2[0..n-1] (res holding
 * digits in range) eight positions at a time, up to the last full block
 * that has a position after it; returns where it stopped.  A true
 * comparison is a lane of -1.  A sum (0..19998) gives NBASE away where it
 * is at least NBASE and takes 1 where its right neighbour's raw sum does;
 * a difference (-9999..9999) takes NBASE where it is negative and gives 1
 * where its neighbour's is.  The raw sums of the neighbours are formed from
 * the block one position further on, which is not yet written.
 */
template <int Sign>
static int settle_blocks(NumericDigit *r, const NumericDigit *d2, int n, DigitVector *out_of_range)
{
    const DigitVector base = {NBASE, NBASE, NBASE, NBASE, NBASE, NBASE, NBASE, NBASE};
    const DigitVector top_digit = base - 1;
    const DigitVector zero = {};
    int k = 0;
    for (; k + DIGIT_LANES < n; k += DIGIT_LANES) {
        DigitVector a = load_digits(r + k);
        DigitVector b = load_digits(d2 + k);
        DigitVector a_next = load_digits(r + k + 1);
        DigitVector b_next = load_digits(d2 + k + 1);
        DigitVector v;
        if constexpr (Sign > 0) {
            DigitVector s = a + b;
            DigitVector carry_out = s > top_digit;
            DigitVector carry_in = (a_next + b_next) > top_digit;
            v = s - (carry_out & base) - carry_in;
            *out_of_range |= v > top_digit;
        } else {
            DigitVector s = a - b;
            DigitVector borrow_out = s < zero;
            DigitVector borrow_in = (a_next - b_next) < zero;
            v = s + (borrow_out & base) + borrow_in;
            *out_of_range |= v < zero;
        }
        store_digits(r + k, v);
    }
    return k;
}

/*
 * res[start..start+n2-1] += sign * d2[0..n2-1] with carries or borrows:
 * every digit of res[0..start+n2-1] (all in range before) ends in range;
 * returns the carry or borrow out of position 0.  Long runs are settled in
 * blocks (settle_blocks); only a digit that then lies out of range (a 9999
 * receiving a carry, a 0 lending) needs the sequential pass, which is rare.
 */
static int sum_into(NumericDigit *res, int start, const NumericDigit *d2, int n2, int sign)
{
    NumericDigit *r = res + start;
    bool pending = false;
    int given;

    if (n2 > 2 * DIGIT_LANES) {
        given = carry_of(r[0] + sign * d2[0]);
        DigitVector out_of_range = {};
        int k = (sign > 0) ? settle_blocks<1>(r, d2, n2, &out_of_range)
                           : settle_blocks<-1>(r, d2, n2, &out_of_range);
        for (int lane = 0; lane < DIGIT_LANES; lane++)
            pending |= out_of_range[lane] != 0;
        for (int j = k; j < n2; j++)
            r[j] = (NumericDigit)(r[j] + sign * d2[j]);
        settle_digits(r, k, n2, &pending);
    } else {
        for (int j = 0; j < n2; j++)
            r[j] = (NumericDigit)(r[j] + sign * d2[j]);
        given = settle_digits(r, 0, n2, &pending);
    }

    /* The first position's carry or borrow goes to the one before it. */
    int top = 0;
    if (start > 0) {
        int v = res[start - 1] + given;
        pending |= (v >= NBASE || v < 0);
        res[start - 1] = (NumericDigit)v;
    } else {
        top = given;
    }
    if (pending)
        top += carry_digits(res, start + n2);
    return top;
}

/* Writes the digit-wise sum (sign +1) or difference (sign -1) of var1 and
 * var2 into res[0..n-1], whose position 0 has weight weight, in one pass
 * from the last position; returns the carry or borrow out of position 0.
 * For short values this beats laying the operands out first. */
static int sum_digits_one_pass(const NumericVar *var1, const NumericVar *var2, int sign,
                               NumericDigit *res, int n, int weight)
{
    const NumericDigit *d1 = var1->digits;
    const NumericDigit *d2 = var2->digits;
    int n1 = var1->ndigits;
    int n2 = var2->ndigits;
    int i1 = n - 1 - (weight - var1->weight); /* var1's digit at the last position */
    int i2 = n - 1 - (weight - var2->weight);
    int carry = 0;
    for (int i = n - 1; i >= 0; i--, i1--, i2--) {
        int v = carry;
        if (i1 >= 0 && i1 < n1)
            v += d1[i1];
        if (i2 >= 0 && i2 < n2)
            v += sign * d2[i2];
        carry = carry_of(v);
        res[i] = (NumericDigit)(v - carry * NBASE);
    }
    return carry;
}

/* Operands up to this many result digits take the one-pass sum. */
static const int SHORT_SUM_DIGITS = 4 * DIGIT_LANES;

static void add_abs(const NumericVar *var1, const NumericVar *var2, NumericVar *result)
{
    int res_weight = Max(var1->weight, var2->weight);
    int res_dscale = Max(var1->dscale, var2->dscale);
    int res_ndigits = sum_length(var1, var2, res_weight);
    NumericDigit *res_buf;
    int carry;

    if (res_ndigits <= SHORT_SUM_DIGITS) {
        res_buf = digit_buf_alloc(res_ndigits, false);
        carry = sum_digits_one_pass(var1, var2, 1, res_buf + 1, res_ndigits, res_weight);
    } else {
        int off2;
        res_buf = align_for_sum(var1, var2, res_weight, res_ndigits, &off2);
        carry = sum_into(res_buf + 1, off2, var2->digits, var2->ndigits, 1);
    }

    install_digits(result, res_buf, res_ndigits, res_weight, res_dscale);
    if (carry) {
        /* The carry out of the first digit goes into the spare one. */
        Assert(carry == 1);
        res_buf[0] = 1;
        result->digits--;
        result->ndigits++;
        result->weight++;
    }
    strip_var(result);
}

static void sub_abs(const NumericVar *var1, const NumericVar *var2, NumericVar *result)
{
    int res_weight = var1->weight;
    int res_dscale = Max(var1->dscale, var2->dscale);
    int res_ndigits = sum_length(var1, var2, res_weight);

    if (res_ndigits <= SHORT_SUM_DIGITS) {
        NumericDigit *res_buf = digit_buf_alloc(res_ndigits, false);
        int borrow = sum_digits_one_pass(var1, var2, -1, res_buf + 1, res_ndigits, res_weight);
        Assert(borrow == 0); /* |var1| >= |var2| was required */
        (void)borrow;
        install_digits(result, res_buf, res_ndigits, res_weight, res_dscale);
        strip_var(result);
        return;
    }

    int off2;
    NumericDigit *res_buf = align_for_sum(var1, var2, res_weight, res_ndigits, &off2);
    NumericDigit *res = res_buf + 1;

    /* Digits of var2 above var1's first weight can only be leading zeros
     * (|var1| >= |var2| is required). */
    int first = (off2 < 0) ? -off2 : 0;
    for (int i = 0; i < first && i < var2->ndigits; i++)
        Assert(var2->digits[i] == 0);
    int n2 = var2->ndigits - first;
    if (n2 > 0) {
        int borrow = sum_into(res, off2 + first, var2->digits + first, n2, -1);
        Assert(borrow == 0);
        (void)borrow;
    }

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

/*
 * Products are computed in base NBASE^2 (pairs of digits) with 64-bit
 * accumulators: a quarter of the digit products of base NBASE, and room for
 * MAX_LIMB_ROWS rows of limb products (each below NBASE^4) on top of a
 * normalised limb before a carry pass is due.
 */
static const uint64 LIMB_BASE = (uint64)NBASE * NBASE;
static const int MAX_LIMB_ROWS = 1800;
/* A sum of MAX_LIMB_ROWS limb products and a carry (below
 * (MAX_LIMB_ROWS + 1) * LIMB_BASE) fits. */
static_assert((uint64)MAX_LIMB_ROWS * (LIMB_BASE - 1) * (LIMB_BASE - 1) +
                  (MAX_LIMB_ROWS + 1) * LIMB_BASE <
              UINT64_MAX);

/* The digits d[0..n-1] (most significant first) as limbs of two digits,
 * least significant limb first; returns the limb count. */
static int digits_to_limbs(const NumericDigit *d, int n, uint64 *limbs)
{
    int nlimbs = 0;
    for (int i = n - 1; i >= 0; i -= 2) {
        uint64 low = (uint64)d[i];
        uint64 high = (i > 0) ? (uint64)d[i - 1] : 0;
        limbs[nlimbs++] = high * NBASE + low;
    }
    return nlimbs;
}

/* Carries every limb into 0..LIMB_BASE-1, from the least significant up. */
static void carry_limbs(uint64 *acc, int n)
{
    uint64 carry = 0;
    for (int k = 0; k < n; k++) {
        uint64 v = acc[k] + carry;
        carry = v / LIMB_BASE;
        acc[k] = v - carry * LIMB_BASE;
    }
    Assert(carry == 0);
}

/* Operands of at most this many limbs multiply by column. */
static const int SHORT_LIMB_COUNT = 8;
static_assert(SHORT_LIMB_COUNT <= MAX_LIMB_ROWS);

/*
 * acc[0..nla+nlb-1] = la * lb (limbs least significant first, nla <= nlb):
 * each result limb sums its products in a register.  The sums are then
 * split into three limbs each, independently of one another, so that the
 * carrying pass only adds small pieces and carries at most 2 instead of
 * dividing a running carry at every limb.  Needs nla <= MAX_LIMB_ROWS, the
 * most products a limb takes.
 */
static void mul_limbs_by_column(const uint64 *la, int nla, const uint64 *lb, int nlb, uint64 *acc)
{
    Assert(nla <= nlb && nla <= MAX_LIMB_ROWS);
    int nacc = nla + nlb;
    for (int k = 0; k < nacc; k++) {
        uint64 sum = 0;
        int ilo = Max(0, k - nlb + 1);
        int ihi = Min(k, nla - 1);
        for (int i = ilo; i <= ihi; i++)
            sum += la[i] * lb[k - i];
        acc[k] = sum;
    }

    /* A sum is hi * LIMB_BASE^2 + mid * LIMB_BASE + lo with hi below
     * MAX_LIMB_ROWS: limb k takes lo of sum k, mid of sum k-1, hi of sum
     * k-2 and the carry. */
    uint64 mid_prev = 0;
    uint64 hi_prev = 0;
    uint64 hi_prev2 = 0;
    uint64 carry = 0;
    for (int k = 0; k < nacc; k++) {
        uint64 q = acc[k] / LIMB_BASE;
        uint64 lo = acc[k] - q * LIMB_BASE;
        uint64 hi = q / LIMB_BASE;
        uint64 mid = q - hi * LIMB_BASE;
        uint64 v = lo + mid_prev + hi_prev2 + carry;
        carry = (v >= LIMB_BASE) + (v >= 2 * LIMB_BASE);
        acc[k] = v - carry * LIMB_BASE;
        hi_prev2 = hi_prev;
        hi_prev = hi;
        mid_prev = mid;
    }
    Assert(carry == 0 && mid_prev == 0 && hi_prev == 0 && hi_prev2 == 0);
}

/* The same for any length: rows of products added into acc, carried
 * every MAX_LIMB_ROWS rows. */
static void mul_limbs_by_row(const uint64 *la, int nla, const uint64 *lb, int nlb, uint64 *acc)
{
    int nacc = nla + nlb;
    memset(acc, 0, nacc * sizeof(uint64));
    int rows = 0;
    for (int i = 0; i < nla; i++) {
        uint64 ai = la[i];
        if (ai == 0)
            continue;
        if (++rows > MAX_LIMB_ROWS) {
            carry_limbs(acc, nacc);
            rows = 1;
        }
        uint64 *row = acc + i;
        for (int j = 0; j < nlb; j++)
            row[j] += ai * lb[j];
    }
    carry_limbs(acc, nacc);
}

/* The exact product of the digit strings a[0..na-1] and b[0..nb-1],
 * right-aligned into res[0..na+nb-1]. */
static void mul_digits(const NumericDigit *a, int na, const NumericDigit *b, int nb,
                       NumericDigit *res)
{
    /* Operand limbs and accumulators; short products stay on the stack. */
    int maxla = (na + 1) / 2;
    int maxlb = (nb + 1) / 2;
    uint64 local[96];
    Size nspace = 2 * (Size)(maxla + maxlb);
    uint64 *space = (nspace <= lengthof(local)) ? local : palloc_array(uint64, nspace);
    uint64 *la = space;
    uint64 *lb = space + maxla;
    int nla = digits_to_limbs(a, na, la);
    int nlb = digits_to_limbs(b, nb, lb);
    if (nla > nlb) {
        std::swap(la, lb);
        std::swap(nla, nlb);
    }

    int nacc = nla + nlb;
    uint64 *acc = space + nacc;
    /* Summing by column keeps short products in registers; long rows
     * stream better. */
    if (nla <= SHORT_LIMB_COUNT)
        mul_limbs_by_column(la, nla, lb, nlb, acc);
    else
        mul_limbs_by_row(la, nla, lb, nlb, acc);

    /* Back to digits; limbs beyond the product's length hold zeros. */
    int n = na + nb;
    for (int k = 0; k < nacc; k++) {
        uint64 high = acc[k] / NBASE;
        uint64 low = acc[k] - high * NBASE;
        int pos = n - 1 - 2 * k;
        if (pos >= 0)
            res[pos] = (NumericDigit)low;
        else
            Assert(low == 0);
        if (pos - 1 >= 0)
            res[pos - 1] = (NumericDigit)high;
        else
            Assert(high == 0);
    }
    if (space != local)
        pfree(space);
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

    /* Position p of the result has weight res_weight - p, and the product
     * of the kept digits fills positions 1 .. res_ndigits - 1.  Position 0
     * stays zero, so the result starts at position 1 (a rounding carry
     * goes into the spare digit). */
    NumericDigit *res_buf = digit_buf_alloc(res_ndigits - 1, false);
    mul_digits(var1->digits, var1ndigits, var2->digits, var2ndigits, res_buf + 1);

    install_digits(result, res_buf, res_ndigits - 1, res_weight - 1, rscale);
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

    int *u = palloc0_array(int, ulen + 1);
    for (int i = 0; i < ulen && i < var1->ndigits; i++)
        u[i + 1] = var1->digits[i];

    int qlen = ulen - var2ndigits + 1;
    NumericDigit *res_buf = digit_buf_alloc(qlen, false);
    if (var2ndigits == 1) {
        short_division(u + 1, ulen, var2digits[0], res_buf + 1);
    } else {
        int *v = palloc_array(int, var2ndigits);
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

static void mod_var(const NumericVar *var1, const NumericVar *var2, NumericVar *result)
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
    init_var_from_num(num1, &arg1);
    init_var_from_num(num2, &arg2);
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
    init_var_from_num(num1, &arg1);
    init_var_from_num(num2, &arg2);
    op(&arg1, &arg2, &result);
    Numeric res = steal_result(&result);
    free_var(&arg1);
    free_var(&arg2);
    return res;
}

} // namespace zq_numeric

using namespace zq_numeric;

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
