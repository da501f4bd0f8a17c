/*
 * Printing trees back as SQL.  So far the quoting of identifiers and the
 * deparsing of expressions for EXPLAIN, least versions in
 * ruleutils_stub.cpp.
 */
#ifndef ZQ_TYPES_RULEUTILS_H
#define ZQ_TYPES_RULEUTILS_H

#include "server/nodes/nodestructs.h"

/* The name itself when it needs no quotes, else a palloc'd copy in double
 * quotes with every double quote doubled. */
const char *quote_identifier(const char *ident);

/* The SQL text of an expression in a context (a list of namespaces);
 * forceprefix qualifies every column with its relation's name. */
char *deparse_expression(Node *expr, List *dpcontext, bool forceprefix, bool showimplicit);
/* A context of one range table whose OUTER and INNER Vars are looked up
 * in the given entries (either may be null). */
List *deparse_context_for_plan(int outer_varno, Node *outercontext, int inner_varno,
                               Node *innercontext, List *rtable);
/* The entry itself, as an outer or inner entry of a plan context. */
Node *deparse_context_for_rte(RangeTblEntry *rte);
/* A special entry called name whose columns are the target list's. */
Node *deparse_context_for_subplan(const char *name, List *tlist, List *rtable);

#endif
