// B-tree WAL records: their descriptions, replay that rebuilds an index
// from nothing (and leaves it alone when replayed twice), and the end of
// recovery completing splits whose parent insertion the log lacks.
#include <random>
#include <set>

#include "server/access/btree/nbtree.h"
#include "server/access/heap/heapxlog.h"
#include "server/foundation/stringinfo.h"
#include "server/storage/smgr/smgr.h"
#include "server/transam/xlogutils.h"
#include "tests/unit/access/index_test_util.h"

namespace
{

std::string describe_btree(uint8 info, const std::string &data)
{
    return describe_record(btree_desc, info, data);
}

TEST(BtreeDesc, EveryKind)
{
    struct Case {
        uint8 info;
        std::string data;
        const char *text;
    };
    const Case cases[] = {
        {XLOG_BTREE_INSERT_LEAF, WalBody().node().tid(7, 3).str(),
         "insert: rel 1663/1/16385; tid 7/3"},
        {XLOG_BTREE_INSERT_UPPER, WalBody().node().tid(2, 9).str(),
         "insert_upper: rel 1663/1/16385; tid 2/9"},
        {XLOG_BTREE_INSERT_META, WalBody().node().tid(2, 2).u32(2).u32(1).u32(2).u32(1).str(),
         "insert_meta: rel 1663/1/16385; tid 2/2"},
        {XLOG_BTREE_SPLIT_L, WalBody().node().tid(4, 5).pad(2).u32(8).u32(3).u32(6).u32(0).str(),
         "split_l: rel 1663/1/16385; tid 4/5; oth 8; rgh 6"},
        {XLOG_BTREE_SPLIT_R, WalBody().node().tid(8, 1).pad(2).u32(4).u32(3).u32(0).u32(0).str(),
         "split_r: rel 1663/1/16385; tid 8/1; oth 4; rgh 0"},
        {XLOG_BTREE_SPLIT_L_ROOT,
         WalBody().node().tid(1, 2).pad(2).u32(2).u32(0).u32(0).u32(0).str(),
         "split_l_root: rel 1663/1/16385; tid 1/2; oth 2; rgh 0"},
        {XLOG_BTREE_SPLIT_R_ROOT,
         WalBody().node().tid(2, 2).pad(2).u32(1).u32(0).u32(0).u32(1).str(),
         "split_r_root: rel 1663/1/16385; tid 2/2; oth 1; rgh 0"},
        {XLOG_BTREE_DELETE, WalBody().node().u32(12).str(), "delete: rel 1663/1/16385; blk 12"},
        {XLOG_BTREE_DELETE_PAGE, WalBody().node().tid(3, 4).pad(2).u32(9).u32(5).u32(11).str(),
         "delete_page: rel 1663/1/16385; tid 3/4; dead 9; left 5; right 11"},
        {XLOG_BTREE_DELETE_PAGE_META, WalBody().node().tid(3, 1).pad(2).u32(9).u32(0).u32(11).str(),
         "delete_page: rel 1663/1/16385; tid 3/1; dead 9; left 0; right 11"},
        {XLOG_BTREE_NEWROOT, WalBody().node().u32(3).u32(1).str(),
         "newroot: rel 1663/1/16385; root 3 lev 1"},
        {XLOG_BTREE_NEWMETA, WalBody().node().u32(3).u32(1).u32(5).u32(0).str(),
         "newmeta: rel 1663/1/16385; root 3 lev 1 fast 5 lev 0"},
        {0xC0, WalBody().node().str(), "UNKNOWN"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        /* The low four bits belong to the WAL frame. */
        EXPECT_EQ(describe_btree(uint8(c.info | 0x08), c.data), c.text);
    }
}

class BtreeWalTest : public IndexTest
{
  protected:
    void SetUp() override
    {
        IndexTest::SetUp();
        table_ = MakeTable("t", 16384, {TEXTOID});
        index_ = MakeIndex("ix", 16385, table_, {1}, {TEXT_BTREE_OPS}, false);
        FastBuild = false;
        BuildIndex(table_, index_);
        FastBuild = true;
        Commit();
        Begin();
    }

    /* Keys of 300 bytes keep pages small: the tree grows levels soon. */
    void Insert(const std::string &key, int n)
    {
        Datum d = text_datum(key + std::string(300, 'x'));
        bool isnull = false;
        ItemPointerData tid;
        ItemPointerSet(&tid, BlockNumber(n / 100 + 1), OffsetNumber(n % 100 + 1));
        index_insert(index_, &d, &isnull, &tid, table_, false);
    }

    /* Each block as replay must reproduce it: the metadata, or the trailer,
     * LSN and the items in slot order (a deleted page: its links). */
    std::vector<std::string> Dump()
    {
        std::vector<std::string> out;
        BlockNumber nblocks = RelationGetNumberOfBlocks(index_);
        for (BlockNumber blk = 0; blk < nblocks; blk++) {
            Buffer buf = ReadBuffer(index_, blk);
            LockBuffer(buf, BUF_SHARE);
            Page page = BufferGetPage(buf);
            BTPageTrailer *t = BTPageGetTrailer(page);
            std::string s;
            auto put = [&](const void *p, size_t n) { s.append((const char *)p, n); };
            if (PageIsNew(page)) {
                s = "new";
            } else if (P_ISDELETED(t)) {
                s = "deleted";
                put(&t->left_link, 8);
            } else {
                XLogRecPtr lsn = PageGetLSN(page);
                put(&lsn, sizeof(lsn));
                put(t, 8);
                put(&t->flags, 2);
                if (blk == BTREE_METAPAGE)
                    put(BTPageGetMeta(page), sizeof(BTMetaData));
                else {
                    put(&t->level, 4);
                    for (OffsetNumber off = 1; off <= PageGetMaxOffsetNumber(page); off++) {
                        IndexTuple itup = BTPageGetItem(page, off);
                        put(itup, IndexTupleSize(itup));
                    }
                }
            }
            LockBuffer(buf, BUF_UNLOCK);
            ReleaseBuffer(buf);
            out.push_back(s);
        }
        return out;
    }

    BTMetaData Meta()
    {
        Buffer buf = ReadBuffer(index_, BTREE_METAPAGE);
        BTMetaData meta = *BTPageGetMeta(BufferGetPage(buf));
        ReleaseBuffer(buf);
        return meta;
    }

    /* The index as if its file had been lost: no buffers, no blocks. */
    void Wipe()
    {
        DropRelFileNodeBuffers(index_->node, false, 0);
        RelationOpenSmgr(index_);
        smgrtruncate(index_->smgr, 0, false);
    }

    /* Replays the index's records of the log until stopAfter says so, then
     * ends recovery.  Returns the number of leaf entries the replayed
     * records added. */
    int Replay(const std::function<bool(uint8 info)> &stopAfter = nullptr)
    {
        int entries = 0;
        ReplayRelationWal(RM_BTREE_ID, index_->node.relNode, [&](XLogRecordHeader *rec) {
            uint8 info = rec->info & ~XLR_INFO_MASK;
            bool leafSplit = info >= XLOG_BTREE_SPLIT_L && info <= XLOG_BTREE_SPLIT_R_ROOT &&
                             zq_heapxlog::WalReader(XLogRecGetData(rec) + 32).u32() == 0;
            entries += info == XLOG_BTREE_INSERT_LEAF || leafSplit;
            return stopAfter && stopAfter(info);
        });
        return entries;
    }

    /* Every leaf, left to right, has a downlink on the level above. */
    void ExpectDownlinkForEveryLeaf()
    {
        std::vector<BlockNumber> leaves, downlinks;
        Buffer buf = _bt_get_endpoint(index_, 0, false);
        while (BufferIsValid(buf)) {
            BTPageTrailer *t = BTPageGetTrailer(BufferGetPage(buf));
            leaves.push_back(BufferGetBlockNumber(buf));
            BlockNumber next = t->right_link;
            _bt_relbuf(index_, buf);
            buf = next == P_NONE ? InvalidBuffer : _bt_getbuf(index_, next, BT_READ);
        }
        buf = _bt_get_endpoint(index_, 1, false);
        while (BufferIsValid(buf)) {
            Page page = BufferGetPage(buf);
            BTPageTrailer *t = BTPageGetTrailer(page);
            for (OffsetNumber off = P_FIRSTDATAKEY(t); off <= PageGetMaxOffsetNumber(page); off++)
                downlinks.push_back(ItemPointerGetBlockNumber(&BTPageGetItem(page, off)->t_tid));
            BlockNumber next = t->right_link;
            _bt_relbuf(index_, buf);
            buf = next == P_NONE ? InvalidBuffer : _bt_getbuf(index_, next, BT_READ);
        }
        EXPECT_EQ(downlinks, leaves);
    }

    Relation table_ = nullptr;
    Relation index_ = nullptr;
};

/* Inserts (with leaf, internal and root splits), removals and page
 * deletions are rebuilt from the log alone; replaying the log again over
 * the result changes nothing. */
TEST_F(BtreeWalTest, ReplayRebuildsTheIndex)
{
    std::mt19937 rng(3);
    for (int n = 0; n < 1500; n++)
        Insert(std::to_string(rng() % 100000), n);
    ASSERT_GE(Meta().level, 2u);

    /* Remove a range and delete the pages it empties. */
    std::vector<ItemPointerData> all = ScanTids(table_, index_, {});
    std::set<uint64> doomed;
    for (size_t i = 300; i < 900; i++)
        doomed.insert(uint64(ItemPointerGetBlockNumber(&all[i])) << 16 | all[i].ip_posid);
    IndexBulkDeleteStats *stats = index_bulk_delete(
        index_,
        [](ItemPointer tid, void *state) {
            return static_cast<std::set<uint64> *>(state)->count(
                       uint64(ItemPointerGetBlockNumber(tid)) << 16 | tid->ip_posid) > 0;
        },
        &doomed);
    IndexVacuumCleanupInfo info{false, DEBUG2};
    stats = index_vacuum_cleanup(index_, &info, stats);
    ASSERT_GT(stats->pages_deleted, 0u);
    for (int n = 1500; n < 1700; n++)
        Insert(std::to_string(rng() % 100000), n);

    std::vector<std::string> before = Dump();
    Wipe();
    Replay();
    EXPECT_EQ(Dump(), before);
    Replay();
    EXPECT_EQ(Dump(), before);
}

/* A split whose parent insertion (or new root) is missing from the log is
 * completed at the end of recovery: every leaf has its downlink. */
TEST_F(BtreeWalTest, CleanupCompletesUnfinishedSplits)
{
    struct Case {
        const char *name;
        int splits; /* leaf splits replayed; the last one's parent record is not */
    };
    const Case cases[] = {{"root split", 1}, {"leaf split under a root", 3}};
    Oid oid = 16390;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        index_ = MakeIndex("ix", oid++, table_, {1}, {TEXT_BTREE_OPS}, false);
        _bt_metapinit(index_);
        int n = 0;
        while (RelationGetNumberOfBlocks(index_) < 8)
            Insert(std::to_string(100000 + n), n), n++;
        Wipe();
        int splits = 0;
        int entries = Replay([&](uint8 info) {
            return info >= XLOG_BTREE_SPLIT_L && info <= XLOG_BTREE_SPLIT_R_ROOT &&
                   ++splits == c.splits;
        });
        ASSERT_EQ(splits, c.splits);
        EXPECT_EQ(int(ScanTids(table_, index_, {}).size()), entries);
        ExpectDownlinkForEveryLeaf();
        EXPECT_EQ(Meta().level, 1u);
    }
}

} // namespace
