/*
 * Paths: comparison, each relation's list of surviving paths, the choice
 * of the cheapest ones, and one constructor per path kind.
 *
 * Invariant of a pathlist: no path in it is dominated by another (cheaper
 * or as cheap on both costs, within 1%, with path keys at least as good);
 * it is kept in order of increasing total cost as far as add_path's
 * insertion rule makes it.  Among equal paths the one already listed
 * stays, so plans do not depend on the order paths are offered in.
 * Dominated paths are freed at once, except index paths, which index path
 * search may still hold in its own lists.
 */
#include "server/optimizer/pathnode.h"

#include <algorithm>

#include "server/catalog/lsyscache.h"
#include "server/catalog/typcache.h"
#include "server/executor/execAmi.h"
#include "server/foundation/elog.h"
#include "server/foundation/memutils.h"
#include "server/foundation/miscadmin.h"
#include "server/nodes/bitmapset.h"
#include "server/optimizer/cost.h"
#include "server/optimizer/paths.h"
#include "server/optimizer/restrictinfo.h"
#include "server/optimizer/tlist.h"
#include "server/parser/parse_expr.h"
#include "server/types/selfuncs.h"

/* Paths within this factor on a cost count as equally costly. */
constexpr double kFuzzFactor = 1.01;

// Exact comparison: -1 when path1 is cheaper, +1 when it is dearer, 0 when both costs are
// identical. The cost not named by the criterion breaks a tie, so with TOTAL_COST, (startup 5,
// total 100) beats (startup 8, total 100).
int compare_path_costs(Path *path1, Path *path2, CostSelector criterion)
{
    if (criterion == STARTUP_COST) {
        if (path1->startup_cost < path2->startup_cost)
            return -1;
        if (path1->startup_cost > path2->startup_cost)
            return +1;
        if (path1->total_cost < path2->total_cost)
            return -1;
        if (path1->total_cost > path2->total_cost)
            return +1;
    } else {
        if (path1->total_cost < path2->total_cost)
            return -1;
        if (path1->total_cost > path2->total_cost)
            return +1;
        if (path1->startup_cost < path2->startup_cost)
            return -1;
        if (path1->startup_cost > path2->startup_cost)
            return +1;
    }
    return 0;
}

// Returns 0 when neither cost exceeds the other by more than the factor: 100 against 100.5 is a
// tie, while 100 against 102 gives -1 because 102 > 101. This equality does not carry over: 100
// ties with 100.8 and 100.8 with 101.5, yet 100 and 101.5 differ. Do not use it as a sort order.
static int fuzzy_compare(Cost cost1, Cost cost2)
{
    if (cost1 > cost2 * kFuzzFactor)
        return +1;
    if (cost2 > cost1 * kFuzzFactor)
        return -1;
    return 0;
}

// With the fuzzy test, a result of 0 means that both costs are tied, since the second cost is
// consulted whenever the first one ties. add_path relies on this when it reads 0 as "no difference
// worth keeping".
int compare_fuzzy_path_costs(Path *path1, Path *path2, CostSelector criterion)
{
    int first = criterion == STARTUP_COST ? fuzzy_compare(path1->startup_cost, path2->startup_cost)
                                          : fuzzy_compare(path1->total_cost, path2->total_cost);
    if (first != 0)
        return first;
    return criterion == STARTUP_COST ? fuzzy_compare(path1->total_cost, path2->total_cost)
                                     : fuzzy_compare(path1->startup_cost, path2->startup_cost);
}

// Compares the cost of fetching just part of the result, taking the run cost to accrue evenly
// after startup. For a fraction of 0.1, a path costing (0, 100) counts as 10 and one costing (50,
// 60) as 51, so the first wins although its total is higher.
int compare_fractional_path_costs(Path *path1, Path *path2, double fraction)
{
    // A fraction outside the open range 0 to 1 means that the whole result is wanted, so the
    // totals decide, with startup cost as tie-breaker.
    if (fraction <= 0.0 || fraction >= 1.0)
        return compare_path_costs(path1, path2, TOTAL_COST);
    Cost cost1 = path1->startup_cost + fraction * (path1->total_cost - path1->startup_cost);
    Cost cost2 = path2->startup_cost + fraction * (path2->total_cost - path2->startup_cost);
    if (cost1 < cost2)
        return -1;
    if (cost1 > cost2)
        return +1;
    return 0;
}

