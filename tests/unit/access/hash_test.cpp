// Hash indexes: the file layout of a fresh index, overflow pages and
// bucket numbering, the fill factor's split point, expansion under this
// backend's own scan, metapage checks, scans and the scan registry, WAL
// descriptions, and recovery from every cut of a workload's WAL.
#include <map>
#include <random>
#include <set>

#include "server/access/hash/hash_internal.h"
#include "server/foundation/fmgrprotos.h"
#include "server/transam/checkpoint.h"
#include "tests/unit/access/index_test_util.h"

namespace
{

constexpr Oid TEXT_HASH_OPS = 5008;
constexpr Oid BPCHAR_HASH_OPS = 5009;

class HashTest : public IndexTest
{
  protected:
    /* A built, empty index on a fresh table of one column of the type. */
    void MakeHashIndex(Oid type, Oid opclass, int32 typmod = -1)
    {
        table_ = MakeTable("t", nextOid_++, {type});
        index_ = MakeIndex("hx", nextOid_++, table_, {1}, {opclass}, false, HASH_AM);
        RelationGetDescr(index_)->attrs[0]->atttypmod = typmod;
        BuildIndex(table_, index_);
        Commit();
        Begin();
    }

    /* A copy of the metadata. */
    HashMetaData Meta()
    {
        Buffer buf = ReadBuffer(index_, HASH_METAPAGE);
        HashMetaData m;
        memcpy(&m, HashPageGetMeta(BufferGetPage(buf)), sizeof(m));
        ReleaseBuffer(buf);
        return m;
    }

    HashPageTrailer Trailer(BlockNumber blkno)
    {
        Buffer buf = ReadBuffer(index_, blkno);
        HashPageTrailer t = *HashPageGetTrailer(BufferGetPage(buf));
        ReleaseBuffer(buf);
        return t;
    }

    void SetTupleCount(double n)
    {
        Buffer buf = ReadBuffer(index_, HASH_METAPAGE);
        LockBuffer(buf, BUF_EXCLUSIVE);
        hash_set_tuple_count(HashPageGetMeta(BufferGetPage(buf)), n);
        LockBuffer(buf, BUF_UNLOCK);
        WriteBuffer(buf);
    }

    void Expand()
    {
        Buffer metabuf = _hash_getbuf(index_, HASH_METAPAGE, HASH_NOLOCK);
        _hash_expandtable(index_, metabuf);
        _hash_dropbuf(index_, metabuf);
    }

    void InsertInt(int32 v, int n)
    {
        Datum d = Int32GetDatum(v);
        bool isnull = false;
        ItemPointerData tid;
        ItemPointerSet(&tid, BlockNumber(n / 100 + 1), OffsetNumber(n % 100 + 1));
        index_insert(index_, &d, &isnull, &tid, table_, false);
    }

    ScanKeyData IntEquals(int32 v)
    {
        return Key(1, HTEqualStrategyNumber, fmgr_internal_function("int4eq"), Int32GetDatum(v));
    }

    /* The bucket a key of the index maps to now. */
    uint32 BucketOf(Datum key)
    {
        HashMetaData m = Meta();
        return _hash_hashkey2bucket(_hash_datum2hashkey(index_, key), m.max_bucket, m.high_mask,
                                    m.low_mask);
    }

