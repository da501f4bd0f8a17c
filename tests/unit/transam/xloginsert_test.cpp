// WAL insertion, writing and flushing in shared memory: the pages the
// server writes are byte for byte what the fixture generator lays out for
// the same records, they read back in order, and several processes can
// insert at once.
#include <cstdio>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "server/foundation/miscadmin.h"
#include "server/storage/proc.h"
#include "server/transam/rmgr.h"
#include "server/transam/xlog_internal.h"
#include "server/transam/zq_control.h"
#include "tests/support/ipc_fixture.h"
#include "tests/support/wal_fixture.h"
#include "tests/unit/transam/transam_test_util.h"

namespace
{

XLogRecPtr Insert(uint8 rmid, uint8 info, const std::string &data)
{
    XLogDataPiece piece = {const_cast<char *>(data.data()), uint32(data.size()), InvalidBuffer,
                           false, nullptr};
    return XLogInsert(rmid, info, &piece);
}

struct Record {
    XLogRecPtr start;
    uint8 rmid;
    std::string data;
};

class XLogInsertTest : public ZqIpcTest
{
  protected:
    void TearDown() override
    {
        XLogReaderReset();
        expectedTLIs = NIL;
        ZqIpcTest::TearDown();
    }
};

TEST_F(XLogInsertTest, RecordsAreLaidOutByThePlacementRulesAndReadBack)
{
    CreateSharedMemory();
    std::vector<Record> records;
    XLogRecPtr end = {0, 0};
    for (uint32 i = 0; i < 2000; i++) {
        size_t len = (i % 10 == 3) ? 5000 : 1 + (i * 37) % 300;
        Record r = {{0, 0}, uint8(RM_HEAP_ID), Data(len, i)};
        end = Insert(r.rmid, 0x20, r.data);
        r.start = ProcLastRecPtr;
        records.push_back(r);
    }
    XLogFlush(end);
    EXPECT_TRUE(XLByteLE(end, LogwrtResult.flush));

    // The same records laid out independently give the same bytes: page
    // headers, continuation headers with their remaining lengths, zeroed
    // page ends, CRCs.  (The builder stores info as given; the server's
    // records carry the same kind bits.)
    mkdir("built", 0700);
    ZqWalFiles built(1, "built");
    ZqWalBuilder wal(built, {0, 0});
    wal.AppendCheckpoint(ControlFile->checkPointCopy, true);
    for (const Record &r : records)
        ASSERT_EQ(Ptr(wal.Append(r.rmid, 0x20, r.data)), Ptr(r.start));
    ASSERT_EQ(Ptr(wal.Position()), Ptr(end));
    ZqWalFiles server;
    EXPECT_TRUE(server.Read({0, 0}, end.xrecoff) == built.Read({0, 0}, end.xrecoff));

    std::vector<ZqWalRecord> got = ZqReadWal(ControlFile->checkPoint);
    ASSERT_EQ(got.size(), records.size() + 1);
    for (size_t i = 0; i < records.size(); i++) {
        ASSERT_EQ(Ptr(got[i + 1].start), Ptr(records[i].start));
        ASSERT_EQ(got[i + 1].data, records[i].data) << "record " << i;
    }
}

TEST_F(XLogInsertTest, AHeaderNeverStraddlesAPageEnd)
{
    CreateSharedMemory();
    // Behind the first checkpoint (which ends at 0/60): a record that ends
    // 24 bytes before the page end, then one that must go to the next page.
    std::string first = Data(XLOG_BLCKSZ - 0x60 - SizeOfXLogRecord - 24, 1);
    XLogRecPtr end1 = Insert(RM_HEAP_ID, 0, first);
    EXPECT_EQ(Ptr(end1), "0/1FE8");
    XLogRecPtr end2 = Insert(RM_HEAP_ID, 0, Data(8, 2));
    EXPECT_EQ(Ptr(ProcLastRecPtr), "0/2010");
    EXPECT_EQ(Ptr(end2), "0/2034");
    XLogFlush(end2);

    ZqWalFiles files;
    EXPECT_EQ(files.Read(end1, 24), std::string(24, '\0'));
    std::vector<ZqWalRecord> got = ZqReadWal(ControlFile->checkPoint);
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[2].data, Data(8, 2));
}

