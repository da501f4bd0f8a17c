/*
 * The Sort plan node: every row of its subplan, sorted on the plan's
 * columns by their ordering operators.
 */
#ifndef ZQ_EXECUTOR_NODESORT_H
#define ZQ_EXECUTOR_NODESORT_H

#include "server/nodes/execnodes.h"

int ExecCountSlotsSort(Sort *node);
SortState *ExecInitSort(Sort *node, ExecutorState *estate);
TupleTableSlot *ExecSort(SortState *node);
void ExecEndSort(SortState *node);
void ExecReScanSort(SortState *node, ExprContext *exprCtxt);
void ExecSortMarkPos(SortState *node);
void ExecSortRestrPos(SortState *node);

#endif