    Relation table_ = nullptr;
    Relation index_ = nullptr;
    Oid nextOid_ = 16384;
};

/* A fresh index: metapage, buckets 0 and 1, the first bitmap page; the
 * first overflow page follows at block 4. */
TEST_F(HashTest, FreshIndexLayout)
{
    MakeHashIndex(INT4OID, INT4_HASH_OPS);
    EXPECT_EQ(RelationGetNumberOfBlocks(index_), 4u);
    HashMetaData m = Meta();
    EXPECT_EQ(m.magic, uint32(HASH_MAGIC));
    EXPECT_EQ(m.version, 1u);
    EXPECT_EQ(hash_get_tuple_count(&m), 0.0);
    EXPECT_EQ(m.fill_factor, 6144 / (8 + 4 + 4));
    EXPECT_EQ(m.page_size, BLCKSZ);
    EXPECT_EQ(m.bitmap_size, 4096);
    EXPECT_EQ(m.bitmap_shift, 15);
    EXPECT_EQ(m.max_bucket, 1u);
    EXPECT_EQ(m.high_mask, 3u);
    EXPECT_EQ(m.low_mask, 1u);
    EXPECT_EQ(m.overflow_point, 1u);
    EXPECT_EQ(m.first_free, 0u);
    EXPECT_EQ(m.bitmap_count, 1u);
    EXPECT_EQ(m.bitmaps[0], 3u);
    EXPECT_EQ(m.overflow_counts[1], 1u);
    EXPECT_EQ(m.hash_proc, fmgr_internal_function("hashint4"));
    const struct {
        BlockNumber block;
        uint16 kind;
        uint32 bucket;
    } pages[] = {{0, HASH_META_PAGE, HASH_NO_BUCKET},
                 {1, HASH_BUCKET_PAGE, 0},
                 {2, HASH_BUCKET_PAGE, 1},
                 {3, HASH_BITMAP_PAGE, HASH_NO_BUCKET}};
    for (const auto &p : pages) {
        SCOPED_TRACE(p.block);
        HashPageTrailer t = Trailer(p.block);
        EXPECT_EQ(t.page_kind, p.kind);
        EXPECT_EQ(t.bucket, p.bucket);
        EXPECT_EQ(t.prev_block, HASH_NO_BLOCK);
        EXPECT_EQ(t.next_block, HASH_NO_BLOCK);
        EXPECT_EQ(t.marker, HASH_PAGE_MARKER);
    }

    Buffer metabuf = _hash_getbuf(index_, HASH_METAPAGE, HASH_NOLOCK);
    EXPECT_EQ(_hash_getovflpage(index_, metabuf), 4u);
    _hash_dropbuf(index_, metabuf);
    EXPECT_EQ(Meta().overflow_counts[1], 2u);
    EXPECT_EQ(blkno_to_bitno(&m, 3), 0u);
}

/* Bucket 2 starts split point 2 after the overflow pages of split point 1;
 * a freed last overflow page lowers first_free and is taken next. */
TEST_F(HashTest, OverflowPagesAndBucketBlocks)
{
    MakeHashIndex(INT4OID, INT4_HASH_OPS);
    Buffer metabuf = _hash_getbuf(index_, HASH_METAPAGE, HASH_NOLOCK);
    /* Two overflow pages on bucket 1, which the split of bucket 0 leaves. */
    Buffer bucket1 = _hash_getbuf(index_, 2, HASH_NOLOCK);
    Buffer first = _hash_addovflpage(index_, metabuf, bucket1);
    EXPECT_EQ(BufferGetBlockNumber(first), 4u);
    _hash_relbuf(index_, first);
    bucket1 = _hash_getbuf(index_, 2, HASH_NOLOCK);
    Buffer second = _hash_addovflpage(index_, metabuf, bucket1);
    EXPECT_EQ(BufferGetBlockNumber(second), 5u);
    EXPECT_EQ(Trailer(2).next_block, 4u);
    EXPECT_EQ(Trailer(4).next_block, 5u);
    EXPECT_EQ(Trailer(5).prev_block, 4u);
    EXPECT_EQ(Meta().first_free, 3u);

    /* Freeing the last page of the chain unlinks it and lowers first_free. */
    EXPECT_EQ(_hash_freeovflpage(index_, second), HASH_NO_BLOCK);
    EXPECT_EQ(Trailer(4).next_block, HASH_NO_BLOCK);
    EXPECT_EQ(Meta().first_free, 2u);
    EXPECT_EQ(_hash_getovflpage(index_, metabuf), 5u);
    _hash_dropbuf(index_, metabuf);

    /* Bucket 2: overflow_point 2, after the three overflow bits of split
     * point 1 (bitmap, blocks 4 and 5). */
    SetTupleCount(1e6);
    Expand();
    HashMetaData m = Meta();
    EXPECT_EQ(m.max_bucket, 2u);
    EXPECT_EQ(m.overflow_point, 2u);
    EXPECT_EQ(m.overflow_counts[2], m.overflow_counts[1]);
    EXPECT_EQ(_hash_bucket_block(&m, 2), 2 + 1 + m.overflow_counts[1]);
    EXPECT_EQ(Trailer(6).page_kind, HASH_BUCKET_PAGE);
    EXPECT_EQ(Trailer(6).bucket, 2u);
    /* The next overflow page lies past bucket 3's block. */
    metabuf = _hash_getbuf(index_, HASH_METAPAGE, HASH_NOLOCK);
    EXPECT_EQ(_hash_getovflpage(index_, metabuf), 8u);
    _hash_dropbuf(index_, metabuf);
}

/* char(600): fill factor 10, so two buckets hold 20 entries and the 21st
 * splits. */
TEST_F(HashTest, FirstSplitAtFillFactorTimesBuckets)
{
    MakeHashIndex(BPCHAROID, BPCHAR_HASH_OPS, 604);
    EXPECT_EQ(Meta().fill_factor, 10);
    for (int n = 1; n <= 21; n++) {
        Datum d = DirectFunctionCall3(bpcharin, CStringGetDatum(std::to_string(n).c_str()),
                                      ObjectIdGetDatum(InvalidOid), Int32GetDatum(604));
        bool isnull = false;
        ItemPointerData tid;
        ItemPointerSet(&tid, 1, OffsetNumber(n));
        index_insert(index_, &d, &isnull, &tid, table_, false);
        EXPECT_EQ(Meta().max_bucket, n < 21 ? 1u : 2u) << n;
    }
}

/* Scans: equal keys only, nulls not indexed, a scan without keys refused,
 * backward scans, mark and restore. */
TEST_F(HashTest, Scans)
{
    MakeHashIndex(INT4OID, INT4_HASH_OPS);
    for (int n = 0; n < 3000; n++)
        InsertInt(n % 300, n);
    Datum nullDatum = 0;
    bool isnull = true;
    ItemPointerData tid;
    ItemPointerSet(&tid, 999, 1);
    EXPECT_FALSE(index_insert(index_, &nullDatum, &isnull, &tid, table_, false));
    HashMetaData m = Meta();
    EXPECT_EQ(hash_get_tuple_count(&m), 3000.0);
    EXPECT_GT(Meta().max_bucket, 3u);

    for (int32 v : {0, 7, 299}) {
        std::vector<ItemPointerData> fwd = ScanTids(table_, index_, {IntEquals(v)});
        std::vector<ItemPointerData> bwd =
            ScanTids(table_, index_, {IntEquals(v)}, BackwardScanDirection);
        ASSERT_EQ(fwd.size(), 10u) << v;
        ASSERT_EQ(bwd.size(), 10u) << v;
        for (size_t i = 0; i < fwd.size(); i++)
            EXPECT_TRUE(ItemPointerEquals(&fwd[i], &bwd[bwd.size() - 1 - i]));
    }
    EXPECT_TRUE(ScanTids(table_, index_, {IntEquals(300)}).empty());
    ScanKeyData nullKey = IntEquals(0);
    nullKey.sk_flags |= SK_ISNULL;
    EXPECT_TRUE(ScanTids(table_, index_, {nullKey}).empty());

    EXPECT_ZQ_ERROR(ScanTids(table_, index_, {}), ERRCODE_FEATURE_NOT_SUPPORTED,
                    "hash indexes do not support whole-index scans");
    AbortAfterError();

    ScanKeyData key = IntEquals(7);
    IndexScanDescriptor scan = index_beginscan(table_, index_, SnapshotNow, 1, &key);
    ASSERT_TRUE(index_getnext_indexitem(scan, ForwardScanDirection));
    ASSERT_TRUE(index_getnext_indexitem(scan, ForwardScanDirection));
    ItemPointerData marked = scan->xs_ctup.t_self;
    index_markpos(scan);
    ASSERT_TRUE(index_getnext_indexitem(scan, ForwardScanDirection));
    ItemPointerData third = scan->xs_ctup.t_self;
    EXPECT_FALSE(ItemPointerEquals(&third, &marked));
    ASSERT_TRUE(index_getnext_indexitem(scan, ForwardScanDirection));
    index_restrpos(scan);
    ASSERT_TRUE(index_getnext_indexitem(scan, ForwardScanDirection));
    EXPECT_TRUE(ItemPointerEquals(&scan->xs_ctup.t_self, &third));
    index_endscan(scan);
}

/* An expansion that would split the bucket this backend scans gives up;
 * after the scan it goes ahead.  An aborted scan leaves no entry behind. */
TEST_F(HashTest, OwnScanBlocksSplitAndAbortForgetsIt)
{
    MakeHashIndex(INT4OID, INT4_HASH_OPS);
    int32 v = 0;
    while (BucketOf(Int32GetDatum(v)) != 0)
        v++;
    InsertInt(v, 1);
    ScanKeyData key = IntEquals(v);
    IndexScanDescriptor scan = index_beginscan(table_, index_, SnapshotNow, 1, &key);
    ASSERT_TRUE(index_getnext_indexitem(scan, ForwardScanDirection));
    SetTupleCount(1e6);
    Expand();
    EXPECT_EQ(Meta().max_bucket, 1u);
    EXPECT_TRUE(_hash_has_active_scan(index_, 0));
    index_endscan(scan);
    EXPECT_FALSE(_hash_has_active_scan(index_, 0));
    Expand();
    EXPECT_EQ(Meta().max_bucket, 2u);

    scan = index_beginscan(table_, index_, SnapshotNow, 1, &key);
    ASSERT_TRUE(index_getnext_indexitem(scan, ForwardScanDirection));
    EXPECT_TRUE(_hash_has_active_scan(index_, BucketOf(Int32GetDatum(v))));
    Abort();
    Begin();
    EXPECT_FALSE(_hash_has_active_scan(index_, BucketOf(Int32GetDatum(v))));
    char expected[64];
    snprintf(expected, sizeof(expected), "hash scan list trashed; can't find 0x%p", (void *)scan);
    EXPECT_ZQ_ERROR(_hash_dropscan(scan), ERRCODE_INTERNAL_ERROR, expected);
    AbortAfterError();
}

/* A damaged metapage is refused with the index's name. */
TEST_F(HashTest, MetapageChecks)
{
    MakeHashIndex(INT4OID, INT4_HASH_OPS);
    const struct {
        size_t offset;
        uint32 value;
        const char *message;
        const char *hint;
    } cases[] = {
        {offsetof(HashMetaData, magic), 0x12345678, "index \"hx\" is not a hash index", nullptr},
        {offsetof(HashMetaData, version), 2, "index \"hx\" has wrong hash version",
         "Please REINDEX it."},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.message);
        auto set = [&](uint32 v) {
            Buffer buf = ReadBuffer(index_, HASH_METAPAGE);
            char *field = reinterpret_cast<char *>(HashPageGetMeta(BufferGetPage(buf))) + c.offset;
            uint32 old;
            memcpy(&old, field, 4);
            memcpy(field, &v, 4);
            WriteBuffer(buf);
            return old;
        };
        uint32 saved = set(c.value);
        ErrorData *err = zq_catch_error([&] { InsertInt(1, 1); });
        ASSERT_NE(err, nullptr);
        EXPECT_STREQ(err->message, c.message);
        EXPECT_EQ(zq_sqlstate_text(err->sqlerrcode), zq_sqlstate_text(ERRCODE_INDEX_CORRUPTED));
        EXPECT_STREQ(err->hint, c.hint);
        FreeErrorData(err);
        AbortAfterError();
        set(saved);
    }
    InsertInt(1, 1);
}

