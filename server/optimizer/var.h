/*
 * Var collectors: which relations and columns an expression refers to.
 * Least versions in var_stub.cpp until the planner's Var helpers exist.
 */
#ifndef ZQ_OPTIMIZER_VAR_H
#define ZQ_OPTIMIZER_VAR_H

#include "server/nodes/primnodes.h"

struct Bitmapset;
struct List;

/* Range-table indexes of the Vars of the current query level. */
struct Bitmapset *pull_varnos(Node *node);
/* Whether the expression holds a Var of the current query level. */
bool contain_var_clause(Node *node);
/* The Var nodes themselves (not copies) of the current level, or of all
 * levels when includeUpperVars. */
struct List *pull_var_clause(Node *node, bool includeUpperVars);

#endif
