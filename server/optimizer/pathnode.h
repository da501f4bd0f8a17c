/*
 * Planner relations (util/relnode.cpp), join clause lists
 * (util/joininfo.cpp), and paths with their comparison and constructors
 * (util/pathnode.cpp).
 */
#ifndef ZQ_OPTIMIZER_PATHNODE_H
#define ZQ_OPTIMIZER_PATHNODE_H

#include "server/access/common/sdir.h"
#include "server/nodes/relation.h"

/* Which cost a comparison looks at first. */
enum CostSelector { STARTUP_COST = 0, TOTAL_COST = 1 };

/* ---- path comparison and path lists ---- */
int compare_path_costs(Path *path1, Path *path2, CostSelector criterion);
int compare_fuzzy_path_costs(Path *path1, Path *path2, CostSelector criterion);
int compare_fractional_path_costs(Path *path1, Path *path2, double fraction);
void set_cheapest(RelOptInfo *parent_rel);
void add_path(RelOptInfo *parent_rel, Path *new_path);

/* ---- path constructors ---- */
Path *create_seqscan_path(PlannerInfo *root, RelOptInfo *rel);
/* With isjoininner set, the index conditions include join clauses. Plan creation then adds the
   path's indexclauses to the clauses the scan must satisfy, and a nested loop above drops the join
   clauses they make redundant. */
IndexPath *create_index_path(PlannerInfo *root, IndexOptInfo *index, List *clause_groups,
                             List *pathkeys, ScanDirection indexscandir, bool isjoininner);
BitmapHeapPath *create_bitmap_heap_path(PlannerInfo *root, RelOptInfo *rel, Path *bitmapqual,
                                        bool isjoininner);
/* Members may be index paths or further AND and OR paths, to any depth. Plan creation recurses
   through them and raises an error on any other node type. */
BitmapAndPath *create_bitmap_and_path(PlannerInfo *root, RelOptInfo *rel, List *bitmapquals);
BitmapOrPath *create_bitmap_or_path(PlannerInfo *root, RelOptInfo *rel, List *bitmapquals);
TidPath *create_tidscan_path(PlannerInfo *root, RelOptInfo *rel, List *tideval);
/* An empty subpaths list is valid and is planned as a Result with a constant false condition,
   which returns no rows. */
AppendPath *create_append_path(RelOptInfo *rel, List *subpaths);
/* Plan creation accepts a null rel, which gives an empty target list, and a null subpath, which
   gives a Result without input. */
ResultPath *create_result_path(RelOptInfo *rel, Path *subpath, List *constantqual);
MaterialPath *create_material_path(RelOptInfo *rel, Path *subpath);
/* Whether every expression's type has a hashable equality operator. */
bool hash_safe_tlist(List *exprs);
/* Unless the path's method is UNIQUE_PATH_NOOP, planning it needs an entry in root->in_info_list
   whose righthand set equals the relation's relids, and fails with an error otherwise. */
UniquePath *create_unique_path(PlannerInfo *root, RelOptInfo *rel, Path *subpath);
Path *create_subqueryscan_path(RelOptInfo *rel, List *pathkeys);
Path *create_functionscan_path(PlannerInfo *root, RelOptInfo *rel);
NestPath *create_nestloop_path(PlannerInfo *root, RelOptInfo *joinrel, JoinType jointype,
                               Path *outer_path, Path *inner_path, List *restrict_clauses,
                               List *pathkeys);
/* Sort keys left NIL mean that the input path already has the needed order, so no Sort is put on
   that side. The mergeclauses are taken out of the restrict_clauses when the plan is built. */
MergePath *create_mergejoin_path(PlannerInfo *root, RelOptInfo *joinrel, JoinType jointype,
                                 Path *outer_path, Path *inner_path, List *restrict_clauses,
                                 List *pathkeys, List *mergeclauses, List *outersortkeys,
                                 List *innersortkeys);
/* The inner path is the one loaded into the hash table, so its plan is narrowed to the needed
   columns. */
HashPath *create_hashjoin_path(PlannerInfo *root, RelOptInfo *joinrel, JoinType jointype,
                               Path *outer_path, Path *inner_path, List *restrict_clauses,
                               List *hashclauses);

/* ---- planner relations (relnode.cpp) ---- */
RelOptInfo *build_base_rel(PlannerInfo *root, int relid);
RelOptInfo *build_other_rel(PlannerInfo *root, int relid);
RelOptInfo *find_base_rel(PlannerInfo *root, int relid);
RelOptInfo *find_join_rel(PlannerInfo *root, Bitmapset *relids);
RelOptInfo *build_join_rel(PlannerInfo *root, Bitmapset *joinrelids, RelOptInfo *outer_rel,
                           RelOptInfo *inner_rel, JoinType jointype, List **restrictlist_ptr);

/* ---- join clause lists (joininfo.cpp) ---- */
bool have_relevant_joinclause(RelOptInfo *rel1, RelOptInfo *rel2);
void add_join_clause_to_rels(PlannerInfo *root, RestrictInfo *restrictinfo,
                             Bitmapset *join_relids);
void remove_join_clause_from_rels(PlannerInfo *root, RestrictInfo *restrictinfo,
                                  Bitmapset *join_relids);

#endif
