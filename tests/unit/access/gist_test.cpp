// GiST: the box class's support procedures, insertion with splits at every
// level, errors in the middle of a splitting insertion, scans (exact
// results, mark and restore, dead entries), the scan registry at abort,
// and vacuum.
#include "server/foundation/fmgrprotos.h"
#include "server/foundation/miscadmin.h"
#include "server/foundation/palloc_typed.h"
#include "tests/unit/access/gist_test_util.h"

namespace
{

/* ---- The box class's procedures ---- */

/* A page formatted as a leaf or an inner page, for entries to point at. */
struct FakePage {
    char bytes[BLCKSZ];
    explicit FakePage(uint32 flags)
    {
        PageInit(bytes, BLCKSZ, sizeof(GistPageTrailer));
        GistPageGetTrailer(bytes)->flags = flags;
    }
};

bool consistent(const Box *key, Page page, const Box *query, int strategy)
{
    GistEntry e;
    gistentryinit(e, PointerGetDatum(key), nullptr, page, 1, sizeof(Box), false);
    return DatumGetBool(DirectFunctionCall4(gist_box_consistent, PointerGetDatum(&e),
                                            PointerGetDatum(query), Int32GetDatum(strategy),
                                            ObjectIdGetDatum(InvalidOid)));
}

/* The class's union of two boxes (and the size it reports). */
Box box_union(const Box &a, const Box &b, int *sizep = nullptr)
{
    auto *evec = palloc_sized<GistEntryArray>(GistEntryArraySize(2));
    evec->n = 2;
    gistentryinit(evec->vector[0], PointerGetDatum(&a), nullptr, nullptr, 0, sizeof(Box), false);
    gistentryinit(evec->vector[1], PointerGetDatum(&b), nullptr, nullptr, 0, sizeof(Box), false);
    int size = 0;
    Datum u = DirectFunctionCall2(gist_box_union, PointerGetDatum(evec), PointerGetDatum(&size));
    if (sizep != nullptr)
        *sizep = size;
    Box result = geo_load<Box>(DatumGetPointer(u));
    pfree(DatumGetPointer(u));
    pfree(evec);
    return result;
}

/* Whatever a leaf box passes, every inner key holding it passes: a scan
 * never prunes a subtree with a match.  Leaves test the box predicates.
 * Boxes and queries are ordinary, or have coordinates that are NaN,
 * infinite, huge or closer than the tolerance. */
TEST(GistBoxProcs, InnerTestKeepsEveryLeafMatch)
{
    FakePage leaf(GIST_LEAF), inner(0);
    std::mt19937 rng(5);
    for (int i = 0; i < 6000; i++) {
        Box b = i % 2 ? random_box(rng, 10, 3) : edge_box(rng);
        Box k = box_union(b, i % 3 ? random_box(rng, 10, 3) : edge_box(rng));
        Box q = i % 10 == 0 ? b : i % 2 ? random_box(rng, 10, 4) : edge_box(rng);
        for (int s = 1; s <= 12; s++) {
            bool atLeaf = consistent(&b, leaf.bytes, &q, s);
            ASSERT_EQ(atLeaf, box_strategy_holds(uint16(s), b, q)) << "strategy " << s;
            if (atLeaf) {
                ASSERT_TRUE(consistent(&k, inner.bytes, &q, s)) << "strategy " << s;
            }
        }
    }
    /* Unknown strategies and missing keys or queries match nothing. */
    Box b = make_box(0, 0, 1, 1);
    for (Page p : {leaf.bytes, inner.bytes}) {
        EXPECT_FALSE(consistent(&b, p, &b, 0));
        EXPECT_FALSE(consistent(&b, p, &b, 13));
        EXPECT_FALSE(consistent(nullptr, p, &b, 3));
        EXPECT_FALSE(consistent(&b, p, nullptr, 3));
    }
}

/* Runs picksplit over the boxes; the two sides as entry-number lists. */
std::pair<std::vector<int>, std::vector<int>> picksplit(const std::vector<Box> &boxes,
                                                        GistSplitPlan *v)
{
    int m = int(boxes.size());
    auto *evec = palloc_sized<GistEntryArray>(GistEntryArraySize(m + 1));
    evec->n = m + 1;
    for (int i = 0; i < m; i++)
        gistentryinit(evec->vector[i + 1], PointerGetDatum(&boxes[i]), nullptr, nullptr,
                      OffsetNumber(i + 1), sizeof(Box), false);
    memset(v, 0, sizeof(*v));
    DirectFunctionCall2(gist_box_picksplit, PointerGetDatum(evec), PointerGetDatum(v));
    pfree(evec);
    return {std::vector<int>(v->left, v->left + v->nleft),
            std::vector<int>(v->right, v->right + v->nright)};
}

TEST(GistBoxProcs, PicksplitSharesOutEveryEntryOnce)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char *name;
        std::vector<Box> boxes;
        std::vector<int> left; /* expected left side, when fixed */
    };
    std::vector<Case> cases;
    cases.push_back(
        {"equal boxes: the first half left", std::vector<Box>(7, make_box(1, 1, 2, 2)), {1, 2, 3}});
    std::vector<Box> clusters;
    for (int i = 0; i < 20; i++)
        clusters.push_back(i % 2 ? make_box(100 + i, 0, 101 + i, 50) : make_box(i, 0, i + 1, 50));
    cases.push_back({"two clusters apart in x: split between them",
                     clusters,
                     {1, 3, 5, 7, 9, 11, 13, 15, 17, 19}});
    /* A first box of coordinates that are not numbers makes the page's
     * union one that no comparison can place a box against: still two
     * sides. */
    std::vector<Box> nans{Box{{nan, nan}, {nan, nan}}};
    for (int i = 0; i < 9; i++)
        nans.push_back(make_box(i, i, i + 1, i + 1));
    cases.push_back({"a not-a-number box first", nans, {}});
    std::vector<Box> nested;
    for (int i = 0; i < 9; i++)
        nested.push_back(make_box(-i, -i, i + 1, i + 1));
    cases.push_back({"nested boxes", nested, {}});

    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        GistSplitPlan v;
        auto [left, right] = picksplit(c.boxes, &v);
        EXPECT_FALSE(left.empty());
        EXPECT_FALSE(right.empty());
        std::vector<int> all(left);
        all.insert(all.end(), right.begin(), right.end());
        std::sort(all.begin(), all.end());
        std::vector<int> want(c.boxes.size());
        std::iota(want.begin(), want.end(), 1);
        EXPECT_EQ(all, want);
        if (!c.left.empty()) {
            std::sort(left.begin(), left.end());
            EXPECT_EQ(left, c.left);
        }
        /* Each side's union holds its boxes. */
        for (auto [side, u] : {std::pair{left, v.left_union}, std::pair{right, v.right_union}}) {
            Box ub = geo_load<Box>(DatumGetPointer(u));
            for (int i : side) {
                if (!std::isnan(c.boxes[i - 1].high.x)) {
                    EXPECT_TRUE(box_contain_internal(ub, c.boxes[i - 1])) << i;
                }
            }
        }
    }
}

