/*
 * Parse analysis of statements.
 *
 * transformStmt turns one raw statement into a Query: SELECT, INSERT,
 * UPDATE, DELETE and set operations here; the clauses, expressions, target
 * lists and aggregates in parse_clause, parse_expr, parse_target and
 * parse_agg; table definitions in analyze_tabledef.cpp; rules, views,
 * prepared statements, cursors and row locking in analyze_utility.cpp.
 * Other utility statements pass through in a Query of the utility kind.
 *
 * A statement may bring statements to run before and after it (the
 * sequence of a serial column, the indexes of a table's keys): transforms
 * append them as raw trees to the two extra lists, and the entry points
 * analyse them and return every query in execution order, only the one the
 * user wrote with canSetTag.
 */
#include "server/parser/analyze.h"

#include <cstdio>
#include <cstring>

#include "server/access/heap/heapam.h"
#include "server/catalog/aclchk.h"
#include "server/catalog/catalog_oids.h"
#include "server/foundation/elog.h"
#include "server/nodes/list.h"
#include "server/nodes/makefuncs.h"
#include "server/nodes/nodeFuncs.h"
#include "server/nodes/value.h"
#include "server/optimizer/var.h"
#include "server/parser/analyze_internal.h"
#include "server/parser/parse_agg.h"
#include "server/parser/parse_clause.h"
#include "server/parser/parse_coerce.h"
#include "server/parser/parse_expr.h"
#include "server/parser/parse_relation.h"
#include "server/parser/parse_target.h"
#include "server/parser/parsetree.h"
#include "server/rewrite/rewriteHandler.h"
#include "server/storage/lmgr/lock.h"

// Declared at global scope because the definition stands after the namespace. Declared inside
// zq_analyze, the calls there would refer to a different function that is never defined.
static void applyColumnNames(List *dst, List *src);

/* Settings read by parse analysis. */
bool SQL_inheritance = true;
bool add_missing_from = false;
bool default_with_oids = false;
bool Transform_null_equals = false;

/* The largest number of result columns of one query level. */
constexpr int kMaxTupleAttributeNumber = 1664;

