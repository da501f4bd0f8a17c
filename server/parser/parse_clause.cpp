/*
 * Query clauses.
 *
 * FROM items are analysed left to right; each returns its join-tree node,
 * its top range-table entry, the name-space entries it makes visible and
 * the set of range-table indexes it contains.  A join's ON condition sees
 * only the join's own inputs; a USING column becomes one merged result
 * column.  ORDER BY, GROUP BY and DISTINCT items are matched to target
 * entries (adding junk entries where needed) and refer to them through
 * ressortgroupref, unique within a target list.
 */
#include "server/parser/parse_clause.h"

#include <cstring>

#include "server/access/heap/heapam.h"
#include "server/catalog/catalog_oids.h"
#include "server/catalog/heap.h"
#include "server/foundation/elog.h"
#include "server/nodes/bitmapset.h"
#include "server/nodes/list.h"
#include "server/nodes/makefuncs.h"
#include "server/nodes/value.h"
#include "server/optimizer/clauses.h"
#include "server/optimizer/tlist.h"
#include "server/optimizer/var.h"
#include "server/parser/analyze.h"
#include "server/parser/parse_coerce.h"
#include "server/parser/parse_expr.h"
#include "server/parser/parse_oper.h"
#include "server/parser/parse_relation.h"
#include "server/parser/parse_target.h"
#include "server/parser/parse_type.h"
#include "server/parser/parser.h"
#include "server/parser/parsetree.h"
#include "server/rewrite/rewriteManip.h"
#include "server/storage/lmgr/lock.h"

