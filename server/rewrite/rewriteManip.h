/*
 * Query tree manipulation for the rewriter: shifting and replacing
 * range-table positions, changing nesting levels, tests of what a tree
 * uses, and splicing conditions and NEW values into rule actions.
 */
#ifndef ZQ_REWRITE_REWRITEMANIP_H
#define ZQ_REWRITE_REWRITEMANIP_H

#include "server/nodes/parsenodes.h"

/* Positions of the pseudo-relations in a stored rule action. */
constexpr int PRS2_OLD_VARNO = 1;
constexpr int PRS2_NEW_VARNO = 2;

/* Adds offset to every range-table position at sublevels_up. */
void OffsetVarNodes(Node *node, int offset, int sublevels_up);
/* Replaces position rt_index by new_index at sublevels_up. */
void ChangeVarNodes(Node *node, int rt_index, int new_index, int sublevels_up);
/* Adds delta_sublevels_up to the levels of Vars and Aggrefs at or above
 * min_sublevels_up. */
void IncrementVarSublevelsUp(Node *node, int delta_sublevels_up, int min_sublevels_up);

/* True when anything at sublevels_up refers to position rt_index. */
bool rangeTableEntry_used(Node *node, int rt_index, int sublevels_up);
/* True when a Var at sublevels_up refers to column attno of rt_index. */
bool attribute_used(Node *node, int rt_index, int attno, int sublevels_up);
/* True when the tree holds an aggregate of its own level. */
bool checkExprHasAggs(Node *node);
/* True when the tree holds a SubLink (range-table sub-queries of a Query
 * are not searched). */
bool checkExprHasSubLink(Node *node);

/* The query of a rule action that holds *OLD* and *NEW*: the action
 * itself, or the SELECT of an INSERT ... SELECT action.  When subquery_ptr
 * is given it is set to the place that holds that SELECT (or null). */
Query *getInsertSelectQuery(Query *parsetree, Query ***subquery_ptr);

/* ANDs a copy of qual into the query's WHERE clause. */
void AddQual(Query *parsetree, Node *qual);
/* ANDs "qual IS NOT TRUE" into the query's WHERE clause. */
void AddInvertedQual(Query *parsetree, Node *qual);

/* Replaces the references to target_varno at sublevels_up by the
 * expressions of targetlist (a new tree is returned; node is unchanged).
 * A column missing from the target list becomes, for an UPDATE event, the
 * same column of update_varno, else a null of its type. */
Node *ResolveNew(Node *node, int target_varno, int sublevels_up, RangeTblEntry *target_rte,
                 List *targetlist, int event, int update_varno);

#endif
