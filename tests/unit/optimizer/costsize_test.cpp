/*
 * The cost model's arithmetic and path comparison, on hand-made paths (no
 * catalog needed): sort and materialise costs around work_mem, bitmap
 * AND/OR combination, hash table sizing, and which paths add_path keeps.
 */
#include <cmath>

#include "server/executor/nodeHash.h"
#include "server/foundation/miscadmin.h"
#include "server/optimizer/cost.h"
#include "server/optimizer/pathnode.h"
#include "server/optimizer/paths.h"
#include "tests/support/zq_test.h"
#include "tests/support/setting_scope.h"

namespace
{

TEST(CostSort, StartupAndDiskTermAroundWorkMem)
{
    // The expected figures below hold only for a 1024 kB budget, so a different setting stops the
    // test here instead of failing every case.
    ASSERT_EQ(work_mem, 1024);
    /* width 4 makes rows of 32 bytes: 32768 rows fill work_mem exactly */
    const double exact_rows = 32768;
    // A sort is charged two operator costs per comparison and n * log2(n) comparisons. For 32768
    // rows that is 32768 * 15 = 491520 comparisons, all paid before the first row comes out.
    const double in_memory_startup = 2 * cpu_operator_cost * exact_rows * std::log2(exact_rows);
    struct Case {
        double rows;
        double startup;
        double total;
        // When set, startup and total are not compared, and the zeros in that row are only
        // fillers.
        bool disk_term;
    } cases[] = {
        {0, 0.01, 0.015, false}, /* counted as 2 rows */
        {1, 0.01, 0.015, false},
        {exact_rows, in_memory_startup, in_memory_startup + cpu_operator_cost * exact_rows, false},
        {exact_rows + 1.0 / 32, 0, 0, true}, /* one byte over */
    };
    for (const Case &c : cases) {
        Path path;
        cost_sort(&path, nullptr, NIL, 0.0, c.rows, 4);
        if (c.disk_term) {
            // The extra 1/32 row adds far less than 1.0 in comparison cost, so a rise above that
            // margin can only come from the disk charge.
            EXPECT_GT(path.startup_cost, in_memory_startup + 1.0) << c.rows;
        } else {
            EXPECT_DOUBLE_EQ(path.startup_cost, c.startup) << c.rows;
            EXPECT_DOUBLE_EQ(path.total_cost, c.total) << c.rows;
        }
    }
}

TEST(CostSort, DisabledSortStillCosted)
{
    Path path;
    {
        // The inner block confines the changed setting to the one costing call.
        ZqSettingScope sortOff(enable_sort, false);
        cost_sort(&path, nullptr, NIL, 5.0, 0, 4);
    }
    // Disabling adds a penalty rather than refusing the path: 5.0 is the input cost and 0.01 the
    // sort of the two rows that an estimate of 0 is raised to.
    EXPECT_DOUBLE_EQ(path.startup_cost, 5.0 + disable_cost + 0.01);
}

TEST(CostMaterial, SpilledPagesOnBothSides)
{
    Path small, spilled;
    cost_material(&small, 1.0, 100, 4);
    // Storing a row costs a tenth of cpu_tuple_cost at start-up, and reading it back costs the
    // full amount. The 100 rows take 3200 bytes, so no page cost appears.
    EXPECT_DOUBLE_EQ(small.startup_cost, 1.0 + cpu_tuple_cost * 0.1 * 100);
    EXPECT_DOUBLE_EQ(small.total_cost, small.startup_cost + cpu_tuple_cost * 100);
    /* 65536 rows of 32 bytes: 2 MB, 256 pages written and read */
    cost_material(&spilled, 0.0, 65536, 4);
    // The whole 2097152 bytes are charged as 8192-byte pages, not just the part above work_mem.
    // Writing falls into start-up and reading into the total.
    EXPECT_DOUBLE_EQ(spilled.startup_cost, 256 + cpu_tuple_cost * 0.1 * 65536);
    EXPECT_DOUBLE_EQ(spilled.total_cost, spilled.startup_cost + 256 + cpu_tuple_cost * 65536);
}

TEST(CostAgg, SortedAndHashedTotalsMatchExactly)
{
    Path sorted, hashed;
    cost_agg(&sorted, nullptr, AGG_SORTED, 3, 2, 77.0, 1.5, 123.25, 10000);
    cost_agg(&hashed, nullptr, AGG_HASHED, 3, 2, 77.0, 1.5, 123.25, 10000);
    // EXPECT_EQ is deliberate: the totals must be identical to the last bit, so that rounding
    // cannot decide between the two strategies and the lower start-up cost can.
    EXPECT_EQ(sorted.total_cost, hashed.total_cost);
    EXPECT_LT(sorted.startup_cost, hashed.startup_cost);
}

// Sets only the cost and selectivity that the bitmap costing takes from an index arm.
IndexPath *IndexArm(Cost total, Selectivity selec)
{
    IndexPath *arm = makeNode(IndexPath);
    arm->indextotalcost = total;
    arm->indexselectivity = selec;
    return arm;
}

TEST(CostBitmap, AndMultipliesOrAddsCapped)
{
    BitmapAndPath *andpath = makeNode(BitmapAndPath);
    andpath->bitmapquals = list_make2(IndexArm(2.0, 0.5), IndexArm(3.0, 0.5));
    cost_bitmap_and_node(andpath, nullptr);
    // AND multiplies the selectivities, 0.5 * 0.5, and two arms need one combining step of 100
    // operator costs. Start-up equals total because the bitmap must be complete before it can be
    // used.
    EXPECT_DOUBLE_EQ(andpath->bitmapselectivity, 0.25);
    EXPECT_DOUBLE_EQ(andpath->total_cost, 5.0 + 100 * cpu_operator_cost);
    EXPECT_DOUBLE_EQ(andpath->startup_cost, andpath->total_cost);

    /* arms that are plain index scans add no combining cost */
    BitmapOrPath *orpath = makeNode(BitmapOrPath);
    orpath->bitmapquals = list_make2(IndexArm(2.0, 0.7), IndexArm(3.0, 0.6));
    cost_bitmap_or_node(orpath, nullptr);
    // OR adds the selectivities, and 0.7 + 0.6 = 1.3 is cut to 1.0.
    EXPECT_DOUBLE_EQ(orpath->bitmapselectivity, 1.0);
    EXPECT_DOUBLE_EQ(orpath->total_cost, 5.0);

    /* an AND arm under an OR does */
    BitmapOrPath *mixed = makeNode(BitmapOrPath);
    // andpath must already be costed, since its selectivity of 0.25 and its total feed into this
    // node: 0.1 + 0.25 = 0.35.
    mixed->bitmapquals = list_make2(IndexArm(1.0, 0.1), andpath);
    cost_bitmap_or_node(mixed, nullptr);
    EXPECT_DOUBLE_EQ(mixed->bitmapselectivity, 0.35);
    EXPECT_DOUBLE_EQ(mixed->total_cost, 1.0 + andpath->total_cost + 100 * cpu_operator_cost);

    Cost cost;
    Selectivity selec;
    // A plain Path is neither an index arm nor an AND/OR node, so the call must raise an error
    // instead of leaving cost and selec unset.
    EXPECT_ZQ_ERROR(cost_bitmap_tree_node(makeNode(Path), &cost, &selec), ERRCODE_INTERNAL_ERROR,
                    "unrecognized node type: 503");
}

TEST(HashTableSize, BucketsAndBatches)
{
    // At width 4 a row takes 64 bytes, so 1 MB holds 16384 rows. Batches are rounded up to a power
    // of two: 49152 rows need three budgets and get 4. The cap is 2^30, which still fits an int.
    // The last budget, 2097151 kB, is the largest whole number of kB whose byte count fits a
    // signed 32-bit int.
    struct Case {
        double rows;
        int width;
        int work_mem_kb;
        int buckets;
        int batches;
    } cases[] = {
        {0, 4, 1024, 1033, 1},       /* no estimate: 1000 rows */
        {49152, 4, 1024, 2063, 4},   /* 3 MB over a 1 MB budget */
        {16384, 4, 1024, 2063, 1},   /* exactly the budget stays in memory */
        {16385, 4, 1024, 2063, 2},   /* one row more does not */
        {1e18, 4, 1024, 2063, 1073741824}, /* the batch count is capped */
        {3e10, 100, 2097151, 2097211, 4096},
    };
    ZqSettingScope workMem(work_mem);
    for (const Case &c : cases) {
        // ExecChooseHashTableSize takes no budget argument and reads the global setting, so it has
        // to change before each call.
        workMem.set(c.work_mem_kb);
        int buckets, batches;
        ExecChooseHashTableSize(c.rows, c.width, &buckets, &batches);
        EXPECT_EQ(buckets, c.buckets) << c.rows;
        EXPECT_EQ(batches, c.batches) << c.rows;
    }
}

TEST(RowEstimates, Clamped)
{
    EXPECT_EQ(clamp_row_est(-3), 1.0);
    EXPECT_EQ(clamp_row_est(0.2), 1.0);
    // Halves round to the even neighbour, so 2.5 gives 2 and not 3.
    EXPECT_EQ(clamp_row_est(2.5), 2.0);
    EXPECT_EQ(clamp_row_est(2.6), 3.0);
}

// With pathkeys left at NIL the path claims no sort order, so add_path can judge it on cost alone.
Path *PathWith(RelOptInfo *rel, Cost startup, Cost total, List *pathkeys = NIL)
{
    Path *path = makeNode(Path);
    path->pathtype = T_SeqScan;
    path->parent = rel;
    path->startup_cost = startup;
    path->total_cost = total;
    path->pathkeys = pathkeys;
    return path;
}

TEST(AddPath, FuzzyComparisonKeepsOneOfNearEquals)
{
    struct Case {
        const char *what;
        Cost old_startup, old_total, new_startup, new_total;
        bool keeps_old, keeps_new;
    } cases[] = {
        {"within 1%, new dearer", 0, 100, 0, 100.5, true, false},
        {"within 1%, new strictly cheaper", 0, 100.5, 0, 100, false, true},
        {"exactly equal: the listed one stays", 0, 100, 0, 100, true, false},
        {"cheaper start-up, dearer total", 10, 100, 1, 120, true, true},
        {"dearer on both by more than 1%", 1, 100, 2, 102, true, false},
        {"cheaper on both", 1, 100, 0.5, 50, false, true},
    };
    for (const Case &c : cases) {
        RelOptInfo *rel = makeNode(RelOptInfo);
        Path *oldp = PathWith(rel, c.old_startup, c.old_total);
        Path *newp = PathWith(rel, c.new_startup, c.new_total);
        add_path(rel, oldp);
        add_path(rel, newp);
        // Membership is tested by pointer, so a path that add_path has dropped is never read.
        EXPECT_EQ(list_member_ptr(rel->pathlist, oldp), c.keeps_old) << c.what;
        if (c.keeps_new) {
            EXPECT_TRUE(list_member_ptr(rel->pathlist, newp)) << c.what;
        }
        // The length also catches a new path that was kept when it should have been rejected,
        // which the branch above does not check.
        EXPECT_EQ(list_length(rel->pathlist), (int)c.keeps_old + (int)c.keeps_new) << c.what;
    }
}

TEST(AddPath, BetterOrderSurvivesDearerCost)
{
    RelOptInfo *rel = makeNode(RelOptInfo);
    // Both ordered paths share this key, so they offer the same order and differ only in cost.
    List *key = list_make1(makeNode(PathKeyItem));
    Path *unordered = PathWith(rel, 0, 100);
    Path *ordered = PathWith(rel, 0, 150, list_make1(key));
    add_path(rel, unordered);
    add_path(rel, ordered);
    ASSERT_EQ(list_length(rel->pathlist), 2);
    /* kept in order of total cost */
    EXPECT_EQ(linitial(rel->pathlist), unordered);
    /* an ordered path as cheap as an unordered one dominates it */
    Path *cheap_ordered = PathWith(rel, 0, 100.2, list_make1(key));
    // 100.2 is within 1% of 100, so the costs count as equal and the sort order decides.
    add_path(rel, cheap_ordered);
    EXPECT_FALSE(list_member_ptr(rel->pathlist, unordered));
    EXPECT_TRUE(list_member_ptr(rel->pathlist, cheap_ordered));

    // Runs after the add_path calls because it chooses from the list they have built.
    set_cheapest(rel);
    EXPECT_EQ(rel->cheapest_total_path, cheap_ordered);
    EXPECT_EQ(rel->cheapest_unique_path, nullptr);
}

TEST(PathCosts, FractionalComparisonAtTheEnds)
{
    // a starts at once but ends dearer, and b does the reverse, so the sign of each result shows
    // which cost was compared.
    Path a, b;
    a.startup_cost = 0;
    a.total_cost = 100;
    b.startup_cost = 50;
    b.total_cost = 60;
    /* fractions outside (0, 1) compare total cost */
    EXPECT_EQ(compare_fractional_path_costs(&a, &b, 0.0), 1);
    EXPECT_EQ(compare_fractional_path_costs(&a, &b, 1.0), 1);
    // Fetching a tenth of the rows costs a 0 + 0.1 * 100 = 10 and b 50 + 0.1 * 10 = 51, so a wins
    // despite its higher total.
    EXPECT_EQ(compare_fractional_path_costs(&a, &b, 0.1), -1);
    EXPECT_EQ(compare_path_costs(&a, &b, STARTUP_COST), -1);
    EXPECT_EQ(compare_fuzzy_path_costs(&a, &b, TOTAL_COST), 1);

    // A relation with an empty path list has nothing to choose from, and set_cheapest reports that
    // as an error.
    RelOptInfo *rel = makeNode(RelOptInfo);
    EXPECT_ZQ_ERROR(set_cheapest(rel), ERRCODE_INTERNAL_ERROR,
                    "could not devise a query plan for the given query");
}

} // namespace