namespace
{

/* Clause kinds of findTargetlistEntry, with their words in messages. */
enum ClauseKind { ORDER_CLAUSE = 0, GROUP_CLAUSE = 1, DISTINCT_ON_CLAUSE = 2 };
// Indexed directly by ClauseKind, so the strings must stay in the order of the enum values:
// GROUP_CLAUSE is 1 and picks "GROUP BY".
static const char *const kClauseText[] = {"ORDER BY", "GROUP BY", "DISTINCT ON"};

/* What one FROM item contributes. */
struct FromItem {
    Node *node;            /* RangeTblRef or JoinExpr */
    RangeTblEntry *toprte; /* the entry its columns are seen through */
    List *relnamespace;    /* entries visible by reference name */
    // Range-table indexes of every entry inside the item. A leaf has one; a join has those of both
    // inputs plus its own, which lets an enclosing ON condition test that it stays within its
    // join.
    Bitmapset *containedRels;
};

// Declared early because it and transformJoinExpr call each other: a join's inputs are FROM items
// themselves, to any depth.
static FromItem transformFromClauseItem(ParseState *pstate, Node *n);

// Wraps a range-table entry that was just appended. Range-table indexes start at 1, so the length
// of the list is the index of its last entry; adding another entry before this call would make the
// reference point at the wrong one, which the Assert catches.
static FromItem leaf_item(ParseState *pstate, RangeTblEntry *rte)
{
    RangeTblRef *rtr = makeNode(RangeTblRef);
    rtr->rtindex = list_length(pstate->rangeTable);
    Assert(rte == rt_fetch(rtr->rtindex, pstate->rangeTable));
    return FromItem{(Node *)rtr, rte, list_make1(rte), bms_make_singleton(rtr->rtindex)};
}

static FromItem transformTableEntry(ParseState *pstate, RangeVar *r)
{
    RangeTblEntry *rte =
        addRangeTableEntry(pstate, r, r->alias, interpretInhOption(r->inhOpt), true);
    return leaf_item(pstate, rte);
}

// Analyses the sub-select as a query of its own with pstate as its parent, insists on one plain
// SELECT, and enters the result in the range table under the mandatory alias.
static FromItem transformRangeSubselect(ParseState *pstate, RangeSubselect *r)
{
    if (r->alias == nullptr)
        ereport(ERROR, (errcode(ERRCODE_SYNTAX_ERROR),
                        errmsg("subquery in FROM must have an alias")));
    // Passing pstate as parent lets names inside the sub-select resolve to outer levels. That is
    // also how a forbidden reference to a sibling FROM item can be found and reported below.
    List *parsetrees = parse_sub_analyze(r->subquery, pstate);
    if (list_length(parsetrees) != 1)
        elog(ERROR, "unexpected parse analysis result for subquery in FROM");
    Query *query = (Query *)linitial(parsetrees);
    if (query == nullptr || !IsA(query, Query))
        elog(ERROR, "unexpected parse analysis result for subquery in FROM");
    if (query->commandType != CMD_SELECT)
        elog(ERROR, "expected SELECT query from subquery in FROM");
    if (query->resultRelation != 0 || query->into != nullptr)
        ereport(ERROR, (errcode(ERRCODE_SYNTAX_ERROR),
                        errmsg("subquery in FROM may not have SELECT INTO")));
    /* Earlier FROM items are visible only to give this message. */
    if (pstate->relNamespace != NIL || pstate->varNamespace != NIL) {
        // Seen from inside the sub-select, level 1 is the query whose FROM is being analysed. Vars
        // of level 2 and up belong to queries further out and pass. With both name spaces empty
        // there is no sibling to refer to, so the walk is skipped.
        if (contain_vars_of_level((Node *)query, 1))
            ereport(ERROR, (errcode(ERRCODE_INVALID_COLUMN_REFERENCE),
                            errmsg("subquery in FROM may not refer to other relations of same "
                                   "query level")));
    }
    RangeTblEntry *rte = addRangeTableEntryForSubquery(pstate, query, r->alias, true);
    return leaf_item(pstate, rte);
}

/* A column definition list with each type looked up once, now: every
 * TypeName of the result carries its type's OID (an empty name list), so
 * that the stored entry means the types this query's path found, whatever
 * path a later reader (planner, executor, deparser) runs under. */
static List *resolve_column_definitions(List *coldeflist)
{
    List *result = NIL;
    ListCell *l;
    foreach (l, coldeflist) {
        // The definition is copied before its type is replaced, so the caller's column definition
        // list keeps the type names as written.
        auto *def = static_cast<ColumnDef *>(copyObject(lfirst(l)));
        const TypeName *written = def->typename_;
        // An empty name list means the type is already given by its OID, so such a definition goes
        // into the result as a plain copy.
        if (written->names != NIL) {
            TypeName *resolved = makeNode(TypeName);
            resolved->typeid_ = typenameTypeId(written);
            resolved->typmod = written->typmod;
            resolved->timezone = written->timezone;
            resolved->setof = written->setof;
            resolved->arrayBounds = written->arrayBounds;
            def->typename_ = resolved;
        }
        result = lappend(result, def);
    }
    return result;
}

// Analyses a function call used as a table. A column definition list, if there is one, gets its
// types resolved and checked before the range-table entry is built from it.
static FromItem transformRangeFunction(ParseState *pstate, RangeFunction *r)
{
    // The name is derived from the call as parsed, before transformExpr turns it into an
    // expression tree.
    char *funcname = FigureColname(r->funcCall);
    Node *funcexpr = transformExpr(pstate, r->funcCall);
    if (pstate->relNamespace != NIL || pstate->varNamespace != NIL) {
        // Unlike a sub-select, the function expression sits at this query's own level, so a
        // sibling reference is a Var of level 0 here, not 1.
        if (contain_vars_of_level(funcexpr, 0))
            ereport(ERROR, (errcode(ERRCODE_INVALID_COLUMN_REFERENCE),
                            errmsg("function expression in FROM may not refer to other relations "
                                   "of same query level")));
    }
    // hasAggs is tested first because it spares the tree walk when no aggregate has been seen at
    // this level.
    if (pstate->hasAggs && checkExprHasAggs(funcexpr))
        ereport(ERROR, (errcode(ERRCODE_GROUPING_ERROR),
                        errmsg("cannot use aggregate function in function expression in FROM")));
    RangeFunction *rangefunc = r;
    if (r->coldeflist != NIL) {
        // A fresh node carries the resolved definitions, leaving the parsed RangeFunction
        // untouched. The call and the alias are shared with it, not copied.
        rangefunc = makeNode(RangeFunction);
        rangefunc->funcCall = r->funcCall;
        rangefunc->alias = r->alias;
        rangefunc->coldeflist = resolve_column_definitions(r->coldeflist);
        // The descriptor is built just to have the column names and types checked; the entry
        // itself is made from rangefunc.
        TupleDesc tupdesc = BuildDescForRelation(rangefunc->coldeflist);
        CheckAttributeNamesTypes(tupdesc, 'c');
    }
    RangeTblEntry *rte = addRangeTableEntryForFunction(pstate, funcname, funcexpr, rangefunc, true);
    return leaf_item(pstate, rte);
}

/* The merged column of a USING pair. */
static Node *buildMergedJoinVar(ParseState *pstate, JoinType jointype, Var *l_colvar,
                                Var *r_colvar)
{
    Oid outcoltype;
    int32 outcoltypmod;
    // Equal types with different modifiers merge to modifier -1, meaning none: 14 and 14 give 14,
    // but 14 and 20 give -1. Different types go to their common type, also with -1.
    if (l_colvar->vartype == r_colvar->vartype) {
        outcoltype = l_colvar->vartype;
        outcoltypmod = l_colvar->vartypmod == r_colvar->vartypmod ? l_colvar->vartypmod : -1;
    } else {
        outcoltype = select_common_type(list_make2_oid(l_colvar->vartype, r_colvar->vartype),
                                        "JOIN/USING");
        outcoltypmod = -1;
    }

    // Brings one side to the merged type. A type difference needs a real coercion; a modifier
    // difference alone needs just a relabel, since the value stays the same. A side that already
    // matches is returned as the bare Var.
    auto coerce_side = [&](Var *colvar) -> Node * {
        if (colvar->vartype != outcoltype)
            return coerce_type(pstate, (Node *)colvar, colvar->vartype, outcoltype, -1,
                               COERCION_IMPLICIT, COERCE_IMPLICIT_CAST);
        if (colvar->vartypmod != outcoltypmod)
            return (Node *)makeRelabelType((Expr *)colvar, outcoltype, outcoltypmod,
                                           COERCE_IMPLICIT_CAST);
        return (Node *)colvar;
    };
    Node *l_node = coerce_side(l_colvar);
    Node *r_node = coerce_side(r_colvar);

    // The join type decides which side can be trusted to hold the value. An outer join fills the
    // missing side with nulls, so the merged column must come from the side whose rows are all
    // kept.
    switch (jointype) {
    // The join condition makes both sides equal. With modifiers 14 and -1, the left side was
    // relabelled to -1 while the right one is still a Var, so the right one is returned.
    case JOIN_INNER:
        /* Either side will do: prefer a plain Var. */
        if (IsA(l_node, Var))
            return l_node;
        if (IsA(r_node, Var))
            return r_node;
        return l_node;
    case JOIN_LEFT:
        return l_node;
    case JOIN_RIGHT:
        return r_node;
    // In a full join either side may be the null-filled one, so the first non-null of the two is
    // taken at run time.
    case JOIN_FULL: {
        CoalesceExpr *c = makeNode(CoalesceExpr);
        c->coalescetype = outcoltype;
        c->args = list_make2(l_node, r_node);
        return (Node *)c;
    }
    default:
        elog(ERROR, "unrecognized join type: %d", (int)jointype);
    }
}

/* The position of name among colnames; -1 when absent.  A second match is
 * an error naming the side. */
static int find_using_column(List *colnames, const char *name, const char *side)
{
    // The scan goes on after a match, since a second column of the same name makes the USING item
    // ambiguous. Absence raises an error too, so a caller that gets a result can use it as a
    // zero-based list index.
    int ndx = 0;
    int found = -1;
    ListCell *col;
    foreach (col, colnames) {
        if (strcmp(strVal(lfirst(col)), name) == 0) {
            if (found >= 0)
                ereport(ERROR, (errcode(ERRCODE_AMBIGUOUS_COLUMN),
                                errmsg("common column name \"%s\" appears more than once in %s table",
                                       name, side)));
            found = ndx;
        }
        ndx++;
    }
    if (found < 0)
        ereport(ERROR, (errcode(ERRCODE_UNDEFINED_COLUMN),
                        errmsg("column \"%s\" specified in USING clause does not exist in %s table",
                               name, side)));
    return found;
}

/* The ON condition, analysed against the join's own inputs only. */
static Node *transformJoinOnClause(ParseState *pstate, JoinExpr *j, RangeTblEntry *l_rte,
                                   RangeTblEntry *r_rte, List *relnamespace,
                                   Bitmapset *containedRels)
{
    // The name spaces of the surrounding FROM clause are put aside and replaced by the join's own,
    // then put back. Relation names may reach all entries visible in the inputs, while bare column
    // names are looked up in the two top entries, so nested merged columns count once.
    List *save_relnamespace = pstate->relNamespace;
    List *save_varnamespace = pstate->varNamespace;
    pstate->relNamespace = relnamespace;
    pstate->varNamespace = list_make2(l_rte, r_rte);
    Node *result = transformWhereClause(pstate, j->quals, "JOIN/ON");
    pstate->relNamespace = save_relnamespace;
    pstate->varNamespace = save_varnamespace;

    // Second line of defence after the narrowed name spaces: any Var whose index is outside the
    // join is an error. If the join contains {2, 3} and the condition uses {1, 2}, then {1}
    // remains and entry 1 is named in the message.
    Bitmapset *clause_varnos = pull_varnos(result);
    clause_varnos = bms_del_members(clause_varnos, containedRels);
    int varno;
    if ((varno = bms_first_member(clause_varnos)) >= 0)
        ereport(ERROR, (errcode(ERRCODE_INVALID_COLUMN_REFERENCE),
                        errmsg("JOIN/ON clause refers to \"%s\", which is not part of JOIN",
                               rt_fetch(varno, pstate->rangeTable)->eref->aliasname)));
    return result;
}

// Works bottom up: both inputs first, then the USING or ON condition, then the result columns, and
// last the join's own range-table entry, which so comes after those of its inputs. The JoinExpr is
// updated in place and becomes the join-tree node.
static FromItem transformJoinExpr(ParseState *pstate, JoinExpr *j)
{
    FromItem l = transformFromClauseItem(pstate, j->larg);
    FromItem r = transformFromClauseItem(pstate, j->rarg);
    j->larg = l.node;
    j->rarg = r.node;
    // Must come before the two lists are joined, while it is still known which names come from
    // which side.
    checkNameSpaceConflicts(pstate, l.relnamespace, r.relnamespace);
    List *my_relnamespace = list_concat(l.relnamespace, r.relnamespace);
    Bitmapset *my_containedRels = bms_join(l.containedRels, r.containedRels);

    List *l_colnames, *r_colnames, *l_colvars, *r_colvars;
    // Each side is expanded through its top entry, giving parallel lists: the n-th name belongs to
    // the n-th Var. For a nested join these are that join's result columns, with its merged
    // columns appearing once.
    expandRTE(l.toprte, RTERangeTablePosn(pstate, l.toprte, nullptr), 0, false, &l_colnames,
              &l_colvars);
    expandRTE(r.toprte, RTERangeTablePosn(pstate, r.toprte, nullptr), 0, false, &r_colnames,
              &r_colvars);

    // NATURAL is reduced to USING by computing the list of shared names, so everything after this
    // treats the two alike. With no shared name the list stays NIL and no columns are merged.
    if (j->isNatural) {
        /* The common column names, in left order. */
        List *rlist = NIL;
        ListCell *lx, *rx;
        foreach (lx, l_colnames) {
            char *l_colname = strVal(lfirst(lx));
            foreach (rx, r_colnames)
                if (strcmp(l_colname, strVal(lfirst(rx))) == 0) {
                    rlist = lappend(rlist, makeString(l_colname));
                    // Stopping at the first match lists the name once even if the right side has
                    // it twice; find_using_column then reports that ambiguity.
                    break;
                }
        }
        j->using_ = rlist;
    }

    List *res_colnames = NIL, *res_colvars = NIL;
    List *l_usingvars = NIL, *r_usingvars = NIL;
    if (j->using_ != NIL) {
        List *ucols = j->using_;
        ListCell *ucol;
        foreach (ucol, ucols) {
            char *u_colname = strVal(lfirst(ucol));
            ListCell *col;
            // At this point res_colnames holds merged columns alone, so a match means the USING
            // list itself repeats a name, as in USING (a, a).
            foreach (col, res_colnames)
                if (strcmp(strVal(lfirst(col)), u_colname) == 0)
                    ereport(ERROR, (errcode(ERRCODE_DUPLICATE_COLUMN),
                                    errmsg("column name \"%s\" appears more than once in USING "
                                           "clause",
                                           u_colname)));
            int l_index = find_using_column(l_colnames, u_colname, "left");
            int r_index = find_using_column(r_colnames, u_colname, "right");
            // The untouched Vars are kept for the equality condition, while the result column gets
            // the merged expression, which may be coerced or a COALESCE.
            Var *l_colvar = (Var *)list_nth(l_colvars, l_index);
            Var *r_colvar = (Var *)list_nth(r_colvars, r_index);
            l_usingvars = lappend(l_usingvars, l_colvar);
            r_usingvars = lappend(r_usingvars, r_colvar);
            res_colnames = lappend(res_colnames, lfirst(ucol));
            res_colvars =
                lappend(res_colvars, buildMergedJoinVar(pstate, j->jointype, l_colvar, r_colvar));
        }
        /* The AND, left-deep, of the pairs' equalities. */
        Node *result = nullptr;
        ListCell *lvars, *rvars;
        forboth(lvars, l_usingvars, rvars, r_usingvars)
        {
            // The operator is left as the name "=" so that transformExpr picks the one fitting the
            // two column types. The Vars are copied so that the condition shares no nodes with the
            // result columns. Three pairs p, q, r give ((p AND q) AND r).
            A_Expr *e = makeSimpleA_Expr(AEXPR_OP, "=", (Node *)copyObject(lfirst(lvars)),
                                         (Node *)copyObject(lfirst(rvars)));
            result = result == nullptr
                         ? (Node *)e
                         : (Node *)makeA_Expr(AEXPR_AND, NIL, result, (Node *)e);
        }
        result = transformExpr(pstate, result);
        j->quals = coerce_to_boolean(pstate, result, "JOIN/USING");
    } else if (j->quals != nullptr) {
        // The set passed here does not yet include the join's own index, as the join has no
        // range-table entry until its columns are known.
        j->quals = transformJoinOnClause(pstate, j, l.toprte, r.toprte, my_relnamespace,
                                         my_containedRels);
    }

    /* The other columns of each side, after the merged ones. */
    auto add_rest = [&](List *colnames, List *colvars) {
        // Columns named in USING are skipped on both sides because their merged form is already in
        // the result. Left (a, id) joined to right (id, b) USING (id) therefore yields id, a, b.
        ListCell *n, *v;
        forboth(n, colnames, v, colvars)
        {
            bool used = false;
            ListCell *u;
            foreach (u, j->using_)
                if (strcmp(strVal(lfirst(u)), strVal(lfirst(n))) == 0) {
                    used = true;
                    break;
                }
            if (!used) {
                res_colnames = lappend(res_colnames, lfirst(n));
                res_colvars = lappend(res_colvars, lfirst(v));
            }
        }
    };
    add_rest(l_colnames, l_colvars);
    add_rest(r_colnames, r_colvars);

    // An alias list may be shorter than the column list but not longer. Merged columns count once:
    // two sides of two columns sharing one give three, so a fourth alias is an error.
    if (j->alias != nullptr && list_length(j->alias->colnames) > list_length(res_colnames))
        ereport(ERROR, (errcode(ERRCODE_SYNTAX_ERROR),
                        errmsg("column alias list for \"%s\" has too many entries",
                               j->alias->aliasname)));

    RangeTblEntry *jrte = addRangeTableEntryForJoin(pstate, res_colnames, j->jointype,
                                                    res_colvars, j->alias, true);
    // The entry was appended last, so the list length is its index. Nothing may be added to the
    // range table between the two statements.
    j->rtindex = list_length(pstate->rangeTable);
    Assert(rt_fetch(j->rtindex, pstate->rangeTable) == jrte);

    /* An aliased join hides its inputs' names. */
    if (j->alias != nullptr)
        my_relnamespace = list_make1(jrte);
    // The join's own index belongs to the set too, since an ON condition further out can hold Vars
    // that refer to this join's columns.
    my_containedRels = bms_add_member(my_containedRels, j->rtindex);
    return FromItem{(Node *)j, jrte, my_relnamespace, my_containedRels};
}

static FromItem transformFromClauseItem(ParseState *pstate, Node *n)
{
    if (IsA(n, RangeVar))
        return transformTableEntry(pstate, (RangeVar *)n);
    if (IsA(n, RangeSubselect))
        return transformRangeSubselect(pstate, (RangeSubselect *)n);
    if (IsA(n, RangeFunction))
        return transformRangeFunction(pstate, (RangeFunction *)n);
    if (IsA(n, JoinExpr))
        return transformJoinExpr(pstate, (JoinExpr *)n);
    elog(ERROR, "unrecognized node type: %d", (int)nodeTag(n));
}

// True for a bare name such as x, but not for t.x, which has two fields, nor for a lone star.
static bool is_single_column_name(Node *node)
{
    return IsA(node, ColumnRef) && list_length(((ColumnRef *)node)->fields) == 1 &&
           strcmp(strVal(linitial(((ColumnRef *)node)->fields)), "*") != 0;
}

/* The target entry an ORDER BY, GROUP BY or DISTINCT ON item names;
 * appended as a junk entry when it names none. */
static TargetEntry *findTargetlistEntry(ParseState *pstate, Node *node, List **tlist,
                                        ClauseKind clause)
{
    // Three readings are tried in order: a result column name, a position number, and an ordinary
    // expression. A bare name that matches no result column falls through to the last, so ORDER BY
    // can still use a column that is not selected.
    if (is_single_column_name(node)) {
        char *name = strVal(linitial(((ColumnRef *)node)->fields));
        /* GROUP BY prefers a column of the FROM items to a result name. */
        bool lookForResult = clause != GROUP_CLAUSE || colNameToVar(pstate, name, true) == nullptr;
        if (lookForResult) {
            TargetEntry *target_result = nullptr;
            ListCell *tl;
            foreach (tl, *tlist) {
                auto *tle = (TargetEntry *)lfirst(tl);
                // Junk entries are not part of the visible result, so they cannot be named.
                if (tle->resjunk || tle->resname == nullptr || strcmp(tle->resname, name) != 0)
                    continue;
                if (target_result != nullptr) {
                    // Two result columns of the same name are accepted when their expressions are
                    // equal, and the first is used: in SELECT a AS x, a AS x ORDER BY x either
                    // gives the same order.
                    if (!equal(target_result->expr, tle->expr))
                        ereport(ERROR, (errcode(ERRCODE_AMBIGUOUS_COLUMN),
                                        errmsg("%s \"%s\" is ambiguous", kClauseText[clause],
                                               name)));
                } else
                    target_result = tle;
            }
            if (target_result != nullptr)
                return target_result;
        }
    }
    if (IsA(node, A_Const)) {
        Value *val = &((A_Const *)node)->val;
        // A bare constant is taken as a position, so a string or a fraction is refused, not sorted
        // by as a constant expression.
        if (nodeTag(val) != T_Integer)
            ereport(ERROR, (errcode(ERRCODE_SYNTAX_ERROR),
                            errmsg("non-integer constant in %s", kClauseText[clause])));
        int target_pos = (int)intVal(val);
        int targetlist_pos = 0;
        ListCell *tl;
        foreach (tl, *tlist) {
            auto *tle = (TargetEntry *)lfirst(tl);
            // Junk entries do not advance the count, because the resjunk test comes first.
            // Counting starts at 1, so position 0 or a negative one matches nothing and ends in
            // the error below.
            if (!tle->resjunk && ++targetlist_pos == target_pos)
                return tle;
        }
        ereport(ERROR, (errcode(ERRCODE_INVALID_COLUMN_REFERENCE),
                        errmsg("%s position %d is not in select list", kClauseText[clause],
                               target_pos)));
    }

    Node *expr = transformExpr(pstate, node);
    ListCell *tl;
    foreach (tl, *tlist) {
        auto *tle = (TargetEntry *)lfirst(tl);
        // Junk entries are searched as well, so the same unselected expression in ORDER BY and
        // GROUP BY shares one entry and one sort group reference.
        if (equal(expr, tle->expr))
            return tle;
    }
    // The new entry is junk with no name: it is computed for sorting or grouping but is not a
    // result column. The caller's list is updated through the pointer, so later items can find it.
    TargetEntry *target_result = transformTargetEntry(pstate, node, expr, nullptr, true);
    *tlist = lappend(*tlist, target_result);
    return target_result;
}

/* An unknown-type entry resolved to text in the target list. */
static void resolve_unknown_to_text(ParseState *pstate, TargetEntry *tle)
{
    // Changes the entry in place, so the select list and the sort or group item agree on the type.
    // Callers must run this before they read the type to choose an operator.
    Oid restype = exprType((Node *)tle->expr);
    if (restype == UNKNOWNOID)
        tle->expr = (Expr *)coerce_type(pstate, (Node *)tle->expr, restype, TEXTOID, -1,
                                        COERCION_IMPLICIT, COERCE_IMPLICIT_CAST);
}

} // namespace