namespace zq_analyze
{

static Query *transformSelectStmt(ParseState *pstate, SelectStmt *stmt);
static Query *transformSetOperationStmt(ParseState *pstate, SelectStmt *stmt);

/* A utility query holding the statement. */
Query *utility_query(Node *stmt)
{
    Query *result = makeNode(Query);
    result->commandType = CMD_UTILITY;
    // The statement is linked, not copied, so changes made to it in place, such as the Query that
    // EXPLAIN stores into its own node, are seen through utilityStmt.
    result->utilityStmt = stmt;
    return result;
}

// Closing with NoLock ends the use of the relation but keeps its lock, so the table cannot change
// between analysis and the later use of the Query. The pointers are cleared so that a second call
// does nothing.
static void release_pstate_resources(ParseState *pstate)
{
    if (pstate->targetRelation != nullptr)
        heap_close(pstate->targetRelation, NoLock);
    pstate->targetRelation = nullptr;
    pstate->targetRte = nullptr;
}

/* The common body of the entry points. */
static List *do_parse_analyze(Node *parseTree, ParseState *pstate)
{
    List *extras_before = NIL;
    List *extras_after = NIL;
    // transformStmt leaves the target relation open in pstate. It is released here before the
    // extra statements are analysed, since those use pstate as their parent state.
    Query *query = transformStmt(pstate, parseTree, &extras_before, &extras_after);
    release_pstate_resources(pstate);

    List *result = NIL;
    ListCell *l;
    // Each extra goes through parse_sub_analyze and so through this function again. An extra can
    // therefore bring extras of its own, which land directly around it: with A before and B after,
    // the result is A's queries, the main query, then B's queries.
    foreach (l, extras_before)
        result = list_concat(result, parse_sub_analyze((Node *)lfirst(l), pstate));
    result = lappend(result, query);
    foreach (l, extras_after)
        result = list_concat(result, parse_sub_analyze((Node *)lfirst(l), pstate));

    /* Only the statement as written reports its completion tag. */
    foreach (l, result) {
        // The marks are set again over the whole flattened list, because each nested run has
        // marked its own main statement as original. Comparing pointers leaves exactly one query
        // with canSetTag.
        auto *q = (Query *)lfirst(l);
        q->querySource = q == query ? QSRC_ORIGINAL : QSRC_PARSER;
        q->canSetTag = q == query;
    }
    return result;
}

// The parameter types as they stand when analysis is over; the type of $n is at index n - 1.
struct CheckParamsContext {
    Oid *paramTypes;
    int numParams;
};

// Compares every Param node with the final type table. With inferred types a Param may be built
// before a later use settles its type, and such a node would still carry the earlier type. For $2
// the number must lie in 1..numParams and the node's type must equal paramTypes[1]. Mismatches
// raise an error, so the walker itself only ever returns false.
static bool check_parameter_resolution_walker(Node *node, void *ctx)
{
    auto *context = (CheckParamsContext *)ctx;
    if (node == nullptr)
        return false;
    if (IsA(node, Param)) {
        Param *param = (Param *)node;
        if (param->paramkind == PARAM_NUM) {
            int paramno = param->paramid;
            if (paramno <= 0 || paramno > context->numParams)
                ereport(ERROR, (errcode(ERRCODE_UNDEFINED_PARAMETER),
                                errmsg("there is no parameter $%d", paramno)));
            if (param->paramtype != context->paramTypes[paramno - 1])
                ereport(ERROR, (errcode(ERRCODE_AMBIGUOUS_PARAMETER),
                                errmsg("could not determine data type of parameter $%d", paramno)));
        }
        return false;
    }
    // Sub-selects are entered through query_tree_walker, because expression_tree_walker does not
    // descend into the parts of a Query.
    if (IsA(node, Query))
        return query_tree_walker((Query *)node, check_parameter_resolution_walker, ctx, 0);
    return expression_tree_walker(node, check_parameter_resolution_walker, ctx);
}

/* The set-operation column types of one side. */
static List *getSetColTypes(ParseState *pstate, Node *node)
{
    // A leaf is a reference to a subquery entry, whose types are read from its target list. Junk
    // columns, such as those added for a member's own ORDER BY, are left out, so that only visible
    // columns count in the comparison of the two sides. An inner node already carries its settled
    // types in colTypes.
    if (IsA(node, RangeTblRef)) {
        RangeTblEntry *rte = rt_fetch(((RangeTblRef *)node)->rtindex, pstate->rangeTable);
        List *result = NIL;
        ListCell *tl;
        foreach (tl, rte->subquery->targetList) {
            auto *tle = (TargetEntry *)lfirst(tl);
            if (!tle->resjunk)
                result = lappend_oid(result, exprType((Node *)tle->expr));
        }
        return result;
    }
    if (IsA(node, SetOperationStmt))
        return ((SetOperationStmt *)node)->colTypes;
    elog(ERROR, "unrecognized node type: %d", (int)nodeTag(node));
}

static const char *setop_word(SetOperation op)
{
    switch (op) {
    case SETOP_UNION:
        return "UNION";
    case SETOP_INTERSECT:
        return "INTERSECT";
    case SETOP_EXCEPT:
        return "EXCEPT";
    default:
        return "???";
    }
}

// Turns the raw tree into SetOperationStmt nodes over RangeTblRef leaves, each leaf being a
// subquery in pstate's range table. The left side is done before the right, so leaves are numbered
// in written order: starting from an empty range table, A UNION B UNION C gives A, B and C the
// indexes 1, 2 and 3.
static Node *transformSetOperationTree(ParseState *pstate, SelectStmt *stmt)
{
    Assert(stmt && IsA(stmt, SelectStmt));
    // The caller has already taken INTO off the leftmost SELECT, so one found here belongs to a
    // later member.
    if (stmt->into != nullptr)
        ereport(ERROR, (errcode(ERRCODE_SYNTAX_ERROR),
                        errmsg("INTO is only allowed on first SELECT of UNION/INTERSECT/EXCEPT")));
    if (stmt->lockingClause != nullptr)
        ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                        errmsg("SELECT FOR UPDATE/SHARE is not allowed with "
                               "UNION/INTERSECT/EXCEPT")));

    /* A parenthesised set operation with its own clauses is a leaf. */
    bool isLeaf = stmt->op == SETOP_NONE || stmt->sortClause != NIL ||
                  stmt->limitOffset != nullptr || stmt->limitCount != nullptr ||
                  stmt->lockingClause != nullptr;
    if (isLeaf) {
        // Only the first query of the list is kept, so a member must yield exactly one; extra
        // statements would be lost.
        List *selectList = parse_sub_analyze((Node *)stmt, pstate);
        Assert(list_length(selectList) == 1);
        Query *selectQuery = (Query *)linitial(selectList);
        // The member was analysed in a child state, so a name it found in this state's namespaces
        // became a Var one level up. Members cannot refer to such relations, and the tree is
        // searched only when there is something in the namespaces to find.
        if (pstate->relNamespace != NIL || pstate->varNamespace != NIL) {
            if (contain_vars_of_level((Node *)selectQuery, 1))
                ereport(ERROR, (errcode(ERRCODE_INVALID_COLUMN_REFERENCE),
                                errmsg("UNION/INTERSECT/EXCEPT member statement may not refer "
                                       "to other relations of same query level")));
        }
        char selectName[32];
        // The entry is not added yet, hence the + 1: with two entries present the name is
        // "*SELECT* 3". After the append the list length is 3, which is also the new entry's
        // 1-based index and becomes rtindex.
        snprintf(selectName, sizeof(selectName), "*SELECT* %d",
                 list_length(pstate->rangeTable) + 1);
        addRangeTableEntryForSubquery(pstate, selectQuery, makeAlias(selectName, NIL), false);
        RangeTblRef *rtr = makeNode(RangeTblRef);
        rtr->rtindex = list_length(pstate->rangeTable);
        return (Node *)rtr;
    }

    SetOperationStmt *op = makeNode(SetOperationStmt);
    op->op = stmt->op;
    op->all = stmt->all;
    op->larg = transformSetOperationTree(pstate, stmt->larg);
    op->rarg = transformSetOperationTree(pstate, stmt->rarg);
    List *lcoltypes = getSetColTypes(pstate, op->larg);
    List *rcoltypes = getSetColTypes(pstate, op->rarg);
    const char *context = setop_word(stmt->op);
    // The counts must be compared first, because forboth stops at the end of the shorter list and
    // would silently drop the surplus columns.
    if (list_length(lcoltypes) != list_length(rcoltypes))
        ereport(ERROR, (errcode(ERRCODE_SYNTAX_ERROR),
                        errmsg("each %s query must have the same number of columns", context)));
    op->colTypes = NIL;
    ListCell *l, *r;
    forboth(l, lcoltypes, r, rcoltypes)
    {
        // Types are settled pair by pair from the bottom up: in (A UNION B) UNION C, A is matched
        // with B first, and only the type they agreed on meets C's. The result is just recorded in
        // colTypes; the members' own target lists are not changed here.
        Oid rescoltype = select_common_type(list_make2_oid(lfirst_oid(l), lfirst_oid(r)), context);
        op->colTypes = lappend_oid(op->colTypes, rescoltype);
    }
    return (Node *)op;
}

