/*
 * Scan/join planning of one query level: query_planner sets up the base
 * relations and their clauses, runs the path search over FROM and WHERE,
 * and hands back the cheapest path and, when one exists and pays off, a
 * path already in the order the query wants, with the number of groups
 * the grouping planner should expect.
 *
 * WHERE clauses that use nothing of this level (no Vars, nothing
 * volatile) are split off first and gate the whole plan as a one-time
 * condition of a Result.
 */
#include "server/optimizer/planmain.h"

#include "server/foundation/elog.h"
#include "server/optimizer/cost.h"
#include "server/optimizer/paths.h"
#include "server/optimizer/tlist.h"
#include "server/types/selfuncs.h"

int from_collapse_limit = 8;
int join_collapse_limit = 8;
bool constraint_exclusion = false;
struct ParamListInfoData *PlannerBoundParamList = nullptr;
int PlannerQueryLevel = 0;

namespace
{

/* The group count and the fraction of the scan/join result wanted. */
double EstimateGroupsAndFraction(PlannerInfo *root, RelOptInfo *final_rel,
                                 double *tuple_fraction)
{
    Query *parse = root->parse;
    /* The grouping and DISTINCT expressions as the query names them. */
    List *tlist = parse->targetList;
    double num_groups = 1;
    if (parse->groupClause != NIL) {
        List *groupExprs = get_sortgrouplist_exprs(parse->groupClause, tlist);
        num_groups = estimate_num_groups(root, groupExprs, final_rel->rows);
        if (*tuple_fraction >= 1.0)
            *tuple_fraction /= num_groups;
        if (parse->sortClause != NIL &&
            !pathkeys_contained_in(root->sort_pathkeys, root->group_pathkeys))
            *tuple_fraction = 0.0;
    } else if (parse->hasAggs || root->hasHavingQual) {
        *tuple_fraction = 0.0;
    } else if (parse->distinctClause != NIL) {
        List *distinctExprs = get_sortgrouplist_exprs(parse->distinctClause, tlist);
        num_groups = estimate_num_groups(root, distinctExprs, final_rel->rows);
        if (*tuple_fraction >= 1.0)
            *tuple_fraction /= num_groups;
    } else if (*tuple_fraction >= 1.0) {
        *tuple_fraction /= final_rel->rows;
    }
    return num_groups;
}

/* The presorted path when it beats the cheapest path plus a sort at the
 * fraction wanted, else null. */
Path *WorthwhileSortedPath(PlannerInfo *root, RelOptInfo *final_rel, Path *cheapestpath,
                           double tuple_fraction)
{
    Path *sortedpath = get_cheapest_fractional_path_for_pathkeys(
        final_rel->pathlist, root->query_pathkeys, tuple_fraction);
    if (sortedpath == nullptr || sortedpath == cheapestpath)
        return nullptr;
    Path sort_path;
    if (root->query_pathkeys == NIL ||
        pathkeys_contained_in(root->query_pathkeys, cheapestpath->pathkeys)) {
        sort_path.startup_cost = cheapestpath->startup_cost;
        sort_path.total_cost = cheapestpath->total_cost;
    } else {
        cost_sort(&sort_path, root, root->query_pathkeys, cheapestpath->total_cost,
                  final_rel->rows, final_rel->width);
    }
    if (compare_fractional_path_costs(sortedpath, &sort_path, tuple_fraction) > 0)
        return nullptr;
    return sortedpath;
}

} // namespace

void query_planner(PlannerInfo *root, List *tlist, double tuple_fraction, Path **cheapest_path,
                   Path **sorted_path, double *num_groups)
{
    Query *parse = root->parse;

    root->tuple_fraction = tuple_fraction;
    *num_groups = 1;

    if (parse->jointree->fromlist == NIL) {
        *cheapest_path = (Path *)create_result_path(nullptr, nullptr,
                                                    (List *)parse->jointree->quals);
        *sorted_path = nullptr;
        return;
    }

    List *constant_quals = NIL;
    parse->jointree->quals =
        (Node *)pull_constant_clauses((List *)parse->jointree->quals, &constant_quals);

    root->baseRelArraySize = list_length(parse->rtable) + 1;
    root->baseRelArray = palloc0_array<RelOptInfo *>(root->baseRelArraySize);
    root->join_rel_list = NIL;
    root->joinRelHash = nullptr;
    root->equi_key_list = NIL;
    root->left_join_clauses = NIL;
    root->right_join_clauses = NIL;
    root->full_join_clauses = NIL;

    add_base_rels_to_query(root, (Node *)parse->jointree);
    build_base_rel_tlists(root, tlist);
    (void)distribute_quals_to_rels(root, (Node *)parse->jointree, false);
    generate_implied_equalities(root);
    move_subplan_quals_to_join(root);
    root->query_pathkeys = canonicalize_pathkeys(root, root->query_pathkeys);
    root->group_pathkeys = canonicalize_pathkeys(root, root->group_pathkeys);
    root->sort_pathkeys = canonicalize_pathkeys(root, root->sort_pathkeys);

    RelOptInfo *final_rel = make_one_rel(root);
    if (final_rel == nullptr || final_rel->cheapest_total_path == nullptr)
        elog(ERROR, "failed to construct the join relation");

    *num_groups = EstimateGroupsAndFraction(root, final_rel, &tuple_fraction);

    Path *cheapestpath = final_rel->cheapest_total_path;
    Path *sortedpath = WorthwhileSortedPath(root, final_rel, cheapestpath, tuple_fraction);

    if (constant_quals != NIL) {
        cheapestpath = (Path *)create_result_path(final_rel, cheapestpath, constant_quals);
        if (sortedpath != nullptr)
            sortedpath = (Path *)create_result_path(final_rel, sortedpath, constant_quals);
    }
    *cheapest_path = cheapestpath;
    *sorted_path = sortedpath;
}
