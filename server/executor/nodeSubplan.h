/*
 * Sub-plan evaluation: sub-selects inside expressions, run per evaluation,
 * through a hash table of their rows, or once as init plans that set plan
 * parameters.
 */
#ifndef ZQ_EXECUTOR_NODESUBPLAN_H
#define ZQ_EXECUTOR_NODESUBPLAN_H

#include "server/nodes/execnodes.h"

void ExecInitSubPlan(SubPlanState *node, ExecutorState *estate);
Datum ExecSubPlan(ExprState *node, ExprContext *econtext, bool *isNull, ExprDoneCond *isDone);
void ExecEndSubPlan(SubPlanState *node);
void ExecReScanSetParamPlan(SubPlanState *node, PlanState *parent);
void ExecSetParamPlan(SubPlanState *node, ExprContext *econtext);

#endif
