/*
 * The NestLoop plan node: each outer row joined with every inner row, the
 * inner subplan rescanned per outer row with that row available to it.
 */
#ifndef ZQ_EXECUTOR_NODENESTLOOP_H
#define ZQ_EXECUTOR_NODENESTLOOP_H

#include "server/nodes/execnodes.h"

int ExecCountSlotsNestLoop(NestLoop *node);
NestLoopState *ExecInitNestLoop(NestLoop *node, ExecutorState *estate);
TupleTableSlot *ExecNestLoop(NestLoopState *node);
void ExecEndNestLoop(NestLoopState *node);
void ExecReScanNestLoop(NestLoopState *node, ExprContext *exprCtxt);

#endif