// Call this once the pathlist is complete: the cheapest pointers are not maintained by add_path,
// which may also free a path they point to. After adding further paths, run it again before using
// them.
void set_cheapest(RelOptInfo *parent_rel)
{
    if (parent_rel->pathlist == NIL)
        elog(ERROR, "could not devise a query plan for the given query");

    ListCell *p = list_head(parent_rel->pathlist);
    Path *cheapest_startup_path = (Path *)lfirst(p);
    Path *cheapest_total_path = cheapest_startup_path;
    for (p = lnext(p); p != nullptr; p = lnext(p)) {
        Path *path = (Path *)lfirst(p);
        int cmp = compare_path_costs(cheapest_startup_path, path, STARTUP_COST);
        // On an exact tie of both costs, the path with the better sort order takes over; with
        // equal or unrelated orders the earlier one stays.
        if (cmp > 0 || (cmp == 0 && compare_pathkeys(cheapest_startup_path->pathkeys,
                                                     path->pathkeys) == PATHKEYS_BETTER2))
            cheapest_startup_path = path;
        cmp = compare_path_costs(cheapest_total_path, path, TOTAL_COST);
        if (cmp > 0 || (cmp == 0 && compare_pathkeys(cheapest_total_path->pathkeys,
                                                     path->pathkeys) == PATHKEYS_BETTER2))
            cheapest_total_path = path;
    }
    parent_rel->cheapest_startup_path = cheapest_startup_path;
    parent_rel->cheapest_total_path = cheapest_total_path;
    // Drops the cached unique path, which was built on an earlier choice of input;
    // create_unique_path would otherwise keep returning it.
    parent_rel->cheapest_unique_path = nullptr;
}

// Offers new_path to the relation and takes charge of it: the path is either linked into the list
// or, unless it is an index path, freed. The caller must not touch it afterwards without knowing
// that it survived. Only the node itself is freed, so inputs it points to, which other paths may
// share, remain.
void add_path(RelOptInfo *parent_rel, Path *new_path)
{
    bool accept_new = true;
    ListCell *insert_after = nullptr;
    ListCell *p1_prev = nullptr;
    ListCell *p1_next;

    CHECK_FOR_INTERRUPTS();

    for (ListCell *p1 = list_head(parent_rel->pathlist); p1 != nullptr; p1 = p1_next) {
        Path *old_path = (Path *)lfirst(p1);
        bool remove_old = false;
        // The successor is read now because the cell p1 may be deleted below.
        p1_next = lnext(p1);

        // This is 0 only when both costs tie. If the total costs tie but the startup costs do not,
        // it carries the sign of the startup comparison, and the second call below then agrees
        // with it. A new path of (0, 100) against an old one of (50, 90) gives +1 here and -1
        // there, so neither dominates and both stay.
        int costcmp = compare_fuzzy_path_costs(new_path, old_path, TOTAL_COST);
        /* Only when neither path wins on one cost and loses on the other
         * do the path keys decide. */
        if (costcmp == 0 ||
            costcmp == compare_fuzzy_path_costs(new_path, old_path, STARTUP_COST)) {
            switch (compare_pathkeys(new_path->pathkeys, old_path->pathkeys)) {
            // With the same order, one of the two has to go. Inside the fuzzy tie the exact costs
            // decide: a new total of 100 replaces an old 100.5, but a new 100.5 is rejected
            // against an old 100.
            case PATHKEYS_EQUAL:
                if (costcmp < 0)
                    remove_old = true;
                else if (costcmp > 0)
                    accept_new = false;
                else if (compare_path_costs(new_path, old_path, TOTAL_COST) < 0)
                    remove_old = true; /* strictly cheaper by exact cost */
                else
                    accept_new = false; /* the path already listed stays */
                break;
            // The new path is better ordered, so the old one goes unless it is cheaper. If it is
            // cheaper, both stay: one offers price, the other order.
            case PATHKEYS_BETTER1:
                if (costcmp <= 0)
                    remove_old = true;
                break;
            case PATHKEYS_BETTER2:
                if (costcmp >= 0)
                    accept_new = false;
                break;
            // Neither order covers the other, so each may serve a different merge or ORDER BY, and
            // both stay whatever they cost.
            case PATHKEYS_DIFFERENT:
                break;
            }
        }

        if (remove_old) {
            parent_rel->pathlist = list_delete_cell(parent_rel->pathlist, p1, p1_prev);
            if (!IsA(old_path, IndexPath))
                pfree(old_path);
            /* p1_prev stays as it was */
        } else {
            // Remembers the last surviving path that the new one does not undercut, which is where
            // it will be inserted. With kept totals of 10, 20 and 40, a new total of 30 goes after
            // 20. A removed cell is never recorded here, so the pointer stays valid.
            if (costcmp >= 0)
                insert_after = p1;
            p1_prev = p1;
        }

        // Once one listed path dominates the new one, the remaining comparisons cannot bring it
        // back.
        if (!accept_new)
            break;
    }

    if (accept_new) {
        // With no cell to insert after, the new path is cheaper than all the survivors, or the
        // list is empty. It then becomes the head, so the list pointer itself changes.
        if (insert_after != nullptr)
            lappend_cell(parent_rel->pathlist, insert_after, new_path);
        else
            parent_rel->pathlist = lcons(new_path, parent_rel->pathlist);
    } else if (!IsA(new_path, IndexPath)) {
        pfree(new_path);
    }
}

