/*
 * The Result plan node: a target list computed without a table, or once
 * per row of an optional child, under an optional constant qualification.
 */
#ifndef ZQ_EXECUTOR_NODERESULT_H
#define ZQ_EXECUTOR_NODERESULT_H

#include "server/nodes/execnodes.h"

int ExecCountSlotsResult(Result *node);
ResultState *ExecInitResult(Result *node, ExecutorState *estate);
TupleTableSlot *ExecResult(ResultState *node);
void ExecEndResult(ResultState *node);
void ExecReScanResult(ResultState *node, ExprContext *exprCtxt);

#endif