static Query *transformSelectStmt(ParseState *pstate, SelectStmt *stmt)
{
    Query *qry = makeNode(Query);
    qry->commandType = CMD_SELECT;
    /* FROM opens the locked relations with RowShareLock. */
    pstate->lockingClause = (LockingClause *)stmt->lockingClause;

    // FROM comes first because it fills the namespaces and the join list; the names in the target
    // list and the later clauses are looked up in what it has entered.
    transformFromClause(pstate, stmt->fromClause);
    qry->targetList = transformTargetList(pstate, stmt->targetList);
    qry->into = stmt->into;
    // Renaming must come before the sort, group and distinct steps, which can append junk targets.
    // applyColumnNames compares against the full list length and expects no junk among the columns
    // it renames.
    if (stmt->intoColNames != NIL)
        applyColumnNames(qry->targetList, stmt->intoColNames);
    qry->intoHasOids = interpretOidsOption(stmt->intoHasOids);
    markTargetListOrigins(pstate, qry->targetList);

    Node *qual = transformWhereClause(pstate, stmt->whereClause, "WHERE");
    qry->havingQual = transformWhereClause(pstate, stmt->havingClause, "HAVING");

    /* GROUP BY follows ORDER BY where it can, to share one sort. */
    qry->sortClause = transformSortClause(pstate, stmt->sortClause, &qry->targetList, true);
    qry->groupClause =
        transformGroupClause(pstate, stmt->groupClause, &qry->targetList, qry->sortClause);
    // Takes the sort list by address, as DISTINCT may have to extend it. It therefore runs after
    // GROUP BY, which has been matched against the ORDER BY list as written.
    qry->distinctClause =
        transformDistinctClause(pstate, stmt->distinctClause, &qry->targetList, &qry->sortClause);

    qry->limitOffset = transformLimitClause(pstate, stmt->limitOffset, "OFFSET");
    qry->limitCount = transformLimitClause(pstate, stmt->limitCount, "LIMIT");

    qry->rtable = pstate->rangeTable;
    qry->jointree = makeFromExpr(pstate->joinList, qual);
    // The flags are copied only now, since the transform of any clause above may have set them in
    // pstate.
    qry->hasSubLinks = pstate->hasSubLinks;
    qry->hasAggs = pstate->hasAggs;
    // GROUP BY or HAVING alone makes the query a grouped one, even with no aggregate in it: SELECT
    // a FROM t HAVING true must be checked for the ungrouped column a.
    if (pstate->hasAggs || qry->groupClause != NIL || qry->havingQual != nullptr)
        parseCheckAggregates(pstate, qry);

    // Runs last because it works on the finished Query and needs its range table.
    if (stmt->lockingClause != nullptr)
        transformLockingClause(qry, (LockingClause *)stmt->lockingClause);
    return qry;
}

