/*
 * Preparation of a query level for planning: the join tree
 * (prep/prepjointree.cpp), the target list (prep/preptlist.cpp),
 * inheritance sets (prep/prepinherit.cpp) and set operations
 * (prep/prepunion.cpp).
 */
#ifndef ZQ_OPTIMIZER_PREP_H
#define ZQ_OPTIMIZER_PREP_H

#include "server/nodes/relation.h"

/* The target list completed for the executor: every column in order for
 * INSERT and UPDATE, junk row-identity columns for UPDATE, DELETE and row
 * locks (prep/preptlist.cpp). */
List *preprocess_targetlist(PlannerInfo *root, List *tlist);

/* ---- join tree (prepjointree.cpp) ---- */
/* WHERE with the IN sub-selects at its top turned into joins. */
Node *pull_up_IN_clauses(PlannerInfo *root, Node *node);
/* The join tree with simple sub-selects in FROM merged into the query. */
Node *pull_up_subqueries(PlannerInfo *root, Node *jtnode, bool below_outer_join);
/* Turns outer joins that strict conditions above make inner (or
 * one-sided) into such, in the tree and in the join entries. */
void reduce_outer_joins(PlannerInfo *root);
/* Nested FROM lists and inner JOINs flattened within the collapse
 * limits. */
Node *simplify_jointree(PlannerInfo *root, Node *jtnode);
/* The base relations under the join with that range-table index. */
Bitmapset *get_relids_for_join(PlannerInfo *root, int joinrelid);

/* ---- inheritance (prepinherit.cpp) ---- */
/* The relation and all its descendants, each once, breadth-first. */
List *find_all_inheritors(Oid parentrel);
/* The range-table indexes of the members of the entry's inheritance set
 * (its own first), or NIL when it is planned as a plain relation. */
List *expand_inherited_rtentry(PlannerInfo *root, Index rti);
/* The tree with the parent's Vars turned into the member's. */
Node *adjust_inherited_attrs(Node *node, Index old_rt_index, Oid old_relid, Index new_rt_index,
                             Oid new_relid);

/* ---- set operations (prepunion.cpp) ---- */
/* The plan of a set-operation query; *sortClauses receives the order its
 * output has. */
struct Plan *plan_set_operations(PlannerInfo *root, double tuple_fraction, List **sortClauses);

#endif
