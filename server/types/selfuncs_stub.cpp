/*
 * Least version of the index cost estimators (slot 12 of the zq_am rows)
 * until the planner's selectivity code exists: they are registered so that
 * the access method rows are complete, and refuse to run.
 */
#include "server/foundation/elog.h"
#include "server/foundation/fmgr.h"
#include "server/foundation/fmgrprotos.h"

[[noreturn]] static void cost_estimation_unavailable(void)
{
    ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                    errmsg("index cost estimation is not available yet")));
}

Datum btcostestimate(ZQ_FUNCTION_ARGS)
{
    (void)fcinfo;
    cost_estimation_unavailable();
}

Datum hashcostestimate(ZQ_FUNCTION_ARGS)
{
    (void)fcinfo;
    cost_estimation_unavailable();
}
