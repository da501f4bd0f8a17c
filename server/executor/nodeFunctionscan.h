/*
 * The FunctionScan plan node: the rows of a function called in FROM.
 */
#ifndef ZQ_EXECUTOR_NODEFUNCTIONSCAN_H
#define ZQ_EXECUTOR_NODEFUNCTIONSCAN_H

#include "server/nodes/execnodes.h"

int ExecCountSlotsFunctionScan(FunctionScan *node);
FunctionScanState *ExecInitFunctionScan(FunctionScan *node, ExecutorState *estate);
TupleTableSlot *ExecFunctionScan(FunctionScanState *node);
void ExecEndFunctionScan(FunctionScanState *node);
void ExecFunctionReScan(FunctionScanState *node, ExprContext *exprCtxt);
void ExecFunctionMarkPos(FunctionScanState *node);
void ExecFunctionRestrPos(FunctionScanState *node);

#endif
