/*
 * generate_series over int4 and int8: start, start + step, ... while not
 * past finish (bounds inclusive), one value per call.
 *
 * When the next step would leave the type's range the series ends after
 * the current value instead of wrapping around.
 */
#include "server/foundation/elog.h"
#include "server/foundation/fmgr.h"
#include "server/executor/funcapi.h"
#include "server/foundation/palloc.h"

namespace
{

template <typename T> struct SeriesState {
    T current;
    T finish;
    T step;
    bool exhausted; /* the next step left the range */
};

/* a + b, or false when the exact sum leaves T. */
template <typename T> bool add_checked(T a, T b, T *result)
{
    return !__builtin_add_overflow(a, b, result);
}

template <typename T, T (*GetArg)(FunctionCallInfo, int), Datum (*MakeDatum)(T)>
Datum generate_series_step(FunctionCallInfo fcinfo)
{
    if (fcinfo->flinfo->fn_extra == nullptr) {
        T start = GetArg(fcinfo, 0);
        T finish = GetArg(fcinfo, 1);
        T step = ZQ_NARGS() == 3 ? GetArg(fcinfo, 2) : 1;

        if (step == 0)
            ereport(ERROR, (errcode(ERRCODE_INVALID_PARAMETER_VALUE),
                            errmsg("step size may not equal zero")));

        MultiFuncCallContext *funcctx = init_MultiFuncCall(fcinfo);
        MemoryContext oldcontext = MemoryContextSwitchTo(funcctx->multi_call_memory_ctx);
        SeriesState<T> *state = (SeriesState<T> *)palloc(sizeof(SeriesState<T>));
        state->current = start;
        state->finish = finish;
        state->step = step;
        state->exhausted = false;
        funcctx->user_fctx = state;
        MemoryContextSwitchTo(oldcontext);
    }

    MultiFuncCallContext *funcctx = per_MultiFuncCall(fcinfo);
    SeriesState<T> *state = (SeriesState<T> *)funcctx->user_fctx;
    SetResultInfo *rsi = (SetResultInfo *)fcinfo->resultinfo;

    if (!state->exhausted && ((state->step > 0 && state->current <= state->finish) ||
                              (state->step < 0 && state->current >= state->finish))) {
        T result = state->current;
        if (!add_checked(state->current, state->step, &state->current))
            state->exhausted = true;
        funcctx->call_cntr++;
        rsi->isDone = ExprMultipleResult;
        return MakeDatum(result);
    }

    end_MultiFuncCall(fcinfo, funcctx);
    rsi->isDone = ExprEndResult;
    ZQ_RETURN_NULL();
}

int32 getarg_int32(FunctionCallInfo fcinfo, int n)
{
    return ZQ_GETARG_INT32(n);
}

int64 getarg_int64(FunctionCallInfo fcinfo, int n)
{
    return ZQ_GETARG_INT64(n);
}

Datum make_int32(int32 v)
{
    return Int32GetDatum(v);
}

} // namespace

Datum generate_series_step_int4(ZQ_FUNCTION_ARGS)
{
    return generate_series_step<int32, getarg_int32, make_int32>(fcinfo);
}

Datum generate_series_int4(ZQ_FUNCTION_ARGS)
{
    return generate_series_step_int4(fcinfo);
}

Datum generate_series_step_int8(ZQ_FUNCTION_ARGS)
{
    return generate_series_step<int64, getarg_int64, Int64GetDatum>(fcinfo);
}

Datum generate_series_int8(ZQ_FUNCTION_ARGS)
{
    return generate_series_step_int8(fcinfo);
}
