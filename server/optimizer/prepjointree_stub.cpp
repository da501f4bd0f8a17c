/*
 * Least version of the join-tree preparation until the planner exists:
 * only the planner's pulled-up IN clauses ask for the relations under a
 * join, so the question is refused.
 */
#include "server/optimizer/prep.h"

#include "server/foundation/elog.h"

Bitmapset *get_relids_for_join(PlannerInfo *, int)
{
    ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                    errmsg("join-tree preparation is not available yet")));
}
