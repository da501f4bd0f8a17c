// The generic index interface: opening, calls of the method's procedures
// and their failures, support procedures, the unique-scan shortcut, batch
// and marked scans, and catalog scans with and without their index.
#include "server/access/btree/nbtree.h"
#include "server/foundation/fmgrprotos.h"
#include "server/foundation/miscadmin.h"
#include "tests/unit/access/index_test_util.h"

namespace
{

// Each test starts in a fresh transaction with a committed table of 1000 int4 rows and a built,
// non-unique B-tree over its column. The values run from 0 to 499 twice, so a key in that range
// matches two rows that were inserted 500 apart; the counts and orders expected below depend on
// this.
class IndexAmTest : public IndexTest
{
  protected:
    void SetUp() override
    {
        IndexTest::SetUp();
        table_ = MakeTable("t", 16384, {INT4OID});
        // Inserts 3 and 503 both store 3, for example. No index is passed, because the index is
        // built over the filled table further down.
        for (int32 v = 0; v < 1000; v++)
            tids_.push_back(InsertRow(table_, {}, {Int32GetDatum(v % 500)}));
        // The rows come from this same transaction, so without a new command the build would not
        // see them.
        NextCommand();
        index_ = MakeIndex("ix", 16385, table_, {1}, {INT4_BTREE_OPS}, false);
        BuildIndex(table_, index_);
        // An aborted transaction takes the records of its relations with it, so both are committed
        // before a test can raise an ERROR and call AbortAfterError.
        Commit();
        Begin();
    }

    ScanKeyData Equals(int32 v)
    {
        return Key(1, BTEqualStrategyNumber, fmgr_internal_function("int4eq"), Int32GetDatum(v));
    }

