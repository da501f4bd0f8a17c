/*
 * Least version of sub-plan evaluation: a plan with a sub-plan is refused
 * when its states are built.
 */
#include "server/executor/nodeSubplan.h"

#include "server/foundation/elog.h"

[[noreturn]] static void NotYet()
{
    ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                    errmsg("subplans are not available yet")));
    abort();
}

void ExecInitSubPlan(SubPlanState *, ExecutorState *)
{
    NotYet();
}

Datum ExecSubPlan(ExprState *, ExprContext *, bool *, ExprDoneCond *)
{
    NotYet();
}

void ExecEndSubPlan(SubPlanState *) {}

void ExecReScanSetParamPlan(SubPlanState *, PlanState *)
{
    NotYet();
}

void ExecSetParamPlan(SubPlanState *, ExprContext *)
{
    NotYet();
}
