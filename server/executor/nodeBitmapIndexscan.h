/*
 * The bitmap-producing plan nodes: BitmapIndexScan collects the tuple ids
 * of one index's matches into a TID bitmap; BitmapAnd and BitmapOr
 * intersect and unite their inputs' bitmaps.  They return a bitmap through
 * MultiExecProcNode, never rows.
 */
#ifndef ZQ_EXECUTOR_NODEBITMAPINDEXSCAN_H
#define ZQ_EXECUTOR_NODEBITMAPINDEXSCAN_H

#include "server/nodes/execnodes.h"

int ExecCountSlotsBitmapIndexScan(BitmapIndexScan *node);
BitmapIndexScanState *ExecInitBitmapIndexScan(BitmapIndexScan *node, ExecutorState *estate);
Node *MultiExecBitmapIndexScan(BitmapIndexScanState *node);
void ExecEndBitmapIndexScan(BitmapIndexScanState *node);
void ExecBitmapIndexReScan(BitmapIndexScanState *node, ExprContext *exprCtxt);

int ExecCountSlotsBitmapAnd(BitmapAnd *node);
BitmapAndState *ExecInitBitmapAnd(BitmapAnd *node, ExecutorState *estate);
Node *MultiExecBitmapAnd(BitmapAndState *node);
void ExecEndBitmapAnd(BitmapAndState *node);
void ExecReScanBitmapAnd(BitmapAndState *node, ExprContext *exprCtxt);

int ExecCountSlotsBitmapOr(BitmapOr *node);
BitmapOrState *ExecInitBitmapOr(BitmapOr *node, ExecutorState *estate);
Node *MultiExecBitmapOr(BitmapOrState *node);
void ExecEndBitmapOr(BitmapOrState *node);
void ExecReScanBitmapOr(BitmapOrState *node, ExprContext *exprCtxt);

#endif
