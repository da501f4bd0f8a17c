/*
 * The planner's cost model: the cost constants and the switches that let
 * users rule out kinds of plan step (settings enable_*).  The definitions
 * are least versions in costsize_stub.cpp until the planner exists.
 */
#ifndef ZQ_OPTIMIZER_COST_H
#define ZQ_OPTIMIZER_COST_H

/* Switches of the plan step kinds (settings enable_seqscan ...). */
extern bool enable_seqscan, enable_indexscan, enable_bitmapscan, enable_tidscan, enable_sort,
    enable_hashagg, enable_nestloop, enable_mergejoin, enable_hashjoin;

/* Pages of disk cache the planner assumes, and the cost constants. */
extern double effective_cache_size, random_page_cost, cpu_tuple_cost, cpu_index_tuple_cost,
    cpu_operator_cost;

#endif
