/*
 * Planning of set operations: UNION, INTERSECT and EXCEPT [ALL].
 *
 * Parse analysis leaves a set-operation query as a tree of
 * SetOperationStmt nodes whose leaves are range-table references to
 * sub-select entries, with the result column types already resolved
 * (colTypes).  Each leaf is planned as a sub-query of its own and scanned
 * through a SubqueryScan whose target list coerces its columns to the
 * result types.  The leaves are then combined bottom-up:
 *
 *   UNION ALL            Append of the children
 *   UNION                Unique over Sort over Append
 *   INTERSECT/EXCEPT     SetOp over Sort over Append of two children, each
 *                        row carrying a junk integer "flag": 0 left, 1 right
 *
 * Nested UNIONs with the same column types are flattened into one Append
 * when doing so cannot change the result (the child is ALL, or both are
 * non-ALL).  Every generated target list takes its column names from the
 * leftmost leaf.
 *
 * Invariants: the target list of every plan handed up from
 * RecurseSetOperations has exactly the requested column types in order,
 * followed by the flag column when one was asked for and by nothing else.
 * Upper nodes (Append, Sort, Unique, SetOp) refer to their input's
 * columns through Vars of range-table number 0 and the same column
 * numbers.
 */
#include "server/optimizer/prep.h"

#include "server/catalog/catalog_ids.h"
#include "server/foundation/elog.h"
#include "server/nodes/makefuncs.h"
#include "server/optimizer/planmain.h"
#include "server/optimizer/planner.h"
#include "server/parser/parse_clause.h"
#include "server/parser/parse_coerce.h"
#include "server/parser/parse_expr.h"
#include "server/parser/parsetree.h"

