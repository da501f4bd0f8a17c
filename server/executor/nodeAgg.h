/*
 * Aggregation: what the planner needs to size a hashed aggregation (least
 * version in nodeAgg_stub.cpp until the Agg node exists).
 */
#ifndef ZQ_EXECUTOR_NODEAGG_H
#define ZQ_EXECUTOR_NODEAGG_H

#include "server/foundation/c.h"

/* Bytes of one hash table entry of a hashed aggregation with numAggs
 * aggregates, besides the grouping row and by-reference states. */
Size hash_agg_entry_size(int numAggs);

#endif
