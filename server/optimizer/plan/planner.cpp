/*
 * The planner's entry and the planning of one query level.
 *
 * planner sets up the cross-level state and plans the top level;
 * subquery_planner runs once per query level (the top query, each
 * sub-select in FROM): it reshapes the join tree, simplifies every
 * expression (join aliases flattened, constants folded, WHERE clauses
 * canonicalised and made implicit-AND lists), moves HAVING clauses that
 * need no aggregate into WHERE, reduces outer joins and flattens the join
 * tree, then plans the level with grouping_planner.  grouping_planner
 * stacks aggregation, grouping, sorting, DISTINCT and LIMIT on the
 * scan/join plan query_planner chose.
 *
 * The planner's globals are saved on entry and restored on a normal
 * return, so planning may nest (sub-selects, inlined SQL functions);
 * after an ERROR the next planner call resets them.  PlannerPlanId is
 * never reset, so sub-plan numbers stay unique in the process.
 */
#include "server/optimizer/planner.h"

#include "server/catalog/lsyscache.h"
#include "server/executor/execAmi.h"
#include "server/executor/nodeAgg.h"
#include "server/foundation/elog.h"
#include "server/foundation/miscadmin.h"
#include "server/nodes/makefuncs.h"
#include "server/optimizer/clauses.h"
#include "server/optimizer/cost.h"
#include "server/optimizer/pathnode.h"
#include "server/optimizer/paths.h"
#include "server/optimizer/planmain.h"
#include "server/optimizer/prep.h"
#include "server/optimizer/subselect.h"
#include "server/optimizer/tlist.h"
#include "server/optimizer/var.h"
#include "server/parser/parse_expr.h"
#include "server/types/selfuncs.h"

// planner empties the list on entry and reads its length once planning is done, to fill the plan's
// nParamExec.
List *PlannerParamList = NIL;
// Holds the init-plans of the level being planned. subquery_planner starts each level with an
// empty list and puts the enclosing level's list back when it is done.
List *PlannerInitPlan = NIL;
int PlannerPlanId = 0;