Path *create_seqscan_path(PlannerInfo *root, RelOptInfo *rel)
{
    Path *pathnode = makeNode(Path);
    pathnode->pathtype = T_SeqScan;
    pathnode->parent = rel;
    pathnode->pathkeys = NIL;
    cost_seqscan(pathnode, root, rel);
    return pathnode;
}

// Builds a plain index scan or, with isjoininner, the inner side of a nested loop whose index
// conditions use values of the current outer row. The clauses are kept in two forms: expanded into
// conditions the index can evaluate, and flattened as originally written.
IndexPath *create_index_path(PlannerInfo *root, IndexOptInfo *index, List *clause_groups,
                             List *pathkeys, ScanDirection indexscandir, bool isjoininner)
{
    IndexPath *pathnode = makeNode(IndexPath);
    RelOptInfo *rel = index->rel;

    /* An inner scan of a nested loop is restarted per outer row, so its
     * order is of no use to anyone. */
    if (isjoininner) {
        pathkeys = NIL;
        indexscandir = NoMovementScanDirection;
    }

    pathnode->pathtype = T_IndexScan;
    pathnode->parent = rel;
    pathnode->pathkeys = pathkeys;
    pathnode->indexinfo = index;
    pathnode->indexquals = expand_indexqual_conditions(index, clause_groups);
    pathnode->indexclauses = flatten_clausegroups_list(clause_groups);
    pathnode->isjoininner = isjoininner;
    pathnode->indexscandir = indexscandir;

    if (isjoininner) {
        // The join clauses cut the rows returned per outer row below rel->rows, which counts the
        // relation's own restrictions alone. The union by pointer keeps a clause found in both
        // lists from being counted twice. With 10000 tuples and a combined selectivity of 0.001,
        // the estimate is 10 rows per scan.
        List *allclauses = list_union_ptr(rel->baserestrictinfo, pathnode->indexclauses);
        pathnode->rows = clamp_row_est(
            rel->tuples *
            clauselist_selectivity(root, allclauses, (int)rel->relid, JOIN_INNER));
    } else {
        pathnode->rows = rel->rows;
    }

    cost_index(pathnode, root, index, pathnode->indexquals, isjoininner);
    return pathnode;
}

