/*
 * Aggregate support over integer and numeric values whose results are int8
 * or numeric.
 *
 * - A numeric state {N, sum of X, sum of X^2} (a three-element numeric
 *   array, rewritten in place for the aggregate executor while it does not
 *   grow) from which the average, the sample variance
 *   and the sample standard deviation are finished.
 * - Running int8 sums of int2 and int4 values, and a numeric sum of int8
 *   values.  These are not strict: a null state means no row has been seen
 *   yet, and a null input leaves the state as it is.
 * - A two-element int8 array {count, sum} for the averages of int2 and int4
 *   values.
 *
 * When the aggregate executor calls (called_by_aggregate) the int8 states
 * belong to it and are updated in place, so that they allocate nothing per
 * row; any other caller gets a new value and its argument is left alone.
 * An int8 sum that would leave the int8 range is an error rather than a
 * wrapped result.
 */
#include "server/catalog/catalog_oids.h"
#include "server/foundation/elog.h"
#include "server/foundation/fmgrprotos.h"
#include "server/foundation/palloc.h"
#include "server/foundation/palloc_typed.h"
#include "server/types/array.h"
#include "server/types/numeric_internal.h"
#include "server/types/numutils.h"

using namespace zq_numeric;

[[noreturn]] static void int8_sum_out_of_range()
{
    ereport(ERROR, (errcode(ERRCODE_NUMERIC_VALUE_OUT_OF_RANGE), errmsg("bigint out of range")));
    __builtin_unreachable();
}

void int_agg_add_in_place(Datum state, int64 x)
{
    int64 *sum = (int64 *)DatumGetPointer(state);
    int64 result = int_checked_add<int64>(*sum, x, int8_sum_out_of_range);
    memcpy(sum, &result, sizeof(result));
}

/* The int8 sum step shared by int2_sum and int4_sum; x is the new value
 * widened to 64 bits, read only when its argument is not null. */
static Datum int_sum_step(FunctionCallInfo fcinfo, int64 (*get_x)(FunctionCallInfo))
{
    if (ZQ_ARGISNULL(0)) {
        if (ZQ_ARGISNULL(1))
            ZQ_RETURN_NULL();
        ZQ_RETURN_INT64(get_x(fcinfo));
    }

    if (called_by_aggregate(fcinfo)) {
        if (!ZQ_ARGISNULL(1))
            int_agg_add_in_place(ZQ_GETARG_DATUM(0), get_x(fcinfo));
        return ZQ_GETARG_DATUM(0);
    }

    int64 oldsum = ZQ_GETARG_INT64(0);
    if (ZQ_ARGISNULL(1))
        ZQ_RETURN_INT64(oldsum);
    ZQ_RETURN_INT64(int_checked_add<int64>(oldsum, get_x(fcinfo), int8_sum_out_of_range));
}

Datum int2_sum(ZQ_FUNCTION_ARGS)
{
    return int_sum_step(fcinfo, [](FunctionCallInfo f) { return (int64)DatumGetInt16(f->arg[1]); });
}

Datum int4_sum(ZQ_FUNCTION_ARGS)
{
    return int_sum_step(fcinfo, [](FunctionCallInfo f) { return (int64)DatumGetInt32(f->arg[1]); });
}

Datum int8_sum(ZQ_FUNCTION_ARGS)
{
    if (ZQ_ARGISNULL(0)) {
        if (ZQ_ARGISNULL(1))
            ZQ_RETURN_NULL();
        return DirectFunctionCall1(int8_numeric, ZQ_GETARG_DATUM(1));
    }
    if (ZQ_ARGISNULL(1))
        ZQ_RETURN_NUMERIC(ZQ_GETARG_NUMERIC(0));

    Datum x = DirectFunctionCall1(int8_numeric, ZQ_GETARG_DATUM(1));
    return DirectFunctionCall2(numeric_add, ZQ_GETARG_DATUM(0), x);
}

/* ---- The numeric state {N, sum of X, sum of X^2} ---- */

/* The three stored numerics of a state; internal ERROR for another shape. */
static void numeric_state_values(ArrayValue *transarray, Datum values[3])
{
    Datum *elems;
    int nelems;
    deconstruct_array(transarray, NUMERICOID, -1, false, 'i', &elems, &nelems);
    if (nelems != 3)
        elog(ERROR, "expected 3-element numeric array");
    for (int i = 0; i < 3; i++)
        values[i] = elems[i];
    pfree(elems);
}