TEST(GistBoxProcs, PenaltyUnionAndSame)
{
    auto penalty = [](const Box &existing, const Box &added) {
        GistEntry e1, e2;
        gistentryinit(e1, PointerGetDatum(&existing), nullptr, nullptr, 0, sizeof(Box), false);
        gistentryinit(e2, PointerGetDatum(&added), nullptr, nullptr, 0, sizeof(Box), false);
        float result = -1;
        DirectFunctionCall3(gist_box_penalty, PointerGetDatum(&e1), PointerGetDatum(&e2),
                            PointerGetDatum(&result));
        return result;
    };
    EXPECT_EQ(penalty(make_box(0, 0, 4, 4), make_box(1, 1, 2, 2)), 0.0f);
    EXPECT_EQ(penalty(make_box(0, 0, 2, 2), make_box(0, 0, 4, 3)), 8.0f);
    /* A degenerate existing box has no area: the union's area counts. */
    EXPECT_EQ(penalty(make_box(0, 0, 0, 5), make_box(1, 0, 2, 1)), 10.0f);
    /* An infinite key costs the most, never NaN (which loses every
     * comparison); a box of NaN has no area. */
    EXPECT_EQ(penalty(make_box(0, 0, INFINITY, 1), make_box(0, 0, 1, 2)), INFINITY);
    EXPECT_EQ(penalty(make_box(0, 0, 2, 2), make_box(NAN, NAN, NAN, NAN)), 0.0f);

    Box a = make_box(0, 0, 1, 1), b = make_box(2, -1, 3, 0.5);
    int size = 0;
    Box ub = box_union(a, b, &size);
    EXPECT_EQ(size, int(sizeof(Box)));
    EXPECT_TRUE(ub.low.x == 0 && ub.low.y == -1 && ub.high.x == 3 && ub.high.y == 1);

    auto same = [](const Box *x, const Box *y) {
        bool result = false;
        DirectFunctionCall3(gist_box_same, PointerGetDatum(x), PointerGetDatum(y),
                            PointerGetDatum(&result));
        return result;
    };
    /* Sameness decides whether a parent key must grow: it is exact, as a
     * key left merely within the tolerance of the union would not cover
     * the entry that widened it. */
    Box near = make_box(0, 0, 1 + 1e-7, 1), copy = a;
    EXPECT_FALSE(same(&a, &near));
    EXPECT_TRUE(same(&a, &copy));
    EXPECT_FALSE(same(&a, &b));
    EXPECT_TRUE(same(nullptr, nullptr));
    EXPECT_FALSE(same(&a, nullptr));
}

/* Polygons and circles are kept as boxes; their tests use the inner test
 * even on leaves, so a polygon whose box meets the query passes. */
