/*
 * The cost model: startup and total cost of every path kind and upper
 * operation, the evaluation cost of expressions, and the row and width
 * estimates of base and join relations.
 *
 * Costs are in units of one sequential page fetch; run cost is total minus
 * startup.  Each function computes startup and run cost and stores startup
 * and startup + run.  Nothing here fails on odd inputs: row counts go
 * through clamp_row_est, sort inputs count at least 2 rows, page counts at
 * least 1.  Costs that are the same for every path of a planning run
 * (clause evaluation, merge-scan fractions, bucket sizes) are cached in
 * the clause's RestrictInfo.
 *
 * Byte sizes use the reference layout (width rounded up to 4 plus a
 * 28-byte row header), so that plan choices are the same everywhere.
 */
#include "server/optimizer/cost.h"

#include <algorithm>
#include <cmath>

#include "server/catalog/lsyscache.h"
#include "server/executor/nodeHash.h"
#include "server/foundation/elog.h"
#include "server/foundation/fmgr.h"
#include "server/foundation/miscadmin.h"
#include "server/nodes/bitmapset.h"
#include "server/nodes/nodeFuncs.h"
#include "server/optimizer/clauses.h"
#include "server/optimizer/pathnode.h"
#include "server/optimizer/restrictinfo.h"
#include "server/types/selfuncs.h"

// Turns relation sizes and child path costs into the startup and total cost of a path. The size
// estimators at the end of the file run first: they fill rows, width and baserestrictcost in a
// RelOptInfo, and the scan functions read these. Join, sort and aggregate costing then builds on
// the finished costs of input paths, so costing has to go from the leaves upward. An enable flag
// read by a cost function does not forbid a path. It adds disable_cost to the startup cost, so the
// path can still be chosen when nothing cheaper exists.
bool enable_seqscan = true;
bool enable_indexscan = true;
bool enable_bitmapscan = true;
bool enable_tidscan = true;
bool enable_sort = true;
bool enable_hashagg = true;
bool enable_nestloop = true;
bool enable_mergejoin = true;
bool enable_hashjoin = true;
// Counted in pages, because the formulas below compare it directly with table and file page
// counts.
double effective_cache_size = 1000;
// Relative to a sequential page fetch, which counts as exactly 1; that is why page counts are
// added to costs elsewhere without a factor.
double random_page_cost = 4;
double cpu_tuple_cost = 0.01;
double cpu_index_tuple_cost = 0.001;
double cpu_operator_cost = 0.0025;

/* Size of the stored row header in the reference layout. */
constexpr int kRowHeaderBytes = 28;
// A double, so that dividing bytes by it keeps the fraction and std::ceil can round a partly
// filled page up.
constexpr double kBlockSize = 8192.0;

static double LOG2(double x)
{
    // The divisor is the natural logarithm of 2, so LOG2(8) gives 3. Zero would give minus
    // infinity, so callers have to keep the argument positive.
    return std::log(x) / 0.693147180559945;
}

static double LOG6(double x)
{
    // The divisor is the natural logarithm of 6, so LOG6(36) gives 2. Arguments below 1 give a
    // negative result, which cost_sort raises to one pass.
    return std::log(x) / 1.79175946922805;
}

double clamp_row_est(double nrows)
{
    // Estimates below one row become 1, so that later divisions by row counts and products of row
    // counts do not collapse to zero. An estimate of 0.3 gives 1, and 7.6 gives 8.
    if (nrows < 1.0)
        return 1.0;
    return std::rint(nrows);
}

/* Bytes of tuples rows of the given width. */
static double relation_byte_size(double tuples, int width)
{
    // Adding 3 and clearing the two low bits rounds up to a multiple of 4. A width of 10 becomes
    // 12, plus 28 for the header makes 40, so 1000 rows take 40000 bytes.
    return tuples * (double)(((width + 3) & ~3) + kRowHeaderBytes);
}

static double page_size(double tuples, int width)
{
    // With 1000 rows of width 10, 40000 / 8192 is about 4.9, which counts as 5 pages.
    return std::ceil(relation_byte_size(tuples, width) / kBlockSize);
}

/* Cost of a non-sequential fetch of a page of a file of pages pages, given
 * that part of it may be in the disk cache. */
static Cost cost_nonsequential_access(double relpages)
{
    // Also keeps the divisions below away from a zero cache size or a zero relsize.
    if (relpages <= 0.0 || effective_cache_size <= 0.0)
        return random_page_cost;
    double relsize = relpages / effective_cache_size;
    // The two formulas meet where the file just fills the cache. With random_page_cost 4, both
    // give 2.5 at relsize 1. A file twice the cache costs 4 - 1.5 / 2 = 3.25 per page, and a very
    // small file approaches the sequential cost of 1.
    if (relsize >= 1.0)
        return random_page_cost - (random_page_cost - 1.0) * 0.5 / relsize;
    return 1.0 + (random_page_cost - 1.0) * 0.5 * relsize * relsize;
}

/* The number of rows a path yields: its own estimate for the path kinds
 * that carry one, else its relation's. */
static double path_rows(Path *path)
{
    // A UniquePath has had duplicates removed, so its count can be lower than that of its parent
    // relation, whose rows still include them.
    if (IsA(path, UniquePath))
        return ((UniquePath *)path)->rows;
    return path->parent->rows;
}

/* Rows of the inner input of a nested loop: index and bitmap scans count
 * the join clauses they use as index conditions. */
static double inner_path_rows(Path *path)
{
    // The parent's rows reflect only the relation's own restrictions. An inner scan driven by join
    // clauses returns fewer rows per outer row, and using the parent's count would charge the
    // nested loop for rows it does not see.
    if (IsA(path, IndexPath))
        return ((IndexPath *)path)->rows;
    if (IsA(path, BitmapHeapPath))
        return ((BitmapHeapPath *)path)->rows;
    return path_rows(path);
}

static double relation_pages_at_least_one(RelOptInfo *rel)
{
    // An empty table counts as one page, so the page formulas still charge some I/O for it.
    return rel->pages > 1 ? (double)rel->pages : 1.0;
}

