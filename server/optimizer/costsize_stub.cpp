/*
 * Least version of the cost model until the planner exists: its settings
 * with their built-in defaults.
 */
#include "server/optimizer/cost.h"

bool enable_seqscan = true;
bool enable_indexscan = true;
bool enable_bitmapscan = true;
bool enable_tidscan = true;
bool enable_sort = true;
bool enable_hashagg = true;
bool enable_nestloop = true;
bool enable_mergejoin = true;
bool enable_hashjoin = true;
double effective_cache_size = 1000;
double random_page_cost = 4;
double cpu_tuple_cost = 0.01;
double cpu_index_tuple_cost = 0.001;
double cpu_operator_cost = 0.0025;
