/*
 * Least version of the planner: nothing can be planned yet.
 */
#include "server/foundation/elog.h"
#include "server/optimizer/planner.h"

struct Plan *planner(Query *, bool, int, ParamListInfo)
{
    ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                    errmsg("query planning is not available yet")));
}