void cost_seqscan(Path *path, PlannerInfo *, RelOptInfo *baserel)
{
    Assert(baserel->relid > 0 && baserel->rtekind == RTE_RELATION);
    Cost startup_cost = 0;
    if (!enable_seqscan)
        startup_cost += disable_cost;
    // One unit for each page, since every page is read in order. The planner cost constants for
    // random access play no part here.
    Cost run_cost = (double)baserel->pages;
    startup_cost += baserel->baserestrictcost.startup;
    // The restrictions are evaluated on every stored row, so tuples is used and not rows. For 100
    // pages, 10000 tuples and one operator, the run cost is 100 + (0.01 + 0.0025) * 10000 = 225.
    run_cost += (cpu_tuple_cost + baserel->baserestrictcost.per_tuple) * baserel->tuples;
    path->startup_cost = startup_cost;
    path->total_cost = startup_cost + run_cost;
}

/* Pages fetched to read tuples_fetched rows scattered over a table of
 * T pages with b pages of cache (Mackert and Lohman). */
static double index_pages_fetched(double tuples_fetched, double T)
{
    // At least one page of cache, which keeps lim below positive.
    double b = effective_cache_size > 1 ? effective_cache_size : 1.0;
    double pages_fetched;
    if (T <= b) {
        // The table fits in the cache, so a page fetched once is not fetched again, and the count
        // levels off as more rows hit pages already read. For T = 100 and 50 rows this gives 10000
        // / 250 = 40 pages.
        pages_fetched = (2.0 * T * tuples_fetched) / (2.0 * T + tuples_fetched);
        // The formula alone approaches 2T, not T: 1000 rows from 100 pages would give about 167,
        // which is cut to 100.
        if (pages_fetched > T)
            pages_fetched = T;
    } else {
        // The number of rows at which the pages fetched just fill the cache. With T = 2000 and b =
        // 1000 it is about 1333, and both branches give 1000 pages there, so the estimate has no
        // jump. Past that point each further row costs (T - b) / T, here half a page, the chance
        // that its page is not cached.
        double lim = (2.0 * T * b) / (2.0 * T - b);
        if (tuples_fetched <= lim)
            pages_fetched = (2.0 * T * tuples_fetched) / (2.0 * T + tuples_fetched);
        else
            pages_fetched = b + (tuples_fetched - lim) * (T - b) / T;
    }
    return pages_fetched;
}

void cost_index(IndexPath *path, PlannerInfo *root, IndexOptInfo *index, List *indexquals,
                bool is_injoin)
{
    RelOptInfo *baserel = index->rel;
    Cost startup_cost = enable_indexscan ? 0 : disable_cost;
    Cost run_cost = 0;
    Cost indexStartupCost, indexTotalCost;
    Selectivity indexSelectivity;
    double indexCorrelation;

    // The estimator is a function stored with the index and called by OID. It returns nothing
    // useful directly: the four results come back through the pointers passed as Datums, so the
    // variables above are uninitialized until this call.
    OidFunctionCall7(index->costEstimator, PointerGetDatum(root), PointerGetDatum(index),
                     PointerGetDatum(indexquals), PointerGetDatum(&indexStartupCost),
                     PointerGetDatum(&indexTotalCost), PointerGetDatum(&indexSelectivity),
                     PointerGetDatum(&indexCorrelation));
    // Saved in the path because a bitmap scan uses this same IndexPath as an input.
    // cost_bitmap_tree_node reads these two fields, which cover the index alone, instead of
    // total_cost, which includes fetching the table rows.
    path->indextotalcost = indexTotalCost;
    path->indexselectivity = indexSelectivity;
    startup_cost += indexStartupCost;
    run_cost += indexTotalCost - indexStartupCost;

    double tuples_fetched = clamp_row_est(indexSelectivity * baserel->tuples);
    double T = relation_pages_at_least_one(baserel);
    double pages_fetched = index_pages_fetched(tuples_fetched, T);

    /* Perfectly correlated order reads the selected pages sequentially;
     * uncorrelated order fetches each at random; interpolate by c^2. */
    double min_IO_cost = std::ceil(indexSelectivity * T);
    // Every fetched page is charged as a random one, the worst case.
    double max_IO_cost = pages_fetched * random_page_cost;
    double csquared = indexCorrelation * indexCorrelation;
    // Squaring makes a descending order as good as an ascending one. With a minimum of 10, a
    // maximum of 160 and a correlation of 0.5, the charge is 160 + 0.25 * (10 - 160) = 122.5.
    run_cost += max_IO_cost + csquared * (min_IO_cost - max_IO_cost);

    startup_cost += baserel->baserestrictcost.startup;
    Cost cpu_per_tuple = cpu_tuple_cost + baserel->baserestrictcost.per_tuple;
    // baserestrictcost was computed from the relation's own restrictions only. In a join,
    // indexquals can hold join clauses that were not counted there, and subtracting them would
    // take off a cost that was not charged.
    if (!is_injoin) {
        /* The index conditions are checked by the index, not again. */
        QualCost index_qual_cost;
        cost_qual_eval(&index_qual_cost, indexquals);
        cpu_per_tuple -= index_qual_cost.per_tuple;
    }
    // Only rows the index selects reach the remaining filter, unlike cost_seqscan, which charges
    // for every row of the table.
    run_cost += cpu_per_tuple * tuples_fetched;

    path->startup_cost = startup_cost;
    path->total_cost = startup_cost + run_cost;
}