TEST(GistBoxProcs, PolygonAndCircleKeys)
{
    Polygon *tri = (Polygon *)DatumGetPointer(
        DirectFunctionCall1(poly_in, CStringGetDatum("((0,0),(4,0),(0,4))")));
    GistEntry e;
    gistentryinit(e, PointerGetDatum(tri), nullptr, nullptr, 3, -1, true);
    auto *c =
        (GistEntry *)DatumGetPointer(DirectFunctionCall1(gist_poly_compress, PointerGetDatum(&e)));
    EXPECT_EQ(c->bytes, int(sizeof(Box)));
    EXPECT_FALSE(c->leafkey);
    EXPECT_EQ(c->offset, 3);
    Box key = geo_load<Box>(DatumGetPointer(c->key));
    EXPECT_TRUE(key.low.x == 0 && key.low.y == 0 && key.high.x == 4 && key.high.y == 4);
    /* An inner key is stored as it is. */
    gistentryinit(e, PointerGetDatum(&key), nullptr, nullptr, 3, sizeof(Box), false);
    EXPECT_EQ(DatumGetPointer(DirectFunctionCall1(gist_poly_compress, PointerGetDatum(&e))),
              (void *)&e);

    FakePage leaf(GIST_LEAF);
    Polygon *corner = (Polygon *)DatumGetPointer(
        DirectFunctionCall1(poly_in, CStringGetDatum("((3,3),(3,3.5),(3.5,3.5),(3.5,3))")));
    gistentryinit(e, PointerGetDatum(&key), nullptr, leaf.bytes, 1, sizeof(Box), false);
    EXPECT_TRUE(DatumGetBool(DirectFunctionCall3(gist_poly_consistent, PointerGetDatum(&e),
                                                 PointerGetDatum(corner), Int32GetDatum(3))));

    Circle circle{{1, 2}, 3};
    gistentryinit(e, PointerGetDatum(&circle), nullptr, nullptr, 1, -1, true);
    c = (GistEntry *)DatumGetPointer(
        DirectFunctionCall1(gist_circle_compress, PointerGetDatum(&e)));
    key = geo_load<Box>(DatumGetPointer(c->key));
    EXPECT_TRUE(key.low.x == -2 && key.low.y == -1 && key.high.x == 4 && key.high.y == 5);
}

/* ---- The index ---- */

/* Clustered boxes split leaves, inner pages and the root; the tree stays
 * balanced with covering keys, and scans return exactly the matching
 * entries. */
TEST_F(GistTest, InsertsKeepTheTreeSoundAndScansExact)
{
    std::mt19937 rng(7);
    for (int n = 0; n < 24000; n++) {
        double cx = (n % 40) * 25.0, cy = (n / 40 % 40) * 25.0;
        Box b = random_box(rng, 20, 2);
        Insert(make_box(cx + b.low.x, cy + b.low.y, cx + b.high.x, cy + b.high.y), n);
    }
    Shape s = Walk();
    EXPECT_TRUE(s.sound);
    EXPECT_GE(s.depth, 2);
    EXPECT_EQ(s.leafEntries, 24000);
    EXPECT_EQ(s.invalidEntries, 0);

    for (int i = 0; i < 30; i++) {
        Box q = random_box(rng, 1000, 60);
        for (uint16 strategy : {3, 1, 7, 8, 11}) {
            SCOPED_TRACE(strategy);
            ASSERT_EQ(Keys(Scan(strategy, q)), Expected(strategy, q));
        }
    }
    Box one = boxes_.begin()->second;
    EXPECT_EQ(Keys(Scan(6, one)), Expected(6, one));
}

/* ---- Errors in the middle of an insertion ---- */

/* A failure injected into insertions while armed: the k-th call fails
 * (k < 0: none), the calls are counted. */
struct InjectedFailure {
    bool armed = false;
    int calls = 0;
    int failAt = -1;
    bool Due()
    {
        if (!armed || ++calls != failAt)
            return false;
        armed = false;
        return true;
    }
};

InjectedFailure supportFailure, allocFailure;
ZQFunction realSupport[GISTNProcs + 1];
void *(*realAlloc)(MemoryContext context, Size size) = nullptr;

template <int Proc> Datum failing_support(ZQ_FUNCTION_ARGS)
{
    if (supportFailure.Due())
        ereport(ERROR, (errmsg("support procedure fails")));
    return realSupport[Proc](fcinfo);
}

/* Allocations in a critical section are not failed: there an ERROR is a
 * PANIC by design (the WAL insertion itself). */
void *failing_alloc(MemoryContext context, Size size)
{
    if (CritSectionCount == 0 && allocFailure.Due())
        ereport(ERROR, (errcode(ERRCODE_OUT_OF_MEMORY), errmsg("out of memory")));
    return realAlloc(context, size);
}

class GistErrorTest : public GistTest
{
  protected:
    void SetUp() override
    {
        GistTest::SetUp();
        const ZQFunction wrappers[GISTNProcs + 1] = {nullptr,
                                                     failing_support<1>,
                                                     failing_support<2>,
                                                     failing_support<3>,
                                                     failing_support<4>,
                                                     failing_support<5>,
                                                     failing_support<6>,
                                                     failing_support<7>};
        for (uint16 p = 1; p <= GISTNProcs; p++) {
            FmgrInfo *f = index_getprocinfo(index_, 1, p);
            realSupport[p] = f->fn_addr;
            f->fn_addr = wrappers[p];
        }
        realAlloc = CurrentMemoryContext->methods->alloc;
        CurrentMemoryContext->methods->alloc = failing_alloc;
    }

