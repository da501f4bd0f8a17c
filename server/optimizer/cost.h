/*
 * The planner's cost model: the unit costs and the switches that let users
 * discourage kinds of plan step (settings enable_*), the cost of every path
 * kind and upper operation, relation size estimates (path/costsize.cpp), and
 * clause selectivity (path/clausesel.cpp).
 *
 * Costs are in units of one sequential page fetch.  Every cost function
 * fills in the startup and total cost of the path it is handed.
 */
#ifndef ZQ_OPTIMIZER_COST_H
#define ZQ_OPTIMIZER_COST_H

#include "server/nodes/relation.h"

/* Added to the startup cost of a plan step whose enable_* switch is off:
 * large enough to lose against any alternative, small enough to be chosen
 * when there is none. */
constexpr Cost disable_cost = 1.0e8;

/* Switches of the plan step kinds (settings enable_seqscan ...). */
extern bool enable_seqscan, enable_indexscan, enable_bitmapscan, enable_tidscan, enable_sort,
    enable_hashagg, enable_nestloop, enable_mergejoin, enable_hashjoin;

/* Pages of disk cache the planner assumes, and the cost constants. */
extern double effective_cache_size, random_page_cost, cpu_tuple_cost, cpu_index_tuple_cost,
    cpu_operator_cost;

/* Row count clamped to at least 1 and rounded to an integer. */
double clamp_row_est(double nrows);

/* ---- scans ---- */
void cost_seqscan(Path *path, PlannerInfo *root, RelOptInfo *baserel);
void cost_index(IndexPath *path, PlannerInfo *root, IndexOptInfo *index, List *indexquals,
                bool is_injoin);
void cost_bitmap_heap_scan(Path *path, PlannerInfo *root, RelOptInfo *baserel, Path *bitmapqual,
                           bool is_injoin);
void cost_bitmap_and_node(BitmapAndPath *path, PlannerInfo *root);
void cost_bitmap_or_node(BitmapOrPath *path, PlannerInfo *root);
void cost_bitmap_tree_node(Path *path, Cost *cost, Selectivity *selec);
void cost_tidscan(Path *path, PlannerInfo *root, RelOptInfo *baserel, List *tideval);
void cost_subqueryscan(Path *path, RelOptInfo *baserel);
void cost_functionscan(Path *path, PlannerInfo *root, RelOptInfo *baserel);

/* ---- upper operations ---- */
void cost_sort(Path *path, PlannerInfo *root, List *pathkeys, Cost input_cost, double tuples,
               int width);
void cost_material(Path *path, Cost input_cost, double tuples, int width);
void cost_agg(Path *path, PlannerInfo *root, AggStrategy aggstrategy, int numAggs,
              int numGroupCols, double numGroups, Cost input_startup_cost, Cost input_total_cost,
              double input_tuples);
void cost_group(Path *path, PlannerInfo *root, int numGroupCols, double numGroups,
                Cost input_startup_cost, Cost input_total_cost, double input_tuples);

/* ---- joins ---- */
void cost_nestloop(NestPath *path, PlannerInfo *root);
void cost_mergejoin(MergePath *path, PlannerInfo *root);
void cost_hashjoin(HashPath *path, PlannerInfo *root);

/* Evaluation cost of a list of clauses (bare or RestrictInfos). */
void cost_qual_eval(QualCost *cost, List *quals);

/* ---- size estimates ---- */
void set_baserel_size_estimates(PlannerInfo *root, RelOptInfo *rel);
void set_joinrel_size_estimates(PlannerInfo *root, RelOptInfo *rel, RelOptInfo *outer_rel,
                                RelOptInfo *inner_rel, JoinType jointype, List *restrictlist);
void set_function_size_estimates(PlannerInfo *root, RelOptInfo *rel);

/* ---- clause selectivity (clausesel.cpp) ---- */
Selectivity clauselist_selectivity(PlannerInfo *root, List *clauses, int varRelid,
                                   JoinType jointype);
Selectivity clause_selectivity(PlannerInfo *root, Node *clause, int varRelid, JoinType jointype);

#endif