BitmapHeapPath *create_bitmap_heap_path(PlannerInfo *root, RelOptInfo *rel, Path *bitmapqual,
                                        bool isjoininner)
{
    BitmapHeapPath *pathnode = makeNode(BitmapHeapPath);
    pathnode->pathtype = T_BitmapHeapScan;
    pathnode->parent = rel;
    // The heap is read in physical order, not in index order, so no path keys can be claimed.
    pathnode->pathkeys = NIL;
    pathnode->bitmapqual = bitmapqual;
    pathnode->isjoininner = isjoininner;

    if (isjoininner) {
        Cost indexTotalCost;
        Selectivity indexSelectivity;
        cost_bitmap_tree_node(bitmapqual, &indexTotalCost, &indexSelectivity);
        // The bitmap's selectivity covers only the conditions the indexes test, so the relation's
        // own estimate caps it. With 10000 tuples and a selectivity of 0.002 the bitmap gives 20
        // rows; if rel->rows is 5, the result is 5.
        pathnode->rows = clamp_row_est(std::min(rel->tuples * indexSelectivity, rel->rows));
    } else {
        pathnode->rows = rel->rows;
    }

    cost_bitmap_heap_scan(pathnode, root, rel, bitmapqual, false);
    return pathnode;
}

BitmapAndPath *create_bitmap_and_path(PlannerInfo *root, RelOptInfo *rel, List *bitmapquals)
{
    BitmapAndPath *pathnode = makeNode(BitmapAndPath);
    pathnode->pathtype = T_BitmapAnd;
    pathnode->parent = rel;
    pathnode->pathkeys = NIL;
    pathnode->bitmapquals = bitmapquals;
    cost_bitmap_and_node(pathnode, root);
    return pathnode;
}

BitmapOrPath *create_bitmap_or_path(PlannerInfo *root, RelOptInfo *rel, List *bitmapquals)
{
    BitmapOrPath *pathnode = makeNode(BitmapOrPath);
    pathnode->pathtype = T_BitmapOr;
    pathnode->parent = rel;
    pathnode->pathkeys = NIL;
    pathnode->bitmapquals = bitmapquals;
    cost_bitmap_or_node(pathnode, root);
    return pathnode;
}

TidPath *create_tidscan_path(PlannerInfo *root, RelOptInfo *rel, List *tideval)
{
    TidPath *pathnode = makeNode(TidPath);
    pathnode->pathtype = T_TidScan;
    pathnode->parent = rel;
    pathnode->pathkeys = NIL;
    pathnode->tideval = tideval;
    cost_tidscan(pathnode, root, rel, tideval);
    return pathnode;
}

// The inputs run one after another, so the first row costs only the first input's startup, while
// the totals add up: (1, 10) and (5, 20) give (1, 30). An empty list is allowed and costs nothing.
// Concatenation preserves no common order, hence no path keys.
AppendPath *create_append_path(RelOptInfo *rel, List *subpaths)
{
    AppendPath *pathnode = makeNode(AppendPath);
    pathnode->pathtype = T_Append;
    pathnode->parent = rel;
    pathnode->pathkeys = NIL;
    pathnode->subpaths = subpaths;
    pathnode->startup_cost = 0;
    pathnode->total_cost = 0;
    ListCell *l;
    foreach (l, subpaths) {
        Path *subpath = (Path *)lfirst(l);
        if (l == list_head(subpaths))
            pathnode->startup_cost = subpath->startup_cost;
        pathnode->total_cost += subpath->total_cost;
    }
    return pathnode;
}

// A null subpath means that the node produces its row by itself, charged as one tuple. With a
// subpath, costs and order pass through unchanged.
ResultPath *create_result_path(RelOptInfo *rel, Path *subpath, List *constantqual)
{
    ResultPath *pathnode = makeNode(ResultPath);
    pathnode->pathtype = T_Result;
    pathnode->parent = rel; /* may be null */
    pathnode->pathkeys = subpath != nullptr ? subpath->pathkeys : NIL;
    pathnode->subpath = subpath;
    pathnode->constantqual = constantqual;
    if (subpath != nullptr) {
        pathnode->startup_cost = subpath->startup_cost;
        pathnode->total_cost = subpath->total_cost;
    } else {
        pathnode->startup_cost = 0;
        pathnode->total_cost = cpu_tuple_cost;
    }
    return pathnode;
}

// Storing the rows keeps their order, so the path keys carry over. Both rel and subpath must be
// non-null, since the size of the stored rows is taken from rel.
MaterialPath *create_material_path(RelOptInfo *rel, Path *subpath)
{
    MaterialPath *pathnode = makeNode(MaterialPath);
    pathnode->pathtype = T_Material;
    pathnode->parent = rel;
    pathnode->pathkeys = subpath->pathkeys;
    pathnode->subpath = subpath;
    cost_material(pathnode, subpath->total_cost, rel->rows, rel->width);
    return pathnode;
}

