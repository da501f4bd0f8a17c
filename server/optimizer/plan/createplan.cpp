/*
 * Plan creation: create_plan turns the chosen path tree into the plan
 * tree the executor runs, and the make_* constructors stack the upper
 * nodes the grouping planner adds.
 *
 * A scan returns every column of its table in order (the "physical"
 * target list, which lets the executor skip a projection) unless a system
 * column or a whole row is needed above, or the scan is an inheritance
 * member; a Sort, Hash or Material put on top of a scan undoes that, since
 * they store every column they are given.  Each node checks only the
 * clauses its input does not already enforce: an index scan drops the
 * clauses its index conditions answer exactly, a nested loop over an inner
 * index scan drops the join clauses that scan uses, merge and hash joins
 * take their merge or hash clauses out of the join condition.  Index
 * conditions are rewritten with the index key on the left and the key as
 * a Var numbered by index column; set_plan_references later turns the
 * remaining Vars into references to the inputs' output columns.
 */
#include "server/optimizer/planmain.h"

#include <cmath>

#include "server/catalog/lsyscache.h"
#include "server/foundation/elog.h"
#include "server/nodes/makefuncs.h"
#include "server/optimizer/clauses.h"
#include "server/optimizer/cost.h"
#include "server/optimizer/paths.h"
#include "server/optimizer/plancat.h"
#include "server/optimizer/predtest.h"
#include "server/optimizer/restrictinfo.h"
#include "server/optimizer/tlist.h"
#include "server/optimizer/var.h"
#include "server/parser/parse_clause.h"
#include "server/parser/parse_expr.h"
#include "server/parser/parse_relation.h"

namespace
{
// These three are declared early because the join and scan builders call them, while their
// definitions stand further down in reopened unnamed namespaces.
Material *make_material(Plan *lefttree);
Sort *make_sort_from_pathkeys(PlannerInfo *root, Plan *lefttree, List *pathkeys);
Hash *make_hash(Plan *lefttree);
} // namespace