    Relation table_ = nullptr;
    Relation index_ = nullptr;
    std::vector<ItemPointerData> tids_;
};

TEST_F(IndexAmTest, RefusedCalls)
{
    Relation hashIndex = MakeIndex("hx", 16386, table_, {1}, {INT4_HASH_OPS}, false, HASH_AM);
    Relation noMulti = MakeIndex("nomulti", 16387, table_, {1}, {INT4_BTREE_OPS}, false);
    // Clears the procedure index_getmulti dispatches to, which is what the second case runs into.
    noMulti->accessMethod->amgetmulti = InvalidOid;
    Relation noSupport = MakeIndex("nosupport", 16388, table_, {1}, {INT4_BTREE_OPS}, false);
    // This index is never built, so its meta page is written by hand; the scan can then get as far
    // as needing the support procedure.
    _bt_metapinit(noSupport);
    // Slot 0 belongs to support function 1 of attribute 1, the pair named in the expected message.
    noSupport->supportProcs[0] = InvalidOid;
    // AbortAfterError runs after each case, and the three indexes have to survive it.
    Commit();
    Begin();
    int32 count;
    ItemPointerData tids[4];

    // The calls are kept as lambdas so that they run inside EXPECT_ZQ_ERROR and not while the
    // table of cases is filled. They capture by reference, so the relations and the tids buffer
    // must stay in scope until the loop ends.
    struct Case {
        const char *name;
        std::function<void()> call;
        int sqlstate;
        const char *message;
    };
    const Case cases[] = {
        {"open a table as an index", [&] { index_open(RelationGetRelid(table_)); },
         ERRCODE_WRONG_OBJECT_TYPE, "\"t\" is not an index"},
        {"procedure column 0",
         [&] {
             IndexScanDescriptor scan = index_beginscan_multi(noMulti, SnapshotNow, 0, nullptr);
             index_getmulti(scan, tids, 4, &count);
         },
         ERRCODE_INTERNAL_ERROR, "invalid amgetmulti regproc"},
        {"support procedure missing", [&] { ScanTids(table_, noSupport, {Equals(1)}); },
         ERRCODE_INTERNAL_ERROR,
         "missing support function 1 for attribute 1 of index \"nosupport\""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_ZQ_ERROR(c.call(), c.sqlstate, c.message);
        AbortAfterError();
    }

    /* A method without a cleanup procedure gets the statistics back. */
    IndexBulkDeleteStats stats{};
    IndexVacuumCleanupInfo info{false, DEBUG2};
    // The very same pointer is expected, not a copy with equal contents.
    EXPECT_EQ(index_vacuum_cleanup(hashIndex, &info, &stats), &stats);
}

TEST_F(IndexAmTest, SupportProcedureIsLookedUpOnce)
{
    Relation fresh = MakeIndex("fresh", 16389, table_, {1}, {INT4_BTREE_OPS}, false);
    EXPECT_EQ(index_getprocid(fresh, 1, BTORDER_PROC), fmgr_internal_function("btint4cmp"));
    // Asking for the OID alone leaves the cached call record empty; index_getprocinfo is what
    // fills it.
    EXPECT_EQ(fresh->supportInfo[0].fn_oid, InvalidOid);
    FmgrInfo *first = index_getprocinfo(fresh, 1, BTORDER_PROC);
    EXPECT_EQ(first->fn_oid, fmgr_internal_function("btint4cmp"));
    // The record is cached with the index, so what its lookup allocates must live as long as the
    // index's own memory and not just for the current transaction.
    EXPECT_EQ(first->fn_mcxt, fresh->indexContext);
    /* A second call must not look it up again: a changed record stays. */
    first->fn_nargs = 99;
    // The equal address shows that the slot is reused, and the surviving 99 shows that its
    // contents were not filled in again.
    EXPECT_EQ(index_getprocinfo(fresh, 1, BTORDER_PROC), first);
    EXPECT_EQ(first->fn_nargs, 99);
}

/* Calls of the B-tree's amgettuple, counted through the index's cached
 * procedure record. */
int gettuple_calls = 0;
// Hands fcinfo on unchanged, so the scan behaves as it would with btgettuple itself. The counter
// is global and has to be reset before a stretch of calls is measured.
Datum counting_gettuple(ZQ_FUNCTION_ARGS)
{
    gettuple_calls++;
    return btgettuple(fcinfo);
}

/* A scan whose keys can match one row only knows, once it returned the
 * row, where the next call in either direction leads. */
TEST_F(IndexAmTest, UniqueScanShortcut)
{
    // The fixture's table holds each value twice and could not carry a unique index, so this test
    // fills its own with 0 to 9.
    Relation table = MakeTable("u", 16390, {INT4OID});
    for (int32 v = 0; v < 10; v++)
        InsertRow(table, {}, {Int32GetDatum(v)});
    NextCommand();
    Relation ui = MakeIndex("ui", 16391, table, {1}, {INT4_BTREE_OPS}, true);
    BuildIndex(table, ui);

    ScanKeyData key = Equals(5);
    IndexScanDescriptor scan = index_beginscan(table, ui, SnapshotNow, 1, &key);
    HeapTuple tup = index_getnext(scan, ForwardScanDirection);
    ASSERT_NE(tup, nullptr);
    // Copied now, because tup is reassigned before the comparison at the end.
    ItemPointerData row = tup->t_self;
    EXPECT_TRUE(scan->keys_are_unique);

    // Swapped in after the first fetch, so the count covers just what happens once the row has
    // been returned.
    ui->amInfo[AMPROC_GETTUPLE].fn_addr = counting_gettuple;
    gettuple_calls = 0;
    // Moving on past the single match needs no access to the tree: both calls return null and the
    // counter stays at 0.
    EXPECT_EQ(index_getnext(scan, ForwardScanDirection), nullptr);
    EXPECT_EQ(index_getnext(scan, ForwardScanDirection), nullptr);
    EXPECT_EQ(gettuple_calls, 0);
    // The scan now stands behind the row, so a step backward leads to the same row again, and this
    // time the B-tree is asked.
    tup = index_getnext(scan, BackwardScanDirection);
    ASSERT_NE(tup, nullptr);
    EXPECT_TRUE(ItemPointerEquals(&tup->t_self, &row));
    EXPECT_GT(gettuple_calls, 0);
    index_endscan(scan);
}

/* Batches of tids come in index order; a marked position is returned to. */
TEST_F(IndexAmTest, BatchesAndMarks)
{
    ScanKeyData key =
        Key(1, BTLessStrategyNumber, fmgr_internal_function("int4lt"), Int32GetDatum(10));
    std::vector<ItemPointerData> all = ScanTids(table_, index_, {key});
    // The values 0 to 9 with two rows each.
    ASSERT_EQ(all.size(), 20u);

    IndexScanDescriptor scan = index_beginscan_multi(index_, SnapshotNow, 1, &key);
    std::vector<ItemPointerData> batched;
    ItemPointerData tids[7];
    int32 count;
    bool more = true;
    while (more) {
        more = index_getmulti(scan, tids, 7, &count);
        // Appended even when more is false, since the last batch can still carry tids: with room
        // for 7, the 20 matches arrive as 7, 7 and 6.
        batched.insert(batched.end(), tids, tids + count);
        EXPECT_TRUE(count == 7 || !more);
    }
    index_endscan(scan);
    ASSERT_EQ(batched.size(), all.size());
    for (size_t i = 0; i < all.size(); i++)
        EXPECT_TRUE(ItemPointerEquals(&batched[i], &all[i])) << i;

    scan = index_beginscan(table_, index_, SnapshotNow, 1, &key);
    for (int i = 0; i < 3; i++)
        ASSERT_NE(index_getnext(scan, ForwardScanDirection), nullptr);
    // The mark lies on the third row, all[2]. Five more fetches reach all[7]; after the restore
    // the next fetch must give all[3], not the marked row again.
    index_markpos(scan);
    for (int i = 0; i < 5; i++)
        ASSERT_NE(index_getnext(scan, ForwardScanDirection), nullptr);
    index_restrpos(scan);
    HeapTuple tup = index_getnext(scan, ForwardScanDirection);
    ASSERT_NE(tup, nullptr);
    EXPECT_TRUE(ItemPointerEquals(&tup->t_self, &all[3]));
    index_endscan(scan);
}

/* A catalog scan reads the same rows through the index (in key order) and
 * through the heap (in physical order) when indexes are ignored. */
TEST_F(IndexAmTest, CatalogScanWithAndWithoutIndex)
{
    for (bool ignore : {false, true}) {
        SCOPED_TRACE(ignore ? "heap scan" : "index scan");
        IgnoreSystemIndexes(ignore);
        ScanKeyData key = Key(1, BTGreaterEqualStrategyNumber, fmgr_internal_function("int4ge"),
                              Int32GetDatum(495));
        // The index is permitted in both passes, so the setting alone decides which path the scan
        // takes.
        CatalogScanDescriptor scan =
            systable_beginscan(table_, RelationGetRelid(index_), true, SnapshotNow, 1, &key);
        EXPECT_EQ(scan->irel == nullptr, ignore);
        std::vector<int32> values;
        for (HeapTuple tup; (tup = systable_getnext(scan)) != nullptr;) {
            bool isnull;
            values.push_back(
                DatumGetInt32(heap_getattr(tup, 1, RelationGetDescr(table_), &isnull)));
        }
        systable_endscan(scan);
        // Inserts 495 to 499 and 995 to 999 hold the matching values, which gives two runs in the
        // heap, while the index puts equal keys side by side.
        std::vector<int32> want =
            ignore ? std::vector<int32>{495, 496, 497, 498, 499, 495, 496, 497, 498, 499}
                   : std::vector<int32>{495, 495, 496, 496, 497, 497, 498, 498, 499, 499};
        EXPECT_EQ(values, want);
    }
    // The setting outlasts the scans, so it is put back for whatever runs later in this process.
    IgnoreSystemIndexes(false);
}

} // namespace
