/*
 * The Agg plan node: aggregate functions over all input rows, per group of
 * sorted input, or per group of an in-memory hash table; and the Group
 * node, one row per group of sorted input.
 */
#ifndef ZQ_EXECUTOR_NODEAGG_H
#define ZQ_EXECUTOR_NODEAGG_H

#include "server/foundation/fmgr.h"
#include "server/nodes/execnodes.h"

int ExecCountSlotsAgg(Agg *node);
AggState *ExecInitAgg(Agg *node, ExecutorState *estate);
TupleTableSlot *ExecAgg(AggState *node);
void ExecEndAgg(AggState *node);
void ExecReScanAgg(AggState *node, ExprContext *exprCtxt);

/* Bytes per group of hashed aggregation with numAggs aggregates, for the
 * planner. */
Size hash_agg_entry_size(int numAggs);

/* The function-manager entry of every aggregate's own function row:
 * aggregates are only computed by Agg nodes. */
Datum aggregate_dummy(ZQ_FUNCTION_ARGS);

#endif