namespace
{

// Decides whether a join's clauses must be split into those that determine a match and those that
// filter afterwards. For the other join types the split makes no difference, so callers put
// everything in the join condition and leave the filter empty.
bool IsOuterJoin(JoinType jointype)
{
    return jointype == JOIN_LEFT || jointype == JOIN_FULL || jointype == JOIN_RIGHT;
}

#ifdef USE_ASSERT_CHECKING
/* The shape every plan's target list has: entry i has resno i, so that a
 * column number (a sort key, a grouping column, a Var that
 * set_plan_references points at an input) names the entry in that place. */
bool TlistNumberedInOrder(List *tlist)
{
    // An empty list passes. The counter moves on only when the node type is right, and the first
    // entry out of place ends the walk.
    AttrNumber resno = 1;
    ListCell *l;
    foreach (l, tlist) {
        if (!IsA(lfirst(l), TargetEntry) || ((TargetEntry *)lfirst(l))->resno != resno++)
            return false;
    }
    return true;
}

/* Every column number names an entry of the target list. */
bool ColumnsInTlist(List *tlist, int numCols, const AttrNumber *colIdx)
{
    // Valid numbers run from 1 to the list length, so with four entries 0 and 5 both fail. With no
    // columns the check passes.
    for (int i = 0; i < numCols; i++)
        if (colIdx[i] < 1 || colIdx[i] > list_length(tlist))
            return false;
    return true;
}
#endif

Plan *CreateScanPlan(PlannerInfo *root, Path *best_path);
Plan *CreateJoinPlan(PlannerInfo *root, JoinPath *best_path);

/* The relation's needed Vars as a target list numbered from 1. */
List *BuildRelationTlist(RelOptInfo *rel)
{
    List *tlist = NIL;
    int resno = 1;
    ListCell *v;
    foreach (v, rel->reltargetlist) {
        // Each entry gets its own copy of the Var, since the relation's list serves several plan
        // nodes and may be read again by DisusePhysicalTlist.
        Node *var = (Node *)copyObject(lfirst(v));
        tlist = lappend(tlist, makeTargetEntry((Expr *)var, (AttrNumber)resno++, nullptr, false));
    }
    return tlist;
}

// Tells whether a scan may return the table's full column list. Inheritance members are refused
// because their parent Append does not project and needs the same columns from each member, which
// the relation's own list provides.
bool UsePhysicalTlist(RelOptInfo *rel)
{
    if (rel->reloptkind != RELOPT_BASEREL)
        return false;
    if (rel->rtekind != RTE_RELATION && rel->rtekind != RTE_SUBQUERY &&
        rel->rtekind != RTE_FUNCTION)
        return false;
    // Attribute numbers up to 0 are the system columns and, at 0, the whole row. The array starts
    // at min_attr: if that is -7, attribute -7 is at index 0 and the whole row at index 7. A
    // physical list holds neither kind, so one that is needed above rules it out.
    for (int i = rel->min_attr; i <= 0; i++)
        if (!bms_is_empty(rel->attrNeeded[i - rel->min_attr]))
            return false;
    return true;
}

/* Resets a scan's target list to the relation's needed columns when a
 * node that stores its input is put on top. */
void DisusePhysicalTlist(Plan *plan, Path *path)
{
    // The switch goes by the path, because the path's relation supplies the list. Other path kinds
    // keep their target list, as only scans are ever given a physical one. This has to happen
    // before a node above copies the list or takes column numbers from it, since the numbers can
    // change.
    switch (path->pathtype) {
    case T_SeqScan:
    case T_IndexScan:
    case T_BitmapHeapScan:
    case T_TidScan:
    case T_SubqueryScan:
    case T_FunctionScan:
        plan->targetlist = BuildRelationTlist(path->parent);
        break;
    default:
        break;
    }
}

// Gives a plan the costs its path was chosen by, replacing whatever a constructor estimated. Rows
// and width come from the relation, so scans whose path has its own row count must set plan_rows
// again afterwards. A path without a relation counts as one row of width 0.
void CopyPathCostsize(Plan *dest, Path *src)
{
    dest->startup_cost = src->startup_cost;
    dest->total_cost = src->total_cost;
    dest->plan_rows = src->parent != nullptr ? src->parent->rows : 1;
    dest->plan_width = src->parent != nullptr ? src->parent->width : 0;
}

// Gives a node the estimates of its input as a starting point, to which the constructors then add
// their own work. A null input sets all four to zero.
void CopyPlanCostsize(Plan *dest, Plan *src)
{
    if (src != nullptr) {
        dest->startup_cost = src->startup_cost;
        dest->total_cost = src->total_cost;
        dest->plan_rows = src->plan_rows;
        dest->plan_width = src->plan_width;
    } else {
        dest->startup_cost = 0;
        dest->total_cost = 0;
        dest->plan_rows = 0;
        dest->plan_width = 0;
    }
}

/* Adds the evaluation cost of an expression list per row. */
void ChargeEvaluation(Plan *plan, List *exprs)
{
    if (exprs == NIL)
        return;
    // The per-row part is multiplied by plan_rows, so callers must set the node's output rows
    // first. With a startup of 2, 0.01 per row and 100 rows, the startup cost grows by 2 and the
    // total by 3.
    QualCost cost;
    cost_qual_eval(&cost, exprs);
    plan->startup_cost += cost.startup;
    plan->total_cost += cost.startup + cost.per_tuple * plan->plan_rows;
}

/* ---- scans ---- */

SeqScan *MakeSeqscan(List *qptlist, List *qpqual, Index scanrelid)
{
    // Costs are not set here; the caller copies them from the path.
    SeqScan *node = makeNode(SeqScan);
    node->targetlist = qptlist;
    node->qual = qpqual;
    node->scanrelid = scanrelid;
    return node;
}

// Keeps each index condition in two forms: indexqual has the key rewritten as an index column, and
// indexqualorig has the clause as it was written against the table. The strategy and subtype lists
// run parallel to indexqual, so entry i of each describes the same condition.
IndexScan *MakeIndexscan(List *qptlist, List *qpqual, Index scanrelid, Oid indexid,
                         List *indexqual, List *indexqualorig, List *indexstrategy,
                         List *indexsubtype, ScanDirection indexscandir)
{
    IndexScan *node = makeNode(IndexScan);
    node->targetlist = qptlist;
    node->qual = qpqual;
    node->scanrelid = scanrelid;
    node->indexid = indexid;
    node->indexqual = indexqual;
    node->indexqualorig = indexqualorig;
    node->indexstrategy = indexstrategy;
    node->indexsubtype = indexsubtype;
    node->indexorderdir = (int)indexscandir;
    return node;
}

/* The index column the operand stands for, as a Var numbered by index
 * column. */
Node *FixIndexqualOperand(Node *node, IndexOptInfo *index)
{
    // A relabelling changes only the type label and not the value, so one is stripped here, and
    // likewise from the index expressions below, before the two are compared.
    if (IsA(node, RelabelType))
        node = (Node *)((RelabelType *)node)->arg;

    if (IsA(node, Var) && ((Var *)node)->varno == index->rel->relid) {
        for (int pos = 0; pos < index->ncolumns; pos++) {
            // Index columns are numbered from 1 by their place in the index, not in the table. For
            // an index on table columns 5 and 2, a Var for column 2 becomes index column 2 and one
            // for column 5 becomes index column 1.
            if (index->indexKeys[pos] == ((Var *)node)->varattno) {
                Var *result = (Var *)copyObject(node);
                result->varattno = (AttrNumber)(pos + 1);
                return (Node *)result;
            }
        }
    }

    // An index column that is an expression has 0 in indexKeys and takes the next entry of
    // indexprs. The list therefore advances only at those places: with keys 0, 3, 0 the second
    // expression belongs to index column 3.
    ListCell *indexpr_item = list_head(index->indexprs);
    for (int pos = 0; pos < index->ncolumns; pos++) {
        if (index->indexKeys[pos] != 0)
            continue;
        if (indexpr_item == nullptr)
            elog(ERROR, "too few entries in indexprs list");
        Node *indexkey = (Node *)lfirst(indexpr_item);
        if (indexkey != nullptr && IsA(indexkey, RelabelType))
            indexkey = (Node *)((RelabelType *)indexkey)->arg;
        // The comparison uses the stripped expression, but the new Var takes its type from the
        // entry as stored, with any relabelling, so that it matches the type of the index column.
        if (equal(node, indexkey))
            return (Node *)makeVar(index->rel->relid, (AttrNumber)(pos + 1),
                                   exprType((Node *)lfirst(indexpr_item)), -1, 0);
        indexpr_item = lnext(indexpr_item);
    }
    elog(ERROR, "node is not an index attribute");
}

// Turns the 1-based column number set by FixIndexqualOperand back into a 0-based place in the
// index's arrays.
int IndexColumnOf(Var *indexvar)
{
    return indexvar->varattno - 1;
}

/* The index conditions with the key on the left as an index-column Var,
 * their strategies and sub-types, and the ones that need no recheck. */
void FixIndexqualReferences(List *indexquals, IndexPath *index_path, List **fixed_indexquals,
                            List **nonlossy_indexquals, List **indexstrategy,
                            List **indexsubtype)
{
    IndexOptInfo *index = index_path->indexinfo;
    *fixed_indexquals = *nonlossy_indexquals = *indexstrategy = *indexsubtype = NIL;
    ListCell *l;
    foreach (l, indexquals) {
        RestrictInfo *rinfo = (RestrictInfo *)lfirst(l);
        if (!IsA(rinfo, RestrictInfo) || !is_opclause(rinfo->clause) ||
            list_length(((OpExpr *)rinfo->clause)->args) != 2)
            elog(ERROR, "indexqual clause is not binary opclause");
        // The path still owns the original clause, and both the commuting and the operand rewrite
        // below change the clause in place, so they work on a copy.
        OpExpr *clause = (OpExpr *)copyObject(rinfo->clause);
        // The key belongs on the left. If the left side does not refer to exactly the index's
        // relation, the key is on the right and the sides are swapped: 5 < k has no relation on
        // the left and becomes k > 5.
        if (!bms_equal(pull_varnos(get_leftop((Expr *)clause)), index->rel->relids))
            CommuteClause(clause);
        Var *indexvar = (Var *)FixIndexqualOperand((Node *)linitial(clause->args), index);
        linitial(clause->args) = indexvar;
        *fixed_indexquals = lappend(*fixed_indexquals, clause);

        Oid opclass = index->opclasses[IndexColumnOf(indexvar)];
        int stratno;
        Oid stratsubtype;
        bool recheck;
        // The lookup must use the operator as it stands after commuting, since a swapped
        // comparison has a different strategy. The opclass is that of the index column the key was
        // matched to.
        get_op_opclass_properties(clause->opno, opclass, &stratno, &stratsubtype, &recheck);
        *indexstrategy = lappend_int(*indexstrategy, stratno);
        *indexsubtype = lappend_oid(*indexsubtype, stratsubtype);
        // The original RestrictInfo is kept here, not the rewritten copy, so that
        // CreateIndexscanPlan can recognize it by pointer among the scan's clauses.
        if (!recheck)
            *nonlossy_indexquals = lappend(*nonlossy_indexquals, rinfo);
    }
}

/* Whether the clause need not be checked again: the conditions already
 * enforced imply it. */
bool ImpliedByEnforced(Node *clause, List *enforced, List *predicate)
{
    // A mutable function may give another result on its next call, so proving the clause once
    // would not make it true for the row; such a clause stays in the filter.
    if (contain_mutable_functions(clause))
        return false;
    // A partial index holds only rows that satisfy its predicate, so whatever the predicate
    // implies also holds for each row the scan returns. Without a predicate only the enforced
    // conditions count.
    List *one = list_make1(clause);
    return predicate_implied_by(one, enforced) ||
           (predicate != NIL && predicate_implied_by(one, predicate));
}

// Builds the scan in two steps: the index conditions are rewritten first, and the remaining
// clauses are then filtered against those the index answers exactly. CreateBitmapSubplan also
// calls this with empty target and clause lists, just to get the rewritten conditions, and passes
// nonlossy_clauses to learn which of them need no recheck.
IndexScan *CreateIndexscanPlan(PlannerInfo *root, IndexPath *best_path, List *tlist,
                               List *scan_clauses, List **nonlossy_clauses)
{
    Index baserelid = best_path->parent->relid;
    List *indexquals = best_path->indexquals;
    // The conditions in table form, taken before the rewrite; they become the scan's
    // indexqualorig.
    List *stripped_indexquals = get_actual_clauses(indexquals);

    List *fixed_indexquals, *nonlossy_indexquals, *indexstrategy, *indexsubtype;
    FixIndexqualReferences(indexquals, best_path, &fixed_indexquals, &nonlossy_indexquals,
                           &indexstrategy, &indexsubtype);
    if (nonlossy_clauses != nullptr)
        *nonlossy_clauses = nonlossy_indexquals;

    /* An inner scan also enforces the join clauses it was built on. */
    if (best_path->isjoininner)
        scan_clauses = list_union_ptr(scan_clauses, best_path->indexclauses);

    List *qpqual = NIL;
    ListCell *l;
    foreach (l, scan_clauses) {
        RestrictInfo *rinfo = (RestrictInfo *)lfirst(l);
        // The pointer test is cheap and catches the clauses that are index conditions themselves.
        // The implication test after it catches weaker ones: with k > 5 enforced exactly, a
        // restriction k > 3 is dropped. Clauses behind a lossy condition are in neither set and
        // stay in the filter.
        if (list_member_ptr(nonlossy_indexquals, rinfo))
            continue;
        if (ImpliedByEnforced((Node *)rinfo->clause, nonlossy_indexquals,
                              best_path->indexinfo->indpred))
            continue;
        qpqual = lappend(qpqual, rinfo);
    }
    qpqual = order_qual_clauses(root, get_actual_clauses(qpqual));

    IndexScan *scan_plan =
        MakeIndexscan(tlist, qpqual, baserelid, best_path->indexinfo->indexoid, fixed_indexquals,
                      stripped_indexquals, indexstrategy, indexsubtype,
                      (ScanDirection)best_path->indexscandir);
    CopyPathCostsize((Plan *)scan_plan, (Path *)best_path);
    // CopyPathCostsize took the relation's row count. The path has its own, which for an inner
    // scan also reflects the join clauses and so can be much lower.
    scan_plan->plan_rows = best_path->rows;
    return scan_plan;
}

/* Bare conditions of the arms' lists, ANDed per arm, ORed; empty when any
 * arm has none (it is then unconditionally true). */
List *OrOfArms(List *arm_lists)
{
    List *arms = NIL;
    ListCell *l;
    foreach (l, arm_lists) {
        List *arm = (List *)lfirst(l);
        if (arm == NIL)
            return NIL;
        arms = lappend(arms, make_ands_explicit(arm));
    }
    // The result is a list of one clause, so that it can be handled like any other condition list.
    // Arms holding a, b and c alone give the single entry (a AND b) OR c.
    return list_make1(make_orclause(arms));
}

void SetBitmapCosts(Plan *plan, Path *path, Selectivity selec, RelOptInfo *rel)
{
    plan->startup_cost = path->startup_cost;
    plan->total_cost = path->total_cost;
    plan->plan_rows = clamp_row_est(selec * rel->tuples);
    plan->plan_width = 0;
}

// Turns a tree of bitmap paths into bitmap plan nodes, working from the leaves up. Besides the
// plan it hands back two lists of bare clauses in table form: qual has all the conditions the tree
// stands for, used for rechecking, and indexqual has only those the indexes answer exactly, used
// to drop filter clauses. Both lists have to be combined with the same logic as the bitmaps.
Plan *CreateBitmapSubplan(PlannerInfo *root, Path *bitmapqual, List **qual, List **indexqual)
{
    RelOptInfo *rel = bitmapqual->parent;
    if (IsA(bitmapqual, BitmapAndPath)) {
        BitmapAndPath *apath = (BitmapAndPath *)bitmapqual;
        List *subplans = NIL, *subquals = NIL, *subindexquals = NIL;
        ListCell *l;
        foreach (l, apath->bitmapquals) {
            List *q, *iq;
            subplans = lappend(subplans, CreateBitmapSubplan(root, (Path *)lfirst(l), &q, &iq));
            // Under an AND all the members' conditions hold together, so the lists are merged
            // flat, and a condition used by two members is kept once.
            subquals = list_concat_unique(subquals, q);
            subindexquals = list_concat_unique(subindexquals, iq);
        }
        BitmapAnd *plan = makeNode(BitmapAnd);
        plan->bitmapplans = subplans;
        SetBitmapCosts((Plan *)plan, bitmapqual, apath->bitmapselectivity, rel);
        *qual = subquals;
        *indexqual = subindexquals;
        return (Plan *)plan;
    }
    if (IsA(bitmapqual, BitmapOrPath)) {
        BitmapOrPath *opath = (BitmapOrPath *)bitmapqual;
        List *subplans = NIL, *subquals = NIL, *subindexquals = NIL;
        ListCell *l;
        foreach (l, opath->bitmapquals) {
            List *q, *iq;
            subplans = lappend(subplans, CreateBitmapSubplan(root, (Path *)lfirst(l), &q, &iq));
            // Each arm's list is added as a single element, not merged, because OrOfArms must
            // still see which conditions belong together.
            subquals = lappend(subquals, q);
            subindexquals = lappend(subindexquals, iq);
        }
        BitmapOr *plan = makeNode(BitmapOr);
        plan->bitmapplans = subplans;
        SetBitmapCosts((Plan *)plan, bitmapqual, opath->bitmapselectivity, rel);
        *qual = OrOfArms(subquals);
        *indexqual = OrOfArms(subindexquals);
        return (Plan *)plan;
    }
    if (IsA(bitmapqual, IndexPath)) {
        IndexPath *ipath = (IndexPath *)bitmapqual;
        List *nonlossy_clauses;
        // The IndexScan built here is only a source of fields and does not become part of the
        // plan. The filter and target list are empty because a bitmap index scan sees no table
        // rows; the heap scan above takes care of both.
        IndexScan *iscan = CreateIndexscanPlan(root, ipath, NIL, NIL, &nonlossy_clauses);
        BitmapIndexScan *plan = makeNode(BitmapIndexScan);
        plan->scanrelid = iscan->scanrelid;
        plan->indexid = iscan->indexid;
        plan->indexqual = iscan->indexqual;
        plan->indexqualorig = iscan->indexqualorig;
        plan->indexstrategy = iscan->indexstrategy;
        plan->indexsubtype = iscan->indexsubtype;
        plan->startup_cost = 0.0;
        // Only the cost of reading the index belongs to this node. The path's total also covers
        // fetching table rows, which is charged to the bitmap heap scan.
        plan->total_cost = ipath->indextotalcost;
        plan->plan_rows = clamp_row_est(ipath->indexselectivity * rel->tuples);
        plan->plan_width = 0;
        *qual = get_actual_clauses(ipath->indexclauses);
        *indexqual = get_actual_clauses(nonlossy_clauses);
        return (Plan *)plan;
    }
    elog(ERROR, "unrecognized node type: %d", (int)nodeTag(bitmapqual));
}

// Builds the bitmap tree first, since the clauses it reports decide what the heap scan must still
// check. The heap scan ends up with two condition lists: the filter, applied to each row, and
// bitmapqualorig, the conditions the bitmap stood for.
Plan *CreateBitmapScanPlan(PlannerInfo *root, BitmapHeapPath *best_path, List *tlist,
                           List *scan_clauses)
{
    Index baserelid = best_path->parent->relid;
    List *bitmapqualorig, *indexquals;
    Plan *bitmapqualplan =
        CreateBitmapSubplan(root, best_path->bitmapqual, &bitmapqualorig, &indexquals);

    // From here on the clauses are bare expressions and no longer RestrictInfo nodes. Membership
    // is therefore tested by structure with list_member, where the plain index scan compares
    // pointers.
    scan_clauses = get_actual_clauses(scan_clauses);
    // The join clauses behind an inner scan are not among the relation's own restrictions. They
    // are added so that any the indexes answer only approximately get into the filter.
    if (best_path->isjoininner)
        scan_clauses = list_concat_unique(scan_clauses, bitmapqualorig);

    // Only a single index lends its predicate to the proof. For an AND or OR tree this stays NIL,
    // and clauses that match a member's predicate remain in the filter unless the index conditions
    // imply them.
    List *predicate = NIL;
    if (IsA(best_path->bitmapqual, IndexPath))
        predicate = ((IndexPath *)best_path->bitmapqual)->indexinfo->indpred;
    List *qpqual = NIL;
    ListCell *l;
    foreach (l, scan_clauses) {
        Node *clause = (Node *)lfirst(l);
        if (list_member(indexquals, clause))
            continue;
        if (ImpliedByEnforced(clause, indexquals, predicate))
            continue;
        qpqual = lappend(qpqual, clause);
    }
    qpqual = order_qual_clauses(root, qpqual);
    // A condition already in the filter is checked for each row anyway, so it is left out of the
    // recheck list. The difference goes by pointer and must come before the copy, which gives the
    // recheck list its own expression trees.
    bitmapqualorig = (List *)copyObject(list_difference_ptr(bitmapqualorig, qpqual));

    BitmapHeapScan *scan_plan = makeNode(BitmapHeapScan);
    scan_plan->targetlist = tlist;
    scan_plan->qual = qpqual;
    scan_plan->lefttree = bitmapqualplan;
    scan_plan->bitmapqualorig = bitmapqualorig;
    scan_plan->scanrelid = baserelid;
    CopyPathCostsize((Plan *)scan_plan, (Path *)best_path);
    scan_plan->plan_rows = best_path->rows;
    return (Plan *)scan_plan;
}

// Chooses the target list, then builds the scan node for the path type. Index and bitmap scans
// thin out the restrictions by what their conditions enforce; the others check all of them. Costs
// come from the path in each case.
Plan *CreateScanPlan(PlannerInfo *root, Path *best_path)
{
    RelOptInfo *rel = best_path->parent;
    List *tlist = NIL;
    if (UsePhysicalTlist(rel))
        tlist = build_physical_tlist(root, rel);
    // Also covers the case where build_physical_tlist returns NIL, after which the scan falls back
    // to the needed columns.
    if (tlist == NIL)
        tlist = BuildRelationTlist(rel);
    Assert(TlistNumberedInOrder(tlist));
    List *scan_clauses = rel->baserestrictinfo;

    switch (best_path->pathtype) {
    case T_SeqScan: {
        List *quals = order_qual_clauses(root, get_actual_clauses(scan_clauses));
        Plan *plan = (Plan *)MakeSeqscan(tlist, quals, rel->relid);
        CopyPathCostsize(plan, best_path);
        return plan;
    }
    case T_IndexScan:
        return (Plan *)CreateIndexscanPlan(root, (IndexPath *)best_path, tlist, scan_clauses,
                                           nullptr);
    case T_BitmapHeapScan:
        return CreateBitmapScanPlan(root, (BitmapHeapPath *)best_path, tlist, scan_clauses);
    case T_TidScan: {
        TidScan *plan = makeNode(TidScan);
        plan->targetlist = tlist;
        plan->qual = order_qual_clauses(root, get_actual_clauses(scan_clauses));
        plan->scanrelid = rel->relid;
        plan->tideval = ((TidPath *)best_path)->tideval;
        CopyPathCostsize((Plan *)plan, best_path);
        return (Plan *)plan;
    }
    case T_SubqueryScan: {
        List *quals = order_qual_clauses(root, get_actual_clauses(scan_clauses));
        SubqueryScan *plan = make_subqueryscan(tlist, quals, rel->relid, rel->subplan);
        // Replaces the estimate make_subqueryscan derived from the sub-plan, so that the node has
        // the costs the planner compared.
        CopyPathCostsize((Plan *)plan, best_path);
        return (Plan *)plan;
    }
    case T_FunctionScan: {
        FunctionScan *plan = makeNode(FunctionScan);
        plan->targetlist = tlist;
        plan->qual = order_qual_clauses(root, get_actual_clauses(scan_clauses));
        plan->scanrelid = rel->relid;
        CopyPathCostsize((Plan *)plan, best_path);
        return (Plan *)plan;
    }
    default:
        elog(ERROR, "unrecognized node type: %d", best_path->pathtype);
    }
}

/* ---- joins ---- */

/* The clauses with the outer relation's side on the left. */
List *GetSwitchedClauses(List *clauses, Bitmapset *outerrelids)
{
    List *t_list = NIL;
    ListCell *l;
    foreach (l, clauses) {
        RestrictInfo *restrictinfo = (RestrictInfo *)lfirst(l);
        OpExpr *clause = (OpExpr *)restrictinfo->clause;
        Assert(is_opclause(clause));
        // A right side made up only of outer relations means the clause is written the wrong way
        // round: inner.b = outer.a becomes outer.a = inner.b. The RestrictInfo's clause is shared,
        // so the swap is done on a new node with its own argument list.
        if (bms_is_subset(restrictinfo->right_relids, outerrelids)) {
            OpExpr *temp = makeNode(OpExpr);
            temp->opno = clause->opno;
            // The function id is left unset because the copied one would belong to the operator
            // before it was commuted.
            temp->opfuncid = InvalidOid;
            temp->opresulttype = clause->opresulttype;
            temp->opretset = clause->opretset;
            temp->args = list_copy(clause->args);
            CommuteClause(temp);
            t_list = lappend(t_list, temp);
        } else {
            t_list = lappend(t_list, clause);
        }
    }
    return t_list;
}

// Fills the fields common to the three join nodes. In an outer join the two lists are not
// interchangeable: joinqual decides whether rows match, while qual filters the result, including
// rows extended with nulls. Costs are set later by CreateJoinPlan.
Join *FillJoin(Join *node, List *tlist, List *joinclauses, List *otherclauses, Plan *lefttree,
               Plan *righttree, JoinType jointype)
{
    node->targetlist = tlist;
    node->qual = otherclauses;
    node->joinqual = joinclauses;
    node->lefttree = lefttree;
    node->righttree = righttree;
    node->jointype = jointype;
    return node;
}

// Builds the join after removing clauses the inner scan already enforces. This applies only when
// the inner path is directly an index or bitmap scan built on join clauses; for other inner paths
// the prepared lists are used as passed in.
Plan *MakeNestloop(PlannerInfo *root, NestPath *best_path, List *tlist, List *joinclauses,
                   List *otherclauses, Plan *outer_plan, Plan *inner_plan)
{
    Path *innerpath = best_path->innerjoinpath;
    bool isouterjoin = best_path->jointype == JOIN_LEFT;
    List *joinrestrictclauses = best_path->joinrestrictinfo;
    if (IsA(innerpath, IndexPath) && ((IndexPath *)innerpath)->isjoininner) {
        joinrestrictclauses = select_nonredundant_join_clauses(
            root, joinrestrictclauses, ((IndexPath *)innerpath)->indexclauses, isouterjoin);
    } else if (IsA(innerpath, BitmapHeapPath) && ((BitmapHeapPath *)innerpath)->isjoininner) {
        // A bitmap path keeps its conditions spread over a tree, so they are first gathered into a
        // RestrictInfo list that the redundancy check can work with.
        List *bitmapclauses =
            make_restrictinfo_from_bitmapqual(((BitmapHeapPath *)innerpath)->bitmapqual, true,
                                              false);
        joinrestrictclauses = select_nonredundant_join_clauses(root, joinrestrictclauses,
                                                               bitmapclauses, isouterjoin);
    }
    // A changed pointer shows that the clause list was replaced. The two lists from CreateJoinPlan
    // then no longer apply and are split and ordered again from the reduced list, in the same way
    // as there.
    if (joinrestrictclauses != best_path->joinrestrictinfo) {
        if (IsOuterJoin(best_path->jointype)) {
            get_actual_join_clauses(joinrestrictclauses, &joinclauses, &otherclauses);
        } else {
            joinclauses = get_actual_clauses(joinrestrictclauses);
            otherclauses = NIL;
        }
        joinclauses = order_qual_clauses(root, joinclauses);
        otherclauses = order_qual_clauses(root, otherclauses);
    }
    NestLoop *node = makeNode(NestLoop);
    return (Plan *)FillJoin(node, tlist, joinclauses, otherclauses, outer_plan, inner_plan,
                            best_path->jointype);
}

/* A Sort on the path keys over a plan that stores nothing more than the
 * relation needs. */
Plan *SortedInput(PlannerInfo *root, Plan *plan, Path *path, List *sortkeys)
{
    // The narrowing must come first: the Sort looks up its key columns by number in this target
    // list and copies the list as its own.
    DisusePhysicalTlist(plan, path);
    return (Plan *)make_sort_from_pathkeys(root, plan, sortkeys);
}

Plan *MakeMergejoin(PlannerInfo *root, MergePath *best_path, List *tlist, List *joinclauses,
                    List *otherclauses, Plan *outer_plan, Plan *inner_plan)
{
    // The clauses are needed in two forms. The first, as written, is what can be found in and
    // removed from the join condition; once switched, a clause may no longer equal its original.
    // The second has the outer side on the left and goes into the node.
    List *mergeclauses = get_actual_clauses(best_path->path_mergeclauses);
    joinclauses = list_difference(joinclauses, mergeclauses);
    mergeclauses = GetSwitchedClauses(best_path->path_mergeclauses,
                                      best_path->outerjoinpath->parent->relids);
    // Keys are present only when the path is not already in merge order, so either side, both or
    // neither may get a Sort.
    if (best_path->outersortkeys != NIL)
        outer_plan = SortedInput(root, outer_plan, best_path->outerjoinpath,
                                 best_path->outersortkeys);
    if (best_path->innersortkeys != NIL)
        inner_plan = SortedInput(root, inner_plan, best_path->innerjoinpath,
                                 best_path->innersortkeys);
    MergeJoin *node = makeNode(MergeJoin);
    node->mergeclauses = mergeclauses;
    return (Plan *)FillJoin(node, tlist, joinclauses, otherclauses, outer_plan, inner_plan,
                            best_path->jointype);
}

// Like the merge join, takes the hash clauses out of the join condition before switching them.
// Only the inner side goes into the hash table, so only that side is narrowed; outer rows pass
// through and may stay wide.
Plan *MakeHashjoin(PlannerInfo *root, HashPath *best_path, List *tlist, List *joinclauses,
                   List *otherclauses, Plan *outer_plan, Plan *inner_plan)
{
    List *hashclauses = get_actual_clauses(best_path->path_hashclauses);
    joinclauses = list_difference(joinclauses, hashclauses);
    hashclauses = GetSwitchedClauses(best_path->path_hashclauses,
                                     best_path->outerjoinpath->parent->relids);
    hashclauses = order_qual_clauses(root, hashclauses);
    DisusePhysicalTlist(inner_plan, best_path->innerjoinpath);
    Hash *hash_plan = make_hash(inner_plan);
    HashJoin *node = makeNode(HashJoin);
    node->hashclauses = hashclauses;
    return (Plan *)FillJoin(node, tlist, joinclauses, otherclauses, outer_plan,
                            (Plan *)hash_plan, best_path->jointype);
}

// Plans both inputs first, then splits the join's clauses and hands all of it to the builder for
// the join method. The target list is the join relation's needed columns, since a join has no
// physical list to use.
Plan *CreateJoinPlan(PlannerInfo *root, JoinPath *best_path)
{
    Plan *outer_plan = create_plan(root, best_path->outerjoinpath);
    Plan *inner_plan = create_plan(root, best_path->innerjoinpath);
    List *tlist = BuildRelationTlist(best_path->parent);
    List *joinclauses, *otherclauses;
    if (IsOuterJoin(best_path->jointype)) {
        get_actual_join_clauses(best_path->joinrestrictinfo, &joinclauses, &otherclauses);
    } else {
        joinclauses = get_actual_clauses(best_path->joinrestrictinfo);
        otherclauses = NIL;
    }
    joinclauses = order_qual_clauses(root, joinclauses);
    otherclauses = order_qual_clauses(root, otherclauses);

    Plan *plan;
    switch (best_path->pathtype) {
    case T_NestLoop:
        plan = MakeNestloop(root, (NestPath *)best_path, tlist, joinclauses, otherclauses,
                            outer_plan, inner_plan);
        break;
    case T_MergeJoin:
        plan = MakeMergejoin(root, (MergePath *)best_path, tlist, joinclauses, otherclauses,
                             outer_plan, inner_plan);
        break;
    case T_HashJoin:
        plan = MakeHashjoin(root, (HashPath *)best_path, tlist, joinclauses, otherclauses,
                            outer_plan, inner_plan);
        break;
    default:
        elog(ERROR, "unrecognized node type: %d", best_path->pathtype);
    }
    // Set last and for all three methods, because the builders leave the join node's own costs
    // unset. Sorts and the Hash below keep the estimates from their constructors.
    CopyPathCostsize(plan, (Path *)best_path);
    return plan;
}

/* ---- other path kinds ---- */

Plan *CreateAppendPlan(PlannerInfo *root, AppendPath *best_path)
{
    List *tlist = BuildRelationTlist(best_path->parent);
    if (best_path->subpaths == NIL) {
        /* An inheritance set whose members were all excluded. */
        return (Plan *)make_result(tlist, (Node *)list_make1(makeBoolConst(false, false)),
                                   nullptr);
    }
    List *subplans = NIL;
    ListCell *l;
    foreach (l, best_path->subpaths)
        subplans = lappend(subplans, create_plan(root, (Path *)lfirst(l)));
    // Costs are not copied from the path; make_append adds them up from the member plans.
    return (Plan *)make_append(subplans, false, tlist);
}

// Builds a Result with or without an input. The constant conditions are a list of bare clauses,
// passed on as a Node. With no relation the target list is empty, which also meets make_result's
// rule that a list without an input must not contain Vars.
Plan *CreateResultPlan(PlannerInfo *root, ResultPath *best_path)
{
    RelOptInfo *rel = ((Path *)best_path)->parent;
    List *tlist = rel != nullptr ? BuildRelationTlist(rel) : NIL;
    Plan *subplan =
        best_path->subpath != nullptr ? create_plan(root, best_path->subpath) : nullptr;
    List *constclauses = order_qual_clauses(root, best_path->constantqual);
    return (Plan *)make_result(tlist, (Node *)constclauses, subplan);
}

Plan *CreateMaterialPlan(PlannerInfo *root, MaterialPath *best_path)
{
    Plan *subplan = create_plan(root, best_path->subpath);
    // Each row is stored, so a scan below is cut down to the needed columns before make_material
    // copies its target list.
    DisusePhysicalTlist(subplan, best_path->subpath);
    Material *plan = make_material(subplan);
    CopyPathCostsize((Plan *)plan, (Path *)best_path);
    return (Plan *)plan;
}

InClauseInfo *FindInClause(PlannerInfo *root, RelOptInfo *rel)
{
    ListCell *l;
    foreach (l, root->in_info_list) {
        InClauseInfo *ininfo = (InClauseInfo *)lfirst(l);
        // The sets must be equal, not just overlap, so the relation has to be the complete right
        // side of one IN clause.
        if (bms_equal(ininfo->righthand, rel->relids))
            return ininfo;
    }
    elog(ERROR, "could not find UniquePath in in_info_list");
}

// Removes duplicates from the right side of an IN clause, so that it can be joined like an
// ordinary relation. The steps depend on each other: the compared expressions are first made
// available as columns of the sub-plan, then turned into column numbers, and then used by a hashed
// Agg or by a Sort with a Unique.
Plan *CreateUniquePlan(PlannerInfo *root, UniquePath *best_path)
{
    Plan *subplan = create_plan(root, best_path->subpath);
    // The planner found the input to be unique already, so no node is added.
    if (best_path->umethod == UNIQUE_PATH_NOOP)
        return subplan;

    RelOptInfo *rel = ((Path *)best_path)->parent;
    InClauseInfo *in_info = FindInClause(root, rel);
    /* Grouping column numbers index the sub-plan's own output, which may
     * be a physical target list wider than the relation's. */
    List *my_tlist = (List *)copyObject(subplan->targetlist);
    List *uniq_exprs = in_info->sub_targetlist;
    bool newitems = false;
    ListCell *l;
    foreach (l, uniq_exprs) {
        Node *uniqexpr = (Node *)lfirst(l);
        // A compared expression that the sub-plan does not yet output, such as a + 1 over a plain
        // column a, is appended with the next free number, so the existing columns keep theirs.
        if (tlist_member(uniqexpr, my_tlist) == nullptr) {
            TargetEntry *tle = makeTargetEntry((Expr *)uniqexpr,
                                               (AttrNumber)(list_length(my_tlist) + 1), nullptr,
                                               false);
            my_tlist = lappend(my_tlist, tle);
            newitems = true;
        }
    }
    if (newitems) {
        // A projecting node can compute the added columns itself. The others only pass on what
        // they receive, so a Result is put on top to compute them.
        if (is_projection_capable_plan(subplan))
            subplan->targetlist = my_tlist;
        else
            subplan = (Plan *)make_result(my_tlist, nullptr, subplan);
    }

    int numGroupCols = list_length(uniq_exprs);
    AttrNumber *groupColIdx = palloc_array<AttrNumber>(numGroupCols);
    int groupColPos = 0;
    foreach (l, uniq_exprs) {
        // The second search finds each expression because the first loop added those that were
        // absent; the error guards that assumption.
        TargetEntry *tle = tlist_member((Node *)lfirst(l), my_tlist);
        if (tle == nullptr)
            elog(ERROR, "failed to find unique expression in subplan tlist");
        groupColIdx[groupColPos++] = tle->resno;
    }

    Plan *plan;
    if (best_path->umethod == UNIQUE_PATH_HASH) {
        // The estimate is a double and may be too large for a 32-bit long, so it is capped:
        // 5000000000 rows give 2147483647 groups, and 1200 rows give 1200.
        long numGroups = best_path->rows < 2147483647.0 ? (long)best_path->rows : 2147483647L;
        // Aggregation produces a new row per group, so the output can be the relation's needed
        // columns. The grouping numbers still refer to the sub-plan's list.
        plan = (Plan *)make_agg(root, BuildRelationTlist(rel), NIL, AGG_HASHED, numGroupCols,
                                groupColIdx, numGroups, 0, subplan);
    } else {
        List *sortList = NIL;
        for (int i = 0; i < numGroupCols; i++) {
            // The entries are fetched by number from the sub-plan's own list. When nothing was
            // added, my_tlist is merely a copy, and the Sort resolves its clauses against the
            // sub-plan's list, not the copy.
            TargetEntry *tle = get_tle_by_resno(subplan->targetlist, groupColIdx[i]);
            Assert(tle != nullptr);
            sortList = addTargetToSortList(nullptr, tle, sortList, subplan->targetlist,
                                           SORTBY_ASC, NIL, false);
        }
        plan = (Plan *)make_sort_from_sortclauses(root, sortList, subplan);
        plan = (Plan *)make_unique(plan, sortList);
    }
    // Both constructors made their own row estimate, and Unique simply keeps that of its input;
    // the path's figure for distinct rows replaces it.
    plan->plan_rows = best_path->rows;
    return plan;
}

/* ---- sorts ---- */

/* Appends a sort column unless already present. */
int AddSortColumn(AttrNumber colIdx, Oid sortOp, int numCols, AttrNumber *sortColIdx,
                  Oid *sortOperators)
{
    // Sorting again by the same column cannot change the order, so a repeat is ignored even if its
    // operator differs. Columns 3, 1, 3 are stored as 3, 1. Callers size the arrays by the number
    // of keys, which is enough for the case without repeats.
    for (int i = 0; i < numCols; i++)
        if (sortColIdx[i] == colIdx)
            return numCols;
    sortColIdx[numCols] = colIdx;
    sortOperators[numCols] = sortOp;
    return numCols + 1;
}

// All the sort builders end here. Rows and width are those of the input, while both costs are
// replaced by cost_sort's result, which is given the input's total cost because a sort reads
// everything before returning a row. The column arrays are kept by the node, not copied.
Sort *MakeSort(PlannerInfo *root, Plan *lefttree, int numCols, AttrNumber *sortColIdx,
               Oid *sortOperators)
{
    /* The keys are columns of the input, which a Sort passes on unchanged. */
    Assert(TlistNumberedInOrder(lefttree->targetlist));
    Assert(ColumnsInTlist(lefttree->targetlist, numCols, sortColIdx));
    Sort *node = makeNode(Sort);
    Plan *plan = (Plan *)node;
    CopyPlanCostsize(plan, lefttree);
    Path sort_path;
    cost_sort(&sort_path, root, NIL, lefttree->total_cost, lefttree->plan_rows,
              lefttree->plan_width);
    plan->startup_cost = sort_path.startup_cost;
    plan->total_cost = sort_path.total_cost;
    plan->targetlist = (List *)copyObject(lefttree->targetlist);
    plan->lefttree = lefttree;
    node->numCols = numCols;
    node->sortColIdx = sortColIdx;
    node->sortOperators = sortOperators;
    return node;
}

/* The first item of the path key already in the target list, else the
 * first whose Vars all are; *tle receives its entry when present. */
PathKeyItem *FindSortItem(List *keysublist, List *tlist, TargetEntry **tle)
{
    ListCell *j;
    foreach (j, keysublist) {
        PathKeyItem *item = (PathKeyItem *)lfirst(j);
        *tle = tlist_member(item->key, tlist);
        if (*tle != nullptr)
            return item;
    }
    // Reached only when no item is an output column, so *tle is null here and tells the caller
    // that the key must be computed. An item qualifies if the columns it uses are all present:
    // with x in the list, x + 1 can be computed.
    foreach (j, keysublist) {
        PathKeyItem *item = (PathKeyItem *)lfirst(j);
        List *exprvars = pull_var_clause(item->key, false);
        bool all_present = true;
        ListCell *k;
        foreach (k, exprvars) {
            if (tlist_member((Node *)lfirst(k), tlist) == nullptr) {
                all_present = false;
                break;
            }
        }
        if (all_present)
            return item;
    }
    elog(ERROR, "could not find pathkey item to sort");
}

} // namespace