/* The general step: any state deconstruct_array accepts, NaNs included. */
static ArrayValue *numeric_accum_general(ArrayValue *transarray, Datum newval)
{
    Datum values[3];
    numeric_state_values(transarray, values);
    values[0] = DirectFunctionCall1(numeric_inc, values[0]);
    values[1] = DirectFunctionCall2(numeric_add, values[1], newval);
    values[2] = DirectFunctionCall2(numeric_add, values[2],
                                    DirectFunctionCall2(numeric_mul, newval, newval));
    return construct_array(values, 3, NUMERICOID, -1, false, 'i');
}

/* The bytes in front of the first element of a one-dimensional array. */
static const int STATE_DATA_OFFSET = ARR_OVERHEAD(1);

/* Whether transarray is a state as the step writes it: one dimension of
 * three numerics from 1, no flags. */
static bool is_plain_state(ArrayValue *transarray)
{
    return ARR_NDIM(transarray) == 1 && ARR_DIMS(transarray)[0] == 3 &&
           ARR_LBOUND(transarray)[0] == 1 && transarray->flags == 0 &&
           ARR_ELEMTYPE(transarray) == NUMERICOID && ARR_SIZE(transarray) >= STATE_DATA_OFFSET;
}

bool zq_numeric::moments_state_values(ArrayValue *transarray, Numeric state[3])
{
    if (!is_plain_state(transarray))
        return false;
    const char *end = (const char *)transarray + ARR_SIZE(transarray);
    const char *p = (const char *)transarray + STATE_DATA_OFFSET;
    for (int i = 0; i < 3; i++) {
        if (end - p < NUMERIC_HDRSZ || (int)VARSIZE(p) < NUMERIC_HDRSZ ||
            (int)VARSIZE(p) > end - p)
            return false;
        state[i] = (Numeric)p;
        if (NUMERIC_IS_NAN(state[i]))
            return false;
        p += INTALIGN(VARSIZE(p));
    }
    return true;
}

/* N + 1, sum + x and squares + x * x (at twice x's display scale) into
 * result[0..2], whose buffers are released first; x is not NaN. */
static void moments_step(const NumericVar *n, const NumericVar *sum, const NumericVar *sq,
                         const NumericVar *x, NumericVar result[3])
{
    NumericVar x_squared = {};
    mul_var(x, x, &x_squared, x->dscale * 2);
    add_var(n, &const_one, &result[0]);
    add_var(sum, x, &result[1]);
    add_var(sq, &x_squared, &result[2]);
    free_var(&x_squared);
}

/* The stored size of a state element (NaN included). */
static int state_element_size(const NumericVar *var)
{
    return var->sign == NUMERIC_NAN ? NUMERIC_HDRSZ : packed_size(var);
}

int zq_numeric::moments_state_size(const NumericVar values[3])
{
    int size = STATE_DATA_OFFSET;
    for (int i = 0; i < 3; i++)
        size += INTALIGN(state_element_size(&values[i]));
    return size;
}

ArrayValue *zq_numeric::moments_state_write(ArrayValue *out, const NumericVar values[3],
                                            int size)
{
    if (out == nullptr) {
        out = palloc0_sized<ArrayValue>(size);
        out->ndim = 1;
        out->flags = 0;
        out->elemtype = NUMERICOID;
        ARR_DIMS(out)[0] = 3;
        ARR_LBOUND(out)[0] = 1;
    }
    SET_VARSIZE(out, size);
    char *dest = (char *)out + STATE_DATA_OFFSET;
    for (int i = 0; i < 3; i++) {
        int len = state_element_size(&values[i]);
        Numeric elem = (Numeric)dest;
        if (values[i].sign == NUMERIC_NAN) {
            SET_VARSIZE(elem, NUMERIC_HDRSZ);
            elem->n_weight = 0;
            elem->n_sign_dscale = NUMERIC_NAN;
        } else {
            pack_into(&values[i], elem);
        }
        memset(dest + len, 0, INTALIGN(len) - len);
        dest += INTALIGN(len);
    }
    return out;
}

