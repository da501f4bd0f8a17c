// GiST WAL records: their descriptions, replay that rebuilds an index from
// nothing (and leaves it alone when replayed twice), recovery of pages a
// power loss tore after a checkpoint, insertions replayed whole or not at
// all when the log ends inside one, and entries without a key (left by
// older builds' recovery): reported once, repaired by VACUUM FULL.
#include <map>
#include <optional>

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

/* How often the log says an insertion into the index with file
 * 1663/1/relNode was left out, and with how many records. */
int LeftOut(const std::string &log, Oid relNode = 16385, int records = 0)
{
    const std::string what = "LOG:  00000: left out an insertion into index 1663/1/" +
                             std::to_string(relNode) + " that the end of the WAL cut short\n";
    int n = 0;
    for (size_t at = log.find(what); at != std::string::npos; at = log.find(what, at + 1)) {
        std::string detail =
            "DETAIL:  Replay ended after " + std::to_string(records) + " of its records.\n";
        if (records == 0 || log.compare(at + what.size(), detail.size(), detail) == 0)
            n++;
    }
    return n;
}

/* How often a line of the log holds text. */
int Count(const std::string &log, const std::string &text)
{
    int n = 0;
    for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1))
        n++;
    return n;
}

/* The report of an index with entries without a key. */
std::string RepairReport(const char *index)
{
    return std::string("index \"") + index +
           "\" needs VACUUM FULL or REINDEX to finish crash recovery";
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

    /* Replays up to the record that ends at cut. */
    std::string ReplayTo(XLogRecPtr cut)
    {
        return Replay([&](XLogRecordHeader *) { return XLByteLE(cut, EndRecPtr); });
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

    /* Key n, or none for n = 0. */
    static std::optional<ItemPointerData> KeyOrNone(int n)
    {
        if (n == 0)
            return std::nullopt;
        return KeyOf(n);
    }

    XLogRecPtr LogSplit(BlockNumber origblk, int key,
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
        std::optional<ItemPointerData> k = KeyOrNone(key);
        return zq_gist::insert_record(
            XLOG_GIST_PAGE_SPLIT, formSplitRdata(index_->node, origblk, k ? &*k : nullptr, dist));
    }

    XLogRecPtr LogNewRoot(std::vector<IndexTuple> entries, int key)
    {
        ItemPointerData k = KeyOf(key);
        return zq_gist::insert_record(
            XLOG_GIST_NEW_ROOT, formUpdateRdata(index_->node, GIST_ROOT_BLKNO, nullptr, 0, false,
                                                entries.data(), int(entries.size()), &k));
    }

    XLogRecPtr LogCompletion(std::vector<int> keys)
    {
        std::vector<ItemPointerData> k;
        for (int n : keys)
            k.push_back(KeyOf(n));
        return gistxlogInsertCompletion(index_->node, k.data(), int(k.size()));
    }

    /* A new index of its own (records of earlier ones stay in the log). */
    void FreshIndex()
    {
        index_ = MakeIndex("gi", nextOid_++, table_, {1}, {opclass_oid("gist", "box_ops")}, false,
                           am_oid("gist"));
        zq_gist::log_create_index(index_->node);
    }

    XLogRecPtr PageLsn(BlockNumber blkno)
    {
        Buffer buf = ReadBuffer(index_, blkno);
        XLogRecPtr lsn = PageGetLSN(BufferGetPage(buf));
        ReleaseBuffer(buf);
        return lsn;
    }

    /* Replaces the entry at off of block blkno by one without a key for
     * the same child, as crash recovery of older builds left them (no WAL:
     * nothing is replayed afterwards). */
    void DropKey(BlockNumber blkno, OffsetNumber off)
    {
        Buffer buf = ReadBuffer(index_, blkno);
        LockBuffer(buf, BUF_EXCLUSIVE);
        Page page = BufferGetPage(buf);
        BlockNumber child = ItemPointerGetBlockNumber(&GistPageGetItem(page, off)->t_tid);
        PageIndexTupleDelete(page, off);
        IndexTuple inv = gist_form_invalid_tuple(child);
        EXPECT_EQ(PageAddItem(page, (Item)inv, IndexTupleSize(inv), off, ITEM_USED), off);
        LockBuffer(buf, BUF_UNLOCK);
        WriteBuffer(buf);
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
    EXPECT_EQ(LeftOut(Replay()), 0);
    EXPECT_EQ(Dump(), before);
    EXPECT_EQ(LeftOut(Replay()), 0);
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

/* A record kind as a letter of an insertion's shape. */
char Letter(uint8 kind)
{
    switch (kind) {
    case XLOG_GIST_ENTRY_UPDATE:
        return 'U';
    case XLOG_GIST_PAGE_SPLIT:
        return 'S';
    case XLOG_GIST_NEW_ROOT:
        return 'N';
    case XLOG_GIST_INSERT_COMPLETE:
        return 'C';
    default:
        return '?';
    }
}

/* The pages a disk holds when the log ends at cut during an insertion
 * that turned the pages before into after: each page whose LSN the cut
 * covers may have been written out; the others are as before the
 * insertion (a block the insertion added to the file: zeros). */
std::vector<std::string> DiskAtCut(const std::vector<std::string> &before,
                                   const std::vector<std::string> &after, XLogRecPtr cut)
{
    std::vector<std::string> disk;
    for (size_t blk = 0; blk < after.size(); blk++) {
        Page page = const_cast<char *>(after[blk].data());
        if (!PageIsNew(page) && XLByteLE(PageGetLSN(page), cut))
            disk.push_back(after[blk]);
        else if (blk < before.size())
            disk.push_back(before[blk]);
        else
            disk.push_back(std::string(BLCKSZ, '\0'));
    }
    return disk;
}

/* The log ends inside an insertion, after each of its records but the
 * last, and the disk holds every page the cut lets it hold (a checkpoint
 * just before the insertion wrote out the ones before): recovery leaves
 * the insertion out whole (and says so), the tree is sound with no entry
 * without a key, scans answer with the insertions before it, and the index
 * takes new entries without a word about repair.  Cut after its last
 * record, the insertion is there.  The insertions cut are the first of
 * each shape of records a growing index writes: a leaf update with the
 * complete_insert after it, keys growing up to the root, leaf splits under
 * the root and under an inner page, the root's splits with and without a
 * leaf split under them.  A first run of the workload finds them; a second
 * one, on a new index, cuts them. */
TEST_F(GistWalTest, AnInsertionCutShortIsLeftOutWhole)
{
    /* Clusters over a plane until the tree is two levels deep, then a row
     * of boxes beyond it, whose keys grow every level. */
    const int clustered = 24000, count = clustered + 200;
    auto box_of = [](int n, std::mt19937 &rng) {
        Box b = random_box(rng, 20, 2);
        double cx = (n % 40) * 25.0, cy = (n / 40 % 40) * 25.0;
        if (n >= clustered)
            b = make_box(0, 0, 1, 1), cx = 1100 + (n - clustered) * 2.0, cy = 1100;
        return make_box(cx + b.low.x, cy + b.low.y, cx + b.high.x, cy + b.high.y);
    };

    /* Each insertion's shape: the kinds of its records (U entry_update, S
     * page_split, N new_root, C complete_insert). */
    std::vector<XLogRecPtr> starts;
    std::vector<uint64> keys;
    {
        std::mt19937 rng(3);
        for (int n = 0; n < count; n++) {
            starts.push_back(XLogCurrentInsertPosition());
            keys.push_back(tid_key(Insert(box_of(n, rng), n)));
        }
    }
    ASSERT_EQ(Walk().depth, 2);
    std::vector<std::string> shapes(count);
    size_t at = 0;
    ReplayRelationWal(
        RM_GIST_ID, index_->node.relNode,
        [&](XLogRecordHeader *rec) {
            while (at + 1 < starts.size() && !XLByteLE(EndRecPtr, starts[at + 1]))
                at++;
            if (XLByteLT(starts[at], EndRecPtr))
                shapes[at] += Letter(Kind(rec));
            return false;
        },
        false);
    std::map<int, std::string> cut;
    std::set<std::string> seen;
    for (int n = 0; n < count; n++)
        if (shapes[n].size() > 1 && seen.insert(shapes[n]).second)
            cut[n] = shapes[n];
    for (const char *shape : {"UC", "UU", "UUU", "SU", "SUC", "SN", "SSN"})
        EXPECT_TRUE(seen.count(shape)) << "no insertion of shape " << shape;

    index_ = MakeIndex("gk", nextOid_++, table_, {1}, {opclass_oid("gist", "box_ops")}, false,
                       am_oid("gist"));
    BuildIndex(table_, index_);
    Box all = make_box(-10, -10, 2000, 2000);
    std::mt19937 rng(3);
    for (int n = 0; n < count; n++) {
        Box b = box_of(n, rng);
        if (!cut.count(n)) {
            Insert(b, n);
            continue;
        }
        SCOPED_TRACE("insertion " + std::to_string(n) + ", records " + cut[n]);
        std::vector<std::string> before = Checkpoint();
        Insert(b, n);
        std::vector<std::string> after = Pages();
        std::vector<XLogRecPtr> ends;
        std::string shape;
        ReplayRelationWal(
            RM_GIST_ID, index_->node.relNode,
            [&](XLogRecordHeader *rec) {
                ends.push_back(EndRecPtr);
                shape += Letter(Kind(rec));
                return false;
            },
            false);
        ASSERT_EQ(shape, cut[n]);
        for (size_t j = 0; j < ends.size(); j++) {
            SCOPED_TRACE("cut after record " + std::to_string(j + 1));
            bool whole = j + 1 == ends.size();
            PutPages(DiskAtCut(before, after, ends[j]));
            std::string log = ReplayTo(ends[j]);
            EXPECT_EQ(LeftOut(log, index_->node.relNode, int(j + 1)), whole ? 0 : 1) << log;
            std::set<uint64> gone(keys.begin() + n + (whole ? 1 : 0), keys.end());
            Shape s = Walk();
            EXPECT_TRUE(s.sound);
            EXPECT_EQ(s.invalidEntries, 0);
            EXPECT_EQ(s.leafEntries, n + (whole ? 1 : 0));
            EXPECT_EQ(Keys(Scan(3, all)), Expected(3, all, gone));
            /* Inserts go on, and nothing asks for repair. */
            std::vector<ItemPointerData> added;
            std::string more = CaptureLog([&] {
                for (int k = 0; k < 20; k++)
                    added.push_back(Insert(make_box(k * 50.0, k * 50.0, k * 50.0 + 1, k * 50.0 + 1),
                                           count + k));
            });
            for (const ItemPointerData &tid : added)
                boxes_.erase(tid_key(tid));
            EXPECT_EQ(Count(log + more, "needs VACUUM"), 0) << log << more;
            EXPECT_TRUE(Walk().sound);
            if (HasFailure())
                return;
        }
        PutPages(after);
    }
}

/* Replay holds an insertion's records back until the record that ends it
 * (a new_root, or a complete_insert naming its key) and then applies them
 * all, each page stamped with the position of that record, as the
 * insertion stamped them; an insertion the log ends inside is left out; a
 * record without a key is applied at once. */
TEST_F(GistWalTest, ReplayAppliesAnInsertionWhenItEnds)
{
    auto leaf = [&](int n) { return LeafEntry(make_box(n, n, n + 1, n + 1), n); };
    struct Case {
        const char *name;
        std::function<XLogRecPtr()> log; /* the end of the record that ends what is applied */
        BlockNumber blocks;              /* the index's blocks after replay */
        int leftOut;                     /* insertions left out */
        bool rootIsLeaf;
    };
    const Case cases[] = {
        {"a root split and its new root",
         [&] {
             LogSplit(GIST_ROOT_BLKNO, 1, {{1, {leaf(1)}}, {2, {leaf(2)}}});
             return LogNewRoot(Invalid({1, 2}), 1);
         },
         3, 0, false},
        {"a root split without its new root",
         [&] {
             XLogRecPtr end = XLogCurrentInsertPosition();
             LogSplit(GIST_ROOT_BLKNO, 1, {{1, {leaf(1)}}, {2, {leaf(2)}}});
             return end;
         },
         1, 1, true},
        {"two insertions one complete_insert ends",
         [&] {
             LogSplit(GIST_ROOT_BLKNO, 1, {{1, {leaf(1)}}, {2, {leaf(2)}}});
             LogSplit(GIST_ROOT_BLKNO, 2, {{3, {leaf(3)}}, {4, {leaf(4)}}});
             return LogCompletion({1, 2});
         },
         5, 0, true},
        {"a complete_insert of one insertion of two",
         [&] {
             LogSplit(GIST_ROOT_BLKNO, 1, {{1, {leaf(1)}}, {2, {leaf(2)}}});
             LogSplit(GIST_ROOT_BLKNO, 2, {{3, {leaf(3)}}, {4, {leaf(4)}}});
             return LogCompletion({1});
         },
         3, 1, true},
        {"a split without a key",
         [&] {
             return LogSplit(GIST_ROOT_BLKNO, 0, {{1, {leaf(1)}}, {2, {leaf(2)}}});
         },
         3, 0, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FreshIndex();
        XLogRecPtr end = c.log();
        Wipe();
        std::string log = Replay();
        EXPECT_EQ(LeftOut(log, index_->node.relNode, 1), c.leftOut) << log;
        ASSERT_EQ(RelationGetNumberOfBlocks(index_), c.blocks);
        Buffer buf = ReadBuffer(index_, GIST_ROOT_BLKNO);
        EXPECT_EQ(GistPageIsLeaf(BufferGetPage(buf)), c.rootIsLeaf);
        ReleaseBuffer(buf);
        for (BlockNumber blk = 1; blk < c.blocks; blk++)
            EXPECT_TRUE(XLByteEQ(PageLsn(blk), end)) << "block " << blk;
    }
}

/* Entries without a key, as the crash recovery of older builds left them:
 * scans follow them; insertions that meet them say so once per index and
 * backend, naming the remedy; a plain VACUUM asks for VACUUM FULL, which
 * gives them their keys back. */
TEST_F(GistWalTest, EntriesWithoutAKeyAreReportedOnceAndRepairedByVacuumFull)
{
    for (int n = 0; n < 400; n++)
        Insert(make_box(n, 0, n + 0.5, 0.5), n);
    ASSERT_EQ(Walk().depth, 1);
    DropKey(GIST_ROOT_BLKNO, FirstOffsetNumber);
    ASSERT_EQ(Walk().invalidEntries, 1);
    Box far = make_box(4999, 4999, 5200, 5200), all = make_box(-1, -1, 6000, 6000);
    EXPECT_EQ(Keys(Scan(3, all)), Expected(3, all));

    /* Every insertion chooses among the root's entries and meets it. */
    std::string log = CaptureLog([&] {
        for (int n = 400; n < 450; n++)
            Insert(make_box(5000 + n, 5000, 5000.5 + n, 5000.5), n);
    });
    EXPECT_EQ(Count(log, "LOG:  00000: " + RepairReport("gi") + "\n"), 1) << log;
    EXPECT_EQ(Count(log, "needs VACUUM"), 1) << log;
    EXPECT_EQ(Keys(Scan(3, far)), Expected(3, far));

    const std::string notice = "NOTICE:  00000: " + RepairReport("gi");
    auto vacuum = [&](bool full) {
        return CaptureLog([&] {
            IndexBulkDeleteStats *stats = index_bulk_delete(
                index_, [](ItemPointer, void *) { return false; }, nullptr);
            IndexVacuumCleanupInfo info{full, DEBUG2};
            pfree(index_vacuum_cleanup(index_, &info, stats));
        });
    };
    EXPECT_NE(vacuum(false).find(notice), std::string::npos);
    EXPECT_EQ(Walk().invalidEntries, 1);
    EXPECT_EQ(vacuum(true).find("NOTICE"), std::string::npos);
    Shape s = Walk();
    EXPECT_EQ(s.invalidEntries, 0);
    EXPECT_TRUE(s.sound);
    EXPECT_EQ(vacuum(false).find("NOTICE"), std::string::npos);
    EXPECT_EQ(Keys(Scan(3, far)), Expected(3, far));
    EXPECT_EQ(Keys(Scan(3, all)), Expected(3, all));

    /* Another index with such an entry is reported once on its own. */
    index_ = MakeIndex("gj", nextOid_++, table_, {1}, {opclass_oid("gist", "box_ops")}, false,
                       am_oid("gist"));
    BuildIndex(table_, index_);
    for (int n = 1000; n < 1400; n++)
        Insert(make_box(n, 0, n + 0.5, 0.5), n);
    DropKey(GIST_ROOT_BLKNO, FirstOffsetNumber);
    log = CaptureLog([&] {
        for (int n = 1400; n < 1450; n++)
            Insert(make_box(5000 + n, 5000, 5000.5 + n, 5000.5), n);
    });
    EXPECT_EQ(Count(log, RepairReport("gj")), 1) << log;
    EXPECT_EQ(Count(log, "needs VACUUM"), 1) << log;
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
    EXPECT_EQ(LeftOut(Replay()), 0);
    Shape s = Walk();
    EXPECT_TRUE(s.sound);
    EXPECT_EQ(s.depth, 1);
    EXPECT_EQ(s.leafEntries, n);
    Box all = make_box(-1, -1, 1000, 1000);
    EXPECT_EQ(Keys(Scan(3, all)), Expected(3, all));
}

} // namespace