/* Whether every column of the sort or group clauses is in colnos. */
static bool clauses_within_columns(List *clauses, List *targetList, List *colnos)
{
    // An empty clause list yields true, so callers must first check that there are clauses at all.
    // The direction of the test matters: rows distinct on (a) are also distinct on (a, b), but
    // rows distinct on (a, b), such as (1, 2) and (1, 3), can repeat a.
    ListCell *l;
    foreach (l, clauses) {
        SortClause *scl = (SortClause *)lfirst(l);
        TargetEntry *tle = get_sortgroupclause_tle(scl, targetList);
        if (!list_member_int(colnos, tle->resno))
            return false;
    }
    return true;
}

/* Whether the sub-query yields distinct rows for the output columns
 * colnos. */
static bool query_is_distinct_for(Query *query, List *colnos)
{
    // These tests are sufficient, not necessary: false means that distinctness was not proved. A
    // DISTINCT or GROUP BY that fails its test does not end the search, as a later one may still
    // succeed.
    if (query->distinctClause != NIL &&
        clauses_within_columns(query->distinctClause, query->targetList, colnos))
        return true;
    if (query->groupClause != NIL) {
        if (clauses_within_columns(query->groupClause, query->targetList, colnos))
            return true;
    } else if (query->hasAggs || query->havingQual != nullptr) {
        return true; /* at most one row */
    }
    if (query->setOperations != nullptr) {
        SetOperationStmt *topop = (SetOperationStmt *)query->setOperations;
        Assert(IsA(topop, SetOperationStmt));
        // Only the topmost operation counts. Without ALL it removes duplicates over the whole row,
        // whatever its inputs yield, so every visible output column must be in colnos. Junk
        // columns are not part of the output and are skipped.
        if (!topop->all) {
            ListCell *l;
            foreach (l, query->targetList) {
                TargetEntry *tle = (TargetEntry *)lfirst(l);
                if (!tle->resjunk && !list_member_int(colnos, tle->resno))
                    return false;
            }
            return true;
        }
    }
    return false;
}

// Hashing needs an equality operator that the hash functions agree with. One column type without
// it rules out the whole list, and create_unique_path then falls back to sorting.
bool hash_safe_tlist(List *tlist)
{
    ListCell *l;
    foreach (l, tlist) {
        Node *expr = (Node *)lfirst(l);
        TypeCacheEntry *typentry = lookup_type_cache(exprType(expr), TYPECACHE_WANT_EQ);
        if (!OidIsValid(typentry->eqOperator) || !op_hashjoinable(typentry->eqOperator))
            return false;
    }
    return true;
}

/* The sub-select output list of the IN clause pulled up as this relation. */
static List *in_clause_targetlist(PlannerInfo *root, RelOptInfo *rel)
{
    ListCell *l;
    foreach (l, root->in_info_list) {
        InClauseInfo *ininfo = (InClauseInfo *)lfirst(l);
        // The whole sets must match: a join that merely contains the sub-select's relations does
        // not qualify. NIL tells the caller that no list of comparison columns is known.
        if (bms_equal(ininfo->righthand, rel->relids))
            return ininfo->sub_targetlist;
    }
    return NIL;
}

/* Whether the relation is a sub-select in FROM already distinct on the
 * columns of the list (all of them Vars of the relation). */
static bool subquery_already_unique(PlannerInfo *root, RelOptInfo *rel, List *in_operators)
{
    if (in_operators == NIL || rel->rtekind != RTE_SUBQUERY)
        return false;
    List *colnos = NIL;
    ListCell *l;
    foreach (l, in_operators) {
        Var *var = (Var *)lfirst(l);
        // An expression over a column is refused, because distinct inputs can give equal results:
        // 1 and -1 differ, but their squares do not. For a plain Var, varattno is the number of
        // the sub-query's output column, which query_is_distinct_for matches against resno.
        if (!IsA(var, Var) || var->varno != rel->relid)
            return false;
        colnos = lappend_int(colnos, var->varattno);
    }
    RangeTblEntry *rte = planner_rt_fetch(rel->relid, root);
    return query_is_distinct_for(rte->subquery, colnos);
}