/* Vacuum removing every entry frees every overflow page, and the freed
 * pages serve the next inserts. */
TEST_F(HashTest, BulkDeleteEmptiesChains)
{
    MakeHashIndex(TEXTOID, TEXT_HASH_OPS);
    auto insert_all = [&](int base) {
        for (int n = 0; n < 600; n++) {
            Datum d = text_datum(std::string(300, char('a' + n % 26)) + std::to_string(n));
            bool isnull = false;
            ItemPointerData tid;
            ItemPointerSet(&tid, BlockNumber(base + n / 100 + 1), OffsetNumber(n % 100 + 1));
            index_insert(index_, &d, &isnull, &tid, table_, false);
        }
    };
    insert_all(0);
    HashMetaData m = Meta();
    uint32 allocated = m.overflow_counts[m.overflow_point];
    FlushRelationBuffers(index_);
    BlockNumber size = RelationGetNumberOfBlocks(index_);
    EXPECT_GT(allocated, 10u);

    IndexBulkDeleteStats *stats =
        index_bulk_delete(index_, [](ItemPointer, void *) { return true; }, nullptr);
    EXPECT_EQ(stats->tuples_removed, 600.0);
    EXPECT_EQ(stats->num_index_tuples, 0.0);
    m = Meta();
    EXPECT_EQ(hash_get_tuple_count(&m), 0.0);
    for (uint32 b = 0; b <= m.max_bucket; b++)
        EXPECT_EQ(Trailer(_hash_bucket_block(&m, b)).next_block, HASH_NO_BLOCK) << b;
    EXPECT_EQ(m.first_free, 1u);

    insert_all(10);
    FlushRelationBuffers(index_);
    EXPECT_LE(RelationGetNumberOfBlocks(index_), size);
    m = Meta();
    EXPECT_LE(m.overflow_counts[m.overflow_point], allocated);
}

