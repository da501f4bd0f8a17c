/*
 * The planner's entry point, the planning of one query level, and the
 * state shared across query levels (plan/planner.cpp).
 */
#ifndef ZQ_OPTIMIZER_PLANNER_H
#define ZQ_OPTIMIZER_PLANNER_H

#include "server/nodes/params.h"
#include "server/nodes/parsenodes.h"
#include "server/nodes/relation.h"

/* Executor parameters allocated for outer references and sub-plan
 * outputs so far; its length becomes the plan's nParamExec. */
extern List *PlannerParamList;
/* Init-plans collected for the query level being planned. */
extern List *PlannerInitPlan;
/* Numbers sub-plans; never reset, so ids are unique in the process. */
extern int PlannerPlanId;

/* The finished plan of a SELECT, INSERT, UPDATE or DELETE. */
struct Plan *planner(Query *parse, bool isCursor, int cursorOptions, ParamListInfo boundParams);
/* The plan of one query level; *subquery_pathkeys (when given) receives
 * the order of its output. */
struct Plan *subquery_planner(Query *parse, double tuple_fraction, List **subquery_pathkeys);

#endif
