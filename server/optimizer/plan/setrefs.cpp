/*
 * Final plan references.  set_plan_references walks a finished plan tree
 * and rewrites what the executor evaluates: above the scans a Var no
 * longer names a range-table entry but a column of an input's output row
 * (OUTER for the left input, INNER for the right one, 0 for the only input
 * of Agg and Group), operator function OIDs are filled in, sub-plans are
 * processed with their own range tables, and a sub-select scan that only
 * passes its sub-plan's rows on is replaced by that sub-plan.
 *
 * A node's own expressions are fixed before its inputs are, so they are
 * matched against the inputs' target lists while those still name range
 * table entries.  A Var that matches no input column is an internal
 * error, never a wrong column.
 *
 * Operator function look-up for finished trees: operator nodes made by the
 * parser or read from the catalogs carry their operator's OID but may carry
 * function OID 0 (the text form never stores it); the executor and the
 * constant folder fill it in before calling.  Only nodes whose function OID
 * is still 0 are looked up, so a tree can be fixed more than once.
 */
#include "server/optimizer/clauses.h"

#include "server/catalog/lsyscache.h"
#include "server/foundation/elog.h"
#include "server/nodes/makefuncs.h"
#include "server/nodes/nodeFuncs.h"
#include "server/optimizer/planmain.h"
#include "server/optimizer/tlist.h"
#include "server/parser/parse_expr.h"
#include "server/parser/parsetree.h"

// The node is changed in place, so each holder of it sees the filled-in function. A non-zero OID
// is left alone, which makes a second call on the same node harmless and spares the catalog
// look-up.
void set_opfuncid(OpExpr *opexpr)
{
    if (opexpr->opfuncid == InvalidOid)
        opexpr->opfuncid = get_opcode(opexpr->opno);
}

namespace
{

/* The same for a scalar-array operator node. */
void set_sa_opfuncid(ScalarArrayOpExpr *opexpr)
{
    if (opexpr->opfuncid == InvalidOid)
        opexpr->opfuncid = get_opcode(opexpr->opno);
}

} // namespace

/* Fills in the function OID of an operator node of any of the four
 * kinds; false for other nodes. */
static bool set_any_opfuncid(Node *node)
{
    // The first three kinds go through one cast to OpExpr, which relies on their sharing its
    // layout. A kind laid out differently needs a branch of its own, as the scalar-array node has.
    switch (nodeTag(node)) {
    case T_OpExpr:
    case T_DistinctExpr:
    case T_NullIfExpr:
        set_opfuncid((OpExpr *)node);
        return true;
    case T_ScalarArrayOpExpr:
        set_sa_opfuncid((ScalarArrayOpExpr *)node);
        return true;
    default:
        return false;
    }
}

// Returning true from a walker stops the whole walk, so this one passes on only the result of the
// recursion and ignores what set_any_opfuncid reports. Operators nested in the arguments of an
// operator are therefore reached too.
static bool fix_opfuncids_walker(Node *node, void *context)
{
    if (node == nullptr)
        return false;
    set_any_opfuncid(node);
    return expression_tree_walker(node, fix_opfuncids_walker, context);
}

void fix_opfuncids(Node *node)
{
    fix_opfuncids_walker(node, nullptr);
}

