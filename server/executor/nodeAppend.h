/*
 * The Append plan node: the rows of several subplans one after another.
 */
#ifndef ZQ_EXECUTOR_NODEAPPEND_H
#define ZQ_EXECUTOR_NODEAPPEND_H

#include "server/nodes/execnodes.h"

int ExecCountSlotsAppend(Append *node);
AppendState *ExecInitAppend(Append *node, ExecutorState *estate);
TupleTableSlot *ExecAppend(AppendState *node);
void ExecEndAppend(AppendState *node);
void ExecReScanAppend(AppendState *node, ExprContext *exprCtxt);

#endif
