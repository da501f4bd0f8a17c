// B-tree indexes built and searched through the generic index interface:
// bottom-up and insertion builds agree with a sorted oracle for every
// strategy in both directions, contradictory keys read nothing, root
// splits, the metapage checks, the item size limit, and uniqueness with
// committed, deleted and concurrent duplicates.
#include <algorithm>
#include <map>
#include <optional>
#include <random>
#include <sys/wait.h>

#include "server/access/btree/nbtree.h"
#include "tests/unit/access/index_test_util.h"

namespace
{

RegProcedure proc(const char *name)
{
    Oid oid = fmgr_internal_function(name);
    EXPECT_NE(oid, InvalidOid) << name;
    return oid;
}

BTMetaData read_meta(Relation index)
{
    Buffer buf = ReadBuffer(index, BTREE_METAPAGE);
    LockBuffer(buf, BUF_SHARE);
    BTMetaData meta = *BTPageGetMeta(BufferGetPage(buf));
    LockBuffer(buf, BUF_UNLOCK);
    ReleaseBuffer(buf);
    return meta;
}

BTPageTrailer read_trailer(Relation index, BlockNumber blkno)
{
    Buffer buf = ReadBuffer(index, blkno);
    LockBuffer(buf, BUF_SHARE);
    BTPageTrailer trailer = *BTPageGetTrailer(BufferGetPage(buf));
    LockBuffer(buf, BUF_UNLOCK);
    ReleaseBuffer(buf);
    return trailer;
}

/* An index entry for an int4 key pointing at a made-up heap tid. */
void insert_int4(Relation index, int32 value, BlockNumber block, OffsetNumber off)
{
    Datum d = Int32GetDatum(value);
    bool isnull = false;
    ItemPointerData tid;
    ItemPointerSet(&tid, block, off);
    index_insert(index, &d, &isnull, &tid, nullptr, false);
}

class BtreeTest : public IndexTest
{
};

/* ---- Builds and scans ---- */

/* One int4 column of 100k rows with duplicates and some nulls, indexed
 * bottom-up and by insertion; every strategy, forward and backward, must
 * return the rows an oracle selects, in key order, from both indexes. */
TEST_F(BtreeTest, BottomUpAndInsertionBuildsAgreeWithTheOracle)
{
    Relation table = MakeTable("t", 16384, {INT4OID});
    std::mt19937 rng(20);
    std::map<uint64, std::optional<int32>> rows;
    for (int i = 0; i < 100000; i++) {
        bool null = i % 997 == 0;
        int32 v = int32(rng() % 20000);
        ItemPointerData tid = InsertRow(table, {}, {Int32GetDatum(v)}, {null});
        rows[tid_key(tid)] = null ? std::nullopt : std::optional<int32>(v);
    }
    Commit();
    Begin();
    Relation bottomUp = MakeIndex("bottom_up", 16385, table, {1}, {INT4_BTREE_OPS}, false);
    BuildIndex(table, bottomUp);
    Relation inserted = MakeIndex("inserted", 16386, table, {1}, {INT4_BTREE_OPS}, false);
    FastBuild = false;
    BuildIndex(table, inserted);
    FastBuild = true;

    struct Case {
        const char *name;
        StrategyNumber strategy; /* 0: no key */
        const char *fn;
        int32 arg;
        bool (*holds)(int32 v, int32 arg);
    };
    const Case cases[] = {
        {"all", 0, nullptr, 0, [](int32, int32) { return true; }},
        {"<", BTLessStrategyNumber, "int4lt", 5000, [](int32 v, int32 a) { return v < a; }},
        {"<=", BTLessEqualStrategyNumber, "int4le", 5000, [](int32 v, int32 a) { return v <= a; }},
        {"=", BTEqualStrategyNumber, "int4eq", 5000, [](int32 v, int32 a) { return v == a; }},
        {">=", BTGreaterEqualStrategyNumber, "int4ge", 15000,
         [](int32 v, int32 a) { return v >= a; }},
        {">", BTGreaterStrategyNumber, "int4gt", 15000, [](int32 v, int32 a) { return v > a; }},
        {"= absent", BTEqualStrategyNumber, "int4eq", 30000,
         [](int32 v, int32 a) { return v == a; }},
        {"< smallest", BTLessStrategyNumber, "int4lt", -1, [](int32 v, int32 a) { return v < a; }},
    };
    for (const Case &c : cases) {
        for (ScanDirection dir : {ForwardScanDirection, BackwardScanDirection}) {
            SCOPED_TRACE(std::string(c.name) +
                         (dir == ForwardScanDirection ? " forward" : " backward"));
            /* The oracle: matching values in key order, nulls last (they
             * only match without a key); the set of their tids. */
            std::vector<std::optional<int32>> want;
            std::vector<uint64> wantTids;
            for (auto &[tid, v] : rows)
                if (c.strategy == 0 || (v && c.holds(*v, c.arg))) {
                    want.push_back(v);
                    wantTids.push_back(tid);
                }
            std::stable_sort(want.begin(), want.end(),
                             [](auto &a, auto &b) { return a && (!b || *a < *b); });
            if (dir == BackwardScanDirection)
                std::reverse(want.begin(), want.end());
            std::sort(wantTids.begin(), wantTids.end());

            std::vector<ScanKeyData> keys;
            if (c.strategy != 0)
                keys.push_back(Key(1, c.strategy, proc(c.fn), Int32GetDatum(c.arg)));
            /* Under an MVCC snapshot a scan reads a leaf's matches at once. */
            for (Snapshot snapshot : {SnapshotNow, GetTransactionSnapshot()})
                for (Relation index : {bottomUp, inserted}) {
                    SCOPED_TRACE(std::string(RelationGetRelationName(index)) +
                                 (snapshot == SnapshotNow ? " now" : " mvcc"));
                    std::vector<std::optional<int32>> got;
                    std::vector<uint64> gotTids;
                    for (const ItemPointerData &tid : ScanTids(table, index, keys, dir, snapshot)) {
                        got.push_back(rows.at(tid_key(tid)));
                        gotTids.push_back(tid_key(tid));
                    }
                    EXPECT_EQ(got, want);
                    std::sort(gotTids.begin(), gotTids.end());
                    EXPECT_EQ(gotTids, wantTids);
                }
        }
    }

    /* Equal keys of a bottom-up build are in tid order, so a backward
     * "= 5000" starts at the last 5000, the highest tid. */
    std::vector<ItemPointerData> backward = ScanTids(
        table, bottomUp, {Key(1, BTEqualStrategyNumber, proc("int4eq"), Int32GetDatum(5000))},
        BackwardScanDirection);
    ASSERT_GE(backward.size(), 2u);
    EXPECT_TRUE(std::is_sorted(backward.begin(), backward.end(),
                               [](auto &a, auto &b) { return tid_key(a) > tid_key(b); }));

    /* The heap rows behind the entries, fetched through the index. */
    ScanKeyData key = Key(1, BTEqualStrategyNumber, proc("int4eq"), Int32GetDatum(5000));
    IndexScanDescriptor scan = index_beginscan(table, inserted, SnapshotNow, 1, &key);
    size_t fetched = 0;
    for (HeapTuple tup; (tup = index_getnext(scan, ForwardScanDirection)) != nullptr; fetched++) {
        bool isnull;
        EXPECT_EQ(DatumGetInt32(heap_getattr(tup, 1, RelationGetDescr(table), &isnull)), 5000);
    }
    index_endscan(scan);
    EXPECT_EQ(fetched, backward.size());
}

/* Keys that preprocessing proves contradictory (or null) end the scan
 * before any page is read; keys of another subtype are rechecked per
 * item instead. */
TEST_F(BtreeTest, KeysThatCannotMatchReadNothing)
{
    Relation table = MakeTable("t", 16384, {INT4OID});
    for (int32 v = 0; v < 2000; v++)
        InsertRow(table, {}, {Int32GetDatum(v)});
    NextCommand();
    Relation index = MakeIndex("ix", 16385, table, {1}, {INT4_BTREE_OPS}, false);
    BuildIndex(table, index);

    ScanKeyData nullKey = Key(1, BTEqualStrategyNumber, proc("int4eq"), Int32GetDatum(1));
    nullKey.sk_flags |= SK_ISNULL;
    struct Case {
        const char *name;
        std::vector<ScanKeyData> keys;
    };
    const Case cases[] = {
        {"x = 1 and x > 2",
         {Key(1, 3, proc("int4eq"), Int32GetDatum(1)),
          Key(1, 5, proc("int4gt"), Int32GetDatum(2))}},
        {"x = 1 and x = 2",
         {Key(1, 3, proc("int4eq"), Int32GetDatum(1)),
          Key(1, 3, proc("int4eq"), Int32GetDatum(2))}},
        {"x < 1 and x = 5",
         {Key(1, 1, proc("int4lt"), Int32GetDatum(1)),
          Key(1, 3, proc("int4eq"), Int32GetDatum(5))}},
        {"x = null", {nullKey}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        long reads = ReadBufferCount;
        EXPECT_TRUE(ScanTids(table, index, c.keys).empty());
        EXPECT_EQ(ReadBufferCount, reads);
    }

    /* x >= 4::int8 and x >= 5::int8: both kept, the scan may start at 4
     * and checks 5 per item. */
    std::vector<ItemPointerData> tids = ScanTids(
        table, index,
        {Key(1, BTGreaterEqualStrategyNumber, proc("int48ge"), Int64GetDatum(int64(4)), INT8OID),
         Key(1, BTGreaterEqualStrategyNumber, proc("int48ge"), Int64GetDatum(int64(5)), INT8OID)});
    EXPECT_EQ(tids.size(), 2000u - 5);
}

/* A scan under an MVCC snapshot copies the matching entries of its leaf
 * and hands them out without locking the page again.  The leaf splitting
 * between two calls (entries the scan copied move to the new right page)
 * must not make the scan lose or repeat one, in either direction; a mark
 * set inside the copied entries is restored inside them, or after the
 * scan moved on to the next leaf. */
TEST_F(BtreeTest, ScanReadingLeavesAtOnceAcrossSplitsAndMarks)
{
    Relation table = MakeTable("t", 16384, {INT4OID});
    constexpr int32 N = 1500;
    constexpr BlockNumber NEW_ROWS = 9000; /* heap blocks of the entries added mid-scan */
    Oid oid = 16385;
    /* Entries 0 .. N-1 with distinct tids; the scan's keys take all. */
    auto make_index = [&] {
        Relation index = MakeIndex("ix", oid++, table, {1}, {INT4_BTREE_OPS}, false);
        FastBuild = false;
        BuildIndex(table, index);
        FastBuild = true;
        for (int32 v = 0; v < N; v++)
            insert_int4(index, v, BlockNumber(v / 100 + 1), OffsetNumber(v % 100 + 1));
        return index;
    };
    auto value_of = [](const ItemPointerData &tid) {
        return int32(ItemPointerGetBlockNumber(&tid) - 1) * 100 + ItemPointerGetOffsetNumber(&tid) -
               1;
    };
    auto next = [&](IndexScanDescriptor scan, ScanDirection dir) -> std::optional<int32> {
        while (index_getnext_indexitem(scan, dir))
            if (ItemPointerGetBlockNumber(&scan->xs_ctup.t_self) < NEW_ROWS)
                return value_of(scan->xs_ctup.t_self);
        return std::nullopt;
    };

    for (ScanDirection dir : {ForwardScanDirection, BackwardScanDirection}) {
        bool forward = dir == ForwardScanDirection;
        SCOPED_TRACE(forward ? "forward" : "backward");
        Relation index = make_index();
        Snapshot snapshot = GetTransactionSnapshot();
        IndexScanDescriptor scan = index_beginscan(table, index, snapshot, 0, nullptr);
        std::vector<int32> got;
        for (int i = 0; i < 10; i++)
            got.push_back(*next(scan, dir));
        /* Equal keys just past the scan's position split its leaf (and the
         * new pages) several times over. */
        BlockNumber blocks = RelationGetNumberOfBlocks(index);
        int32 key = forward ? 20 : N - 21;
        for (int i = 0; i < 1200; i++)
            insert_int4(index, key, NEW_ROWS + BlockNumber(i / 100), OffsetNumber(i % 100 + 1));
        ASSERT_GT(RelationGetNumberOfBlocks(index), blocks + 1);
        for (std::optional<int32> v; (v = next(scan, dir));)
            got.push_back(*v);
        index_endscan(scan);
        std::vector<int32> want;
        for (int32 v = 0; v < N; v++)
            want.push_back(forward ? v : N - 1 - v);
        EXPECT_EQ(got, want);
    }

    Relation index = make_index();
    IndexScanDescriptor scan = index_beginscan(table, index, GetTransactionSnapshot(), 0, nullptr);
    for (int32 v = 0; v <= 5; v++)
        ASSERT_EQ(next(scan, ForwardScanDirection), v);
    index_markpos(scan);
    /* Restored within the leaf's copied entries, then after the scan read
     * the next leaves. */
    for (int32 ahead : {20, N / 2}) {
        SCOPED_TRACE(ahead);
        for (int32 v = 6; v < 6 + ahead; v++)
            ASSERT_EQ(next(scan, ForwardScanDirection), v);
        index_restrpos(scan);
        EXPECT_EQ(next(scan, ForwardScanDirection), 6);
        index_restrpos(scan);
    }
    std::vector<int32> rest;
    for (std::optional<int32> v; (v = next(scan, ForwardScanDirection));)
        rest.push_back(*v);
    std::vector<int32> want;
    for (int32 v = 6; v < N; v++)
        want.push_back(v);
    EXPECT_EQ(rest, want);
    index_endscan(scan);
}

/* The first insertion makes a leaf root at block 1; a root split makes a
 * new root one level up and moves both root and fast root to it. */
TEST_F(BtreeTest, RootSplitRaisesTheTree)
{
    Relation table = MakeTable("t", 16384, {INT4OID});
    Relation index = MakeIndex("ix", 16385, table, {1}, {INT4_BTREE_OPS}, false);
    FastBuild = false;
    BuildIndex(table, index);
    FastBuild = true;
    BTMetaData meta = read_meta(index);
    EXPECT_EQ(meta.root, P_NONE);
    EXPECT_TRUE(ScanTids(table, index, {}).empty());

    insert_int4(index, 1, 1, 1);
    meta = read_meta(index);
    EXPECT_EQ(meta.root, 1u);
    EXPECT_EQ(meta.fast_root, 1u);
    EXPECT_EQ(read_trailer(index, 1).flags, BT_LEAF | BT_ROOT);

    int32 n = 1;
    while (read_meta(index).level == 0) {
        n++;
        insert_int4(index, n, BlockNumber(n / 100 + 1), OffsetNumber(n % 100 + 1));
    }
    meta = read_meta(index);
    EXPECT_EQ(meta.level, 1u);
    EXPECT_NE(meta.root, 1u);
    EXPECT_EQ(meta.fast_root, meta.root);
    EXPECT_EQ(meta.fast_level, 1u);
    EXPECT_EQ(read_trailer(index, meta.root).flags, BT_ROOT);
    EXPECT_EQ(read_trailer(index, 1).flags, BT_LEAF);
    EXPECT_EQ(ScanTids(table, index, {}).size(), size_t(n));
}

/* A unique bottom-up build refuses two equal keys without nulls; entries
 * of rows that are no longer alive go to a second spool, outside the
 * check, and come after the equal live entry. */
TEST_F(BtreeTest, UniqueBottomUpBuild)
{
    struct Case {
        const char *name;
        std::vector<std::optional<int32>> keys;
        bool deleteFirst; /* by the building transaction */
        bool fails;
    };
    const Case cases[] = {
        {"two equal keys", {1, 1}, false, true},
        {"two nulls", {std::nullopt, std::nullopt}, false, false},
        {"an equal key of a deleted row", {1, 1}, true, false},
    };
    Oid oid = 16400;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Relation table = MakeTable("t", oid++, {INT4OID});
        std::vector<ItemPointerData> tids;
        for (const auto &k : c.keys)
            tids.push_back(InsertRow(table, {}, {Int32GetDatum(k.value_or(0))}, {!k}));
        Commit();
        Begin();
        if (c.deleteFirst)
            simple_heap_delete(table, &tids[0]);
        NextCommand();
        Relation ui = MakeIndex("ui", oid++, table, {1}, {INT4_BTREE_OPS}, true);
        if (c.fails) {
            ErrorData *e = zq_catch_error([&] { BuildIndex(table, ui); });
            ASSERT_NE(e, nullptr);
            EXPECT_EQ(zq_sqlstate_text(e->sqlerrcode), "23505");
            EXPECT_STREQ(e->message, "could not create unique index");
            EXPECT_STREQ(e->detail, "Table contains duplicated values.");
            FreeErrorData(e);
            AbortAfterError();
            continue;
        }
        BuildIndex(table, ui);
        std::vector<ItemPointerData> got = ScanTids(table, ui, {});
        ASSERT_EQ(got.size(), 2u);
        if (c.deleteFirst) {
            EXPECT_TRUE(ItemPointerEquals(&got[0], &tids[1]));
            EXPECT_TRUE(ItemPointerEquals(&got[1], &tids[0]));
        }
        Commit();
        Begin();
    }
}

/* A build decides each row version by its state: rows dead to everyone
 * are left out, rows an older transaction may still see are indexed as
 * not alive (outside a unique build's check, after the equal live entry),
 * and another transaction's insertion or deletion in progress is an error.
 * The states are mixed on one page, and each key holding a row no longer
 * alive also holds a live one, so a verdict given to the wrong row shows
 * as a uniqueness error or as entries in the wrong order. */
TEST_F(BtreeTest, BuildDecidesEachRowVersionOfAPage)
{
    enum State { Live, Dead, Aborted, RecentlyDead, Updated, OwnInsert, OwnDelete };
    struct Row {
        int32 key;
        State state;
    };
    /* Aborted and own insertions land after the others, as does the new
     * version of an update (a live row of the same key). */
    const Row rows[] = {
        {1, RecentlyDead}, {1, Live},      {2, Live},     {2, Dead},       {3, Updated},
        {4, Live},         {4, OwnDelete}, {5, Aborted},  {5, Live},       {6, OwnDelete},
        {7, Dead},         {7, Live},      {8, Updated},  {9, Live},       {6, OwnInsert},
        {10, OwnDelete},   {11, Live},     {11, Aborted}, {10, OwnInsert}, {12, Live},
    };
    Relation table = MakeTable("t", 16420, {INT4OID});
    Commit();
    Begin();
    auto rows_in = [&](std::initializer_list<State> states, auto &&each) {
        for (const Row &r : rows)
            if (std::find(states.begin(), states.end(), r.state) != states.end())
                each(r);
    };
    struct Version {
        int32 key;
        ItemPointerData tid;
        bool alive;
    };
    std::vector<Version> indexed; /* what the index must hold */
    std::map<const Row *, ItemPointerData> tids;
    rows_in({Live, Dead, RecentlyDead, Updated, OwnDelete},
            [&](const Row &r) { tids[&r] = InsertRow(table, {}, {Int32GetDatum(r.key)}); });
    Commit();
    Begin();
    rows_in({Aborted}, [&](const Row &r) { InsertRow(table, {}, {Int32GetDatum(r.key)}); });
    Abort();
    Begin();
    rows_in({Dead}, [&](const Row &r) { simple_heap_delete(table, &tids[&r]); });
    Commit();

    /* An older transaction keeps the versions removed from now on. */
    ZqPipe ready, done;
    pid_t older = IndexBackend([&] {
        ready.signal();
        return done.wait() ? 0 : 2;
    });
    ASSERT_TRUE(ready.wait());
    Begin();
    rows_in({RecentlyDead}, [&](const Row &r) { simple_heap_delete(table, &tids[&r]); });
    rows_in({Updated}, [&](const Row &r) {
        Datum v = Int32GetDatum(r.key);
        bool isnull = false;
        HeapTuple tup = heap_form_tuple(RelationGetDescr(table), &v, &isnull);
        simple_heap_update(table, &tids[&r], tup);
        indexed.push_back({r.key, tup->t_self, true});
    });
    Commit();
    Begin();
    rows_in({OwnInsert}, [&](const Row &r) {
        indexed.push_back({r.key, InsertRow(table, {}, {Int32GetDatum(r.key)}), true});
    });
    rows_in({OwnDelete}, [&](const Row &r) { simple_heap_delete(table, &tids[&r]); });
    NextCommand();
    for (auto &[row, tid] : tids)
        if (row->state != Dead)
            indexed.push_back({row->key, tid, row->state == Live});
    std::sort(indexed.begin(), indexed.end(), [](const Version &a, const Version &b) {
        if (a.key != b.key)
            return a.key < b.key;
        if (a.alive != b.alive)
            return a.alive;
        return tid_key(a.tid) < tid_key(b.tid);
    });

    Relation ui = MakeIndex("ui", 16421, table, {1}, {INT4_BTREE_OPS}, true);
    BuildIndex(table, ui);
    std::vector<uint64> want, got;
    for (const Version &v : indexed)
        want.push_back(tid_key(v.tid));
    for (const ItemPointerData &tid : ScanTids(table, ui, {}))
        got.push_back(tid_key(tid));
    EXPECT_EQ(got, want);
    EXPECT_EQ(RelationGetNumberOfBlocks(table), 1u);
    Commit();
    done.signal();
    EXPECT_EQ(WaitChild(older), 0);

    /* Another transaction's insertion or deletion, still running. */
    struct Concurrent {
        const char *message;
        bool insert; /* else it deletes the first row */
    };
    const Concurrent concurrent[] = {
        {"concurrent insert in progress", true},
        {"concurrent delete in progress", false},
    };
    Oid oid = 16422;
    for (const Concurrent &c : concurrent) {
        SCOPED_TRACE(c.message);
        ZqPipe changed, finish;
        pid_t writer = IndexBackend([&] {
            if (c.insert)
                InsertRow(table, {}, {Int32GetDatum(99)});
            else
                simple_heap_delete(table, &tids[&rows[1]]);
            changed.signal();
            return finish.wait() ? 1 : 2;
        });
        ASSERT_TRUE(changed.wait());
        Begin();
        Relation index = MakeIndex("i", oid++, table, {1}, {INT4_BTREE_OPS}, false);
        EXPECT_ZQ_ERROR(BuildIndex(table, index), ERRCODE_INTERNAL_ERROR, c.message);
        Abort();
        finish.signal();
        EXPECT_EQ(WaitChild(writer), 1);
    }
    Begin();
}

/* ---- Errors ---- */

TEST_F(BtreeTest, MetapageAndBuildChecks)
{
    Relation table = MakeTable("t", 16384, {INT4OID});
    Commit();
    Begin();
    struct Case {
        const char *name;
        std::function<void(BTPageTrailer *, BTMetaData *)> damage; /* of the metapage */
        std::function<void(Relation)> action;
        int sqlstate;
        const char *message;
    };
    auto scan = [&](Relation index) { ScanTids(table, index, {}); };
    auto build = [&](Relation index) { BuildIndex(table, index); };
    const Case cases[] = {
        {"wrong magic", [](BTPageTrailer *, BTMetaData *m) { m->magic = 0x053161; }, scan,
         ERRCODE_INDEX_CORRUPTED, "index \"ix\" is not a btree"},
        {"no metapage flag", [](BTPageTrailer *t, BTMetaData *) { t->flags = 0; }, scan,
         ERRCODE_INDEX_CORRUPTED, "index \"ix\" is not a btree"},
        {"old version", [](BTPageTrailer *, BTMetaData *m) { m->version = 1; }, scan,
         ERRCODE_INDEX_CORRUPTED,
         "version mismatch in index \"ix\": file version 1, code version 2"},
        {"build into a non-empty index", nullptr, build, ERRCODE_INTERNAL_ERROR,
         "index \"ix\" already contains data"},
        {"initialise a non-empty index", nullptr, [](Relation index) { _bt_metapinit(index); },
         ERRCODE_INTERNAL_ERROR, "cannot initialize non-empty btree index \"ix\""},
    };
    Oid oid = 16385;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Relation index = MakeIndex("ix", oid++, table, {1}, {INT4_BTREE_OPS}, false);
        _bt_metapinit(index);
        if (c.damage) {
            Buffer buf = ReadBuffer(index, BTREE_METAPAGE);
            LockBuffer(buf, BUF_EXCLUSIVE);
            c.damage(BTPageGetTrailer(BufferGetPage(buf)), BTPageGetMeta(BufferGetPage(buf)));
            LockBuffer(buf, BUF_UNLOCK);
            WriteBuffer(buf);
        }
        EXPECT_ZQ_ERROR(c.action(index), c.sqlstate, c.message);
        AbortAfterError();
    }
}