// The unnamed last argument is ignored, so the cost is the same whether or not the scan is the
// inner side of a join.
void cost_bitmap_heap_scan(Path *path, PlannerInfo *, RelOptInfo *baserel, Path *bitmapqual,
                           bool)
{
    Cost startup_cost = enable_bitmapscan ? 0 : disable_cost;
    Cost run_cost = 0;
    Cost indexTotalCost;
    Selectivity indexSelectivity;

    // The bitmap inputs have to be costed already, since this only reads the cost and selectivity
    // stored in them.
    cost_bitmap_tree_node(bitmapqual, &indexTotalCost, &indexSelectivity);
    // The whole index cost is startup, because the bitmap must be complete before the first table
    // page is read.
    startup_cost += indexTotalCost;

    double tuples_fetched = clamp_row_est(indexSelectivity * baserel->tuples);
    double T = relation_pages_at_least_one(baserel);
    // The same formula as in index_pages_fetched, but without its cache-limited branch: a bitmap
    // scan visits each page once, so no page is read again after leaving the cache.
    double pages_fetched = (2.0 * T * tuples_fetched) / (2.0 * T + tuples_fetched);
    if (pages_fetched > T)
        pages_fetched = T;

    /* Pages are read in physical order: the more of the table is read, the
     * closer each fetch comes to a sequential one. */
    Cost cost_per_page = pages_fetched >= 2.0
                             ? random_page_cost - (random_page_cost - 1.0) *
                                                      std::sqrt(pages_fetched / T)
                             : random_page_cost;
    // With T = 100 and 25 pages fetched, the square root is 0.5 and each page costs 4 - 3 * 0.5 =
    // 2.5, or 62.5 in all. When all 100 pages are read, each costs 1, as in a sequential scan.
    run_cost += pages_fetched * cost_per_page;

    startup_cost += baserel->baserestrictcost.startup;
    // All restrictions are charged for each fetched row; unlike in cost_index, the index
    // conditions are not taken off.
    run_cost += (cpu_tuple_cost + baserel->baserestrictcost.per_tuple) * tuples_fetched;

    path->startup_cost = startup_cost;
    path->total_cost = startup_cost + run_cost;
}

// Gives the cost of producing a bitmap and the fraction of rows in it. For an index scan this is
// the index part saved by cost_index; for AND and OR nodes it is what the two functions below
// stored. Any other node raises an error.
void cost_bitmap_tree_node(Path *path, Cost *cost, Selectivity *selec)
{
    if (IsA(path, IndexPath)) {
        *cost = ((IndexPath *)path)->indextotalcost;
        *selec = ((IndexPath *)path)->indexselectivity;
    } else if (IsA(path, BitmapAndPath)) {
        *cost = path->total_cost;
        *selec = ((BitmapAndPath *)path)->bitmapselectivity;
    } else if (IsA(path, BitmapOrPath)) {
        *cost = path->total_cost;
        *selec = ((BitmapOrPath *)path)->bitmapselectivity;
    } else {
        elog(ERROR, "unrecognized node type: %d", (int)nodeTag(path));
    }
}

/* Cost of combining bitmaps: per arm after the first, 100 operator calls. */
constexpr double kBitmapCombineOps = 100.0;

void cost_bitmap_and_node(BitmapAndPath *path, PlannerInfo *)
{
    Cost totalCost = 0.0;
    Selectivity selec = 1.0;
    ListCell *l;
    foreach (l, path->bitmapquals) {
        Cost subCost;
        Selectivity subselec;
        cost_bitmap_tree_node((Path *)lfirst(l), &subCost, &subselec);
        // Treats the arms as independent: 0.1 and 0.2 give 0.02. An empty list would leave a
        // selectivity of 1 and a cost of 0.
        selec *= subselec;
        totalCost += subCost;
        if (l != list_head(path->bitmapquals))
            totalCost += kBitmapCombineOps * cpu_operator_cost;
    }
    path->bitmapselectivity = selec;
    // Startup equals total because a bitmap is handed over whole and not row by row.
    path->startup_cost = totalCost;
    path->total_cost = totalCost;
}

void cost_bitmap_or_node(BitmapOrPath *path, PlannerInfo *)
{
    Cost totalCost = 0.0;
    Selectivity selec = 0.0;
    ListCell *l;
    foreach (l, path->bitmapquals) {
        Path *subpath = (Path *)lfirst(l);
        Cost subCost;
        Selectivity subselec;
        cost_bitmap_tree_node(subpath, &subCost, &subselec);
        // Arms are summed without removing their overlap, so the sum can pass 1 and is cut only
        // after the loop: 0.6 and 0.7 give 1.3, stored as 1.
        selec += subselec;
        totalCost += subCost;
        /* An OR of plain index scans is done by the index scans at once. */
        if (l != list_head(path->bitmapquals) && !IsA(subpath, IndexPath))
            totalCost += kBitmapCombineOps * cpu_operator_cost;
    }
    path->bitmapselectivity = std::min(selec, 1.0);
    path->startup_cost = totalCost;
    path->total_cost = totalCost;
}

void cost_tidscan(Path *path, PlannerInfo *, RelOptInfo *baserel, List *tideval)
{
    int ntuples = list_length(tideval);
    Cost startup_cost = enable_tidscan ? 0 : disable_cost;
    startup_cost += baserel->baserestrictcost.startup;
    // Each listed row is assumed to sit on a different, randomly placed page. Three entries
    // without restrictions cost 3 * 4 + 3 * 0.01 = 12.03.
    Cost run_cost = random_page_cost * ntuples +
                    (cpu_tuple_cost + baserel->baserestrictcost.per_tuple) * ntuples;
    path->startup_cost = startup_cost;
    path->total_cost = startup_cost + run_cost;
}

void cost_subqueryscan(Path *path, RelOptInfo *baserel)
{
    // The subquery must be planned before this is called, since its costs are taken from the
    // finished plan.
    Assert(baserel->rtekind == RTE_SUBQUERY && baserel->subplan != nullptr);
    path->startup_cost = baserel->subplan->startup_cost + baserel->baserestrictcost.startup;
    // The restriction startup is in both sums, so that total minus startup remains the run cost:
    // the subplan's own run cost plus the filter applied to each of its rows.
    path->total_cost = baserel->subplan->total_cost + baserel->baserestrictcost.startup +
                       (cpu_tuple_cost + baserel->baserestrictcost.per_tuple) * baserel->tuples;
}