namespace
{

/* Kinds of expression preprocess_expression is handed. */
enum ExprKind {
    // Only this kind is treated differently by PreprocessExpression: it is always folded,
    // canonicalised and returned as an implicit-AND list. The other kinds all take the same path.
    EXPRKIND_QUAL = 0,
    EXPRKIND_TARGET = 1,
    EXPRKIND_RTFUNC = 2,
    EXPRKIND_LIMIT = 3,
    EXPRKIND_ININFO = 4,
};

// Ceiling for turning the double group estimate into a long. It is the largest signed 32-bit
// value, so the conversion fits even where long has 32 bits.
constexpr long kMaxGroups = 2147483647L;

// Brings one expression of the level into the form the later steps expect. The order matters:
// aliases are flattened before folding, so folding sees the real expressions, and SubLinks are
// turned into sub-plans before outer references are replaced by Params. The result may be a new
// tree, so callers must store it back.
Node *PreprocessExpression(PlannerInfo *root, Node *expr, ExprKind kind)
{
    // An absent clause stays null, which also reads as NIL, the empty AND list, for a condition.
    if (expr == nullptr)
        return nullptr;
    // Relies on ScanRangeTable having set hasJoinRTEs for this level.
    if (root->hasJoinRTEs)
        expr = flatten_join_alias_vars(root, expr);
    /* The target list of a FROM-less top-level SELECT (or of INSERT ...
     * VALUES) is evaluated once anyway: folding it would gain nothing. */
    if (root->parse->jointree->fromlist != NIL || kind == EXPRKIND_QUAL ||
        PlannerQueryLevel > 1)
        expr = eval_const_expressions(expr);
    // Works on the folded condition, and still on a single AND/OR tree rather than a list.
    if (kind == EXPRKIND_QUAL)
        expr = (Node *)canonicalize_qual((Expr *)expr);
    if (root->parse->hasSubLinks)
        expr = SS_process_sublinks(expr, kind == EXPRKIND_QUAL);
    if (PlannerQueryLevel > 1)
        expr = SS_replace_correlation_vars(expr);
    // Has to be the last step, since canonicalize_qual takes a single expression. From here on a
    // condition is a List, which MoveHavingToWhere and query_planner depend on when they cast
    // quals to List.
    if (kind == EXPRKIND_QUAL)
        expr = (Node *)make_ands_implicit((Expr *)expr);
    return expr;
}

// Walks the join tree and replaces the condition of each FromExpr and JoinExpr in place, children
// first. A RangeTblRef is a leaf with no condition of its own, so the recursion ends there.
void PreprocessQualConditions(PlannerInfo *root, Node *jtnode)
{
    if (jtnode == nullptr || IsA(jtnode, RangeTblRef))
        return;
    if (IsA(jtnode, FromExpr)) {
        FromExpr *f = (FromExpr *)jtnode;
        ListCell *l;
        foreach (l, f->fromlist)
            PreprocessQualConditions(root, (Node *)lfirst(l));
        f->quals = PreprocessExpression(root, f->quals, EXPRKIND_QUAL);
    } else if (IsA(jtnode, JoinExpr)) {
        JoinExpr *j = (JoinExpr *)jtnode;
        PreprocessQualConditions(root, j->larg);
        PreprocessQualConditions(root, j->rarg);
        j->quals = PreprocessExpression(root, j->quals, EXPRKIND_QUAL);
    } else {
        elog(ERROR, "unrecognized node type: %d", (int)nodeTag(jtnode));
    }
}

/* HAVING clauses that need no aggregate are checked earlier in WHERE;
 * without GROUP BY a copy also stays in HAVING, which then decides
 * whether the single group is emitted at all. */
void MoveHavingToWhere(Query *parse)
{
    // Expects havingQual and the WHERE quals as implicit-AND lists, so each clause can be placed
    // separately. For GROUP BY a HAVING a > 5 AND count(*) > 2, the clause a > 5 goes to WHERE and
    // count(*) > 2 stays.
    List *newHaving = NIL;
    ListCell *l;
    foreach (l, (List *)parse->havingQual) {
        Node *havingclause = (Node *)lfirst(l);
        // A volatile clause stays because in WHERE it would be evaluated per input row instead of
        // per group.
        if (contain_agg_clause(havingclause) || contain_volatile_functions(havingclause) ||
            contain_subplans(havingclause)) {
            newHaving = lappend(newHaving, havingclause);
        } else if (parse->groupClause != NIL) {
            // Moving is enough here: an aggregate-free clause has the same value for all rows of a
            // group, so a group that fails it loses all its rows and never forms.
            parse->jointree->quals =
                (Node *)lappend((List *)parse->jointree->quals, havingclause);
        } else {
            // Without GROUP BY an aggregate query returns a row even for empty input: with HAVING
            // false, the WHERE copy empties the scan but count(*) would still yield 0. The copy
            // kept in HAVING suppresses that row. copyObject keeps the two trees from sharing
            // nodes that later steps may change.
            parse->jointree->quals =
                (Node *)lappend((List *)parse->jointree->quals, copyObject(havingclause));
            newHaving = lappend(newHaving, havingclause);
        }
    }
    parse->havingQual = (Node *)newHaving;
}

// Sets the two join flags on root. hasJoinRTEs makes PreprocessExpression flatten join aliases,
// and hasOuterJoins makes subquery_planner run reduce_outer_joins. The flags are only ever raised,
// so root must arrive with both false.
void ScanRangeTable(PlannerInfo *root)
{
    ListCell *l;
    foreach (l, root->parse->rtable) {
        RangeTblEntry *rte = (RangeTblEntry *)lfirst(l);
        if (rte->rtekind != RTE_JOIN)
            continue;
        root->hasJoinRTEs = true;
        if (rte->jointype == JOIN_LEFT || rte->jointype == JOIN_FULL ||
            rte->jointype == JOIN_RIGHT) {
            root->hasOuterJoins = true;
            // An outer join has raised both flags, so the rest of the table can add nothing.
            break;
        }
    }
}

/* ---- LIMIT ---- */

/* The value of a constant LIMIT or OFFSET; false when it is not a
 * constant. */
bool ConstLimitValue(Node *node, bool *isnull, int32 *value)
{
    // On false the two outputs are left untouched, so callers must look at the result before
    // reading them.
    if (node == nullptr || !IsA(node, Const))
        return false;
    Const *c = (Const *)node;
    *isnull = c->constisnull;
    *value = c->constisnull ? 0 : DatumGetInt32(c->constvalue);
    return true;
}

// Combines the caller's fraction with the one from LIMIT. Both use the planner's coding: 1 or more
// is a number of rows, between 0 and 1 is a share of the result, and 0 means all rows. So 1.0 asks
// for one row, not for everything.
double LimitFraction(double tuple_fraction, double limit_fraction)
{
    if (tuple_fraction >= 1.0) {
        // Two row counts: the smaller wins, so 100 wanted with LIMIT 10 gives 10. A count against
        // a share cannot be compared without knowing the result size, and the count is kept.
        if (limit_fraction >= 1.0)
            return tuple_fraction < limit_fraction ? tuple_fraction : limit_fraction;
        return tuple_fraction;
    }
    if (tuple_fraction > 0.0) {
        // The same preference for a count: a cursor's 0.10 with LIMIT 10 gives 10.
        if (limit_fraction >= 1.0)
            return limit_fraction;
        return tuple_fraction < limit_fraction ? tuple_fraction : limit_fraction;
    }
    // The caller wants all rows, so the limit alone decides.
    return limit_fraction;
}

// Skipped rows must still be produced, so OFFSET raises the number wanted instead of capping it.
// The caller must pass a tuple_fraction above 0; the value 0 already means all rows.
double OffsetFraction(double tuple_fraction, double offset_fraction)
{
    // With two counts, 10 wanted and OFFSET 20 give 30. When one side is a count and the other a
    // share, the share is returned, the opposite of LimitFraction.
    if (tuple_fraction >= 1.0)
        return offset_fraction >= 1.0 ? tuple_fraction + offset_fraction : offset_fraction;
    if (offset_fraction >= 1.0)
        return tuple_fraction;
    tuple_fraction += offset_fraction;
    // Two shares add up, 0.10 and 0.10 to 0.20. A sum of 1.0 or more would read as a row count, so
    // it becomes 0.0, all rows.
    return tuple_fraction >= 1.0 ? 0.0 : tuple_fraction;
}

// Turns LIMIT and OFFSET into a new tuple fraction and into the estimates that grouping_planner
// hands to make_limit. In both estimates 0 means absent or NULL, -1 means present but not known at
// plan time, and a positive number is the value itself.
double PreprocessLimit(PlannerInfo *root, double tuple_fraction, int *offset_est,
                       int *count_est)
{
    Query *parse = root->parse;
    bool isnull;
    int32 value;

    *count_est = 0;
    if (parse->limitCount != nullptr) {
        // The folded value serves the estimate only; the Limit node is built from the expression
        // in parse. LIMIT 0 is entered as 1, because 0 already stands for no limit.
        Node *est = estimate_expression_value(parse->limitCount);
        if (!ConstLimitValue(est, &isnull, &value))
            *count_est = -1;
        else if (!isnull)
            *count_est = value <= 0 ? 1 : value;
    }
    *offset_est = 0;
    if (parse->limitOffset != nullptr) {
        // A negative offset is estimated as 0, the same as no offset.
        Node *est = estimate_expression_value(parse->limitOffset);
        if (!ConstLimitValue(est, &isnull, &value))
            *offset_est = -1;
        else if (!isnull)
            *offset_est = value < 0 ? 0 : value;
    }

    if (*count_est != 0) {
        // The scan must deliver the skipped rows too: LIMIT 10 OFFSET 20 asks for 30 rows. If
        // either value is unknown, a tenth of the result is assumed.
        double limit_fraction = (*count_est < 0 || *offset_est < 0)
                                    ? 0.10
                                    : (double)*count_est + (double)*offset_est;
        return LimitFraction(tuple_fraction, limit_fraction);
    }
    // With tuple_fraction 0 all rows are read anyway, so an OFFSET on its own changes nothing.
    if (*offset_est != 0 && tuple_fraction > 0.0) {
        double offset_fraction = *offset_est < 0 ? 0.10 : (double)*offset_est;
        return OffsetFraction(tuple_fraction, offset_fraction);
    }
    return tuple_fraction;
}

/* ---- grouping ---- */

bool ChooseHashedGrouping(PlannerInfo *root, double tuple_fraction, Path *cheapest_path,
                          Path *sorted_path, double dNumGroups, AggClauseCounts *agg_counts)
{
    // Decides between hashed and sorted grouping. Conditions that rule out hashing come first;
    // then the full cost of both ways, including a final sort for ORDER BY where one is needed, is
    // compared at the fraction of groups wanted.
    Query *parse = root->parse;
    if (!enable_hashagg || agg_counts->numDistinctAggs != 0)
        return false;
    if (!hash_safe_tlist(get_sortgrouplist_exprs(parse->groupClause, parse->targetList)))
        return false;

    RelOptInfo *rel = cheapest_path->parent;
    double cheapest_path_rows = rel != nullptr ? rel->rows : 1;
    int cheapest_path_width = rel != nullptr ? rel->width : 100;
    // Estimated memory per group: the stored row, the transition values and the entry's overhead.
    // work_mem is in kilobytes, so entries of 100 bytes for 20000 groups need 2000000 bytes and
    // exceed a work_mem of 1024, which is 1048576 bytes.
    Size hashentrysize = (Size)cheapest_path_width + agg_counts->transitionSpace +
                         hash_agg_entry_size(agg_counts->numAggs);
    if ((double)hashentrysize * dNumGroups > work_mem * 1024.0)
        return false;

    int numGroupCols = list_length(parse->groupClause);
    Path hashed_p;
    cost_agg(&hashed_p, root, AGG_HASHED, agg_counts->numAggs, numGroupCols, dNumGroups,
             cheapest_path->startup_cost, cheapest_path->total_cost, cheapest_path_rows);
    // Hashed output has no useful order, so any ORDER BY costs a sort, though only over the
    // groups.
    if (parse->sortClause != NIL)
        cost_sort(&hashed_p, root, root->sort_pathkeys, hashed_p.total_cost, dNumGroups,
                  cheapest_path_width);

    Path sorted_p;
    // The sorted plan starts from the presorted path if query_planner returned one.
    // current_pathkeys follows the order reached so far, so a sort is charged only where that
    // order falls short.
    Path *input = sorted_path != nullptr ? sorted_path : cheapest_path;
    sorted_p.startup_cost = input->startup_cost;
    sorted_p.total_cost = input->total_cost;
    List *current_pathkeys = input->pathkeys;
    if (!pathkeys_contained_in(root->group_pathkeys, current_pathkeys)) {
        cost_sort(&sorted_p, root, root->group_pathkeys, sorted_p.total_cost,
                  cheapest_path_rows, cheapest_path_width);
        current_pathkeys = root->group_pathkeys;
    }
    if (parse->hasAggs)
        cost_agg(&sorted_p, root, AGG_SORTED, agg_counts->numAggs, numGroupCols, dNumGroups,
                 sorted_p.startup_cost, sorted_p.total_cost, cheapest_path_rows);
    else
        cost_group(&sorted_p, root, numGroupCols, dNumGroups, sorted_p.startup_cost,
                   sorted_p.total_cost, cheapest_path_rows);
    // Sorted grouping keeps its input order, so GROUP BY a, b ORDER BY a needs no second sort.
    if (parse->sortClause != NIL && !pathkeys_contained_in(root->sort_pathkeys, current_pathkeys))
        cost_sort(&sorted_p, root, root->sort_pathkeys, sorted_p.total_cost, dNumGroups,
                  cheapest_path_width);

    // A row count here counts groups, while the comparison wants a share: 10 rows out of 200
    // groups become 0.05.
    if (tuple_fraction >= 1.0)
        tuple_fraction /= dNumGroups;
    // At equal cost sorted grouping is kept.
    return compare_fractional_path_costs(&hashed_p, &sorted_p, tuple_fraction) < 0;
}

/* The position of each GROUP BY expression in tlist, or 0 when absent. */
AttrNumber FindGroupingColumn(Node *groupexpr, List *tlist)
{
    ListCell *sl;
    foreach (sl, tlist) {
        TargetEntry *te = (TargetEntry *)lfirst(sl);
        if (equal(groupexpr, te->expr))
            return te->resno;
    }
    // Column numbers start at 1, which leaves 0 free to mean not found.
    return 0;
}

// Works out what the scan/join plan must deliver to the grouping step. groupColIdx receives the
// column number of each GROUP BY expression, or null without GROUP BY. need_tlist_eval tells the
// caller that the returned list must be put on the plan, because the plan's own columns would not
// do.
List *MakeSubplanTargetList(PlannerInfo *root, List *tlist, AttrNumber **groupColIdx,
                            bool *need_tlist_eval)
{
    Query *parse = root->parse;
    *groupColIdx = nullptr;
    // With no grouping step above it, the scan/join plan computes the final target list itself.
    if (!parse->hasAggs && parse->groupClause == NIL && !root->hasHavingQual) {
        *need_tlist_eval = true;
        return tlist;
    }
    // The grouping node evaluates the final expressions, so its input needs just the variables
    // they use. Those of HAVING are added because they may not appear in the target list.
    List *sub_tlist = flatten_tlist(tlist);
    List *extravars = pull_var_clause(parse->havingQual, false);
    sub_tlist = add_to_flat_tlist(sub_tlist, extravars);
    *need_tlist_eval = false;

    int numCols = list_length(parse->groupClause);
    if (numCols > 0) {
        AttrNumber *grpColIdx = palloc_array<AttrNumber>(numCols);
        *groupColIdx = grpColIdx;
        int keyno = 0;
        ListCell *gl;
        foreach (gl, parse->groupClause) {
            GroupClause *grpcl = (GroupClause *)lfirst(gl);
            Node *groupexpr = get_sortgroupclause_expr(grpcl, tlist);
            AttrNumber resno = FindGroupingColumn(groupexpr, sub_tlist);
            // The expression is not a plain input column and has to be computed below the
            // grouping. For SELECT a+b, sum(c) GROUP BY a+b the flat list is a, b, c; a+b becomes
            // column 4, and that number goes into grpColIdx.
            if (resno == 0) {
                TargetEntry *te = makeTargetEntry((Expr *)groupexpr,
                                                  (AttrNumber)(list_length(sub_tlist) + 1),
                                                  nullptr, false);
                sub_tlist = lappend(sub_tlist, te);
                *need_tlist_eval = true;
                resno = te->resno;
            }
            grpColIdx[keyno++] = resno;
        }
    }
    return sub_tlist;
}

// Overwrites groupColIdx with positions in the list the plan really has. The numbers from
// MakeSubplanTargetList refer to sub_tlist, and when that list is not installed the plan may order
// its columns differently.
void LocateGroupingColumns(PlannerInfo *root, List *tlist, List *sub_tlist,
                           AttrNumber *groupColIdx)
{
    int keyno = 0;
    ListCell *gl;
    foreach (gl, root->parse->groupClause) {
        Node *groupexpr = get_sortgroupclause_expr((GroupClause *)lfirst(gl), tlist);
        AttrNumber resno = FindGroupingColumn(groupexpr, sub_tlist);
        if (resno == 0)
            elog(ERROR, "failed to locate grouping columns");
        groupColIdx[keyno++] = resno;
    }
}

// Copies the sort and group references of the query's own target list onto the set operation's
// output columns, pairing the two lists by position. ORDER BY finds its columns through these
// references. The entries of new_tlist are changed in place.
List *PostprocessSetopTlist(List *new_tlist, List *orig_tlist)
{
    ListCell *orig_tlist_item = list_head(orig_tlist);
    ListCell *l;
    foreach (l, new_tlist) {
        TargetEntry *new_tle = (TargetEntry *)lfirst(l);
        // Junk columns of the set operation have no counterpart in the query's list, so they do
        // not advance the other cursor.
        if (new_tle->resjunk)
            continue;
        Assert(orig_tlist_item != nullptr);
        TargetEntry *orig_tle = (TargetEntry *)lfirst(orig_tlist_item);
        orig_tlist_item = lnext(orig_tlist_item);
        if (orig_tle->resjunk)
            elog(ERROR, "resjunk output columns are not implemented");
        new_tle->ressortgroupref = orig_tle->ressortgroupref;
    }
    // Leftover entries mean the query's list has columns the set operation does not produce.
    if (orig_tlist_item != nullptr)
        elog(ERROR, "resjunk output columns are not implemented");
    return new_tlist;
}

/* Puts the final target list on the scan/join plan, projecting through a
 * Result when the plan cannot, and charges its evaluation. */
Plan *ApplyTargetList(Plan *result_plan, List *sub_tlist)
{
    if (!is_projection_capable_plan(result_plan))
        result_plan = (Plan *)make_result(sub_tlist, nullptr, result_plan);
    else
        result_plan->targetlist = sub_tlist;
    QualCost tlist_cost;
    cost_qual_eval(&tlist_cost, sub_tlist);
    // Startup cost is paid once and is part of the total as well; the per-tuple part is multiplied
    // by the rows. At 0.01 per tuple, 1000 rows add 10 to the total.
    result_plan->startup_cost += tlist_cost.startup;
    result_plan->total_cost += tlist_cost.startup + tlist_cost.per_tuple * result_plan->plan_rows;
    return result_plan;
}

// Carries the choices made in PlanScanJoinAndGrouping to AddGroupingNode.
struct GroupingState {
    List *tlist;
    List *sub_tlist;
    // One column number per GROUP BY clause, referring to the input plan's target list; null
    // without GROUP BY.
    AttrNumber *groupColIdx;
    bool need_tlist_eval;
    // The estimate as query_planner returned it. numGroups is the same figure capped at
    // kMaxGroups, and it is set only when there is a GROUP BY.
    double dNumGroups;
    long numGroups;
    AggClauseCounts agg_counts;
    bool use_hashed_grouping;
};

/* The Agg, Group or HAVING-only Result on top of the scan/join plan. */
Plan *AddGroupingNode(PlannerInfo *root, Plan *result_plan, GroupingState *gs,
                      List **current_pathkeys)
{
    // On entry current_pathkeys describes the order of result_plan; on return it describes the
    // order of the plan handed back. grouping_planner relies on it to decide whether ORDER BY
    // still needs a sort.
    Query *parse = root->parse;
    int numGroupCols = list_length(parse->groupClause);
    // Hashing destroys the input order, so the pathkeys are cleared and a later ORDER BY gets its
    // own sort.
    if (gs->use_hashed_grouping) {
        *current_pathkeys = NIL;
        return (Plan *)make_agg(root, gs->tlist, (List *)parse->havingQual, AGG_HASHED,
                                numGroupCols, gs->groupColIdx, gs->numGroups,
                                gs->agg_counts.numAggs, result_plan);
    }
    if (parse->hasAggs) {
        AggStrategy aggstrategy = AGG_PLAIN;
        if (parse->groupClause != NIL) {
            // A sorted Agg recognises a group by adjacent rows, so the input must be in group
            // order. The sort is skipped when the chosen path already delivers it.
            if (!pathkeys_contained_in(root->group_pathkeys, *current_pathkeys)) {
                result_plan = (Plan *)make_sort_from_groupcols(root, parse->groupClause,
                                                               gs->groupColIdx, result_plan);
                *current_pathkeys = root->group_pathkeys;
            }
            aggstrategy = AGG_SORTED;
        } else {
            *current_pathkeys = NIL;
        }
        return (Plan *)make_agg(root, gs->tlist, (List *)parse->havingQual, aggstrategy,
                                numGroupCols, gs->groupColIdx, gs->numGroups,
                                gs->agg_counts.numAggs, result_plan);
    }
    // GROUP BY without aggregates: a Group node needs the same sorted input as a sorted Agg.
    if (parse->groupClause != NIL) {
        if (!pathkeys_contained_in(root->group_pathkeys, *current_pathkeys)) {
            result_plan = (Plan *)make_sort_from_groupcols(root, parse->groupClause,
                                                           gs->groupColIdx, result_plan);
            *current_pathkeys = root->group_pathkeys;
        }
        return (Plan *)make_group(root, gs->tlist, (List *)parse->havingQual, numGroupCols,
                                  gs->groupColIdx, gs->dNumGroups, result_plan);
    }
    if (root->hasHavingQual) {
        /* HAVING without GROUP BY or aggregates: one row or none, decided
         * by the condition alone. */
        return (Plan *)make_result(gs->tlist, parse->havingQual, nullptr);
    }
    return result_plan;
}

/* The scan/join plan with grouping on top, for a query without set
 * operations. */
Plan *PlanScanJoinAndGrouping(PlannerInfo *root, double tuple_fraction, List **current_pathkeys,
                              double *dNumGroups)
{
    // Prepares the target lists and wanted orders, lets query_planner choose paths, picks the
    // grouping method and builds the plan up to the grouping node. It leaves the order of that
    // plan in current_pathkeys.
    Query *parse = root->parse;
    // Zeroed so that the two count_agg_clauses calls, for the target list and for HAVING, add up
    // from nothing.
    GroupingState gs = {};
    gs.tlist = preprocess_targetlist(root, parse->targetList);
    gs.sub_tlist = MakeSubplanTargetList(root, gs.tlist, &gs.groupColIdx, &gs.need_tlist_eval);

    // Both orders must be in root before query_planner runs, since it canonicalises them there
    // along with query_pathkeys.
    root->group_pathkeys = make_pathkeys_for_sortclauses(parse->groupClause, gs.tlist);
    root->sort_pathkeys = make_pathkeys_for_sortclauses(parse->sortClause, gs.tlist);
    if (parse->hasAggs) {
        count_agg_clauses((Node *)gs.tlist, &gs.agg_counts);
        count_agg_clauses(parse->havingQual, &gs.agg_counts);
    }
    // The scan/join step is asked for the order needed first: grouping sits below ORDER BY, so its
    // order takes precedence.
    if (parse->groupClause != NIL)
        root->query_pathkeys = root->group_pathkeys;
    else if (parse->sortClause != NIL)
        root->query_pathkeys = root->sort_pathkeys;
    else
        root->query_pathkeys = NIL;

    Path *cheapest_path, *sorted_path;
    // tuple_fraction goes in by value. The adjustments query_planner makes for grouping do not
    // come back, which is why ChooseHashedGrouping divides by the group count itself.
    query_planner(root, gs.sub_tlist, tuple_fraction, &cheapest_path, &sorted_path,
                  &gs.dNumGroups);
    *dNumGroups = gs.dNumGroups;

    if (parse->groupClause != NIL) {
        gs.use_hashed_grouping = ChooseHashedGrouping(root, tuple_fraction, cheapest_path,
                                                      sorted_path, gs.dNumGroups, &gs.agg_counts);
        // An estimate of 3000000000 groups, for example, becomes 2147483647.
        gs.numGroups = gs.dNumGroups < (double)kMaxGroups ? (long)gs.dNumGroups : kMaxGroups;
    }

    // Hashing gains nothing from ordered input, so it takes the cheapest path even when a
    // presorted one exists.
    Path *best_path = (gs.use_hashed_grouping || sorted_path == nullptr) ? cheapest_path
                                                                        : sorted_path;
    // Given a chance before the regular plan is built. On success it replaces scan and aggregation
    // together, and its single row has no order to report; null means carry on with best_path.
    Plan *result_plan = optimize_minmax_aggregates(root, gs.tlist, best_path);
    if (result_plan != nullptr) {
        *current_pathkeys = NIL;
        return result_plan;
    }

    result_plan = create_plan(root, best_path);
    *current_pathkeys = best_path->pathkeys;
    // groupColIdx must match the plan's actual columns. Either sub_tlist is installed, whose
    // numbering it already uses, or the plan keeps its own list and the positions are looked up
    // again.
    if (gs.need_tlist_eval)
        result_plan = ApplyTargetList(result_plan, gs.sub_tlist);
    else if (gs.groupColIdx != nullptr)
        LocateGroupingColumns(root, gs.tlist, result_plan->targetlist, gs.groupColIdx);

    return AddGroupingNode(root, result_plan, &gs, current_pathkeys);
}

} // namespace