/*
 * {N, sum of X, sum of X^2} and X, the new value.  The same values as the
 * general step (N + 1, the sum plus X, the squares' sum plus X * X at twice
 * X's display scale), computed on the working form without a function call
 * or array round trip per value.  The aggregate's own state is rewritten in
 * place when the new one is no longer (so most rows allocate nothing for
 * the state); otherwise, and for any other caller, a new array is made.
 */
static ArrayValue *do_numeric_accum(FunctionCallInfo fcinfo, ArrayValue *transarray, Datum newval)
{
    Numeric x_num = DatumGetNumeric(newval);
    Numeric state[3];
    if (NUMERIC_IS_NAN(x_num) || !moments_state_values(transarray, state))
        return numeric_accum_general(transarray, newval);

    NumericVar n = {}, sum = {}, sq = {}, x = {};
    init_var_from_num(state[0], &n);
    init_var_from_num(state[1], &sum);
    init_var_from_num(state[2], &sq);
    init_var_from_num(x_num, &x);
    NumericVar result[3] = {};
    moments_step(&n, &sum, &sq, &x, result);
    int size = moments_state_size(result);
    bool in_place = called_by_aggregate(fcinfo) && size <= ARR_SIZE(transarray);
    ArrayValue *out = moments_state_write(in_place ? transarray : nullptr, result, size);
    for (NumericVar &r : result)
        free_var(&r);
    return out;
}

Datum numeric_accum(ZQ_FUNCTION_ARGS)
{
    ZQ_RETURN_ARRAYVALUE_P(
        do_numeric_accum(fcinfo, ZQ_GETARG_ARRAYVALUE_P(0), ZQ_GETARG_DATUM(1)));
}

Datum int2_accum(ZQ_FUNCTION_ARGS)
{
    Datum x = DirectFunctionCall1(int2_numeric, ZQ_GETARG_DATUM(1));
    ZQ_RETURN_ARRAYVALUE_P(do_numeric_accum(fcinfo, ZQ_GETARG_ARRAYVALUE_P(0), x));
}

Datum int4_accum(ZQ_FUNCTION_ARGS)
{
    Datum x = DirectFunctionCall1(int4_numeric, ZQ_GETARG_DATUM(1));
    ZQ_RETURN_ARRAYVALUE_P(do_numeric_accum(fcinfo, ZQ_GETARG_ARRAYVALUE_P(0), x));
}

Datum int8_accum(ZQ_FUNCTION_ARGS)
{
    Datum x = DirectFunctionCall1(int8_numeric, ZQ_GETARG_DATUM(1));
    ZQ_RETURN_ARRAYVALUE_P(do_numeric_accum(fcinfo, ZQ_GETARG_ARRAYVALUE_P(0), x));
}

Datum numeric_avg(ZQ_FUNCTION_ARGS)
{
    Datum values[3];
    numeric_state_values(ZQ_GETARG_ARRAYVALUE_P(0), values);
    /* No rows: N is zero, with no digits. */
    if (NUMERIC_NDIGITS(DatumGetNumeric(values[0])) == 0)
        ZQ_RETURN_NULL();
    return DirectFunctionCall2(numeric_div, values[1], values[0]);
}

/*
 * The sample variance of a state, (N * sum(X^2) - sum(X)^2) / (N * (N-1)),
 * into *result; false when it is null (N <= 1).  NaN inputs give NaN.  The
 * squares are computed at twice the sum's display scale; a numerator that
 * rounding made zero or negative gives 0.
 */
