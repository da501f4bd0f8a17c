/*
 * The Unique plan node: drops adjacent duplicate rows of sorted input.
 */
#ifndef ZQ_EXECUTOR_NODEUNIQUE_H
#define ZQ_EXECUTOR_NODEUNIQUE_H

#include "server/nodes/execnodes.h"

int ExecCountSlotsUnique(Unique *node);
UniqueState *ExecInitUnique(Unique *node, ExecutorState *estate);
TupleTableSlot *ExecUnique(UniqueState *node);
void ExecEndUnique(UniqueState *node);
void ExecReScanUnique(UniqueState *node, ExprContext *exprCtxt);

#endif
