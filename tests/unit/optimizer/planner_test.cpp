/*
 * Planner foundations on a bootstrapped cluster: clause selectivity with
 * fabricated statistics rows, relation size estimates, planner relations
 * and the join-relation hash, qual distribution with its equivalences and
 * implied equalities, path keys, predicate proofs and the expression
 * printers.  Planner inputs are built by hand (planner_inputs.h) over one
 * small table t(x int4, y int4).
 */
#include <functional>
#include <string>

#include "server/access/common/heaptuple.h"
#include "server/access/heap/heapam.h"
#include "server/catalog/heap.h"
#include "server/catalog/catalog_ids.h"
#include "server/catalog/rel.h"
#include "server/commands/indexcmds.h"
#include "server/nodes/bitmapset.h"
#include "server/nodes/print.h"
#include "server/optimizer/cost.h"
#include "server/optimizer/pathnode.h"
#include "server/optimizer/paths.h"
#include "server/optimizer/plancat.h"
#include "server/optimizer/planmain.h"
#include "server/optimizer/predtest.h"
#include "server/optimizer/restrictinfo.h"
#include "server/parser/analyze.h"
#include "server/parser/parser.h"
#include "server/storage/buffer/bufmgr.h"
#include "server/transam/xact.h"
#include "tests/support/backend_fixture.h"
#include "tests/support/zq_test.h"
#include "tests/unit/optimizer/planner_inputs.h"
#include "tests/support/setting_scope.h"

namespace
{

// Fixture for the tests below. A test hands its body to WithTable, or to InBackend when it needs
// no table, and all node building, catalog lookups and planner calls happen in there. The helpers
// are static so that test lambdas, which capture nothing, can call them without a this pointer.
class PlannerTest : public ZqBackendTest
{
  protected:
    /* Runs fn in a backend inside a transaction, with table t created. */
    void WithTable(const std::function<void(Oid)> &fn)
    {
        // The outer lambda holds fn by reference, so InBackend has to finish the call before it
        // returns. CreateXYTable ends with a command counter increment, so the new table is
        // already visible to catalog lookups when fn starts.
        InBackend([&fn] { fn(CreateXYTable("t")); });
    }


    /* A statistics row for column attnum with the null fraction. */
    static void AddStatistics(Oid relid, int attnum, const char *nullfrac)
    {
        // The two strings are named locals because the row below takes bare c_str() pointers,
        // which must stay valid until InsertCatalogRow returns.
        std::string rel = std::to_string(relid), att = std::to_string(attnum);
        // Values are positional text in column order. After the null fraction come a 4 and nine
        // zeros, and the last eight columns are null, so the null fraction is the only estimate a
        // caller can vary.
        InsertCatalogRow(ZQ_STATISTIC_RELATION_ID, 0,
                         {rel.c_str(), att.c_str(), nullfrac, "4", "0", "0", "0", "0", "0", "0",
                          "0", "0", "0", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                          nullptr, nullptr});
    }

