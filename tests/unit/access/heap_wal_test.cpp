// Heap WAL records: their bytes as the log stores them, replay rebuilding
// the pages a transaction changed, replay's skips and its stops on damage,
// and recovery after a crash leaving exactly the committed rows.
#include <algorithm>
#include <fcntl.h>
#include <unistd.h>

#include "server/access/heap/heapxlog.h"
#include "server/transam/rmgr.h"
#include "server/transam/transam.h"
#include "server/transam/xlog_internal.h"
#include "server/transam/xlogutils.h"
#include "server/transam/zq_control.h"
#include "tests/support/wal_fixture.h"
#include "tests/unit/access/heap_test_util.h"

namespace
{

// Little-endian record fields, written independently of the server.
struct Bytes {
    std::string s;
    Bytes &u8(uint32 v)
    {
        s.push_back(char(v & 0xFF));
        return *this;
    }
    Bytes &u16(uint32 v) { return u8(v).u8(v >> 8); }
    Bytes &u32(uint32 v) { return u16(v & 0xFFFF).u16(v >> 16); }
    Bytes &node(const RelFileNode &n) { return u32(n.spcNode).u32(n.dbNode).u32(n.relNode); }
    Bytes &tid(const ItemPointerData &t)
    {
        BlockNumber b = ItemPointerGetBlockNumber(&t);
        return u16(b >> 16).u16(b & 0xFFFF).u16(ItemPointerGetOffsetNumber(&t));
    }
    Bytes &raw(const std::string &r)
    {
        s += r;
        return *this;
    }
};

// The stored row at tid: its header fragment fields and bytes from 27 on.
struct StoredRow {
    int16 natts;
    uint16 infomask;
    uint8 hoff;
    std::string bytes;
};

StoredRow ReadRow(Relation rel, ItemPointerData tid)
{
    Buffer buf = ReadBuffer(rel, ItemPointerGetBlockNumber(&tid));
    LockBuffer(buf, BUF_SHARE);
    Page page = BufferGetPage(buf);
    ItemId lp = PageGetItemId(page, ItemPointerGetOffsetNumber(&tid));
    HeapTupleHeader td = (HeapTupleHeader)PageGetItem(page, lp);
    StoredRow row = {
        td->t_natts, td->t_infomask, td->t_hoff,
        std::string((char *)td + HeapRowBytesOffset, ItemIdGetLength(lp) - HeapRowBytesOffset)};
    LockBuffer(buf, BUF_UNLOCK);
    ReleaseBuffer(buf);
    return row;
}

// A page as replay must rebuild it: without LSN and timeline, the commit
// hints that readers add later, and the command ids (the log does not carry
// them: replay writes 0).
std::string Canonical(Page page)
{
    std::string p(page, BLCKSZ);
    memset(&p[0], 0, offsetof(PageHeaderData, lower));
    Page copy = &p[0];
    for (OffsetNumber off = 1; off <= PageGetMaxOffsetNumber(copy); off++) {
        ItemId lp = PageGetItemId(copy, off);
        if (!ItemIdIsUsed(lp))
            continue;
        HeapTupleHeader row = (HeapTupleHeader)PageGetItem(copy, lp);
        row->t_infomask &= ~(TUP_XMIN_COMMITTED | TUP_XMIN_INVALID | TUP_XMAX_COMMITTED);
        HeapTupleHeaderSetCmin(row, FirstCommandId);
        HeapTupleHeaderSetCmax(row, FirstCommandId);
    }
    return p;
}

std::vector<std::string> CanonicalPages(Relation rel)
{
    std::vector<std::string> pages;
    for (BlockNumber b = 0; b < RelationGetNumberOfBlocks(rel); b++) {
        Buffer buf = ReadBuffer(rel, b);
        LockBuffer(buf, BUF_SHARE);
        pages.push_back(Canonical(BufferGetPage(buf)));
        LockBuffer(buf, BUF_UNLOCK);
        ReleaseBuffer(buf);
    }
    return pages;
}

// Applies one heap record as replay does; lsn is the position stamped.
void Replay(uint8 info, const std::string &data, TransactionId xid, XLogRecPtr lsn)
{
    std::string record = ZqWalRecordBytes(RM_HEAP_ID, info, data, xid, {0, 0});
    heap_redo(lsn, reinterpret_cast<XLogRecordHeader *>(record.data()));
}

class HeapWalTest : public HeapTest
{
  protected:
    void SetUp() override
    {
        HeapTest::SetUp();
        StartHeapBackend();
    }