// Adds each item to the join list and the name spaces after it is analysed. All visible relation
// names go into relNamespace, but just the top entry into varNamespace, so a bare column name is
// looked up in a join as a whole and not again in its inputs.
void transformFromClause(ParseState *pstate, List *frmList)
{
    ListCell *fl;
    foreach (fl, frmList) {
        FromItem item = transformFromClauseItem(pstate, (Node *)lfirst(fl));
        // Checked against the names of earlier items before adding the new ones, so a repeated
        // reference name is caught whichever item brings it.
        checkNameSpaceConflicts(pstate, pstate->relNamespace, item.relnamespace);
        pstate->joinList = lappend(pstate->joinList, item.node);
        pstate->relNamespace = list_concat(pstate->relNamespace, item.relnamespace);
        pstate->varNamespace = lappend(pstate->varNamespace, item.toprte);
    }
}

// Opens and locks the table a statement modifies, enters it in the range table, and returns its
// index. The relation stays open in pstate->targetRelation after the return.
int setTargetTable(ParseState *pstate, RangeVar *relation, bool inh, bool alsoSource,
                   AclMode requiredPerms)
{
    // A target left by an earlier call on the same ParseState is closed first. NoLock means its
    // lock is not released here.
    if (pstate->targetRelation != nullptr)
        heap_close(pstate->targetRelation, NoLock);
    pstate->targetRelation = heap_openrv(relation, RowExclusiveLock);
    RangeTblEntry *rte =
        addRangeTableEntryForRelation(pstate, pstate->targetRelation, nullptr, inh, false);
    pstate->targetRte = rte;
    int rtindex = RTERangeTablePosn(pstate, rte, nullptr);
    /* Exactly the privilege of the statement, not SELECT. */
    rte->requiredPerms = requiredPerms;
    // Adds the target to the query's own sources as well, for statements that also read it.
    // Without this it has a range-table entry but is not scanned as a FROM item.
    if (alsoSource)
        addRTEtoQuery(pstate, rte, true, true, true);
    return rtindex;
}