// Entry point and recursion step: joins, appends and the other nodes with inputs call it again for
// their sub-paths. It goes by pathtype, the kind of plan node wanted, and casts the path to the
// struct for that kind. Bitmap AND and OR paths do not come through here, as CreateBitmapSubplan
// handles them.
Plan *create_plan(PlannerInfo *root, Path *best_path)
{
    switch (best_path->pathtype) {
    case T_SeqScan:
    case T_IndexScan:
    case T_BitmapHeapScan:
    case T_TidScan:
    case T_SubqueryScan:
    case T_FunctionScan:
        return CreateScanPlan(root, best_path);
    case T_HashJoin:
    case T_MergeJoin:
    case T_NestLoop:
        return CreateJoinPlan(root, (JoinPath *)best_path);
    case T_Append:
        return CreateAppendPlan(root, (AppendPath *)best_path);
    case T_Result:
        return CreateResultPlan(root, (ResultPath *)best_path);
    case T_Material:
        return CreateMaterialPlan(root, (MaterialPath *)best_path);
    case T_Unique:
        return CreateUniquePlan(root, (UniquePath *)best_path);
    default:
        elog(ERROR, "unrecognized node type: %d", best_path->pathtype);
    }
}

// Puts clauses containing sub-plans last, so that cheap conditions can reject a row before a
// sub-plan runs. The order within each group is kept: s1, a, s2, b becomes a, b, s1, s2. When the
// query has no sub-links the same list is returned, not a copy.
List *order_qual_clauses(PlannerInfo *root, List *clauses)
{
    if (!root->parse->hasSubLinks)
        return clauses;
    List *nosubplans = NIL, *withsubplans = NIL;
    ListCell *l;
    foreach (l, clauses) {
        Node *clause = (Node *)lfirst(l);
        if (contain_subplans(clause))
            withsubplans = lappend(withsubplans, clause);
        else
            nosubplans = lappend(nosubplans, clause);
    }
    return list_concat(nosubplans, withsubplans);
}

