/*
 * The TidScan plan node: rows fetched by their tuple identifiers.
 */
#ifndef ZQ_EXECUTOR_NODETIDSCAN_H
#define ZQ_EXECUTOR_NODETIDSCAN_H

#include "server/nodes/execnodes.h"

int ExecCountSlotsTidScan(TidScan *node);
TidScanState *ExecInitTidScan(TidScan *node, ExecutorState *estate);
TupleTableSlot *ExecTidScan(TidScanState *node);
void ExecEndTidScan(TidScanState *node);
void ExecTidReScan(TidScanState *node, ExprContext *exprCtxt);
void ExecTidMarkPos(TidScanState *node);
void ExecTidRestrPos(TidScanState *node);

#endif
