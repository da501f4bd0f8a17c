/*
 * Printing expressions, path keys and target lists for people, with
 * operator, function and column names from the catalogs.  print_* write
 * to standard output (meant to be called from a debugger); format_*
 * return the same text.
 */
#include <cstdio>

#include "server/catalog/lsyscache.h"
#include "server/foundation/fmgr.h"
#include "server/foundation/stringinfo.h"
#include "server/nodes/print.h"
#include "server/nodes/value.h"

/* The name of column attnum of the range-table entry: its alias column
 * name when it has one, else the catalog's name for a relation; 0 is "*". */
static const char *rte_attribute_name(const RangeTblEntry *rte, AttrNumber attnum)
{
    if (attnum == 0)
        return "*";
    // Column numbers start at 1, so attnum 2 reads list element 1. Negative numbers, which are
    // system columns, and those past the alias list go on to the catalog.
    if (attnum > 0 && rte->eref != nullptr && attnum <= list_length(rte->eref->colnames))
        return strVal(list_nth(rte->eref->colnames, attnum - 1));
    if (rte->rtekind == RTE_RELATION) {
        char *name = get_attname(rte->relid, attnum);
        if (name != nullptr)
            return name;
    }
    // Reached for a non-relation without a matching alias, or when the catalog has no such column.
    return "?";
}

static void append_var(StringInfo buf, const Var *var, const List *rtable)
{
    // These special varnos mean a join's input, not a place in the range table, so they must be
    // handled before list_nth. The column's name can't be found from here, hence the "?".
    if (var->varno == INNER || var->varno == OUTER) {
        appendStringInfo(buf, "%s.?", var->varno == INNER ? "INNER" : "OUTER");
        return;
    }
    // varno counts from 1, so rtable must be the list the Var was numbered against: varno 1 is
    // element 0.
    const RangeTblEntry *rte = (const RangeTblEntry *)list_nth(rtable, (int)var->varno - 1);
    const char *relname = rte->eref != nullptr ? rte->eref->aliasname : "?";
    appendStringInfo(buf, "%s.%s", relname, rte_attribute_name(rte, var->varattno));
}

static void append_const(StringInfo buf, const Const *c)
{
    // Must come before the output function is called, as constvalue means nothing for a null.
    if (c->constisnull) {
        appendStringInfoString(buf, "NULL");
        return;
    }
    Oid typoutput;
    bool typIsVarlena;
    // The type's own output function makes the text, so a constant appears in its type's usual
    // form, without quotes or a type name.
    getTypeOutputInfo(c->consttype, &typoutput, &typIsVarlena);
    char *outputstr = DatumGetCString(OidFunctionCall1(typoutput, c->constvalue));
    appendStringInfo(buf, "%s", outputstr);
    pfree(outputstr);
}

// Appends to the shared buffer while walking the tree depth first, so operands land in reading
// order. A null expression prints as "<>" and an unhandled kind as fixed text, so one odd node
// does not stop the rest from being shown.
static void append_expr(StringInfo buf, const Node *expr, const List *rtable)
{
    if (expr == nullptr) {
        appendStringInfoString(buf, "<>");
        return;
    }
    switch (nodeTag(expr)) {
    case T_Var:
        append_var(buf, (const Var *)expr, rtable);
        break;
    case T_Const:
        append_const(buf, (const Const *)expr);
        break;
    case T_OpExpr: {
        const OpExpr *e = (const OpExpr *)expr;
        char *opname = get_opname(e->opno);
        // The lookup gives null for an operator that is not in the catalog; a placeholder keeps
        // the operands visible.
        const char *shown = opname != nullptr ? opname : "(invalid operator)";
        // With two arguments the operator goes between them, as in "t.a + t.b"; with one it goes
        // in front, as in "- t.a".
        if (list_length(e->args) > 1) {
            append_expr(buf, (const Node *)linitial(e->args), rtable);
            appendStringInfo(buf, " %s ", shown);
            append_expr(buf, (const Node *)lsecond(e->args), rtable);
        } else {
            appendStringInfo(buf, "%s ", shown);
            // An empty argument list passes null on, which prints as "<>".
            append_expr(buf, e->args != NIL ? (const Node *)linitial(e->args) : nullptr,
                        rtable);
        }
        break;
    }
    case T_FuncExpr: {
        const FuncExpr *e = (const FuncExpr *)expr;
        char *funcname = get_func_name(e->funcid);
        appendStringInfo(buf, "%s(", funcname != nullptr ? funcname : "(invalid function)");
        ListCell *l;
        foreach (l, e->args) {
            append_expr(buf, (const Node *)lfirst(l), rtable);
            // The comma depends on there being a next cell, so none follows the last argument:
            // "f(t.a,t.b)".
            if (lnext(l) != nullptr)
                appendStringInfoChar(buf, ',');
        }
        appendStringInfoChar(buf, ')');
        break;
    }
    default:
        appendStringInfoString(buf, "unknown expr");
        break;
    }
}