/* The leftmost leaf of a set-operation tree. */
static RangeTblRef *leftmost_leaf(Node *node)
{
    while (IsA(node, SetOperationStmt))
        node = ((SetOperationStmt *)node)->larg;
    Assert(IsA(node, RangeTblRef));
    return (RangeTblRef *)node;
}

// Builds a Query whose range table holds the members as subqueries and whose setOperations tree
// tells how to combine them. Clauses of the whole are first detached from the raw statement, then
// the tree is transformed, the result columns are made from the leftmost member, and the detached
// clauses are analysed against those columns. The raw statement is changed in place and not
// restored.
static Query *transformSetOperationStmt(ParseState *pstate, SelectStmt *stmt)
{
    Query *qry = makeNode(Query);
    qry->commandType = CMD_SELECT;

    /* INTO belongs to the leftmost leaf; the outer clauses to the whole. */
    SelectStmt *leftmostSelect = stmt->larg;
    while (leftmostSelect != nullptr && leftmostSelect->op != SETOP_NONE)
        leftmostSelect = leftmostSelect->larg;
    Assert(leftmostSelect && IsA(leftmostSelect, SelectStmt));
    // INTO has to be saved and cleared before the tree is transformed, because
    // transformSetOperationTree refuses it on every member, the leftmost included.
    RangeVar *into = leftmostSelect->into;
    List *intoColNames = leftmostSelect->intoColNames;
    leftmostSelect->into = nullptr;
    leftmostSelect->intoColNames = NIL;

    List *sortClause = stmt->sortClause;
    Node *limitOffset = stmt->limitOffset;
    Node *limitCount = stmt->limitCount;
    Node *lockingClause = stmt->lockingClause;
    // Clearing these is what lets transformSetOperationTree treat the root as an inner node. With
    // a sort or limit clause still attached, the root would count as a leaf, and its analysis
    // would come back here with the same statement without end.
    stmt->sortClause = NIL;
    stmt->limitOffset = nullptr;
    stmt->limitCount = nullptr;
    stmt->lockingClause = nullptr;
    if (lockingClause != nullptr)
        ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                        errmsg("SELECT FOR UPDATE/SHARE is not allowed with "
                               "UNION/INTERSECT/EXCEPT")));

    SetOperationStmt *sostmt = (SetOperationStmt *)transformSetOperationTree(pstate, stmt);
    Assert(sostmt && IsA(sostmt, SetOperationStmt));
    qry->setOperations = (Node *)sostmt;

    /* The result columns are Vars of the leftmost leaf. */
    int leftmostRTI = leftmost_leaf((Node *)sostmt)->rtindex;
    // The leftmost member supplies names and column numbers; the types come from colTypes, where
    // all members have been taken into account.
    Query *leftmostQuery = rt_fetch(leftmostRTI, pstate->rangeTable)->subquery;
    qry->targetList = NIL;
    List *targetvars = NIL;
    List *targetnames = NIL;
    ListCell *left_tlist = list_head(leftmostQuery->targetList);
    ListCell *dtlist;
    foreach (dtlist, sostmt->colTypes) {
        Oid colType = lfirst_oid(dtlist);
        // The loop needs no end test: every level of the tree has checked that both sides have
        // equally many visible columns, so the leftmost list has one non-junk entry for each
        // element of colTypes.
        while (((TargetEntry *)lfirst(left_tlist))->resjunk)
            left_tlist = lnext(left_tlist);
        auto *lefttle = (TargetEntry *)lfirst(left_tlist);
        left_tlist = lnext(left_tlist);
        char *colName = pstrdup(lefttle->resname);
        // The Var points at the member's column but carries the common type of the whole
        // operation, which may differ from that column's own type. The typmod is -1 because no
        // common length or precision has been worked out.
        Expr *expr = (Expr *)makeVar(leftmostRTI, lefttle->resno, colType, -1, 0);
        qry->targetList = lappend(qry->targetList,
                                  makeTargetEntry(expr, (AttrNumber)pstate->nextResno++, colName, false));
        targetvars = lappend(targetvars, expr);
        targetnames = lappend(targetnames, makeString(colName));
    }

    qry->into = into;
    if (intoColNames != NIL) {
        // Both lists are renamed so that the result and its leftmost member agree. targetnames was
        // filled earlier with the old strings, so the join entry built below keeps the member's
        // original names. The first call also checks the number of names, which covers the second.
        applyColumnNames(qry->targetList, intoColNames);
        applyColumnNames(leftmostQuery->targetList, intoColNames);
    }

    /* ORDER BY sees only the result columns, through a join entry of them. */
    RangeTblEntry *jrte =
        addRangeTableEntryForJoin(nullptr, targetnames, JOIN_INNER, targetvars, nullptr, false);
    // The join entry was built with a null parse state, so it belongs to no range table yet.
    // During ORDER BY it is made the only entry and the only source of column names, which hides
    // the members' tables. The three lists must be put back before anything else is analysed,
    // since the Query needs the real range table.
    List *sv_rtable = pstate->rangeTable;
    List *sv_relnamespace = pstate->relNamespace;
    List *sv_varnamespace = pstate->varNamespace;
    pstate->rangeTable = list_make1(jrte);
    pstate->relNamespace = NIL;
    pstate->varNamespace = list_make1(jrte);
    int tllen = list_length(qry->targetList);
    qry->sortClause = transformSortClause(pstate, sortClause, &qry->targetList, false);
    pstate->rangeTable = sv_rtable;
    pstate->relNamespace = sv_relnamespace;
    pstate->varNamespace = sv_varnamespace;
    // A sort expression that is not a result column would have been appended as a new target,
    // built on the temporary range table. With two result columns, ORDER BY a + b makes the list
    // three long and is refused here, so no such target stays in the Query.
    if (tllen != list_length(qry->targetList))
        ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                        errmsg("ORDER BY on a UNION/INTERSECT/EXCEPT result must be on one of "
                               "the result columns")));

    qry->limitOffset = transformLimitClause(pstate, limitOffset, "OFFSET");
    qry->limitCount = transformLimitClause(pstate, limitCount, "LIMIT");
    qry->rtable = pstate->rangeTable;
    // transformSetOperationTree adds nothing to joinList, so the members are reached through
    // setOperations and not through the join tree.
    qry->jointree = makeFromExpr(pstate->joinList, nullptr);
    qry->hasSubLinks = pstate->hasSubLinks;
    qry->hasAggs = pstate->hasAggs;
    if (pstate->hasAggs)
        parseCheckAggregates(pstate, qry);
    return qry;
}