    void TearDown() override
    {
        CurrentMemoryContext->methods->alloc = realAlloc;
        for (uint16 p = 1; p <= GISTNProcs; p++)
            index_getprocinfo(index_, 1, p)->fn_addr = realSupport[p];
        GistTest::TearDown();
    }

    /* An entry for made-up row n inserted with the failure armed; the
     * error it raised, or null. */
    ErrorData *InsertWith(InjectedFailure *failure, int failAt, const Box &b, int n)
    {
        failure->calls = 0;
        failure->failAt = failAt;
        failure->armed = true;
        ErrorData *e = zq_catch_error([&] { Insert(b, n); });
        failure->armed = false;
        return e;
    }

    /* The leaf an insertion of b descends to. */
    BlockNumber LeafFor(const Box &b)
    {
        GISTstate giststate;
        initGISTstate(&giststate, index_);
        Datum d = geo_datum(b);
        bool isnull = false;
        IndexTuple itup = index_form_tuple(RelationGetDescr(index_), &d, &isnull);
        BlockNumber blkno = GIST_ROOT_BLKNO;
        for (;;) {
            Buffer buf = ReadBuffer(index_, blkno);
            Page page = BufferGetPage(buf);
            bool leaf = GistPageIsLeaf(page);
            BlockNumber child = InvalidBlockNumber;
            if (!leaf)
                child = ItemPointerGetBlockNumber(
                    &GistPageGetItem(page, gistchoose(index_, page, itup, &giststate))->t_tid);
            ReleaseBuffer(buf);
            if (leaf)
                return blkno;
            blkno = child;
        }
    }

    static constexpr Size kEntrySpace = sizeof(IndexTupleData) + sizeof(Box) + sizeof(ItemIdData);

    bool Full(BlockNumber blkno)
    {
        Buffer buf = ReadBuffer(index_, blkno);
        bool full = PageGetFreeSpace(BufferGetPage(buf)) < kEntrySpace;
        ReleaseBuffer(buf);
        return full;
    }

    /* Fills the leaf that copies of b go to, so that the next entry there
     * splits it. */
    void FillLeafOf(const Box &b, int *n)
    {
        while (!Full(LeafFor(b)))
            Insert(b, (*n)++);
    }

    /* The insertion of b (row n) fails at every k-th support call and
     * every k-th allocation in turn (a sample of the k): each time the
     * statement gets its ERROR and the index is as it was, with at most new
     * all-zero blocks added at the end.  Then it succeeds. */
    void ExpectEveryFailureChangesNothing(const Box &b, int n, BlockNumber newPages)
    {
        std::vector<std::string> before = Pages();
        /* The calls a successful insertion makes, and the pages it adds. */
        supportFailure = InjectedFailure{};
        allocFailure = InjectedFailure{};
        supportFailure.armed = allocFailure.armed = true;
        ErrorData *e = zq_catch_error([&] { Insert(b, n); });
        supportFailure.armed = allocFailure.armed = false;
        ASSERT_EQ(e, nullptr);
        ASSERT_EQ(RelationGetNumberOfBlocks(index_), before.size() + newPages);
        int supportCalls = supportFailure.calls, allocCalls = allocFailure.calls;
        boxes_.erase(tid_key(RowTid(n)));
        PutPages(before);

        struct Kind {
            const char *name;
            InjectedFailure *failure;
            int total;
            const char *message;
        };
        const Kind kinds[] = {
            {"support procedure", &supportFailure, supportCalls, "support procedure fails"},
            {"allocation", &allocFailure, allocCalls, "out of memory"}};
        for (const Kind &kind : kinds) {
            SCOPED_TRACE(kind.name);
            ASSERT_GT(kind.total, 10);
            for (int k = 1; k <= kind.total; k++) {
                if (k > 150 && k <= kind.total - 150 && k % 23 != 0)
                    continue;
                SCOPED_TRACE(k);
                ErrorData *e = InsertWith(kind.failure, k, b, n);
                ASSERT_NE(e, nullptr);
                EXPECT_STREQ(e->message, kind.message);
                FreeErrorData(e);
                AbortAfterError();
                ASSERT_TRUE(UnchangedButNewBlocks(before));
                PutPages(before);
            }
        }

        /* Failing at its last support call, the insertion leaves its new
         * pages all zeros: VACUUM records them free, and the insertion
         * takes them when it succeeds. */
        ErrorData *last = InsertWith(&supportFailure, supportCalls, b, n);
        ASSERT_NE(last, nullptr);
        FreeErrorData(last);
        AbortAfterError();
        BlockNumber grown = RelationGetNumberOfBlocks(index_);
        ASSERT_EQ(grown, before.size() + newPages);
        IndexVacuumCleanupInfo plain{false, DEBUG2};
        IndexBulkDeleteStats *stats = index_vacuum_cleanup(index_, &plain, BulkDelete(index_, {}));
        EXPECT_EQ(stats->pages_free, newPages);
        pfree(stats);
        Insert(b, n);
        EXPECT_EQ(RelationGetNumberOfBlocks(index_), grown);
        Shape s = Walk();
        EXPECT_TRUE(s.sound);
        EXPECT_EQ(s.leafEntries, int(boxes_.size()));
        Box all = make_box(-10, -10, 2000, 2000);
        EXPECT_EQ(Keys(Scan(3, all)), Expected(3, all));
    }