void cost_functionscan(Path *path, PlannerInfo *, RelOptInfo *baserel)
{
    Cost startup_cost = baserel->baserestrictcost.startup;
    // One operator cost for each row stands for running the function. For the 1000 rows that
    // set_function_size_estimates assumes and no restrictions, this is 0.0125 * 1000 = 12.5.
    Cost run_cost = (cpu_operator_cost + cpu_tuple_cost + baserel->baserestrictcost.per_tuple) *
                    baserel->tuples;
    path->startup_cost = startup_cost;
    path->total_cost = startup_cost + run_cost;
}

void cost_sort(Path *path, PlannerInfo *, List *, Cost input_cost, double tuples, int width)
{
    // All of the input's cost becomes startup, because no row can be returned until the last one
    // has been read. The caller passes the input's total cost, not just its startup.
    Cost startup_cost = input_cost;
    double nbytes = relation_byte_size(tuples, width);
    long work_mem_bytes = (long)work_mem * 1024L;

    if (!enable_sort)
        startup_cost += disable_cost;
    // The logarithm of 1 is 0 and that of 0 is minus infinity. Two rows are the least for which
    // the comparison cost below is positive.
    if (tuples < 2.0)
        tuples = 2.0;

    /* Comparisons: N log2 N, two operator calls each. */
    startup_cost += 2.0 * cpu_operator_cost * tuples * LOG2(tuples);

    // Only an input larger than work_mem goes to disk. Otherwise the comparisons are the whole
    // cost of sorting.
    if (nbytes > (double)work_mem_bytes) {
        double npages = std::ceil(nbytes / kBlockSize);
        // Each initial run is taken to hold twice work_mem, so 40 MB sorted in 1 MB gives 20 runs.
        double nruns = (nbytes / (double)work_mem_bytes) * 0.5;
        // Each pass merges six runs into one, so 20 runs need LOG6(20), about 1.67, rounded up to
        // 2 passes. Fewer than six runs still need one, and an input barely over work_mem gives a
        // negative logarithm, hence the lower limit.
        double log_runs = std::ceil(LOG6(nruns));
        if (log_runs < 1.0)
            log_runs = 1.0;
        // Every pass writes and reads each page once, hence the 2. The 40 MB example has 5120
        // pages and 2 passes, so 20480 accesses.
        double npageaccesses = 2.0 * npages * log_runs;
        /* Half the accesses are sequential, half not. */
        startup_cost += npageaccesses * (1.0 + cost_nonsequential_access(npages)) * 0.5;
    }

    // Handing back a sorted row is charged as one operator call.
    Cost run_cost = cpu_operator_cost * tuples;
    path->startup_cost = startup_cost;
    path->total_cost = startup_cost + run_cost;
}

void cost_material(Path *path, Cost input_cost, double tuples, int width)
{
    Cost startup_cost = input_cost;
    Cost run_cost = 0;
    double nbytes = relation_byte_size(tuples, width);
    long work_mem_bytes = (long)work_mem * 1024L;

    /* Spilled rows are written once and read once. */
    if (nbytes > (double)work_mem_bytes) {
        double npages = std::ceil(nbytes / kBlockSize);
        // Writing belongs to startup and reading back to run cost. cost_nestloop relies on this
        // split: rescanning a material node repeats only the run part.
        startup_cost += npages;
        run_cost += npages;
    }
    // Storing a row costs a tenth of returning it: for 1000 rows, 1 here and 10 in the run cost.
    startup_cost += cpu_tuple_cost * 0.1 * tuples;
    run_cost += cpu_tuple_cost * tuples;
    path->startup_cost = startup_cost;
    path->total_cost = startup_cost + run_cost;
}

void cost_agg(Path *path, PlannerInfo *, AggStrategy aggstrategy, int numAggs, int numGroupCols,
              double numGroups, Cost input_startup_cost, Cost input_total_cost,
              double input_tuples)
{
    Cost startup_cost;
    Cost total_cost;

    /* The sorted and hashed totals add the same terms in the same order,
     * so that equal inputs give exactly equal totals. */
    switch (aggstrategy) {
    case AGG_PLAIN:
        startup_cost = input_total_cost;
        // The extra 1 covers computing the final result of each aggregate for the single output
        // row. With 100 input rows and 2 aggregates this is 0.0025 * 101 * 2 = 0.505.
        startup_cost += cpu_operator_cost * (input_tuples + 1) * numAggs;
        total_cost = startup_cost + cpu_tuple_cost;
        break;
    case AGG_SORTED:
        // Sorted input lets each group be returned as soon as the next one begins, so startup is
        // just the input's.
        startup_cost = input_startup_cost;
        total_cost = input_total_cost;
        total_cost += cpu_operator_cost * input_tuples * numGroupCols;
        total_cost += cpu_operator_cost * input_tuples * numAggs;
        total_cost += cpu_operator_cost * numGroups * numAggs;
        total_cost += cpu_tuple_cost * numGroups;
        break;
    default:
        // Hashed aggregation must read all input before any group is complete, so the input's
        // total and the per-row work are startup. Keep the order of the additions in step with the
        // sorted case, because floating-point sums depend on it.
        startup_cost = input_total_cost;
        startup_cost += cpu_operator_cost * input_tuples * numGroupCols;
        startup_cost += cpu_operator_cost * input_tuples * numAggs;
        total_cost = startup_cost;
        total_cost += cpu_operator_cost * numGroups * numAggs;
        total_cost += cpu_tuple_cost * numGroups;
        break;
    }
    path->startup_cost = startup_cost;
    path->total_cost = total_cost;
}

void cost_group(Path *path, PlannerInfo *, int numGroupCols, double, Cost input_startup_cost,
                Cost input_total_cost, double input_tuples)
{
    path->startup_cost = input_startup_cost;
    // Input arrives sorted, so each row is compared with the previous one on every grouping
    // column. The number of groups, the unnamed argument, does not enter the cost.
    path->total_cost = input_total_cost + cpu_operator_cost * input_tuples * numGroupCols;
}