namespace
{

// Plans a level whose expressions and join tree subquery_planner has already prepared. Scan, joins
// and grouping, or a set operation, form the base; Sort, Unique and Limit go on top in that order,
// because Unique needs sorted input and Limit must count the finished rows. The final row order is
// left in root->query_pathkeys.
Plan *grouping_planner(PlannerInfo *root, double tuple_fraction)
{
    Query *parse = root->parse;
    List *tlist = parse->targetList;
    int offset_est = 0, count_est = 0;
    // Comes first because the fraction steers the choice of paths further down.
    if (parse->limitCount != nullptr || parse->limitOffset != nullptr)
        tuple_fraction = PreprocessLimit(root, tuple_fraction, &offset_est, &count_est);

    Plan *result_plan;
    List *current_pathkeys;
    double dNumGroups = 1;
    if (parse->setOperations != nullptr) {
        // A sort on top reads its whole input before returning a row, so the set operation is
        // planned for all rows.
        if (parse->sortClause != NIL)
            tuple_fraction = 0.0;
        List *set_sortclauses;
        result_plan = plan_set_operations(root, tuple_fraction, &set_sortclauses);
        current_pathkeys = canonicalize_pathkeys(
            root, make_pathkeys_for_sortclauses(set_sortclauses, result_plan->targetlist));
        tlist = PostprocessSetopTlist(result_plan->targetlist, tlist);
        if (parse->rowMarks != NIL)
            ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                            errmsg("SELECT FOR UPDATE/SHARE is not allowed with "
                                   "UNION/INTERSECT/EXCEPT")));
        // In the other branch PlanScanJoinAndGrouping and query_planner set sort_pathkeys; here
        // neither runs for this level, so they are made from the set operation's columns.
        root->sort_pathkeys =
            canonicalize_pathkeys(root, make_pathkeys_for_sortclauses(parse->sortClause, tlist));
    } else {
        result_plan = PlanScanJoinAndGrouping(root, tuple_fraction, &current_pathkeys,
                                              &dNumGroups);
    }

    if (parse->sortClause != NIL && !pathkeys_contained_in(root->sort_pathkeys, current_pathkeys)) {
        result_plan = (Plan *)make_sort_from_sortclauses(root, parse->sortClause, result_plan);
        current_pathkeys = root->sort_pathkeys;
    }
    if (parse->distinctClause != NIL) {
        // Unique drops only adjacent duplicates and so depends on the order established just
        // above.
        result_plan = (Plan *)make_unique(result_plan, parse->distinctClause);
        // dNumGroups counts the DISTINCT values only when the level has no grouping, aggregate or
        // HAVING; otherwise it is the number of groups before DISTINCT.
        if (parse->groupClause == NIL && !root->hasHavingQual && !parse->hasAggs)
            result_plan->plan_rows = dNumGroups;
    }
    if (parse->limitCount != nullptr || parse->limitOffset != nullptr)
        result_plan = (Plan *)make_limit(result_plan, parse->limitOffset, parse->limitCount,
                                         offset_est, count_est);

    root->query_pathkeys = current_pathkeys;
    return result_plan;
}

