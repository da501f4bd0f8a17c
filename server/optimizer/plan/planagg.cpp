/*
 * MIN/MAX through an index: SELECT min(x), max(x) FROM t WHERE ... reads
 * the first non-NULL x of a B-tree scan in each direction instead of
 * every qualifying row.
 *
 * It applies when the query level has aggregates and no GROUP BY, reads
 * one plain table (no join, no sub-select, no inheritance set), has no
 * volatile or sub-plan condition in WHERE, and every aggregate in the
 * target list and HAVING has a sort operator (min-like: less-than; max-
 * like: greater-than).  Each distinct (aggregate, argument) pair becomes
 * an init-plan
 *
 *     Limit 1 <- [Result with the constant conditions] <- IndexScan
 *                                                (quals + arg IS NOT NULL)
 *
 * whose Param replaces the Aggref; the level's plan is a Result computing
 * the target list (with HAVING as its one-time condition).  Skipping NULLs
 * in the scan keeps the aggregate's meaning: NULLs never take part, and a
 * table with no non-NULL value yields NULL, as the aggregate does.  The
 * optimisation is taken only when the summed one-row index costs are at
 * most the cost of aggregating the regular best path.
 */
#include "server/optimizer/planmain.h"

#include "server/access/btree/nbtree.h"
#include "server/catalog/catalog_ids.h"
#include "server/catalog/lsyscache.h"
#include "server/catalog/syscache.h"
#include "server/foundation/elog.h"
#include "server/nodes/makefuncs.h"
#include "server/nodes/nodeFuncs.h"
#include "server/optimizer/cost.h"
#include "server/optimizer/pathnode.h"
#include "server/optimizer/paths.h"
#include "server/optimizer/subselect.h"
#include "server/parser/parse_clause.h"
#include "server/parser/parse_expr.h"
#include "server/parser/parsetree.h"

