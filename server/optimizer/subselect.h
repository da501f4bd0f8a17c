/*
 * Sub-selects in expressions: IN sub-selects turned into joins, sub-links
 * turned into sub-plans, outer references turned into parameters, and the
 * parameter sets of finished plans (subselect.cpp).
 */
#ifndef ZQ_OPTIMIZER_SUBSELECT_H
#define ZQ_OPTIMIZER_SUBSELECT_H

#include "server/nodes/relation.h"

/* The join condition replacing an IN sub-select at the top of WHERE, or
 * null when it stays a sub-link. */
Node *convert_IN_to_join(PlannerInfo *root, SubLink *sublink);
/* The expression with its sub-links planned as sub-plans. */
Node *SS_process_sublinks(Node *expr, bool isQual);
/* The expression with references to outer query levels made parameters. */
Node *SS_replace_correlation_vars(Node *expr);
/* Sets the parameter sets of a finished plan tree. */
void SS_finalize_plan(struct Plan *plan, List *rtable);
/* The parameter that an init-plan running the finished plan once sets. */
Param *SS_make_initplan_from_plan(PlannerInfo *root, struct Plan *plan, Oid resulttype);

#endif