/* The share of outer rows an IN join keeps: the join's rows against the
 * rows the inner would give if its duplicates counted. */
static Selectivity join_in_selectivity(JoinPath *path, PlannerInfo *root)
{
    if (path->jointype != JOIN_IN)
        return 1.0;
    // The inner input has no duplicates left, so there is no repeated match to skip.
    if (IsA(path->innerjoinpath, UniquePath))
        return 1.0;
    RelOptInfo *innerrel = path->innerjoinpath->parent;
    UniquePath *upath = create_unique_path(root, innerrel, innerrel->cheapest_total_path);
    // If removing duplicates would not shrink the inner relation, each outer row meets its matches
    // without repeats and the factor stays 1.
    if (upath->rows >= innerrel->rows)
        return 1.0;
    Selectivity selec = clauselist_selectivity(root, path->joinrestrictinfo, 0, JOIN_INNER);
    // Rows a plain inner join would give, with JOIN_INNER passed above so that duplicates count.
    // For 1000 outer rows, 500 inner rows and a selectivity of 0.01 this is 5000. If the IN join
    // yields 800, the factor is 800 / 5000 = 0.16, by which callers scale the work that ends at
    // the first match.
    double nrows = clamp_row_est(path->outerjoinpath->parent->rows * innerrel->rows * selec);
    double joinrows = path->parent->rows;
    return nrows > joinrows ? joinrows / nrows : 1.0;
}

void cost_nestloop(NestPath *path, PlannerInfo *root)
{
    Path *outer_path = path->outerjoinpath;
    Path *inner_path = path->innerjoinpath;
    double outer_path_rows = path_rows(outer_path);
    double inner_path_rows_ = inner_path_rows(inner_path);
    Selectivity joininfactor = join_in_selectivity(path, root);

    Cost startup_cost = enable_nestloop ? 0 : disable_cost;
    // The first inner scan's startup is paid here. The other outer_path_rows - 1 scans pay it in
    // the run cost below, unless the inner can restart cheaply.
    startup_cost += outer_path->startup_cost + inner_path->startup_cost;
    Cost run_cost = outer_path->total_cost - outer_path->startup_cost;
    /* A material or hash inner restarts without paying its startup again. */
    if (!IsA(inner_path, MaterialPath) && !IsA(inner_path, HashPath))
        run_cost += (outer_path_rows - 1) * inner_path->startup_cost;
    run_cost +=
        outer_path_rows * (inner_path->total_cost - inner_path->startup_cost) * joininfactor;

    QualCost restrict_qual_cost;
    cost_qual_eval(&restrict_qual_cost, path->joinrestrictinfo);
    startup_cost += restrict_qual_cost.startup;
    Cost cpu_per_tuple = cpu_tuple_cost + restrict_qual_cost.per_tuple;
    // All join restrictions are tested on every pair of rows the loop forms, not just on those
    // that match. For an inner index scan, inner_path_rows_ already counts only the rows its index
    // conditions let through.
    run_cost += cpu_per_tuple * outer_path_rows * inner_path_rows_ * joininfactor;

    path->startup_cost = startup_cost;
    path->total_cost = startup_cost + run_cost;
}

/* Selectivity of a join's merge or hash clauses taken alone. */
static Selectivity approx_selectivity(PlannerInfo *root, List *quals, JoinType jointype)
{
    Selectivity total = 1.0;
    ListCell *l;
    // Simply multiplies the clauses, without the range pairing of clauselist_selectivity. An empty
    // list gives 1, so every pair of rows counts as a match.
    foreach (l, quals)
        total *= clause_selectivity(root, (Node *)lfirst(l), 0, jointype);
    return total;
}

/* cost of the join's restrictions less those of the given clauses */
static QualCost other_qual_cost(List *restrictinfo, const QualCost &clause_cost)
{
    // The given clauses must be among restrictinfo, or the subtraction removes a cost that was not
    // in the sum. With three one-operator clauses of which one is a merge clause, 0.0075 - 0.0025
    // leaves 0.005 per row.
    QualCost qp;
    cost_qual_eval(&qp, restrictinfo);
    qp.startup -= clause_cost.startup;
    qp.per_tuple -= clause_cost.per_tuple;
    return qp;
}

