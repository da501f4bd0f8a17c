/*
 * Least version of rule deparsing: identifier quoting, and expressions
 * for EXPLAIN (see below).  A name needs quotes
 * unless it starts with a lower-case ASCII letter or underscore, holds only
 * those and digits, and is not a keyword of the grammar.
 */
#include "server/types/ruleutils.h"

#include <cstdio>
#include <cstring>

#include "port/keywords.h"
#include "server/foundation/palloc.h"
#include "server/catalog/lsyscache.h"
#include "server/foundation/fmgr.h"
#include "server/foundation/stringinfo.h"
#include "server/nodes/makefuncs.h"
#include "server/nodes/value.h"
#include "server/parser/parsetree.h"

// Quoting is decided in one pass that also counts embedded double quotes. When no quoting is
// needed the argument itself comes back, otherwise a new palloc'd string, so a caller must not
// assume that it owns the result or may change it.
const char *quote_identifier(const char *ident)
{
    // An empty name fails this first test, since its first byte is the terminator, and so comes
    // out as a pair of double quotes.
    bool safe = (ident[0] >= 'a' && ident[0] <= 'z') || ident[0] == '_';
    int nquotes = 0;
    for (const char *p = ident; *p; p++) {
        char c = *p;
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_'))
            safe = false;
        if (c == '"')
            nquotes++;
    }
    // The keyword lookup runs only for names that passed the character test; a plain word such as
    // select is caught here.
    if (safe && ScanKeywordLookup(ident) == nullptr)
        return ident;
    // The 3 extra bytes are the two enclosing quotes and the terminator. For a"b that is 3 + 1 + 3
    // = 7 bytes, filled exactly by "a""b" and its terminator.
    char *result = static_cast<char *>(palloc(strlen(ident) + nquotes + 3));
    char *optr = result;
    *optr++ = '"';
    for (const char *p = ident; *p; p++) {
        if (*p == '"')
            *optr++ = '"';
        *optr++ = *p;
    }
    *optr++ = '"';
    *optr = '\0';
    return result;
}

/*
 * Least version of expression deparsing for EXPLAIN: columns, constants,
 * operators, boolean connectives and function calls; any other node is
 * shown as "...".
 */

