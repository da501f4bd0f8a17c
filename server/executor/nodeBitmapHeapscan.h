/*
 * The BitmapHeapScan plan node: the table rows whose tuple ids the bitmap
 * below collected, visited in block order.
 */
#ifndef ZQ_EXECUTOR_NODEBITMAPHEAPSCAN_H
#define ZQ_EXECUTOR_NODEBITMAPHEAPSCAN_H

#include "server/nodes/execnodes.h"

int ExecCountSlotsBitmapHeapScan(BitmapHeapScan *node);
BitmapHeapScanState *ExecInitBitmapHeapScan(BitmapHeapScan *node, ExecutorState *estate);
TupleTableSlot *ExecBitmapHeapScan(BitmapHeapScanState *node);
void ExecEndBitmapHeapScan(BitmapHeapScanState *node);
void ExecBitmapHeapReScan(BitmapHeapScanState *node, ExprContext *exprCtxt);

#endif