    // The heap records written since mark, read back from the log.
    static std::vector<ZqWalRecord> HeapRecords(XLogRecPtr mark)
    {
        XLogFlush(XLogCurrentInsertPosition());
        std::vector<ZqWalRecord> out;
        for (ZqWalRecord &rec : ZqReadWal(ControlFile->checkPoint))
            if (rec.rmid == RM_HEAP_ID && XLByteLE(mark, rec.start))
                out.push_back(std::move(rec));
        XLogReaderReset();
        expectedTLIs = NIL;
        return out;
    }
};

// One transaction's changes, the records they wrote byte by byte, and
// their replay onto an emptied file rebuilding the same pages.
TEST_F(HeapWalTest, RecordsAndTheirReplay)
{
    Relation rel = CreateTable(16400);
    XLogRecPtr mark = XLogCurrentInsertPosition();
    TransactionId xid;
    ItemPointerData a, b, b2, c, c2;
    StoredRow rowA, rowB, rowB2, rowC2;
    InTransaction([&] {
        xid = GetCurrentTransactionId();
        a = Insert(rel, 1, 2500);
        rowA = ReadRow(rel, a);
        b = Insert(rel, 2, 2500);
        c = Insert(rel, 3, 2500);
        CommandCounterIncrement();
        b2 = Update(rel, b, 20); /* same page */
        rowB2 = ReadRow(rel, b2);
        c2 = Update(rel, c, 30, 2500); /* to a new page */
        rowC2 = ReadRow(rel, c2);
        simple_heap_delete(rel, &a);
        CommandCounterIncrement();
        ASSERT_EQ(LockRow(rel, b2, LockTupleShared).result, HeapTupleMayBeUpdated);
    });
    (void)rowB;
    std::vector<std::string> after = CanonicalPages(rel);
    ASSERT_EQ(after.size(), 2u);

    std::vector<ZqWalRecord> recs = HeapRecords(mark);
    ASSERT_EQ(recs.size(), 7u);
    const RelFileNode node = rel->node;
    auto fragment = [](Bytes &x, const StoredRow &r) {
        x.u16(uint16(r.natts)).u16(r.infomask).u8(r.hoff).raw(r.bytes);
    };
    Bytes insertA;
    insertA.node(node).tid(a);
    fragment(insertA, rowA);
    Bytes updateB;
    updateB.node(node).tid(b).u16(0).tid(b2);
    fragment(updateB, rowB2);
    Bytes updateC;
    updateC.node(node).tid(c).u16(0).tid(c2);
    fragment(updateC, rowC2);
    const struct {
        uint8 info;
        std::string data;
    } expected[] = {
        {XLOG_HEAP_INSERT | XLOG_HEAP_INIT_PAGE, insertA.s},
        {XLOG_HEAP_INSERT, ""},
        {XLOG_HEAP_INSERT, ""},
        {XLOG_HEAP_UPDATE, updateB.s},
        {XLOG_HEAP_UPDATE | XLOG_HEAP_INIT_PAGE, updateC.s},
        {XLOG_HEAP_DELETE, Bytes().node(node).tid(a).s},
        {XLOG_HEAP_LOCK, Bytes().node(node).tid(b2).u16(0).u32(xid).u8(0).u8(1).s},
    };
    EXPECT_EQ(rowA.infomask, TUP_XMAX_INVALID | HEAP_HASVARWIDTH) << "as inserted";
    EXPECT_EQ(rowB2.infomask, TUP_XMAX_INVALID | TUP_UPDATED | HEAP_HASVARWIDTH);
    for (size_t i = 0; i < recs.size(); i++) {
        SCOPED_TRACE(i);
        EXPECT_EQ(recs[i].info, expected[i].info);
        if (!expected[i].data.empty()) {
            EXPECT_TRUE(recs[i].data == expected[i].data);
        }
    }

    // Replayed in order onto an emptied file, the records rebuild both
    // pages: every row, line pointer and free space as it was.
    RelationTruncate(rel, 0);
    XLogInitRelationCache();
    for (const ZqWalRecord &rec : recs)
        Replay(rec.info, rec.data, xid, XLogRecPtrAdvance(rec.start, 1));
    XLogCloseRelationCache();
    std::vector<std::string> replayed = CanonicalPages(rel);
    ASSERT_EQ(replayed.size(), after.size());
    for (size_t i = 0; i < after.size(); i++)
        EXPECT_TRUE(replayed[i] == after[i]) << "page " << i;
}

// Kinds no transaction here writes, and what replay leaves alone.
TEST_F(HeapWalTest, ReplayOfMovesCleansNewPagesAndSkips)
{
    Relation rel = CreateTable(16401);
    ItemPointerData rows[6];
    InTransaction([&] {
        for (int i = 0; i < 6; i++)
            rows[i] = Insert(rel, i + 1);
    });
    StoredRow moved = ReadRow(rel, rows[2]);
    const RelFileNode node = rel->node;
    XLogRecPtr lsn = XLogCurrentInsertPosition();
    lsn = XLogRecPtrAdvance(lsn, 100);
    XLogInitRelationCache();
    auto pageOf = [&](BlockNumber b, const std::function<void(Page)> &look) {
        Buffer buf = ReadBuffer(rel, b);
        LockBuffer(buf, BUF_SHARE);
        look(BufferGetPage(buf));
        LockBuffer(buf, BUF_UNLOCK);
        ReleaseBuffer(buf);
    };

    // A move of the row at 0/3 to 0/7 (VACUUM FULL).
    ItemPointerData to;
    ItemPointerSet(&to, 0, 7);
    Bytes move;
    move.node(node)
        .tid(rows[2])
        .u16(0)
        .tid(to)
        .u16(uint16(moved.natts))
        .u16(moved.infomask)
        .u8(moved.hoff)
        .u32(0)
        .u32(1234)
        .raw(moved.bytes);
    Replay(XLOG_HEAP_MOVE, move.s, 999, lsn);
    pageOf(0, [&](Page page) {
        HeapTupleHeader old = (HeapTupleHeader)PageGetItem(page, PageGetItemId(page, 3));
        EXPECT_TRUE(old->t_infomask & TUP_MOVED_OFF);
        EXPECT_EQ(HeapTupleHeaderGetXvac(old), 999u);
        EXPECT_TRUE(ItemPointerEquals(&old->t_ctid, &rows[2]));
        HeapTupleHeader now = (HeapTupleHeader)PageGetItem(page, PageGetItemId(page, 7));
        EXPECT_EQ(HeapTupleHeaderGetXmin(now), 1234u);
        EXPECT_EQ(HeapTupleHeaderGetXmax(now), 0u);
        EXPECT_TRUE(ItemPointerEquals(&now->t_ctid, &to));
        EXPECT_EQ(PageGetLSN(page).xrecoff, lsn.xrecoff);
    });

    // A record at or before the page's LSN, or carrying the page's image,
    // changes nothing.
    std::string before;
    pageOf(0, [&](Page page) { before.assign(page, BLCKSZ); });
    Replay(XLOG_HEAP_DELETE, Bytes().node(node).tid(rows[0]).s, 999, lsn);
    Replay(XLOG_HEAP_DELETE | XLR_SET_BKP_BLOCK(0), Bytes().node(node).tid(rows[1]).s, 999,
           XLogRecPtrAdvance(lsn, 50));
    pageOf(0, [&](Page page) { EXPECT_TRUE(std::string(page, BLCKSZ) == before); });

    // A clean of entries 0 and 4 frees line pointers 1 and 5.
    Replay(XLOG_HEAP_CLEAN, Bytes().node(node).u32(0).u16(0).u16(4).s, 999,
           XLogRecPtrAdvance(lsn, 60));
    pageOf(0, [&](Page page) {
        for (OffsetNumber off = 1; off <= 7; off++)
            EXPECT_EQ(ItemIdIsUsed(PageGetItemId(page, off)), off != 1 && off != 5) << off;
    });

    // A new page is written whole, without looking at its LSN.
    char image[BLCKSZ];
    PageInit(image, BLCKSZ, 0);
    Replay(XLOG_HEAP_NEWPAGE, Bytes().node(node).u32(3).raw(std::string(image, BLCKSZ)).s, 0,
           XLogRecPtrAdvance(lsn, 70));
    EXPECT_EQ(RelationGetNumberOfBlocks(rel), 4u);
    pageOf(3, [&](Page page) {
        EXPECT_TRUE(PageIsEmpty(page));
        EXPECT_EQ(PageGetLSN(page).xrecoff, XLogRecPtrAdvance(lsn, 70).xrecoff);
    });
    XLogCloseRelationCache();
}

// Servers on a cluster of their own, crashing or stopping, each building
// its record of the test's table.
class HeapRecoveryTest : public HeapTest
{
  protected:
    static constexpr Oid kRelid = 16410;