/* Items up to 2712 aligned bytes go in, by insertion and bottom-up; one
 * more byte of key is refused with 54000 and the hint. */
TEST_F(BtreeTest, ItemSizeLimit)
{
    Relation table = MakeTable("t", 16384, {BYTEAOID});
    std::mt19937 rng(7);
    auto bytes = [&](int n) {
        std::string s(size_t(n), '\0');
        for (char &c : s)
            c = char(rng());
        return text_datum(s); /* bytea has text's layout */
    };
    /* 8-byte entry header + 4-byte length word + the bytes. */
    Datum fits = bytes(2700);
    Datum tooBig = bytes(2701);
    const char *message = "index row size 2716 exceeds btree maximum, 2712";
    const char *hint = "Values larger than 1/3 of a buffer page cannot be indexed.\n"
                       "Consider a function index of an MD5 hash of the value, or use full text "
                       "indexing.";
    Relation index = MakeIndex("ix", 16385, table, {1}, {428}, false);
    FastBuild = false;
    BuildIndex(table, index);
    FastBuild = true;
    Commit();
    Begin();
    InsertRow(table, {index}, {fits});
    ErrorData *e = zq_catch_error([&] { InsertRow(table, {index}, {tooBig}); });
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(zq_sqlstate_text(e->sqlerrcode), "54000");
    EXPECT_STREQ(e->message, message);
    EXPECT_STREQ(e->hint, hint);
    FreeErrorData(e);
    AbortAfterError();

    /* The bottom-up build meets the same limit. */
    InsertRow(table, {}, {tooBig});
    NextCommand();
    Relation built = MakeIndex("built", 16386, table, {1}, {428}, false);
    EXPECT_ZQ_ERROR(BuildIndex(table, built), ERRCODE_PROGRAM_LIMIT_EXCEEDED, message);
}

