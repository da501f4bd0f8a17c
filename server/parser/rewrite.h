/*
 * The query rewriter: rules and views applied to an analysed non-utility
 * query.  Least version in rewrite_stub.cpp until the rewriter exists.
 */
#ifndef ZQ_PARSER_REWRITE_H
#define ZQ_PARSER_REWRITE_H

#include "server/nodes/list.h"
#include "server/nodes/parsenodes.h"

/* The queries that stand for the query after rules (possibly none); each
 * says whether it sets the command tag. */
List *QueryRewrite(Query *parsetree);

#endif
