/*
 * Var collectors and join-alias flattening.  Levels are counted relative to
 * the expression: when a walk enters a sub-Query the wanted level rises by
 * one.
 */
#ifndef ZQ_OPTIMIZER_VAR_H
#define ZQ_OPTIMIZER_VAR_H

#include "server/nodes/relation.h"

/* Range-table indexes of the current level's Vars (expression or Query). */
Bitmapset *pull_varnos(Node *node);
bool contain_var_reference(Node *node, int varno, int varattno, int levelsup);
/* A Var of the current level (sub-selects are not entered). */
bool contain_var_clause(Node *node);
bool contain_vars_of_level(Node *node, int levelsup);
bool contain_vars_above_level(Node *node, int levelsup);
/* Smallest level (relative to the expression) of any Var or Aggref; -1
 * when there is none. */
int find_minimum_var_level(Node *node);
/* The Var nodes themselves (not copies), of the current level or of all
 * levels; sub-selects are not entered. */
List *pull_var_clause(Node *node, bool includeUpperVars);
/* Replaces references to join entries by the joins' alias expressions; of
 * root only parse is read. */
Node *flatten_join_alias_vars(PlannerInfo *root, Node *node);

#endif
