/*
 * The deparser: analysed query and expression trees back to SQL text, the
 * names of relations, functions and operators written so that they read
 * back to the same objects under the current search path, and identifier
 * quoting.  The object-definition functions (zq_get_viewdef and kin) are
 * SQL-callable and declared in the generated fmgrprotos.h.
 *
 * Modules: ruleutils.cpp (contexts, names, quoting), ruleutils_query.cpp
 * (statements), ruleutils_expr.cpp (expressions), ruleutils_objdef.cpp
 * (the definition functions).
 */
#ifndef ZQ_TYPES_RULEUTILS_H
#define ZQ_TYPES_RULEUTILS_H

#include "server/foundation/c.h"
#include "server/nodes/list.h"

struct Node;
struct RangeTblEntry;

/* Pretty flags: omit parentheses precedence makes unnecessary; start
 * clauses on new lines with indentation. */
constexpr int PRETTYFLAG_PAREN = 1;
constexpr int PRETTYFLAG_INDENT = 2;

/* The name itself when it needs no quotes, else a palloc'd copy in double
 * quotes with every double quote doubled. */
const char *quote_identifier(const char *ident);
/* "schema.name" (or "name" when schema is null), both parts quoted as needed. */
char *quote_qualified_identifier(const char *schema, const char *ident);

/* An expression as SQL against the namespaces of dpcontext (from the
 * deparse_context_for* functions). */
char *deparse_expression(Node *expr, List *dpcontext, bool forceprefix, bool showimplicit);
char *deparse_expression_pretty(Node *expr, List *dpcontext, bool forceprefix, bool showimplicit,
                                int prettyFlags, int startIndent);
/* One relation, for defaults, check constraints and index expressions. */
List *deparse_context_for(const char *aliasname, Oid relid);
/* A plan node's expressions: outer and inner special varnos and entries. */
List *deparse_context_for_plan(int outer_varno, Node *outercontext, int inner_varno,
                               Node *innercontext, List *rtable);
Node *deparse_context_for_rte(RangeTblEntry *rte);
Node *deparse_context_for_subplan(const char *name, List *tlist, List *rtable);

/* A relation's name, schema-qualified when not visible on the search path. */
char *generate_relation_name(Oid relid);

/* CREATE INDEX text of an index; ALTER TABLE ONLY ... ADD CONSTRAINT text
 * of a constraint (both palloc'd C strings). */
char *zq_get_indexdef_string(Oid indexrelid);
char *zq_get_constraintdef_string(Oid constraintId);

#endif