TEST_F(XLogInsertTest, TheLogIdAdvancesPastTheEndOfALogFile)
{
    CreateSharedMemory();
    XLogArchiveCommand = const_cast<char *>("cp %p /nonexistent/%f");

    // Continue the log from a checkpoint record near the end of log id 0.
    XLogRecPtr pageStart = {0, XLogFileSize - 2 * XLOG_BLCKSZ};
    ZqWalFiles files;
    ZqWalBuilder builder(files, pageStart);
    XLogRecPtr last = builder.AppendCheckpoint(ControlFile->checkPointCopy, false);
    std::string page = files.Read(pageStart, XLOG_BLCKSZ);
    XLogSetInsertPosition(last, builder.Position(), page.data());

    std::vector<Record> records;
    XLogRecPtr end = {0, 0};
    for (uint32 i = 0; i < 6; i++) {
        Record r = {{0, 0}, uint8(RM_HEAP_ID), Data(5000, i)};
        end = Insert(r.rmid, 0, r.data);
        r.start = ProcLastRecPtr;
        records.push_back(r);
    }
    XLogFlush(end);
    XLogArchiveCommand = nullptr;

    EXPECT_EQ(end.xlogid, 1u);
    EXPECT_EQ(records.back().start.xlogid, 1u);
    // The first page of log id 1 has the long header.
    XLogPageHeaderData hdr;
    std::string head = files.Read({1, 0}, SizeOfXLogShortPHD);
    memcpy(&hdr, head.data(), sizeof(hdr));
    EXPECT_EQ(hdr.info, XLP_LONG_FORM | XLP_CONTINUATION);
    EXPECT_EQ(Ptr(hdr.pageAddress), "1/0");
    // Segment (0, 254) was completed and marked for archiving; the control
    // file names the segment being written.
    struct stat st;
    EXPECT_EQ(stat(XLOGDIR "/archive_status/0000000100000000000000FE.ready", &st), 0);
    EXPECT_EQ(ControlFile->logId, 1u);
    EXPECT_EQ(ControlFile->logSeg, 1u);

    std::vector<ZqWalRecord> got = ZqReadWal(last);
    ASSERT_EQ(got.size(), records.size() + 1);
    for (size_t i = 0; i < records.size(); i++) {
        EXPECT_EQ(Ptr(got[i + 1].start), Ptr(records[i].start));
        EXPECT_EQ(got[i + 1].data, records[i].data);
    }
}

// A segment is handed to the archiver only once the flush position has
// passed the end of every record that begins in it: until the record that
// goes on past the segment's end is on disk, a crash ends the log at that
// record's start and recovery writes over the segment's tail.  Each layout
// puts the log two pages before the end of a segment S of its own, inserts
// one record, then writes in steps; after each step S (and the segment
// after it, for a record spanning that one too) must be marked ready or
// not.  The flexible write stops where it completes S.
TEST_F(XLogInsertTest, ASegmentIsMarkedReadyOnlyOnceItsLastRecordIsFlushed)
{
    CreateSharedMemory();
    InitProcess();
    XLogArchiveCommand = const_cast<char *>("cp %p /nonexistent/%f");
    enum Step { Flexible, WriteAll, Flush };
    const struct {
        const char *layout;
        int64 beyondEnd; /* where the record ends, from S's end */
        bool ready[3];   /* S marked after each step */
        bool nextReady;  /* the segment after S, after the flush */
    } cases[] = {
        {"goes past the end", 3000, {false, false, true}, false},
        {"ends exactly at the end", 0, {true, true, true}, false},
        {"spans the next segment too", int64(XLogSegSize) + 3000, {false, false, true}, true},
    };
    uint32 seg = 1;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.layout);
        XLogRecPtr segEnd = {0, (seg + 1) * XLogSegSize};
        XLogRecPtr pageStart = {0, segEnd.xrecoff - 2 * XLOG_BLCKSZ};
        ZqWalFiles files;
        ZqWalBuilder builder(files, pageStart);
        XLogRecPtr last = builder.AppendCheckpoint(ControlFile->checkPointCopy, false);
        std::string page = files.Read(pageStart, XLOG_BLCKSZ);
        XLogSetInsertPosition(last, builder.Position(), page.data());

        // The record's length for its end: what lies between its start and
        // that end less the page headers and continuation headers there
        // (the first page of a segment has the long header).
        XLogRecPtr start = XLogCurrentInsertPosition();
        int64 span = int64(segEnd.xrecoff) + c.beyondEnd - int64(start.xrecoff);
        int64 headers = 0;
        for (uint32 p = pageStart.xrecoff + XLOG_BLCKSZ;
             int64(p) < int64(segEnd.xrecoff) + c.beyondEnd; p += XLOG_BLCKSZ)
            headers += (p % XLogSegSize == 0 ? SizeOfXLogLongPHD : SizeOfXLogShortPHD) +
                       SizeOfXLogContRecord;
        XLogRecPtr end =
            Insert(RM_HEAP_ID, 0, Data(size_t(span - headers - SizeOfXLogRecord), seg));
        ASSERT_EQ(Ptr(end), Ptr(XLogRecPtr{0, uint32(int64(segEnd.xrecoff) + c.beyondEnd)}));

        char ready[MAXZQPATH], nextReady[MAXZQPATH];
        char name[MAXFNAMELEN];
        XLogFileName(name, 1, 0, seg);
        StatusFilePath(ready, name, ".ready");
        XLogFileName(name, 1, 0, seg + 1);
        StatusFilePath(nextReady, name, ".ready");
        struct stat st;
        for (Step step : {Flexible, WriteAll, Flush}) {
            SCOPED_TRACE(step == Flexible   ? "flexible write"
                         : step == WriteAll ? "write"
                                            : "flush");
            if (step == Flush) {
                XLogFlush(end);
            } else {
                START_CRIT_SECTION();
                LWLockAcquire(XLogWriteLock, LW_EXCLUSIVE);
                XLogWrite(XLogWritePos{end, {0, 0}}, step == Flexible);
                LWLockRelease(XLogWriteLock);
                END_CRIT_SECTION();
            }
            // The flexible write stopped where it completed S.
            EXPECT_TRUE(XLByteLE(step == Flexible ? segEnd : end, LogwrtResult.write));
            EXPECT_EQ(stat(ready, &st) == 0, c.ready[step]);
            if (c.ready[step]) {
                EXPECT_TRUE(XLByteLE(segEnd, LogwrtResult.flush));
            }
        }
        EXPECT_EQ(stat(nextReady, &st) == 0, c.nextReady);
        seg += 3;
    }
    XLogArchiveCommand = nullptr;
}