// Makes the relation's rows distinct in the cheapest of three ways: do nothing, sort and drop
// neighbours, or hash. The result is cached in the relation, so a later call returns it and
// ignores its subpath argument until set_cheapest clears the cache.
UniquePath *create_unique_path(PlannerInfo *root, RelOptInfo *rel, Path *subpath)
{
    if (rel->cheapest_unique_path != nullptr)
        return (UniquePath *)rel->cheapest_unique_path;

    /* The path lives as long as the relation it is cached in. */
    MemoryContext oldcontext = MemoryContextSwitchTo(GetMemoryChunkContext(rel));

    UniquePath *pathnode = makeNode(UniquePath);
    pathnode->pathtype = T_Unique;
    pathnode->parent = rel;
    pathnode->pathkeys = NIL;
    pathnode->subpath = subpath;

    List *sub_targetlist = in_clause_targetlist(root, rel);

    // Nothing needs removing, so rows, costs and order are those of the input. The memory context
    // is restored here as well as at the final exit; a new return path must do the same.
    if (subquery_already_unique(root, rel, sub_targetlist)) {
        pathnode->umethod = UNIQUE_PATH_NOOP;
        pathnode->rows = rel->rows;
        pathnode->startup_cost = subpath->startup_cost;
        pathnode->total_cost = subpath->total_cost;
        pathnode->pathkeys = subpath->pathkeys;
        rel->cheapest_unique_path = (Path *)pathnode;
        MemoryContextSwitchTo(oldcontext);
        return pathnode;
    }

    int numCols;
    // Without a column list there is no basis for a group estimate, so no reduction is assumed and
    // the comparison covers all of the relation's output columns.
    if (sub_targetlist != NIL) {
        pathnode->rows = estimate_num_groups(root, sub_targetlist, rel->rows);
        numCols = list_length(sub_targetlist);
    } else {
        pathnode->rows = rel->rows;
        numCols = list_length(rel->reltargetlist);
    }

    Path sort_path; /* dummy to receive the costs */
    // Sorting must read its whole input first, so the input's total cost goes in. The Unique step
    // then adds one operator per row and column: 1000 rows with 2 columns cost 2000 times
    // cpu_operator_cost.
    cost_sort(&sort_path, root, NIL, subpath->total_cost, rel->rows, rel->width);
    /* Plus the comparisons of the Unique step itself. */
    sort_path.total_cost += cpu_operator_cost * rel->rows * numCols;

    Path agg_path;
    bool use_hash = false;
    if (enable_hashagg && sub_targetlist != NIL && hash_safe_tlist(sub_targetlist)) {
        // The hash table holds one entry per distinct row, and hashing is considered only if all
        // entries fit in work_mem, which is in kilobytes. At width 36 an entry counts as 100
        // bytes, so with a work_mem of 1024, 10000 groups fit (1000000 of 1048576 bytes) and 11000
        // do not.
        double hashentrysize = rel->width + 64;
        if (hashentrysize * pathnode->rows <= work_mem * 1024.0) {
            cost_agg(&agg_path, root, AGG_HASHED, 0, numCols, pathnode->rows,
                     subpath->startup_cost, subpath->total_cost, rel->rows);
            use_hash = agg_path.total_cost < sort_path.total_cost;
        }
    }

    // agg_path has been filled in only if use_hash is true, so its costs must not be read
    // otherwise. The path keys remain NIL even for the sort method, so no order is promised to the
    // levels above.
    pathnode->umethod = use_hash ? UNIQUE_PATH_HASH : UNIQUE_PATH_SORT;
    pathnode->startup_cost = use_hash ? agg_path.startup_cost : sort_path.startup_cost;
    pathnode->total_cost = use_hash ? agg_path.total_cost : sort_path.total_cost;

    rel->cheapest_unique_path = (Path *)pathnode;
    MemoryContextSwitchTo(oldcontext);
    return pathnode;
}

