/*
 * Aggregates in queries.  (Least version in parse_agg_stub.cpp until
 * aggregate analysis exists.)
 */
#ifndef ZQ_PARSER_PARSE_AGG_H
#define ZQ_PARSER_PARSE_AGG_H

#include "server/parser/parse_node.h"

/* Finishes an aggregate call: its query level, and the level's flag. */
void transformAggregateCall(ParseState *pstate, Aggref *agg);

#endif