TEST_F(XLogInsertTest, ProcessesInsertingAtOnceKeepEveryRecordAndTheChain)
{
    XLOGbuffers = 4; // buffers are reused while others insert
    CreateSharedMemory();
    XLOGbuffers = 8;

    const int kChildren = 4;
    const uint32 kRecords = 400;
    ZqPipe go;
    pid_t children[kChildren];
    for (int c = 0; c < kChildren; c++) {
        children[c] = ForkChild([&, c] {
            InitProcess();
            if (!go.wait())
                return 1;
            for (uint32 i = 0; i < kRecords; i++) {
                std::string data = Data(12 + (i * 131) % 3000, i);
                memcpy(data.data(), &c, sizeof(c));
                memcpy(data.data() + 4, &i, sizeof(i));
                Insert(RM_HEAP_ID, 0, data);
            }
            XLogFlush(ProcLastRecEnd);
            return 0;
        });
    }
    for (int c = 0; c < kChildren; c++)
        go.signal();
    for (pid_t child : children)
        EXPECT_EQ(WaitChild(child, 120), 0);

    // Every child's records, each once, in its own order; the reader has
    // checked every link and CRC on the way.
    std::vector<ZqWalRecord> got = ZqReadWal(ControlFile->checkPoint);
    ASSERT_EQ(got.size(), 1 + kChildren * kRecords);
    uint32 next[kChildren] = {};
    for (size_t i = 1; i < got.size(); i++) {
        int c;
        uint32 n;
        memcpy(&c, got[i].data.data(), sizeof(c));
        memcpy(&n, got[i].data.data() + 4, sizeof(n));
        ASSERT_TRUE(c >= 0 && c < kChildren);
        ASSERT_EQ(n, next[c]++);
        ASSERT_EQ(got[i].data.size(), 12 + (n * 131) % 3000);
    }
}

