/*
 * The running values the aggregate executor keeps unpacked between rows
 * for numeric_add (sum(numeric)) and numeric_accum (the state {N, sum of
 * X, sum of X^2} of avg, variance and stddev of numeric): the executor's
 * in-place transitions (server/executor/agg_inplace.cpp) begin, step,
 * finish and free them through this module.
 *
 * Each is kept in working form: each row costs the arithmetic alone, with
 * no unpacking, packing or copy of the stored value.  The steps are those
 * of numeric_add and numeric_accum on the same values, so the stored value
 * made at the end is the one the functions would have left; a value the
 * stored form cannot hold is refused at the row that makes it, as the
 * functions refuse it.  The digit buffers live in the context that was
 * current when the accumulator began.
 *
 * Invariant: a moments accumulator's N is a non-negative whole number.  It
 * begins only from a state whose N is one (any other state is left to the
 * function) and each row adds one to it.
 */
#include "server/foundation/memutils.h"
#include "server/foundation/palloc_typed.h"
#include "server/types/array.h"
#include "server/types/numeric_internal.h"

using namespace zq_numeric;

struct NumericAccum {
    NumericAccumKind kind;
    MemoryContext context;
    NumericVar v[3]; /* the sum; or N, the sum and the squares' sum */
};

/* Refuses var as a stored value would (make_result's check), so that the
 * error comes at the row whose step made it. */
static void check_storable(const NumericVar *var)
{
    if (var->sign != NUMERIC_NAN &&
        (var->weight != (int16)var->weight || var->dscale > NUMERIC_DSCALE_MASK))
        (void)packed_size(var);
}

static void set_nan(NumericVar *var)
{
    free_var(var);
    var->ndigits = 0;
    var->weight = 0;
    var->dscale = 0;
}

/* Whether var is a whole number of zero or more: not NaN, not negative,
 * no digit after the point other than 0. */
static bool is_whole_count(const NumericVar *var)
{
    if (var->sign == NUMERIC_NAN)
        return false;
    bool zero = true;
    for (int i = 0; i < var->ndigits; i++) {
        if (var->digits[i] == 0)
            continue;
        zero = false;
        if (var->weight - i < 0)
            return false;
    }
    return zero || var->sign == NUMERIC_POS;
}

NumericAccum *numeric_accum_begin(NumericAccumKind kind, Datum stored)
{
    NumericAccum *acc = palloc0_object(NumericAccum);
    acc->kind = kind;
    acc->context = CurrentMemoryContext;
    if (kind == NUMERIC_ACCUM_SUM) {
        Numeric num = DatumGetNumeric(stored);
        if (NUMERIC_IS_NAN(num))
            set_nan(&acc->v[0]);
        else
            set_var_from_num(num, &acc->v[0]);
        if ((Pointer)num != DatumGetPointer(stored))
            pfree(num);
        return acc;
    }
    ArrayValue *transarray = DatumGetArrayValueP(stored);
    Numeric state[3];
    bool plain = moments_state_values(transarray, state);
    if (plain)
        for (int i = 0; i < 3; i++)
            set_var_from_num(state[i], &acc->v[i]);
    /* Any other count, such as one an aggregate's initial value gives, is
     * the function's to handle. */
    plain = plain && is_whole_count(&acc->v[0]);
    if ((Pointer)transarray != DatumGetPointer(stored))
        pfree(transarray);
    if (!plain) {
        numeric_accum_end(acc);
        return nullptr;
    }
    return acc;
}

/* acc->v[i] += x, in the accumulator's context. */
static void accum_add(NumericAccum *acc, int i, const NumericVar *x)
{
    if (acc->v[i].sign == NUMERIC_NAN)
        return;
    if (x->sign == NUMERIC_NAN) {
        set_nan(&acc->v[i]);
        return;
    }
    MemoryContext old = MemoryContextSwitchTo(acc->context);
    add_var(&acc->v[i], x, &acc->v[i]);
    MemoryContextSwitchTo(old);
    check_storable(&acc->v[i]);
}

/* N + 1 for a positive whole N whose last digit is not 9999: the last
 * digit grows by one, which is the value add_var gives (a whole number's
 * display scale stays 0); false, with N unchanged, for any other N. */
static bool increment_in_place(NumericVar *n)
{
    if (n->sign != NUMERIC_POS || n->dscale != 0 || n->ndigits == 0 ||
        n->weight != n->ndigits - 1 || n->buf == nullptr || n->digits[n->ndigits - 1] == NBASE - 1)
        return false;
    n->digits[n->ndigits - 1]++;
    return true;
}

void numeric_accum_add(NumericAccum *acc, Datum value)
{
    NumericVar x = {};
    Numeric num = DatumGetNumeric(value);
    if (NUMERIC_IS_NAN(num))
        x.sign = NUMERIC_NAN;
    else
        init_var_from_num(num, &x);
    if (acc->kind == NUMERIC_ACCUM_SUM) {
        accum_add(acc, 0, &x);
        return;
    }
    Assert(is_whole_count(&acc->v[0]));
    if (!increment_in_place(&acc->v[0]))
        accum_add(acc, 0, &const_one);
    accum_add(acc, 1, &x);
    if (x.sign == NUMERIC_NAN) {
        accum_add(acc, 2, &x);
        return;
    }
    if (acc->v[2].sign == NUMERIC_NAN)
        return;
    NumericVar x_squared = {};
    mul_var(&x, &x, &x_squared, x.dscale * 2);
    accum_add(acc, 2, &x_squared);
    free_var(&x_squared);
}

Datum numeric_accum_result(const NumericAccum *acc)
{
    if (acc->kind == NUMERIC_ACCUM_SUM)
        return NumericGetDatum(make_result(&acc->v[0]));
    return PointerGetDatum(moments_state_write(nullptr, acc->v, moments_state_size(acc->v)));
}

void numeric_accum_end(NumericAccum *acc)
{
    for (NumericVar &v : acc->v)
        free_var(&v);
    pfree(acc);
}
