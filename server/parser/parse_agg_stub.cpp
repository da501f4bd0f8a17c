/*
 * Least version of aggregate analysis until it exists: every aggregate
 * belongs to the level it is written in, which is marked as having
 * aggregates; nesting and placement are not checked.
 */
#include "server/parser/parse_agg.h"

void transformAggregateCall(ParseState *pstate, Aggref *agg)
{
    agg->agglevelsup = 0;
    pstate->hasAggs = true;
}