/* Raises nextResno past the target's columns, so junk columns never
 * share a number with a real one. */
static void skip_target_columns(ParseState *pstate)
{
    // For a table of five columns and an INSERT of two expressions, nextResno goes from 3 to 6. If
    // it is already past the columns, it is left alone.
    int natts = pstate->targetRelation->classRow->relnatts;
    if (pstate->nextResno <= natts)
        pstate->nextResno = natts + 1;
}

// Both forms end in one list, sub_tlist, with an expression for each value: the VALUES form
// transforms its expressions directly, while the SELECT form makes the select a subquery entry and
// refers to its columns. The list is then matched with the target columns by position.
static Query *transformInsertStmt(ParseState *pstate, InsertStmt *stmt, List **extras_before,
                                  List **extras_after)
{
    Query *qry = makeNode(Query);
    qry->commandType = CMD_INSERT;
    pstate->isInsert = true;

    /* Inside a rule action the *OLD* and *NEW* entries go to the SELECT. */
    List *sub_rtable = NIL, *sub_relnamespace = NIL, *sub_varnamespace = NIL;
    if (stmt->selectStmt != nullptr) {
        // Moved out before setTargetTable, so that the target is entered into an empty range
        // table, and handed to the select's state below. In the VALUES form they stay in place,
        // where the expressions can refer to them.
        sub_rtable = pstate->rangeTable;
        sub_relnamespace = pstate->relNamespace;
        sub_varnamespace = pstate->varNamespace;
        pstate->rangeTable = NIL;
        pstate->relNamespace = NIL;
        pstate->varNamespace = NIL;
    }

    qry->resultRelation =
        setTargetTable(pstate, stmt->relation, false, false, ACL_INSERT);

    List *sub_tlist = NIL;
    if (stmt->selectStmt != nullptr) {
        // parse_sub_analyze cannot be used here: the saved lists must be in the state before
        // analysis starts, and extra statements have to go to this statement's own lists. The
        // release and pfree it would have done are therefore repeated below.
        ParseState *sub_pstate = make_parsestate(pstate);
        sub_pstate->rangeTable = sub_rtable;
        sub_pstate->relNamespace = sub_relnamespace;
        sub_pstate->varNamespace = sub_varnamespace;
        Query *selectQuery = transformStmt(sub_pstate, stmt->selectStmt, extras_before, extras_after);
        release_pstate_resources(sub_pstate);
        pfree(sub_pstate);
        Assert(IsA(selectQuery, Query) && selectQuery->commandType == CMD_SELECT);
        if (selectQuery->into != nullptr)
            ereport(ERROR, (errcode(ERRCODE_SYNTAX_ERROR),
                            errmsg("INSERT ... SELECT may not specify INTO")));
        RangeTblEntry *rte = addRangeTableEntryForSubquery(pstate, selectQuery,
                                                           makeAlias("*SELECT*", NIL), false);
        RangeTblRef *rtr = makeNode(RangeTblRef);
        rtr->rtindex = list_length(pstate->rangeTable);
        Assert(rte == rt_fetch(rtr->rtindex, pstate->rangeTable));
        // The reference joins the select into the join tree, which makes it the row source of the
        // INSERT; an entry in the range table alone would not be scanned.
        pstate->joinList = lappend(pstate->joinList, rtr);

        /* Untyped literals stay themselves so they can take the column type. */
        ListCell *tl;
        foreach (tl, selectQuery->targetList) {
            auto *tle = (TargetEntry *)lfirst(tl);
            if (tle->resjunk)
                continue;
            Expr *expr;
            // Using the node in place of a Var is correct because a Const or Param has the same
            // value for every row of the select. In INSERT INTO t SELECT 'x', b FROM s, the
            // literal is taken over as it is and b becomes a Var of the subquery.
            if ((IsA(tle->expr, Const) || IsA(tle->expr, Param)) &&
                exprType((Node *)tle->expr) == UNKNOWNOID)
                expr = tle->expr;
            else
                expr = (Expr *)makeVar(rtr->rtindex, tle->resno, exprType((Node *)tle->expr),
                                       exprTypmod((Node *)tle->expr), 0);
            sub_tlist = lappend(sub_tlist, makeTargetEntry(expr, (AttrNumber)pstate->nextResno++,
                                                           tle->resname, false));
        }
    } else {
        sub_tlist = transformTargetList(pstate, stmt->targetList);
    }

    skip_target_columns(pstate);
    List *attrnos;
    // icolumns and attrnos run in parallel: the name and indirection of each target column, and
    // its attribute number.
    List *icolumns = checkInsertTargets(pstate, stmt->columns, &attrnos);

    qry->targetList = NIL;
    ListCell *icols = list_head(icolumns);
    ListCell *attnos = list_head(attrnos);
    ListCell *tl;
    // Pairs values with columns in order. For a three-column table without a column list, two
    // values fill the first two columns and the third is simply absent from the target list; with
    // the list (a, b, c) written out, the same two values are an error after the loop. More values
    // than columns are refused in both forms.
    foreach (tl, sub_tlist) {
        auto *tle = (TargetEntry *)lfirst(tl);
        if (icols == nullptr || attnos == nullptr)
            ereport(ERROR, (errcode(ERRCODE_SYNTAX_ERROR),
                            errmsg("INSERT has more expressions than target columns")));
        auto *col = (ResTarget *)lfirst(icols);
        updateTargetListEntry(pstate, tle, col->name, lfirst_int(attnos), col->indirection);
        qry->targetList = lappend(qry->targetList, tle);
        icols = lnext(icols);
        attnos = lnext(attnos);
    }
    /* Without a column list, missing trailing values take defaults. */
    if (stmt->columns != NIL && (icols != nullptr || attnos != nullptr))
        ereport(ERROR, (errcode(ERRCODE_SYNTAX_ERROR),
                        errmsg("INSERT has more target columns than expressions")));

    qry->rtable = pstate->rangeTable;
    qry->jointree = makeFromExpr(pstate->joinList, nullptr);
    qry->hasSubLinks = pstate->hasSubLinks;
    qry->hasAggs = pstate->hasAggs;
    if (pstate->hasAggs)
        parseCheckAggregates(pstate, qry);
    return qry;
}