TEST(HashDesc, Texts)
{
    const struct {
        uint8 info;
        std::string data;
        const char *text;
    } cases[] = {
        {XLOG_HASH_INSERT, WalBody().node().u32(7).u16(3).str(),
         "insert: rel 1663/1/16385; blk 7; off 3"},
        {XLOG_HASH_PAGES, WalBody().node().u32(2).str(), "pages: rel 1663/1/16385; 2 pages"},
        {0x20, WalBody().node().str(), "UNKNOWN"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(describe_record(hash_desc, c.info, c.data), c.text);
}

/* ---- Recovery from every cut of the WAL ---- */

class HashWalTest : public HashTest
{
  protected:
    struct Entry {
        std::string key;
        ItemPointerData tid;
    };

    /* The index file as the checkpoint left it. */
    void SaveBase()
    {
        FlushRelationBuffers(index_);
        RelationOpenSmgr(index_);
        base_.clear();
        char page[BLCKSZ];
        for (BlockNumber b = 0; b < RelationGetNumberOfBlocks(index_); b++) {
            smgrread(index_->smgr, b, page);
            base_.append(page, BLCKSZ);
        }
    }

    void RestoreBase()
    {
        DropRelFileNodeBuffers(index_->node, false, 0);
        RelationOpenSmgr(index_);
        smgrtruncate(index_->smgr, 0, false);
        for (BlockNumber b = 0; b < base_.size() / BLCKSZ; b++)
            smgrextend(index_->smgr, b, base_.data() + size_t(b) * BLCKSZ, false);
    }

    void Insert(const Entry &e)
    {
        Datum d = text_datum(e.key);
        bool isnull = false;
        index_insert(index_, &d, &isnull, const_cast<ItemPointer>(&e.tid), table_, false);
    }

    /* How often the index returns the entry's tid for its key. */
    int Found(const Entry &e)
    {
        ScanKeyData key = Key(1, HTEqualStrategyNumber, fmgr_internal_function("texteq"),
                              text_datum(e.key));
        int n = 0;
        for (const ItemPointerData &tid : ScanTids(table_, index_, {key}))
            if (ItemPointerEquals(&tid, &e.tid))
                n++;
        return n;
    }

    /* Entries in a bucket's chain whose key maps to another bucket. */
    int Strays()
    {
        HashMetaData m = Meta();
        int n = 0;
        for (uint32 b = 0; b <= m.max_bucket; b++) {
            for (BlockNumber blk = _hash_bucket_block(&m, b); blk != HASH_NO_BLOCK;
                 blk = Trailer(blk).next_block) {
                Buffer buf = ReadBuffer(index_, blk);
                Page page = BufferGetPage(buf);
                for (OffsetNumber off = FirstOffsetNumber; off <= PageGetMaxOffsetNumber(page);
                     off++) {
                    bool isnull;
                    Datum key = index_getattr(HashPageGetItem(page, off), 1,
                                              RelationGetDescr(index_), &isnull);
                    n += BucketOf(key) != b;
                }
                ReleaseBuffer(buf);
            }
        }
        return n;
    }

    std::string base_;
};

/*
 * A workload of inserts (overflow pages, splits) and a vacuum of every
 * third entry (squeezes, freed pages), then more inserts.  The WAL is cut
 * after every pages record and after every tenth insert record; after each
 * cut's recovery the entries inserted before the cut, and not yet removed,
 * are found exactly once, no later one is found, a bulk delete counts as
 * many entries as searches find, and the index takes new entries.
 */
TEST_F(HashWalTest, EveryCutRecovers)
{
    MakeHashIndex(TEXTOID, TEXT_HASH_OPS);
    Commit();
    FlushRelationBuffers(index_);
    CreateCheckPoint(false, true);
    Begin();
    SaveBase();

    std::vector<Entry> entries;
    auto add = [&](int n) {
        Entry e{std::string(150 + n % 100, char('a' + n % 26)) + std::to_string(n), {}};
        ItemPointerSet(&e.tid, BlockNumber(n / 100 + 1), OffsetNumber(n % 100 + 1));
        Insert(e);
        entries.push_back(e);
    };
    for (int n = 0; n < 900; n++)
        add(n);
    XLogRecPtr vacuumStart = XLogCurrentInsertPosition();
    std::set<size_t> removed;
    for (size_t i = 0; i < entries.size(); i += 3)
        removed.insert(i);
    struct Dead {
        std::vector<Entry> *entries;
        std::set<size_t> *removed;
    } dead{&entries, &removed};
    pfree(index_bulk_delete(
        index_,
        [](ItemPointer tid, void *state) {
            auto *d = static_cast<Dead *>(state);
            for (size_t i : *d->removed)
                if (ItemPointerEquals(tid, &(*d->entries)[i].tid))
                    return true;
            return false;
        },
        &dead));
    XLogRecPtr vacuumEnd = XLogCurrentInsertPosition();
    for (int n = 900; n < 1000; n++)
        add(n);
    HashMetaData m = Meta();
    ASSERT_GT(m.max_bucket, 4u);
    ASSERT_GT(m.overflow_counts[m.overflow_point], 20u);
    Commit();
    XLogFlush(XLogCurrentInsertPosition());

    /* The cuts: end positions of the records to stop after; the n-th
     * insert record is that of the n-th entry. */
    std::vector<XLogRecPtr> cuts;
    std::vector<XLogRecPtr> insertedAt;
    Begin();
    RestoreBase();
    ReplayRelationWal(RM_HASH_ID, index_->node.relNode, [&](XLogRecordHeader *rec) {
        uint8 kind = rec->info & ~XLR_INFO_MASK;
        if (kind == XLOG_HASH_INSERT)
            insertedAt.push_back(EndRecPtr);
        if (kind == XLOG_HASH_PAGES || (kind == XLOG_HASH_INSERT && insertedAt.size() % 10 == 0))
            cuts.push_back(EndRecPtr);
        return false;
    });
    Commit();
    ASSERT_EQ(insertedAt.size(), entries.size());
    ASSERT_GT(cuts.size(), 100u);

    int checked = 0, cutsWithStrays = 0;
    for (size_t c = 0; c < cuts.size(); c++) {
        XLogRecPtr cut = cuts[c];
        SCOPED_TRACE(c);
        Begin();
        RestoreBase();
        ReplayRelationWal(RM_HASH_ID, index_->node.relNode,
                          [&](XLogRecordHeader *) { return XLByteLE(cut, EndRecPtr); });
        double findable = 0;
        for (size_t i = 0; i < entries.size(); i++) {
            int found = Found(entries[i]);
            findable += found;
            bool inserted = XLByteLE(insertedAt[i], cut);
            bool gone = removed.count(i) > 0 && XLByteLE(vacuumEnd, cut);
            bool vacuuming = removed.count(i) > 0 && XLByteLT(vacuumStart, cut);
            if (!inserted || gone)
                ASSERT_EQ(found, 0) << i;
            else if (vacuuming)
                ASSERT_LE(found, 1) << i;
            else
                ASSERT_EQ(found, 1) << i;
        }
        /* VACUUM counts what a search finds: copies a split cut short left
         * in the old bucket's chain are not entries of their own, and go. */
        int strays = Strays();
        cutsWithStrays += strays > 0;
        IndexBulkDeleteStats *stats = index_bulk_delete(
            index_, [](ItemPointer, void *) { return false; }, nullptr);
        EXPECT_EQ(stats->num_index_tuples, findable);
        EXPECT_EQ(stats->tuples_removed, 0.0);
        pfree(stats);
        EXPECT_EQ(Strays(), 0);
        if (strays > 0) {
            double still = 0;
            for (const Entry &e : entries)
                still += Found(e);
            EXPECT_EQ(still, findable);
        }
        /* Still usable. */
        Entry extra{"extra", {}};
        ItemPointerSet(&extra.tid, 5000, 1);
        Insert(extra);
        EXPECT_EQ(Found(extra), 1);
        Abort();
        checked++;
    }
    EXPECT_GT(checked, 50);
    EXPECT_GT(cutsWithStrays, 0);
}

} // namespace