    static ItemPointerData RowTid(int n)
    {
        ItemPointerData tid;
        ItemPointerSet(&tid, BlockNumber(n / 100 + 1), OffsetNumber(n % 100 + 1));
        return tid;
    }
};

/* An insertion that splits a leaf and the full root above it, then one
 * that splits a leaf under an inner page whose key must grow up to the
 * root: an error at any support call or allocation, at the leaf or at a
 * parent level, stays an ERROR and leaves the tree as it was. */
TEST_F(GistErrorTest, AnErrorInASplittingInsertionChangesNothing)
{
    std::mt19937 rng(7);
    int n = 0;
    /* One level of leaves under a root with no room for another entry. */
    for (;; n++) {
        Buffer root = ReadBuffer(index_, GIST_ROOT_BLKNO);
        Page page = BufferGetPage(root);
        bool full = !GistPageIsLeaf(page) && PageGetFreeSpace(page) < kEntrySpace;
        ReleaseBuffer(root);
        if (full)
            break;
        double cx = (n % 40) * 25.0, cy = (n / 40 % 40) * 25.0;
        Box b = random_box(rng, 20, 2);
        Insert(make_box(cx + b.low.x, cy + b.low.y, cx + b.high.x, cy + b.high.y), n);
    }
    ASSERT_EQ(Walk().depth, 1);

    struct Step {
        const char *name;
        Box fill;  /* copies fill the leaf */
        Box split; /* beyond every key: widens them up to the root */
        BlockNumber newPages;
        int depth; /* after the split */
    };
    const Step steps[] = {
        {"leaf and root split", make_box(1000, 1000, 1001, 1001), make_box(1001, 1001, 1002, 1002),
         3, 2},
        {"leaf split under an inner page", make_box(1003, 1003, 1004, 1004),
         make_box(1004, 1004, 1005, 1005), 1, 2},
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.name);
        FillLeafOf(step.fill, &n);
        BlockNumber leaf = LeafFor(step.split);
        ASSERT_EQ(leaf, LeafFor(step.fill));
        ASSERT_TRUE(Full(leaf));
        Commit();
        Begin();
        ExpectEveryFailureChangesNothing(step.split, n++, step.newPages);
        EXPECT_EQ(Walk().depth, step.depth);
    }
}

/* VACUUM FULL over an inner page whose repaired entries no longer fit
 * (it splits, and its parent takes the new entries) and over leaves a
 * delete emptied (freed, their parent entries removed): an error at any
 * support call or allocation stays an ERROR and leaves a sound tree, with
 * no freed page still reachable; the VACUUM FULL that then succeeds
 * repairs everything. */