/* An Append of one plan per member of the result relation's inheritance
 * set. */
Plan *inheritance_planner(PlannerInfo *root, List *inheritlist)
{
    // Plans the query once per member, each time with the parent's range table index and OID
    // replaced by the child's. The sub-plans end up in the order of inheritlist, which is also
    // stored as resultRelations, so the two lists correspond by position.
    Query *parse = root->parse;
    int parentRTindex = parse->resultRelation;
    Oid parentOID = planner_rt_fetch(parentRTindex, root)->relid;
    int mainrtlength = list_length(parse->rtable);
    List *subplans = NIL;
    List *tlist = NIL;
    ListCell *l;
    foreach (l, inheritlist) {
        int childRTindex = lfirst_int(l);
        Oid childOID = planner_rt_fetch(childRTindex, root)->relid;
        // A copy of root per child: what grouping_planner stores in its root, such as pathkeys and
        // the relation array, does not leak into the next child.
        PlannerInfo subroot = *root;
        subroot.parse = (Query *)adjust_inherited_attrs((Node *)parse, parentRTindex, parentOID,
                                                        childRTindex, childOID);
        subroot.in_info_list = (List *)adjust_inherited_attrs(
            (Node *)root->in_info_list, parentRTindex, parentOID, childRTindex, childOID);
        // 0.0 asks for all rows, as every member's rows have to be processed.
        Plan *subplan = grouping_planner(&subroot, 0.0);
        subplans = lappend(subplans, subplan);
        if (lnext(l) != nullptr) {
            /* Entries the child's planning appended stay visible to the
             * next children. */
            List *child_rtable = subroot.parse->rtable;
            // Only entries beyond the known length are new. If parse has 5 entries and the child
            // ended with 7, the last two are appended, and the next child starts from 7.
            if (list_length(child_rtable) > mainrtlength) {
                parse->rtable =
                    list_concat(parse->rtable, list_copy_tail(child_rtable, mainrtlength));
                mainrtlength = list_length(parse->rtable);
            }
        } else {
            // No further child depends on the old table, so the last child's, which started from
            // it, is taken whole.
            parse->rtable = subroot.parse->rtable;
        }
        if (tlist == NIL)
            tlist = subplan->targetlist;
    }
    parse->resultRelations = inheritlist;
    // Appending the members' rows one after another gives no overall order.
    root->query_pathkeys = NIL;
    return (Plan *)make_append(subplans, true, tlist);
}

} // namespace

