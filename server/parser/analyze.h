/*
 * Parse analysis: raw statement trees to Query trees.
 */
#ifndef ZQ_PARSER_ANALYZE_H
#define ZQ_PARSER_ANALYZE_H

#include "server/parser/parse_node.h"

/* The queries of one raw statement, with fixed parameter types. */
List *parse_analyze(Node *parseTree, Oid *paramTypes, int numParams);
/* The same, inferring the types of parameters left unspecified; the array
 * and count describe every parameter used on return. */
List *parse_analyze_varparams(Node *parseTree, Oid **paramTypes, int *numParams);
/* A sub-statement analysed in a child state of parentParseState. */
List *parse_sub_analyze(Node *parseTree, ParseState *parentParseState);
/* The Query of one statement; extra statements go to the two lists. */
Query *transformStmt(ParseState *pstate, Node *parseTree, List **extras_before,
                     List **extras_after);
FromExpr *makeFromExpr(List *fromlist, Node *quals);
/* The element statements of CREATE SCHEMA, in execution order. */
List *analyzeCreateSchemaStmt(CreateSchemaStmt *stmt);

/* FOR UPDATE / FOR SHARE applied to an analysed SELECT. */
void transformLockingClause(Query *qry, LockingClause *lc);

#endif
