// VACUUM's side of B-tree indexes: bulk delete of the entries a callback
// names, cleanup that unlinks emptied pages and hands them to the free
// space map once no transaction can still be on them, VACUUM FULL's
// truncation, and entries marked dead by scans.
#include <set>

#include "server/access/btree/nbtree.h"
#include "server/storage/freespace/freespace.h"
#include "server/transam/rmgr.h"
#include "tests/unit/access/index_test_util.h"

namespace
{

/* The callback of the tests: removes the entries whose tid is in the set. */
bool in_set(ItemPointer tid, void *state)
{
    return static_cast<std::set<uint64> *>(state)->count(tid_key(*tid)) > 0;
}

/* One leaf: its block and the tids of its data items. */
struct Leaf {
    BlockNumber block;
    bool rightmost;
    std::vector<ItemPointerData> tids;
};

std::vector<Leaf> leaves(Relation index)
{
    std::vector<Leaf> out;
    Buffer buf = _bt_get_endpoint(index, 0, false);
    while (BufferIsValid(buf)) {
        Page page = BufferGetPage(buf);
        BTPageTrailer *opaque = BTPageGetTrailer(page);
        Leaf leaf{BufferGetBlockNumber(buf), P_RIGHTMOST(opaque), {}};
        for (OffsetNumber off = P_FIRSTDATAKEY(opaque); off <= PageGetMaxOffsetNumber(page); off++)
            leaf.tids.push_back(BTPageGetItem(page, off)->t_tid);
        out.push_back(leaf);
        BlockNumber next = opaque->right_link;
        _bt_relbuf(index, buf);
        buf = next == P_NONE ? InvalidBuffer : _bt_getbuf(index, next, BT_READ);
    }
    return out;
}

class BtreeVacuumTest : public IndexTest
{
  protected:
    /* Table t with the values 0 .. n-1 (in that order), and index ix on it
     * built bottom-up or by inserting the rows in the given order. */
    void Build(int n, bool bottomUp, bool descending = false)
    {
        table_ = MakeTable("t", 16384, {INT4OID});
        index_ = MakeIndex("ix", 16385, table_, {1}, {INT4_BTREE_OPS}, false);
        if (!bottomUp) {
            FastBuild = false;
            BuildIndex(table_, index_);
            FastBuild = true;
        }
        tids_.resize(size_t(n));
        for (int i = 0; i < n; i++) {
            int32 v = descending ? n - 1 - i : i;
            tids_[size_t(v)] = InsertRow(
                table_, bottomUp ? std::vector<Relation>{} : std::vector<Relation>{index_},
                {Int32GetDatum(v)});
        }
        if (bottomUp)
            BuildIndex(table_, index_);
        Commit();
        Begin();
    }

    /* Removes the entries of values [from, to). */
    IndexBulkDeleteStats *Delete(int from, int to)
    {
        std::set<uint64> doomed;
        for (int v = from; v < to; v++)
            doomed.insert(tid_key(tids_[size_t(v)]));
        return index_bulk_delete(index_, in_set, &doomed);
    }

    IndexBulkDeleteStats *Cleanup(bool full, IndexBulkDeleteStats *stats)
    {
        IndexVacuumCleanupInfo info{full, DEBUG2};
        return index_vacuum_cleanup(index_, &info, stats);
    }

    /* The values a full scan returns in the direction. */
    std::vector<int> Values(ScanDirection dir = ForwardScanDirection)
    {
        std::map<uint64, int> value_of;
        for (size_t v = 0; v < tids_.size(); v++)
            value_of[tid_key(tids_[v])] = int(v);
        std::vector<int> out;
        for (const ItemPointerData &tid : ScanTids(table_, index_, {}, dir))
            out.push_back(value_of.at(tid_key(tid)));
        return out;
    }

    static std::vector<int> Range(int from, int to, bool backward = false)
    {
        std::vector<int> out;
        for (int v = from; v < to; v++)
            out.push_back(v);
        if (backward)
            std::reverse(out.begin(), out.end());
        return out;
    }