namespace
{

// Each path key is a set of equivalent expressions, any of which gives the order. FindSortItem
// picks one, and one that is not yet an output column is added to the input's target list. Because
// tlist follows these additions, later keys can use them and the Sort passes them on.
Sort *make_sort_from_pathkeys(PlannerInfo *root, Plan *lefttree, List *pathkeys)
{
    List *tlist = lefttree->targetlist;
    int maxCols = list_length(pathkeys);
    AttrNumber *sortColIdx = palloc_array<AttrNumber>(maxCols);
    Oid *sortOperators = palloc_array<Oid>(maxCols);
    int numsortkeys = 0;
    ListCell *i;
    foreach (i, pathkeys) {
        List *keysublist = (List *)lfirst(i);
        TargetEntry *tle = nullptr;
        PathKeyItem *pathkey = FindSortItem(keysublist, tlist, &tle);
        if (tle == nullptr) {
            /* Compute the key as a junk column, projecting if need be. */
            if (!is_projection_capable_plan(lefttree)) {
                // The Result gets a copy because the key is appended to its list below, while the
                // node underneath must keep its own columns. From then on lefttree is a Result,
                // which can project, so further missing keys do not add another one.
                tlist = (List *)copyObject(tlist);
                lefttree = (Plan *)make_result(tlist, nullptr, lefttree);
            }
            // The junk mark shows that the column exists only for sorting. Over an input with four
            // columns the first such key becomes column 5 and a second one column 6.
            tle = makeTargetEntry((Expr *)copyObject(pathkey->key),
                                  (AttrNumber)(list_length(tlist) + 1), nullptr, true);
            tlist = lappend(tlist, tle);
            lefttree->targetlist = tlist;
        }
        numsortkeys =
            AddSortColumn(tle->resno, pathkey->sortop, numsortkeys, sortColIdx, sortOperators);
    }
    return MakeSort(root, lefttree, numsortkeys, sortColIdx, sortOperators);
}

} // namespace