/* ---- Uniqueness ---- */

class UniqueTest : public IndexTest
{
  protected:
    void SetUp() override
    {
        IndexTest::SetUp();
        table_ = MakeTable("t", 16384, {INT4OID});
        ui_ = MakeIndex("ui", 16385, table_, {1}, {INT4_BTREE_OPS}, true);
        FastBuild = false;
        BuildIndex(table_, ui_);
        FastBuild = true;
        Commit();
        Begin();
    }

    ItemPointerData Insert(int32 v) { return InsertRow(table_, {ui_}, {Int32GetDatum(v)}); }

    Relation table_ = nullptr;
    Relation ui_ = nullptr;
};

TEST_F(UniqueTest, DuplicatesOfFinishedRows)
{
    struct Case {
        const char *name;
        bool firstCommits;
        bool deleteFirst; /* in a committed transaction */
        bool duplicateFails;
    };
    const Case cases[] = {
        {"live duplicate", true, false, true},
        {"duplicate of an aborted row", false, false, false},
        {"duplicate of a deleted row", true, true, false},
    };
    int32 key = 1;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ItemPointerData first = Insert(key);
        End(c.firstCommits);
        Begin();
        if (c.deleteFirst) {
            simple_heap_delete(table_, &first);
            Commit();
            Begin();
        }
        if (c.duplicateFails) {
            EXPECT_ZQ_ERROR(Insert(key), ERRCODE_UNIQUE_VIOLATION,
                            "duplicate key violates unique constraint \"ui\"");
            AbortAfterError();
        } else {
            Insert(key);
            Commit();
            Begin();
        }
        key++;
    }
}

/* An uncommitted inserter of the same key makes the second inserter wait:
 * it succeeds when the first aborts and fails when it commits. */
TEST_F(UniqueTest, SecondInserterWaitsForTheFirst)
{
    for (bool firstCommits : {false, true}) {
        SCOPED_TRACE(firstCommits ? "first commits" : "first aborts");
        int32 key = firstCommits ? 2 : 1;
        ZqPipe go;
        /* Forked outside any transaction, so that it inherits no lock. */
        Commit();
        pid_t second = IndexBackend([&] {
            if (!go.wait())
                return 2;
            ErrorData *e = zq_catch_error([&] { Insert(key); });
            bool ok = firstCommits ? e != nullptr && e->sqlerrcode == ERRCODE_UNIQUE_VIOLATION
                                   : e == nullptr;
            if (e != nullptr)
                Abort();
            return ok ? 0 : 1;
        });
        Begin();
        Insert(key);
        go.signal();
        EXPECT_TRUE(WaitsForLock(second));
        End(firstCommits);
        Begin();
        EXPECT_EQ(WaitChild(second), 0);
    }
}

} // namespace
