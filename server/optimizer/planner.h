/*
 * The planner's entry point.  Least version in planner_stub.cpp until the
 * planner exists.
 */
#ifndef ZQ_OPTIMIZER_PLANNER_H
#define ZQ_OPTIMIZER_PLANNER_H

#include "server/nodes/params.h"
#include "server/nodes/parsenodes.h"

struct Plan;

struct Plan *planner(Query *parse, bool isCursor, int cursorOptions, ParamListInfo boundParams);

#endif
