/*
 * Least version of the planner's main steps until the planner exists: its
 * settings with their built-in defaults.
 */
#include "server/optimizer/planmain.h"

int from_collapse_limit = 8;
int join_collapse_limit = 8;
bool constraint_exclusion = false;
struct ParamListInfoData *PlannerBoundParamList = nullptr;
int PlannerQueryLevel = 0;
