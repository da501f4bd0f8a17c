/*
 * Path keys: equivalence sets of expressions, canonical sort keys and the
 * operations on them (path/pathkeys.cpp); index path helpers.
 */
#ifndef ZQ_OPTIMIZER_PATHS_H
#define ZQ_OPTIMIZER_PATHS_H

#include "server/access/common/sdir.h"
#include "server/nodes/relation.h"
#include "server/optimizer/pathnode.h"

/* Results of compare_pathkeys. */
enum PathKeysComparison {
    PATHKEYS_EQUAL = 0,     /* the same order */
    PATHKEYS_BETTER1 = 1,   /* the first is longer and starts with the second */
    PATHKEYS_BETTER2 = 2,   /* the second is longer and starts with the first */
    PATHKEYS_DIFFERENT = 3, /* neither satisfies the other */
};

/* ---- index paths (indxpath.cpp) ---- */
/* Marks the partial indexes whose predicate the restrictions imply. */
void check_partial_indexes(PlannerInfo *root, RelOptInfo *rel);
/* Adds the index and bitmap heap scan paths of a base relation. */
void create_index_paths(PlannerInfo *root, RelOptInfo *rel);
/* The cheapest inner index or bitmap scan given the outer relations, or
 * null. */
Path *best_inner_indexscan(PlannerInfo *root, RelOptInfo *rel, Bitmapset *outer_relids,
                           JoinType jointype);
/* One clause group per index column: the clauses usable on it. */
List *group_clauses_by_indexkey(IndexOptInfo *index, List *clauses, List *outer_clauses,
                                Bitmapset *outer_relids, bool *found_clause);
bool match_index_to_operand(Node *operand, int indexcol, IndexOptInfo *index);
List *flatten_clausegroups_list(List *clausegroups);
/* The executable index conditions of the clause groups of an index path. */
List *expand_indexqual_conditions(IndexOptInfo *index, List *clausegroups);
/* Adds to the relation, for each OR join clause whose every arm restricts
 * it, the OR of those restrictions (so its scan filters early and index
 * paths can answer it), correcting the join clause's selectivity; true
 * when it added any (util/orclauses.cpp). */
bool create_or_index_quals(PlannerInfo *root, RelOptInfo *rel);

/* ---- join paths (joinpath.cpp) ---- */
void add_paths_to_joinrel(PlannerInfo *root, RelOptInfo *joinrel, RelOptInfo *outerrel,
                          RelOptInfo *innerrel, JoinType jointype, List *restrictlist);

/* ---- relation-level path search (allpaths.cpp, joinrels.cpp) ---- */
RelOptInfo *make_one_rel(PlannerInfo *root);
List *make_rels_by_joins(PlannerInfo *root, int level, List **joinrels);
RelOptInfo *make_join_rel(PlannerInfo *root, RelOptInfo *rel1, RelOptInfo *rel2,
                          JoinType jointype);

/* ---- TID scans (tidpath.cpp) ---- */
/* Offers a TID scan when a restriction fixes the relation's ctid values. */
void create_tidscan_paths(PlannerInfo *root, RelOptInfo *rel);

/* ---- path keys ---- */
PathKeyItem *makePathKeyItem(Node *key, Oid sortop, bool checkType);
void add_equijoined_keys(PlannerInfo *root, RestrictInfo *restrictinfo);
bool exprs_known_equal(PlannerInfo *root, Node *item1, Node *item2);
void generate_implied_equalities(PlannerInfo *root);
List *canonicalize_pathkeys(PlannerInfo *root, List *pathkeys);
PathKeysComparison compare_pathkeys(List *keys1, List *keys2);
bool pathkeys_contained_in(List *keys1, List *keys2);
Path *get_cheapest_path_for_pathkeys(List *paths, List *pathkeys, CostSelector cost_criterion);
Path *get_cheapest_fractional_path_for_pathkeys(List *paths, List *pathkeys, double fraction);
List *build_index_pathkeys(PlannerInfo *root, IndexOptInfo *index, ScanDirection scandir,
                           bool canonical);
List *convert_subquery_pathkeys(PlannerInfo *root, RelOptInfo *rel, List *subquery_pathkeys);
List *build_join_pathkeys(PlannerInfo *root, RelOptInfo *joinrel, JoinType jointype,
                          List *outer_pathkeys);
List *make_pathkeys_for_sortclauses(List *sortclauses, List *tlist);
void cache_mergeclause_pathkeys(PlannerInfo *root, RestrictInfo *restrictinfo);
List *find_mergeclauses_for_pathkeys(PlannerInfo *root, List *pathkeys, List *restrictinfos);
List *make_pathkeys_for_mergeclauses(PlannerInfo *root, List *mergeclauses, RelOptInfo *rel);
int pathkeys_useful_for_ordering(PlannerInfo *root, List *pathkeys);
List *truncate_useless_pathkeys(PlannerInfo *root, RelOptInfo *rel, List *pathkeys);

#endif