char *format_expr(const Node *expr, const List *rtable)
{
    StringInfoData buf;
    initStringInfo(&buf);
    append_expr(&buf, expr, rtable);
    return buf.data;
}

// Expects a list of lists: each path key is itself a list of PathKeyItem, and its keys share one
// inner pair of parentheses. Two path keys, the first with two items, give "((t.a, u.b), (t.c))"
// and a newline.
char *format_pathkeys(const List *pathkeys, const List *rtable)
{
    StringInfoData buf;
    initStringInfo(&buf);
    appendStringInfoChar(&buf, '(');
    const ListCell *i;
    foreach (i, pathkeys) {
        const List *pathkey = (const List *)lfirst(i);
        appendStringInfoChar(&buf, '(');
        const ListCell *k;
        foreach (k, pathkey) {
            const PathKeyItem *item = (const PathKeyItem *)lfirst(k);
            append_expr(&buf, item->key, rtable);
            if (lnext(k) != nullptr)
                appendStringInfoString(&buf, ", ");
        }
        appendStringInfoChar(&buf, ')');
        if (lnext(i) != nullptr)
            appendStringInfoString(&buf, ", ");
    }
    appendStringInfoString(&buf, ")\n");
    return buf.data;
}

// Writes one line per entry between parentheses: number and name, sort/group mark, then
// expression, separated by tabs. Entry 1 named id with reference 2 on column t.id gives "1 id",
// "(2):" and "t.id".
char *format_tl(const List *tlist, const List *rtable)
{
    StringInfoData buf;
    initStringInfo(&buf);
    appendStringInfoString(&buf, "(\n");
    const ListCell *tl;
    foreach (tl, tlist) {
        const TargetEntry *tle = (const TargetEntry *)lfirst(tl);
        appendStringInfo(&buf, "\t%d %s\t", tle->resno,
                         tle->resname != nullptr ? tle->resname : "<null>");
        // Zero means that no sort or group clause refers to the entry; blanks take the place of
        // the number.
        if (tle->ressortgroupref != 0)
            appendStringInfo(&buf, "(%u):\t", tle->ressortgroupref);
        else
            appendStringInfoString(&buf, "    :\t");
        append_expr(&buf, (const Node *)tle->expr, rtable);
        appendStringInfoChar(&buf, '\n');
    }
    appendStringInfoString(&buf, ")\n");
    return buf.data;
}

// Takes over the text and frees it, so the print functions can pass a format function's result
// straight in and must not use it afterwards.
static void print_text(char *text)
{
    // fputs writes the text literally; constants and names in it may contain percent signs.
    fputs(text, stdout);
    fflush(stdout);
    pfree(text);
}

void print_expr(const Node *expr, const List *rtable)
{
    print_text(format_expr(expr, rtable));
}

void print_pathkeys(const List *pathkeys, const List *rtable)
{
    print_text(format_pathkeys(pathkeys, rtable));
}

void print_tl(const List *tlist, const List *rtable)
{
    print_text(format_tl(tlist, rtable));
}