static bool state_variance(FunctionCallInfo fcinfo, NumericVar *result)
{
    Datum values[3];
    numeric_state_values(ZQ_GETARG_ARRAYVALUE_P(0), values);
    Numeric n_num = DatumGetNumeric(values[0]);
    Numeric sum_num = DatumGetNumeric(values[1]);
    Numeric sq_num = DatumGetNumeric(values[2]);

    if (NUMERIC_IS_NAN(n_num) || NUMERIC_IS_NAN(sum_num) || NUMERIC_IS_NAN(sq_num)) {
        set_var_from_var(&const_nan, result);
        return true;
    }

    NumericVar n = {};
    NumericVar sum = {};
    NumericVar sq = {};
    init_var_from_num(n_num, &n);
    init_var_from_num(sum_num, &sum);
    init_var_from_num(sq_num, &sq);
    if (cmp_var(&n, &const_one) <= 0)
        return false;

    NumericVar sum_squared = {};
    NumericVar n_times_sq = {};
    NumericVar denominator = {};
    int rscale = sum.dscale * 2;
    mul_var(&sum, &sum, &sum_squared, rscale);
    mul_var(&n, &sq, &n_times_sq, rscale);
    sub_var(&n_times_sq, &sum_squared, &n_times_sq);

    if (cmp_var(&n_times_sq, &const_zero) <= 0) {
        set_var_from_var(&const_zero, result);
    } else {
        sub_var(&n, &const_one, &denominator);
        mul_var(&n, &denominator, &denominator, 0);
        div_var(&n_times_sq, &denominator, result, select_div_scale(&n_times_sq, &denominator),
                true);
    }
    free_var(&sum_squared);
    free_var(&n_times_sq);
    free_var(&denominator);
    return true;
}

Datum numeric_variance(ZQ_FUNCTION_ARGS)
{
    NumericVar result = {};
    if (!state_variance(fcinfo, &result))
        ZQ_RETURN_NULL();
    ZQ_RETURN_NUMERIC(steal_result(&result));
}

Datum numeric_stddev(ZQ_FUNCTION_ARGS)
{
    NumericVar result = {};
    if (!state_variance(fcinfo, &result))
        ZQ_RETURN_NULL();
    if (result.sign != NUMERIC_NAN)
        sqrt_var(&result, &result, result.dscale);
    ZQ_RETURN_NUMERIC(steal_result(&result));
}

/* ---- The integer average state {count, sum} ---- */

/* A 40-byte one-dimensional int8 array of two elements: the only shape the
 * averages accept. */
static const int INT8_AVG_STATE_SIZE = ARR_OVERHEAD(1) + 2 * (int)sizeof(int64);

static char *int8_avg_state_data(ArrayValue *transarray)
{
    if (ARR_SIZE(transarray) != INT8_AVG_STATE_SIZE || ARR_NDIM(transarray) != 1 ||
        ARR_DIMS(transarray)[0] != 2 || ARR_ELEMTYPE(transarray) != INT8OID)
        elog(ERROR, "expected 2-element int8 array");
    return ARR_DATA_PTR(transarray);
}

/* {count, sum}; the int8s may sit at a 4-aligned address, so they are
 * copied, never cast. */
struct Int8AvgState {
    int64 count;
    int64 sum;
};
static_assert(sizeof(Int8AvgState) == 2 * sizeof(int64));

static Datum int_avg_step(FunctionCallInfo fcinfo, int64 newval)
{
    /* The aggregate's own state may be changed; anyone else's is copied. */
    ArrayValue *transarray =
        called_by_aggregate(fcinfo) ? ZQ_GETARG_ARRAYVALUE_P(0) : ZQ_GETARG_ARRAYVALUE_P_COPY(0);
    char *data = int8_avg_state_data(transarray);
    Int8AvgState state;
    memcpy(&state, data, sizeof(state));
    state.count = int_checked_add<int64>(state.count, 1, int8_sum_out_of_range);
    state.sum = int_checked_add<int64>(state.sum, newval, int8_sum_out_of_range);
    memcpy(data, &state, sizeof(state));
    ZQ_RETURN_ARRAYVALUE_P(transarray);
}

Datum int2_avg_accum(ZQ_FUNCTION_ARGS)
{
    return int_avg_step(fcinfo, ZQ_GETARG_INT16(1));
}

Datum int4_avg_accum(ZQ_FUNCTION_ARGS)
{
    return int_avg_step(fcinfo, ZQ_GETARG_INT32(1));
}

Datum int8_avg(ZQ_FUNCTION_ARGS)
{
    Int8AvgState state;
    memcpy(&state, int8_avg_state_data(ZQ_GETARG_ARRAYVALUE_P(0)), sizeof(state));
    if (state.count == 0)
        ZQ_RETURN_NULL();
    Datum count = DirectFunctionCall1(int8_numeric, Int64GetDatum(state.count));
    Datum sum = DirectFunctionCall1(int8_numeric, Int64GetDatum(state.sum));
    return DirectFunctionCall2(numeric_div, sum, count);
}