    Relation table_ = nullptr;
    Relation index_ = nullptr;
    std::vector<ItemPointerData> tids_;
};

TEST_F(BtreeVacuumTest, BulkDeleteRemovesWhatTheCallbackNames)
{
    Build(5000, true);
    size_t nleaves = leaves(index_).size();
    SkipWalSoFar();
    std::set<uint64> doomed;
    for (int v = 0; v < 5000; v += 3)
        doomed.insert(tid_key(tids_[size_t(v)]));
    IndexBulkDeleteStats *stats = index_bulk_delete(index_, in_set, &doomed);
    EXPECT_EQ(stats->tuples_removed, double(doomed.size()));
    EXPECT_EQ(stats->num_index_tuples, double(5000 - doomed.size()));
    EXPECT_EQ(stats->num_pages, RelationGetNumberOfBlocks(index_));
    /* One delete record per leaf that lost entries: every leaf here. */
    size_t deletes = 0;
    for (const ZqWalRecord &rec : RecordsOf(RM_BTREE_ID))
        deletes += rec.info == XLOG_BTREE_DELETE;
    EXPECT_EQ(deletes, nleaves);

    std::vector<int> left;
    for (int v = 0; v < 5000; v++)
        if (v % 3 != 0)
            left.push_back(v);
    EXPECT_EQ(Values(), left);

    /* Nothing to remove, and an empty index. */
    stats = Delete(0, 0);
    EXPECT_EQ(stats->tuples_removed, 0);
    EXPECT_EQ(stats->num_index_tuples, double(left.size()));
    Relation empty = MakeIndex("empty", 16386, table_, {1}, {INT4_BTREE_OPS}, false);
    _bt_metapinit(empty);
    std::set<uint64> none;
    stats = index_bulk_delete(empty, in_set, &none);
    EXPECT_EQ(stats->num_index_tuples, 0);
    EXPECT_EQ(stats->tuples_removed, 0);
}

/* Emptied leaves are unlinked by cleanup, scans step over them in both
 * directions, and once no transaction can be on them they go to the free
 * space map and new pages come from there.  (The map keeps free pages of
 * indexes that have asked it for one: built by insertion.) */
TEST_F(BtreeVacuumTest, CleanupDeletesEmptiedPagesAndReusesThem)
{
    Build(20000, false);
    BlockNumber blocks = RelationGetNumberOfBlocks(index_);
    IndexBulkDeleteStats *stats = Cleanup(false, Delete(5000, 15000));
    size_t emptied = 0;
    for (const Leaf &leaf : leaves(index_))
        emptied += leaf.tids.empty();
    EXPECT_EQ(emptied, 0u) << "deleted pages are no longer in the leaf chain";
    EXPECT_GT(stats->pages_deleted, 15u);
    EXPECT_EQ(stats->pages_free, 0u) << "a transaction started before may still be on them";
    EXPECT_EQ(stats->num_pages, blocks);
    BlockNumber deleted = stats->pages_deleted;

    std::vector<int> want = Range(0, 5000);
    for (int v : Range(15000, 20000))
        want.push_back(v);
    EXPECT_EQ(Values(), want);
    std::reverse(want.begin(), want.end());
    EXPECT_EQ(Values(BackwardScanDirection), want);

    /* Every transaction that could see the pages linked has ended. */
    Commit();
    Begin();
    GetTransactionSnapshot();
    stats = Cleanup(false, Delete(0, 0));
    EXPECT_EQ(stats->pages_deleted, deleted);
    EXPECT_EQ(stats->pages_free, deleted);

    /* New pages come from the free space map, not from the file's end. */
    for (int32 v = 0; v < 3000; v++) {
        Datum d = Int32GetDatum(10000);
        bool isnull = false;
        index_insert(index_, &d, &isnull, &tids_[size_t(v)], table_, false);
    }
    EXPECT_EQ(RelationGetNumberOfBlocks(index_), blocks);
}

/* Under VACUUM FULL a deleted page is free at once, and free pages at the
 * end of the file are cut off. */
TEST_F(BtreeVacuumTest, FullCleanupTruncatesTrailingFreePages)
{
    /* Inserting in descending order splits the leftmost leaf again and
     * again: the highest blocks hold the keys just above the first leaf's. */
    Build(6000, false, true);
    std::vector<Leaf> chain = leaves(index_);
    BlockNumber blocks = RelationGetNumberOfBlocks(index_);
    std::set<uint64> doomed;
    int tail = 0;
    for (const Leaf &leaf : chain)
        if (!leaf.rightmost && leaf.block >= blocks - 3) {
            for (const ItemPointerData &tid : leaf.tids)
                doomed.insert(tid_key(tid));
            tail++;
        }
    ASSERT_EQ(tail, 3) << "the last three blocks are leaves";

    IndexBulkDeleteStats *stats = Cleanup(true, index_bulk_delete(index_, in_set, &doomed));
    EXPECT_EQ(stats->pages_removed, 3u);
    EXPECT_EQ(stats->num_pages, blocks - 3);
    EXPECT_EQ(stats->pages_free, 0u);
    EXPECT_EQ(RelationGetNumberOfBlocks(index_), blocks - 3);
    EXPECT_EQ(Values().size(), 6000 - doomed.size());
}

/* An entry whose row is dead for everybody is marked dead on the page by
 * the scan that meets it; scans that ignore killed entries skip it. */
TEST_F(BtreeVacuumTest, ScansMarkEntriesOfDeadRows)
{
    Build(10, false);
    simple_heap_delete(table_, &tids_[5]);
    Commit();
    Begin();
    GetTransactionSnapshot(); /* the deleter is finished for everybody */

    RegProcedure int4eq = fmgr_internal_function("int4eq");
    ScanKeyData key = Key(1, BTEqualStrategyNumber, int4eq, Int32GetDatum(5));
    IndexScanDescriptor scan = index_beginscan(table_, index_, SnapshotNow, 1, &key);
    EXPECT_EQ(index_getnext(scan, ForwardScanDirection), nullptr);
    index_endscan(scan);

    std::vector<Leaf> chain = leaves(index_);
    ASSERT_EQ(chain.size(), 1u);
    Buffer buf = ReadBuffer(index_, chain[0].block);
    EXPECT_TRUE(ItemIdDeleted(PageGetItemId(BufferGetPage(buf), OffsetNumber(6))));
    EXPECT_FALSE(ItemIdDeleted(PageGetItemId(BufferGetPage(buf), OffsetNumber(5))));
    ReleaseBuffer(buf);

    EXPECT_TRUE(ScanTids(table_, index_, {key}).empty());
    scan = index_beginscan(table_, index_, SnapshotNow, 1, &key);
    scan->ignore_killed_tuples = false;
    EXPECT_TRUE(index_getnext_indexitem(scan, ForwardScanDirection));
    EXPECT_TRUE(ItemPointerEquals(&scan->xs_ctup.t_self, &tids_[5]));
    index_endscan(scan);

    /* A scan under an MVCC snapshot hands out the leaf's entries without
     * locking it again; it still marks those of dead rows, in either
     * direction. */
    simple_heap_delete(table_, &tids_[2]);
    simple_heap_delete(table_, &tids_[7]);
    Commit();
    Begin();
    GetTransactionSnapshot();
    for (ScanDirection dir : {ForwardScanDirection, BackwardScanDirection}) {
        scan = index_beginscan(table_, index_, GetTransactionSnapshot(), 0, nullptr);
        int rows = 0;
        while (index_getnext(scan, dir) != nullptr)
            rows++;
        index_endscan(scan);
        EXPECT_EQ(rows, 7);
    }
    buf = ReadBuffer(index_, chain[0].block);
    for (OffsetNumber off = 1; off <= 10; off++)
        EXPECT_EQ(ItemIdDeleted(PageGetItemId(BufferGetPage(buf), off)),
                  off == 3 || off == 6 || off == 8)
            << off;
    ReleaseBuffer(buf);
}

} // namespace