void cost_mergejoin(MergePath *path, PlannerInfo *root)
{
    Path *outer_path = path->outerjoinpath;
    Path *inner_path = path->innerjoinpath;
    List *mergeclauses = path->path_mergeclauses;
    double outer_path_rows = path_rows(outer_path);
    double inner_path_rows_ = path_rows(inner_path);
    Selectivity joininfactor = join_in_selectivity(path, root);

    Cost startup_cost = enable_mergejoin ? 0 : disable_cost;
    Cost run_cost = 0;

    Selectivity merge_selec = approx_selectivity(root, mergeclauses, path->jointype);
    QualCost merge_qual_cost;
    cost_qual_eval(&merge_qual_cost, mergeclauses);
    QualCost qp_qual_cost = other_qual_cost(path->joinrestrictinfo, merge_qual_cost);

    // Pairs that pass the merge clauses alone, before the other restrictions, which are evaluated
    // on just these pairs. This can therefore be more than the join's final row count.
    double mergejointuples = clamp_row_est(merge_selec * outer_path_rows * inner_path_rows_);

    /* Inner rows with equal keys are read again for each outer match. */
    double rescannedtuples = 0;
    // Without duplicates on the outer side, no group of equal inner rows has to be read twice.
    if (!IsA(outer_path, UniquePath)) {
        // Matches beyond the inner row count are taken as repeated reads. With 1000 inner rows and
        // 1500 matches, 500 rows are read again and the ratio is 1.5.
        rescannedtuples = mergejointuples - inner_path_rows_;
        if (rescannedtuples < 0)
            rescannedtuples = 0;
    }
    double rescanratio = 1.0 + (rescannedtuples / inner_path_rows_);

    /* The join stops when one input runs out of keys the other can match. */
    Selectivity outerscansel = 1.0, innerscansel = 1.0;
    // A full join must return unmatched rows of both inputs, so both are read to the end.
    if (mergeclauses != NIL && path->jointype != JOIN_FULL) {
        RestrictInfo *firstclause = (RestrictInfo *)linitial(mergeclauses);
        // A negative fraction means not yet computed. Both sides are filled in together, so
        // testing the left one is enough.
        if (firstclause->leftMergeFraction < 0) {
            Selectivity leftscan, rightscan;
            mergejoinscansel(root, (Node *)firstclause->clause, &leftscan, &rightscan);
            firstclause->leftMergeFraction = leftscan;
            firstclause->rightMergeFraction = rightscan;
        }
        // The fractions are stored by the clause's own left and right side. Which of them is the
        // outer input depends on this path, as the same clause serves both join orders.
        if (bms_is_subset(firstclause->left_relids, outer_path->parent->relids)) {
            outerscansel = firstclause->leftMergeFraction;
            innerscansel = firstclause->rightMergeFraction;
        } else {
            outerscansel = firstclause->rightMergeFraction;
            innerscansel = firstclause->leftMergeFraction;
        }
        // An outer join returns every row of its preserved side, so that side is read completely
        // even after the other has run out.
        if (path->jointype == JOIN_LEFT)
            outerscansel = 1.0;
        else if (path->jointype == JOIN_RIGHT)
            innerscansel = 1.0;
    }

    // At least one row of each input is read. The fractions are then recomputed from the rounded
    // counts, so that costs and row counts agree: 10 rows at 0.01 become 1 row and a fraction of
    // 0.1.
    double outer_rows = clamp_row_est(outer_path_rows * outerscansel);
    double inner_rows = clamp_row_est(inner_path_rows_ * innerscansel);
    outerscansel = outer_rows / outer_path_rows;
    innerscansel = inner_rows / inner_path_rows_;

    Path sort_path; /* dummy to receive the sort's costs */
    if (path->outersortkeys != NIL) {
        cost_sort(&sort_path, root, path->outersortkeys, outer_path->total_cost, outer_path_rows,
                  outer_path->parent->width);
        startup_cost += sort_path.startup_cost;
        // Stopping early saves only part of returning the sorted rows. The sort itself, including
        // reading its whole input, is startup and is paid in full.
        run_cost += (sort_path.total_cost - sort_path.startup_cost) * outerscansel;
    } else {
        startup_cost += outer_path->startup_cost;
        run_cost += (outer_path->total_cost - outer_path->startup_cost) * outerscansel;
    }
    if (path->innersortkeys != NIL) {
        cost_sort(&sort_path, root, path->innersortkeys, inner_path->total_cost, inner_path_rows_,
                  inner_path->parent->width);
        startup_cost += sort_path.startup_cost;
        // Repeated reads of equal keys scale the inner run cost alone, since neither the sort nor
        // the inner startup is repeated.
        run_cost += (sort_path.total_cost - sort_path.startup_cost) * innerscansel * rescanratio;
    } else {
        startup_cost += inner_path->startup_cost;
        run_cost += (inner_path->total_cost - inner_path->startup_cost) * innerscansel *
                    rescanratio;
    }

    startup_cost += merge_qual_cost.startup;
    // Each merge comparison moves one input forward by a row, so their number is the sum of the
    // rows read and not the product, with repeated inner rows counted again.
    run_cost += merge_qual_cost.per_tuple * (outer_rows + inner_rows * rescanratio);

    startup_cost += qp_qual_cost.startup;
    Cost cpu_per_tuple = cpu_tuple_cost + qp_qual_cost.per_tuple;
    run_cost += cpu_per_tuple * mergejointuples * joininfactor;

    path->startup_cost = startup_cost;
    path->total_cost = startup_cost + run_cost;
}

/* The smallest bucket fraction over the hash clauses for the inner side,
 * cached per clause side. */
static Selectivity inner_bucket_fraction(HashPath *path, PlannerInfo *root, double virtualbuckets)
{
    // Distinct keys are taken to spread evenly, one share for each bucket.
    if (IsA(path->innerjoinpath, UniquePath))
        return 1.0 / virtualbuckets;
    Selectivity innerbucketsize = 1.0;
    ListCell *hcl;
    foreach (hcl, path->path_hashclauses) {
        RestrictInfo *restrictinfo = (RestrictInfo *)lfirst(hcl);
        Assert(IsA(restrictinfo, RestrictInfo));
        Selectivity thisbucketsize;
        // A hash clause has one side in each input. If its right side does not belong to the inner
        // relation, the left one must, and each side has its own cached value, negative until
        // computed.
        if (bms_is_subset(restrictinfo->right_relids, path->innerjoinpath->parent->relids)) {
            thisbucketsize = restrictinfo->rightBucketSize;
            if (thisbucketsize < 0) {
                thisbucketsize = estimate_hash_bucketsize(
                    root, get_rightop(restrictinfo->clause), virtualbuckets);
                restrictinfo->rightBucketSize = thisbucketsize;
            }
        } else {
            thisbucketsize = restrictinfo->leftBucketSize;
            if (thisbucketsize < 0) {
                thisbucketsize = estimate_hash_bucketsize(
                    root, get_leftop(restrictinfo->clause), virtualbuckets);
                restrictinfo->leftBucketSize = thisbucketsize;
            }
        }
        // A row has to agree on all clauses to share a bucket, so the most selective clause sets
        // the limit: 0.2 and 0.01 give 0.01.
        innerbucketsize = std::min(innerbucketsize, thisbucketsize);
    }
    return innerbucketsize;
}