namespace
{

// The pair varno and varattno is the search key and resno is the answer. For example, an input
// whose third column is Var 2.5 gives {2, 5, 3}, and a Var 2.5 above that input then becomes
// column 3 of it.
struct TlistVarInfo {
    Index varno;
    AttrNumber varattno;
    AttrNumber resno;
};

/* An input's target list with its plain Vars indexed. */
struct IndexedTlist {
    List *tlist;
    int num_vars;
    // Set when at least one entry is something other than a plain Var, an entry without expression
    // included. While it is false, SearchTlistForNonVar can skip the costly comparison of whole
    // expressions.
    bool has_non_vars;
    TlistVarInfo *vars;
};

IndexedTlist *BuildTlistIndex(List *tlist)
{
    IndexedTlist *itlist = palloc0_array<IndexedTlist>(1);
    itlist->tlist = tlist;
    // One slot more than needed keeps the request above zero bytes for an empty target list.
    // num_vars needs no explicit start value because the struct itself was allocated zeroed.
    itlist->vars = palloc_array<TlistVarInfo>(list_length(tlist) + 1);
    ListCell *l;
    foreach (l, tlist) {
        TargetEntry *tle = (TargetEntry *)lfirst(l);
        if (tle->expr != nullptr && IsA(tle->expr, Var)) {
            Var *var = (Var *)tle->expr;
            itlist->vars[itlist->num_vars++] = {var->varno, var->varattno, tle->resno};
        } else {
            itlist->has_non_vars = true;
        }
    }
    return itlist;
}

// Frees the index only. The target list it points to still belongs to the input plan and must
// survive.
void FreeTlistIndex(IndexedTlist *itlist)
{
    if (itlist == nullptr)
        return;
    pfree(itlist->vars);
    pfree(itlist);
}

/* A copy of var pointing at the matching column of the input, or null. */
Var *SearchTlistForVar(Var *var, IndexedTlist *itlist, Index newvarno)
{
    if (itlist == nullptr)
        return nullptr;
    // The scan runs in target list order, so when an input returns the same column twice the first
    // copy is the one referenced.
    for (int i = 0; i < itlist->num_vars; i++) {
        TlistVarInfo *vinfo = &itlist->vars[i];
        if (vinfo->varno == var->varno && vinfo->varattno == var->varattno) {
            // The copy keeps the type and also varnoold and varoattno, so the rewritten Var still
            // records which table column it came from. The original is left untouched for other
            // expressions that may share it.
            Var *newvar = (Var *)copyObject(var);
            newvar->varno = newvarno;
            newvar->varattno = vinfo->resno;
            return newvar;
        }
    }
    return nullptr;
}

/* A Var for a whole expression the input already computes, or null. */
Var *SearchTlistForNonVar(Node *node, IndexedTlist *itlist, Index newvarno)
{
    if (itlist == nullptr || !itlist->has_non_vars)
        return nullptr;
    // The expression must match an input column as a whole. Smaller parts are tried later, when
    // the calling mutator descends into the node.
    TargetEntry *tle = tlist_member(node, itlist->tlist);
    if (tle == nullptr)
        return nullptr;
    return makeVar(newvarno, tle->resno, exprType(node), exprTypmod(node), 0);
}

struct JoinReferencesContext {
    IndexedTlist *outer_itlist;
    IndexedTlist *inner_itlist;
    // Range table index of a relation whose Vars may stay as they are, or 0 when each Var has to
    // be found in an input. Range table indexes start at 1, so 0 names no entry.
    Index acceptable_rel;
};

// Builds a new tree and leaves the given one unchanged. Vars are looked up first and end the
// descent; other nodes are compared with the computed input columns before their children are
// visited.
Node *JoinReferencesMutator(Node *node, void *ctx)
{
    auto *context = (JoinReferencesContext *)ctx;
    if (node == nullptr)
        return nullptr;
    if (IsA(node, Var)) {
        Var *var = (Var *)node;
        // The outer input is searched first, so a column that both sides offer is read from the
        // outer row.
        Var *newvar = SearchTlistForVar(var, context->outer_itlist, OUTER);
        if (newvar == nullptr)
            newvar = SearchTlistForVar(var, context->inner_itlist, INNER);
        if (newvar != nullptr)
            return (Node *)newvar;
        // Reached for the scan's own columns when the inner side of a nested loop is being fixed:
        // they are read from the scanned row and not from a join input, so they keep their range
        // table number.
        if (var->varno == context->acceptable_rel)
            return (Node *)copyObject(var);
        elog(ERROR, "variable not found in subplan target lists");
    }
    // Testing the node before its children reuses the largest part already computed. If column 2
    // of the outer input is a + b, then (a + b) * 2 does not match as a whole, but its a + b does
    // and becomes OUTER column 2.
    Var *newvar = SearchTlistForNonVar(node, context->outer_itlist, OUTER);
    if (newvar == nullptr)
        newvar = SearchTlistForNonVar(node, context->inner_itlist, INNER);
    if (newvar != nullptr) {
        // makeVar sets these two from the new varno and column number. They are cleared because a
        // computed value has no table column behind it, and because AdjustVarnoWalker would shift
        // any varnoold above 0 as if it were a range table index.
        newvar->varnoold = 0;
        newvar->varoattno = 0;
        return (Node *)newvar;
    }
    return expression_tree_mutator(node, JoinReferencesMutator, ctx);
}

List *JoinReferences(List *clauses, IndexedTlist *outer_itlist, IndexedTlist *inner_itlist,
                     Index acceptable_rel)
{
    JoinReferencesContext context = {outer_itlist, inner_itlist, acceptable_rel};
    // A list is itself a node, so the mutator takes the clauses in one call and gives back a new
    // list. NIL is a null pointer and comes back as NIL.
    return (List *)JoinReferencesMutator((Node *)clauses, &context);
}

struct UpperReferencesContext {
    IndexedTlist *subplan_itlist;
    // The varno given to references to the input row: 0 for Group and Agg, OUTER for Result.
    Index subvarno;
};

// The one-input counterpart of JoinReferencesMutator. It has no acceptable relation, so a Var that
// the input does not return always ends in the error.
Node *ReplaceVarsWithSubplanRefsMutator(Node *node, void *ctx)
{
    auto *context = (UpperReferencesContext *)ctx;
    if (node == nullptr)
        return nullptr;
    if (IsA(node, Var)) {
        Var *newvar = SearchTlistForVar((Var *)node, context->subplan_itlist, context->subvarno);
        if (newvar == nullptr)
            elog(ERROR, "variable not found in subplan target list");
        return (Node *)newvar;
    }
    Var *newvar = SearchTlistForNonVar(node, context->subplan_itlist, context->subvarno);
    if (newvar != nullptr) {
        newvar->varnoold = 0;
        newvar->varoattno = 0;
        return (Node *)newvar;
    }
    return expression_tree_mutator(node, ReplaceVarsWithSubplanRefsMutator, ctx);
}

Node *ReplaceVarsWithSubplanRefs(Node *node, IndexedTlist *subplan_itlist, Index subvarno)
{
    UpperReferencesContext context = {subplan_itlist, subvarno};
    return ReplaceVarsWithSubplanRefsMutator(node, &context);
}

bool FixExprReferencesWalker(Node *node, void *context)
{
    if (node == nullptr)
        return false;
    // A node is either one of the operator kinds or possibly a SubPlan, never both. In either case
    // the walk goes on below it, since operators and further sub-plans can sit in its arguments.
    if (!set_any_opfuncid(node) && IsA(node, SubPlan)) {
        SubPlan *sp = (SubPlan *)node;
        // The result has to be stored back, because set_plan_references returns a different node
        // when the top of the sub-plan is a removable sub-select scan. The sub-plan's Vars count
        // in its own range table, hence sp->rtable.
        sp->plan = set_plan_references(sp->plan, sp->rtable);
    }
    return expression_tree_walker(node, FixExprReferencesWalker, context);
}

void FixExprReferences(Node *node)
{
    FixExprReferencesWalker(node, nullptr);
}

void FixPlanExprs(Plan *plan)
{
    FixExprReferences((Node *)plan->targetlist);
    FixExprReferences((Node *)plan->qual);
}

void SetJoinReferences(Join *join);
void SetUppernodeReferences(Plan *plan, Index subvarno);
Plan *SetSubqueryscanReferences(SubqueryScan *plan, List *rtable);

/* ---- Var shifting for a removed sub-select scan ---- */

struct AdjustVarnosContext {
    int offset;
};

bool AdjustVarnoWalker(Node *node, void *ctx)
{
    int offset = ((AdjustVarnosContext *)ctx)->offset;
    if (node == nullptr)
        return false;
    if (IsA(node, Var)) {
        Var *var = (Var *)node;
        // Only real range table indexes of this query level move. With an offset of 3, varno 2
        // becomes 5, while 0, INNER and OUTER name an input row and stay. A Var with varlevelsup
        // above 0 counts in the range table of an enclosing query, which is not the one being
        // moved.
        if (var->varlevelsup == 0 && var->varno > 0 && var->varno != INNER && var->varno != OUTER)
            var->varno += offset;
        // Tested separately from varno: a Var already rewritten to OUTER keeps that varno, but its
        // varnoold still names a range table entry and has to follow the entry to its new place.
        if (var->varnoold > 0)
            var->varnoold += offset;
        return false;
    }
    return expression_tree_walker(node, AdjustVarnoWalker, ctx);
}

/* Shifts the Vars of the tree in place; sub-select entries' queries are
 * not entered. */
void AdjustExprVarnos(Node *node, int offset)
{
    AdjustVarnosContext context = {offset};
    // A list may be a range table as well as a list of expressions, so its items are looked at one
    // by one. In a range table entry only the join alias Vars and the function expression are
    // shifted.
    if (node != nullptr && IsA(node, List)) {
        ListCell *l;
        foreach (l, (List *)node) {
            Node *item = (Node *)lfirst(l);
            if (item != nullptr && IsA(item, RangeTblEntry)) {
                RangeTblEntry *rte = (RangeTblEntry *)item;
                AdjustVarnoWalker((Node *)rte->joinaliasvars, &context);
                AdjustVarnoWalker(rte->funcexpr, &context);
            } else {
                AdjustVarnoWalker(item, &context);
            }
        }
        return;
    }
    AdjustVarnoWalker(node, &context);
}

// Adds the offset in place, so it must run exactly once over each node; a node reached by two
// paths would be shifted twice. The caller therefore passes a fresh copy. Init plans are not
// visited, since each has a range table of its own.
void AdjustPlanVarnos(Plan *plan, int rtoffset)
{
    if (plan == nullptr)
        return;
    auto shift = [rtoffset](void *expr) { AdjustExprVarnos((Node *)expr, rtoffset); };
    switch (nodeTag(plan)) {
    case T_SeqScan:
    // Only the scan's own number and expressions move. Its subplan is not entered, because the
    // Vars in there count in the sub-select's range table, which keeps its numbering.
    case T_SubqueryScan:
    case T_FunctionScan:
        ((Scan *)plan)->scanrelid += rtoffset;
        shift(plan->targetlist);
        shift(plan->qual);
        break;
    case T_IndexScan:
        ((Scan *)plan)->scanrelid += rtoffset;
        shift(plan->targetlist);
        shift(plan->qual);
        shift(((IndexScan *)plan)->indexqual);
        shift(((IndexScan *)plan)->indexqualorig);
        break;
    case T_BitmapIndexScan:
        ((Scan *)plan)->scanrelid += rtoffset;
        shift(((BitmapIndexScan *)plan)->indexqual);
        shift(((BitmapIndexScan *)plan)->indexqualorig);
        break;
    case T_BitmapHeapScan:
        ((Scan *)plan)->scanrelid += rtoffset;
        shift(plan->targetlist);
        shift(plan->qual);
        shift(((BitmapHeapScan *)plan)->bitmapqualorig);
        break;
    case T_TidScan:
        ((Scan *)plan)->scanrelid += rtoffset;
        shift(plan->targetlist);
        shift(plan->qual);
        shift(((TidScan *)plan)->tideval);
        break;
    case T_NestLoop:
    case T_MergeJoin:
    case T_HashJoin:
        shift(plan->targetlist);
        shift(plan->qual);
        shift(((Join *)plan)->joinqual);
        if (IsA(plan, MergeJoin))
            shift(((MergeJoin *)plan)->mergeclauses);
        if (IsA(plan, HashJoin))
            shift(((HashJoin *)plan)->hashclauses);
        break;
    case T_Group:
    case T_Agg:
        shift(plan->targetlist);
        shift(plan->qual);
        break;
    case T_Result:
        shift(plan->targetlist);
        shift(plan->qual);
        shift(((Result *)plan)->resconstantqual);
        break;
    case T_Limit:
        shift(plan->targetlist);
        shift(((Limit *)plan)->limitOffset);
        shift(((Limit *)plan)->limitCount);
        break;
    case T_Material:
    case T_Sort:
    case T_Unique:
    case T_Hash:
    case T_SetOp:
        // These target lists are not evaluated, but they are shifted all the same so that their
        // Vars agree with the enlarged range table.
        shift(plan->targetlist);
        break;
    case T_Append: {
        shift(plan->targetlist);
        ListCell *l;
        foreach (l, ((Append *)plan)->appendplans)
            AdjustPlanVarnos((Plan *)lfirst(l), rtoffset);
        break;
    }
    case T_BitmapAnd: {
        ListCell *l;
        foreach (l, ((BitmapAnd *)plan)->bitmapplans)
            AdjustPlanVarnos((Plan *)lfirst(l), rtoffset);
        break;
    }
    case T_BitmapOr: {
        ListCell *l;
        foreach (l, ((BitmapOr *)plan)->bitmapplans)
            AdjustPlanVarnos((Plan *)lfirst(l), rtoffset);
        break;
    }
    default:
        elog(ERROR, "unrecognized node type: %d", (int)nodeTag(plan));
    }
    // Append and the bitmap nodes keep their children in lists handled above; children of the
    // other kinds hang here. A missing child ends the recursion at the null test.
    AdjustPlanVarnos(plan->lefttree, rtoffset);
    AdjustPlanVarnos(plan->righttree, rtoffset);
}

/* The scan passes each sub-plan column through unchanged. */
bool TrivialSubqueryscan(SubqueryScan *plan)
{
    // A qual filters rows, and that work would be lost together with the scan node.
    if (plan->qual != NIL)
        return false;
    if (list_length(plan->targetlist) != list_length(plan->subplan->targetlist))
        return false;
    // Output column n must be exactly input column n. Over a two-column sub-plan, a scan returning
    // columns 1, 2 is trivial, while one returning 2, 1 or only column 1 is not and has to stay.
    AttrNumber attrno = 1;
    ListCell *lp, *lc;
    forboth(lp, plan->targetlist, lc, plan->subplan->targetlist)
    {
        TargetEntry *ptle = (TargetEntry *)lfirst(lp);
        TargetEntry *ctle = (TargetEntry *)lfirst(lc);
        // The junk marks must agree as well, since the sub-plan's own entries take the place of
        // the scan's and their marks decide which columns are dropped from the result.
        if (ptle->resjunk != ctle->resjunk)
            return false;
        if (ptle->expr == nullptr || !IsA(ptle->expr, Var))
            return false;
        if (((Var *)ptle->expr)->varattno != attrno)
            return false;
        attrno++;
    }
    return true;
}

Plan *SetSubqueryscanReferences(SubqueryScan *plan, List *rtable)
{
    RangeTblEntry *rte = rt_fetch(plan->scanrelid, rtable);
    List *sub_rtable = rte->subquery->rtable;
    // Must come before the copy of the range table below: fixing the sub-plan can remove scans
    // nested in it, and that appends their entries to this same sub_rtable.
    plan->subplan = set_plan_references(plan->subplan, sub_rtable);
    ListCell *l;
    // The caller returns this method's result directly and does not reach its own loop over init
    // plans, so they are processed here.
    foreach (l, plan->initPlan) {
        SubPlan *sp = (SubPlan *)lfirst(l);
        sp->plan = set_plan_references(sp->plan, sp->rtable);
    }

    if (!TrivialSubqueryscan(plan)) {
        FixPlanExprs((Plan *)plan);
        return (Plan *)plan;
    }

    // Has to be read before the lists are joined, since it is the number of entries in front of
    // the appended ones. With 3 entries in the caller's table, the sub-select's entry 1 becomes
    // entry 4, and a Var with varno 1 becomes 4 to match.
    int rtoffset = list_length(rtable);
    List *sub_rtable_copy = (List *)copyObject(sub_rtable);
    AdjustExprVarnos((Node *)sub_rtable_copy, rtoffset);
    /* The caller's list grows in place, so every holder of it sees the
     * appended entries. */
    (void)list_concat(rtable, sub_rtable_copy);

    // Copying gives each place in the tree its own nodes, even where the sub-plan shared one
    // between two expressions, so that AdjustPlanVarnos adds the offset once to each.
    Plan *result = (Plan *)copyObject(plan->subplan);
    AdjustPlanVarnos(result, rtoffset);
    // The scan node is dropped, so its init plans move to the plan that replaces it, ahead of that
    // plan's own.
    result->initPlan = list_concat(plan->initPlan, result->initPlan);
    ListCell *lp, *lc;
    // Column names and origins seen from outside are those of the scan, which may differ from the
    // names inside the sub-select. The lists have equal length, as TrivialSubqueryscan has
    // checked.
    forboth(lp, plan->targetlist, lc, result->targetlist)
    {
        TargetEntry *ptle = (TargetEntry *)lfirst(lp);
        TargetEntry *ctle = (TargetEntry *)lfirst(lc);
        ctle->resname = ptle->resname;
        ctle->resorigtbl = ptle->resorigtbl;
        ctle->resorigcol = ptle->resorigcol;
    }
    return result;
}

/* Outer-side Vars of an inner scan of a nested loop made OUTER
 * references; its own Vars stay. */
void SetInnerJoinReferences(Plan *inner_plan, IndexedTlist *outer_itlist)
{
    if (IsA(inner_plan, IndexScan)) {
        IndexScan *innerscan = (IndexScan *)inner_plan;
        Index innerrel = innerscan->scanrelid;
        // A count above 1 means that Vars of another relation stand beside the scan's own, so the
        // condition takes values from the outer row. Otherwise the lists are left as they are.
        if (NumRelids((Node *)innerscan->indexqualorig) > 1) {
            innerscan->indexqualorig =
                JoinReferences(innerscan->indexqualorig, outer_itlist, nullptr, innerrel);
            innerscan->indexqual =
                JoinReferences(innerscan->indexqual, outer_itlist, nullptr, innerrel);
            if (NumRelids((Node *)inner_plan->qual) > 1)
                inner_plan->qual = JoinReferences(inner_plan->qual, outer_itlist, nullptr, innerrel);
        }
    } else if (IsA(inner_plan, BitmapIndexScan)) {
        BitmapIndexScan *innerscan = (BitmapIndexScan *)inner_plan;
        Index innerrel = innerscan->scanrelid;
        if (NumRelids((Node *)innerscan->indexqualorig) > 1) {
            innerscan->indexqualorig =
                JoinReferences(innerscan->indexqualorig, outer_itlist, nullptr, innerrel);
            innerscan->indexqual =
                JoinReferences(innerscan->indexqual, outer_itlist, nullptr, innerrel);
        }
    } else if (IsA(inner_plan, BitmapHeapScan)) {
        BitmapHeapScan *innerscan = (BitmapHeapScan *)inner_plan;
        Index innerrel = innerscan->scanrelid;
        if (NumRelids((Node *)innerscan->bitmapqualorig) > 1)
            innerscan->bitmapqualorig =
                JoinReferences(innerscan->bitmapqualorig, outer_itlist, nullptr, innerrel);
        if (NumRelids((Node *)inner_plan->qual) > 1)
            inner_plan->qual = JoinReferences(inner_plan->qual, outer_itlist, nullptr, innerrel);
        // The index conditions sit in the bitmap nodes below the heap scan. The recursion goes
        // through BitmapAnd and BitmapOr down to each index scan.
        SetInnerJoinReferences(inner_plan->lefttree, outer_itlist);
    } else if (IsA(inner_plan, BitmapAnd) || IsA(inner_plan, BitmapOr)) {
        List *members = IsA(inner_plan, BitmapAnd) ? ((BitmapAnd *)inner_plan)->bitmapplans
                                                   : ((BitmapOr *)inner_plan)->bitmapplans;
        ListCell *l;
        foreach (l, members)
            SetInnerJoinReferences((Plan *)lfirst(l), outer_itlist);
    } else if (IsA(inner_plan, TidScan)) {
        TidScan *innerscan = (TidScan *)inner_plan;
        // No relation count is needed first: an expression without outer Vars just comes back as
        // an equal copy.
        innerscan->tideval =
            JoinReferences(innerscan->tideval, outer_itlist, nullptr, innerscan->scanrelid);
    }
}

// Needs both inputs present and not yet processed, because their target lists must still carry the
// range table numbers that the join's Vars use.
void SetJoinReferences(Join *join)
{
    Plan *outer_plan = join->lefttree;
    Plan *inner_plan = join->righttree;
    IndexedTlist *outer_itlist = BuildTlistIndex(outer_plan->targetlist);
    IndexedTlist *inner_itlist = BuildTlistIndex(inner_plan->targetlist);

    join->targetlist = JoinReferences(join->targetlist, outer_itlist, inner_itlist, 0);
    join->qual = JoinReferences(join->qual, outer_itlist, inner_itlist, 0);
    join->joinqual = JoinReferences(join->joinqual, outer_itlist, inner_itlist, 0);

    if (IsA(join, NestLoop)) {
        // Only a nested loop runs its inner scan anew for each outer row, so only there can the
        // scan's conditions read the current outer row.
        SetInnerJoinReferences(inner_plan, outer_itlist);
    } else if (IsA(join, MergeJoin)) {
        MergeJoin *mj = (MergeJoin *)join;
        mj->mergeclauses = JoinReferences(mj->mergeclauses, outer_itlist, inner_itlist, 0);
    } else if (IsA(join, HashJoin)) {
        HashJoin *hj = (HashJoin *)join;
        hj->hashclauses = JoinReferences(hj->hashclauses, outer_itlist, inner_itlist, 0);
    }
    // The rewritten Vars are nodes of their own and hold no pointer into the indexes, so these can
    // go now.
    FreeTlistIndex(outer_itlist);
    FreeTlistIndex(inner_itlist);
}

void SetUppernodeReferences(Plan *plan, Index subvarno)
{
    Plan *subplan = plan->lefttree;
    // Without an input the index is empty, and any Var in the target list or qual then raises the
    // error.
    IndexedTlist *subplan_itlist = BuildTlistIndex(subplan != nullptr ? subplan->targetlist : NIL);
    List *output_targetlist = NIL;
    ListCell *l;
    foreach (l, plan->targetlist) {
        TargetEntry *tle = (TargetEntry *)lfirst(l);
        // The entry is copied before its expression is replaced, so the old target list stays
        // intact for any other holder.
        TargetEntry *newtle = flatCopyTargetEntry(tle);
        newtle->expr = (Expr *)ReplaceVarsWithSubplanRefs((Node *)tle->expr, subplan_itlist,
                                                          subvarno);
        output_targetlist = lappend(output_targetlist, newtle);
    }
    plan->targetlist = output_targetlist;
    plan->qual = (List *)ReplaceVarsWithSubplanRefs((Node *)plan->qual, subplan_itlist, subvarno);
    FreeTlistIndex(subplan_itlist);
}

} // namespace

