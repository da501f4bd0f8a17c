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

/* Whether ExecSeqScanCountRest may stand for reading the node's remaining
 * rows one by one: no condition, no projection, no instrumentation, no
 * recheck row, going forward. */
bool ExecSeqScanCanCount(SeqScanState *node);
/* Reads the rest of the scan and returns how many rows it had: the rows
 * that ExecSeqScan would have returned, without storing each one. */
int64 ExecSeqScanCountRest(SeqScanState *node);

#endif
