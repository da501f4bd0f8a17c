/*
 * Writes an analysed Query back as one SQL statement: SELECT (with set
 * operations, FROM items and joins), INSERT, UPDATE, DELETE, the NOTIFY a
 * rule may hold, and NOTHING.  Expressions go through ruleutils_expr.cpp.
 *
 * The text must read back through the parser to an equivalent query under
 * the same search path; the pretty flags change only layout and redundant
 * parentheses.  Each query level pushes its own namespace in front of its
 * parent's, so column references' varlevelsup index the list directly.
 */
#include <cstring>

#include "server/access/common/tupdesc.h"
#include "server/catalog/catalog_oids.h"
#include "server/catalog/lsyscache.h"
#include "server/catalog/typcache.h"
#include "server/foundation/elog.h"
#include "server/nodes/value.h"
#include "server/optimizer/clauses.h"
#include "server/optimizer/tlist.h"
#include "server/parser/parse_expr.h"
#include "server/parser/parse_relation.h"
#include "server/rewrite/rewriteHandler.h"
#include "server/types/format_type.h"
#include "server/types/ruleutils_internal.h"

namespace zq_ruleutils
{

namespace
{

void get_select_query_def(Query *query, DeparseContext *context, TupleDesc resultDesc);
void get_from_clause(Query *query, const char *prefix, DeparseContext *context);

// Range table indexes count from 1 while list_nth counts from 0, so index 1 reads the first entry.
// An index of 0 stands for no entry and must not be passed in.
RangeTblEntry *rt_fetch(int index, List *rtable)
{
    return static_cast<RangeTblEntry *>(list_nth(rtable, index - 1));
}

/* A sort or group item: its target's number when asked or when the target
 * is a constant (a bare number would read back as a position), otherwise
 * the expression.  Returns the expression for the ORDER BY type test. */
Node *get_rule_sortgroupclause(SortClause *srt, List *tlist, bool force_colno,
                               DeparseContext *context)
{
    // The clause holds a reference to a target list entry, not the expression itself, so tlist
    // must be the target list of the same query the clause came from.
    TargetEntry *tle = get_sortgroupclause_tle(srt, tlist);
    Node *expr = reinterpret_cast<Node *>(tle->expr);
    if (force_colno || (expr && IsA(expr, Const)))
        appendStringInfo(context->buf, "%d", tle->resno);
    else
        get_rule_expr(expr, context, true);
    return expr;
}

// Serves DISTINCT ON and GROUP BY, which need the items but no direction. ORDER BY has its own
// loop because it must also write DESC or USING after each item.
void get_sortgroup_list(List *items, List *tlist, bool force_colno, DeparseContext *context)
{
    const char *sep = "";
    ListCell *l;
    foreach (l, items) {
        appendStringInfoString(context->buf, sep);
        get_rule_sortgroupclause(static_cast<SortClause *>(lfirst(l)), tlist, force_colno, context);
        sep = ", ";
    }
}

void get_order_by(Query *query, bool force_colno, DeparseContext *context)
{
    if (query->sortClause == NIL)
        return;
    appendContextKeyword(context, " ORDER BY ", -PRETTYINDENT_STD, PRETTYINDENT_STD, 1);
    const char *sep = "";
    ListCell *l;
    foreach (l, query->sortClause) {
        auto *srt = static_cast<SortClause *>(lfirst(l));
        appendStringInfoString(context->buf, sep);
        Node *sortexpr = get_rule_sortgroupclause(srt, query->targetList, force_colno, context);
        // The direction is not stored as a flag. It is recovered by comparing the sort operator
        // with the default less-than and greater-than operators of the expression's type, which is
        // why the item writer hands back the expression even when it wrote a number.
        Oid sortcoltype = exprType(sortexpr);
        TypeCacheEntry *typentry =
            lookup_type_cache(sortcoltype, TYPECACHE_WANT_LT | TYPECACHE_WANT_GT);
        if (srt->sortop == typentry->ltOperator) {
            /* the default: ascending */
        } else if (srt->sortop == typentry->gtOperator) {
            appendStringInfoString(context->buf, " DESC");
        } else {
            // An operator that is neither default has to be named, or the text would read back
            // with a different ordering. Both operand types are the column's own, since sorting
            // compares two values of that column.
            appendStringInfo(context->buf, " USING %s",
                             generate_operator_name(srt->sortop, sortcoltype, sortcoltype));
        }
        sep = ", ";
    }
}

void get_limit_and_locks(Query *query, DeparseContext *context)
{
    if (query->limitOffset != nullptr) {
        appendContextKeyword(context, " OFFSET ", -PRETTYINDENT_STD, PRETTYINDENT_STD, 0);
        get_rule_expr(query->limitOffset, context, false);
    }
    if (query->limitCount != nullptr) {
        appendContextKeyword(context, " LIMIT ", -PRETTYINDENT_STD, PRETTYINDENT_STD, 0);
        // A null constant as the count is how LIMIT ALL is stored, which differs from a null
        // pointer, where no LIMIT clause was given. Written as an ordinary expression it would
        // come out as a null constant and not as the keyword.
        if (IsA(query->limitCount, Const) && reinterpret_cast<Const *>(query->limitCount)->constisnull)
            appendStringInfoString(context->buf, "ALL");
        else
            get_rule_expr(query->limitCount, context, false);
    }
    if (query->rowMarks == NIL)
        return;
    appendContextKeyword(context, query->forUpdate ? " FOR UPDATE OF " : " FOR SHARE OF ",
                         -PRETTYINDENT_STD, PRETTYINDENT_STD, 0);
    const char *sep = "";
    ListCell *l;
    foreach (l, query->rowMarks) {
        // The row marks are range table indexes. The name comes from eref, which is filled in
        // whether or not the user gave an alias, so it agrees with the name the FROM item goes by.
        // One forUpdate flag and one rowNoWait flag cover the whole list.
        RangeTblEntry *rte = rt_fetch(lfirst_int(l), query->rtable);
        appendStringInfo(context->buf, "%s%s", sep, quote_identifier(rte->eref->aliasname));
        sep = ", ";
    }
    if (query->rowNoWait)
        appendStringInfoString(context->buf, " NOWAIT");
}

/* One output column of a basic SELECT. */
void get_target_entry(TargetEntry *tle, int colno, DeparseContext *context, TupleDesc resultDesc)
{
    // A plain column is written here and not through get_rule_expr because the bare column name is
    // needed afterwards, to decide whether an AS is redundant. For a column a of t whose output
    // name is also a, the text is "a" or "t.a"; if the output name is b, " AS b" follows.
    StringInfo buf = context->buf;
    const char *attname;
    if (tle->expr && IsA(tle->expr, Var)) {
        auto *var = reinterpret_cast<Var *>(tle->expr);
        char *schemaname, *refname, *colname;
        get_names_for_var(var, 0, context, &schemaname, &refname, &colname);
        // A null colname means a reference to the whole row. The relation name is then written
        // even when varprefix is off, since it is the entire text of the item, and no dot follows
        // it.
        if (refname && (context->varprefix || colname == nullptr)) {
            if (schemaname)
                appendStringInfo(buf, "%s.", quote_identifier(schemaname));
            appendStringInfoString(buf, refname_for_sql(refname));
            if (colname)
                appendStringInfoChar(buf, '.');
        }
        if (colname)
            appendStringInfoString(buf, quote_identifier(colname));
        attname = colname ? colname : refname;
    } else {
        get_rule_expr(reinterpret_cast<Node *>(tle->expr), context, true);
        // This is the name the parser gives an expression for which it finds nothing better. An
        // item whose output name is the same needs no AS, while count(*) with the output name
        // count is written as "count(*) AS count", which is redundant but reads back the same.
        attname = "?column?";
    }
    // Names from the result descriptor win over those in the target list, so a caller can pass in
    // the current column names of a view after a rename. The descriptor's array starts at 0 and
    // colno at 1. Columns past its end fall back to resname.
    const char *colname = (resultDesc && colno <= resultDesc->natts)
                              ? NameStr(resultDesc->attrs[colno - 1]->attname)
                              : tle->resname;
    if (colname && (attname == nullptr || strcmp(attname, colname) != 0))
        appendStringInfo(buf, " AS %s", quote_identifier(colname));
}

void get_basic_select_query(Query *query, DeparseContext *context, TupleDesc resultDesc)
{
    StringInfo buf = context->buf;
    // The clause keywords further down pass -PRETTYINDENT_STD as their first offset, so the level
    // is raised by the same amount before any of them is written.
    if (PRETTY_INDENT(context)) {
        context->indentLevel += PRETTYINDENT_STD;
        appendStringInfoChar(buf, ' ');
    }
    appendStringInfoString(buf, "SELECT");
    if (query->distinctClause != NIL) {
        // Both forms fill distinctClause, so the list alone does not tell them apart. Writing
        // DISTINCT ON as plain DISTINCT would compare the whole output row instead of the listed
        // expressions.
        if (has_distinct_on_clause(query)) {
            appendStringInfoString(buf, " DISTINCT ON (");
            get_sortgroup_list(query->distinctClause, query->targetList, false, context);
            appendStringInfoChar(buf, ')');
        } else {
            appendStringInfoString(buf, " DISTINCT");
        }
    }

    // The first separator is a space because neither "SELECT" nor the DISTINCT text ends with one.
    const char *sep = " ";
    int colno = 0;
    ListCell *l;
    foreach (l, query->targetList) {
        auto *tle = static_cast<TargetEntry *>(lfirst(l));
        // Junk entries were added to carry sort or group expressions that are not in the select
        // list. They are skipped before colno advances, so the count stays in step with the result
        // descriptor: for targets a, junk b and c, column c is number 2.
        if (tle->resjunk)
            continue;
        appendStringInfoString(buf, sep);
        sep = ", ";
        get_target_entry(tle, ++colno, context, resultDesc);
    }

    get_from_clause(query, " FROM ", context);

    if (query->jointree->quals != nullptr) {
        appendContextKeyword(context, " WHERE ", -PRETTYINDENT_STD, PRETTYINDENT_STD, 1);
        get_rule_expr(query->jointree->quals, context, false);
    }
    if (query->groupClause != NIL) {
        appendContextKeyword(context, " GROUP BY ", -PRETTYINDENT_STD, PRETTYINDENT_STD, 1);
        get_sortgroup_list(query->groupClause, query->targetList, false, context);
    }
    if (query->havingQual != nullptr) {
        appendContextKeyword(context, " HAVING ", -PRETTYINDENT_STD, PRETTYINDENT_STD, 0);
        get_rule_expr(query->havingQual, context, false);
    }
}

void get_setop_query(Node *setOp, Query *query, DeparseContext *context, TupleDesc resultDesc)
{
    // Walks the set operation tree recursively. A leaf is a range table reference whose entry
    // holds a complete subquery, and an inner node joins two sides with UNION, INTERSECT or
    // EXCEPT. The same resultDesc goes down to both sides.
    StringInfo buf = context->buf;
    if (IsA(setOp, RangeTblRef)) {
        RangeTblEntry *rte = rt_fetch(reinterpret_cast<RangeTblRef *>(setOp)->rtindex, query->rtable);
        Query *subquery = rte->subquery;
        Assert(subquery != nullptr);
        // Without parentheses, a trailing ORDER BY, LIMIT, OFFSET or locking clause of one leaf
        // would read back as belonging to the whole set operation.
        bool need_paren = subquery->sortClause || subquery->rowMarks || subquery->limitOffset ||
                          subquery->limitCount;
        if (need_paren)
            appendStringInfoChar(buf, '(');
        // The leaf gets this level's namespaces as its parents, so references from inside it to
        // outer queries still count levels correctly. The indent level goes by value, so what the
        // leaf does to it does not come back here.
        get_query_def(subquery, buf, context->namespaces, resultDesc, context->prettyFlags,
                      context->indentLevel);
        if (need_paren)
            appendStringInfoChar(buf, ')');
        return;
    }
    if (!IsA(setOp, SetOperationStmt))
        elog(ERROR, "unrecognized node type: %d", (int)nodeTag(setOp));

    auto *op = reinterpret_cast<SetOperationStmt *>(setOp);
    // A nested operation is put in parentheses whatever its kind, so the grouping does not rest on
    // operator precedence: A UNION (B INTERSECT C) keeps its shape. A leaf decides about its own
    // parentheses in the recursive call.
    auto side = [&](Node *arg) {
        bool leaf = IsA(arg, RangeTblRef);
        if (!leaf)
            appendStringInfoChar(buf, '(');
        get_setop_query(arg, query, context, resultDesc);
        if (!leaf)
            appendStringInfoChar(buf, ')');
    };
    side(op->larg);
    if (!PRETTY_INDENT(context))
        appendStringInfoChar(buf, ' ');
    // Indexed by the operation code, so the order must follow the enum, with slot 0 for no
    // operation. The range check has to come before the lookup, because that slot holds a null
    // pointer.
    static const char *const setops[] = {nullptr, "UNION ", "INTERSECT ", "EXCEPT "};
    if (op->op < SETOP_UNION || op->op > SETOP_EXCEPT)
        elog(ERROR, "unrecognized set op: %d", (int)op->op);
    appendContextKeyword(context, setops[op->op], -PRETTYINDENT_STD, PRETTYINDENT_STD, 0);
    if (op->all)
        appendStringInfoString(buf, "ALL ");
    if (PRETTY_INDENT(context))
        appendContextKeyword(context, "", 0, 0, 0);
    side(op->rarg);
}

void get_select_query_def(Query *query, DeparseContext *context, TupleDesc resultDesc)
{
    bool force_colno = false;
    if (query->setOperations) {
        get_setop_query(query->setOperations, query, context, resultDesc);
        force_colno = true; /* ORDER BY of a set operation names output columns */
    } else {
        get_basic_select_query(query, context, resultDesc);
    }
    // These clauses belong to the statement as a whole and so come after the last arm of a set
    // operation. For a set operation, sorting by its second output column is written as "ORDER BY
    // 2".
    get_order_by(query, force_colno, context);
    get_limit_and_locks(query, context);
}

/* Column aliases of a FROM item, dropped columns left out. */
void get_from_clause_alias(Alias *alias, RangeTblEntry *rte, DeparseContext *context)
{
    if (alias == nullptr || alias->colnames == NIL)
        return;
    StringInfo buf = context->buf;
    bool first = true;
    int attnum = 0;
    ListCell *col;
    foreach (col, alias->colnames) {
        // The counter advances for dropped columns too, because the position in colnames is the
        // attribute number. With three names and the second column dropped, the output is "(a, c)"
        // and the check for c still asks about attribute 3.
        attnum++;
        if (get_rte_attribute_is_dropped(rte, attnum))
            continue;
        appendStringInfoString(buf, first ? "(" : ", ");
        first = false;
        appendStringInfoString(buf, quote_identifier(strVal(lfirst(col))));
    }
    // The opening parenthesis is written together with the first surviving name, so if every
    // column was dropped nothing is open and no empty pair appears.
    if (!first)
        appendStringInfoChar(buf, ')');
}

void get_from_clause_coldeflist(List *coldeflist, DeparseContext *context)
{
    StringInfo buf = context->buf;
    appendStringInfoChar(buf, '(');
    const char *sep = "";
    ListCell *l;
    foreach (l, coldeflist) {
        auto *n = static_cast<ColumnDef *>(lfirst(l));
        /* The type the query was analysed with, stored as its OID; it is
         * written qualified where the current path would not find it. */
        Assert(IsA(n, ColumnDef) && n->typename_->names == NIL);
        appendStringInfo(buf, "%s%s %s", sep, quote_identifier(n->colname),
                         format_type_with_typemod(n->typename_->typeid_, n->typename_->typmod));
        sep = ", ";
    }
    appendStringInfoChar(buf, ')');
}

void get_from_clause_item(Node *jtnode, Query *query, DeparseContext *context);

void get_from_rangetblref(RangeTblRef *ref, Query *query, DeparseContext *context)
{
    // Writes one base item: the source itself, then an alias where one is needed, then column
    // names or a column definition list. Column references elsewhere in the statement depend on
    // the alias chosen here.
    StringInfo buf = context->buf;
    RangeTblEntry *rte = rt_fetch(ref->rtindex, query->rtable);
    List *coldeflist = NIL;
    bool gavealias = false;
    switch (rte->rtekind) {
    case RTE_RELATION:
        // A false inh means the query leaves out child tables. Dropping ONLY would make the text
        // read back as a query over the children as well.
        appendStringInfo(buf, "%s%s", rte->inh ? "" : "ONLY ", generate_relation_name(rte->relid));
        break;
    case RTE_SUBQUERY:
        appendStringInfoChar(buf, '(');
        // The subquery gets no result descriptor, so its output names come from its own target
        // list, which is what the outer references were resolved against.
        get_query_def(rte->subquery, buf, context->namespaces, nullptr, context->prettyFlags,
                      context->indentLevel);
        appendStringInfoChar(buf, ')');
        break;
    case RTE_FUNCTION:
        get_rule_expr(rte->funcexpr, context, true);
        coldeflist = rte->coldeflist;
        break;
    default:
        elog(ERROR, "unrecognized RTE kind: %d", (int)rte->rtekind);
    }
    if (rte->alias != nullptr) {
        appendStringInfo(buf, " %s", quote_identifier(rte->alias->aliasname));
        gavealias = true;
    } else if ((rte->rtekind == RTE_RELATION &&
                strcmp(rte->eref->aliasname, get_rel_name(rte->relid)) != 0) ||
               rte->rtekind == RTE_FUNCTION) {
        /* A table renamed since, or a function: the old name stays the
         * alias so that column references still resolve. */
        appendStringInfo(buf, " %s", quote_identifier(rte->eref->aliasname));
        gavealias = true;
    }
    // A function's column names are taken from eref and written out even if the user gave none;
    // other items repeat just the column aliases the user wrote. A definition list already
    // contains the names, so it takes the place of an alias list.
    if (coldeflist == NIL) {
        get_from_clause_alias(rte->rtekind == RTE_FUNCTION ? rte->eref : rte->alias, rte, context);
    } else {
        if (!gavealias)
            appendStringInfoString(buf, " AS ");
        get_from_clause_coldeflist(coldeflist, context);
    }
}

void get_join_keyword(JoinExpr *j, DeparseContext *context)
{
    StringInfo buf = context->buf;
    if (j->isNatural) {
        if (!PRETTY_INDENT(context))
            appendStringInfoChar(buf, ' ');
        // Both keyword tables are indexed by the join type and must follow the enum's order:
        // inner, left, full, right, union. The entries here have no leading space, unlike those of
        // the second table, which is why one is added by hand when indentation is off.
        static const char *const natural[] = {"NATURAL JOIN ", "NATURAL LEFT JOIN ",
                                              "NATURAL FULL JOIN ", "NATURAL RIGHT JOIN ",
                                              "NATURAL UNION JOIN "};
        if (j->jointype > JOIN_UNION)
            elog(ERROR, "unrecognized join type: %d", (int)j->jointype);
        appendContextKeyword(context, natural[j->jointype], -PRETTYINDENT_JOIN, PRETTYINDENT_JOIN, 0);
        return;
    }
    /* An inner join without a condition is a CROSS JOIN. */
    static const char *const joins[] = {" JOIN ", " LEFT JOIN ", " FULL JOIN ", " RIGHT JOIN ",
                                        " UNION JOIN "};
    if (j->jointype > JOIN_UNION)
        elog(ERROR, "unrecognized join type: %d", (int)j->jointype);
    // A plain JOIN must be followed by a condition to parse, so one without quals needs the CROSS
    // spelling. Natural joins have returned by now, so a natural join with no quals does not end
    // up here.
    if (j->jointype == JOIN_INNER && j->quals == nullptr)
        appendContextKeyword(context, " CROSS JOIN ", -PRETTYINDENT_JOIN, PRETTYINDENT_JOIN, 1);
    else
        appendContextKeyword(context, joins[j->jointype], -PRETTYINDENT_JOIN, PRETTYINDENT_JOIN, 2);
}

void get_from_joinexpr(JoinExpr *j, Query *query, DeparseContext *context)
{
    StringInfo buf = context->buf;
    // Joins group to the left, so in the pretty layout a join on the left needs no parentheses but
    // one on the right does: "a JOIN (b JOIN c ON ...) ON ...". A right-hand join with an alias is
    // exempt because it wraps itself.
    bool need_paren_on_right =
        PRETTY_PAREN(context) && !IsA(j->rarg, RangeTblRef) &&
        !(IsA(j->rarg, JoinExpr) && reinterpret_cast<JoinExpr *>(j->rarg)->alias != nullptr);
    // An alias applies to the join as a whole only when the join is in parentheses, as in "(a JOIN
    // b ON ...) x", so these are kept even in the pretty layout.
    bool wrap = !PRETTY_PAREN(context) || j->alias != nullptr;
    if (wrap)
        appendStringInfoChar(buf, '(');
    get_from_clause_item(j->larg, query, context);
    get_join_keyword(j, context);
    if (need_paren_on_right)
        appendStringInfoChar(buf, '(');
    get_from_clause_item(j->rarg, query, context);
    if (need_paren_on_right)
        appendStringInfoChar(buf, ')');
    context->indentLevel -= PRETTYINDENT_JOIN_ON;

    if (!j->isNatural) {
        // USING is tested before quals because such a join also carries the equality condition
        // built from its column list. Written as ON it would lose the merged output columns. A
        // natural join writes neither, since its condition is derived again from the shared names.
        if (j->using_) {
            appendStringInfoString(buf, " USING (");
            const char *sep = "";
            ListCell *col;
            foreach (col, j->using_) {
                appendStringInfo(buf, "%s%s", sep, quote_identifier(strVal(lfirst(col))));
                sep = ", ";
            }
            appendStringInfoChar(buf, ')');
        } else if (j->quals) {
            appendStringInfoString(buf, " ON ");
            if (!PRETTY_PAREN(context))
                appendStringInfoChar(buf, '(');
            get_rule_expr(j->quals, context, false);
            if (!PRETTY_PAREN(context))
                appendStringInfoChar(buf, ')');
        }
    }
    if (wrap)
        appendStringInfoChar(buf, ')');
    if (j->alias != nullptr) {
        appendStringInfo(buf, " %s", quote_identifier(j->alias->aliasname));
        // The join has a range table entry of its own, found through rtindex, and that entry is
        // the one to ask which of the aliased columns have been dropped.
        get_from_clause_alias(j->alias, rt_fetch(j->rtindex, query->rtable), context);
    }
}

void get_from_clause_item(Node *jtnode, Query *query, DeparseContext *context)
{
    // Joins call back here for both of their sides, so nested joins of any depth unfold through
    // this dispatch. Other node types raise an error.
    if (IsA(jtnode, RangeTblRef))
        get_from_rangetblref(reinterpret_cast<RangeTblRef *>(jtnode), query, context);
    else if (IsA(jtnode, JoinExpr))
        get_from_joinexpr(reinterpret_cast<JoinExpr *>(jtnode), query, context);
    else
        elog(ERROR, "unrecognized node type: %d", (int)nodeTag(jtnode));
}

void get_from_clause(Query *query, const char *prefix, DeparseContext *context)
{
    // The prefix is held back until an item is actually written, so a statement whose entries are
    // all skipped gets no dangling keyword. "UPDATE t SET a = 1" has its target in the list and
    // still ends without a FROM.
    bool first = true;
    ListCell *l;
    foreach (l, query->jointree->fromlist) {
        auto *jtnode = static_cast<Node *>(lfirst(l));
        /* Entries the user did not write in FROM (old and new of a rule,
         * the target of UPDATE) are skipped. */
        if (IsA(jtnode, RangeTblRef) &&
            !rt_fetch(reinterpret_cast<RangeTblRef *>(jtnode)->rtindex, query->rtable)->inFromCl)
            continue;
        if (first) {
            appendContextKeyword(context, prefix, -PRETTYINDENT_STD, PRETTYINDENT_STD, 2);
            first = false;
        } else {
            appendStringInfoString(context->buf, ", ");
        }
        get_from_clause_item(jtnode, query, context);
    }
}

/* Writes the field and subscript decoration of an assigned column and
 * returns the value assigned. */
Node *processIndirection(Node *node, DeparseContext *context)
{
    // Appends directly to the buffer, so the caller must have just written the column name. Each
    // turn peels one layer: for c.f[1] = 5 it writes ".f", then "[1]", and returns the expression
    // 5 for the caller to place.
    StringInfo buf = context->buf;
    for (;;) {
        if (node == nullptr)
            break;
        if (IsA(node, FieldStore)) {
            auto *fstore = reinterpret_cast<FieldStore *>(node);
            Oid typrelid = get_typ_typrelid(fstore->resulttype);
            if (!OidIsValid(typrelid))
                elog(ERROR, "argument type %s of FieldStore is not a tuple type",
                     format_type_be(fstore->resulttype));
            char *fieldname = get_relid_attribute_name(typrelid, linitial_int(fstore->fieldnums));
            appendStringInfo(buf, ".%s", quote_identifier(fieldname));
            node = static_cast<Node *>(linitial(fstore->newvals));
        } else if (IsA(node, ArrayRef)) {
            auto *aref = reinterpret_cast<ArrayRef *>(node);
            // An array reference without an assigned expression is a fetch, which is part of the
            // value and not of the target. The loop stops so that it is returned whole.
            if (aref->refassgnexpr == nullptr)
                break;
            printSubscripts(aref, context);
            node = reinterpret_cast<Node *>(aref->refassgnexpr);
        } else {
            break;
        }
    }
    return node;
}

void start_statement(DeparseContext *context)
{
    // Raises the level that the later clause keywords take back with their first offset of
    // -PRETTYINDENT_STD. With indentation off, nothing is written and the level stays as it was.
    if (PRETTY_INDENT(context)) {
        context->indentLevel += PRETTYINDENT_STD;
        appendStringInfoChar(context->buf, ' ');
    }
}

void get_where(Query *query, DeparseContext *context)
{
    if (query->jointree->quals != nullptr) {
        appendContextKeyword(context, " WHERE ", -PRETTYINDENT_STD, PRETTYINDENT_STD, 1);
        get_rule_expr(query->jointree->quals, context, false);
    }
}

void get_insert_query_def(Query *query, DeparseContext *context)
{
    StringInfo buf = context->buf;
    RangeTblEntry *select_rte = nullptr;
    ListCell *l;
    // A subquery entry in the range table is the source of an INSERT ... SELECT, and finding none
    // means a VALUES list. A second one would leave the source ambiguous, so it is an error.
    foreach (l, query->rtable) {
        auto *rte = static_cast<RangeTblEntry *>(lfirst(l));
        if (rte->rtekind != RTE_SUBQUERY)
            continue;
        if (select_rte)
            elog(ERROR, "too many RTEs in INSERT");
        select_rte = rte;
    }

    start_statement(context);
    RangeTblEntry *rte = rt_fetch(query->resultRelation, query->rtable);
    Assert(rte->rtekind == RTE_RELATION);
    appendStringInfo(buf, "INSERT INTO %s (", generate_relation_name(rte->relid));

    // The column list is closed before any value is written, so the values are collected while the
    // names go out. For a = 1 and b[1] = 2 the first loop writes "(a, b[1]) " and keeps 1 and 2
    // for the VALUES list.
    List *strippedexprs = NIL;
    const char *sep = "";
    foreach (l, query->targetList) {
        auto *tle = static_cast<TargetEntry *>(lfirst(l));
        if (tle->resjunk)
            continue;
        // In INSERT and UPDATE, resno is the column's number in the target table and not its place
        // in an output list, so the name is looked up from the relation.
        appendStringInfo(buf, "%s%s", sep,
                         quote_identifier(get_relid_attribute_name(rte->relid, tle->resno)));
        sep = ", ";
        strippedexprs = lappend(strippedexprs,
                                processIndirection(reinterpret_cast<Node *>(tle->expr), context));
    }
    appendStringInfoString(buf, ") ");

    if (select_rte) {
        // The source query starts with no parent namespaces, so its column references resolve
        // within itself and its own range table decides whether they are qualified. The collected
        // expressions are not used in this case; the SELECT's target list supplies the values.
        get_query_def(select_rte->subquery, buf, NIL, nullptr, context->prettyFlags,
                      context->indentLevel);
    } else {
        appendContextKeyword(context, "VALUES (", -PRETTYINDENT_STD, PRETTYINDENT_STD, 2);
        sep = "";
        foreach (l, strippedexprs) {
            appendStringInfoString(buf, sep);
            sep = ", ";
            get_rule_expr(static_cast<Node *>(lfirst(l)), context, false);
        }
        appendStringInfoChar(buf, ')');
    }
}

void get_update_query_def(Query *query, DeparseContext *context)
{
    StringInfo buf = context->buf;
    start_statement(context);
    RangeTblEntry *rte = rt_fetch(query->resultRelation, query->rtable);
    Assert(rte->rtekind == RTE_RELATION);
    appendStringInfo(buf, "UPDATE %s%s SET ", rte->inh ? "" : "ONLY ",
                     generate_relation_name(rte->relid));
    const char *sep = "";
    ListCell *l;
    foreach (l, query->targetList) {
        auto *tle = static_cast<TargetEntry *>(lfirst(l));
        if (tle->resjunk)
            continue;
        appendStringInfo(buf, "%s%s", sep,
                         quote_identifier(get_relid_attribute_name(rte->relid, tle->resno)));
        sep = ", ";
        // The order of these steps matters: the field and subscript text must follow the column
        // name and come before " = ", and the value returned is what goes after it.
        Node *expr = processIndirection(reinterpret_cast<Node *>(tle->expr), context);
        appendStringInfoString(buf, " = ");
        get_rule_expr(expr, context, false);
    }
    get_from_clause(query, " FROM ", context);
    get_where(query, context);
}

void get_delete_query_def(Query *query, DeparseContext *context)
{
    start_statement(context);
    RangeTblEntry *rte = rt_fetch(query->resultRelation, query->rtable);
    Assert(rte->rtekind == RTE_RELATION);
    appendStringInfo(context->buf, "DELETE FROM %s%s", rte->inh ? "" : "ONLY ",
                     generate_relation_name(rte->relid));
    // DELETE names its additional relations with USING, since its FROM already introduces the
    // target. The target's own entry is filtered out inside get_from_clause.
    get_from_clause(query, " USING ", context);
    get_where(query, context);
}

void get_utility_query_def(Query *query, DeparseContext *context)
{
    // NOTIFY is the one utility statement accepted here; any other, or a missing one, raises an
    // error.
    if (query->utilityStmt && IsA(query->utilityStmt, NotifyStmt)) {
        auto *stmt = reinterpret_cast<NotifyStmt *>(query->utilityStmt);
        appendContextKeyword(context, "", 0, PRETTYINDENT_STD, 1);
        appendStringInfo(context->buf, "NOTIFY %s",
                         quote_qualified_identifier(stmt->relation->schemaname,
                                                    stmt->relation->relname));
    } else {
        elog(ERROR, "unexpected utility statement type");
    }
}

} // namespace

// Entry point for a whole statement, called again for each nested query. It appends to buf without
// clearing it, so nested text lands in the middle of the outer statement, and each call builds its
// own context, leaving the caller's indent level and namespaces unchanged.
void get_query_def(Query *query, StringInfo buf, List *parentnamespace, TupleDesc resultDesc,
                   int prettyFlags, int startIndent)
{
    /* The relations must not change under us while their names are read. */
    AcquireRewriteLocks(query);

    DeparseContext context;
    context.buf = buf;
    // The list is copied before this query's namespace goes in front, so the parent's list stays
    // as the parent needs it. A query nested in one with namespaces (outer) works with (inner,
    // outer).
    context.namespaces = lcons(make_namespace(query->rtable), list_copy(parentnamespace));
    // Names can stay bare only at the top level with a single range table entry, where a column
    // has one possible source. One table gives "a"; two entries or an enclosing query give "t.a".
    context.varprefix = parentnamespace != NIL || list_length(query->rtable) != 1;
    context.prettyFlags = prettyFlags;
    context.indentLevel = startIndent;

    switch (query->commandType) {
    case CMD_SELECT:
        // SELECT is the one command that takes resultDesc, because the descriptor supplies output
        // column names.
        get_select_query_def(query, &context, resultDesc);
        break;
    case CMD_UPDATE:
        get_update_query_def(query, &context);
        break;
    case CMD_INSERT:
        get_insert_query_def(query, &context);
        break;
    case CMD_DELETE:
        get_delete_query_def(query, &context);
        break;
    case CMD_NOTHING:
        appendStringInfoString(buf, "NOTHING");
        break;
    case CMD_UTILITY:
        get_utility_query_def(query, &context);
        break;
    default:
        elog(ERROR, "unrecognized query command type: %d", (int)query->commandType);
    }
}

// Stands outside the unnamed namespace so that other source files can call it too. It writes just
// the brackets, and the caller writes whatever they apply to.
void printSubscripts(ArrayRef *aref, DeparseContext *context)
{
    StringInfo buf = context->buf;
    ListCell *lowlist_item = list_head(aref->reflowerindexpr);
    ListCell *uplist_item;
    foreach (uplist_item, aref->refupperindexpr) {
        appendStringInfoChar(buf, '[');
        // The lower bounds are walked in step with the upper ones. An element reference has none,
        // so upper bounds 3 and 5 give "[3][5]", while a slice with lower bounds 1 and 2 gives
        // "[1:3][2:5]".
        if (lowlist_item) {
            get_rule_expr(static_cast<Node *>(lfirst(lowlist_item)), context, false);
            appendStringInfoChar(buf, ':');
            lowlist_item = lnext(lowlist_item);
        }
        get_rule_expr(static_cast<Node *>(lfirst(uplist_item)), context, false);
        appendStringInfoChar(buf, ']');
    }
}

} // namespace zq_ruleutils