void cost_hashjoin(HashPath *path, PlannerInfo *root)
{
    Path *outer_path = path->outerjoinpath;
    Path *inner_path = path->innerjoinpath;
    List *hashclauses = path->path_hashclauses;
    double outer_path_rows = path_rows(outer_path);
    double inner_path_rows_ = path_rows(inner_path);
    // Both sizes are needed for the penalty at the end. An inner input four times as large as the
    // outer doubles the run cost, as the square root of 4 is 2.
    double outerbytes = relation_byte_size(outer_path_rows, outer_path->parent->width);
    double innerbytes = relation_byte_size(inner_path_rows_, inner_path->parent->width);
    int num_hashclauses = list_length(hashclauses);
    Selectivity joininfactor = join_in_selectivity(path, root);

    Cost startup_cost = enable_hashjoin ? 0 : disable_cost;
    Cost run_cost = 0;

    Selectivity hash_selec = approx_selectivity(root, hashclauses, path->jointype);
    QualCost hash_qual_cost;
    cost_qual_eval(&hash_qual_cost, hashclauses);
    QualCost qp_qual_cost = other_qual_cost(path->joinrestrictinfo, hash_qual_cost);

    double hashjointuples = clamp_row_est(hash_selec * outer_path_rows * inner_path_rows_);

    startup_cost += outer_path->startup_cost;
    run_cost += outer_path->total_cost - outer_path->startup_cost;
    // The inner's whole cost is startup, because the hash table must be filled before the first
    // outer row can be looked up.
    startup_cost += inner_path->total_cost;

    /* Hashing every key of both inputs. */
    startup_cost += cpu_operator_cost * num_hashclauses * inner_path_rows_;
    run_cost += cpu_operator_cost * num_hashclauses * outer_path_rows;

    int numbuckets, numbatches;
    ExecChooseHashTableSize(inner_path_rows_, inner_path->parent->width, &numbuckets,
                            &numbatches);
    // Batches divide the rows further in the same way as buckets: 1024 buckets in 4 batches act
    // like 4096.
    double virtualbuckets = (double)numbuckets * (double)numbatches;
    Selectivity innerbucketsize = inner_bucket_fraction(path, root, virtualbuckets);

    /* Batches beyond the first are written out and read back. */
    if (numbatches > 1) {
        double outerpages = page_size(outer_path_rows, outer_path->parent->width);
        double innerpages = page_size(inner_path_rows_, inner_path->parent->width);
        startup_cost += innerpages;
        // Inner pages are written while the table is built, which is startup, and read back later;
        // outer pages are both written and read during the run. With 10 inner and 50 outer pages,
        // startup gets 10 and run 10 + 100 = 110.
        run_cost += innerpages + 2 * outerpages;
    }

    startup_cost += hash_qual_cost.startup;
    // Each outer row is compared with the inner rows in its bucket, at least one. For 10000 inner
    // rows and a bucket fraction of 0.001 that is 10 comparisons.
    run_cost += hash_qual_cost.per_tuple * outer_path_rows *
                clamp_row_est(inner_path_rows_ * innerbucketsize) * joininfactor;

    startup_cost += qp_qual_cost.startup;
    Cost cpu_per_tuple = cpu_tuple_cost + qp_qual_cost.per_tuple;
    // The remaining restrictions are evaluated only on pairs that passed the hash clauses.
    run_cost += cpu_per_tuple * hashjointuples * joininfactor;

    /* Hashing the larger input is penalised: the table may not fit. */
    if (innerbytes > outerbytes && outerbytes > 0)
        run_cost *= std::sqrt(innerbytes / outerbytes);

    path->startup_cost = startup_cost;
    path->total_cost = startup_cost + run_cost;
}

/* ---- expression cost ---- */

static bool cost_qual_eval_walker(Node *node, void *context)
{
    // The running sum lives in the context, so recursive calls add to the same QualCost. Returning
    // false tells the tree walker to go on; no branch here stops it early.
    QualCost *total = (QualCost *)context;
    if (node == nullptr)
        return false;

    switch (nodeTag(node)) {
    case T_FuncExpr:
    case T_OpExpr:
    case T_DistinctExpr:
    case T_NullIfExpr:
        total->per_tuple += cpu_operator_cost;
        break;
    case T_ScalarArrayOpExpr:
        /* A guess at the number of array elements compared. */
        total->per_tuple += cpu_operator_cost * 10.0;
        break;
    case T_SubLink:
        // Sublinks have to be turned into SubPlans before costing, because only then is there a
        // plan whose cost can be read.
        elog(ERROR, "cannot handle unplanned sub-select");
        break;
    case T_SubPlan: {
        SubPlan *subplan = (SubPlan *)node;
        Plan *plan = subplan->plan;
        if (subplan->useHashTable) {
            /* The hash table is built once, then probed per row. */
            total->startup += plan->total_cost + cpu_operator_cost * plan->plan_rows;
        } else {
            Cost plan_run_cost = plan->total_cost - plan->startup_cost;
            // EXISTS stops at the first row, so it pays one row's share: a run cost of 100 over 50
            // rows gives 2. ANY and ALL are assumed to stop halfway on average and also pay a
            // comparison for each row read. Other kinds run the plan to its end.
            if (subplan->subLinkType == EXISTS_SUBLINK)
                total->per_tuple += plan_run_cost / plan->plan_rows;
            else if (subplan->subLinkType == ALL_SUBLINK || subplan->subLinkType == ANY_SUBLINK)
                total->per_tuple +=
                    0.50 * plan_run_cost + 0.50 * plan->plan_rows * cpu_operator_cost;
            else
                total->per_tuple += plan_run_cost;
            /* A sort or material without parameters is done once. */
            if (subplan->parParam == NIL && (IsA(plan, Sort) || IsA(plan, Material)))
                total->startup += plan->startup_cost;
            else
                total->per_tuple += plan->startup_cost;
        }
        break;
    }
    default:
        break;
    }
    // Visits the arguments, so nested calls add up: an operator over a function call costs two
    // operator units. Node kinds without a case above add nothing themselves, but their children
    // are still counted.
    return expression_tree_walker(node, cost_qual_eval_walker, context);
}

