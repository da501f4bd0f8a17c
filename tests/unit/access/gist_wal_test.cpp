// GiST WAL records: their descriptions, replay that rebuilds an index from
// nothing (and leaves it alone when replayed twice), recovery of pages a
// power loss tore after a checkpoint, and the end of recovery completing
// insertions whose last record did not reach the root: invalid parent
// entries that scans follow and VACUUM FULL repairs.
#include "server/foundation/stringinfo.h"
#include "server/storage/smgr/smgr.h"
#include "server/transam/checkpoint.h"
#include "tests/unit/access/gist_test_util.h"

namespace
{

using zq_heapxlog::WalReader;

std::string describe_gist(uint8 info, const std::string &data)
{
    return describe_record(gist_desc, info, data);
}

TEST(GistDesc, EveryKind)
{
    struct Case {
        uint8 info;
        std::string data;
        const char *text;
    };
    const Case cases[] = {
        {XLOG_GIST_ENTRY_UPDATE,
         WalBody().node().u32(7).u16(1).pad(2).tid(0, 3).pad(2).u16(4).pad(2).str(),
         "entry_update: rel 1663/1/16385; tid 0/3; block number 7"},
        {XLOG_GIST_ENTRY_DELETE, WalBody().node().u32(4).u16(0).pad(2).tid(2, 9).pad(2).str(),
         "entry_delete: rel 1663/1/16385; tid 2/9; block number 4"},
        {XLOG_GIST_NEW_ROOT, WalBody().node().u32(0).u16(0).pad(2).tid(5, 1).pad(2).str(),
         "new_root: rel 1663/1/16385; tid 5/1"},
        {XLOG_GIST_PAGE_SPLIT, WalBody().node().u32(0).u16(2).tid(0, 3).str(),
         "page_split: rel 1663/1/16385; tid 0/3; block number 0 splits to 2 pages"},
        {XLOG_GIST_INSERT_COMPLETE, WalBody().node().tid(1, 1).tid(2, 2).str(),
         "complete_insert: rel 1663/1/16385"},
        {XLOG_GIST_CREATE_INDEX, WalBody().node().str(), "create_index: rel 1663/1/16385"},
        {0x60, WalBody().node().str(), "UNKNOWN"},
        {0xF0, WalBody().node().str(), "UNKNOWN"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        /* The low four bits belong to the WAL frame. */
        EXPECT_EQ(describe_gist(uint8(c.info | 0x08), c.data), c.text);
    }
}

/* Whether the log reports the completion of an insertion of the index
 * with file 1663/1/relNode, with its detail. */
bool ReportsCompletion(const std::string &log, Oid relNode = 16385)
{
    size_t at = log.find("LOG:  00000: index 1663/1/" + std::to_string(relNode) +
                         " needs VACUUM or REINDEX to finish crash recovery\n");
    return at != std::string::npos &&
           log.find("DETAIL:  Incomplete insertion detected during crash replay.\n", at) !=
               std::string::npos;
}

class GistWalTest : public GistTest
{
  protected:
    /* Each block as replay must reproduce it: LSN, flags and entries (the
     * links of splits are not logged: recovery completes every split). */
    std::vector<std::string> Dump()
    {
        std::vector<std::string> out;
        for (BlockNumber blk = 0; blk < RelationGetNumberOfBlocks(index_); blk++) {
            Buffer buf = ReadBuffer(index_, blk);
            LockBuffer(buf, BUF_SHARE);
            Page page = BufferGetPage(buf);
            std::string s = "new";
            if (!PageIsNew(page)) {
                XLogRecPtr lsn = PageGetLSN(page);
                s.assign((const char *)&lsn, sizeof(lsn));
                s.append((const char *)&GistPageGetTrailer(page)->flags, 4);
                for (OffsetNumber off = 1; off <= PageGetMaxOffsetNumber(page); off++) {
                    IndexTuple itup = GistPageGetItem(page, off);
                    s.append((const char *)itup, IndexTupleSize(itup));
                }
            }
            LockBuffer(buf, BUF_UNLOCK);
            ReleaseBuffer(buf);
            out.push_back(s);
        }
        return out;
    }

    /* The index as if its file had been lost. */
    void Wipe(BlockNumber keep = 0)
    {
        FlushRelationBuffers(index_);
        DropRelFileNodeBuffers(index_->node, false, 0);
        RelationOpenSmgr(index_);
        smgrtruncate(index_->smgr, keep, false);
    }

    /* Replays the index's records until stopAfter says so, then ends
     * recovery; what the server logged meanwhile. */
    std::string Replay(const std::function<bool(XLogRecordHeader *)> &stopAfter = nullptr)
    {
        return CaptureLog([&] { ReplayRelationWal(RM_GIST_ID, index_->node.relNode, stopAfter); });
    }

    static uint8 Kind(XLogRecordHeader *rec) { return rec->info & ~XLR_INFO_MASK; }

    /* The block and key of an entry_update or page_split record. */
    static std::pair<BlockNumber, ItemPointerData> Target(XLogRecordHeader *rec)
    {
        WalReader r(XLogRecGetData(rec));
        r.node();
        BlockNumber blkno = r.u32();
        r.skip(Kind(rec) == XLOG_GIST_PAGE_SPLIT ? 2 : 4);
        return {blkno, r.tid()};
    }

    /* ---- Records made by hand ---- */

    IndexTuple LeafEntry(const Box &b, int n)
    {
        Datum d = geo_datum(b);
        bool isnull = false;
        IndexTuple itup = index_form_tuple(RelationGetDescr(index_), &d, &isnull);
        ItemPointerSet(&itup->t_tid, BlockNumber(n / 100 + 1), OffsetNumber(n % 100 + 1));
        return itup;
    }

    static std::vector<IndexTuple> Invalid(std::vector<BlockNumber> blocks)
    {
        std::vector<IndexTuple> out;
        for (BlockNumber b : blocks)
            out.push_back(gist_form_invalid_tuple(b));
        return out;
    }

    static ItemPointerData KeyOf(int n)
    {
        ItemPointerData k;
        ItemPointerSet(&k, 900, OffsetNumber(n));
        return k;
    }

    void LogSplit(BlockNumber origblk, int key,
                  const std::vector<std::pair<BlockNumber, std::vector<IndexTuple>>> &pages)
    {
        GistSplitPage *dist = nullptr;
        for (auto it = pages.rbegin(); it != pages.rend(); ++it) {
            auto *p = palloc0_object(GistSplitPage);
            p->block = it->first;
            p->num = int32(it->second.size());
            std::string bytes;
            for (IndexTuple t : it->second)
                bytes.append((const char *)t, IndexTupleSize(t));
            p->tuples = (char *)palloc(bytes.size() + 1);
            memcpy(p->tuples, bytes.data(), bytes.size());
            p->lentuples = int32(bytes.size());
            p->next = dist;
            dist = p;
        }
        ItemPointerData k = KeyOf(key);
        zq_gist::insert_record(XLOG_GIST_PAGE_SPLIT,
                               formSplitRdata(index_->node, origblk, &k, dist));
    }

    void LogNewRoot(std::vector<IndexTuple> entries, int key)
    {
        ItemPointerData k = KeyOf(key);
        zq_gist::insert_record(XLOG_GIST_NEW_ROOT,
                               formUpdateRdata(index_->node, GIST_ROOT_BLKNO, nullptr, 0, false,
                                               entries.data(), int(entries.size()), &k));
    }

    /* A new index of its own (records of earlier ones stay in the log). */
    void FreshIndex()
    {
        index_ = MakeIndex("gi", nextOid_++, table_, {1}, {opclass_oid("gist", "box_ops")}, false,
                           am_oid("gist"));
        zq_gist::log_create_index(index_->node);
    }

    /* Entries of a block: box keys, or "invalid:<child>". */
    std::vector<std::string> Entries(BlockNumber blkno)
    {
        Buffer buf = ReadBuffer(index_, blkno);
        Page page = BufferGetPage(buf);
        std::vector<std::string> out;
        for (OffsetNumber off = 1; off <= PageGetMaxOffsetNumber(page); off++) {
            IndexTuple itup = GistPageGetItem(page, off);
            out.push_back(GistTupleIsInvalid(itup)
                              ? "invalid:" + std::to_string(ItemPointerGetBlockNumber(&itup->t_tid))
                              : "key");
        }
        ReleaseBuffer(buf);
        return out;
    }

    /* ---- Torn pages ---- */

    /* The index's file at a checkpoint (its buffers written first). */
    std::vector<std::string> Checkpoint()
    {
        Commit();
        FlushRelationBuffers(index_);
        CreateCheckPoint(false, true);
        Begin();
        return Pages();
    }

    /* A write of after over before that a power loss cut short: the first
     * cut bytes of one, the rest of the other (a page the file did not
     * have before is zeros). */
    static std::string Torn(const std::string &before, const std::string &after, size_t cut,
                            bool newHead)
    {
        std::string old = before.empty() ? std::string(BLCKSZ, '\0') : before;
        const std::string &head = newHead ? after : old;
        const std::string &tail = newHead ? old : after;
        return head.substr(0, cut) + tail.substr(cut);
    }

    /* For each way of tearing the write of block blkno (every other page
     * written whole), recovery from the checkpoint of base gives back the
     * index as it is now. */
    void ExpectTornPageRecovers(const char *what, const std::vector<std::string> &base,
                                BlockNumber blkno)
    {
        SCOPED_TRACE(std::string(what) + ", block " + std::to_string(blkno));
        ASSERT_NE(blkno, InvalidBlockNumber) << "no such page";
        std::vector<std::string> after = Pages();
        std::vector<std::string> want = Dump();
        Box all = make_box(-10, -10, 2000, 2000);
        std::multiset<uint64> rows = Expected(3, all);
        struct Tear {
            const char *name;
            size_t cut;
            bool newHead;
        };
        const Tear tears[] = {{"first sector written", 512, true},
                              {"first half written", BLCKSZ / 2, true},
                              {"last half written", BLCKSZ / 2, false}};
        for (const Tear &t : tears) {
            SCOPED_TRACE(t.name);
            std::vector<std::string> disk = after;
            disk[blkno] = Torn(blkno < base.size() ? base[blkno] : std::string(), after[blkno],
                               t.cut, t.newHead);
            PutPages(disk);
            ErrorData *e = zq_catch_error([&] {
                Replay();
                EXPECT_TRUE(Dump() == want) << "the pages differ from the ones the log made";
                EXPECT_TRUE(Walk().sound);
                EXPECT_EQ(Keys(Scan(3, all)), rows);
            });
            EXPECT_EQ(e, nullptr) << e->message;
            if (e != nullptr) {
                FreeErrorData(e);
                AbortAfterError();
            }
        }
        PutPages(after);
    }

    static bool SplitSince(const std::string &before, const std::string &after)
    {
        XLogRecPtr a = GistPageGetTrailer(const_cast<char *>(before.data()))->split_lsn;
        XLogRecPtr b = GistPageGetTrailer(const_cast<char *>(after.data()))->split_lsn;
        return !XLByteEQ(a, b);
    }

    /* The first block of the base whose page pred picks (before, after). */
    static BlockNumber
    FirstChanged(const std::vector<std::string> &base, const std::vector<std::string> &after,
                 const std::function<bool(BlockNumber, Page before, Page after)> &pred)
    {
        for (BlockNumber blk = 1; blk < base.size(); blk++)
            if (base[blk] != after[blk] && pred(blk, const_cast<char *>(base[blk].data()),
                                                const_cast<char *>(after[blk].data())))
                return blk;
        return InvalidBlockNumber;
    }

    Oid nextOid_ = 16390;
};

/* Inserts (with leaf, inner and root splits) and removals are rebuilt from
 * the log alone; replaying the log again over the result changes
 * nothing. */
TEST_F(GistWalTest, ReplayRebuildsTheIndex)
{
    std::mt19937 rng(3);
    for (int n = 0; n < 24000; n++) {
        Box b = random_box(rng, 20, 2);
        double cx = (n % 40) * 25.0, cy = (n / 40 % 40) * 25.0;
        Insert(make_box(cx + b.low.x, cy + b.low.y, cx + b.high.x, cy + b.high.y), n);
    }
    ASSERT_GE(Walk().depth, 2);
    std::set<uint64> gone;
    for (const auto &[key, b] : boxes_)
        if (b.low.x < 200)
            gone.insert(key);
    IndexBulkDeleteStats *stats = index_bulk_delete(
        index_,
        [](ItemPointer tid, void *state) {
            return static_cast<std::set<uint64> *>(state)->count(tid_key(*tid)) > 0;
        },
        &gone);
    pfree(stats);
    for (int n = 24000; n < 24500; n++)
        Insert(random_box(rng, 900, 3), n);

    std::vector<std::string> before = Dump();
    Wipe();
    EXPECT_FALSE(ReportsCompletion(Replay()));
    EXPECT_EQ(Dump(), before);
    EXPECT_FALSE(ReportsCompletion(Replay()));
    EXPECT_EQ(Dump(), before);
    Box all = make_box(-1, -1, 1000, 1000);
    EXPECT_EQ(Keys(Scan(3, all)), Expected(3, all, gone));
}

/* Pages a power loss tore while they were written after a checkpoint
 * (leaves that took entries or lost some, an inner page, the root, a page
 * that split and the new page of a split): recovery repairs each, from the
 * page's image in the log or from the record that rewrites it whole. */
TEST_F(GistWalTest, TornPagesAfterACheckpointRecover)
{
    std::mt19937 rng(5);
    int n = 0;
    for (; n < 40000; n++) {
        Box b = random_box(rng, 20, 2);
        double cx = (n % 40) * 25.0, cy = (n / 40 % 40) * 25.0;
        Insert(make_box(cx + b.low.x, cy + b.low.y, cx + b.high.x, cy + b.high.y), n);
    }
    ASSERT_EQ(Walk().depth, 2);
    std::vector<std::string> base = Checkpoint();

    /* Entries over the right half (leaves split, keys grow up to the
     * root), then the entries of a region on the left removed. */
    for (int i = 0; i < 2000; i++, n++) {
        Box b = random_box(rng, 500, 3);
        Insert(make_box(b.low.x + 500, b.low.y * 2, b.high.x + 500, b.high.y * 2), n);
    }
    std::set<uint64> gone;
    for (const auto &[key, b] : boxes_)
        if (b.low.x < 100 && b.low.y < 100)
            gone.insert(key);
    pfree(BulkDelete(index_, gone));
    for (uint64 key : gone)
        boxes_.erase(key);
    std::vector<std::string> after = Pages();
    ASSERT_GT(after.size(), base.size());
    ASSERT_NE(after[GIST_ROOT_BLKNO], base[GIST_ROOT_BLKNO]);

    auto leaf = [](Page p) { return GistPageIsLeaf(p); };
    auto deleted = [](Page p) { return (GistPageGetTrailer(p)->flags & GIST_TUPLES_DELETED) != 0; };
    struct Case {
        const char *what;
        BlockNumber blkno;
    };
    const Case cases[] = {
        {"a leaf that took entries", FirstChanged(base, after,
                                                  [&](BlockNumber b, Page was, Page is) {
                                                      return leaf(is) && !deleted(is) &&
                                                             !SplitSince(base[b], after[b]) &&
                                                             PageGetMaxOffsetNumber(is) >
                                                                 PageGetMaxOffsetNumber(was);
                                                  })},
        {"a leaf that only lost entries", FirstChanged(base, after,
                                                       [&](BlockNumber, Page was, Page is) {
                                                           return leaf(is) && deleted(is) &&
                                                                  !deleted(was) &&
                                                                  PageGetMaxOffsetNumber(is) <
                                                                      PageGetMaxOffsetNumber(was);
                                                       })},
        {"an inner page", FirstChanged(base, after,
                                       [&](BlockNumber b, Page, Page is) {
                                           return !leaf(is) && !SplitSince(base[b], after[b]);
                                       })},
        {"a page that split",
         FirstChanged(base, after,
                      [&](BlockNumber b, Page, Page) { return SplitSince(base[b], after[b]); })},
        {"the root", GIST_ROOT_BLKNO},
        {"a new page of a split", BlockNumber(base.size())},
    };
    for (const Case &c : cases)
        ExpectTornPageRecovers(c.what, base, c.blkno);
}

/* The first split of the root after a checkpoint: block 0, rewritten as
 * the new root, and the new pages are rebuilt from the log. */
TEST_F(GistWalTest, TornPagesOfARootSplitRecover)
{
    int n = 0;
    for (; n < 100; n++)
        Insert(make_box(n, 0, n + 0.5, 0.5), n);
    std::vector<std::string> base = Checkpoint();
    ASSERT_EQ(base.size(), 1u);
    for (; n < 300; n++)
        Insert(make_box(n, 0, n + 0.5, 0.5), n);
    ASSERT_EQ(Walk().depth, 1);
    ExpectTornPageRecovers("the root", base, GIST_ROOT_BLKNO);
    ExpectTornPageRecovers("a new page of the split", base, 1);
}

/* A leaf insertion whose parent update the log lacks: its parent gets an
 * entry without a key, which scans follow; a plain VACUUM asks for VACUUM
 * FULL, which repairs the entry. */
TEST_F(GistWalTest, IncompleteInsertLeavesAnInvalidParentEntry)
{
    for (int n = 0; n < 400; n++)
        Insert(make_box(n, 0, n + 0.5, 0.5), n);
    ASSERT_EQ(Walk().depth, 1);
    /* Far from everything: the parent's key must grow. */
    ItemPointerData last = Insert(make_box(5000, 5000, 5001, 5001), 400);

    Wipe();
    BlockNumber leaf = InvalidBlockNumber;
    std::string log = Replay([&](XLogRecordHeader *rec) {
        if (Kind(rec) != XLOG_GIST_ENTRY_UPDATE)
            return false;
        auto [blkno, key] = Target(rec);
        if (blkno == GIST_ROOT_BLKNO || !ItemPointerEquals(&key, &last))
            return false;
        leaf = blkno;
        return true;
    });
    ASSERT_NE(leaf, InvalidBlockNumber);
    EXPECT_TRUE(ReportsCompletion(log)) << log;
    std::vector<std::string> root = Entries(GIST_ROOT_BLKNO);
    EXPECT_EQ(std::count(root.begin(), root.end(), "invalid:" + std::to_string(leaf)), 1);
    EXPECT_EQ(Walk().invalidEntries, 1);
    Box far = make_box(4999, 4999, 5002, 5002), all = make_box(-1, -1, 6000, 6000);
    EXPECT_EQ(Keys(Scan(3, far)), Expected(3, far));
    EXPECT_EQ(Keys(Scan(3, all)), Expected(3, all));

    const std::string notice =
        "NOTICE:  00000: index \"gi\" needs VACUUM FULL or REINDEX to finish crash recovery";
    auto vacuum = [&](bool full) {
        return CaptureLog([&] {
            IndexBulkDeleteStats *stats = index_bulk_delete(
                index_, [](ItemPointer, void *) { return false; }, nullptr);
            IndexVacuumCleanupInfo info{full, DEBUG2};
            pfree(index_vacuum_cleanup(index_, &info, stats));
        });
    };
    EXPECT_NE(vacuum(false).find(notice), std::string::npos);
    EXPECT_EQ(vacuum(true).find("NOTICE"), std::string::npos);
    Shape s = Walk();
    EXPECT_EQ(s.invalidEntries, 0);
    EXPECT_TRUE(s.sound);
    EXPECT_EQ(vacuum(false).find("NOTICE"), std::string::npos);
    EXPECT_EQ(Keys(Scan(3, far)), Expected(3, far));
    EXPECT_EQ(Keys(Scan(3, all)), Expected(3, all));
}

/* A root split without its new_root record: block 0 becomes the parent of
 * the split's pages through invalid entries. */
TEST_F(GistWalTest, RootSplitIsCompletedIntoBlockZero)
{
    int n = 0;
    while (RelationGetNumberOfBlocks(index_) == 1)
        Insert(make_box(n, 0, n + 0.5, 0.5), n), n++;
    Wipe();
    std::string log = Replay([](XLogRecordHeader *rec) {
        return Kind(rec) == XLOG_GIST_PAGE_SPLIT && Target(rec).first == GIST_ROOT_BLKNO;
    });
    EXPECT_TRUE(ReportsCompletion(log)) << log;
    EXPECT_EQ(Entries(GIST_ROOT_BLKNO), (std::vector<std::string>{"invalid:1", "invalid:2"}));
    Box all = make_box(-1, -1, 1000, 1000);
    EXPECT_EQ(Keys(Scan(3, all)), Expected(3, all));
}

/* A completion whose parent is full puts the new entries on a new page;
 * at the root it builds a new root over two new pages. */
TEST_F(GistWalTest, CompletionIntoAFullParentAddsPages)
{
    struct Case {
        const char *name;
        bool atRoot;
    };
    for (Case c : {Case{"full root", true}, Case{"full inner page", false}}) {
        SCOPED_TRACE(c.name);
        FreshIndex();
        /* Two leaves under the root. */
        LogSplit(
            GIST_ROOT_BLKNO, 1,
            {{1, {LeafEntry(make_box(0, 0, 1, 1), 1)}}, {2, {LeafEntry(make_box(5, 5, 6, 6), 2)}}});
        /* A parent with no room for one more entry: 679 entries without a
         * key fill a page, the one for block 1 first. */
        std::vector<BlockNumber> children{1};
        for (BlockNumber b = 1000; children.size() < 679; b++)
            children.push_back(b);
        BlockNumber parent = GIST_ROOT_BLKNO;
        if (c.atRoot) {
            LogNewRoot(Invalid(children), 1);
        } else {
            LogNewRoot(Invalid({1, 2}), 1);
            LogSplit(GIST_ROOT_BLKNO, 2, {{3, Invalid(children)}, {4, Invalid({2})}});
            LogNewRoot(Invalid({3, 4}), 2);
            parent = 3;
        }
        /* Leaf 1 splits; the parent's update is missing. */
        BlockNumber newleaf = c.atRoot ? 5 : 7;
        LogSplit(1, 3,
                 {{1, {LeafEntry(make_box(0, 0, 1, 1), 1)}},
                  {newleaf, {LeafEntry(make_box(2, 2, 3, 3), 3)}}});
        Wipe();
        BlockNumber nblocks = 0;
        std::string log = Replay([&](XLogRecordHeader *) {
            nblocks = RelationGetNumberOfBlocks(index_);
            return false;
        });
        EXPECT_TRUE(ReportsCompletion(log, index_->node.relNode)) << log;
        BlockNumber grown = RelationGetNumberOfBlocks(index_) - nblocks;
        std::vector<std::string> added{"invalid:1", "invalid:" + std::to_string(newleaf)};
        if (c.atRoot) {
            EXPECT_EQ(grown, 2u);
            EXPECT_EQ(Entries(GIST_ROOT_BLKNO),
                      (std::vector<std::string>{"invalid:" + std::to_string(nblocks),
                                                "invalid:" + std::to_string(nblocks + 1)}));
            EXPECT_EQ(Entries(nblocks), added);
            EXPECT_EQ(Entries(nblocks + 1).size(), 678u);
        } else {
            EXPECT_EQ(grown, 1u);
            EXPECT_EQ(Entries(parent).size(), 678u);
            EXPECT_EQ(Entries(nblocks), added);
            EXPECT_EQ(Entries(GIST_ROOT_BLKNO),
                      (std::vector<std::string>{"invalid:4", "invalid:3",
                                                "invalid:" + std::to_string(nblocks)}));
        }
    }
}

/* complete_insert forgets every insertion it names. */
TEST_F(GistWalTest, CompleteInsertForgetsEachKey)
{
    struct Case {
        const char *name;
        std::vector<int> completed;
        bool rootRewritten;
    };
    const Case cases[] = {{"both keys", {1, 2}, false}, {"the first key only", {1}, true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FreshIndex();
        LogSplit(
            GIST_ROOT_BLKNO, 1,
            {{1, {LeafEntry(make_box(0, 0, 1, 1), 1)}}, {2, {LeafEntry(make_box(5, 5, 6, 6), 2)}}});
        LogSplit(
            GIST_ROOT_BLKNO, 2,
            {{3, {LeafEntry(make_box(0, 0, 1, 1), 1)}}, {4, {LeafEntry(make_box(5, 5, 6, 6), 2)}}});
        std::vector<ItemPointerData> keys;
        for (int k : c.completed)
            keys.push_back(KeyOf(k));
        gistxlogInsertCompletion(index_->node, keys.data(), int(keys.size()));
        Wipe();
        std::string log = Replay();
        Buffer buf = ReadBuffer(index_, GIST_ROOT_BLKNO);
        bool leaf = GistPageIsLeaf(BufferGetPage(buf));
        ReleaseBuffer(buf);
        EXPECT_EQ(leaf, !c.rootRewritten);
        EXPECT_EQ(ReportsCompletion(log, index_->node.relNode), c.rootRewritten) << log;
        if (c.rootRewritten) {
            EXPECT_EQ(Entries(GIST_ROOT_BLKNO),
                      (std::vector<std::string>{"invalid:3", "invalid:4"}));
        }
    }
}

/* A crash after the root was written past its split but before the split's
 * new pages reached the disk: replay rebuilds them as the leaves they
 * were, although the root they were split from is an inner page now. */
TEST_F(GistWalTest, SplitReplayKeepsTheLevelOfItsPages)
{
    int n = 0;
    while (RelationGetNumberOfBlocks(index_) == 1)
        Insert(make_box(n, 0, n + 0.5, 0.5), n), n++;
    for (int k = 0; k < 20; k++, n++)
        Insert(make_box(n, 0, n + 0.5, 0.5), n);
    Wipe(1);
    EXPECT_FALSE(ReportsCompletion(Replay()));
    Shape s = Walk();
    EXPECT_TRUE(s.sound);
    EXPECT_EQ(s.depth, 1);
    EXPECT_EQ(s.leafEntries, n);
    Box all = make_box(-1, -1, 1000, 1000);
    EXPECT_EQ(Keys(Scan(3, all)), Expected(3, all));
}

} // namespace