// Plans one query level and returns its finished plan. Each step needs the ones before it:
// pull-ups change the join tree and range table, preprocessing depends on the flags taken from
// them, and the join tree is flattened only once all conditions are final. A non-null
// subquery_pathkeys receives the order of the result.
Plan *subquery_planner(Query *parse, double tuple_fraction, List **subquery_pathkeys)
{
    List *saved_initplan = PlannerInitPlan;
    // Compared with the counter at the end, to see whether planning this level created sub-plans.
    int saved_planid = PlannerPlanId;
    // Must be raised before any expression is preprocessed, since PreprocessExpression treats
    // levels above 1 differently.
    PlannerQueryLevel++;
    PlannerInitPlan = NIL;

    PlannerInfo *root = makeNode(PlannerInfo);
    root->parse = parse;
    root->in_info_list = NIL;

    // Has to run while the IN conditions are still SubLinks; PreprocessExpression later turns the
    // remaining ones into sub-plans. Going before pull_up_subqueries lets that step flatten the
    // resulting sub-selects too.
    if (parse->hasSubLinks)
        parse->jointree->quals = pull_up_IN_clauses(root, parse->jointree->quals);
    parse->jointree = (FromExpr *)pull_up_subqueries(root, (Node *)parse->jointree, false);

    // Runs after the pull-ups, which can bring a sub-select's joins into this range table, and
    // before the first PreprocessExpression, which reads hasJoinRTEs.
    ScanRangeTable(root);
    // Taken before folding and MoveHavingToWhere can empty havingQual. The flag keeps recording
    // that the query had a HAVING, which makes it return at most one row when it has no GROUP BY.
    root->hasHavingQual = parse->havingQual != nullptr;

    parse->targetList =
        (List *)PreprocessExpression(root, (Node *)parse->targetList, EXPRKIND_TARGET);
    PreprocessQualConditions(root, (Node *)parse->jointree);
    parse->havingQual = PreprocessExpression(root, parse->havingQual, EXPRKIND_QUAL);
    parse->limitOffset = PreprocessExpression(root, parse->limitOffset, EXPRKIND_LIMIT);
    parse->limitCount = PreprocessExpression(root, parse->limitCount, EXPRKIND_LIMIT);
    root->in_info_list =
        (List *)PreprocessExpression(root, (Node *)root->in_info_list, EXPRKIND_ININFO);
    ListCell *l;
    foreach (l, parse->rtable) {
        RangeTblEntry *rte = (RangeTblEntry *)lfirst(l);
        if (rte->rtekind == RTE_FUNCTION)
            rte->funcexpr = PreprocessExpression(root, rte->funcexpr, EXPRKIND_RTFUNC);
    }

    // Placed after preprocessing, when both conditions are lists and the moved clauses need no
    // second pass, and before the join tree steps, so those clauses take part in them.
    MoveHavingToWhere(parse);

    // Uses the WHERE conditions, which can prove that the NULL-extended rows of an outer join
    // would be rejected; it therefore has to see them in their final form.
    if (root->hasOuterJoins)
        reduce_outer_joins(root);
    parse->jointree = (FromExpr *)simplify_jointree(root, (Node *)parse->jointree);

    Plan *plan;
    List *inheritlist = NIL;
    // Only a query with a result relation can need one plan per inheritance member. NIL sends it
    // through grouping_planner like any other.
    if (parse->resultRelation != 0)
        inheritlist = expand_inherited_rtentry(root, parse->resultRelation);
    if (inheritlist != NIL)
        plan = inheritance_planner(root, inheritlist);
    else
        plan = grouping_planner(root, tuple_fraction);

    // The top level can skip this if it created no sub-plan. A lower level cannot, as it may use
    // Params standing for values of an outer level.
    if (PlannerPlanId != saved_planid || PlannerQueryLevel > 1)
        SS_finalize_plan(plan, parse->rtable);

    if (subquery_pathkeys != nullptr)
        *subquery_pathkeys = root->query_pathkeys;
    PlannerQueryLevel--;
    PlannerInitPlan = saved_initplan;
    return plan;
}

