/*
 * Target lists: result columns of SELECT and the column assignments of
 * INSERT and UPDATE, star expansion, column names and origins.
 */
#ifndef ZQ_PARSER_PARSE_TARGET_H
#define ZQ_PARSER_PARSE_TARGET_H

#include "server/access/common/tupdesc.h"
#include "server/parser/parse_node.h"

/* A TargetEntry numbered nextResno for node (analysed as expr when given). */
TargetEntry *transformTargetEntry(ParseState *pstate, Node *node, Node *expr, char *colname,
                                  bool resjunk);
/* The target list of a list of ResTarget. */
List *transformTargetList(ParseState *pstate, List *targetlist);
/* Fills resorigtbl and resorigcol. */
void markTargetListOrigins(ParseState *pstate, List *targetlist);
/* Turns tle into an assignment to column attrno of the target relation. */
void updateTargetListEntry(ParseState *pstate, TargetEntry *tle, char *colname, int attrno,
                           List *indirection);
/* The INSERT column list (built from the live columns when null); the
 * attribute numbers in *attrnos. */
List *checkInsertTargets(ParseState *pstate, List *cols, List **attrnos);
/* The name of a result column written without AS. */
char *FigureColname(Node *node);

#endif
