/*
 * Flat target-list helpers.
 */
#ifndef ZQ_OPTIMIZER_TLIST_H
#define ZQ_OPTIMIZER_TLIST_H

#include "server/nodes/parsenodes.h"

/* The first entry whose expression equals node, or null. */
TargetEntry *tlist_member(Node *node, List *targetlist);
/* A new target list of the current-level Vars of tlist, each once. */
List *flatten_tlist(List *tlist);
/* Appends copies of the Vars not yet present, numbered after the last. */
List *add_to_flat_tlist(List *tlist, List *vars);

TargetEntry *get_sortgroupclause_tle(SortClause *sortClause, List *targetList);
Node *get_sortgroupclause_expr(SortClause *sortClause, List *targetList);
List *get_sortgrouplist_exprs(List *sortClauses, List *targetList);

#endif
