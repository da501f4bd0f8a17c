/*
 * Least version of the MIN/MAX optimisation: it never applies, so such
 * aggregates are computed by an ordinary Agg node.
 */
#include "server/optimizer/planmain.h"

struct Plan *optimize_minmax_aggregates(PlannerInfo *, List *, Path *)
{
    return nullptr;
}
