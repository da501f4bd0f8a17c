/*
 * Preparation of the join tree for planning.  (Least version in
 * prepjointree_stub.cpp until the planner's preparation steps exist.)
 */
#ifndef ZQ_OPTIMIZER_PREP_H
#define ZQ_OPTIMIZER_PREP_H

#include "server/nodes/relation.h"

/* The base relations under the join with that range-table index. */
Bitmapset *get_relids_for_join(PlannerInfo *root, int joinrelid);

#endif