// Group commit: while one process writes, the others asking for a flush
// wait for it without taking the write lock.  Those whose records its flush
// covered leave when it releases the lock, even while the lock is taken
// again at once; one whose record came later flushes it itself.
TEST_F(XLogInsertTest, AFlushReleasesTheWaitersItCovered)
{
    CreateSharedMemory();
    const int kChildren = 5; // the last one inserts after the flush began
    ZqPipe go[kChildren];
    pid_t children[kChildren];
    for (int i = 0; i < kChildren; i++) {
        children[i] = ForkChild([&, i] {
            InitProcess();
            if (!go[i].wait())
                return 1;
            XLogRecPtr end = Insert(RM_HEAP_ID, 0, Data(40 + i * 50, uint32(i)));
            XLogFlush(end);
            return XLByteLE(end, LogwrtResult.flush) ? 0 : 2;
        });
    }
    InitProcess();
    LWLockAcquire(XLogWriteLock, LW_EXCLUSIVE);
    for (int i = 0; i < kChildren - 1; i++) {
        go[i].signal();
        ASSERT_TRUE(WaitUntilQueued(children[i])) << i;
    }
    XLogRecPtr end = XLogInsertedEnd();
    go[kChildren - 1].signal();
    ASSERT_TRUE(WaitUntilQueued(children[kChildren - 1]));

    // This process is the flusher: it writes and syncs what was inserted
    // before it started.
    START_CRIT_SECTION();
    XLogWrite(XLogWritePos{end, end}, false);
    END_CRIT_SECTION();
    LWLockRelease(XLogWriteLock);

    LWLockAcquire(XLogWriteLock, LW_EXCLUSIVE);
    for (int i = 0; i < kChildren - 1; i++)
        EXPECT_EQ(WaitChild(children[i]), 0) << i;
    LWLockRelease(XLogWriteLock);
    EXPECT_EQ(WaitChild(children[kChildren - 1]), 0);
}

TEST_F(XLogInsertTest, FlushWritesWhatWasInsertedAndRefusesTheFuture)
{
    CreateSharedMemory();
    XLogRecPtr end = Insert(RM_HEAP_ID, 0, Data(100, 1));
    XLogRecPtr before = LogwrtResult.flush;
    EXPECT_TRUE(XLByteLT(before, end));
    XLogFlush(end);
    EXPECT_EQ(Ptr(LogwrtResult.flush), Ptr(end));
    // The log was written and synced, and segment 0 is on disk.
    struct stat st;
    ASSERT_EQ(stat(XLOGDIR "/000000010000000000000000", &st), 0);
    EXPECT_EQ(st.st_size, off_t(XLogSegSize));
    EXPECT_EQ(ControlFile->logSeg, 1u);

    XLogRecPtr future = {0, 0x40000};
    EXPECT_ZQ_ERROR(XLogFlush(future), ERRCODE_INTERNAL_ERROR,
                    ("xlog flush request 0/40000 is not satisfied --- flushed only to " +
                     Ptr(end))
                        .c_str());
    // Nothing to do in the redo loop.
    InRedo = true;
    XLogFlush(future);
    InRedo = false;
}

TEST_F(XLogInsertTest, WhichRecordsBelongToTheTransaction)
{
    CreateSharedMemory();
    struct {
        uint8 rmid;
        uint8 info;
        bool transactional;
    } cases[] = {
        {RM_HEAP_ID, 0x10, true},
        {RM_XLOG_ID, XLOG_NEXTOID, false},
        {RM_HEAP_ID, 0x10 | XLOG_NOT_TRANSACTIONAL, false},
    };
    for (const auto &c : cases) {
        MyLastRecPtr = {0, 0};
        MyXactMadeXLogEntry = false;
        Insert(c.rmid, c.info, Data(4, 9));
        EXPECT_EQ(XLByteEQ(MyLastRecPtr, ProcLastRecPtr), c.transactional);
        EXPECT_EQ(MyLastRecPtr.xrecoff == 0, !c.transactional);
        EXPECT_TRUE(MyXactMadeXLogEntry);
    }
    XLogFlush(ProcLastRecEnd);
    XLogRecPtr last = ProcLastRecPtr;
    std::vector<ZqWalRecord> got = ZqReadWal(ControlFile->checkPoint);
    ASSERT_EQ(got.size(), 4u);
    // The stored info keeps the kind and drops the caller's flag.
    XLogReaderReset();
    XLogRecordHeader *stored = ReadRecord(&last, PANIC);
    EXPECT_EQ(stored->info, 0x10);
}

TEST_F(XLogInsertTest, BadRequestsStopTheProcess)
{
    CreateSharedMemory();
    EXPECT_DEATH(Insert(RM_HEAP_ID, 0x01, Data(4, 1)), "PANIC:  .*invalid xlog info mask 01");
    EXPECT_DEATH(Insert(RM_HEAP_ID, 0, ""), "PANIC:  .*invalid xlog record length 0");
}

TEST_F(XLogInsertTest, BootstrapModeLogsOnlyTheLogsOwnRecords)
{
    CreateSharedMemory();
    XLogRecPtr before = ProcLastRecPtr;
    SetProcessingMode(BootstrapProcessing);
    XLogRecPtr r = Insert(RM_HEAP_ID, 0, Data(10, 1));
    SetProcessingMode(InitProcessing);
    EXPECT_EQ(Ptr(r), "0/1C");
    EXPECT_EQ(Ptr(ProcLastRecPtr), Ptr(before));
}

} // namespace
