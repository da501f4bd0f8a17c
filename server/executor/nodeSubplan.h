/*
 * Sub-plan evaluation.  Least version in nodeSubplan_stub.cpp: sub-plans
 * are refused with "subplans are not available yet".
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
