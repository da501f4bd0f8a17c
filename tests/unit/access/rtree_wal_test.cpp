// R-tree WAL records: their descriptions; a build that logs nothing but
// leaves its pages on disk; replay from a copy of the index cut after each
// record of an insert, split and bulk-delete workload, after which the
// index holds every row the replayed records put in exactly once; and a
// whole replay that rebuilds the index byte for byte and changes nothing
// when run again.
#include "server/access/heap/heapxlog.h"
#include "server/transam/xlog.h"
#include "tests/unit/access/rtree_test_util.h"

namespace
{

TEST(RtreeDesc, EveryKind)
{
    /* Two page images behind a pages header. */
    WalBody pages;
    pages.node().u32(2);
    std::string body = pages.str();
    for (uint32 blk : {0u, 5u}) {
        WalBody b;
        b.u32(blk);
        body += b.str() + std::string(BLCKSZ, '\0');
    }
    struct Case {
        uint8 info;
        std::string data;
        const char *text;
    };
    const Case cases[] = {
        {XLOG_RTREE_INSERT, WalBody().node().u32(3).u16(7).pad(2).str(),
         "insert: rel 1663/1/16385; tid 3/7"},
        {XLOG_RTREE_PAGES, body, "pages: rel 1663/1/16385; blocks 0, 5"},
        {0x20, WalBody().node().str(), "UNKNOWN"},
        {0xF0, WalBody().node().str(), "UNKNOWN"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        /* The low four bits belong to the WAL frame. */
        EXPECT_EQ(describe_record(rtree_desc, uint8(c.info | 0x08), c.data), c.text);
    }
}

class RtreeWalTest : public RtreeTest
{
  protected:
    /* The records of the index (kind per record), or of another manager
     * about it. */
    std::vector<uint8> Records(RmgrId rmid, Oid relNode)
    {
        std::vector<uint8> kinds;
        ReplayRelationWal(
            rmid, relNode,
            [&](XLogRecordHeader *rec) {
                kinds.push_back(rec->info & ~XLR_INFO_MASK);
                return false;
            },
            false);
        return kinds;
    }

    /* Puts the pages back and replays the index's records, the first n
     * (all when n < 0). */
    void ReplayFrom(const std::vector<std::string> &base, int n = -1)
    {
        PutPages(base);
        int seen = 0;
        ReplayRelationWal(RM_RTREE_ID, index_->node.relNode,
                          [&](XLogRecordHeader *) { return ++seen == n; });
    }
};

/* A build logs no R-tree record and leaves its pages on disk (written and
 * synced: the buffers may go unwritten); with the WAL archived it logs
 * each page as a heap newpage record.  Rows with a null key are left
 * out. */
TEST_F(RtreeWalTest, BuildLogsNothingAndLeavesItsPagesOnDisk)
{
    Relation heap = MakeTable("h", 16390, {BOXOID});
    std::mt19937 rng(3);
    std::map<uint64, Box> rows;
    for (int n = 0; n < 3000; n++) {
        Box b = random_box(rng, 500, 4);
        ItemPointerData tid = InsertRow(heap, {}, {geo_datum(b)}, {n % 100 == 7});
        if (n % 100 != 7)
            rows[tid_key(tid)] = b;
    }
    Commit();
    Begin();
    char archive[] = "true";
    struct Case {
        const char *name;
        char *archiveCommand;
    };
    Oid oid = 16391;
    for (Case c : {Case{"not archived", nullptr}, Case{"archived", archive}}) {
        SCOPED_TRACE(c.name);
        index_ = MakeIndex("rb", oid++, heap, {1}, {opclass_oid("rtree", "box_ops")}, false,
                           am_oid("rtree"));
        char *saved = XLogArchiveCommand;
        XLogArchiveCommand = c.archiveCommand;
        BuildIndex(heap, index_);
        XLogArchiveCommand = saved;
        EXPECT_EQ(index_->classRow->reltuples, float(rows.size()));

        EXPECT_TRUE(Records(RM_RTREE_ID, index_->node.relNode).empty());
        std::vector<uint8> heapRecords = Records(RM_HEAP_ID, index_->node.relNode);
        std::vector<uint8> newpages(
            c.archiveCommand != nullptr ? RelationGetNumberOfBlocks(index_) : 0, XLOG_HEAP_NEWPAGE);
        EXPECT_EQ(heapRecords, newpages);

        std::vector<std::string> built = Pages();
        DropRelFileNodeBuffers(index_->node, false, 0);
        EXPECT_TRUE(Pages() == built);
        std::multiset<uint64> found = Keys(ScanTids(heap, index_, {}));
        std::multiset<uint64> want;
        for (const auto &[key, b] : rows)
            want.insert(key);
        EXPECT_EQ(found, want);
    }
}

/* From a copy of the index, the log of inserts (splitting leaves and the
 * root), a bulk delete and more inserts is cut after each record in turn:
 * after replay the index returns every row the replayed records inserted
 * exactly once (those of the bulk delete, once it is replayed, no more),
 * and its keys cover what lies below them. */
TEST_F(RtreeWalTest, ReplayCutAfterEachRecord)
{
    std::mt19937 rng(5);
    int n = 0;
    for (; n < 100; n++)
        Insert(random_box(rng, 300, 3), n);
    std::vector<std::string> base = Pages();
    size_t baseRecords = Records(RM_RTREE_ID, index_->node.relNode).size();

    /* The rows each record put in, in order (none for the bulk delete). */
    std::vector<uint64> inserted;
    for (int i = 0; i < 500; i++, n++)
        inserted.push_back(tid_key(Insert(random_box(rng, 300, 3), n)));
    std::set<uint64> gone;
    for (const auto &[key, b] : boxes_)
        if (b.low.x < 100)
            gone.insert(key);
    size_t before = Records(RM_RTREE_ID, index_->node.relNode).size();
    pfree(index_bulk_delete(
        index_,
        [](ItemPointer tid, void *state) {
            return static_cast<std::set<uint64> *>(state)->count(tid_key(*tid)) > 0;
        },
        &gone));
    size_t deletes = Records(RM_RTREE_ID, index_->node.relNode).size() - before;
    ASSERT_GT(deletes, 1u);
    inserted.insert(inserted.end(), deletes, 0);
    for (int i = 0; i < 200; i++, n++)
        inserted.push_back(tid_key(Insert(random_box(rng, 300, 3), n)));
    std::vector<uint8> kinds = Records(RM_RTREE_ID, index_->node.relNode);
    ASSERT_EQ(kinds.size(), baseRecords + inserted.size());
    ASSERT_GT(std::count(kinds.begin(), kinds.end(), XLOG_RTREE_PAGES), 8);
    ASSERT_GT(std::count(kinds.begin(), kinds.end(), XLOG_RTREE_INSERT), 400);

    /* The rows the replayed records hold: the copy's first. */
    std::set<uint64> present;
    for (int i = 0; i < 100; i++) {
        ItemPointerData tid;
        ItemPointerSet(&tid, 1, OffsetNumber(i + 1));
        present.insert(tid_key(tid));
    }
    const Box windows[] = {make_box(0, 0, 150, 150), make_box(120, 60, 260, 300),
                           make_box(250, 250, 400, 400)};
    for (size_t k = 0; k <= inserted.size(); k++) {
        SCOPED_TRACE(k);
        if (k > 0 && inserted[k - 1] != 0)
            present.insert(inserted[k - 1]);
        bool deleting = k > 0 && inserted[k - 1] == 0;
        if (k > 0 && deleting && (k == inserted.size() || inserted[k] != 0))
            for (uint64 g : gone)
                present.erase(g);
        ReplayFrom(base, int(baseRecords + k));

        std::vector<ItemPointerData> all = ScanTids(table_, index_, {});
        std::multiset<uint64> found = Keys(all);
        std::set<uint64> distinct(found.begin(), found.end());
        ASSERT_EQ(distinct.size(), found.size()) << "an entry twice";
        bool midDelete = deleting && !(k == inserted.size() || inserted[k] != 0);
        for (uint64 key : present) {
            if (!(midDelete && gone.count(key))) {
                ASSERT_EQ(found.count(key), 1u);
            }
        }
        for (uint64 key : found)
            ASSERT_TRUE(present.count(key) || (midDelete && gone.count(key)));
        for (const Box &w : windows) {
            std::multiset<uint64> want;
            for (uint64 key : found)
                if (box_strategy_holds(3, boxes_[key], w))
                    want.insert(key);
            ASSERT_EQ(Keys(Scan(3, w)), want);
        }
        ASSERT_TRUE(Walk().sound);
    }
}

/* The whole log over the copy rebuilds the index byte for byte; replayed
 * again over the result it changes nothing. */
TEST_F(RtreeWalTest, ReplayRebuildsTheIndexAndIsIdempotent)
{
    std::vector<std::string> base = Pages();
    std::mt19937 rng(9);
    for (int n = 0; n < 3000; n++)
        Insert(random_box(rng, 500, 3), n);
    ASSERT_GE(Walk().depth, 1);
    std::vector<std::string> done = Pages();
    ReplayFrom(base);
    EXPECT_TRUE(Pages() == done);
    ReplayRelationWal(RM_RTREE_ID, index_->node.relNode, nullptr);
    EXPECT_TRUE(Pages() == done);
    Box all = make_box(-1, -1, 600, 600);
    EXPECT_EQ(Keys(Scan(3, all)), Expected(3, all));
}

} // namespace
