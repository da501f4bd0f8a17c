/*
 * The SubqueryScan plan node: the rows of a sub-select in FROM, run by a
 * nested executor state.
 */
#ifndef ZQ_EXECUTOR_NODESUBQUERYSCAN_H
#define ZQ_EXECUTOR_NODESUBQUERYSCAN_H

#include "server/nodes/execnodes.h"

int ExecCountSlotsSubqueryScan(SubqueryScan *node);
SubqueryScanState *ExecInitSubqueryScan(SubqueryScan *node, ExecutorState *estate);
TupleTableSlot *ExecSubqueryScan(SubqueryScanState *node);
void ExecEndSubqueryScan(SubqueryScanState *node);
void ExecSubqueryReScan(SubqueryScanState *node, ExprContext *exprCtxt);

#endif