// Sorts by a query's sort clauses. Each must already have its entry in the input's target list,
// since nothing is computed here, unlike in make_sort_from_pathkeys. Two clauses that lead to the
// same column give one sort key.
Sort *make_sort_from_sortclauses(PlannerInfo *root, List *sortcls, Plan *lefttree)
{
    int maxCols = list_length(sortcls);
    AttrNumber *sortColIdx = palloc_array<AttrNumber>(maxCols);
    Oid *sortOperators = palloc_array<Oid>(maxCols);
    int numsortkeys = 0;
    ListCell *l;
    foreach (l, sortcls) {
        SortClause *sortcl = (SortClause *)lfirst(l);
        TargetEntry *tle = get_sortgroupclause_tle(sortcl, lefttree->targetlist);
        numsortkeys =
            AddSortColumn(tle->resno, sortcl->sortop, numsortkeys, sortColIdx, sortOperators);
    }
    return MakeSort(root, lefttree, numsortkeys, sortColIdx, sortOperators);
}

// Sorts for grouping. The column numbers come from grpColIdx, which must hold one entry per group
// clause in the same order; the clauses supply only the operators.
Sort *make_sort_from_groupcols(PlannerInfo *root, List *groupcls, AttrNumber *grpColIdx,
                               Plan *lefttree)
{
    int maxCols = list_length(groupcls);
    AttrNumber *sortColIdx = palloc_array<AttrNumber>(maxCols);
    Oid *sortOperators = palloc_array<Oid>(maxCols);
    int numsortkeys = 0, grpno = 0;
    ListCell *l;
    foreach (l, groupcls) {
        GroupClause *grpcl = (GroupClause *)lfirst(l);
        // grpno advances for each clause even when AddSortColumn skips a repeated column, so the
        // two inputs stay in step.
        numsortkeys = AddSortColumn(grpColIdx[grpno++], grpcl->sortop, numsortkeys, sortColIdx,
                                    sortOperators);
    }
    return MakeSort(root, lefttree, numsortkeys, sortColIdx, sortOperators);
}

