/*
 * The MergeJoin plan node: two inputs sorted on the merge clauses' keys,
 * joined by walking them in step.
 */
#ifndef ZQ_EXECUTOR_NODEMERGEJOIN_H
#define ZQ_EXECUTOR_NODEMERGEJOIN_H

#include "server/nodes/execnodes.h"

int ExecCountSlotsMergeJoin(MergeJoin *node);
MergeJoinState *ExecInitMergeJoin(MergeJoin *node, ExecutorState *estate);
TupleTableSlot *ExecMergeJoin(MergeJoinState *node);
void ExecEndMergeJoin(MergeJoinState *node);
void ExecReScanMergeJoin(MergeJoinState *node, ExprContext *exprCtxt);

#endif