bool interpretInhOption(InhOption inhOpt)
{
    // An explicit choice in the query wins; the SQL_inheritance setting decides just when none was
    // written.
    switch (inhOpt) {
    case INH_NO:
        return false;
    case INH_YES:
        return true;
    case INH_DEFAULT:
        return SQL_inheritance;
    }
    elog(ERROR, "bogus InhOption value: %d", (int)inhOpt);
}

bool interpretOidsOption(ContainsOids opt)
{
    // As with inheritance, the default_with_oids setting applies only when the statement is
    // silent.
    switch (opt) {
    case MUST_HAVE_OIDS:
        return true;
    case MUST_NOT_HAVE_OIDS:
        return false;
    case DEFAULT_OIDS:
        return default_with_oids;
    }
    elog(ERROR, "bogus ContainsOids value: %d", (int)opt);
}

Node *transformWhereClause(ParseState *pstate, Node *clause, const char *constructName)
{
    if (clause == nullptr)
        return nullptr;
    Node *qual = transformExpr(pstate, clause);
    return coerce_to_boolean(pstate, qual, constructName);
}

// Gives an integer expression that has one value for the whole query level, or null when the
// clause is absent. Hence no columns of this level, aggregates or subqueries.
Node *transformLimitClause(ParseState *pstate, Node *clause, const char *constructName)
{
    if (clause == nullptr)
        return nullptr;
    Node *qual = transformExpr(pstate, clause);
    qual = coerce_to_integer(pstate, qual, constructName);
    // Level 0 is this query itself. A Var of an outer query passes, since it is fixed while this
    // level runs.
    if (contain_vars_of_level(qual, 0))
        ereport(ERROR, (errcode(ERRCODE_INVALID_COLUMN_REFERENCE),
                        errmsg("argument of %s must not contain variables", constructName)));
    if (checkExprHasAggs(qual))
        ereport(ERROR, (errcode(ERRCODE_GROUPING_ERROR),
                        errmsg("argument of %s must not contain aggregates", constructName)));
    if (contain_subplans(qual))
        ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                        errmsg("argument of %s must not contain subqueries", constructName)));
    return qual;
}

