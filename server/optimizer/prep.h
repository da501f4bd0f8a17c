/*
 * Preparation of the join tree for planning.  (Least version in
 * prepjointree_stub.cpp until the planner's preparation steps exist.)
 */
#ifndef ZQ_OPTIMIZER_PREP_H
#define ZQ_OPTIMIZER_PREP_H

#include "server/nodes/relation.h"

/* The target list completed for the executor: every column in order for
 * INSERT and UPDATE, junk row-identity columns for UPDATE, DELETE and row
 * locks (prep/preptlist.cpp). */
List *preprocess_targetlist(PlannerInfo *root, List *tlist);

/* The base relations under the join with that range-table index. */
Bitmapset *get_relids_for_join(PlannerInfo *root, int joinrelid);

#endif
