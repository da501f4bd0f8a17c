/*
 * The planner's main steps: how far sub-select FROM lists and explicit
 * JOINs are flattened, and whether CHECK constraints exclude inheritance
 * children.  Least versions in planmain_stub.cpp until the planner exists.
 */
#ifndef ZQ_OPTIMIZER_PLANMAIN_H
#define ZQ_OPTIMIZER_PLANMAIN_H

extern int from_collapse_limit, join_collapse_limit;
extern bool constraint_exclusion;

#endif