// Items are handled in order and the target list may grow with each. An entry already in the list
// is not added again, so in ORDER BY a, a DESC the first item decides the direction.
List *transformSortClause(ParseState *pstate, List *orderlist, List **targetlist,
                          bool resolveUnknown)
{
    List *sortlist = NIL;
    ListCell *olitem;
    foreach (olitem, orderlist) {
        auto *sortby = (SortBy *)lfirst(olitem);
        TargetEntry *tle = findTargetlistEntry(pstate, sortby->expr, targetlist, ORDER_CLAUSE);
        sortlist = addTargetToSortList(pstate, tle, sortlist, *targetlist, sortby->sortby_kind,
                                       sortby->operatorName, resolveUnknown);
    }
    return sortlist;
}

List *transformGroupClause(ParseState *pstate, List *grouplist, List **targetlist,
                           List *sortClause)
{
    List *glist = NIL;
    // Walks the sort list in step with the new group items for as long as both name the same
    // entries.
    ListCell *sortItem = list_head(sortClause);
    ListCell *gl;
    foreach (gl, grouplist) {
        TargetEntry *tle =
            findTargetlistEntry(pstate, (Node *)lfirst(gl), targetlist, GROUP_CLAUSE);
        // A repeated item is dropped without moving sortItem. GroupClause nodes are read as
        // SortClause here, so the two types must keep the same layout.
        if (targetIsInSortList(tle, glist))
            continue;
        resolve_unknown_to_text(pstate, tle);

        /* While GROUP BY follows ORDER BY, share its operators. */
        GroupClause *grpcl = makeNode(GroupClause);
        // The reference must be assigned before the comparison below, which goes by reference
        // number and not by expression.
        grpcl->tleSortGroupRef = assignSortGroupRef(tle, *targetlist);
        if (sortItem != nullptr &&
            ((SortClause *)lfirst(sortItem))->tleSortGroupRef == grpcl->tleSortGroupRef) {
            // Taking over the sort operator lets one sort serve both clauses. With ORDER BY a
            // DESC, b and GROUP BY a, c, b, item a takes the descending operator.
            grpcl->sortop = ((SortClause *)lfirst(sortItem))->sortop;
            sortItem = lnext(sortItem);
        } else {
            grpcl->sortop = ordering_oper_opid(exprType((Node *)tle->expr));
            // The first mismatch ends the sharing for good: in that example c breaks the common
            // prefix, so b gets its default operator although it is in ORDER BY too.
            sortItem = nullptr;
        }
        glist = lappend(glist, grpcl);
    }
    return glist;
}