// The target list is first transformed like that of a SELECT, with numbers in sequence; only the
// loop at the end ties each entry to the table column it assigns.
static Query *transformUpdateStmt(ParseState *pstate, UpdateStmt *stmt)
{
    Query *qry = makeNode(Query);
    qry->commandType = CMD_UPDATE;
    pstate->isUpdate = true;
    qry->resultRelation = setTargetTable(pstate, stmt->relation,
                                         interpretInhOption(stmt->relation->inhOpt), true,
                                         ACL_UPDATE);
    transformFromClause(pstate, stmt->fromClause);
    qry->targetList = transformTargetList(pstate, stmt->targetList);
    Node *qual = transformWhereClause(pstate, stmt->whereClause, "WHERE");

    qry->rtable = pstate->rangeTable;
    qry->jointree = makeFromExpr(pstate->joinList, qual);
    qry->hasSubLinks = pstate->hasSubLinks;
    qry->hasAggs = pstate->hasAggs;
    if (pstate->hasAggs)
        parseCheckAggregates(pstate, qry);

    skip_target_columns(pstate);
    // Walks the raw assignments alongside the transformed entries, which relies on one non-junk
    // entry for each assignment in the same order. A surplus on either side is an internal error.
    ListCell *origTargetList = list_head(stmt->targetList);
    ListCell *tl;
    foreach (tl, qry->targetList) {
        auto *tle = (TargetEntry *)lfirst(tl);
        // Junk entries belong to no assignment, so they do not advance the raw list. They are
        // numbered past the table's columns: in a four-column table the first one gets 5 or
        // higher, and so cannot be taken for an assigned column.
        if (tle->resjunk) {
            tle->resno = (AttrNumber)pstate->nextResno++;
            tle->resname = nullptr;
            continue;
        }
        if (origTargetList == nullptr)
            elog(ERROR, "UPDATE target count mismatch --- internal error");
        auto *origTarget = (ResTarget *)lfirst(origTargetList);
        int attrno = attnameAttNum(pstate->targetRelation, origTarget->name, true);
        updateTargetListEntry(pstate, tle, origTarget->name, attrno, origTarget->indirection);
        origTargetList = lnext(origTargetList);
    }
    if (origTargetList != nullptr)
        elog(ERROR, "UPDATE target count mismatch --- internal error");
    return qry;
}

