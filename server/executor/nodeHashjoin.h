/*
 * The HashJoin plan node: outer rows probe a hash table of the inner rows
 * built by the Hash node below it.
 */
#ifndef ZQ_EXECUTOR_NODEHASHJOIN_H
#define ZQ_EXECUTOR_NODEHASHJOIN_H

#include "server/nodes/execnodes.h"

int ExecCountSlotsHashJoin(HashJoin *node);
HashJoinState *ExecInitHashJoin(HashJoin *node, ExecutorState *estate);
TupleTableSlot *ExecHashJoin(HashJoinState *node);
void ExecEndHashJoin(HashJoinState *node);
void ExecReScanHashJoin(HashJoinState *node, ExprContext *exprCtxt);

#endif