// Returns the distinct list and extends *sortClause so that the distinct columns are part of the
// sort order. The distinct list consists of copies, so the two lists share no nodes.
List *transformDistinctClause(ParseState *pstate, List *distinctlist, List **targetlist,
                              List **sortClause)
{
    if (distinctlist == NIL)
        return NIL;
    // A list whose first member is null stands for DISTINCT without ON.
    if (linitial(distinctlist) == nullptr) {
        /* Plain DISTINCT: over every result column. */
        *sortClause = addAllTargetsToSortList(pstate, *sortClause, *targetlist, true);
        ListCell *slitem;
        // The select-list columns were appended after those of ORDER BY, so a junk entry here can
        // come only from ORDER BY. SELECT DISTINCT a ORDER BY b fails on b: one distinct a could
        // have several values of b to sort by.
        foreach (slitem, *sortClause) {
            TargetEntry *tle =
                get_sortgroupclause_tle((SortClause *)lfirst(slitem), *targetlist);
            if (tle->resjunk)
                ereport(ERROR, (errcode(ERRCODE_INVALID_COLUMN_REFERENCE),
                                errmsg("for SELECT DISTINCT, ORDER BY expressions must appear "
                                       "in select list")));
        }
        return (List *)copyObject(*sortClause);
    }

    List *result = NIL;
    // The ON items must match the start of ORDER BY one for one, because rows that are equal on
    // them have to come out next to each other. Once ORDER BY is used up, further items extend it.
    ListCell *nextsortlist = list_head(*sortClause);
    ListCell *dlitem;
    foreach (dlitem, distinctlist) {
        TargetEntry *tle =
            findTargetlistEntry(pstate, (Node *)lfirst(dlitem), targetlist, DISTINCT_ON_CLAUSE);
        if (nextsortlist != nullptr) {
            auto *scl = (SortClause *)lfirst(nextsortlist);
            // With DISTINCT ON (a, b) ORDER BY a, c the second pair differs and fails. An entry in
            // no sort list yet has reference 0, which no sort item carries, so it fails here as
            // well.
            if (tle->ressortgroupref != scl->tleSortGroupRef)
                ereport(ERROR, (errcode(ERRCODE_INVALID_COLUMN_REFERENCE),
                                errmsg("SELECT DISTINCT ON expressions must match initial ORDER "
                                       "BY expressions")));
            // The copy keeps the operator from ORDER BY, including a descending one.
            result = lappend(result, copyObject(scl));
            nextsortlist = lnext(nextsortlist);
            continue;
        }
        *sortClause = addTargetToSortList(pstate, tle, *sortClause, *targetlist, SORTBY_ASC, NIL,
                                          true);
        /* The item just added (or already there) joins the distinct list. */
        bool found = false;
        ListCell *slitem;
        // Looked up by reference because addTargetToSortList leaves the list unchanged if the
        // entry was already in it, so the match need not be the last item.
        foreach (slitem, *sortClause) {
            auto *scl = (SortClause *)lfirst(slitem);
            if (tle->ressortgroupref == scl->tleSortGroupRef) {
                result = lappend(result, copyObject(scl));
                found = true;
                break;
            }
        }
        if (!found)
            elog(ERROR, "failed to add DISTINCT ON clause to target list");
    }
    return result;
}