// A DELETE assigns nothing, so its target list stays empty and no column numbers need matching.
// USING is analysed exactly as FROM is, and WHERE can then refer to the target and to those
// relations.
static Query *transformDeleteStmt(ParseState *pstate, DeleteStmt *stmt)
{
    Query *qry = makeNode(Query);
    qry->commandType = CMD_DELETE;
    qry->resultRelation = setTargetTable(pstate, stmt->relation,
                                         interpretInhOption(stmt->relation->inhOpt), true,
                                         ACL_DELETE);
    qry->distinctClause = NIL;
    transformFromClause(pstate, stmt->usingClause);
    Node *qual = transformWhereClause(pstate, stmt->whereClause, "WHERE");
    qry->rtable = pstate->rangeTable;
    qry->jointree = makeFromExpr(pstate->joinList, qual);
    qry->hasSubLinks = pstate->hasSubLinks;
    qry->hasAggs = pstate->hasAggs;
    if (pstate->hasAggs)
        parseCheckAggregates(pstate, qry);
    return qry;
}

} // namespace zq_analyze

using namespace zq_analyze;

List *parse_analyze(Node *parseTree, Oid *paramTypes, int numParams)
{
    ParseState *pstate = make_parsestate(nullptr);
    pstate->paramTypes = paramTypes;
    pstate->numParams = numParams;
    pstate->variableParams = false;
    List *result = do_parse_analyze(parseTree, pstate);
    pfree(pstate);
    return result;
}

// The array and count travel through pstate, since analysis may grow or replace the array as it
// meets new parameters. Both are copied back before pstate is freed and before the check, which
// must see the final types.
List *parse_analyze_varparams(Node *parseTree, Oid **paramTypes, int *numParams)
{
    ParseState *pstate = make_parsestate(nullptr);
    pstate->paramTypes = *paramTypes;
    pstate->numParams = *numParams;
    pstate->variableParams = true;
    List *result = do_parse_analyze(parseTree, pstate);
    *paramTypes = pstate->paramTypes;
    *numParams = pstate->numParams;
    pfree(pstate);

    // The check covers the extra statements as well as the main one, because result holds them
    // all.
    if (*numParams > 0) {
        CheckParamsContext context{*paramTypes, *numParams};
        ListCell *l;
        foreach (l, result)
            query_tree_walker((Query *)lfirst(l), check_parameter_resolution_walker, &context, 0);
    }
    return result;
}

// The new state is linked to the parent, so names not found inside the sub-statement are looked up
// in the outer ones. Any target relation has been closed by the time the state is freed.
List *parse_sub_analyze(Node *parseTree, ParseState *parentParseState)
{
    ParseState *pstate = make_parsestate(parentParseState);
    List *result = do_parse_analyze(parseTree, pstate);
    pfree(pstate);
    return result;
}