// The order comes from the caller, who must express the sub-query's sort order in terms of this
// relation's columns.
Path *create_subqueryscan_path(RelOptInfo *rel, List *pathkeys)
{
    Path *pathnode = makeNode(Path);
    pathnode->pathtype = T_SubqueryScan;
    pathnode->parent = rel;
    pathnode->pathkeys = pathkeys;
    cost_subqueryscan(pathnode, rel);
    return pathnode;
}

Path *create_functionscan_path(PlannerInfo *root, RelOptInfo *rel)
{
    Path *pathnode = makeNode(Path);
    pathnode->pathtype = T_FunctionScan;
    pathnode->parent = rel;
    pathnode->pathkeys = NIL;
    cost_functionscan(pathnode, root, rel);
    return pathnode;
}

// Fills the fields common to the three join kinds but no costs. The constructors add their own
// fields first and call their cost function last, when the node is complete.
static void fill_join_path(JoinPath *pathnode, NodeTag pathtype, RelOptInfo *joinrel,
                           JoinType jointype, Path *outer_path, Path *inner_path,
                           List *restrict_clauses, List *pathkeys)
{
    pathnode->pathtype = pathtype;
    pathnode->parent = joinrel;
    pathnode->jointype = jointype;
    pathnode->outerjoinpath = outer_path;
    pathnode->innerjoinpath = inner_path;
    pathnode->joinrestrictinfo = restrict_clauses;
    pathnode->pathkeys = pathkeys;
}

NestPath *create_nestloop_path(PlannerInfo *root, RelOptInfo *joinrel, JoinType jointype,
                               Path *outer_path, Path *inner_path, List *restrict_clauses,
                               List *pathkeys)
{
    NestPath *pathnode = makeNode(NestPath);
    fill_join_path(pathnode, T_NestLoop, joinrel, jointype, outer_path, inner_path,
                   restrict_clauses, pathkeys);
    cost_nestloop(pathnode, root);
    return pathnode;
}

MergePath *create_mergejoin_path(PlannerInfo *root, RelOptInfo *joinrel, JoinType jointype,
                                 Path *outer_path, Path *inner_path, List *restrict_clauses,
                                 List *pathkeys, List *mergeclauses, List *outersortkeys,
                                 List *innersortkeys)
{
    /* An input already in the wanted order needs no sort. */
    if (outersortkeys != NIL && pathkeys_contained_in(outersortkeys, outer_path->pathkeys))
        outersortkeys = NIL;
    // An order that starts with the wanted keys is enough: input sorted by (a, b) satisfies a
    // request for (a). From here on, NIL sort keys mean that this input is not sorted by the join.
    // The mark test below depends on that, because an explicit sort can return to a mark by
    // itself.
    if (innersortkeys != NIL && pathkeys_contained_in(innersortkeys, inner_path->pathkeys))
        innersortkeys = NIL;
    /* The inner input must be able to back up to a mark. */
    if (innersortkeys == NIL && !ExecSupportsMarkRestore((NodeTag)inner_path->pathtype))
        inner_path = (Path *)create_material_path(inner_path->parent, inner_path);

    // From here inner_path may be the Material node rather than the caller's path, so the join is
    // built and costed with the added step included.
    MergePath *pathnode = makeNode(MergePath);
    fill_join_path(pathnode, T_MergeJoin, joinrel, jointype, outer_path, inner_path,
                   restrict_clauses, pathkeys);
    pathnode->path_mergeclauses = mergeclauses;
    pathnode->outersortkeys = outersortkeys;
    pathnode->innersortkeys = innersortkeys;
    cost_mergejoin(pathnode, root);
    return pathnode;
}

HashPath *create_hashjoin_path(PlannerInfo *root, RelOptInfo *joinrel, JoinType jointype,
                               Path *outer_path, Path *inner_path, List *restrict_clauses,
                               List *hashclauses)
{
    HashPath *pathnode = makeNode(HashPath);
    // NIL path keys: a hash join may split its inputs into batches, so the outer order cannot be
    // relied on in the output.
    fill_join_path(pathnode, T_HashJoin, joinrel, jointype, outer_path, inner_path,
                   restrict_clauses, NIL);
    pathnode->path_hashclauses = hashclauses;
    cost_hashjoin(pathnode, root);
    return pathnode;
}