namespace
{

// Sets no costs. CreateMaterialPlan copies them from the path, and materialize_finished_plan
// computes them, as it has no path to go by.
Material *make_material(Plan *lefttree)
{
    Assert(TlistNumberedInOrder(lefttree->targetlist));
    Material *node = makeNode(Material);
    node->targetlist = (List *)copyObject(lefttree->targetlist);
    node->lefttree = lefttree;
    return node;
}

} // namespace

// Puts a Material on a plan that is already complete. Costs are worked out from the sub-plan
// through a temporary path, and the parameter sets are copied up, so that the new top node reports
// the same parameter dependencies as the plan below it.
Plan *materialize_finished_plan(Plan *subplan)
{
    Material *matplan = make_material(subplan);
    Path matpath;
    cost_material(&matpath, subplan->total_cost, subplan->plan_rows, subplan->plan_width);
    matplan->startup_cost = matpath.startup_cost;
    matplan->total_cost = matpath.total_cost;
    matplan->plan_rows = subplan->plan_rows;
    matplan->plan_width = subplan->plan_width;
    matplan->extParam = bms_copy(subplan->extParam);
    matplan->allParam = bms_copy(subplan->allParam);
    return (Plan *)matplan;
}

namespace
{

// The Hash adds no cost of its own and passes on the input's total; it exists to load the hash
// table of the join above.
Hash *make_hash(Plan *lefttree)
{
    Assert(TlistNumberedInOrder(lefttree->targetlist));
    Hash *node = makeNode(Hash);
    CopyPlanCostsize((Plan *)node, lefttree);
    /* The whole input is read before the first row comes out. */
    node->startup_cost = node->total_cost;
    node->targetlist = (List *)copyObject(lefttree->targetlist);
    node->lefttree = lefttree;
    return node;
}

} // namespace