namespace
{

// What a column's varno is resolved against: an entry for the outer input, one for the inner
// input, and the range table for other numbers. The pointers are borrowed, so what they refer to
// must outlive the deparsing.
struct DeparseNamespace {
    List *rtable;
    int outer_varno;
    RangeTblEntry *outer_rte;
    int inner_varno;
    RangeTblEntry *inner_rte;
};

// The outer and inner numbers are tried before the range table, so they win over a table entry
// with the same number. If the matching entry is null, the search goes on to the range table,
// whose numbering starts at 1. Null means the column cannot be resolved.
const RangeTblEntry *entry_of_var(const Var *var, const DeparseNamespace *dpns)
{
    if ((int)var->varno == dpns->outer_varno && dpns->outer_rte != nullptr)
        return dpns->outer_rte;
    if ((int)var->varno == dpns->inner_varno && dpns->inner_rte != nullptr)
        return dpns->inner_rte;
    if (var->varno >= 1 && (int)var->varno <= list_length(dpns->rtable))
        return rt_fetch(var->varno, dpns->rtable);
    return nullptr;
}

void append_column(StringInfo buf, const Var *var, const DeparseNamespace *dpns, bool prefix)
{
    const RangeTblEntry *rte = entry_of_var(var, dpns);
    if (rte == nullptr) {
        appendStringInfoString(buf, "?");
        return;
    }
    if (prefix && rte->eref != nullptr)
        appendStringInfo(buf, "%s.", quote_identifier(rte->eref->aliasname));
    // Names in eref come first, which keeps column aliases from the query. Attribute numbers start
    // at 1 and list positions at 0, so attribute 2 reads element 1.
    const char *colname = "?";
    if (var->varattno == 0)
        colname = "*";
    else if (rte->eref != nullptr && var->varattno > 0 &&
             var->varattno <= list_length(rte->eref->colnames))
        colname = strVal(list_nth(rte->eref->colnames, var->varattno - 1));
    else if (rte->rtekind == RTE_RELATION) {
        // Reached for numbers that eref does not cover, such as the negative ones of system
        // columns; only a real relation has a catalog entry to ask.
        char *name = get_attname(rte->relid, var->varattno);
        if (name != nullptr)
            colname = name;
    }
    appendStringInfoString(buf, quote_identifier(colname));
}

// Declared ahead because append_args and append_node call each other to walk nested expressions.
void append_node(StringInfo buf, const Node *node, const DeparseNamespace *dpns, bool prefix);

/* Numbers bare, booleans as words, everything else as a quoted literal. */
void append_const(StringInfo buf, const Const *c)
{
    // Must be tested first: a null constant has no meaningful value to hand to the type's output
    // function.
    if (c->constisnull) {
        appendStringInfoString(buf, "NULL");
        return;
    }
    Oid typoutput;
    bool typIsVarlena;
    getTypeOutputInfo(c->consttype, &typoutput, &typIsVarlena);
    const char *text = DatumGetCString(OidFunctionCall1(typoutput, c->constvalue));
    switch (c->consttype) {
    case 16: /* bool */
        // The output function of bool yields t or f, so the first character decides.
        appendStringInfoString(buf, text[0] == 't' ? "true" : "false");
        return;
    case 20: /* int8 */
    case 21: /* int2 */
    case 23: /* int4 */
    case 26: /* oid */
    case 700: /* float4 */
    case 701: /* float8 */
    case 1700: /* numeric */
        appendStringInfoString(buf, text);
        return;
    default:
        break;
    }
    appendStringInfoChar(buf, '\'');
    for (const char *p = text; *p; p++) {
        // An embedded single quote is doubled to keep the literal closed at the right place: it's
        // becomes 'it''s'.
        if (*p == '\'')
            appendStringInfoChar(buf, '\'');
        appendStringInfoChar(buf, *p);
    }
    appendStringInfoChar(buf, '\'');
}

// The separator goes only between elements, and an empty list writes nothing, so a call without
// arguments ends up as name().
void append_args(StringInfo buf, const List *args, const char *sep,
                 const DeparseNamespace *dpns, bool prefix)
{
    const ListCell *l;
    foreach (l, args) {
        append_node(buf, (const Node *)lfirst(l), dpns, prefix);
        if (lnext(l) != nullptr)
            appendStringInfoString(buf, sep);
    }
}

// Appends the text of one node and recurses into its operands. A null node adds nothing.
void append_node(StringInfo buf, const Node *node, const DeparseNamespace *dpns, bool prefix)
{
    if (node == nullptr)
        return;
    switch (nodeTag(node)) {
    case T_Var:
        append_column(buf, (const Var *)node, dpns, prefix);
        break;
    case T_Const:
        append_const(buf, (const Const *)node);
        break;
    case T_Param:
        appendStringInfo(buf, "$%d", ((const Param *)node)->paramid);
        break;
    case T_Aggref: {
        const Aggref *a = (const Aggref *)node;
        char *aggname = get_func_name(a->aggfnoid);
        appendStringInfo(buf, "%s(", aggname != nullptr ? aggname : "?");
        if (a->aggstar)
            appendStringInfoChar(buf, '*');
        else
            append_node(buf, (const Node *)a->target, dpns, prefix);
        appendStringInfoChar(buf, ')');
        break;
    }
    case T_OpExpr: {
        const OpExpr *e = (const OpExpr *)node;
        char *opname = get_opname(e->opno);
        // Parentheses are always written, so nesting shows without any precedence rules: a sum
        // inside a product reads ((a + 1) * 2).
        appendStringInfoChar(buf, '(');
        if (list_length(e->args) > 1) {
            append_node(buf, (const Node *)linitial(e->args), dpns, prefix);
            appendStringInfo(buf, " %s ", opname != nullptr ? opname : "?");
            append_node(buf, (const Node *)lsecond(e->args), dpns, prefix);
        } else {
            appendStringInfo(buf, "%s ", opname != nullptr ? opname : "?");
            append_args(buf, e->args, "", dpns, prefix);
        }
        appendStringInfoChar(buf, ')');
        break;
    }
    case T_BoolExpr: {
        const BoolExpr *e = (const BoolExpr *)node;
        appendStringInfoChar(buf, '(');
        if (e->boolop == NOT_EXPR) {
            appendStringInfoString(buf, "NOT ");
            // NOT has a single argument, so the empty separator is never written.
            append_args(buf, e->args, "", dpns, prefix);
        } else
            append_args(buf, e->args, e->boolop == AND_EXPR ? " AND " : " OR ", dpns, prefix);
        appendStringInfoChar(buf, ')');
        break;
    }
    case T_FuncExpr: {
        const FuncExpr *e = (const FuncExpr *)node;
        char *funcname = get_func_name(e->funcid);
        appendStringInfo(buf, "%s(", funcname != nullptr ? funcname : "?");
        append_args(buf, e->args, ", ", dpns, prefix);
        appendStringInfoChar(buf, ')');
        break;
    }
    // A relabel changes only the type label, not the value, so just its argument is shown.
    case T_RelabelType:
        append_node(buf, (const Node *)((const RelabelType *)node)->arg, dpns, prefix);
        break;
    default:
        appendStringInfoString(buf, "...");
        break;
    }
}

} // namespace

