/*
 * The query rewriter: applies the rules of INSERT, UPDATE and DELETE
 * targets, expands views, completes INSERT and UPDATE target lists with
 * column defaults and takes the locks stored query trees need.
 */
#ifndef ZQ_REWRITE_REWRITEHANDLER_H
#define ZQ_REWRITE_REWRITEHANDLER_H

#include "server/catalog/rel.h"
#include "server/nodes/parsenodes.h"

/* Query.querySource: who made a query. */
constexpr int QSRC_ORIGINAL = 0;          /* the query as written */
constexpr int QSRC_PARSER = 1;            /* added by analysis before or after it */
constexpr int QSRC_INSTEAD_RULE = 2;      /* an unconditional INSTEAD rule's action */
constexpr int QSRC_QUAL_INSTEAD_RULE = 3; /* a qualified INSTEAD rule's action */
constexpr int QSRC_NON_INSTEAD_RULE = 4;  /* an ALSO rule's action */

/* The queries that replace an analysed query (possibly none). */
List *QueryRewrite(Query *parsetree);
/* Takes the locks a stored or copied query tree needs (in place). */
void AcquireRewriteLocks(Query *parsetree);
/* The column's default coerced to its type, or null. */
Node *build_column_default(Relation rel, int attrno);

#endif