namespace
{

Plan *RecurseSetOperations(Node *setOp, PlannerInfo *root, double tuple_fraction,
                           List *colTypes, bool junkOK, int flag, List *refnames_tlist,
                           List **sortClauses);

/* True when the non-junk entries of tlist have exactly colTypes, in
 * order and number; junk entries are tolerated only when junkOK. */
bool TlistSameDatatypes(List *tlist, List *colTypes, bool junkOK)
{
    ListCell *curColType = list_head(colTypes);
    ListCell *l;
    foreach (l, tlist) {
        TargetEntry *tle = (TargetEntry *)lfirst(l);
        if (tle->resjunk) {
            if (!junkOK)
                return false;
            continue;
        }
        if (curColType == nullptr || exprType((Node *)tle->expr) != lfirst_oid(curColType))
            return false;
        curColType = lnext(curColType);
    }
    return curColType == nullptr;
}

/* The target list projecting input_tlist's columns as colTypes, named
 * after refnames_tlist; flag >= 0 appends the junk "flag" column.  With
 * hack_constants, constants of the input are used directly, so that a
 * literal of unknown type is coerced as a literal rather than through a
 * column reference. */
List *GenerateSetopTlist(List *colTypes, int flag, Index varno, bool hack_constants,
                         List *input_tlist, List *refnames_tlist)
{
    List *tlist = NIL;
    int resno = 1;
    ListCell *i, *j, *k;
    j = list_head(input_tlist);
    k = list_head(refnames_tlist);
    foreach (i, colTypes) {
        Oid colType = lfirst_oid(i);
        Assert(j != nullptr && k != nullptr);
        TargetEntry *inputtle = (TargetEntry *)lfirst(j);
        TargetEntry *reftle = (TargetEntry *)lfirst(k);
        Assert(inputtle->resno == resno && !inputtle->resjunk);
        Assert(reftle->resno == resno && !reftle->resjunk);

        Node *expr;
        if (hack_constants && inputtle->expr != nullptr && IsA(inputtle->expr, Const))
            expr = (Node *)inputtle->expr;
        else
            expr = (Node *)makeVar(varno, inputtle->resno, exprType((Node *)inputtle->expr),
                                   exprTypmod((Node *)inputtle->expr), 0);
        if (exprType(expr) != colType)
            expr = coerce_to_common_type(nullptr, expr, colType, "UNION/INTERSECT/EXCEPT");
        tlist = lappend(tlist, makeTargetEntry((Expr *)expr, (AttrNumber)resno++,
                                               pstrdup(reftle->resname), false));
        j = lnext(j);
        k = lnext(k);
    }
    if (flag >= 0) {
        Expr *flagConst = (Expr *)makeConst(INT4OID, sizeof(int32), Int32GetDatum(flag), false,
                                            true);
        tlist = lappend(tlist,
                        makeTargetEntry(flagConst, (AttrNumber)resno++, pstrdup("flag"), true));
    }
    return tlist;
}

/* The target list of an Append over input_plans: Vars of range-table
 * number 0 for each result column, keeping the children's typmod only
 * when all of them agree on it; with the flag, a junk integer "flag". */
List *GenerateAppendTlist(List *colTypes, bool flag, List *input_plans, List *refnames_tlist)
{
    int colindex;
    int ncols = list_length(colTypes);
    int32 *colTypmods = palloc_array<int32>(ncols);
    ListCell *planl;
    foreach (planl, input_plans) {
        Plan *subplan = (Plan *)lfirst(planl);
        ListCell *subtlist;
        ListCell *curColType = list_head(colTypes);
        colindex = 0;
        foreach (subtlist, subplan->targetlist) {
            TargetEntry *subtle = (TargetEntry *)lfirst(subtlist);
            if (subtle->resjunk)
                continue;
            Assert(curColType != nullptr);
            int32 subtypmod = -1;
            if (exprType((Node *)subtle->expr) == lfirst_oid(curColType))
                subtypmod = exprTypmod((Node *)subtle->expr);
            if (planl == list_head(input_plans))
                colTypmods[colindex] = subtypmod;
            else if (subtypmod != colTypmods[colindex])
                colTypmods[colindex] = -1;
            curColType = lnext(curColType);
            colindex++;
        }
        Assert(curColType == nullptr);
    }

    List *tlist = NIL;
    AttrNumber resno = 1;
    ListCell *curColType, *ref_tl_item;
    colindex = 0;
    forboth(curColType, colTypes, ref_tl_item, refnames_tlist)
    {
        TargetEntry *reftle = (TargetEntry *)lfirst(ref_tl_item);
        Assert(reftle->resno == resno && !reftle->resjunk);
        Expr *expr = (Expr *)makeVar(0, resno, lfirst_oid(curColType), colTypmods[colindex++], 0);
        tlist = lappend(tlist, makeTargetEntry(expr, resno++, pstrdup(reftle->resname), false));
    }
    if (flag) {
        Expr *expr = (Expr *)makeVar(0, resno, INT4OID, -1, 0);
        tlist = lappend(tlist, makeTargetEntry(expr, resno++, pstrdup("flag"), true));
    }
    pfree(colTypmods);
    return tlist;
}

/* The plans of a UNION's children, left first; children that are UNIONs
 * whose duplicates may be removed at this level are flattened into it. */
List *RecurseUnionChildren(Node *setOp, PlannerInfo *root, double tuple_fraction,
                           SetOperationStmt *top_union, List *refnames_tlist)
{
    if (IsA(setOp, SetOperationStmt)) {
        SetOperationStmt *op = (SetOperationStmt *)setOp;
        if (op->op == top_union->op && (op->all == top_union->all || op->all) &&
            equal(op->colTypes, top_union->colTypes)) {
            /* The right arms are planned before the left ones (sub-plan
             * numbers follow that order); the plans go left first. */
            List *rplans =
                RecurseUnionChildren(op->rarg, root, tuple_fraction, top_union, refnames_tlist);
            List *lplans =
                RecurseUnionChildren(op->larg, root, tuple_fraction, top_union, refnames_tlist);
            return list_concat(lplans, rplans);
        }
    }
    List *sortClauses;
    return list_make1(RecurseSetOperations(setOp, root, tuple_fraction, top_union->colTypes,
                                           false, -1, refnames_tlist, &sortClauses));
}

Plan *GenerateUnionPlan(SetOperationStmt *op, PlannerInfo *root, double tuple_fraction,
                        List *refnames_tlist, List **sortClauses)
{
    /* Duplicate removal needs every row, so no fraction applies below. */
    if (!op->all)
        tuple_fraction = 0.0;
    List *rplans = RecurseUnionChildren(op->rarg, root, tuple_fraction, op, refnames_tlist);
    List *lplans = RecurseUnionChildren(op->larg, root, tuple_fraction, op, refnames_tlist);
    List *planlist = list_concat(lplans, rplans);

    Plan *plan = (Plan *)make_append(
        planlist, false, GenerateAppendTlist(op->colTypes, false, planlist, refnames_tlist));
    if (op->all) {
        *sortClauses = NIL;
        return plan;
    }
    List *sortList = addAllTargetsToSortList(nullptr, NIL, plan->targetlist, false);
    if (sortList != NIL) {
        plan = (Plan *)make_sort_from_sortclauses(root, sortList, plan);
        plan = (Plan *)make_unique(plan, sortList);
    }
    *sortClauses = sortList;
    return plan;
}

Plan *GenerateNonunionPlan(SetOperationStmt *op, PlannerInfo *root, List *refnames_tlist,
                           List **sortClauses)
{
    List *child_sortclauses;
    Plan *lplan = RecurseSetOperations(op->larg, root, 0.0, op->colTypes, false, 0,
                                       refnames_tlist, &child_sortclauses);
    Plan *rplan = RecurseSetOperations(op->rarg, root, 0.0, op->colTypes, false, 1,
                                       refnames_tlist, &child_sortclauses);
    List *planlist = list_make2(lplan, rplan);
    Plan *plan = (Plan *)make_append(
        planlist, false, GenerateAppendTlist(op->colTypes, true, planlist, refnames_tlist));

    List *sortList = addAllTargetsToSortList(nullptr, NIL, plan->targetlist, false);
    if (sortList == NIL) {
        *sortClauses = NIL;
        return plan;
    }
    plan = (Plan *)make_sort_from_sortclauses(root, sortList, plan);

    SetOpCmd cmd;
    switch (op->op) {
    case SETOP_INTERSECT:
        cmd = op->all ? SETOPCMD_INTERSECT_ALL : SETOPCMD_INTERSECT;
        break;
    case SETOP_EXCEPT:
        cmd = op->all ? SETOPCMD_EXCEPT_ALL : SETOPCMD_EXCEPT;
        break;
    default:
        elog(ERROR, "unrecognized set op: %d", (int)op->op);
    }
    /* The flag is the column after the data columns. */
    plan = (Plan *)make_setop(cmd, plan, sortList, (AttrNumber)(list_length(op->colTypes) + 1));
    *sortClauses = sortList;
    return plan;
}

Plan *RecurseSetOperations(Node *setOp, PlannerInfo *root, double tuple_fraction,
                           List *colTypes, bool junkOK, int flag, List *refnames_tlist,
                           List **sortClauses)
{
    if (IsA(setOp, RangeTblRef)) {
        RangeTblRef *rtr = (RangeTblRef *)setOp;
        RangeTblEntry *rte = rt_fetch(rtr->rtindex, root->parse->rtable);
        Query *subquery = rte->subquery;
        Assert(subquery != nullptr);
        Plan *subplan = subquery_planner(subquery, tuple_fraction, nullptr);
        *sortClauses = NIL;
        return (Plan *)make_subqueryscan(GenerateSetopTlist(colTypes, flag, rtr->rtindex, true,
                                                            subplan->targetlist, refnames_tlist),
                                         NIL, rtr->rtindex, subplan);
    }
    if (IsA(setOp, SetOperationStmt)) {
        SetOperationStmt *op = (SetOperationStmt *)setOp;
        Plan *plan = op->op == SETOP_UNION
                         ? GenerateUnionPlan(op, root, tuple_fraction, refnames_tlist, sortClauses)
                         : GenerateNonunionPlan(op, root, refnames_tlist, sortClauses);
        /* A projection when the flag is wanted or the column types differ
         * (a child whose types were resolved differently from the
         * parent's, such as a nested set operation of unknown literals). */
        if (flag >= 0 || !TlistSameDatatypes(plan->targetlist, colTypes, junkOK))
            plan = (Plan *)make_result(GenerateSetopTlist(colTypes, flag, 0, false,
                                                          plan->targetlist, refnames_tlist),
                                       nullptr, plan);
        return plan;
    }
    elog(ERROR, "unrecognized node type: %d", (int)nodeTag(setOp));
    return nullptr;
}

} // namespace

Plan *plan_set_operations(PlannerInfo *root, double tuple_fraction, List **sortClauses)
{
    Query *parse = root->parse;
    SetOperationStmt *topop = (SetOperationStmt *)parse->setOperations;
    Assert(topop != nullptr && IsA(topop, SetOperationStmt));
    Assert(parse->jointree->fromlist == NIL && parse->jointree->quals == nullptr);

    /* The leftmost leaf names the result columns. */
    Node *node = topop->larg;
    while (node != nullptr && IsA(node, SetOperationStmt))
        node = ((SetOperationStmt *)node)->larg;
    Assert(node != nullptr && IsA(node, RangeTblRef));
    RangeTblEntry *leftmostRTE = rt_fetch(((RangeTblRef *)node)->rtindex, parse->rtable);
    Query *leftmostQuery = leftmostRTE->subquery;
    Assert(leftmostQuery != nullptr);

    return RecurseSetOperations((Node *)topop, root, tuple_fraction, topop->colTypes,
                                        true, -1, leftmostQuery->targetList, sortClauses);
}
