/*
 * Aggregate support over integer and numeric values whose results are int8
 * or numeric: running sums of int2 and int4 values in an int8, and a
 * running numeric sum of int8 values.
 *
 * The sums are not strict: a null state means no row has been seen yet, and
 * a null input leaves the state as it is.  When the aggregate executor
 * calls (the call context is its AggState) the int8 state belongs to it and
 * is updated in place, so that summing allocates nothing per row; any other
 * caller gets a new value.  An int8 sum that would leave the int8 range is
 * an error rather than a wrapped result.
 */
#include "server/foundation/elog.h"
#include "server/foundation/fmgrprotos.h"
#include "server/foundation/palloc.h"
#include "server/nodes/execnodes.h"
#include "server/nodes/nodes.h"
#include "server/types/numeric_internal.h"
#include "server/types/numutils.h"

static bool called_as_aggregate(FunctionCallInfo fcinfo)
{
    return fcinfo->context != nullptr && IsA(fcinfo->context, AggState);
}

[[noreturn]] static void int8_sum_out_of_range()
{
    ereport(ERROR, (errcode(ERRCODE_NUMERIC_VALUE_OUT_OF_RANGE), errmsg("bigint out of range")));
    __builtin_unreachable();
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

    if (called_as_aggregate(fcinfo)) {
        int64 *state = (int64 *)ZQ_GETARG_POINTER(0);
        if (!ZQ_ARGISNULL(1)) {
            int64 sum = int_checked_add<int64>(*state, get_x(fcinfo), int8_sum_out_of_range);
            memcpy(state, &sum, sizeof(sum));
        }
        ZQ_RETURN_POINTER(state);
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