namespace
{

/* One per distinct (aggregate, argument) pair of the query level. */
struct MinMaxAggInfo {
    Oid aggfnoid;
    Oid aggsortop;
    Expr *target;
    IndexPath *path; /* the cheapest index path giving the value first */
    Cost pathcost;   /* its cost for fetching one row */
    Param *param;    /* set by the init-plan */
};

/* The aggregate's sort operator, or 0 when it has none. */
Oid FetchAggSortOp(Oid aggfnoid)
{
    HeapTuple tuple = SearchSysCache(CACHE_AGG_BY_FN, ObjectIdGetDatum(aggfnoid), 0, 0, 0);
    if (!HeapTupleIsValid(tuple))
        return InvalidOid;
    Oid aggsortop = ((Form_zq_aggregate)GETSTRUCT(tuple))->aggsortop;
    ReleaseSysCache(tuple);
    return aggsortop;
}

MinMaxAggInfo *FindAggInfo(List *aggs_list, Aggref *aggref)
{
    ListCell *l;
    foreach (l, aggs_list) {
        MinMaxAggInfo *info = (MinMaxAggInfo *)lfirst(l);
        if (info->aggfnoid == aggref->aggfnoid && equal(info->target, aggref->target))
            return info;
    }
    return nullptr;
}

/* Records each aggregate once; true (stop) at an aggregate that cannot be
 * computed from an ordered scan. */
bool FindMinmaxAggsWalker(Node *node, void *context)
{
    List **aggs_list = (List **)context;
    if (node == nullptr)
        return false;
    if (IsA(node, Aggref)) {
        Aggref *aggref = (Aggref *)node;
        Assert(aggref->agglevelsup == 0);
        if (aggref->aggstar)
            return true;
        Oid aggsortop = FetchAggSortOp(aggref->aggfnoid);
        if (!OidIsValid(aggsortop))
            return true;
        if (FindAggInfo(*aggs_list, aggref) == nullptr) {
            MinMaxAggInfo *info = palloc0_object(MinMaxAggInfo);
            info->aggfnoid = aggref->aggfnoid;
            info->aggsortop = aggsortop;
            info->target = aggref->target;
            *aggs_list = lappend(*aggs_list, info);
        }
        /* The argument holds no aggregate of this level. */
        return false;
    }
    Assert(!IsA(node, SubLink));
    return expression_tree_walker(node, FindMinmaxAggsWalker, context);
}

/* The scan direction in which the index column delivers the aggregate's
 * wanted value first, or no movement when it cannot. */
ScanDirection MatchAggToIndexCol(MinMaxAggInfo *info, IndexOptInfo *index, int indexcol)
{
    if (!match_index_to_operand((Node *)info->target, indexcol, index))
        return NoMovementScanDirection;
    int strategy = get_op_opclass_strategy(info->aggsortop, index->opclasses[indexcol]);
    if (strategy == BTLessStrategyNumber)
        return ForwardScanDirection;
    if (strategy == BTGreaterStrategyNumber)
        return BackwardScanDirection;
    return NoMovementScanDirection;
}

/* True when one of the clauses is an equality in the column's class. */
bool HasEqualityClause(List *rinfos, Oid opclass)
{
    ListCell *l;
    foreach (l, rinfos) {
        RestrictInfo *rinfo = (RestrictInfo *)lfirst(l);
        if (IsA(rinfo->clause, OpExpr) &&
            get_op_opclass_strategy(((OpExpr *)rinfo->clause)->opno, opclass) ==
                BTEqualStrategyNumber)
            return true;
    }
    return false;
}

/* The index path for one row, when the column is not the index's first,
 * requires every earlier column fixed by an equality: otherwise the
 * index order is not the column's order. */
IndexPath *MinmaxPathOnIndex(PlannerInfo *root, RelOptInfo *rel, IndexOptInfo *index,
                             MinMaxAggInfo *info)
{
    if (index->accessMethodOid != BTREE_AM_OID)
        return nullptr;
    if (index->indpred != NIL && !index->predOK)
        return nullptr;
    ScanDirection indexscandir = NoMovementScanDirection;
    int indexcol;
    for (indexcol = 0; indexcol < index->ncolumns; indexcol++) {
        indexscandir = MatchAggToIndexCol(info, index, indexcol);
        if (indexscandir != NoMovementScanDirection)
            break;
    }
    if (indexscandir == NoMovementScanDirection)
        return nullptr;

    bool found_clause;
    List *restrictclauses =
        group_clauses_by_indexkey(index, rel->baserestrictinfo, NIL, nullptr, &found_clause);
    if (list_length(restrictclauses) < indexcol)
        return nullptr;
    for (int prevcol = 0; prevcol < indexcol; prevcol++)
        if (!HasEqualityClause((List *)list_nth(restrictclauses, prevcol),
                               index->opclasses[prevcol]))
            return nullptr;
    return create_index_path(root, index, restrictclauses, NIL, indexscandir, false);
}

bool BuildMinmaxPath(PlannerInfo *root, RelOptInfo *rel, MinMaxAggInfo *info)
{
    IndexPath *best_path = nullptr;
    Cost best_cost = 0;
    ListCell *l;
    foreach (l, rel->indexlist) {
        IndexPath *new_path = MinmaxPathOnIndex(root, rel, (IndexOptInfo *)lfirst(l), info);
        if (new_path == nullptr)
            continue;
        Cost new_cost = new_path->total_cost;
        if (new_path->rows > 1.0)
            new_cost = new_path->startup_cost +
                       (new_path->total_cost - new_path->startup_cost) / new_path->rows;
        if (best_path == nullptr || new_cost < best_cost) {
            best_path = new_path;
            best_cost = new_cost;
        }
    }
    info->path = best_path;
    info->pathcost = best_cost;
    return best_path != nullptr;
}

/* The init-plan fetching the aggregate's value; false when init-plans
 * cannot be made. */
bool MakeAggSubplan(PlannerInfo *root, MinMaxAggInfo *info, List *constant_quals)
{
    PlannerInfo subroot = *root;
    Query *subparse = (Query *)copyObject(root->parse);
    subroot.parse = subparse;
    subparse->commandType = CMD_SELECT;
    subparse->resultRelation = 0;
    subparse->resultRelations = NIL;
    subparse->into = nullptr;
    subparse->hasAggs = false;
    subparse->groupClause = NIL;
    subparse->havingQual = nullptr;
    subparse->distinctClause = NIL;
    subroot.hasHavingQual = false;

    /* SELECT arg ... ORDER BY arg USING sortop LIMIT 1 */
    TargetEntry *tle = makeTargetEntry((Expr *)copyObject(info->target), 1,
                                       pstrdup("agg_target"), false);
    subparse->targetList = list_make1(tle);
    SortClause *sortcl = makeNode(SortClause);
    sortcl->tleSortGroupRef = assignSortGroupRef(tle, subparse->targetList);
    sortcl->sortop = info->aggsortop;
    subparse->sortClause = list_make1(sortcl);
    subparse->limitOffset = nullptr;
    subparse->limitCount =
        (Node *)makeConst(INT4OID, sizeof(int32), Int32GetDatum(1), false, true);

    Plan *plan = create_plan(&subroot, (Path *)info->path);
    plan->targetlist = (List *)copyObject(subparse->targetList);
    /* NULLs sort last forward and first backward; the aggregate ignores
     * them either way. */
    NullTest *ntest = makeNode(NullTest);
    ntest->nulltesttype = IS_NOT_NULL;
    ntest->arg = (Expr *)copyObject(info->target);
    plan->qual = lappend(plan->qual, ntest);
    if (constant_quals != NIL)
        plan = (Plan *)make_result((List *)copyObject(plan->targetlist),
                                   (Node *)copyObject(constant_quals), plan);
    plan = (Plan *)make_limit(plan, subparse->limitOffset, subparse->limitCount, 0, 1);

    info->param = SS_make_initplan_from_plan(&subroot, plan, exprType((Node *)tle->expr));
    return info->param != nullptr;
}

Node *ReplaceAggsWithParamsMutator(Node *node, void *context)
{
    List *aggs_list = (List *)context;
    if (node == nullptr)
        return nullptr;
    if (IsA(node, Aggref)) {
        MinMaxAggInfo *info = FindAggInfo(aggs_list, (Aggref *)node);
        if (info == nullptr)
            elog(ERROR, "failed to re-find aggregate info record");
        return (Node *)copyObject(info->param);
    }
    Assert(!IsA(node, SubLink));
    return expression_tree_mutator(node, ReplaceAggsWithParamsMutator, context);
}

/* The level's single plain table, or 0 when FROM is anything else. */
Index SingleTableOfLevel(Query *parse)
{
    FromExpr *jtnode = parse->jointree;
    if (list_length(jtnode->fromlist) != 1)
        return 0;
    Node *item = (Node *)linitial(jtnode->fromlist);
    if (!IsA(item, RangeTblRef))
        return 0;
    Index rtindex = (Index)((RangeTblRef *)item)->rtindex;
    RangeTblEntry *rte = rt_fetch(rtindex, parse->rtable);
    if (rte->rtekind != RTE_RELATION || rte->inh)
        return 0;
    return rtindex;
}

} // namespace