// Entries already in sortlist keep their place and direction; the remaining visible columns follow
// in select-list order, ascending.
List *addAllTargetsToSortList(ParseState *pstate, List *sortlist, List *targetlist,
                              bool resolveUnknown)
{
    ListCell *l;
    foreach (l, targetlist) {
        auto *tle = (TargetEntry *)lfirst(l);
        if (!tle->resjunk)
            sortlist = addTargetToSortList(pstate, tle, sortlist, targetlist, SORTBY_ASC, NIL,
                                           resolveUnknown);
    }
    return sortlist;
}

// Appends one sort item for the entry and returns the list, unchanged if the entry is already
// there. The entry must belong to targetlist, as its new reference number is chosen against that
// list.
List *addTargetToSortList(ParseState *pstate, TargetEntry *tle, List *sortlist,
                          List *targetlist, int sortby_kind, List *sortby_opname,
                          bool resolveUnknown)
{
    if (targetIsInSortList(tle, sortlist))
        return sortlist;
    if (resolveUnknown)
        resolve_unknown_to_text(pstate, tle);
    // Read after the possible change to text, so that the operator fits the final type.
    Oid restype = exprType((Node *)tle->expr);
    SortClause *sortcl = makeNode(SortClause);
    sortcl->tleSortGroupRef = assignSortGroupRef(tle, targetlist);
    switch (sortby_kind) {
    case SORTBY_ASC:
        sortcl->sortop = ordering_oper_opid(restype);
        break;
    case SORTBY_DESC:
        sortcl->sortop = reverse_ordering_oper_opid(restype);
        break;
    case SORTBY_USING:
        // The named operator has to accept the entry's type on both sides, since sorting compares
        // two values of the same column.
        sortcl->sortop = compatible_oper_opid(sortby_opname, restype, restype, false);
        break;
    default:
        elog(ERROR, "unrecognized sortby_kind: %d", sortby_kind);
    }
    return lappend(sortlist, sortcl);
}

// Gives the entry a number unique in tlist, or returns the one it has, so that several clauses can
// refer to the same entry. References 0, 2 and 1 in the list make the next one 3. An entry outside
// tlist would not be counted, and its number could be given out twice.
Index assignSortGroupRef(TargetEntry *tle, List *tlist)
{
    if (tle->ressortgroupref != 0)
        return tle->ressortgroupref;
    Index maxRef = 0;
    ListCell *l;
    foreach (l, tlist) {
        Index ref = ((TargetEntry *)lfirst(l))->ressortgroupref;
        if (ref > maxRef)
            maxRef = ref;
    }
    tle->ressortgroupref = maxRef + 1;
    return tle->ressortgroupref;
}

bool targetIsInSortList(TargetEntry *tle, List *sortList)
{
    Index ref = tle->ressortgroupref;
    // Zero means no clause refers to the entry yet, so it cannot be in any list.
    if (ref == 0)
        return false;
    ListCell *l;
    foreach (l, sortList)
        if (((SortClause *)lfirst(l))->tleSortGroupRef == ref)
            return true;
    return false;
}