// Plans a whole statement and returns a plan ready for the executor. The globals are set up for a
// fresh run, subquery_planner does the planning, and the finished tree then gets its final
// fix-ups.
Plan *planner(Query *parse, bool isCursor, int cursorOptions, ParamListInfo boundParams)
{
    int save_PlannerQueryLevel = PlannerQueryLevel;
    List *save_PlannerParamList = PlannerParamList;
    ParamListInfo save_PlannerBoundParamList = PlannerBoundParamList;

    List *save_PlannerInitPlan = PlannerInitPlan;

    // subquery_planner raises this on entry, so the top query is planned at level 1.
    PlannerQueryLevel = 0;
    PlannerParamList = NIL;
    PlannerInitPlan = NIL; /* may be left over from a planning that failed */
    PlannerBoundParamList = boundParams;

    /* A cursor is expected to be read partly. */
    double tuple_fraction = isCursor ? 0.10 : 0.0;
    Plan *result_plan = subquery_planner(parse, tuple_fraction, nullptr);
    Assert(PlannerQueryLevel == 0);

    // A scrollable cursor must be able to move backwards. If the plan cannot do that itself, a
    // Materialize on top keeps the rows so they can be read again in either direction.
    if (isCursor && (cursorOptions & CURSOR_OPT_SCROLL) != 0 &&
        !ExecSupportsBackwardScan(result_plan))
        result_plan = materialize_finished_plan(result_plan);

    // Comes after the last node has been added, so the whole tree is covered. parse->rtable is
    // read only now because inheritance_planner may have extended or replaced it.
    result_plan = set_plan_references(result_plan, parse->rtable);
    // Must be read before the caller's PlannerParamList is put back; at this point the list covers
    // all levels of this statement.
    result_plan->nParamExec = list_length(PlannerParamList);

    PlannerQueryLevel = save_PlannerQueryLevel;
    PlannerParamList = save_PlannerParamList;
    PlannerInitPlan = save_PlannerInitPlan;
    PlannerBoundParamList = save_PlannerBoundParamList;
    return result_plan;
}