// Callers must use the returned pointer, since a removed sub-select scan yields another node. The
// rtable list may also have grown by the time this returns.
Plan *set_plan_references(Plan *plan, List *rtable)
{
    if (plan == nullptr)
        return nullptr;

    switch (nodeTag(plan)) {
    case T_SeqScan:
        FixPlanExprs(plan);
        break;
    case T_IndexScan:
        FixPlanExprs(plan);
        FixExprReferences((Node *)((IndexScan *)plan)->indexqual);
        FixExprReferences((Node *)((IndexScan *)plan)->indexqualorig);
        break;
    case T_BitmapIndexScan:
        FixExprReferences((Node *)((BitmapIndexScan *)plan)->indexqual);
        FixExprReferences((Node *)((BitmapIndexScan *)plan)->indexqualorig);
        break;
    case T_BitmapHeapScan:
        FixPlanExprs(plan);
        FixExprReferences((Node *)((BitmapHeapScan *)plan)->bitmapqualorig);
        break;
    case T_TidScan:
        FixPlanExprs(plan);
        FixExprReferences((Node *)((TidScan *)plan)->tideval);
        break;
    case T_SubqueryScan:
        // Leaves at once, because the method handles the subplan and the init plans itself; going
        // on to the common code at the end would process them a second time.
        return SetSubqueryscanReferences((SubqueryScan *)plan, rtable);
    case T_FunctionScan: {
        FixPlanExprs(plan);
        // The function call to be evaluated is kept in the range table entry and not in the plan
        // node, so it is fixed there.
        RangeTblEntry *rte = rt_fetch(((Scan *)plan)->scanrelid, rtable);
        FixExprReferences(rte->funcexpr);
        break;
    }
    case T_NestLoop:
        SetJoinReferences((Join *)plan);
        // Runs after SetJoinReferences because that call installs new expression trees, and it is
        // those the executor evaluates. The same order holds for the other joins and for Group,
        // Agg and Result.
        FixPlanExprs(plan);
        FixExprReferences((Node *)((Join *)plan)->joinqual);
        break;
    case T_MergeJoin:
        SetJoinReferences((Join *)plan);
        FixPlanExprs(plan);
        FixExprReferences((Node *)((Join *)plan)->joinqual);
        FixExprReferences((Node *)((MergeJoin *)plan)->mergeclauses);
        break;
    case T_HashJoin:
        SetJoinReferences((Join *)plan);
        FixPlanExprs(plan);
        FixExprReferences((Node *)((Join *)plan)->joinqual);
        FixExprReferences((Node *)((HashJoin *)plan)->hashclauses);
        break;
    case T_Material:
    case T_Sort:
    case T_Unique:
    case T_Hash:
    case T_SetOp:
        /* They return their input rows unchanged; their target lists
         * are never evaluated. */
        break;
    case T_Group:
    case T_Agg:
        SetUppernodeReferences(plan, 0);
        FixPlanExprs(plan);
        break;
    case T_Limit:
        // Both expressions get their function OIDs and sub-plans fixed, but their Vars are not
        // rewritten.
        FixExprReferences(((Limit *)plan)->limitOffset);
        FixExprReferences(((Limit *)plan)->limitCount);
        break;
    case T_Result:
        // A Result without an input computes its row from nothing below it, so there is no target
        // list to match against.
        if (plan->lefttree != nullptr)
            SetUppernodeReferences(plan, OUTER);
        FixPlanExprs(plan);
        FixExprReferences(((Result *)plan)->resconstantqual);
        break;
    case T_Append: {
        // Each member is written back into its list cell, since a member that is a trivial
        // sub-select scan is replaced by its sub-plan.
        ListCell *l;
        foreach (l, ((Append *)plan)->appendplans)
            lfirst(l) = set_plan_references((Plan *)lfirst(l), rtable);
        break;
    }
    case T_BitmapAnd: {
        ListCell *l;
        foreach (l, ((BitmapAnd *)plan)->bitmapplans)
            lfirst(l) = set_plan_references((Plan *)lfirst(l), rtable);
        break;
    }
    case T_BitmapOr: {
        ListCell *l;
        foreach (l, ((BitmapOr *)plan)->bitmapplans)
            lfirst(l) = set_plan_references((Plan *)lfirst(l), rtable);
        break;
    }
    default:
        elog(ERROR, "unrecognized node type: %d", (int)nodeTag(plan));
    }

    // The inputs come last. Were they processed first, an input that is a removed scan would
    // already show shifted numbers, say varno 4 where this node's Vars still say 2, and the
    // look-up would fail.
    plan->lefttree = set_plan_references(plan->lefttree, rtable);
    plan->righttree = set_plan_references(plan->righttree, rtable);
    ListCell *l;
    foreach (l, plan->initPlan) {
        SubPlan *sp = (SubPlan *)lfirst(l);
        Assert(IsA(sp, SubPlan));
        sp->plan = set_plan_references(sp->plan, sp->rtable);
    }
    return plan;
}
