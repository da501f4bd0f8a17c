/*
 * Internals shared by the deparser's modules: the per-run context, the
 * per-query-level namespaces, and the entry points each module offers the
 * others.
 */
#ifndef ZQ_TYPES_RULEUTILS_INTERNAL_H
#define ZQ_TYPES_RULEUTILS_INTERNAL_H

#include "server/foundation/stringinfo.h"
#include "server/nodes/parsenodes.h"
#include "server/nodes/primnodes.h"
#include "server/types/ruleutils.h"

struct TupleDescData;

namespace zq_ruleutils
{

/* Indentation steps of the indent flag. */
constexpr int PRETTYINDENT_STD = 8;
constexpr int PRETTYINDENT_JOIN = 13;
constexpr int PRETTYINDENT_JOIN_ON = PRETTYINDENT_JOIN - PRETTYINDENT_STD;
constexpr int PRETTYINDENT_VAR = 4;

/* One query level: its range table, and for plan expressions the entries
 * the special outer and inner varnos stand for. */
struct DeparseNamespace {
    List *rtable;
    int outer_varno;
    RangeTblEntry *outer_rte;
    int inner_varno;
    RangeTblEntry *inner_rte;
};

struct DeparseContext {
    StringInfo buf;
    List *namespaces; /* DeparseNamespace, innermost level first */
    int prettyFlags;
    int indentLevel;
    bool varprefix; /* write every column with its table's name */
};

inline bool PRETTY_PAREN(const DeparseContext *c)
{
    return (c->prettyFlags & PRETTYFLAG_PAREN) != 0;
}
inline bool PRETTY_INDENT(const DeparseContext *c)
{
    return (c->prettyFlags & PRETTYFLAG_INDENT) != 0;
}

DeparseNamespace *make_namespace(List *rtable);

/* ruleutils.cpp */
void appendContextKeyword(DeparseContext *context, const char *str, int indentBefore,
                          int indentAfter, int indentPlus);
void get_names_for_var(Var *var, int levelsup, DeparseContext *context, char **schemaname,
                       char **refname, char **attname);
const char *get_name_for_var_field(Var *var, int fieldno, int levelsup, DeparseContext *context);
char *generate_function_name(Oid funcid, int nargs, Oid *argtypes);
char *generate_operator_name(Oid operid, Oid arg1, Oid arg2);
void print_operator_name(StringInfo buf, List *opname);
void get_opclass_name(Oid opclass, Oid actual_datatype, StringInfo buf);
/* A reference name as written in SQL: *NEW* and *OLD* as new and old. */
const char *refname_for_sql(const char *refname);

/* ruleutils_query.cpp */
void get_query_def(Query *query, StringInfo buf, List *parentnamespace,
                   struct TupleDescData *resultDesc, int prettyFlags, int startIndent);
void printSubscripts(ArrayRef *aref, DeparseContext *context);

/* ruleutils_expr.cpp */
void get_rule_expr(Node *node, DeparseContext *context, bool showimplicit);

} // namespace zq_ruleutils

#endif
