// R-tree: the support functions of the box and polygon classes, the
// strategy map, insertion (the first root split, the choice of a subtree,
// balanced splits, oversized entries, parent keys), errors in the middle
// of an insertion, scans (exact results, mark and restore, this backend's
// own splits and deletions during a scan, dead entries) and bulk delete.
#include <algorithm>
#include <cmath>

#include "server/access/rtree/rtproc.h"
#include "server/foundation/palloc_typed.h"
#include "tests/unit/access/rtree_test_util.h"

namespace
{

/* ---- Support functions ---- */

/* A call through the function manager that may return null. */
Datum Call2(ZQFunction fn, Datum a, Datum b, bool *isnull)
{
    FmgrInfo flinfo{};
    flinfo.fn_addr = fn;
    flinfo.fn_nargs = 2;
    FunctionCallInfoData fcinfo;
    InitFunctionCallInfoData(fcinfo, &flinfo, 2, nullptr, nullptr);
    fcinfo.arg[0] = a;
    fcinfo.arg[1] = b;
    fcinfo.argnull[0] = fcinfo.argnull[1] = false;
    Datum result = FunctionCallInvoke(&fcinfo);
    *isnull = fcinfo.isnull;
    return result;
}

float SizeOf(ZQFunction fn, const void *key)
{
    float size = -1;
    DirectFunctionCall2(fn, PointerGetDatum(key), PointerGetDatum(&size));
    return size;
}

Polygon *Poly(const char *text)
{
    return (Polygon *)DatumGetPointer(DirectFunctionCall1(poly_in, CStringGetDatum(text)));
}

TEST(RtreeProcs, BoxUnionIntersectionAndSize)
{
    struct Case {
        const char *name;
        Box a, b;
        bool meet;
        float interSize;
    };
    const Case cases[] = {
        {"overlapping", make_box(0, 0, 2, 2), make_box(1, 1, 3, 3), true, 1},
        {"sharing an edge: a box of size 0", make_box(0, 0, 1, 1), make_box(1, 0, 2, 1), true, 0},
        {"sharing a corner", make_box(0, 0, 1, 1), make_box(1, 1, 2, 2), true, 0},
        {"apart", make_box(0, 0, 1, 1), make_box(2, 2, 3, 3), false, 0},
        {"nested", make_box(0, 0, 4, 4), make_box(1, 1, 2, 2), true, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        bool isnull = true;
        Datum u = Call2(rt_box_union, PointerGetDatum(&c.a), PointerGetDatum(&c.b), &isnull);
        ASSERT_FALSE(isnull);
        Box ub = geo_load<Box>(DatumGetPointer(u));
        EXPECT_TRUE(ub.low.x == std::min(c.a.low.x, c.b.low.x) &&
                    ub.high.y == std::max(c.a.high.y, c.b.high.y));
        Datum i = Call2(rt_box_inter, PointerGetDatum(&c.a), PointerGetDatum(&c.b), &isnull);
        EXPECT_EQ(isnull, !c.meet);
        EXPECT_EQ(DatumGetPointer(i) == nullptr, !c.meet);
        if (c.meet) {
            EXPECT_EQ(SizeOf(rt_box_size, DatumGetPointer(i)), c.interSize);
        }
    }
    /* The size of a null pointer is 0; a union with itself is an equal box
     * in new memory. */
    EXPECT_EQ(SizeOf(rt_box_size, nullptr), 0.0f);
    Box a = make_box(1, 2, 4, 6);
    EXPECT_EQ(SizeOf(rt_box_size, &a), 12.0f);
    Datum self = DirectFunctionCall2(rt_box_union, PointerGetDatum(&a), PointerGetDatum(&a));
    EXPECT_NE(DatumGetPointer(self), (void *)&a);
    EXPECT_EQ(memcmp(DatumGetPointer(self), &a, sizeof(Box)), 0);
}

/* The union is the key covering both boxes: each range from the least to
 * the greatest coordinate of either corner, NaN left out unless it is all
 * there is.  A box without a positive width and height has no area. */
TEST(RtreeProcs, UnionCoversCornersAndLeavesNaNOut)
{
    auto box = [](double hx, double hy, double lx, double ly) { return Box{{hx, hy}, {lx, ly}}; };
    struct Case {
        const char *name;
        Box a, b, expected;
        float size;
    };
    const Case cases[] = {
        {"NaN first", box(NAN, NAN, NAN, NAN), box(2, 2, 1, 1), box(2, 2, 1, 1), 1},
        {"NaN second", box(2, 2, 1, 1), box(NAN, NAN, NAN, NAN), box(2, 2, 1, 1), 1},
        {"NaN in one corner", box(5, 5, NAN, 0), box(2, 2, 1, 1), box(5, 5, 1, 0), 20},
        {"NaN everywhere", box(NAN, 1, NAN, 0), box(NAN, 3, NAN, 2), box(NAN, 3, NAN, 0), 0},
        {"corners out of order", box(0, 0, 4, 4), box(1, 1, 1, 1), box(4, 4, 0, 0), 16},
        {"infinite", box(INFINITY, 1, 0, 0), box(1, 1, -INFINITY, 0),
         box(INFINITY, 1, -INFINITY, 0), INFINITY},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Datum u = DirectFunctionCall2(rt_box_union, PointerGetDatum(&c.a), PointerGetDatum(&c.b));
        Box ub = geo_load<Box>(DatumGetPointer(u));
        EXPECT_EQ(memcmp(&ub, &c.expected, sizeof(Box)), 0)
            << ub.high.x << " " << ub.high.y << " " << ub.low.x << " " << ub.low.y;
        EXPECT_EQ(SizeOf(rt_box_size, &ub), c.size);
    }
}

TEST(RtreeProcs, PolygonKeysAreBoxesWithoutPoints)
{
    Polygon *tri = Poly("((0,0),(4,0),(0,4))");
    Polygon *flat = Poly("((5,1),(9,1))");
    bool isnull = true;
    auto *u = (Polygon *)DatumGetPointer(
        Call2(rt_poly_union, PointerGetDatum(tri), PointerGetDatum(flat), &isnull));
    ASSERT_FALSE(isnull);
    EXPECT_EQ(u->size, RT_POLY_KEY_SIZE);
    EXPECT_EQ(u->point_count, 0);
    Box ub = poly_bound_box(u);
    EXPECT_TRUE(ub.low.x == 0 && ub.low.y == 0 && ub.high.x == 9 && ub.high.y == 4);
    /* Zero-filled behind the box. */
    EXPECT_EQ(std::count((char *)u + POLYGON_POINTS, (char *)u + RT_POLY_KEY_SIZE, 0),
              RT_POLY_KEY_SIZE - POLYGON_POINTS);
    EXPECT_EQ(SizeOf(rt_poly_size, u), 36.0f);
    /* A polygon whose box has no height has size 0, and so has none. */
    EXPECT_EQ(SizeOf(rt_poly_size, flat), 0.0f);
    EXPECT_EQ(SizeOf(rt_poly_size, nullptr), 0.0f);

    auto *i = (Polygon *)DatumGetPointer(
        Call2(rt_poly_inter, PointerGetDatum(tri), PointerGetDatum(u), &isnull));
    ASSERT_FALSE(isnull);
    EXPECT_EQ(i->point_count, 0);
    EXPECT_EQ(SizeOf(rt_poly_size, i), 16.0f);
    Call2(rt_poly_inter, PointerGetDatum(tri), PointerGetDatum(Poly("((6,6),(7,7),(6,7))")),
          &isnull);
    EXPECT_TRUE(isnull);

    /* A key without points contains what its box contains. */
    Polygon *inside = Poly("((7,2),(8,2),(8,3))");
    EXPECT_TRUE(DatumGetBool(
        DirectFunctionCall2(poly_contain, PointerGetDatum(u), PointerGetDatum(inside))));
    EXPECT_FALSE(DatumGetBool(
        DirectFunctionCall2(poly_contain, PointerGetDatum(tri), PointerGetDatum(inside))));
    EXPECT_FALSE(DatumGetBool(DirectFunctionCall2(poly_contain, PointerGetDatum(u),
                                                  PointerGetDatum(Poly("((7,2),(10,2),(8,3))")))));
}

/* ---- Strategy map ---- */

TEST(RtreeStrategyMap, FollowsTheTable)
{
    struct Row {
        StrategyNumber strategy, internal;
        bool negate;
    };
    const Row rows[] = {{1, 4, true},  {2, 5, true},   {3, 3, false}, {4, 1, true},
                        {5, 2, true},  {6, 7, false},  {7, 7, false}, {8, 3, false},
                        {9, 11, true}, {10, 12, true}, {11, 9, true}, {12, 10, true}};
    for (const Row &r : rows) {
        EXPECT_EQ(RTMapToInternalOperator(r.strategy), r.internal) << r.strategy;
        EXPECT_EQ(RTMapToInternalNegate(r.strategy), r.negate) << r.strategy;
    }
}

/* Whatever a leaf box passes, every inner key holding it passes the
 * mapped test: a scan never prunes a subtree with a match. */
TEST(RtreeStrategyMap, InnerTestKeepsEveryLeafMatch)
{
    std::mt19937 rng(5);
    std::uniform_real_distribution<double> grow(0, 3);
    for (int i = 0; i < 3000; i++) {
        Box b = random_box(rng, 10, 3);
        Box k = make_box(b.low.x - grow(rng), b.low.y - grow(rng), b.high.x + grow(rng),
                         b.high.y + grow(rng));
        Box q = i % 10 == 0 ? b : random_box(rng, 10, 4);
        for (uint16 s = 1; s <= RTNStrategies; s++) {
            if (!box_strategy_holds(s, b, q))
                continue;
            bool inner = box_strategy_holds(RTMapToInternalOperator(s), k, q);
            ASSERT_NE(inner, RTMapToInternalNegate(s)) << "strategy " << s;
        }
    }
}

/* ---- Insertion ---- */

/* A box in cluster n % 1600 of a 40 x 40 grid over [0, 1000)^2. */
Box Clustered(std::mt19937 &rng, int n)
{
    double cx = (n % 40) * 25.0, cy = (n / 40 % 40) * 25.0;
    Box b = random_box(rng, 20, 2);
    return make_box(cx + b.low.x, cy + b.low.y, cx + b.high.x, cy + b.high.y);
}

class RtreeInsertTest : public RtreeTest
{
  protected:
    /* A new empty index of its own in index_. */
    void FreshIndex()
    {
        index_ = MakeIndex("ri", nextOid_++, table_, {1}, {opclass_oid("rtree", "box_ops")}, false,
                           am_oid("rtree"));
        BuildIndex(table_, index_);
        boxes_.clear();
    }

    int Entries(BlockNumber blkno) { return int(Children(blkno).size()); }

    Oid nextOid_ = 16400;
};

/* The first split of the root leaf moves its entries to blocks 1 and 2 and
 * makes block 0 their parent; seed 1 goes left, seed 2 right, and entries
 * that prefer no side are shared out evenly. */
TEST_F(RtreeInsertTest, FirstRootSplit)
{
    struct Case {
        const char *name;
        bool identical;
    };
    for (Case c : {Case{"distinct boxes", false}, Case{"identical boxes", true}}) {
        SCOPED_TRACE(c.name);
        FreshIndex();
        int n = 0;
        while (RelationGetNumberOfBlocks(index_) == 1) {
            Insert(c.identical ? make_box(1, 1, 2, 2)
                               : make_box(n % 20, n / 20, n % 20 + 1.5, n / 20 + 1.5),
                   n);
            n++;
        }
        EXPECT_EQ(n, 186);
        bool leaf = true;
        EXPECT_EQ(Children(RT_ROOT_BLKNO, &leaf), (std::vector<BlockNumber>{1, 2}));
        EXPECT_FALSE(leaf);
        int left = Entries(1), right = Entries(2);
        EXPECT_EQ(left + right, n);
        Shape s = Walk();
        EXPECT_TRUE(s.sound);
        EXPECT_EQ(s.depth, 1);
        if (c.identical) {
            EXPECT_LE(std::abs(left - right), 2);
            /* The seeds are the first two entries. */
            std::vector<BlockNumber> l = Children(1), r = Children(2);
            EXPECT_EQ(l[0], 1u);
            EXPECT_EQ(r[0], 1u);
            Buffer lb = ReadBuffer(index_, 1), rb = ReadBuffer(index_, 2);
            EXPECT_EQ(ItemPointerGetOffsetNumber(&RTPageGetItem(BufferGetPage(lb), 1)->t_tid), 1);
            EXPECT_EQ(ItemPointerGetOffsetNumber(&RTPageGetItem(BufferGetPage(rb), 1)->t_tid), 2);
            ReleaseBuffer(lb);
            ReleaseBuffer(rb);
        }
        Box all = make_box(-1, -1, 100, 100);
        EXPECT_EQ(Keys(Scan(3, all)), Expected(3, all));
    }
}

/* The choice of a subtree stops at the first entry whose key already holds
 * the new key, even when a later one holds it more tightly. */
TEST_F(RtreeInsertTest, ChooseStopsAtTheFirstEntryWithoutGrowth)
{
    char page[BLCKSZ];
    RTInitPage(page, 0);
    const Box keys[] = {make_box(20, 20, 30, 30), make_box(0, 0, 100, 100), make_box(4, 4, 6, 6),
                        make_box(0, 0, 50, 50)};
    for (const Box &k : keys) {
        IndexTuple itup = rt_inner_entry(index_, geo_datum(k), 7);
        PageAddItem(page, (Item)itup, IndexTupleSize(itup),
                    OffsetNumber(PageGetMaxOffsetNumber(page) + 1), ITEM_USED);
    }
    Rtstate state;
    initRtstate(&state, index_);
    struct Case {
        Box key;
        OffsetNumber chosen;
    };
    const Case cases[] = {{make_box(5, 5, 5.5, 5.5), 2},
                          {make_box(25, 25, 26, 26), 1},
                          /* Growth everywhere: the least. */
                          {make_box(-5, -5, -4, -4), 3},
                          {make_box(90, 90, 110, 110), 2}};
    for (const Case &c : cases) {
        Box k = c.key;
        EXPECT_EQ(rtchoose(&state, page, PointerGetDatum(&k)), c.chosen);
    }
}

/* A parent key grows to hold a new entry even when its area, a float,
 * cannot show the growth: searches that descend only into keys containing
 * the query still find the entry. */
TEST_F(RtreeInsertTest, ParentKeyGrowsBelowTheAreaPrecision)
{
    Insert(make_box(0, 0, 1000, 1000), 0);
    std::mt19937 rng(3);
    for (int n = 1; n < 400; n++)
        Insert(random_box(rng, 990, 5), n);
    ASSERT_EQ(Walk().depth, 1);
    Box x = make_box(0, 0, 1000 + 1e-5, 1000);
    ItemPointerData tid = Insert(x, 400);
    EXPECT_TRUE(Walk().sound);
    for (uint16 strategy : {6, 7}) {
        std::vector<ItemPointerData> found = Scan(strategy, x);
        EXPECT_EQ(
            std::count_if(found.begin(), found.end(),
                          [&](const ItemPointerData &t) { return ItemPointerEquals(&t, &tid); }),
            1)
            << "strategy " << strategy;
        EXPECT_EQ(Keys(found), Expected(strategy, x));
    }
}

/* An entry whose rounded size and line pointer exceed the 8168 usable
 * bytes is refused, even by an empty leaf; the largest that fits goes in,
 * two of them on a page each. */
TEST_F(RtreeInsertTest, OversizedEntryRefusedEvenOnAnEmptyLeaf)
{
    Relation ptable = MakeTable("p", 16390, {POLYGONOID});
    Relation pindex = MakeIndex("rp", 16391, ptable, {1}, {opclass_oid("rtree", "poly_ops")}, false,
                                am_oid("rtree"));
    BuildIndex(ptable, pindex);
    Commit();
    Begin();
    std::mt19937 rng(9);
    std::uniform_real_distribution<double> coord(0, 1000);
    /* A polygon value of the given byte length (points random, so it does
     * not compress). */
    auto polygon = [&](int32 size) {
        auto *poly = palloc0_sized<Polygon>(size_t(size));
        poly->size = size;
        poly->point_count = (size - POLYGON_POINTS) / int32(sizeof(Point));
        for (int i = 0; i < poly->point_count; i++)
            poly_set_point(poly, i, point_construct(coord(rng), coord(rng)));
        make_bound_box(poly);
        return PointerGetDatum(poly);
    };
    bool isnull = false;
    ItemPointerData tid;
    ItemPointerSet(&tid, 1, 1);
    /* 8 + 8157 = 8165 bytes, rounded to 8168, plus its line pointer. */
    Datum big = polygon(8157);
    ErrorData *e =
        zq_catch_error([&] { index_insert(pindex, &big, &isnull, &tid, ptable, false); });
    ASSERT_NE(e, nullptr);
    EXPECT_STREQ(e->message, "index row size 8172 exceeds rtree maximum, 8168");
    EXPECT_EQ(zq_sqlstate_text(e->sqlerrcode), "54000");
    EXPECT_STREQ(e->hint, "Values larger than a buffer page cannot be indexed.");
    FreeErrorData(e);
    AbortAfterError();
    EXPECT_EQ(RelationGetNumberOfBlocks(pindex), 1u);

    for (int n = 1; n <= 2; n++) {
        Datum fits = polygon(8156);
        ItemPointerSet(&tid, 1, OffsetNumber(n));
        EXPECT_TRUE(index_insert(pindex, &fits, &isnull, &tid, ptable, false));
    }
    EXPECT_EQ(RelationGetNumberOfBlocks(pindex), 3u);
}

/* Rows with a null key are not indexed. */
TEST_F(RtreeInsertTest, NullKeyIsNotIndexed)
{
    Datum d = (Datum)0;
    bool isnull = true;
    ItemPointerData tid;
    ItemPointerSet(&tid, 1, 1);
    EXPECT_FALSE(index_insert(index_, &d, &isnull, &tid, table_, false));
    EXPECT_TRUE(ScanTids(table_, index_, {}).empty());
}

/* Clustered boxes build a tree of three levels: it stays balanced with
 * exact covering keys, and scans of every strategy return exactly the
 * matching entries; a scan without keys returns them all. */
TEST_F(RtreeTest, InsertsKeepTheTreeSoundAndScansExact)
{
    std::mt19937 rng(7);
    for (int n = 0; n < 40000; n++)
        Insert(Clustered(rng, n), n);
    Shape s = Walk();
    EXPECT_TRUE(s.sound);
    EXPECT_EQ(s.depth, 2);
    EXPECT_EQ(s.leafEntries, 40000);

    for (int i = 0; i < 10; i++) {
        Box q = random_box(rng, 1000, 60);
        for (uint16 strategy = 1; strategy <= RTNStrategies; strategy++) {
            SCOPED_TRACE(strategy);
            ASSERT_EQ(Keys(Scan(strategy, q)), Expected(strategy, q));
        }
    }
    Box one = boxes_.begin()->second;
    for (uint16 strategy : {6, 7, 8}) {
        EXPECT_EQ(Keys(Scan(strategy, one)), Expected(strategy, one));
    }
    EXPECT_EQ(ScanTids(table_, index_, {}).size(), 40000u);
}

/* ---- Errors in the middle of an insertion ---- */

int unionCalls = 0;
int unionFailsAt = 0;

Datum failing_box_union(ZQ_FUNCTION_ARGS)
{
    if (++unionCalls == unionFailsAt)
        ereport(ERROR, (errmsg("union fails")));
    return rt_box_union(fcinfo);
}

/* An insertion that splits a leaf under a parent whose key must grow, with
 * its union failing at call k for each k: the index is left exactly as it
 * was (a block taken for a new page stays new at the end of the file), and
 * the insertion that then succeeds takes those blocks. */
TEST_F(RtreeTest, AnErrorAnywhereInAnInsertionChangesNothing)
{
    std::mt19937 rng(7);
    for (int n = 0; n < 40000; n++)
        Insert(Clustered(rng, n), n);
    ASSERT_EQ(Walk().depth, 2);
    Commit();
    Begin();

    /* A new entry outside every key whose leaf is full. */
    Rtstate state;
    initRtstate(&state, index_);
    state.boxes = false;
    state.unionFn.fn_addr = failing_box_union;
    Box x = make_box(1000, 1000, 1001, 1001);
    Datum d = geo_datum(x);
    bool isnull = false;
    auto entry = [&] {
        IndexTuple itup = index_form_tuple(RelationGetDescr(index_), &d, &isnull);
        ItemPointerSet(&itup->t_tid, 900, 1);
        return itup;
    };
    Box far = make_box(999, 999, 1002, 1002);
    /* Its leaf: the one of the box nearest the far corner, filled with
     * copies of that box. */
    Box corner = boxes_.begin()->second;
    for (const auto &[key, b] : boxes_)
        if (b.high.x + b.high.y > corner.high.x + corner.high.y)
            corner = b;
    int n = 40000;
    bool full = false;
    for (int i = 0; i < 1000 && !full; i++) {
        Rtstate plain;
        initRtstate(&plain, index_);
        Buffer root = ReadBuffer(index_, RT_ROOT_BLKNO);
        OffsetNumber off = rtchoose(&plain, BufferGetPage(root), PointerGetDatum(&x));
        BlockNumber mid =
            ItemPointerGetBlockNumber(&RTPageGetItem(BufferGetPage(root), off)->t_tid);
        ReleaseBuffer(root);
        Buffer midbuf = ReadBuffer(index_, mid);
        off = rtchoose(&plain, BufferGetPage(midbuf), PointerGetDatum(&x));
        BlockNumber target =
            ItemPointerGetBlockNumber(&RTPageGetItem(BufferGetPage(midbuf), off)->t_tid);
        ReleaseBuffer(midbuf);
        Buffer leaf = ReadBuffer(index_, target);
        full = PageGetFreeSpace(BufferGetPage(leaf)) < sizeof(IndexTupleData) + sizeof(Box);
        ReleaseBuffer(leaf);
        if (!full)
            Insert(corner, n++);
    }
    ASSERT_TRUE(full);
    Commit();
    Begin();

    /* How many union calls the insertion makes. */
    std::vector<std::string> before = Pages();
    unionCalls = 0;
    unionFailsAt = -1;
    ErrorData *e = zq_catch_error([&] { rtdoinsert(index_, entry(), &state, true); });
    ASSERT_EQ(e, nullptr);
    int total = unionCalls;
    ASSERT_GT(total, 1000);
    PutPages(before);

    std::vector<int> points;
    for (int k = 1; k <= total; k++)
        if (k <= 300 || k > total - 700 || k % 997 == 0)
            points.push_back(k);
    for (int k : points) {
        SCOPED_TRACE(k);
        unionCalls = 0;
        unionFailsAt = k;
        e = zq_catch_error([&] { rtdoinsert(index_, entry(), &state, true); });
        ASSERT_NE(e, nullptr);
        EXPECT_STREQ(e->message, "union fails");
        FreeErrorData(e);
        AbortAfterError();
        ASSERT_TRUE(UnchangedButNewBlocks(before));
    }
    BlockNumber grown = RelationGetNumberOfBlocks(index_);
    unionFailsAt = -1;
    rtdoinsert(index_, entry(), &state, true);
    /* The split's pages were the blocks left new. */
    EXPECT_EQ(RelationGetNumberOfBlocks(index_), grown);
    for (std::string &p : Pages())
        EXPECT_FALSE(PageIsNew(p.data()));
    boxes_[tid_key(entry()->t_tid)] = x;
    Shape s = Walk();
    EXPECT_TRUE(s.sound);
    EXPECT_EQ(s.leafEntries, int(boxes_.size()));
    EXPECT_EQ(Keys(Scan(3, far)), Expected(3, far));
}

/* ---- Scans ---- */

/* Mark and restore, batches (BoxIndexTest). */
TEST_F(RtreeTest, MarkRestoreAndBatches)
{
    CheckMarkRestoreAndBatches();
}

/* While a scan is open, this backend's insertions split the leaf it stands
 * on, pages it has still to visit, the root and an inner page: the scan
 * returns every entry that matched when it began exactly once, and so does
 * a restore to a mark taken before the splits. */
TEST_F(RtreeTest, OwnSplitsDuringAScan)
{
    std::mt19937 rng(13);
    int n = 0;
    /* A root of 175 leaves. */
    for (;;) {
        bool leaf = true;
        size_t entries = Children(RT_ROOT_BLKNO, &leaf).size();
        if (!leaf && entries >= 175)
            break;
        Insert(Clustered(rng, n), n);
        n++;
    }
    ASSERT_EQ(Walk().depth, 1);

    Box w = make_box(0, 0, 600, 1000);
    std::multiset<uint64> atStart = Expected(3, w);
    ScanKeyData key = StrategyKey(3, w);
    IndexScanDescriptor scan = index_beginscan(table_, index_, SnapshotNow, 1, &key);
    std::vector<uint64> first;
    for (int i = 0; i < 10; i++) {
        ASSERT_TRUE(index_getnext_indexitem(scan, ForwardScanDirection));
        first.push_back(tid_key(scan->xs_ctup.t_self));
    }
    index_markpos(scan);
    BlockNumber standsOn = ItemPointerGetBlockNumber(&scan->currentItemData);

    /* Its leaf splits: boxes go in that the descent takes to it. */
    Rtstate plain;
    initRtstate(&plain, index_);
    Buffer root = ReadBuffer(index_, RT_ROOT_BLKNO);
    Box cover{};
    for (OffsetNumber off = 1; off <= PageGetMaxOffsetNumber(BufferGetPage(root)); off++) {
        IndexTuple itup = RTPageGetItem(BufferGetPage(root), off);
        if (ItemPointerGetBlockNumber(&itup->t_tid) == standsOn)
            cover = geo_load<Box>(DatumGetPointer(RTEntryKey(itup)));
    }
    std::uniform_real_distribution<double> fx(cover.low.x, cover.high.x),
        fy(cover.low.y, cover.high.y);
    bool split = false;
    for (int i = 0; i < 20000 && !split; i++) {
        double x = fx(rng), y = fy(rng);
        Box b = make_box(x, y, x + 0.1, y + 0.1);
        OffsetNumber off = rtchoose(&plain, BufferGetPage(root), PointerGetDatum(&b));
        if (ItemPointerGetBlockNumber(&RTPageGetItem(BufferGetPage(root), off)->t_tid) != standsOn)
            continue;
        ReleaseBuffer(root);
        size_t before = Children(standsOn).size();
        Insert(b, n++);
        split = Children(standsOn).size() < before;
        root = ReadBuffer(index_, RT_ROOT_BLKNO);
    }
    ReleaseBuffer(root);
    ASSERT_TRUE(split);
    /* Then the root, then an inner page under it. */
    auto depth = [&] {
        int d = 0;
        bool isleaf = false;
        for (BlockNumber blk = RT_ROOT_BLKNO;; d++) {
            std::vector<BlockNumber> c = Children(blk, &isleaf);
            if (isleaf)
                return d;
            blk = c[0];
        }
    };
    while (depth() == 1)
        Insert(random_box(rng, 600, 4), n++);
    ASSERT_EQ(Children(RT_ROOT_BLKNO).size(), 2u);
    while (Children(RT_ROOT_BLKNO).size() == 2)
        Insert(random_box(rng, 600, 4), n++);

    std::vector<uint64> rest;
    while (index_getnext_indexitem(scan, ForwardScanDirection))
        rest.push_back(tid_key(scan->xs_ctup.t_self));
    index_restrpos(scan);
    std::vector<uint64> fromMark;
    while (index_getnext_indexitem(scan, ForwardScanDirection))
        fromMark.push_back(tid_key(scan->xs_ctup.t_self));
    index_endscan(scan);
    EXPECT_EQ(std::multiset<uint64>(rest.begin(), rest.end()),
              std::multiset<uint64>(fromMark.begin(), fromMark.end()));

    std::vector<uint64> all = first;
    all.insert(all.end(), rest.begin(), rest.end());
    std::multiset<uint64> returned(all.begin(), all.end());
    std::set<uint64> distinct(all.begin(), all.end());
    EXPECT_EQ(distinct.size(), all.size()) << "an entry came twice";
    std::multiset<uint64> now = Expected(3, w);
    for (uint64 k : atStart)
        EXPECT_EQ(returned.count(k), 1u);
    for (uint64 k : returned)
        EXPECT_EQ(now.count(k), 1u);
    EXPECT_TRUE(Walk().sound);
}

/* A bulk delete while a scan stands on a leaf: the scan's later entries
 * keep pointing at their own line pointers there. */
TEST_F(RtreeTest, DeletionsDuringAScanKeepItsPositions)
{
    for (int n = 0; n < 150; n++)
        Insert(make_box(n, 0, n + 0.5, 0.5), n);
    IndexScanDescriptor scan = index_beginscan(table_, index_, SnapshotNow, 0, nullptr);
    std::vector<ItemPointerData> seen;
    for (int i = 0; i < 60; i++) {
        ASSERT_TRUE(index_getnext_indexitem(scan, ForwardScanDirection));
        seen.push_back(scan->xs_ctup.t_self);
    }
    /* Every third entry goes, before and after the scan's place. */
    std::set<uint64> gone;
    for (const auto &[key, b] : boxes_)
        if (int(b.low.x) % 3 == 0)
            gone.insert(key);
    pfree(BulkDelete(index_, gone));
    int checked = 0;
    while (index_getnext_indexitem(scan, ForwardScanDirection)) {
        seen.push_back(scan->xs_ctup.t_self);
        if (gone.count(tid_key(scan->xs_ctup.t_self)))
            continue;
        Buffer buf = ReadBuffer(index_, ItemPointerGetBlockNumber(&scan->currentItemData));
        IndexTuple itup =
            RTPageGetItem(BufferGetPage(buf), ItemPointerGetOffsetNumber(&scan->currentItemData));
        EXPECT_TRUE(ItemPointerEquals(&itup->t_tid, &scan->xs_ctup.t_self));
        ReleaseBuffer(buf);
        checked++;
    }
    index_endscan(scan);
    EXPECT_EQ(checked, 60);
    EXPECT_EQ(seen.size(), 150u);
    EXPECT_EQ(ScanTids(table_, index_, {}).size(), 150u - gone.size());
}

/* An entry reported dead is marked; scans that ignore dead entries skip
 * it, others still return it. */
TEST_F(RtreeTest, DeadEntriesAreMarkedAndSkipped)
{
    for (int n = 0; n < 400; n++)
        Insert(make_box(n, 0, n + 0.5, 0.5), n);
    Box narrow = make_box(10, 0, 10.2, 0.2);
    ScanKeyData nkey = StrategyKey(3, narrow);
    IndexScanDescriptor scan = index_beginscan(table_, index_, SnapshotNow, 1, &nkey);
    ASSERT_TRUE(index_getnext_indexitem(scan, ForwardScanDirection));
    ItemPointerData victim = scan->xs_ctup.t_self;
    scan->kill_prior_tuple = true;
    EXPECT_FALSE(DatumGetBool(DirectFunctionCall2(rtgettuple, PointerGetDatum(scan),
                                                  Int32GetDatum(ForwardScanDirection))));
    index_endscan(scan);

    Box q = make_box(0, 0, 400, 1);
    std::vector<ItemPointerData> found = Scan(3, q);
    EXPECT_EQ(found.size(), Expected(3, q).size() - 1);
    for (const ItemPointerData &t : found)
        EXPECT_FALSE(ItemPointerEquals(&t, &victim));
    ScanKeyData key = StrategyKey(3, q);
    scan = index_beginscan_multi(index_, SnapshotNow, 1, &key);
    scan->ignore_killed_tuples = false;
    std::vector<ItemPointerData> tids(500);
    int32 got = 0;
    index_getmulti(scan, tids.data(), 500, &got);
    index_endscan(scan);
    EXPECT_EQ(size_t(got), Expected(3, q).size());
}

/* An aborted transaction's open scan leaves no entry in the registry. */
TEST_F(RtreeTest, AbortForgetsOpenScans)
{
    Insert(make_box(0, 0, 1, 1), 1);
    int before = zq_rtree::registered_scan_count();
    ScanKeyData key = StrategyKey(3, make_box(0, 0, 2, 2));
    IndexScanDescriptor scan = index_beginscan(table_, index_, SnapshotNow, 1, &key);
    ASSERT_TRUE(index_getnext_indexitem(scan, ForwardScanDirection));
    EXPECT_EQ(zq_rtree::registered_scan_count(), before + 1);
    Abort();
    EXPECT_EQ(zq_rtree::registered_scan_count(), before);
    Begin();
}

/* A bulk delete removes the entries of dead rows and counts; parent keys
 * stay as wide as they were, and later insertions under them work. */
TEST_F(RtreeTest, BulkDeleteRemovesEntriesAndKeepsKeys)
{
    std::mt19937 rng(11);
    for (int n = 0; n < 6000; n++)
        Insert(random_box(rng, 400, 2), n);
    std::vector<std::string> root = {Pages()[0]};
    std::set<uint64> gone;
    for (const auto &[key, b] : boxes_)
        if (b.low.x < 200)
            gone.insert(key);
    IndexBulkDeleteStats *stats = BulkDelete(index_, gone);
    EXPECT_EQ(stats->tuples_removed, double(gone.size()));
    EXPECT_EQ(stats->num_index_tuples, double(boxes_.size() - gone.size()));
    EXPECT_EQ(stats->num_pages, RelationGetNumberOfBlocks(index_));
    pfree(stats);
    EXPECT_EQ(Pages()[0], root[0]);
    Box region = make_box(-10, -10, 500, 500);
    EXPECT_EQ(Keys(Scan(3, region)), Expected(3, region, gone));
    for (const auto &k : gone)
        boxes_.erase(k);
    for (int n = 6000; n < 9000; n++)
        Insert(random_box(rng, 400, 2), n);
    EXPECT_TRUE(Walk().sound);
    EXPECT_EQ(Keys(Scan(3, region)), Expected(3, region));
}

} // namespace