TEST_F(GistErrorTest, AnErrorInVacuumFullLeavesASoundTree)
{
    std::mt19937 rng(9);
    int n = 0;
    auto child = [&](BlockNumber blkno, OffsetNumber off) {
        Buffer buf = ReadBuffer(index_, blkno);
        BlockNumber c = ItemPointerGetBlockNumber(&GistPageGetItem(BufferGetPage(buf), off)->t_tid);
        ReleaseBuffer(buf);
        return c;
    };
    auto isLeaf = [&](BlockNumber blkno) {
        Buffer buf = ReadBuffer(index_, blkno);
        bool leaf = GistPageIsLeaf(BufferGetPage(buf));
        ReleaseBuffer(buf);
        return leaf;
    };
    /* Two levels under the root. */
    while (isLeaf(GIST_ROOT_BLKNO) || isLeaf(child(GIST_ROOT_BLKNO, 1))) {
        double cx = (n % 40) * 25.0, cy = (n / 40 % 40) * 25.0;
        Box b = random_box(rng, 20, 2);
        Insert(make_box(cx + b.low.x, cy + b.low.y, cx + b.high.x, cy + b.high.y), n++);
    }

    /* Inner page a: its first 20 entries lose their keys (as crash recovery
     * leaves them); then copies of entry 21's key split its leaf until a
     * has no room left. */
    BlockNumber a = child(GIST_ROOT_BLKNO, 1);
    Buffer buf = ReadBuffer(index_, a);
    LockBuffer(buf, BUF_EXCLUSIVE);
    Page page = BufferGetPage(buf);
    std::vector<IndexTuple> entries;
    for (OffsetNumber off = 1; off <= PageGetMaxOffsetNumber(page); off++) {
        IndexTuple itup = GistPageGetItem(page, off);
        entries.push_back(off <= 20
                              ? gist_form_invalid_tuple(ItemPointerGetBlockNumber(&itup->t_tid))
                              : CopyIndexTuple(itup));
    }
    XLogRecPtr lsn = PageGetLSN(page);
    GistPageTrailer trailer = *GistPageGetTrailer(page);
    PageInit(page, BLCKSZ, sizeof(GistPageTrailer));
    *GistPageGetTrailer(page) = trailer;
    PageSetLSN(page, lsn);
    gistfillbuffer(index_, page, entries.data(), int(entries.size()), FirstOffsetNumber);
    Box fill = geo_load<Box>(reinterpret_cast<char *>(entries[20]) + sizeof(IndexTupleData));
    LockBuffer(buf, BUF_UNLOCK);
    WriteBuffer(buf);
    while (!Full(a))
        Insert(fill, n++);

    /* Two leaves under the root's second entry emptied by a delete. */
    BlockNumber b = child(GIST_ROOT_BLKNO, 2);
    std::set<uint64> gone;
    for (OffsetNumber off : {1, 2}) {
        Buffer lbuf = ReadBuffer(index_, child(b, off));
        Page leaf = BufferGetPage(lbuf);
        for (OffsetNumber i = 1; i <= PageGetMaxOffsetNumber(leaf); i++)
            gone.insert(tid_key(GistPageGetItem(leaf, i)->t_tid));
        ReleaseBuffer(lbuf);
    }
    pfree(BulkDelete(index_, gone));
    for (uint64 key : gone)
        boxes_.erase(key);
    Commit();
    Begin();
    ASSERT_EQ(Walk().invalidEntries, 20);

    BlockNumber freed = 0;
    auto vacuumFull = [&] {
        IndexBulkDeleteStats *stats = BulkDelete(index_, {});
        IndexVacuumCleanupInfo full{true, DEBUG2};
        stats = index_vacuum_cleanup(index_, &full, stats);
        freed = stats->pages_deleted;
        pfree(stats);
    };
    auto rootEntries = [&] {
        Buffer root = ReadBuffer(index_, GIST_ROOT_BLKNO);
        OffsetNumber maxoff = PageGetMaxOffsetNumber(BufferGetPage(root));
        ReleaseBuffer(root);
        return maxoff;
    };
    Box all = make_box(-10, -10, 2000, 2000);
    std::vector<std::string> before = Pages();
    OffsetNumber rootBefore = rootEntries();
    supportFailure = InjectedFailure{};
    allocFailure = InjectedFailure{};
    supportFailure.armed = allocFailure.armed = true;
    ErrorData *e = zq_catch_error(vacuumFull);
    supportFailure.armed = allocFailure.armed = false;
    ASSERT_EQ(e, nullptr);
    ASSERT_EQ(Walk().invalidEntries, 0);
    ASSERT_EQ(rootEntries(), rootBefore + 1) << "inner page a split";
    ASSERT_EQ(freed, 2u);
    const int calls[2] = {supportFailure.calls, allocFailure.calls};
    PutPages(before);

    struct Kind {
        const char *name;
        InjectedFailure *failure;
        int total;
    };
    const Kind kinds[] = {{"support procedure", &supportFailure, calls[0]},
                          {"allocation", &allocFailure, calls[1]}};
    for (const Kind &kind : kinds) {
        SCOPED_TRACE(kind.name);
        for (int k = 1; k <= kind.total; k++) {
            if (k > 100 && k <= kind.total - 100 && k % 97 != 0)
                continue;
            SCOPED_TRACE(k);
            kind.failure->calls = 0;
            kind.failure->failAt = k;
            kind.failure->armed = true;
            e = zq_catch_error(vacuumFull);
            kind.failure->armed = false;
            ASSERT_NE(e, nullptr);
            FreeErrorData(e);
            AbortAfterError();
            Shape s = Walk();
            ASSERT_TRUE(s.sound);
            ASSERT_EQ(s.leafEntries, int(boxes_.size()));
            ASSERT_EQ(Keys(Scan(3, all)), Expected(3, all));
            PutPages(before);
        }
    }
    vacuumFull();
    Shape s = Walk();
    EXPECT_TRUE(s.sound);
    EXPECT_EQ(s.invalidEntries, 0);
    EXPECT_EQ(s.leafEntries, int(boxes_.size()));
}

/* A parent key grows to hold a new entry even by less than the tolerance
 * of the geometric comparisons: a box just right of every other is found
 * by a search for boxes right of a line the old keys end within the
 * tolerance of. */
TEST_F(GistTest, ParentKeyGrowsWithinTheTolerance)
{
    std::mt19937 rng(3);
    for (int n = 0; n < 600; n++)
        Insert(random_box(rng, 10, 1), n);
    Insert(make_box(20, 0, 20, 1), 600);
    ASSERT_GE(Walk().depth, 1);
    Box x = make_box(20 + 8e-7, 0, 20 + 8e-7, 1);
    Insert(x, 601);
    EXPECT_TRUE(Walk().sound);
    Box q = make_box(0, 0, 20 - 4e-7, 1);
    EXPECT_EQ(Keys(Scan(5, q)), Expected(5, q));
    EXPECT_EQ(Expected(5, q).size(), 1u);
}

/* Mark and restore, batches (BoxIndexTest). */
TEST_F(GistTest, MarkRestoreAndBatches)
{
    CheckMarkRestoreAndBatches();
}

/* An entry reported dead is marked where it is now, even after splits
 * moved it to a page to the right of its leaf; scans that ignore dead
 * entries skip it, batch fetches still return it. */