void cost_qual_eval(QualCost *cost, List *quals)
{
    cost->startup = 0;
    cost->per_tuple = 0;
    ListCell *l;
    foreach (l, quals) {
        Node *qual = (Node *)lfirst(l);
        if (qual != nullptr && IsA(qual, RestrictInfo)) {
            RestrictInfo *rinfo = (RestrictInfo *)qual;
            // Negative marks a cost not computed yet. The clause is summed into its own QualCost
            // first, so that the cached numbers hold this clause alone and not those before it in
            // the list.
            if (rinfo->evalCostStartup < 0) {
                QualCost own = {0, 0};
                cost_qual_eval_walker((Node *)rinfo->clause, &own);
                rinfo->evalCostStartup = own.startup;
                rinfo->evalCostPerTuple = own.per_tuple;
            }
            cost->startup += rinfo->evalCostStartup;
            cost->per_tuple += rinfo->evalCostPerTuple;
        } else {
            // A bare expression has nowhere to cache its cost and is walked at every call. A null
            // entry adds nothing.
            cost_qual_eval_walker(qual, cost);
        }
    }
}

/* ---- size estimates ---- */

/* The width of the relation's output row, caching column widths. */
static void set_rel_width(PlannerInfo *root, RelOptInfo *rel)
{
    int32 tuple_width = 0;
    ListCell *tllist;
    foreach (tllist, rel->reltargetlist) {
        Var *var = (Var *)lfirst(tllist);
        if (!IsA(var, Var)) {
            tuple_width += 32; /* a guess for a computed value */
            continue;
        }
        // The cache starts at min_attr, which may be negative for system columns. With min_attr
        // -7, column 1 uses slot 8.
        int ndx = var->varattno - rel->min_attr;
        Assert(ndx >= 0 && ndx <= rel->max_attr - rel->min_attr);
        // Zero means the width is not known yet, so every width stored here has to be positive.
        if (rel->attrWidths[ndx] > 0) {
            tuple_width += rel->attrWidths[ndx];
            continue;
        }
        RangeTblEntry *rte = planner_rt_fetch(var->varno, root);
        int32 item_width = 0;
        if (rte->rtekind == RTE_RELATION)
            item_width = get_attavgwidth(rte->relid, var->varattno);
        // Reached for columns of subqueries and functions, and for table columns without a
        // recorded average width. The type's average then stands in.
        if (item_width <= 0)
            item_width = get_typavgwidth(var->vartype, var->vartypmod);
        Assert(item_width > 0);
        rel->attrWidths[ndx] = item_width;
        tuple_width += item_width;
    }
    Assert(tuple_width >= 0);
    // The plain sum of column widths. The row header and rounding are added by relation_byte_size,
    // so adding them here would count them twice.
    rel->width = tuple_width;
}

void set_baserel_size_estimates(PlannerInfo *root, RelOptInfo *rel)
{
    Assert(rel->relid > 0);
    // rel->tuples must be set before this call. With 10000 tuples and a selectivity of 0.05, rows
    // becomes 500.
    rel->rows = clamp_row_est(
        rel->tuples * clauselist_selectivity(root, rel->baserestrictinfo, 0, JOIN_INNER));
    // Saved because each scan cost function adds it to its per-row charge; costing a scan before
    // this call would use an unset value.
    cost_qual_eval(&rel->baserestrictcost, rel->baserestrictinfo);
    set_rel_width(root, rel);
}

void set_function_size_estimates(PlannerInfo *root, RelOptInfo *rel)
{
    RangeTblEntry *rte = planner_rt_fetch(rel->relid, root);
    Assert(rte->rtekind == RTE_FUNCTION);
    // A guess, as nothing says how many rows a function returns. It must be set before the call
    // below, which derives rows from tuples.
    rel->tuples = expression_returns_set(rte->funcexpr) ? 1000 : 1;
    set_baserel_size_estimates(root, rel);
}

void set_joinrel_size_estimates(PlannerInfo *root, RelOptInfo *rel, RelOptInfo *outer_rel,
                                RelOptInfo *inner_rel, JoinType jointype, List *restrictlist)
{
    Selectivity selec = clauselist_selectivity(root, restrictlist, 0, jointype);
    double nrows;
    UniquePath *upath;

    switch (jointype) {
    case JOIN_INNER:
        nrows = outer_rel->rows * inner_rel->rows * selec;
        break;
    case JOIN_LEFT:
        // Outer rows without a match are returned with nulls, so the result cannot be smaller than
        // the outer input. For 1000 and 10 rows with a selectivity of 0.00001, the product is 0.1
        // and the estimate 1000.
        nrows = std::max(outer_rel->rows * inner_rel->rows * selec, outer_rel->rows);
        break;
    case JOIN_RIGHT:
        nrows = std::max(outer_rel->rows * inner_rel->rows * selec, inner_rel->rows);
        break;
    case JOIN_FULL:
        nrows = outer_rel->rows * inner_rel->rows * selec;
        // Both sides are preserved, so the larger input sets the lower limit.
        nrows = std::max(nrows, outer_rel->rows);
        nrows = std::max(nrows, inner_rel->rows);
        break;
    case JOIN_IN:
    case JOIN_UNIQUE_INNER:
        upath = create_unique_path(root, inner_rel, inner_rel->cheapest_total_path);
        // The inner counts once per distinct value, and each outer row appears at most once. For
        // 1000 outer rows, 200 distinct inner rows and a selectivity of 0.01, the product is 2000
        // and is cut to 1000.
        nrows = std::min(outer_rel->rows * upath->rows * selec, outer_rel->rows);
        break;
    case JOIN_REVERSE_IN:
    case JOIN_UNIQUE_OUTER:
        // The mirror image: duplicates are removed from the outer side, and the inner row count is
        // the upper limit.
        upath = create_unique_path(root, outer_rel, outer_rel->cheapest_total_path);
        nrows = std::min(upath->rows * inner_rel->rows * selec, inner_rel->rows);
        break;
    default:
        elog(ERROR, "unrecognized join type: %d", (int)jointype);
        nrows = 0;
    }
    // Every join relation ends with at least one row, which the divisions by input rows in
    // cost_mergejoin depend on.
    rel->rows = clamp_row_est(nrows);
}