    void SetUp() override
    {
        HeapTest::SetUp();
        CreateCluster();
    }

    static Relation Table(bool create_file = false)
    {
        Relation rel = nullptr;
        InTransaction([&] { rel = OpenNewTable(kRelid, create_file); });
        return rel;
    }
};

// Replay stops the server (PANIC) on pages that cannot be what the record
// says: each case in a server of its own.
TEST_F(HeapRecoveryTest, ReplayStopsOnInconsistentPages)
{
    ExpectTraps();
    ASSERT_EQ(RunServer([&] {
                  Relation rel = Table(true);
                  InTransaction([&] { Insert(rel, 1); });
              }),
              0);
    RelFileNode node = FileNode(kRelid);
    ItemPointerData beyond, nowhere, unused, far;
    ItemPointerSet(&beyond, 5, 1);
    ItemPointerSet(&nowhere, 50, 1); /* past any block the cases add */
    ItemPointerSet(&unused, 0, 2);
    ItemPointerSet(&far, 0, 9);
    auto insertAt = [&](const ItemPointerData &tid) {
        /* One int4 column's row: header fragment and 4 data bytes. */
        return Bytes().node(node).tid(tid).u16(1).u16(TUP_XMAX_INVALID).u8(28).u8(0).s +
               std::string(4, '\7');
    };
    const struct {
        uint8 info;
        std::string data;
        const char *panic;
    } cases[] = {
        {XLOG_HEAP_INSERT, insertAt(beyond), "heap_insert_redo: uninitialized page"},
        {XLOG_HEAP_INSERT, insertAt(far), "heap_insert_redo: invalid max offset number"},
        {XLOG_HEAP_DELETE, Bytes().node(node).tid(nowhere).s, "heap_delete_redo: no block"},
        {XLOG_HEAP_LOCK, Bytes().node(node).tid(unused).u16(0).u32(9).u8(0).u8(0).s,
         "heap_lock_redo: invalid lp"},
    };
    for (const auto &c : cases) {
        std::string log;
        int status = RunServer(
            [&] {
                XLogInitRelationCache();
                Replay(c.info, c.data, 999, XLogRecPtrAdvance(XLogCurrentInsertPosition(), 100));
            },
            Ending::Shutdown, &log);
        EXPECT_NE(status, 0) << c.panic;
        EXPECT_NE(log.find(std::string("PANIC:  ") + c.panic), std::string::npos) << log;
    }
}

// A crash after committed and aborted changes: recovery leaves exactly the
// committed rows, with or without full-page images, and leaves alone a
// page that already carries a later LSN.
struct CrashCase {
    const char *name;
    bool fullPageWrites; /* while the changes are made */
    bool laterPage;      /* block 0 rewritten with a later LSN before recovery */
};

void PrintTo(const CrashCase &c, std::ostream *os)
{
    *os << c.name;
}

class HeapCrashTest : public HeapRecoveryTest, public testing::WithParamInterface<CrashCase>
{
};

TEST_P(HeapCrashTest, RecoveryLeavesTheCommittedRows)
{
    const CrashCase &c = GetParam();
    // Ids 1..6 checkpointed: 1-3 on block 0, 4-6 on block 1.
    std::vector<ItemPointerData> t(7);
    ASSERT_EQ(RunServer([&] {
                  Relation rel = Table(true);
                  InTransaction([&] {
                      for (int id = 1; id <= 6; id++)
                          t[id] = Insert(rel, id, 2500);
                  });
                  for (int id = 1; id <= 6; id++)
                      Report(ItemPointerGetBlockNumber(&t[id]) * 100 +
                             ItemPointerGetOffsetNumber(&t[id]));
              }),
              0);
    std::vector<uint32> run0 = Reported();
    ASSERT_EQ(run0, (std::vector<uint32>{1, 2, 3, 101, 102, 103}));
    for (int id = 1; id <= 6; id++)
        ItemPointerSet(&t[id], run0[id - 1] / 100, OffsetNumber(run0[id - 1] % 100));

    ASSERT_EQ(RunServer(
                  [&] {
                      fullPageWrites = c.fullPageWrites;
                      Relation rel = Table();
                      InTransaction([&] { Insert(rel, 7, 2500); }, false);
                      InTransaction([&] {
                          ItemPointerData same = Update(rel, t[5], 50);
                          ItemPointerData other = Update(rel, t[6], 60, 2500);
                          Report(ItemPointerGetBlockNumber(&same));
                          Report(ItemPointerGetBlockNumber(&other));
                          simple_heap_delete(rel, &t[2]);
                          LockRow(rel, t[3], LockTupleShared);
                      });
                      InTransaction(
                          [&] {
                              Update(rel, t[1], 100);
                              simple_heap_delete(rel, &t[3]);
                          },
                          false);
                      XLogFlush(ProcLastRecEnd);
                      Report(ProcLastRecEnd.xlogid);
                      Report(ProcLastRecEnd.xrecoff);
                  },
                  Ending::Crash),
              0);
    std::vector<uint32> run1 = Reported();
    ASSERT_EQ(run1.size(), 4u);
    EXPECT_EQ(run1[0], 1u) << "the smaller version stays on its page";
    EXPECT_GT(run1[1], 1u) << "the larger one moves";

    if (c.laterPage) {
        // Block 0 holds one frozen row, id 999, stamped with the end of the
        // log: every record for it is older (and none carries its image).
        TupleDesc desc = make_desc({INT4OID, TEXTOID});
        HeapTuple tup = form(desc, {Int32GetDatum(999), text_datum("x")});
        HeapTupleHeaderSetXmin(tup->t_data, FrozenTransactionId);
        HeapTupleHeaderSetCmin(tup->t_data, FirstCommandId);
        HeapTupleHeaderSetXmax(tup->t_data, InvalidTransactionId);
        HeapTupleHeaderSetCmax(tup->t_data, FirstCommandId);
        tup->t_data->t_infomask |= TUP_XMIN_COMMITTED | TUP_XMAX_INVALID;
        ItemPointerSet(&tup->t_data->t_ctid, 0, 1);
        char page[BLCKSZ];
        PageInit(page, BLCKSZ, 0);
        ASSERT_EQ(PageAddItem(page, (Item)tup->t_data, tup->t_len, InvalidOffsetNumber, ITEM_USED),
                  1);
        PageSetLSN(page, {run1[2], run1[3]});
        PageSetTLI(page, 1);
        int fd = open(("base/1/" + std::to_string(kRelid)).c_str(), O_WRONLY);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(pwrite(fd, page, BLCKSZ, 0), ssize_t(BLCKSZ));
        close(fd);
        heap_freetuple(tup);
        FreeTupleDesc(desc);
    }

    ASSERT_EQ(RunServer([&] {
                  Relation rel = Table();
                  for (int32 id : Ids(rel))
                      Report(uint32(id));
              }),
              0);
    std::vector<uint32> got = Reported();
    std::vector<int32> ids(got.begin(), got.end());
    std::sort(ids.begin(), ids.end());
    // Id 2 deleted, 5 and 6 updated, 7 and every change of the last
    // transaction aborted.
    std::vector<int32> expected = {1, 3, 4, 50, 60};
    if (c.laterPage)
        expected = {4, 50, 60, 999};
    EXPECT_EQ(ids, expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, HeapCrashTest,
                         testing::Values(CrashCase{"WithPageImages", true, false},
                                         CrashCase{"WithoutPageImages", false, false},
                                         CrashCase{"LaterPageLeftAlone", false, true}),
                         [](const testing::TestParamInfo<CrashCase> &info) {
                             return std::string(info.param.name);
                         });

} // namespace