// Wraps a finished sub-plan as a scan of range table entry scanrelid. On top of the sub-plan's
// cost it charges cpu_tuple_cost for each row handed through; the cost of the filter is not
// included.
SubqueryScan *make_subqueryscan(List *qptlist, List *qpqual, Index scanrelid, Plan *subplan)
{
    Assert(scanrelid > 0 && TlistNumberedInOrder(qptlist));
    SubqueryScan *node = makeNode(SubqueryScan);
    CopyPlanCostsize((Plan *)node, subplan);
    node->total_cost += cpu_tuple_cost * subplan->plan_rows;
    node->targetlist = qptlist;
    node->qual = qpqual;
    node->scanrelid = scanrelid;
    node->subplan = subplan;
    return node;
}

// Adds up its members: costs and rows are summed, the width is the largest, and the startup cost
// is the first member's, as rows flow once that one starts. Members with startup 5, total 20, 100
// rows and startup 1, total 10, 50 rows give startup 5, total 30, 150 rows. With no members all
// stay 0.
Append *make_append(List *appendplans, bool isTarget, List *tlist)
{
    Append *node = makeNode(Append);
    node->startup_cost = 0;
    node->total_cost = 0;
    node->plan_rows = 0;
    node->plan_width = 0;
    ListCell *l;
    foreach (l, appendplans) {
        Plan *subplan = (Plan *)lfirst(l);
        /* An Append does not project: each member yields its columns
         * (members of an inherited UPDATE or DELETE target each keep their
         * own column numbering). */
        Assert(isTarget || list_length(subplan->targetlist) == list_length(tlist));
        if (l == list_head(appendplans))
            node->startup_cost = subplan->startup_cost;
        node->total_cost += subplan->total_cost;
        node->plan_rows += subplan->plan_rows;
        if (node->plan_width < subplan->plan_width)
            node->plan_width = subplan->plan_width;
    }
    node->targetlist = tlist;
    node->appendplans = appendplans;
    node->isTarget = isTarget;
    return node;
}

// Builds an aggregation node of any strategy. grpColIdx refers to columns of the input and is kept
// by the node, so the caller must not reuse the array. Costs come from cost_agg, with the filter
// and target list charged on top.
Agg *make_agg(PlannerInfo *root, List *tlist, List *qual, AggStrategy aggstrategy, int numGroupCols,
              AttrNumber *grpColIdx, long numGroups, int numAggs, Plan *lefttree)
{
    /* Grouping columns are columns of the input; the output is numbered
     * afresh. */
    Assert(TlistNumberedInOrder(tlist));
    Assert(ColumnsInTlist(lefttree->targetlist, numGroupCols, grpColIdx));
    Agg *node = makeNode(Agg);
    Plan *plan = (Plan *)node;
    node->aggstrategy = aggstrategy;
    node->numCols = numGroupCols;
    node->grpColIdx = grpColIdx;
    node->numGroups = numGroups;
    CopyPlanCostsize(plan, lefttree);
    Path agg_path;
    cost_agg(&agg_path, root, aggstrategy, numAggs, numGroupCols, (double)numGroups,
             lefttree->startup_cost, lefttree->total_cost, lefttree->plan_rows);
    plan->startup_cost = agg_path.startup_cost;
    plan->total_cost = agg_path.total_cost;
    // Plain aggregation returns one row whatever numGroups says. This must be set before
    // ChargeEvaluation, which multiplies by it; with the input's count the charge would be far too
    // high.
    plan->plan_rows = aggstrategy == AGG_PLAIN ? 1 : (double)numGroups;
    ChargeEvaluation(plan, qual);
    ChargeEvaluation(plan, tlist);
    plan->qual = qual;
    plan->targetlist = tlist;
    plan->lefttree = lefttree;
    return node;
}