char *deparse_expression(Node *expr, List *dpcontext, bool forceprefix, bool)
{
    StringInfoData buf;
    initStringInfo(&buf);
    // Zeroed, so without a context every column is unresolved while constants and operators still
    // print.
    DeparseNamespace empty{};
    const DeparseNamespace *dpns =
        dpcontext != NIL ? (const DeparseNamespace *)linitial(dpcontext) : &empty;
    append_node(&buf, expr, dpns, forceprefix);
    return buf.data;
}

// Wraps one namespace in a list, the form deparse_expression expects. Both contexts must come from
// deparse_context_for_rte or deparse_context_for_subplan, because they are cast back to range
// table entries unchecked.
List *deparse_context_for_plan(int outer_varno, Node *outercontext, int inner_varno,
                               Node *innercontext, List *rtable)
{
    DeparseNamespace *dpns = palloc0_object(DeparseNamespace);
    dpns->rtable = rtable;
    dpns->outer_varno = outer_varno;
    dpns->outer_rte = (RangeTblEntry *)outercontext;
    dpns->inner_varno = inner_varno;
    dpns->inner_rte = (RangeTblEntry *)innercontext;
    return list_make1(dpns);
}

Node *deparse_context_for_rte(RangeTblEntry *rte)
{
    return (Node *)rte;
}

Node *deparse_context_for_subplan(const char *name, List *tlist, List *rtable)
{
    RangeTblEntry *rte = makeNode<RangeTblEntry>();
    List *attrs = NIL;
    ListCell *l;
    foreach (l, tlist) {
        auto *tle = (TargetEntry *)lfirst(l);
        if (tle->resname != nullptr) {
            attrs = lappend(attrs, makeString(tle->resname));
            continue;
        }
        const char *colname = nullptr;
        if (tle->expr != nullptr && IsA(tle->expr, Var)) {
            auto *var = (Var *)tle->expr;
            // An unnamed plain column borrows its name from the table it originally came from,
            // through varnoold and varoattno, both checked against their list lengths first.
            if (var->varnoold > 0 && (int)var->varnoold <= list_length(rtable)) {
                RangeTblEntry *varrte = rt_fetch(var->varnoold, rtable);
                if (varrte->eref != nullptr && var->varoattno > 0 &&
                    var->varoattno <= list_length(varrte->eref->colnames))
                    colname = strVal(list_nth(varrte->eref->colnames, var->varoattno - 1));
            }
        }
        if (colname == nullptr) {
            char buf[32];
            snprintf(buf, sizeof(buf), "?column%d?", (int)tle->resno);
            // The copy is needed because buf ends with this block. An unnamed third column gets
            // ?column3?.
            colname = pstrdup(buf);
        }
        attrs = lappend(attrs, makeString(const_cast<char *>(colname)));
    }
    // Not being RTE_RELATION keeps append_column from looking up names in the catalog for this
    // entry.
    rte->rtekind = RTE_SPECIAL;
    rte->relid = InvalidOid;
    rte->eref = makeAlias(name, attrs);
    rte->inh = false;
    rte->inFromCl = true;
    return (Node *)rte;
}
