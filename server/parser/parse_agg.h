/*
 * Aggregates in queries: the level an aggregate belongs to, where
 * aggregates may stand, the check of ungrouped columns, and the call
 * expressions of an aggregate's transition and final functions.
 */
#ifndef ZQ_PARSER_PARSE_AGG_H
#define ZQ_PARSER_PARSE_AGG_H

#include "server/parser/parse_node.h"

/* Sets agglevelsup and marks the owning level's hasAggs. */
void transformAggregateCall(ParseState *pstate, Aggref *agg);
/* The placement and grouping checks of one query level. */
void parseCheckAggregates(ParseState *pstate, Query *qry);
/* The executor's call expressions of the transition and final functions
 * (*finalfnexpr null when there is no final function). */
void build_aggregate_fnexprs(Oid agg_input_type, Oid agg_state_type, Oid agg_result_type,
                             Oid transfn_oid, Oid finalfn_oid, Expr **transfnexpr,
                             Expr **finalfnexpr);

#endif
