/*
 * The SetOp plan node: INTERSECT [ALL] and EXCEPT [ALL] over the sorted,
 * flagged rows of both inputs.
 */
#ifndef ZQ_EXECUTOR_NODESETOP_H
#define ZQ_EXECUTOR_NODESETOP_H

#include "server/nodes/execnodes.h"

int ExecCountSlotsSetOp(SetOp *node);
SetOpState *ExecInitSetOp(SetOp *node, ExecutorState *estate);
TupleTableSlot *ExecSetOp(SetOpState *node);
void ExecEndSetOp(SetOpState *node);
void ExecReScanSetOp(SetOpState *node, ExprContext *exprCtxt);

#endif
