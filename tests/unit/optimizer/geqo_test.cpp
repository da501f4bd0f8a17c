/*
 * The genetic join search: its sizes under the settings, the pool's order,
 * the recombination and mutation operators (every child a permutation),
 * and a search over a twelve-relation join planned from SQL.  Random
 * choices come from the process generator, seeded by each test; no test
 * looks at the shape of a plan the search chose.
 */
#include <algorithm>
#include <cfloat>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "server/catalog/catalog_oids.h"
#include "server/catalog/heap.h"
#include "server/foundation/fmgrprotos.h"
#include "server/foundation/miscadmin.h"
#include "server/nodes/bitmapset.h"
#include "server/optimizer/geqo.h"
#include "server/optimizer/geqo/geqo_ops.h"
#include "server/optimizer/planner.h"
#include "server/parser/analyze.h"
#include "server/parser/parser.h"
#include "server/rewrite/rewriteHandler.h"
#include "server/transam/xact.h"
#include "tests/support/backend_fixture.h"
#include "tests/unit/optimizer/planner_inputs.h"
#include "tests/support/setting_scope.h"

namespace
{

/* Settings changed by a test, put back at its end. */
struct GeqoSettings {
    int effort = Geqo_effort, pool = Geqo_pool_size, generations = Geqo_generations;
    ~GeqoSettings()
    {
        Geqo_effort = effort;
        Geqo_pool_size = pool;
        Geqo_generations = generations;
    }
};

TEST(GeqoSizes, PoolAndGenerations)
{
    GeqoSettings saved;
    struct Case {
        int items, effort, pool_setting, generations_setting;
        int pool, generations;
    } cases[] = {
        {12, 5, 0, 0, 250, 250},  /* 2^13 capped at 50 x 5 */
        {4, 1, 0, 0, 32, 32},     /* 2^5 between 10 and 50 */
        {2, 5, 0, 0, 50, 50},     /* 2^3 raised to 10 x 5 */
        {12, 5, 1, 0, 250, 250},  /* a pool of 1 is unset */
        {12, 5, 2, 0, 2, 2},      /* 2 is used as set */
        {12, 5, 0, 7, 250, 7},
    };
    for (const Case &c : cases) {
        Geqo_effort = c.effort;
        Geqo_pool_size = c.pool_setting;
        Geqo_generations = c.generations_setting;
        int pool = gimme_pool_size(c.items);
        EXPECT_EQ(pool, c.pool) << c.items << " items, effort " << c.effort;
        EXPECT_EQ(gimme_number_generations(pool), c.generations) << c.items << " items";
    }
}

bool IsPermutation(const Gene *tour, int n)
{
    std::vector<Gene> genes(tour, tour + n);
    std::sort(genes.begin(), genes.end());
    for (int i = 0; i < n; i++)
        if (genes[i] != i + 1)
            return false;
    return true;
}

TEST(GeqoOperators, EveryChildIsAPermutation)
{
    srandom(42);
    City *cities = alloc_city_table(12);
    Edge *edges = alloc_edge_table(12);
    using Op = std::function<void(Gene *, Gene *, Gene *, int)>;
    struct Case {
        const char *what;
        Op op;
    } cases[] = {
        {"edge recombination",
         [&](Gene *a, Gene *b, Gene *kid, int n) {
             gimme_edge_table(a, b, n, edges);
             gimme_tour(edges, kid, n);
         }},
        {"partially matched", [](Gene *a, Gene *b, Gene *kid, int n) { pmx(a, b, kid, n); }},
        {"cycle", [&](Gene *a, Gene *b, Gene *kid, int n) { cx(a, b, kid, n, cities); }},
        {"position", [&](Gene *a, Gene *b, Gene *kid, int n) { px(a, b, kid, n, cities); }},
        {"order 1", [&](Gene *a, Gene *b, Gene *kid, int n) { ox1(a, b, kid, n, cities); }},
        {"order 2", [&](Gene *a, Gene *b, Gene *kid, int n) { ox2(a, b, kid, n, cities); }},
        {"mutation",
         [](Gene *a, Gene *, Gene *kid, int n) {
             std::copy(a, a + n, kid);
             geqo_mutation(kid, n);
         }},
    };
    for (const Case &c : cases) {
        for (int n : {2, 3, 5, 12}) {
            for (int trial = 0; trial < 200; trial++) {
                Gene a[13], b[13], kid[13];
                init_tour(a, n);
                init_tour(b, n);
                ASSERT_TRUE(IsPermutation(a, n));
                /* the mirror of the first pair is never made */
                ASSERT_LT(a[0], a[1]);
                c.op(a, b, kid, n);
                ASSERT_TRUE(IsPermutation(kid, n)) << c.what << ", " << n << " genes";
            }
        }
    }
    /* identical parents: edge recombination keeps their cycle */
    Gene a[6] = {1, 3, 5, 2, 4}, kid[6];
    EXPECT_EQ(gimme_edge_table(a, a, 5, edges), 2.0f); /* every edge shared */
    EXPECT_EQ(gimme_tour(edges, kid, 5), 0);
    int start = (int)(std::find(a, a + 5, kid[0]) - a);
    bool forward = kid[1] == a[(start + 1) % 5];
    for (int i = 0; i < 5; i++)
        EXPECT_EQ(kid[i], a[forward ? (start + i) % 5 : (start - i + 5) % 5]) << i;
    free_edge_table(edges);
    free_city_table(cities);
}

TEST(GeqoPool, KeptInOrderOfWorth)
{
    srandom(7);
    Pool *pool = alloc_pool(5, 3);
    const double worths[] = {9, 3, 7, 1, 5};
    for (int i = 0; i < 5; i++) {
        init_tour(pool->data[i].string, 3);
        pool->data[i].worth = worths[i];
    }
    sort_pool(pool);
    Chromosome *kid = alloc_chromo(3);
    init_tour(kid->string, 3);
    struct Case {
        double worth;
        std::vector<double> after;
    } cases[] = {
        {4, {1, 3, 4, 5, 7}},
        {0.5, {0.5, 1, 3, 4, 5}},
        {6, {0.5, 1, 3, 4, 5}}, /* worse than the worst: dropped */
        {3, {0.5, 1, 3, 3, 4}},
        {DBL_MAX, {0.5, 1, 3, 3, 4}},
    };
    for (const Case &c : cases) {
        kid->worth = c.worth;
        spread_chromo(kid, pool);
        std::vector<double> got;
        for (int i = 0; i < pool->size; i++)
            got.push_back(pool->data[i].worth);
        EXPECT_EQ(got, c.after) << "inserting " << c.worth;
    }
    /* the inserted tour's genes travel with it */
    EXPECT_TRUE(std::equal(kid->string, kid->string + 3, pool->data[0].string));
    free_chromo(kid);
    free_pool(pool);
}

class GeqoSearch : public ZqBackendTest
{
};

/* The scans of a plan tree. */
int CountScans(Plan *plan)
{
    if (plan == nullptr)
        return 0;
    return (IsA(plan, SeqScan) ? 1 : 0) + CountScans(plan->lefttree) + CountScans(plan->righttree);
}

Plan *PlanSql(const char *sql)
{
    auto *query = (Query *)linitial(parse_analyze((Node *)linitial(raw_parser(sql)), nullptr, 0));
    return planner((Query *)linitial(QueryRewrite(query)), false, 0, nullptr);
}

/* A chain join of n copies of g, the first restricted. */
std::string ChainJoin(int n)
{
    std::string from, where = "g1.y = 3";
    for (int i = 1; i <= n; i++) {
        from += (i > 1 ? ", g g" : "g g") + std::to_string(i);
        if (i > 1)
            where += " AND g" + std::to_string(i - 1) + ".x = g" + std::to_string(i) + ".x";
    }
    return "SELECT g1.x, g" + std::to_string(n) + ".y FROM " + from + " WHERE " + where;
}

/* The joins of a plan tree that have no join condition at all. */
int CountJoinsWithoutCondition(Plan *plan)
{
    if (plan == nullptr)
        return 0;
    int own = 0;
    if (IsA(plan, NestLoop) || IsA(plan, MergeJoin) || IsA(plan, HashJoin)) {
        bool cond = ((Join *)plan)->joinqual != NIL ||
                    (IsA(plan, MergeJoin) && ((MergeJoin *)plan)->mergeclauses != NIL) ||
                    (IsA(plan, HashJoin) && ((HashJoin *)plan)->hashclauses != NIL);
        own = cond ? 0 : 1;
    }
    return own + CountJoinsWithoutCondition(plan->lefttree) +
           CountJoinsWithoutCondition(plan->righttree);
}

/* Each relation linked to the next by other columns (g1.y = g2.x, g2.y =
 * g3.x, ...), so that no condition follows from two others. */
std::string LinkedChainJoin(int n)
{
    std::string from, where = "g1.x = 3";
    for (int i = 1; i <= n; i++) {
        from += (i > 1 ? ", g g" : "g g") + std::to_string(i);
        if (i > 1)
            where += " AND g" + std::to_string(i - 1) + ".y = g" + std::to_string(i) + ".x";
    }
    return "SELECT count(*) FROM " + from + " WHERE " + where;
}

/* A random tour meets its relations in an order where few neighbours in
 * the chain come one after the other; the joins it makes must still keep
 * to the conditions (a join without one multiplies the rows of its
 * inputs, and a plan of many such joins runs for hours). */
TEST_F(GeqoSearch, ToursOfAChainJoinOnlyLinkedRelations)
{
    InBackend([] {
        SetUserId(BOOTSTRAP_SUPERUSERID);
        CreateXYTable("g");
        GeqoSettings saved;
        Geqo_pool_size = 20;
        Geqo_generations = 20;
        for (double seed : {0.25, 0.5, 0.75}) {
            DirectFunctionCall1(setseed, Float8GetDatum(seed));
            Plan *plan = PlanSql(LinkedChainJoin(40).c_str());
            EXPECT_EQ(CountScans(plan), 40);
            EXPECT_EQ(CountJoinsWithoutCondition(plan), 0) << seed;
        }
    });
}

TEST_F(GeqoSearch, JoinsEveryRelationRepeatably)
{
    InBackend([] {
        SetUserId(BOOTSTRAP_SUPERUSERID);
        CreateXYTable("g");

        GeqoSettings saved;
        ZqSettingScope threshold(geqo_threshold);
        Geqo_pool_size = 20; /* a small search keeps the test quick */
        Geqo_generations = 20;
        /* twelve relations reach the search at its default threshold; six
         * with a lower one, few enough to compare with the exhaustive
         * search */
        for (int n : {12, 6}) {
            threshold.set(n);
            std::string sql = ChainJoin(n);
            auto search = [&] {
                DirectFunctionCall1(setseed, Float8GetDatum(0.25));
                return PlanSql(sql.c_str());
            };
            Plan *first = search();
            EXPECT_EQ(CountScans(first), n);
            /* the same seed, the same search */
            EXPECT_EQ(search()->total_cost, first->total_cost) << n;
            if (n > 6)
                continue;
            Plan *exhaustive;
            {
                ZqSettingScope geqoOff(enable_geqo, false);
                exhaustive = PlanSql(sql.c_str());
            }
            EXPECT_EQ(CountScans(exhaustive), n);
            EXPECT_EQ(exhaustive->plan_rows, first->plan_rows);
            EXPECT_LE(exhaustive->total_cost, first->total_cost);
        }
    });
}

} // namespace