TEST_F(GistTest, DeadEntryMarkedAfterSplit)
{
    for (int n = 0; n < 400; n++)
        Insert(make_box(n, 0, n + 0.5, 0.5), n);
    ASSERT_FALSE(Walk().depth == 0);
    Box q = make_box(0, 0, 400, 1);
    ScanKeyData key = Key(1, 3, F_BOX_OVERLAP, geo_datum(q));
    Box narrow = make_box(10, 0, 10.2, 0.2);
    ScanKeyData nkey = Key(1, 3, F_BOX_OVERLAP, geo_datum(narrow));
    IndexScanDescriptor scan = index_beginscan(table_, index_, SnapshotNow, 1, &nkey);
    ASSERT_TRUE(index_getnext_indexitem(scan, ForwardScanDirection));
    ItemPointerData victim = scan->xs_ctup.t_self;
    BlockNumber leaf = ItemPointerGetBlockNumber(&scan->currentItemData);
    /* Its leaf splits, again and again. */
    for (int n = 400; n < 1000; n++)
        Insert(make_box(10, 0, 10.4, 0.4), n);
    scan->kill_prior_tuple = true;
    /* The pages it read before the splits held no other match. */
    EXPECT_FALSE(DatumGetBool(DirectFunctionCall2(gistgettuple, PointerGetDatum(scan),
                                                  Int32GetDatum(ForwardScanDirection))));
    index_endscan(scan);

    int marked = 0;
    for (BlockNumber blk = 0; blk < RelationGetNumberOfBlocks(index_); blk++) {
        Buffer buf = ReadBuffer(index_, blk);
        Page page = BufferGetPage(buf);
        for (OffsetNumber off = 1; GistPageIsLeaf(page) && off <= PageGetMaxOffsetNumber(page);
             off++)
            if (ItemIdDeleted(PageGetItemId(page, off))) {
                marked++;
                /* Found on a page to the right of its leaf. */
                EXPECT_NE(blk, leaf);
                EXPECT_TRUE(ItemPointerEquals(&GistPageGetItem(page, off)->t_tid, &victim));
            }
        ReleaseBuffer(buf);
    }
    EXPECT_EQ(marked, 1);
    std::multiset<uint64> want = Expected(3, q);
    EXPECT_EQ(Keys(Scan(3, q)).size(), want.size() - 1);
    scan = index_beginscan_multi(index_, SnapshotNow, 1, &key);
    std::vector<ItemPointerData> tids(1500);
    int32 got = 0;
    index_getmulti(scan, tids.data(), 1500, &got);
    index_endscan(scan);
    EXPECT_EQ(size_t(got), want.size());
}

/* An aborted transaction's open scan leaves no entry in the registry. */
TEST_F(GistTest, AbortForgetsOpenScans)
{
    Insert(make_box(0, 0, 1, 1), 1);
    int before = zq_gist::registered_scan_count();
    Box q = make_box(0, 0, 2, 2);
    ScanKeyData key = Key(1, 3, F_BOX_OVERLAP, geo_datum(q));
    IndexScanDescriptor scan = index_beginscan(table_, index_, SnapshotNow, 1, &key);
    ASSERT_TRUE(index_getnext_indexitem(scan, ForwardScanDirection));
    EXPECT_EQ(zq_gist::registered_scan_count(), before + 1);
    Abort();
    EXPECT_EQ(zq_gist::registered_scan_count(), before);
    Begin();
}

/* A plain VACUUM removes the entries of a deleted region and leaves the
 * keys; VACUUM FULL then narrows the keys, frees the emptied pages (cut
 * off at the end of the file, recorded as free otherwise), and new
 * entries reuse the free pages. */