Plan *optimize_minmax_aggregates(PlannerInfo *root, List *tlist, Path *best_path)
{
    Query *parse = root->parse;
    if (!parse->hasAggs || parse->groupClause != NIL)
        return nullptr;
    Index rtindex = SingleTableOfLevel(parse);
    if (rtindex == 0)
        return nullptr;
    RelOptInfo *rel = find_base_rel(root, (int)rtindex);
    if (contain_subplans(parse->jointree->quals) ||
        contain_volatile_functions(parse->jointree->quals))
        return nullptr;

    List *aggs_list = NIL;
    if (FindMinmaxAggsWalker((Node *)tlist, &aggs_list) ||
        FindMinmaxAggsWalker(parse->havingQual, &aggs_list))
        return nullptr;

    Cost total_cost = 0;
    ListCell *l;
    foreach (l, aggs_list) {
        MinMaxAggInfo *info = (MinMaxAggInfo *)lfirst(l);
        if (!BuildMinmaxPath(root, rel, info))
            return nullptr;
        total_cost += info->pathcost;
    }

    /* Against the cost of aggregating the regular best path. */
    Path agg_p;
    double input_rows = best_path->parent != nullptr ? best_path->parent->rows : 1.0;
    cost_agg(&agg_p, root, AGG_PLAIN, list_length(aggs_list), 0, 0, best_path->startup_cost,
             best_path->total_cost, input_rows);
    if (total_cost > agg_p.total_cost)
        return nullptr;

    /* Conditions without variables that query_planner set apart apply to
     * every init-plan. */
    List *constant_quals = NIL;
    if (IsA(best_path, ResultPath))
        constant_quals = order_qual_clauses(root, ((ResultPath *)best_path)->constantqual);

    foreach (l, aggs_list)
        if (!MakeAggSubplan(root, (MinMaxAggInfo *)lfirst(l), constant_quals))
            return nullptr;

    tlist = (List *)ReplaceAggsWithParamsMutator((Node *)tlist, aggs_list);
    Node *hqual = ReplaceAggsWithParamsMutator(parse->havingQual, aggs_list);
    Plan *plan = (Plan *)make_result(tlist, hqual, nullptr);
    QualCost tlist_cost;
    cost_qual_eval(&tlist_cost, tlist);
    plan->startup_cost += tlist_cost.startup;
    plan->total_cost += tlist_cost.startup + tlist_cost.per_tuple;
    return plan;
}