// Builds grouping without aggregates in the same order as make_agg: input estimates, cost_group,
// output rows, then the charges for the filter and target list, which depend on those rows.
Group *make_group(PlannerInfo *root, List *tlist, List *qual, int numGroupCols,
                  AttrNumber *grpColIdx, double numGroups, Plan *lefttree)
{
    Assert(TlistNumberedInOrder(tlist));
    Assert(ColumnsInTlist(lefttree->targetlist, numGroupCols, grpColIdx));
    Group *node = makeNode(Group);
    Plan *plan = (Plan *)node;
    node->numCols = numGroupCols;
    node->grpColIdx = grpColIdx;
    CopyPlanCostsize(plan, lefttree);
    Path group_path;
    cost_group(&group_path, root, numGroupCols, numGroups, lefttree->startup_cost,
               lefttree->total_cost, lefttree->plan_rows);
    plan->startup_cost = group_path.startup_cost;
    plan->total_cost = group_path.total_cost;
    plan->plan_rows = numGroups;
    ChargeEvaluation(plan, qual);
    ChargeEvaluation(plan, tlist);
    plan->qual = qual;
    plan->targetlist = tlist;
    plan->lefttree = lefttree;
    return node;
}

// Drops repeated neighbouring rows, so the input must already be sorted on the distinct columns.
// The row estimate stays that of the input, an upper bound; a caller that knows better sets
// plan_rows afterwards, as CreateUniquePlan does.
Unique *make_unique(Plan *lefttree, List *distinctList)
{
    Assert(TlistNumberedInOrder(lefttree->targetlist));
    Unique *node = makeNode(Unique);
    Plan *plan = (Plan *)node;
    int numCols = list_length(distinctList);
    CopyPlanCostsize(plan, lefttree);
    // Charges one comparison per distinct column and input row: 1000 rows and 3 columns cost 3000
    // times cpu_operator_cost.
    plan->total_cost += cpu_operator_cost * plan->plan_rows * numCols;
    plan->targetlist = (List *)copyObject(lefttree->targetlist);
    plan->lefttree = lefttree;
    AttrNumber *uniqColIdx = palloc_array<AttrNumber>(numCols);
    int keyno = 0;
    ListCell *l;
    foreach (l, distinctList) {
        SortClause *sortcl = (SortClause *)lfirst(l);
        uniqColIdx[keyno++] = get_sortgroupclause_tle(sortcl, plan->targetlist)->resno;
    }
    node->numCols = numCols;
    node->uniqColIdx = uniqColIdx;
    return node;
}

SetOp *make_setop(SetOpCmd cmd, Plan *lefttree, List *distinctList, AttrNumber flagColIdx)
{
    /* The flag column tells which input a row came from. */
    Assert(TlistNumberedInOrder(lefttree->targetlist));
    Assert(ColumnsInTlist(lefttree->targetlist, 1, &flagColIdx));
    SetOp *node = makeNode(SetOp);
    Plan *plan = (Plan *)node;
    int numCols = list_length(distinctList);
    CopyPlanCostsize(plan, lefttree);
    plan->total_cost += cpu_operator_cost * plan->plan_rows * numCols;
    // No estimate of the matches is available, so a tenth of the input is assumed, but at least
    // one row: 500 rows give 50, and 4 give 1. The cost above must be computed first, as it needs
    // the input's full row count.
    plan->plan_rows *= 0.1;
    if (plan->plan_rows < 1)
        plan->plan_rows = 1;
    plan->targetlist = (List *)copyObject(lefttree->targetlist);
    plan->lefttree = lefttree;
    AttrNumber *dupColIdx = palloc_array<AttrNumber>(numCols);
    int keyno = 0;
    ListCell *l;
    foreach (l, distinctList) {
        SortClause *sortcl = (SortClause *)lfirst(l);
        dupColIdx[keyno++] = get_sortgroupclause_tle(sortcl, plan->targetlist)->resno;
    }
    node->cmd = cmd;
    node->numCols = numCols;
    node->dupColIdx = dupColIdx;
    node->flagColIdx = flagColIdx;
    return node;
}

// Scales the input's estimates by the share of rows read. An estimate of 0 means no such clause, a
// positive one is the row count, and a negative one is unknown and taken as a tenth of the input.
// For startup 10, total 110 and 1000 rows, offset 100 raises startup to 20 and leaves 900 rows;
// count 50 then lowers the total to 20 + 90 * 50 / 900 = 25.
Limit *make_limit(Plan *lefttree, Node *limitOffset, Node *limitCount, int offset_est,
                  int count_est)
{
    Assert(TlistNumberedInOrder(lefttree->targetlist));
    Limit *node = makeNode(Limit);
    Plan *plan = (Plan *)node;
    CopyPlanCostsize(plan, lefttree);

    if (offset_est != 0) {
        double offset_rows = offset_est > 0 ? (double)offset_est
                                            : clamp_row_est(lefttree->plan_rows * 0.10);
        // Skipping cannot go past the end of the input. At the cap the startup cost reaches the
        // total, and the row estimate is brought back up to 1 below.
        if (offset_rows > plan->plan_rows)
            offset_rows = plan->plan_rows;
        if (plan->plan_rows > 0)
            plan->startup_cost +=
                (plan->total_cost - plan->startup_cost) * offset_rows / plan->plan_rows;
        plan->plan_rows -= offset_rows;
        if (plan->plan_rows < 1)
            plan->plan_rows = 1;
    }
    // Comes after the offset because it works on the startup cost and rows the offset left. Only
    // the fallback tenth is taken from the whole input: 1000 rows give 100 even when an offset was
    // applied.
    if (count_est != 0) {
        double count_rows = count_est > 0 ? (double)count_est
                                          : clamp_row_est(lefttree->plan_rows * 0.10);
        if (count_rows > plan->plan_rows)
            count_rows = plan->plan_rows;
        if (plan->plan_rows > 0)
            plan->total_cost = plan->startup_cost + (plan->total_cost - plan->startup_cost) *
                                                        count_rows / plan->plan_rows;
        plan->plan_rows = count_rows;
        if (plan->plan_rows < 1)
            plan->plan_rows = 1;
    }
    plan->targetlist = (List *)copyObject(lefttree->targetlist);
    plan->lefttree = lefttree;
    node->limitOffset = limitOffset;
    node->limitCount = limitCount;
    return node;
}

// Serves two uses: projecting or gating the rows of an input, and producing a single row with no
// input at all, which is estimated at one row of width 0 for cpu_tuple_cost.
Result *make_result(List *tlist, Node *resconstantqual, Plan *subplan)
{
    /* Without an input there is no row whose columns the list could read. */
    Assert(TlistNumberedInOrder(tlist));
    Assert(subplan != nullptr || !contain_vars_of_level((Node *)tlist, 0));
    Result *node = makeNode(Result);
    Plan *plan = (Plan *)node;
    if (subplan != nullptr) {
        CopyPlanCostsize(plan, subplan);
    } else {
        plan->startup_cost = 0;
        plan->total_cost = cpu_tuple_cost;
        plan->plan_rows = 1;
        plan->plan_width = 0;
    }
    if (resconstantqual != nullptr) {
        QualCost qual_cost;
        cost_qual_eval(&qual_cost, (List *)resconstantqual);
        // The condition does not depend on any row and is evaluated once, before the input is
        // read, so its per-row cost is added a single time and to both figures. The row estimate
        // is not reduced, although a false condition yields nothing.
        Cost once = qual_cost.startup + qual_cost.per_tuple;
        plan->startup_cost += once;
        plan->total_cost += once;
    }
    plan->targetlist = tlist;
    plan->lefttree = subplan;
    node->resconstantqual = resconstantqual;
    return node;
}

// Tells whether a node computes its target list or just passes on its input's columns. For the
// types listed, callers must put a Result on top instead of extending the list. Any type not
// listed counts as projecting, so a new node that cannot project has to be added here.
bool is_projection_capable_plan(Plan *plan)
{
    switch (nodeTag(plan)) {
    case T_Hash:
    case T_Material:
    case T_Sort:
    case T_Unique:
    case T_SetOp:
    case T_Limit:
    case T_Append:
        return false;
    default:
        return true;
    }
}
