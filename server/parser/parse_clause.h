/*
 * Query clauses.  (Least version in parse_clause_stub.cpp until clause
 * analysis exists: what the planner's helpers need.)
 */
#ifndef ZQ_PARSER_PARSE_CLAUSE_H
#define ZQ_PARSER_PARSE_CLAUSE_H

#include "server/nodes/parsenodes.h"

/* True when a sort or group item of sortList refers to tle. */
bool targetIsInSortList(TargetEntry *tle, List *sortList);

#endif
