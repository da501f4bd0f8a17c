/*
 * The IndexScan plan node: a table read through one index; and the scan
 * key building that the bitmap index scan shares.
 */
#ifndef ZQ_EXECUTOR_NODEINDEXSCAN_H
#define ZQ_EXECUTOR_NODEINDEXSCAN_H

#include "server/access/common/scankey.h"
#include "server/nodes/execnodes.h"

int ExecCountSlotsIndexScan(IndexScan *node);
IndexScanState *ExecInitIndexScan(IndexScan *node, ExecutorState *estate);
TupleTableSlot *ExecIndexScan(IndexScanState *node);
void ExecEndIndexScan(IndexScanState *node);
void ExecIndexReScan(IndexScanState *node, ExprContext *exprCtxt);
void ExecIndexMarkPos(IndexScanState *node);
void ExecIndexRestrPos(IndexScanState *node);

/* Turns index conditions "column op value" into scan keys, one per clause
 * in list order; a value that is not a constant is prepared as a run-time
 * key (*runtimeKeyInfo[i]).  True when any run-time key exists; otherwise
 * *runtimeKeyInfo is null. */
bool ExecIndexBuildScanKeys(PlanState *planstate, List *quals, List *strategies, List *subtypes,
                            ExprState ***runtimeKeyInfo, ScanKey *scanKeys, int *numScanKeys);
/* Evaluates the run-time keys into the scan keys' arguments. */
void ExecIndexEvalRuntimeKeys(ExprContext *econtext, ExprState **run_keys, ScanKey scan_keys,
                              int n_keys);

#endif