TEST_F(GistTest, VacuumRemovesEntriesAndFullFreesPages)
{
    std::mt19937 rng(11);
    for (int n = 0; n < 6000; n++) {
        Box b = random_box(rng, 100, 1);
        /* Alternating regions, so freed pages lie amid used ones. */
        double x = (n / 500 % 2) * 200.0;
        Insert(make_box(x + b.low.x, b.low.y, x + b.high.x, b.high.y), n);
    }
    std::set<uint64> gone;
    for (const auto &[key, b] : boxes_)
        if (b.low.x < 150)
            gone.insert(key);
    BlockNumber pagesBefore = RelationGetNumberOfBlocks(index_);

    IndexBulkDeleteStats *stats = BulkDelete(index_, gone);
    EXPECT_EQ(stats->tuples_removed, double(gone.size()));
    EXPECT_EQ(stats->num_index_tuples, double(boxes_.size() - gone.size()));
    IndexVacuumCleanupInfo plain{false, DEBUG2};
    stats = index_vacuum_cleanup(index_, &plain, stats);
    EXPECT_EQ(stats->pages_free, 0u);
    Box region = make_box(-10, -10, 400, 400);
    EXPECT_EQ(Keys(Scan(3, region)), Expected(3, region, gone));
    pfree(stats);

    stats = BulkDelete(index_, {});
    IndexVacuumCleanupInfo full{true, DEBUG2};
    stats = index_vacuum_cleanup(index_, &full, stats);
    EXPECT_GT(stats->pages_deleted, 0u);
    EXPECT_EQ(stats->pages_free + stats->pages_removed, stats->pages_deleted);
    EXPECT_EQ(stats->num_pages, pagesBefore - stats->pages_removed);
    EXPECT_EQ(RelationGetNumberOfBlocks(index_), stats->num_pages);
    EXPECT_EQ(Keys(Scan(3, region)), Expected(3, region, gone));
    Shape s = Walk();
    EXPECT_TRUE(s.sound);
    EXPECT_EQ(s.leafEntries, int(boxes_.size() - gone.size()));
    /* The keys no longer reach into the emptied region. */
    EXPECT_TRUE(Scan(3, make_box(0, 0, 120, 120)).empty());

    std::vector<BlockNumber> freed;
    for (BlockNumber blk = 1; blk < RelationGetNumberOfBlocks(index_); blk++) {
        Buffer buf = ReadBuffer(index_, blk);
        if (GistPageIsDeleted(BufferGetPage(buf)))
            freed.push_back(blk);
        ReleaseBuffer(buf);
    }
    EXPECT_EQ(freed.size(), stats->pages_free);
    ASSERT_FALSE(freed.empty());
    for (int n = 6000; n < 6000 + 300 * int(freed.size()); n++)
        Insert(random_box(rng, 100, 1), n);
    int reused = 0;
    for (BlockNumber blk : freed) {
        Buffer buf = ReadBuffer(index_, blk);
        reused += !GistPageIsDeleted(BufferGetPage(buf));
        ReleaseBuffer(buf);
    }
    EXPECT_EQ(reused, int(freed.size()));
    for (const auto &k : gone)
        boxes_.erase(k);
    EXPECT_EQ(Keys(Scan(3, region)), Expected(3, region));
    pfree(stats);
}

/* Emptying a root leaf under VACUUM FULL leaves block 0 an empty leaf. */
TEST_F(GistTest, VacuumFullOfAnEmptiedRootLeaf)
{
    std::set<uint64> gone;
    for (int n = 0; n < 10; n++)
        gone.insert(tid_key(Insert(make_box(n, n, n + 1, n + 1), n)));
    IndexBulkDeleteStats *stats = BulkDelete(index_, gone);
    IndexVacuumCleanupInfo full{true, DEBUG2};
    stats = index_vacuum_cleanup(index_, &full, stats);
    EXPECT_EQ(stats->num_pages, 1u);
    EXPECT_EQ(stats->num_index_tuples, 0.0);
    Buffer buf = ReadBuffer(index_, GIST_ROOT_BLKNO);
    Page page = BufferGetPage(buf);
    EXPECT_TRUE(GistPageIsLeaf(page));
    EXPECT_EQ(PageGetMaxOffsetNumber(page), 0);
    EXPECT_EQ(GistPageGetTrailer(page)->flags & GIST_TUPLES_DELETED, 0u);
    ReleaseBuffer(buf);
    pfree(stats);
}

/* A page split after its parent was read is its sibling: the path to an
 * entry found only through the split page's right link goes from the new
 * page straight to their common parent. */
TEST_F(GistTest, PathThroughARightLink)
{
    /* Root 0 over inner page 1, split into 1 and 2 after the root's LSN;
     * 2 holds the entry for leaf 4 and has no entry in the root yet. */
    auto format = [&](BlockNumber expect, uint32 flags, uint32 lsn, uint32 splitLsn,
                      BlockNumber right, std::vector<BlockNumber> children) {
        Buffer buf = expect == GIST_ROOT_BLKNO ? ReadBuffer(index_, expect) : gistNewBuffer(index_);
        if (expect == GIST_ROOT_BLKNO)
            LockBuffer(buf, BUF_EXCLUSIVE);
        ASSERT_EQ(BufferGetBlockNumber(buf), expect);
        GISTInitBuffer(buf, flags);
        Page page = BufferGetPage(buf);
        for (BlockNumber child : children) {
            IndexTuple t = gist_form_invalid_tuple(child);
            gistfillbuffer(index_, page, &t, 1, InvalidOffsetNumber);
        }
        PageSetLSN(page, XLogRecPtr{0, lsn});
        GistPageGetTrailer(page)->split_lsn = XLogRecPtr{0, splitLsn};
        GistPageGetTrailer(page)->right_link = right;
        LockBuffer(buf, BUF_UNLOCK);
        WriteBuffer(buf);
    };
    format(0, 0, 100, 0, InvalidBlockNumber, {1});
    format(1, 0, 200, 200, 2, {3});
    format(2, 0, 200, 200, InvalidBlockNumber, {4});
    format(3, GIST_LEAF, 50, 0, InvalidBlockNumber, {});
    format(4, GIST_LEAF, 50, 0, InvalidBlockNumber, {});

    std::vector<BlockNumber> path;
    for (GistPathEntry *e = gistFindPath(index_, 4, gistReadAndLockBuffer); e != nullptr;
         e = e->parent)
        path.push_back(e->blkno);
    EXPECT_EQ(path, (std::vector<BlockNumber>{2, 0}));
}

} // namespace
