/*
 * Selectivity estimators the planner calls directly, besides the
 * SQL-callable restriction and join estimators named in zq_operator rows.
 * Least versions in selfuncs_stub.cpp until the estimators exist.
 */
#ifndef ZQ_TYPES_SELFUNCS_H
#define ZQ_TYPES_SELFUNCS_H

#include "server/nodes/relation.h"

/* Defaults of the estimators when nothing better is known. */
constexpr double DEFAULT_EQ_SEL = 0.005;
constexpr double DEFAULT_INEQ_SEL = 1.0 / 3.0;
constexpr double DEFAULT_NUM_DISTINCT = 200.0;

Selectivity nulltestsel(PlannerInfo *root, NullTestType nulltesttype, Node *arg, int varRelid);
Selectivity booltestsel(PlannerInfo *root, BoolTestType booltesttype, Node *arg, int varRelid,
                        JoinType jointype);
/* Fractions of the left and right inputs a merge join on clause scans. */
void mergejoinscansel(PlannerInfo *root, Node *clause, Selectivity *leftscan,
                      Selectivity *rightscan);
double estimate_num_groups(PlannerInfo *root, List *groupExprs, double input_rows);
Selectivity estimate_hash_bucketsize(PlannerInfo *root, Node *hashkey, double nbuckets);

#endif
