/*
 * Query clauses: FROM with joins, sub-selects and functions, the result
 * relation, WHERE-like conditions, LIMIT/OFFSET, and the sort and group
 * lists of ORDER BY, GROUP BY and DISTINCT.
 */
#ifndef ZQ_PARSER_PARSE_CLAUSE_H
#define ZQ_PARSER_PARSE_CLAUSE_H

#include "server/parser/parse_node.h"

/* Fills the level's range table, join list and name spaces from FROM. */
void transformFromClause(ParseState *pstate, List *frmList);
/* Opens and enters the result relation; its range-table index. */
int setTargetTable(ParseState *pstate, RangeVar *relation, bool inh, bool alsoSource,
                   AclMode requiredPerms);
bool interpretInhOption(InhOption inhOpt);
bool interpretOidsOption(ContainsOids opt);

/* A boolean condition (null stays null). */
Node *transformWhereClause(ParseState *pstate, Node *clause, const char *constructName);
/* An int4 LIMIT or OFFSET expression (null stays null). */
Node *transformLimitClause(ParseState *pstate, Node *clause, const char *constructName);

List *transformSortClause(ParseState *pstate, List *orderlist, List **targetlist,
                          bool resolveUnknown);
List *transformGroupClause(ParseState *pstate, List *grouplist, List **targetlist,
                           List *sortClause);
List *transformDistinctClause(ParseState *pstate, List *distinctlist, List **targetlist,
                              List **sortClause);

List *addAllTargetsToSortList(ParseState *pstate, List *sortlist, List *targetlist,
                              bool resolveUnknown);
List *addTargetToSortList(ParseState *pstate, TargetEntry *tle, List *sortlist,
                          List *targetlist, int sortby_kind, List *sortby_opname,
                          bool resolveUnknown);
/* The entry's sort/group reference, given out when it has none. */
Index assignSortGroupRef(TargetEntry *tle, List *tlist);
/* True when a sort or group item of sortList refers to tle. */
bool targetIsInSortList(TargetEntry *tle, List *sortList);

#endif
