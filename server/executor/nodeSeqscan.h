/*
 * The sequential scan plan node: a table read in storage order.
 */
#ifndef ZQ_EXECUTOR_NODESEQSCAN_H
#define ZQ_EXECUTOR_NODESEQSCAN_H

#include "server/nodes/execnodes.h"

int ExecCountSlotsSeqScan(SeqScan *node);
SeqScanState *ExecInitSeqScan(SeqScan *node, ExecutorState *estate);
TupleTableSlot *ExecSeqScan(SeqScanState *node);
void ExecEndSeqScan(SeqScanState *node);
void ExecSeqReScan(SeqScanState *node, ExprContext *exprCtxt);
void ExecSeqMarkPos(SeqScanState *node);
void ExecSeqRestrPos(SeqScanState *node);

#endif