// Dispatches on the raw node's tag and is also called for nested statements, such as the select of
// an INSERT. It does not close a target relation it opened: the caller must call
// release_pstate_resources on pstate. Extra statements are only appended as raw trees; the caller
// has to analyse them.
Query *transformStmt(ParseState *pstate, Node *parseTree, List **extras_before,
                     List **extras_after)
{
    Query *result;
    switch (nodeTag(parseTree)) {
    case T_InsertStmt:
        result = transformInsertStmt(pstate, (InsertStmt *)parseTree, extras_before, extras_after);
        break;
    case T_DeleteStmt:
        result = transformDeleteStmt(pstate, (DeleteStmt *)parseTree);
        break;
    case T_UpdateStmt:
        result = transformUpdateStmt(pstate, (UpdateStmt *)parseTree);
        break;
    case T_SelectStmt:
        // Plain selects and set operations share one raw node type, and op tells them apart.
        result = ((SelectStmt *)parseTree)->op == SETOP_NONE
                     ? transformSelectStmt(pstate, (SelectStmt *)parseTree)
                     : transformSetOperationStmt(pstate, (SelectStmt *)parseTree);
        break;
    case T_CreateStmt:
        result = transformCreateStmt(pstate, (CreateStmt *)parseTree, extras_before, extras_after);
        break;
    case T_AlterTableStmt:
        result = transformAlterTableStmt(pstate, (AlterTableStmt *)parseTree, extras_before,
                                         extras_after);
        break;
    case T_IndexStmt:
        result = transformIndexStmt(pstate, (IndexStmt *)parseTree);
        break;
    case T_RuleStmt:
        result = transformRuleStmt(pstate, (RuleStmt *)parseTree, extras_before, extras_after);
        break;
    case T_ViewStmt:
        result = transformViewStmt(pstate, (ViewStmt *)parseTree, extras_before, extras_after);
        break;
    case T_ExplainStmt: {
        ExplainStmt *n = (ExplainStmt *)parseTree;
        // The inner statement is analysed in the same state, and its Query replaces the raw tree
        // inside the EXPLAIN node. Its extra statements go to the outer lists, and a target
        // relation it opens is released by the outer caller.
        n->query = (Node *)transformStmt(pstate, n->query, extras_before, extras_after);
        result = utility_query(parseTree);
        break;
    }
    case T_PrepareStmt:
        result = transformPrepareStmt(pstate, (PrepareStmt *)parseTree);
        break;
    case T_ExecuteStmt:
        result = transformExecuteStmt(pstate, (ExecuteStmt *)parseTree);
        break;
    case T_DeclareCursorStmt:
        result = transformDeclareCursorStmt(pstate, (DeclareCursorStmt *)parseTree);
        break;
    default:
        result = utility_query(parseTree);
        break;
    }

    // Defaults for the callers that use the Query directly, such as INSERT with its select;
    // do_parse_analyze sets both again for its whole list.
    result->querySource = QSRC_ORIGINAL;
    result->canSetTag = true;
    // nextResno is the next free number, so one less is the highest in use: 1665 still passes and
    // 1666 is refused. Junk columns count too, and for INSERT and UPDATE the target table's
    // columns as well.
    if (pstate->nextResno - 1 > kMaxTupleAttributeNumber)
        ereport(ERROR, (errcode(ERRCODE_PROGRAM_LIMIT_EXCEEDED),
                        errmsg("target lists can have at most %d entries",
                               kMaxTupleAttributeNumber)));
    return result;
}

FromExpr *makeFromExpr(List *fromlist, Node *quals)
{
    FromExpr *f = makeNode(FromExpr);
    f->fromlist = fromlist;
    f->quals = quals;
    return f;
}

/* Renames the first result columns (the column list of SELECT INTO). */
static void applyColumnNames(List *dst, List *src)
{
    // Checked first so that dst_item cannot run out in the loop. Fewer names than columns are
    // fine: (x, y) applied to a, b, c gives x, y, c. The names go to the leading entries, which
    // relies on junk columns coming after the visible ones.
    if (list_length(src) > list_length(dst))
        ereport(ERROR, (errcode(ERRCODE_SYNTAX_ERROR),
                        errmsg("CREATE TABLE AS specifies too many column names")));
    ListCell *dst_item = list_head(dst);
    ListCell *src_item;
    foreach (src_item, src) {
        auto *d = (TargetEntry *)lfirst(dst_item);
        Assert(!d->resjunk);
        d->resname = pstrdup(strVal(lfirst(src_item)));
        dst_item = lnext(dst_item);
    }
}
