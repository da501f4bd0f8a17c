/*
 * Query tree manipulation for the rewriter.  (Least version in
 * rewriteManip_stub.cpp until the rewriter exists: what the planner's
 * helpers need.)
 */
#ifndef ZQ_REWRITE_REWRITEMANIP_H
#define ZQ_REWRITE_REWRITEMANIP_H

#include "server/nodes/primnodes.h"

/* Adds delta to varlevelsup / agglevelsup of references at or above
 * min_sublevels_up (counted from the starting level; entering a sub-Query
 * raises the minimum by one).  Changes the tree in place. */
void IncrementVarSublevelsUp(Node *node, int delta_sublevels_up, int min_sublevels_up);

/* Renumbers, in place, the Vars of range-table index rt_index at
 * sublevels_up to new_index (expression trees only). */
void ChangeVarNodes(Node *node, int rt_index, int new_index, int sublevels_up);

#endif