    /* n rows (i, i) appended to the table. */
    static void InsertRows(Oid relid, int n)
    {
        // The lock mode used here must match the one given to heap_close below. With n = 0 the
        // loop does nothing, which the first step of the size test relies on.
        Relation rel = heap_open(relid, RowExclusiveLock);
        for (int i = 0; i < n; i++) {
            Datum values[2] = {Int32GetDatum(i), Int32GetDatum(i)};
            bool isnull[2] = {false, false};
            simple_heap_insert(rel, heap_form_tuple(rel->tupleDesc, values, isnull));
        }
        heap_close(rel, RowExclusiveLock);
        // Makes the new rows visible to later commands of the same transaction.
        CommandCounterIncrement();
    }
};

/* A RestrictInfo whose selectivity is already known. */
RestrictInfo *Estimated(Expr *clause, Selectivity selec)
{
    // Storing the selectivity up front makes clause_selectivity return it instead of running an
    // estimator, so a test controls the exact inputs to the clause-list arithmetic. A negative
    // value would mean that nothing is cached yet.
    RestrictInfo *rinfo = make_restrictinfo(clause, true, false, nullptr);
    rinfo->cachedSelectivity = selec;
    return rinfo;
}

TEST_F(PlannerTest, RangePairsAndBooleanCombination)
{
    WithTable([](Oid t) {
        /* x has no nulls, y 5% (a float4: 0.05 to 7 digits) */
        AddStatistics(t, 1, "0");
        // The null fraction matters because a null fails both bounds and is therefore subtracted
        // twice when the two selectivities are combined; the pair estimate has to add it back
        // once.
        AddStatistics(t, 2, "0.05");
        PlannerInfo *root = PlannerFor(list_make1(TableRte(t, "t", {"x", "y"})));
        build_base_rel(root, 1);
        // A low and a high bound on one column combine as lo + hi - 1 + null fraction: 0.8 + 0.3 -
        // 1 = 0.1, or 0.15 with 5% nulls. A sum slightly below zero, 0.5 + 0.499 - 1 = -0.001,
        // becomes a tiny positive value, while a clearly negative one, 0.05 + 0.05 - 1 = -0.9,
        // falls back to 0.005. A half equal to the default 1/3 also gives 0.005, since it carries
        // no real information.
        struct Case {
            const char *what;
            int col;
            bool lo_written_reversed; /* "10 < col" instead of "col > 10" */
            const char *hi_op;
            Selectivity lo, hi, expected;
        } cases[] = {
            {"x > 10 AND x < 20", 1, false, "<", 0.8, 0.3, 0.1},
            {"with 5% nulls", 2, false, "<", 0.8, 0.3, 0.15},
            {"10 < x is a low bound", 1, true, "<", 0.8, 0.3, 0.1},
            {"two low bounds keep the smaller", 1, false, ">", 0.8, 0.6, 0.6},
            {"contradictory", 1, false, "<", 0.05, 0.05, 0.005},
            {"slightly negative sum", 1, false, "<", 0.5, 0.499, 1.0e-10},
            {"a default half", 1, false, "<", 1.0 / 3.0, 0.3, 0.005},
        };
        for (const Case &c : cases) {
            // The constants 10 and 20 do not affect the result, because both selectivities are
            // preset. What counts is the operator and the side the column is on: with the constant
            // on the left, "<" bounds the column from below.
            Expr *lo = c.lo_written_reversed
                           ? IntClause((Node *)IntConst(10), "<", (Node *)IntVar(1, c.col))
                           : IntClause((Node *)IntVar(1, c.col), ">", (Node *)IntConst(10));
            Expr *hi = IntClause((Node *)IntVar(1, c.col), c.hi_op, (Node *)IntConst(20));
            List *clauses = list_make2(Estimated(lo, c.lo), Estimated(hi, c.hi));
            // The tolerance absorbs the rounding of 0.05 to a float4 in the statistics row, so
            // exact comparison would fail for the second case.
            EXPECT_NEAR(clauselist_selectivity(root, clauses, 0, JOIN_INNER), c.expected, 1e-7)
                << c.what;
        }

        /* through the estimators: bounds known only at run time give both
         * halves the default 1/3 */
        Param *lo = makeNode(Param), *hi = makeNode(Param);
        lo->paramkind = hi->paramkind = PARAM_NUM;
        lo->paramtype = hi->paramtype = INT4OID;
        lo->paramid = 1;
        hi->paramid = 2;
        Expr *gt = IntClause((Node *)IntVar(1, 1), ">", (Node *)lo);
        Expr *lt = IntClause((Node *)IntVar(1, 1), "<", (Node *)hi);
        EXPECT_DOUBLE_EQ(clause_selectivity(root, (Node *)gt, 0, JOIN_INNER), 1.0 / 3.0);
        // Adding the halves would give 1/3 + 1/3 - 1 = -1/3, which is no selectivity; the pair
        // gets the default range estimate instead.
        EXPECT_DOUBLE_EQ(clauselist_selectivity(root, list_make2(gt, lt), 0, JOIN_INNER), 0.005);

        /* OR of two independent halves */
        Param *p1 = makeNode(Param), *p2 = makeNode(Param);
        p1->paramkind = p2->paramkind = PARAM_NUM;
        p1->paramtype = p2->paramtype = BOOLOID;
        Node *orclause = (Node *)make_orclause(list_make2(p1, p2));
        // A bare boolean parameter counts as 0.5, and OR subtracts the overlap: 0.5 + 0.5 - 0.5 x
        // 0.5 = 0.75. NOT below is 1 - 0.5.
        EXPECT_DOUBLE_EQ(clause_selectivity(root, orclause, 0, JOIN_INNER), 0.75);
        EXPECT_DOUBLE_EQ(
            clause_selectivity(root, (Node *)make_notclause((Expr *)p1), 0, JOIN_INNER), 0.5);
        EXPECT_DOUBLE_EQ(clause_selectivity(root, (Node *)makeBoolConst(false, false), 0,
                                            JOIN_INNER),
                         0.0);

        /* an operator without a restriction estimator (every comparison
         * operator has one) */
        EXPECT_DOUBLE_EQ(restriction_selectivity(root, IntOp("+"), NIL, 0), 0.5);
    });
}

TEST_F(PlannerTest, SelectivityCachedOnlyForPlainJoinTypes)
{
    WithTable([](Oid t) {
        PlannerInfo *root = PlannerFor(
            list_make2(TableRte(t, "a", {"x", "y"}), TableRte(t, "b", {"x", "y"})));
        // Both base relations must exist before the join clause is estimated, because the
        // estimator looks up the relation behind each column.
        add_base_rels_to_query(root, (Node *)root->parse->jointree);
        RestrictInfo *join = make_restrictinfo(
            IntClause((Node *)IntVar(1, 1), "=", (Node *)IntVar(2, 1)), true, false, nullptr);
        EXPECT_TRUE(join->can_join);
        // JOIN_IN has to be tried first: once the inner-join call below has filled the cache, the
        // check that an IN join leaves it unset could no longer hold. The value is 1/200, the
        // default for an equality on columns without statistics.
        EXPECT_DOUBLE_EQ(clause_selectivity(root, (Node *)join, 0, JOIN_IN), 0.005);
        EXPECT_LT(join->cachedSelectivity, 0); /* IN join: not cached */
        EXPECT_DOUBLE_EQ(clause_selectivity(root, (Node *)join, 0, JOIN_INNER), 0.005);
        EXPECT_DOUBLE_EQ(join->cachedSelectivity, 0.005);
        /* a cached value is returned as it is */
        join->cachedSelectivity = 0.42;
        // The made-up 0.42 shows which calls read the cache: a left join returns it, whereas the
        // IN join on the next line ignores it and computes 0.005 again.
        EXPECT_DOUBLE_EQ(clause_selectivity(root, (Node *)join, 0, JOIN_LEFT), 0.42);
        EXPECT_DOUBLE_EQ(clause_selectivity(root, (Node *)join, 0, JOIN_IN), 0.005);
    });
}

TEST_F(PlannerTest, RelationSizeEstimates)
{
    // The steps share one table and build on each other, so their order matters: it holds 0, then
    // 300, then 1000 rows. A table that was never vacuumed is taken to have at least 10 pages,
    // hence 10 x 194 = 1940 rows. With statistics, the old density is applied to the current size:
    // 400 / 2 = 200 rows a page, times 5 pages, is 1000.
    WithTable([](Oid t) {
        /* two int4 columns: 8168 / (4 + 4 + 34) = 194 rows a page */
        struct Step {
            const char *what;
            int insert;
            int relpages; /* fabricated statistics; -1 keeps them */
            float reltuples;
            BlockNumber pages;
            double tuples;
        } steps[] = {
            {"empty, never vacuumed", 0, -1, 0, 10, 1940},
            {"2 pages, never vacuumed", 300, -1, 0, 10, 1940},
            {"vacuumed at 2 pages with 400 rows, grown to 5", 700, 2, 400, 5, 1000},
        };
        for (const Step &s : steps) {
            InsertRows(t, s.insert);
            Relation rel = heap_open(t, AccessShareLock);
            // The figures are put on the open relation's class row, with no catalog update, so
            // this has to happen after heap_open and before the estimate reads them.
            if (s.relpages >= 0) {
                rel->classRow->relpages = s.relpages;
                rel->classRow->reltuples = s.reltuples;
            }
            BlockNumber pages;
            double tuples;
            estimate_rel_size(rel, nullptr, &pages, &tuples);
            // The message adds the real block count, so a failure shows whether the table or the
            // estimate differs from what the step assumes.
            EXPECT_EQ(pages, s.pages) << s.what << " (" << RelationGetNumberOfBlocks(rel) << ")";
            EXPECT_EQ(tuples, s.tuples) << s.what;
            heap_close(rel, AccessShareLock);
        }
    });
}

/* A function in FROM gets a physical target list of its result's columns,
 * a record-returning one those of its column definition list. */
TEST_F(PlannerTest, FunctionScansGetAPhysicalTargetList)
{
    // The statements are parsed and analyzed but not executed, so the file named 'x' need not
    // exist. Only the range table of each analyzed query is kept; PlannerFor wraps it in a fresh
    // query, in which the function is entry 1.
    InBackend([] {
        struct Case {
            const char *sql;
            const char *tlist;
        } cases[] = {
            {"SELECT * FROM generate_series(1, 3) AS g", "(\n\t1 <null>\t    :\tg.g\n)\n"},
            {"SELECT * FROM zq_stat_file('x') AS s(size int8, isdir bool)",
             "(\n\t1 <null>\t    :\ts.size\n\t2 <null>\t    :\ts.isdir\n)\n"},
        };
        for (const Case &c : cases) {
            auto *query =
                (Query *)linitial(parse_analyze((Node *)linitial(raw_parser(c.sql)), nullptr, 0));
            PlannerInfo *root = PlannerFor(query->rtable);
            RelOptInfo *rel = build_base_rel(root, 1);
            // The printed "<null>" is the missing result name of each entry. For a function
            // returning a scalar, the alias g names both the relation and its single column, hence
            // "g.g".
            EXPECT_STREQ(format_tl(build_physical_tlist(root, rel), query->rtable), c.tlist)
                << c.sql;
        }
    });
}

TEST_F(PlannerTest, BaseRelationsFromTheCatalog)
{
    WithTable([](Oid t) {
        PlannerInfo *root = PlannerFor(list_make1(TableRte(t, "t", {"x", "y"})));
        RelOptInfo *rel = build_base_rel(root, 1);
        // System columns have negative attribute numbers, so the range covers them as well as the
        // user columns, with 2 being y.
        EXPECT_EQ(rel->min_attr, -7);
        EXPECT_EQ(rel->max_attr, 2);
        EXPECT_EQ(rel->pages, 10u);
        EXPECT_EQ(rel->indexlist, NIL);
        // There is one RelOptInfo per range-table index: a lookup returns the very object that was
        // built, and building it again is an error, whether as a base relation or as another kind.
        // These checks therefore depend on the successful build above.
        EXPECT_EQ(find_base_rel(root, 1), rel);
        EXPECT_ZQ_ERROR(build_base_rel(root, 1), ERRCODE_INTERNAL_ERROR, "rel already exists");
        EXPECT_ZQ_ERROR(build_other_rel(root, 1), ERRCODE_INTERNAL_ERROR,
                        "rel already exists as base rel");
        EXPECT_ZQ_ERROR(find_base_rel(root, 7), ERRCODE_INTERNAL_ERROR,
                        "no relation entry for relid 7");

        /* the scan's physical target list names every column */
        char *tl = format_tl(build_physical_tlist(root, rel), root->parse->rtable);
        EXPECT_STREQ(tl, "(\n\t1 <null>\t    :\tt.x\n\t2 <null>\t    :\tt.y\n)\n");

        /* width from the needed columns; rows from the restrictions */
        build_base_rel_tlists(root, list_make1(makeTargetEntry((Expr *)IntVar(1, 2), 1,
                                                               pstrdup("y"), false)));
        // The list is replaced directly, without going through qual distribution, to give the size
        // estimate a known selectivity. The product 1940 x 0.01 = 19.4 is rounded to 19 rows. The
        // clause has one operator, which is the whole per-row restriction cost.
        rel->baserestrictinfo = list_make1(Estimated(
            IntClause((Node *)IntVar(1, 1), "=", (Node *)IntConst(3)), 0.01));
        set_baserel_size_estimates(root, rel);
        EXPECT_EQ(rel->width, 4);
        EXPECT_EQ(rel->rows, 19.0); /* 1940 x 0.01 */
        EXPECT_DOUBLE_EQ(rel->baserestrictcost.per_tuple, cpu_operator_cost);

        Path *seqscan = create_seqscan_path(root, rel);
        // A sequential scan reads each of the 10 pages at cost 1 and charges every one of the 1940
        // rows, including those the restriction rejects. With a tuple cost of 0.01 and an operator
        // cost of 0.0025 that would be 10 + 24.25 = 34.25.
        EXPECT_DOUBLE_EQ(seqscan->total_cost, 10 + (cpu_tuple_cost + cpu_operator_cost) * 1940);

        /* no children, no constraints */
        EXPECT_EQ(find_inheritance_children(t), NIL);
        EXPECT_EQ(get_relation_constraints(t, rel), NIL);
        EXPECT_ZQ_ERROR(has_subclass(4242), ERRCODE_INTERNAL_ERROR,
                        "cache lookup failed for relation 4242");

        /* a join entry is no relation of its own */
        RangeTblEntry *joinrte = makeNode(RangeTblEntry);
        joinrte->rtekind = RTE_JOIN;
        // The join entry is appended, so it gets index 2, which has no RelOptInfo yet; the error
        // thus comes from the kind of the entry and not from a duplicate build.
        root->parse->rtable = lappend(root->parse->rtable, joinrte);
        EXPECT_ZQ_ERROR(build_base_rel(root, 2), ERRCODE_INTERNAL_ERROR,
                        "unrecognized RTE kind: 2");
    });
}

TEST_F(PlannerTest, JoinRelationsSwitchToTheHash)
{
    WithTable([](Oid t) {
        /* nine relations give 36 pairs: the lookup after the 33rd builds the hash */
        const int n = 9;
        List *rtable = NIL;
        for (int i = 0; i < n; i++)
            rtable = lappend(rtable, TableRte(t, "t", {"x", "y"}));
        PlannerInfo *root = PlannerFor(rtable);
        add_base_rels_to_query(root, (Node *)root->parse->jointree);
        // Range-table indexes start at 1, so the array has one spare row and column. Only cells
        // with i < j are filled.
        RelOptInfo *made[n + 1][n + 1] = {};
        for (int i = 1; i <= n; i++)
            for (int j = i + 1; j <= n; j++) {
                Bitmapset *relids = bms_add_member(bms_make_singleton(i), j);
                List *restrictlist;
                // The second call, with the sides swapped, must find the same object, because a
                // join relation is identified by its set of members and not by their order. That
                // call is also what triggers the switch: at pair 33 the first call still sees 32
                // entries and appends one, and the lookup of the second sees 33 and builds the
                // hash. With a single call per pair, the check below would fail at pair 33.
                made[i][j] = build_join_rel(root, relids, find_base_rel(root, i),
                                            find_base_rel(root, j), JOIN_INNER, &restrictlist);
                EXPECT_EQ(build_join_rel(root, relids, find_base_rel(root, j),
                                         find_base_rel(root, i), JOIN_INNER, &restrictlist),
                          made[i][j]);
                EXPECT_EQ(root->joinRelHash != nullptr, list_length(root->join_rel_list) > 32)
                    << i << "," << j;
            }
        ASSERT_NE(root->joinRelHash, nullptr);
        ASSERT_EQ(list_length(root->join_rel_list), 36);
        for (int i = 1; i <= n; i++)
            for (int j = i + 1; j <= n; j++) {
                // The set is built in the opposite order from before, so a match has to come from
                // its contents. The loop covers pairs made before the hash existed as well as the
                // three added after it.
                Bitmapset *relids = bms_add_member(bms_make_singleton(j), i);
                EXPECT_EQ(find_join_rel(root, relids), made[i][j]);
            }
        // Base relations are not entered among the join relations, so a set of one member finds
        // nothing, and the lookup reports that with a null and not an error.
        EXPECT_EQ(find_join_rel(root, bms_make_singleton(1)), nullptr);
    });
}

TEST_F(PlannerTest, UniquePathIsMadeOnce)
{
    WithTable([](Oid t) {
        PlannerInfo *root = PlannerFor(list_make1(TableRte(t, "t", {"x", "y"})));
        RelOptInfo *rel = build_base_rel(root, 1);
        // The order is fixed: path costs need the size estimates, set_cheapest needs at least one
        // path, and cheapest_total_path, which create_unique_path receives, is unset until
        // set_cheapest has run.
        set_baserel_size_estimates(root, rel);
        add_path(rel, create_seqscan_path(root, rel));
        set_cheapest(rel);
        UniquePath *first = create_unique_path(root, rel, rel->cheapest_total_path);
        EXPECT_EQ(first->umethod, UNIQUE_PATH_SORT); /* no IN clause: columns unknown */
        // The same pointer comes back, so repeated requests for this relation share one path and
        // add no further work.
        EXPECT_EQ(create_unique_path(root, rel, rel->cheapest_total_path), first);
    });
}

TEST_F(PlannerTest, MergeJoinInnerMustMarkAndRestore)
{
    WithTable([](Oid t) {
        FromExpr *from = makeNode(FromExpr);
        from->fromlist = list_make2(Ref(1), Ref(2));
        // The quals are an implicit AND, a plain List cast to Node, as the planner's qual
        // distribution expects.
        from->quals = (Node *)list_make1(
            IntClause((Node *)IntVar(1, 1), "=", (Node *)IntVar(2, 1)));
        PlannerInfo *root = PlannerFor(
            list_make2(TableRte(t, "a", {"x", "y"}), TableRte(t, "b", {"x", "y"})), (Node *)from);
        // Each step uses the one before it: relations must exist before target lists and quals are
        // attached to them, and the quals must be attached before sizes are estimated and the join
        // relation collects its clauses.
        add_base_rels_to_query(root, (Node *)from);
        build_base_rel_tlists(root, NIL);
        distribute_quals_to_rels(root, (Node *)from, false);
        RelOptInfo *a = find_base_rel(root, 1), *b = find_base_rel(root, 2);
        set_baserel_size_estimates(root, a);
        set_baserel_size_estimates(root, b);
        Path *ascan = create_seqscan_path(root, a), *bscan = create_seqscan_path(root, b);
        List *restrictlist;
        RelOptInfo *ab = build_join_rel(root, bms_union(a->relids, b->relids), a, b, JOIN_INNER,
                                        &restrictlist);
        ASSERT_EQ(list_length(restrictlist), 1);
        RestrictInfo *clause = (RestrictInfo *)linitial(restrictlist);
        // The merge and hash operators are filled in while the quals are distributed; a clause
        // fresh from make_restrictinfo alone would not be enough here.
        EXPECT_NE(clause->mergejoinoperator, InvalidOid);
        EXPECT_NE(clause->hashjoinoperator, InvalidOid);
        /* 1940 x 1940 x 0.005 */
        EXPECT_EQ(ab->rows, 18818.0);

        // These are the sort keys the inner side needs to match the merge clause, here an order on
        // b.x.
        List *bkeys = make_pathkeys_for_mergeclauses(root, restrictlist, b);
        // Joining b to itself has no meaning as a plan; it just supplies an inner path of a kind
        // that cannot return to an earlier position.
        NestPath *nest = create_nestloop_path(root, b, JOIN_INNER, bscan, bscan, NIL, NIL);
        // When outer rows repeat a key, a merge join goes back to the first inner row with that
        // key, so its inner input must support mark and restore. A null innersortkeys claims that
        // the path is already ordered, and then a nested loop needs a Material node on top. Given
        // sort keys, an explicit sort is placed over the input, and the sort can back up by
        // itself.
        struct Case {
            const char *what;
            Path *inner;
            List *innersortkeys;
            bool materialised;
        } cases[] = {
            {"a scan can back up", bscan, NIL, false},
            {"a nested loop cannot", (Path *)nest, NIL, true},
            {"a sorted input can", (Path *)nest, bkeys, false},
        };
        for (const Case &c : cases) {
            MergePath *mj = create_mergejoin_path(root, ab, JOIN_INNER, ascan, c.inner,
                                                  restrictlist, NIL, restrictlist, NIL,
                                                  c.innersortkeys);
            EXPECT_EQ(IsA(mj->innerjoinpath, MaterialPath), c.materialised) << c.what;
            EXPECT_GT(mj->total_cost, mj->startup_cost) << c.what;
        }

        /* a disabled join kind is discouraged, not forbidden */
        HashPath *hj;
        {
            // The setting is changed only within this block, and hj is declared outside so that
            // the path can be checked afterwards. The path is still built; the penalty is added to
            // its startup cost, which makes nearly any other path win.
            ZqSettingScope hashjoinOff(enable_hashjoin, false);
            hj = create_hashjoin_path(root, ab, JOIN_INNER, ascan, bscan, restrictlist,
                                      restrictlist);
        }
        EXPECT_GE(hj->startup_cost, disable_cost);
    });
}

TEST_F(PlannerTest, IndexScanCostThroughTheMethodsEstimator)
{
    WithTable([](Oid t) {
        PlannerInfo *root = PlannerFor(list_make1(TableRte(t, "t", {"x", "y"})));
        RelOptInfo *rel = build_base_rel(root, 1);
        // This clause has no preset selectivity, so the estimators supply the default 0.005 for an
        // equality, and 1940 x 0.005 = 9.7 rounds to the 10 rows expected below.
        RestrictInfo *eq = make_restrictinfo(
            IntClause((Node *)IntVar(1, 1), "=", (Node *)IntConst(5)), true, false, nullptr);
        rel->baserestrictinfo = list_make1(eq);
        set_baserel_size_estimates(root, rel);
        /* an index on x as get_relation_info would describe it */
        IndexOptInfo *index = makeNode(IndexOptInfo);
        // The index exists only as this node; no such index is in the catalog. Its single key is
        // attribute 1, which is x, and it is assumed to hold one entry per table row.
        index->rel = rel;
        index->ncolumns = 1;
        index->indexKeys = palloc_object(int);
        index->indexKeys[0] = 1;
        index->opclasses = palloc0_array(Oid, 2);
        index->opclasses[0] = GetDefaultOpClass(INT4OID, BTREE_AM_OID);
        index->sortOps = palloc0_array(Oid, 2);
        index->sortOps[0] = IntOp("<");
        index->opclasses = palloc0_array(Oid, 2);
        index->opclasses[0] = 4983; /* btree int4_ops */
        index->costEstimator = F_BTCOSTESTIMATE;
        index->pages = 5;
        index->tuples = rel->tuples;

        List *keys = build_index_pathkeys(root, index, ForwardScanDirection, true);
        // The clauses are a list of lists, one inner list per index column, here one column with
        // one clause. A plain equality can be used by the index as it stands, so the derived index
        // quals equal the clauses.
        IndexPath *path = create_index_path(root, index, list_make1(list_make1(eq)), keys,
                                            ForwardScanDirection, false);
        EXPECT_DOUBLE_EQ(path->indexselectivity, 0.005);
        EXPECT_TRUE(equal(path->indexquals, path->indexclauses));
        EXPECT_EQ(list_length(path->pathkeys), 1);
        /* 10 rows of 1940 on 10 pages: 2TN / (2T + N) = 200 / 30 random
         * fetches; the restriction the index checks is not charged again
         * per row */
        double pages_fetched = 200.0 / 30.0;
        // Subtracting the index's own cost leaves just the table part: the page fetches plus the
        // per-row cost of 10 rows. With a random page cost of 4 and a tuple cost of 0.01 this
        // would be about 26.67 + 0.1.
        EXPECT_NEAR(path->total_cost - path->indextotalcost,
                    pages_fetched * random_page_cost + cpu_tuple_cost * 10, 1e-9);
        /* an inner scan of a nested loop has no order */
        IndexPath *inner = create_index_path(root, index, list_make1(list_make1(eq)), keys,
                                             ForwardScanDirection, true);
        EXPECT_EQ(inner->pathkeys, NIL);
        EXPECT_EQ(inner->indexscandir, NoMovementScanDirection);
        EXPECT_EQ(inner->rows, 10.0);
        /* a backward scan sorts by the commutator */
        List *back = build_index_pathkeys(root, index, BackwardScanDirection, true);
        ASSERT_EQ(list_length(back), 1);
        // Path keys are a list of sets of interchangeable items, hence the two nested linitial
        // calls to reach the item itself.
        EXPECT_EQ(((PathKeyItem *)linitial((List *)linitial(back)))->sortop, IntOp(">"));
    });
}

/* The bare clauses of a RestrictInfo list as text. */
std::string ClausesText(List *rinfos, PlannerInfo *root)
{
    // Clauses keep their list order and are joined by "; ", so expected strings also check the
    // order in which clauses were attached. An empty list gives an empty string.
    std::string text;
    ListCell *l;
    foreach (l, rinfos) {
        if (!text.empty())
            text += "; ";
        text += format_expr((Node *)((RestrictInfo *)lfirst(l))->clause, root->parse->rtable);
    }
    return text;
}

/* Distributes quals over a join tree of relations a, b, c ... of t. */
PlannerInfo *Distributed(Oid t, int nrels, Node *jointree)
{
    // The table of names limits nrels to four. All entries refer to the same table t and differ
    // only in alias, which is what makes the printed clauses readable.
    static const char *names[] = {"a", "b", "c", "d"};
    List *rtable = NIL;
    for (int i = 0; i < nrels; i++)
        rtable = lappend(rtable, TableRte(t, names[i], {"x", "y"}));
    // The join tree must not be null, since it is also passed on directly below. Base relations
    // are created first because distribution attaches each qual to the relations it mentions.
    PlannerInfo *root = PlannerFor(rtable, jointree);
    add_base_rels_to_query(root, jointree);
    distribute_quals_to_rels(root, jointree, false);
    return root;
}

// Builds a flat FROM over entries 1 to nrels, with quals as an implicit AND. The count has to
// agree with the one given to Distributed, or a reference would point past the range table.
FromExpr *FromAll(int nrels, List *quals)
{
    FromExpr *from = makeNode(FromExpr);
    for (int i = 1; i <= nrels; i++)
        from->fromlist = lappend(from->fromlist, Ref(i));
    from->quals = (Node *)quals;
    return from;
}

TEST_F(PlannerTest, EquivalencesAndImpliedEqualities)
{
    WithTable([](Oid t) {
        /* a.x = b.y AND b.y = c.x: one set, and a.x = c.x implied */
        PlannerInfo *root = Distributed(
            t, 3,
            (Node *)FromAll(3, list_make2(IntClause((Node *)IntVar(1, 1), "=", (Node *)IntVar(2, 2)),
                                          IntClause((Node *)IntVar(2, 2), "=", (Node *)IntVar(3, 1)))));
        // Distribution alone merges the two equalities through the shared b.y into one set of
        // three members. The implied clause appears only after generate_implied_equalities.
        ASSERT_EQ(list_length(root->equi_key_list), 1);
        EXPECT_EQ(list_length((List *)linitial(root->equi_key_list)), 3);
        generate_implied_equalities(root);
        // A join clause is listed at each relation it mentions, so "c.x = a.x" turns up at both a
        // and c, behind the clause that was written in the query.
        EXPECT_EQ(ClausesText(find_base_rel(root, 1)->joininfo, root), "a.x = b.y; c.x = a.x");
        EXPECT_EQ(ClausesText(find_base_rel(root, 3)->joininfo, root), "b.y = c.x; c.x = a.x");

        /* a.x = b.y AND b.y = 5: a.x = 5 added, the join clause removed */
        root = Distributed(
            t, 2,
            (Node *)FromAll(2, list_make2(IntClause((Node *)IntVar(1, 1), "=", (Node *)IntVar(2, 2)),
                                          IntClause((Node *)IntVar(2, 2), "=", (Node *)IntConst(5)))));
        generate_implied_equalities(root);
        // The derived clause has the constant on the left, while b keeps the clause as written.
        // Once both columns are fixed to 5, the join clause would filter nothing more and would
        // only make the join's row estimate too low.
        EXPECT_EQ(ClausesText(find_base_rel(root, 1)->baserestrictinfo, root), "5 = a.x");
        EXPECT_EQ(ClausesText(find_base_rel(root, 2)->baserestrictinfo, root), "b.y = 5");
        EXPECT_EQ(find_base_rel(root, 1)->joininfo, NIL);
        EXPECT_EQ(find_base_rel(root, 2)->joininfo, NIL);

        /* ORDER BY a.x, b.y with a.x = b.y: one canonical key */
        Oid lt = IntOp("<");
        List *keys = list_make2(list_make1(makePathKeyItem((Node *)IntVar(1, 1), lt, true)),
                                list_make1(makePathKeyItem((Node *)IntVar(2, 2), lt, true)));
        // Both keys belong to the same equivalence set, so the second adds no ordering and is
        // dropped. The printed key shows the whole set, including the constant 5 that came from
        // the quals.
        List *canonical = canonicalize_pathkeys(root, keys);
        ASSERT_EQ(list_length(canonical), 1);
        EXPECT_EQ(compare_pathkeys(canonical, canonicalize_pathkeys(root, keys)), PATHKEYS_EQUAL);
        EXPECT_STREQ(format_pathkeys(canonical, root->parse->rtable), "((b.y, 5, a.x))\n");
        EXPECT_TRUE(exprs_known_equal(root, (Node *)IntVar(1, 1), (Node *)IntConst(5)));
    });
}

TEST_F(PlannerTest, OuterJoinPlacement)
{
    WithTable([](Oid t) {
        /* a LEFT JOIN b ON a.x = b.y AND a.y > 0 */
        JoinExpr *join = makeNode(JoinExpr);
        // The ON quals belong to the JoinExpr and the WHERE quals to the FromExpr above it.
        // Distribution treats the two differently, although both are plain lists here.
        join->jointype = JOIN_LEFT;
        join->larg = (Node *)Ref(1);
        join->rarg = (Node *)Ref(2);
        join->quals = (Node *)list_make2(IntClause((Node *)IntVar(1, 1), "=", (Node *)IntVar(2, 2)),
                                         IntClause((Node *)IntVar(1, 2), ">", (Node *)IntConst(0)));
        /* ... WHERE b.x = 5 */
        FromExpr *top = makeNode(FromExpr);
        top->fromlist = list_make1(join);
        top->quals = (Node *)list_make1(IntClause((Node *)IntVar(2, 1), "=", (Node *)IntConst(5)));
        PlannerInfo *root = Distributed(t, 2, (Node *)top);

        RelOptInfo *a = find_base_rel(root, 1), *b = find_base_rel(root, 2);
        EXPECT_EQ(a->baserestrictinfo, NIL); /* a.y > 0 stays at the join */
        EXPECT_EQ(b->baserestrictinfo, NIL); /* b.x = 5 is checked above it */
        // The clause "b.x = 5" mentions only b, yet it is listed at a too: it needs the finished
        // outer join, so both relations are required before it can be checked. Testing it in the
        // scan of b would turn failing matches into null-extended rows. It comes third because the
        // join below is processed before the WHERE quals.
        EXPECT_EQ(ClausesText(a->joininfo, root), "a.x = b.y; a.y > 0; b.x = 5");
        // Only the equality between the two sides is remembered for later derivation. It does not
        // enter the equivalence sets, because above the join b.y may be null where a.x is not.
        EXPECT_EQ(ClausesText(root->left_join_clauses, root), "a.x = b.y");
        EXPECT_EQ(root->equi_key_list, NIL);
        EXPECT_TRUE(bms_equal(b->outerjoinset, bms_add_member(bms_make_singleton(1), 2)));
        RestrictInfo *where = (RestrictInfo *)lthird(a->joininfo);
        EXPECT_TRUE(where->is_pushed_down);
        EXPECT_TRUE(where->outerjoin_delayed);
        EXPECT_FALSE(((RestrictInfo *)linitial(a->joininfo))->is_pushed_down);

        /* a LEFT JOIN b ON a.x = b.y WHERE a.x = 5: b.y = 5 derived, the
         * outer-join clause dropped */
        join->quals = (Node *)list_make1(IntClause((Node *)IntVar(1, 1), "=", (Node *)IntVar(2, 2)));
        top->quals = (Node *)list_make1(IntClause((Node *)IntVar(1, 1), "=", (Node *)IntConst(5)));
        root = Distributed(t, 2, (Node *)top);
        // A node fresh from makeNode has this flag false, so the test sets it by hand before
        // equalities are derived. Filtering b by 5 is valid here: every a row that survives has
        // a.x = 5, so other b rows could never match, and an a row without a match is still
        // null-extended.
        root->hasOuterJoins = true;
        generate_implied_equalities(root);
        EXPECT_EQ(ClausesText(find_base_rel(root, 1)->baserestrictinfo, root), "a.x = 5");
        EXPECT_EQ(ClausesText(find_base_rel(root, 2)->baserestrictinfo, root), "b.y = 5");
        EXPECT_EQ(find_base_rel(root, 1)->joininfo, NIL);
        EXPECT_EQ(root->left_join_clauses, NIL);

        join->jointype = JOIN_UNION;
        EXPECT_ZQ_ERROR(Distributed(t, 2, (Node *)top), ERRCODE_FEATURE_NOT_SUPPORTED,
                        "UNION JOIN is not implemented");
    });
}

TEST_F(PlannerTest, PredicateProofs)
{
    // The table itself is not used; the backend is needed because operators are looked up in the
    // catalog.
    WithTable([](Oid) {
        Node *x = (Node *)IntVar(1, 1);
        auto cmp = [&](const char *op, int v) { return (Node *)IntClause(x, op, (Node *)IntConst(v)); };
        NullTest *notnull = makeNode(NullTest);
        notnull->arg = (Expr *)x;
        notnull->nulltesttype = IS_NOT_NULL;
        // The descriptions read "clause implies predicate", the reverse of the field order. For
        // "x>5" from "x>=6" the constants decide, as 6 > 5 holds; from "x>=5" the test 5 > 5 fails
        // and nothing is proved. An OR clause must prove the predicate from each arm, whereas an
        // OR predicate needs just one arm, and an AND predicate is refuted as soon as one arm is,
        // as by 3 > 5 being false. An equality proves IS NOT NULL because it cannot be true for a
        // null.
        struct Case {
            const char *what;
            Node *predicate;
            Node *clause;
            bool implied;
            bool refuted;
        } cases[] = {
            {"x>10 implies x>5", cmp(">", 5), cmp(">", 10), true, false},
            {"x>=6 implies x>5", cmp(">", 5), cmp(">=", 6), true, false},
            {"x>=5 does not imply x>5", cmp(">", 5), cmp(">=", 5), false, false},
            {"x=7 implies x>5", cmp(">", 5), cmp("=", 7), true, false},
            {"x=3 implies x<5", cmp("<", 5), cmp("=", 3), true, false},
            {"x=150 refutes x<100", cmp("<", 100), cmp("=", 150), false, true},
            {"x=150 refutes x<>150", cmp("<>", 150), cmp("=", 150), false, true},
            {"x=3 implies x IS NOT NULL", (Node *)notnull, cmp("=", 3), true, false},
            {"x=1 implies x=1 OR x=2", (Node *)make_orclause(list_make2(cmp("=", 1), cmp("=", 2))),
             cmp("=", 1), true, false},
            {"x=1 OR x=2 implies x<5", cmp("<", 5),
             (Node *)make_orclause(list_make2(cmp("=", 1), cmp("=", 2))), true, false},
            {"x=3 refutes x>5 AND x<10",
             (Node *)make_andclause(list_make2(cmp(">", 5), cmp("<", 10))), cmp("=", 3), false,
             true},
        };
        for (const Case &c : cases) {
            // Both proofs run for every case, since failing to imply is not the same as refuting:
            // "x>=5" neither proves nor disproves "x>5".
            EXPECT_EQ(predicate_implied_by(list_make1(c.predicate), list_make1(c.clause)), c.implied)
                << c.what;
            EXPECT_EQ(predicate_refuted_by(list_make1(c.predicate), list_make1(c.clause)), c.refuted)
                << c.what;
        }
        /* an empty predicate is implied by anything, a predicate by nothing */
        EXPECT_TRUE(predicate_implied_by(NIL, NIL));
        EXPECT_TRUE(predicate_implied_by(NIL, list_make1(cmp("=", 1))));
        // With no known facts nothing can be proved, and on the next line an empty predicate,
        // which counts as true, cannot be refuted.
        EXPECT_FALSE(predicate_implied_by(list_make1(cmp("=", 1)), NIL));
        EXPECT_FALSE(predicate_refuted_by(NIL, list_make1(cmp("=", 1))));
        /* a RestrictInfo stands for its clause */
        EXPECT_TRUE(predicate_implied_by(list_make1(cmp(">", 5)),
                                         list_make1(make_restrictinfo((Expr *)cmp(">", 10), true,
                                                                      false, nullptr))));
    });
}

TEST_F(PlannerTest, RestrictInfoSidesAndOrArms)
{
    WithTable([](Oid t) {
        PlannerInfo *root = PlannerFor(
            list_make2(TableRte(t, "a", {"x", "y"}), TableRte(t, "b", {"x", "y"})));
        // A clause can join when its two sides use non-empty, disjoint sets of relations. "a.x =
        // b.y" has {1} and {2}. "a.x + b.y = 1" has {1, 2} and the empty set, and "a.x = a.y" has
        // {1} on both sides, so neither qualifies.
        struct Case {
            const char *what;
            Expr *clause;
            bool can_join;
        } cases[] = {
            {"a.x = b.y", IntClause((Node *)IntVar(1, 1), "=", (Node *)IntVar(2, 2)), true},
            {"a.x + b.y = 1",
             IntClause((Node *)IntClause((Node *)IntVar(1, 1), "+", (Node *)IntVar(2, 2)), "=",
                       (Node *)IntConst(1)),
             false},
            {"a.x = a.y", IntClause((Node *)IntVar(1, 1), "=", (Node *)IntVar(1, 2)), false},
        };
        for (const Case &c : cases)
            EXPECT_EQ(make_restrictinfo(c.clause, true, false, nullptr)->can_join, c.can_join)
                << c.what;

        Expr *arm1 = IntClause((Node *)IntVar(1, 1), "=", (Node *)IntConst(1));
        Expr *arm2 = make_andclause(
            list_make2(IntClause((Node *)IntVar(1, 1), ">", (Node *)IntConst(5)),
                       IntClause((Node *)IntVar(1, 2), "<", (Node *)IntConst(3))));
        RestrictInfo *rinfo = make_restrictinfo(make_orclause(list_make2(arm1, arm2)), true,
                                                false, nullptr);
        ASSERT_TRUE(restriction_is_or_clause(rinfo));
        // The orclause field mirrors the OR with RestrictInfos inside: a simple arm is wrapped
        // itself, while an AND arm stays an AND whose members are wrapped one by one. Code walking
        // the arms must handle both shapes.
        List *arms = ((BoolExpr *)rinfo->orclause)->args;
        EXPECT_TRUE(IsA(linitial(arms), RestrictInfo));
        ASSERT_TRUE(and_clause((Node *)lsecond(arms)));
        EXPECT_TRUE(IsA(linitial(((BoolExpr *)lsecond(arms))->args), RestrictInfo));
        EXPECT_TRUE(bms_equal(rinfo->required_relids, bms_make_singleton(1)));
        (void)root;
    });
}

TEST_F(PlannerTest, ExpressionPrinter)
{
    WithTable([](Oid t) {
        List *rtable = list_make1(TableRte(t, "a", {"x", "y"}));
        // INNER is a special relation number with no range-table entry, so the printer has no
        // column name to show and writes a question mark.
        Var *inner = IntVar(INNER, 1);
        BoolExpr *unknown = makeNode(BoolExpr);
        // Column 0 stands for the whole row and prints as "a.*". The operator number 424242 is not
        // in the catalog, so a placeholder takes the place of its name, and with no right operand
        // it is printed in prefix form. Node types the printer has no form for, and a null
        // pointer, give fixed text and not an error.
        struct Case {
            Node *expr;
            const char *text;
        } cases[] = {
            {nullptr, "<>"},
            {(Node *)IntVar(1, 2), "a.y"},
            {(Node *)IntVar(1, 0), "a.*"},
            {(Node *)inner, "INNER.?"},
            {(Node *)makeNullConst(INT4OID), "NULL"},
            {(Node *)IntClause((Node *)IntVar(1, 1), "=", (Node *)IntConst(-5)), "a.x = -5"},
            {(Node *)make_opclause(424242, BOOLOID, false, (Expr *)IntVar(1, 1), nullptr),
             "(invalid operator) a.x"},
            {(Node *)makeFuncExpr(F_INT4PL, INT4OID, list_make2(IntVar(1, 1), IntConst(1)),
                                  COERCE_EXPLICIT_CALL),
             "int4pl(a.x,1)"},
            {(Node *)unknown, "unknown expr"},
        };
        for (const Case &c : cases)
            EXPECT_STREQ(format_expr(c.expr, rtable), c.text);

        TargetEntry *tle = makeTargetEntry((Expr *)IntVar(1, 1), 1, pstrdup("x"), false);
        // A nonzero sort or group reference is printed in parentheses after the column name; the
        // earlier target lists left it at zero and show blanks there.
        tle->ressortgroupref = 2;
        EXPECT_STREQ(format_tl(list_make1(tle), rtable), "(\n\t1 x\t(2):\ta.x\n)\n");
        EXPECT_STREQ(format_pathkeys(NIL, rtable), "()\n");
    });
}

} // namespace
