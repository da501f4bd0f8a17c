/*
 * The Group plan node: one row per group of sorted input, without
 * aggregates.
 */
#ifndef ZQ_EXECUTOR_NODEGROUP_H
#define ZQ_EXECUTOR_NODEGROUP_H

#include "server/nodes/execnodes.h"

int ExecCountSlotsGroup(Group *node);
GroupState *ExecInitGroup(Group *node, ExecutorState *estate);
TupleTableSlot *ExecGroup(GroupState *node);
void ExecEndGroup(GroupState *node);
void ExecReScanGroup(GroupState *node, ExprContext *exprCtxt);

#endif
