// The buffer pool across processes: eviction and re-reading, one read for
// concurrent readers, running out of buffers, the WAL rule, changes during
// a write, damaged pages, the cleanup lock, local buffers, the background
// writer's scans, the release of pins at exit, dirty pages whose file is
// gone, and the read-ahead of forward scans.
#include <climits>
#include <fcntl.h>
#include <unistd.h>

#include "server/process/bgwriter.h"
#include "server/storage/buffer/buf_internals.h"
#include "server/storage/shmem.h"
#include "server/storage/spin.h"
#include "server/transam/rmgr.h"
#include "server/transam/xlog_internal.h"
#include "tests/unit/storage/storage_test_util.h"

namespace
{

/* The descriptor holding the relation's block, from the test process. */
BufferDesc *find_buffer(const TestRelation &rel, BlockNumber blkno);
void extend_with_marker(Relation rel, BlockNumber expected);

class BufferTest : public StorageTest
{
  protected:
    /* Relation "t" (16384) with one page, left dirty in the pool by a
     * backend; the page's descriptor. */
    BufferDesc *MakeOnePageRelation()
    {
        RunBackend([] {
            TestRelation rel("t", 16384);
            rel.create();
            extend_with_marker(rel.get(), 0);
        });
        TestRelation rel("t", 16384);
        return find_buffer(rel, 0);
    }
};

/* Appends a page with its marker to the relation. */
void extend_with_marker(Relation rel, BlockNumber expected)
{
    Buffer buf = ReadBuffer(rel, P_NEW);
    EXPECT_EQ(BufferGetBlockNumber(buf), expected);
    LockBuffer(buf, BUF_EXCLUSIVE);
    WriteMarkerPage(BufferGetPage(buf), expected);
    LockBuffer(buf, BUF_UNLOCK);
    WriteBuffer(buf);
}

std::string marker_of(Relation rel, BlockNumber blkno)
{
    Buffer buf = ReadBuffer(rel, blkno);
    LockBuffer(buf, BUF_SHARE);
    std::string marker = ReadMarker(BufferGetPage(buf));
    LockBuffer(buf, BUF_UNLOCK);
    ReleaseBuffer(buf);
    return marker;
}

BufferDesc *find_buffer(const TestRelation &rel, BlockNumber blkno)
{
    for (int i = 0; i < NBuffers; i++) {
        BufferDesc *buf = &BufferDescriptors[i];
        if ((buf->flags & BUF_TAG_VALID) && RelFileNodeEquals(buf->tag.rnode, rel.node()) &&
            buf->tag.blockNum == blkno)
            return buf;
    }
    return nullptr;
}

/* Dirty buffers in the pool. */
long dirty_buffers()
{
    long n = 0;
    for (int i = 0; i < NBuffers; i++)
        n += (BufferDescriptors[i].flags & BUF_DIRTY) != 0;
    return n;
}

/* What aborting a transaction does with the pins it still holds. */
void release_leaked_pins()
{
    for (Buffer b = 1; b <= NBuffers; b++)
        while (PrivateRefCount[b - 1] > 0)
            ReleaseBuffer(b);
}

/* The page of block blkno as stored in the relation's segment file. */
std::string file_page(const TestRelation &rel, BlockNumber blkno)
{
    std::string page(BLCKSZ, '\0');
    int fd = open(rel.path(int(blkno / RELSEG_SIZE)).c_str(), O_RDONLY);
    ssize_t n = pread(fd, page.data(), BLCKSZ, off_t(blkno % RELSEG_SIZE) * BLCKSZ);
    close(fd);
    return n == BLCKSZ ? page : "";
}

/* Inserts a WAL record; its end, not flushed yet. */
XLogRecPtr insert_record()
{
    char data[40] = {};
    XLogDataPiece piece = {data, sizeof(data), InvalidBuffer, false, nullptr};
    return XLogInsert(RM_HEAP_ID, 0x10, &piece);
}

/* How far the WAL is flushed, as shared memory records it. */
XLogRecPtr wal_flushed()
{
    SpinLockAcquire(&XLogCtl->infoLock);
    XLogRecPtr flushed = XLogCtl->infoLockResult.flush;
    SpinLockRelease(&XLogCtl->infoLock);
    return flushed;
}

TEST_F(BufferTest, EvictedPagesReadBackInAnotherProcess)
{
    CreateSharedMemory(8, 16);
    RunBackend([] {
        TestRelation rel("t", 16384);
        rel.create();
        for (BlockNumber b = 0; b < 100; b++)
            extend_with_marker(rel.get(), b);
        // Past the 16 buffers every new block took a dirty victim, written
        // with the dirty blocks after it: every page not still dirty in the
        // pool was written, and once.
        EXPECT_EQ(BufferFlushCount, 100 - dirty_buffers());
    });
    RunBackend([] {
        TestRelation rel("t", 16384);
        EXPECT_EQ(RelationGetNumberOfBlocks(rel.get()), 100u);
        for (BlockNumber b = 0; b < 100; b++)
            EXPECT_EQ(marker_of(rel.get(), b), "block " + std::to_string(b));
        EXPECT_GE(ReadBufferCount - BufferHitCount, 84);
    });
}

TEST_F(BufferTest, ConcurrentReadersOfAnAbsentBlockReadItOnce)
{
    CreateSharedMemory(8, 16);
    // A one-block relation whose page is only on disk; buffer 0 heads the
    // free list again.
    RunBackend([] {
        TestRelation rel("t", 16384);
        rel.create();
        extend_with_marker(rel.get(), 0);
        FlushRelationBuffers(rel.get());
        DropRelFileNodeBuffers(rel.node(), false, 0);
    });
    bool found;
    int *reads = static_cast<int *>(ShmemInitStruct("test reads", 2 * sizeof(int), &found));
    reads[0] = reads[1] = -1;

    // Both readers stop at buffer 0's I/O lock, held meanwhile.
    ZqPipe release;
    pid_t holder = HoldLock(BufferDescriptors[0].io_lock, release);
    pid_t readers[2];
    for (int i = 0; i < 2; i++) {
        readers[i] = Backend([reads, i] {
            TestRelation rel("t", 16384);
            EXPECT_EQ(marker_of(rel.get(), 0), "block 0");
            reads[i] = int(ReadBufferCount - BufferHitCount);
        });
        ASSERT_TRUE(WaitUntilQueued(readers[i]));
    }
    release.signal();
    EXPECT_EQ(WaitChild(holder), 0);
    for (pid_t reader : readers)
        EXPECT_EQ(WaitChild(reader), 0);
    EXPECT_EQ(reads[0] + reads[1], 1);
}

TEST_F(BufferTest, AllBuffersPinned)
{
    CreateSharedMemory(8, 16);
    RunBackend([] {
        TestRelation rel("t", 16384);
        rel.create();
        int pinned = 0;
        ErrorData *e = zq_catch_error([&] {
            for (;;) {
                ReadBuffer(rel.get(), P_NEW);
                pinned++;
            }
        });
        ASSERT_NE(e, nullptr);
        EXPECT_STREQ(e->message, "no unpinned buffers available");
        EXPECT_EQ(pinned, NBuffers);
        LWLockReleaseAll(); /* what error recovery does */
    });
}

TEST_F(BufferTest, DirtyPagesAreWrittenAfterTheWalUpToTheirLsn)
{
    CreateSharedMemory(8, 16);
    RunBackend([] {
        TestRelation rel("t", 16384);
        rel.create();
        Buffer buf = ReadBuffer(rel.get(), P_NEW);
        LockBuffer(buf, BUF_EXCLUSIVE);
        WriteMarkerPage(BufferGetPage(buf), 0);
        XLogRecPtr lsn = insert_record();
        PageSetLSN(BufferGetPage(buf), lsn);
        LockBuffer(buf, BUF_UNLOCK);
        WriteBuffer(buf);

        ASSERT_TRUE(XLByteLT(wal_flushed(), lsn));
        FlushRelationBuffers(rel.get());
        EXPECT_TRUE(XLByteLE(lsn, wal_flushed()));
        std::string page = file_page(rel, 0);
        ASSERT_EQ(page.size(), size_t(BLCKSZ));
        EXPECT_EQ(ReadMarker(page.data()), "block 0");

        // Clean now: nothing more to write, so the file's copy (zeroed
        // behind the pool's back) stays as it is.
        static char zeros[BLCKSZ];
        int fd = open(rel.path().c_str(), O_WRONLY);
        ASSERT_EQ(pwrite(fd, zeros, BLCKSZ, 0), ssize_t(BLCKSZ));
        close(fd);
        FlushRelationBuffers(rel.get());
        EXPECT_EQ(ReadMarker(file_page(rel, 0).data()), "");
    });
}

TEST_F(BufferTest, APageChangedDuringItsWriteStaysDirty)
{
    CreateSharedMemory(8, 16);
    BufferDesc *desc = MakeOnePageRelation();
    ASSERT_NE(desc, nullptr);
    ASSERT_TRUE(desc->flags & BUF_DIRTY);

    // The writer stops between its write and the end of its I/O: handing
    // the fsync request on takes the queue's lock, held meanwhile.
    ZqPipe release;
    pid_t holder = HoldLock(BgWriterRequestLock, release);
    pid_t writer = Backend([] {
        TestRelation rel("t", 16384);
        FlushRelationBuffers(rel.get());
    });
    ASSERT_TRUE(WaitUntilQueued(writer));
    EXPECT_TRUE(desc->flags & BUF_IO_IN_PROGRESS);
    EXPECT_FALSE(desc->flags & BUF_JUST_DIRTIED);

    // A hint-bit change under a share lock meanwhile.
    RunBackend([] {
        TestRelation rel("t", 16384);
        Buffer buf = ReadBuffer(rel.get(), 0);
        LockBuffer(buf, BUF_SHARE);
        SetBufferCommitInfoNeedsSave(buf);
        LockBuffer(buf, BUF_UNLOCK);
        ReleaseBuffer(buf);
    });
    release.signal();
    EXPECT_EQ(WaitChild(holder), 0);
    EXPECT_EQ(WaitChild(writer), 0);
    EXPECT_EQ(desc->flags & (BUF_DIRTY | BUF_IO_IN_PROGRESS), BUF_DIRTY);

    // The next write cleans it.
    RunBackend([] {
        TestRelation rel("t", 16384);
        FlushRelationBuffers(rel.get());
    });
    EXPECT_FALSE(desc->flags & BUF_DIRTY);
}

// Locking a page exclusively marks it dirty and changed since any write
// began, whatever it was before: clean, dirty with no change since a write
// began (what a failed write leaves), or both already.  A share lock
// changes neither flag.
TEST_F(BufferTest, AnExclusiveLockMarksThePageDirty)
{
    CreateSharedMemory(8, 16);
    BufferDesc *desc = MakeOnePageRelation();
    ASSERT_NE(desc, nullptr);
    const unsigned both = BUF_DIRTY | BUF_JUST_DIRTIED;
    const struct {
        int mode; /* BUF_EXCLUSIVE, BUF_SHARE, or 0 for ConditionalLockBuffer */
        bool marks;
    } locks[] = {{BUF_EXCLUSIVE, true}, {0, true}, {BUF_SHARE, false}};
    for (unsigned start : {0u, unsigned(BUF_DIRTY), both}) {
        for (const auto &l : locks) {
            SCOPED_TRACE("flags " + std::to_string(start) + ", mode " + std::to_string(l.mode));
            desc->flags = uint16((desc->flags & ~both) | start);
            int mode = l.mode;
            RunBackend([mode] {
                TestRelation rel("t", 16384);
                Buffer buf = ReadBuffer(rel.get(), 0);
                if (mode == 0)
                    EXPECT_TRUE(ConditionalLockBuffer(buf));
                else
                    LockBuffer(buf, mode);
                LockBuffer(buf, BUF_UNLOCK);
                ReleaseBuffer(buf);
            });
            EXPECT_EQ(desc->flags & both, l.marks ? both : start);
        }
    }
}

TEST_F(BufferTest, DamagedPageHeaders)
{
    CreateSharedMemory(8, 16);
    struct {
        const char *what;
        int offset;
        uint16 value;
        int bytes;
    } cases[] = {{"special 8190", 16, 8190, 2}, {"version 2", 18, 2, 1}};
    Oid relNode = 16400;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        TestRelation rel("damaged", relNode);
        RunBackend([relNode] {
            TestRelation rel("damaged", relNode);
            rel.create();
            extend_with_marker(rel.get(), 0);
            FlushRelationBuffers(rel.get());
            DropRelFileNodeBuffers(rel.node(), false, 0);
        });
        int fd = open(rel.path().c_str(), O_WRONLY);
        ASSERT_EQ(pwrite(fd, &c.value, c.bytes, c.offset), c.bytes);
        close(fd);

        RunBackend([relNode] {
            TestRelation rel("damaged", relNode);
            EXPECT_ZQ_ERROR(ReadBuffer(rel.get(), 0), ERRCODE_DATA_CORRUPTED,
                            "invalid page header in block 0 of relation \"damaged\"");
            /* Error recovery: locks, the unfinished read, and the pin the
             * failed read took (resource owners release it at abort). */
            LWLockReleaseAll();
            AbortBufferIO();
            release_leaked_pins();

            zero_damaged_pages = true;
            Buffer buf = InvalidBuffer;
            std::string log = zq_capture_stderr([&] { buf = ReadBuffer(rel.get(), 0); });
            EXPECT_NE(log.find("WARNING:  XX001: invalid page header in block 0 of relation "
                               "\"damaged\"; zeroing out page"),
                      std::string::npos)
                << log;
            Page page = BufferGetPage(buf);
            EXPECT_TRUE(PageIsNew(page) && PageHeaderIsValid(PageGetHeader(page)));
            ReleaseBuffer(buf);
        });
        relNode++;
    }
}

TEST_F(BufferTest, CleanupLockWaitsForTheOtherPins)
{
    CreateSharedMemory(8, 16);
    BufferDesc *desc = MakeOnePageRelation();
    ASSERT_NE(desc, nullptr);

    ZqPipe pinned, release;
    pid_t holder = Backend([&] {
        TestRelation rel("t", 16384);
        Buffer buf = ReadBuffer(rel.get(), 0);
        pinned.signal();
        ASSERT_TRUE(release.wait());
        ReleaseBuffer(buf);
    });
    ASSERT_TRUE(pinned.wait());

    pid_t cleaner = Backend([] {
        TestRelation rel("t", 16384);
        Buffer buf = ReadBuffer(rel.get(), 0);
        LockBufferForCleanup(buf);
        LockBuffer(buf, BUF_UNLOCK);
        ReleaseBuffer(buf);
    });
    for (int i = 0; i < 30000 && !(desc->flags & BUF_PIN_WAITER); i++)
        usleep(1000);
    ASSERT_TRUE(desc->flags & BUF_PIN_WAITER);

    RunBackend([] {
        TestRelation rel("t", 16384);
        Buffer buf = ReadBuffer(rel.get(), 0);
        EXPECT_ZQ_ERROR(LockBufferForCleanup(buf), ERRCODE_INTERNAL_ERROR,
                        "multiple backends attempting to wait for pincount 1");
        IncrBufferRefCount(buf);
        EXPECT_ZQ_ERROR(LockBufferForCleanup(buf), ERRCODE_INTERNAL_ERROR,
                        "incorrect local pin count: 2");
        ReleaseBuffer(buf);
        ReleaseBuffer(buf);
    });

    release.signal();
    EXPECT_EQ(WaitChild(holder), 0);
    EXPECT_EQ(WaitChild(cleaner), 0);
    EXPECT_EQ(desc->pins, 0u);
    EXPECT_FALSE(desc->flags & BUF_PIN_WAITER);
}

// The assertions' predicate: this process's own content lock, in its mode;
// another process's lock is not ours.
TEST_F(BufferTest, BufferIsLockedByMeTellsOurLockAndItsMode)
{
    CreateSharedMemory(8, 16);
    ASSERT_NE(MakeOnePageRelation(), nullptr);

    ZqPipe locked, release;
    pid_t holder = Backend([&] {
        TestRelation rel("t", 16384);
        Buffer buf = ReadBuffer(rel.get(), 0);
        LockBuffer(buf, BUF_EXCLUSIVE);
        locked.signal();
        ASSERT_TRUE(release.wait());
        LockBuffer(buf, BUF_UNLOCK);
        ReleaseBuffer(buf);
    });
    ASSERT_TRUE(locked.wait());
    RunBackend([] {
        TestRelation rel("t", 16384);
        Buffer buf = ReadBuffer(rel.get(), 0);
        EXPECT_FALSE(BufferIsLockedByMe(buf, BUF_EXCLUSIVE));
        EXPECT_FALSE(BufferIsLockedByMe(buf, BUF_SHARE));
        ReleaseBuffer(buf);
    });
    release.signal();
    EXPECT_EQ(WaitChild(holder), 0);

    RunBackend([] {
        TestRelation rel("t", 16384);
        Buffer buf = ReadBuffer(rel.get(), 0);
        for (int mode : {BUF_SHARE, BUF_EXCLUSIVE}) {
            LockBuffer(buf, mode);
            EXPECT_EQ(BufferIsLockedByMe(buf, BUF_SHARE), mode == BUF_SHARE);
            EXPECT_EQ(BufferIsLockedByMe(buf, BUF_EXCLUSIVE), mode == BUF_EXCLUSIVE);
            LockBuffer(buf, BUF_UNLOCK);
            EXPECT_FALSE(BufferIsLockedByMe(buf, mode));
        }
        ReleaseBuffer(buf);
    });
}

TEST_F(BufferTest, MisuseIsRefused)
{
    CreateSharedMemory(8, 16);
    RunBackend([] {
        TestRelation rel("t", 16384);
        rel.create();
        Buffer buf = ReadBuffer(rel.get(), P_NEW);
        EXPECT_ZQ_ERROR(ReleaseBuffer(InvalidBuffer), ERRCODE_INTERNAL_ERROR, "bad buffer id: 0");
        EXPECT_ZQ_ERROR(WriteBuffer(17), ERRCODE_INTERNAL_ERROR, "bad buffer id: 17");
        EXPECT_ZQ_ERROR(SetBufferCommitInfoNeedsSave(-1), ERRCODE_INTERNAL_ERROR,
                        "bad buffer id: -1");
        EXPECT_ZQ_ERROR(LockBuffer(buf, 3), ERRCODE_INTERNAL_ERROR,
                        "unrecognized buffer lock mode: 3");

        // The same block again keeps the pin; another one moves it.
        EXPECT_EQ(ReleaseAndReadBuffer(buf, rel.get(), 0), buf);
        EXPECT_EQ(PrivateRefCount[buf - 1], 1);
        Buffer other = ReleaseAndReadBuffer(buf, rel.get(), P_NEW);
        EXPECT_NE(other, buf);
        EXPECT_EQ(PrivateRefCount[buf - 1], 0);
        ReleaseBuffer(other);

        ResetBufferUsage();
        EXPECT_STREQ(
            ShowBufferUsage(),
            "!\tShared blocks:          0 read,          0 written, buffer hit rate = 0.00%\n"
            "!\tLocal  blocks:          0 read,          0 written, buffer hit rate = 0.00%\n"
            "!\tDirect blocks:          0 read,          0 written\n");
        ReleaseBuffer(ReadBuffer(rel.get(), 0));
        EXPECT_STREQ(
            ShowBufferUsage(),
            "!\tShared blocks:          0 read,          0 written, buffer hit rate = 100.00%\n"
            "!\tLocal  blocks:          0 read,          0 written, buffer hit rate = 0.00%\n"
            "!\tDirect blocks:          0 read,          0 written\n");
    });
}

TEST_F(BufferTest, LocalBuffers)
{
    CreateSharedMemory(8, 16);
    RunBackend(
        [] {
            num_temp_buffers = 4;
            TestRelation rel("tmp", 16500, true);
            rel.create();
            EXPECT_EQ(NLocBuffer, 0);

            XLogRecPtr lsn = insert_record();
            Buffer bufs[4];
            for (BlockNumber b = 0; b < 4; b++) {
                bufs[b] = ReadBuffer(rel.get(), P_NEW);
                EXPECT_EQ(bufs[b], -int(b) - 1);
                WriteMarkerPage(BufferGetPage(bufs[b]), b);
                PageSetLSN(BufferGetPage(bufs[b]), lsn);
            }
            EXPECT_EQ(NLocBuffer, 4);
            EXPECT_ZQ_ERROR(ReadBuffer(rel.get(), P_NEW), ERRCODE_INSUFFICIENT_RESOURCES,
                            "no empty local buffer available");
            EXPECT_ZQ_ERROR(DropRelFileNodeBuffers(rel.node(), true, 3), ERRCODE_INTERNAL_ERROR,
                            "block 3 of 1663/1/16500 is still referenced (local 1)");
            for (Buffer buf : bufs)
                WriteBuffer(buf);

            // A dirty victim goes to the file, without WAL or fsync request.
            EXPECT_EQ(PendingFsyncCount(), 0);
            Buffer buf = ReadBuffer(rel.get(), 0);
            EXPECT_EQ(ReadMarker(BufferGetPage(buf)), "block 0");
            ReleaseBuffer(buf);
            buf = ReadBuffer(rel.get(), P_NEW); /* the victim holds block 1 */
            EXPECT_EQ(BufferGetBlockNumber(buf), 4u);
            ReleaseBuffer(buf);
            EXPECT_EQ(LocalBufferFlushCount, 1);
            EXPECT_TRUE(XLByteLT(wal_flushed(), lsn));
            EXPECT_EQ(PendingFsyncCount(), 0);
            EXPECT_EQ(ReadMarker(file_page(rel, 1).data()), "block 1");

            // Truncation drops the local buffers beyond the end unwritten.
            RelationTruncate(rel.get(), 2);
            EXPECT_EQ(LocalBufferFlushCount, 1);
            EXPECT_EQ(RelationGetNumberOfBlocks(rel.get()), 2u);
        },
        true);
}

TEST_F(BufferTest, BackgroundWriterLruScanLength)
{
    CreateSharedMemory(8, 1000);
    RunBackend([] {
        TestRelation rel("t", 16384);
        rel.create();
        // With the VACUUM hint releases keep usage counts at 0: all 1000
        // buffers are dirty next victims.
        StrategyHintVacuum(true);
        for (BlockNumber b = 0; b < 1000; b++)
            WriteBuffer(ReadBuffer(rel.get(), P_NEW));
        bgwriter_all_percent = 0;
        bgwriter_lru_maxpages = 1000;

        struct {
            double percent;
            long looked_at;
        } cases[] = {{1.0, 10}, {0.05, 1}, {0.5, 5}};
        for (const auto &c : cases) {
            long before = BufferFlushCount;
            bgwriter_lru_percent = c.percent;
            BgBufferSync();
            EXPECT_EQ(BufferFlushCount - before, c.looked_at) << c.percent;
            // Dirty the scanned buffers again for the next case.
            for (BlockNumber b = 0; b < BlockNumber(c.looked_at); b++)
                WriteBuffer(ReadBuffer(rel.get(), b));
        }

        // The all-buffers scan is off while its page limit is 0.
        bgwriter_lru_percent = 0;
        bgwriter_all_percent = 50;
        bgwriter_all_maxpages = 0;
        long before = BufferFlushCount;
        BgBufferSync();
        EXPECT_EQ(BufferFlushCount, before);
        bgwriter_all_maxpages = 7;
        BgBufferSync();
        EXPECT_EQ(BufferFlushCount, before + 7);
        StrategyHintVacuum(false);
    });
}

TEST_F(BufferTest, CheckpointWritesEveryDirtyBufferAndSyncsItsSegments)
{
    CreateSharedMemory(8, 16);
    // A stand-alone backend keeps its fsync requests (and runs checkpoints).
    RunBackend(
        [] {
            TestRelation rel("t", 16384);
            rel.create();
            for (BlockNumber b = 0; b < 20; b++)
                extend_with_marker(rel.get(), b);
            EXPECT_EQ(PendingFsyncCount(), 1); /* segment 0 */
            long written = BufferFlushCount;
            long dirty = dirty_buffers();
            EXPECT_GT(dirty, 0);
            FlushBufferPool();
            EXPECT_EQ(BufferFlushCount - written, dirty);
            for (int i = 0; i < NBuffers; i++)
                EXPECT_FALSE(BufferDescriptors[i].flags & BUF_DIRTY) << i;
            EXPECT_EQ(PendingFsyncCount(), 0); /* with fsync off: forgotten unsynced */
            for (BlockNumber b = 0; b < 20; b++)
                EXPECT_EQ(ReadMarker(file_page(rel, b).data()), "block " + std::to_string(b));
        },
        true);
}

TEST_F(BufferTest, ExitReleasesLeftoverPins)
{
    CreateSharedMemory(8, 16);
    RunBackend([] {
        TestRelation rel("t", 16384);
        rel.create();
        Buffer a = ReadBuffer(rel.get(), P_NEW);
        ReadBuffer(rel.get(), P_NEW);
        IncrBufferRefCount(a);
        EXPECT_EQ(BufferDescriptors[a - 1].pins, 1u);
    });
    for (int i = 0; i < NBuffers; i++)
        EXPECT_EQ(BufferDescriptors[i].pins, 0u) << i;
}

/* Dirty buffers of the relation in the pool. */
int dirty_buffers_of(const TestRelation &rel)
{
    int n = 0;
    for (int i = 0; i < NBuffers; i++) {
        const BufferDesc &buf = BufferDescriptors[i];
        n += (buf.flags & BUF_TAG_VALID) && (buf.flags & BUF_DIRTY) &&
             RelFileNodeEquals(buf.tag.rnode, rel.node());
    }
    return n;
}

// Dirty pages whose file is gone (their database's directory moved away)
// cannot be written.  A backend that needs buffers passes over them while
// the pool has others to give, and they stay dirty for what must write
// them (the checkpoint, which fails); when they fill the pool, the write is
// tried and its error raised.
TEST_F(BufferTest, DirtyVictimsWhoseFileIsGoneArePassedOver)
{
    CreateSharedMemory(8, 16);
    struct Case {
        const char *what;
        int gone; /* dirty pages of the relation whose file goes */
        bool fails;
    } cases[] = {
        {"a few", 4, false},
        {"all but one", 15, false},
        {"the whole pool", 16, true},
    };
    Oid relNode = 17600;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const Case *cp = &c;
        RunBackend([cp, relNode] {
            const Case &c = *cp;
            ASSERT_EQ(mkdir("base/2", 0700), 0);
            TestRelation gone("gone", relNode);
            gone.get()->node.dbNode = 2;
            gone.create();
            for (BlockNumber b = 0; b < BlockNumber(c.gone); b++)
                extend_with_marker(gone.get(), b);
            smgrclose(gone.get()->smgr);
            ASSERT_EQ(rename("base/2", "base/2.moved"), 0);

            TestRelation kept("kept", relNode + 100);
            kept.create();
            // The first write of such a page fails: the victim's when no
            // other buffer is left, else the checkpoint's.
            const std::string error = "could not open relation 1663/2/" + std::to_string(relNode) +
                                      ": No such file or directory";
            EXPECT_ZQ_ERROR(
                {
                    if (c.fails) {
                        ReadBuffer(kept.get(), P_NEW);
                        ADD_FAILURE() << "a victim was found";
                    }
                    for (BlockNumber b = 0; b < BlockNumber(3 * NBuffers); b++)
                        extend_with_marker(kept.get(), b);
                    for (BlockNumber b = 0; b < BlockNumber(3 * NBuffers); b++)
                        EXPECT_EQ(marker_of(kept.get(), b), "block " + std::to_string(b)) << b;
                    BufferSync();
                },
                ERRCODE_UNDEFINED_FILE, error.c_str());
            LWLockReleaseAll(); /* what error recovery does */
            AbortBufferIO();
            release_leaked_pins();
            EXPECT_EQ(dirty_buffers_of(gone), c.gone);

            DropBuffers(2);
            DropRelFileNodeBuffers(kept.node(), false, 0);
            EXPECT_EQ(unlink(("base/2.moved/" + std::to_string(relNode)).c_str()), 0);
            EXPECT_EQ(rmdir("base/2.moved"), 0);
        });
        relNode++;
    }
}

/* ---- Read-ahead of forward scans ---- */

/* Writes marker pages for blocks first .. end - 1 of the relation straight
 * to its files (holes before first read as zeros). */
void write_marker_blocks(Relation rel, BlockNumber first, BlockNumber end)
{
    RelationOpenSmgr(rel);
    static char page[BLCKSZ];
    for (BlockNumber b = first; b < end; b++) {
        WriteMarkerPage(page, b);
        smgrextend(rel->smgr, b, page, false);
    }
}

/* Whether the pool holds block blkno valid. */
bool in_pool(const TestRelation &rel, BlockNumber blkno)
{
    BufferDesc *buf = find_buffer(rel, blkno);
    return buf != nullptr && (buf->flags & BUF_VALID);
}

/* A forward scan of blocks first .. end - 1 as a heap scan makes it; each
 * block's marker ("error" for one whose read raised an error, after which
 * the scan goes on as error recovery would leave it).  *pattern gets, per
 * block, '.' when it was in the pool before the scan asked for it, else
 * 'M'. */
std::vector<std::string> scan_markers(const TestRelation &rel, Relation r, BlockNumber first,
                                      BlockNumber end, std::string *pattern)
{
    std::vector<std::string> markers;
    Buffer buf = InvalidBuffer;
    for (BlockNumber b = first; b < end; b++) {
        if (pattern != nullptr)
            *pattern += in_pool(rel, b) ? '.' : 'M';
        ErrorData *e = zq_catch_error([&] { buf = ReleaseAndReadBufferAhead(buf, r, b, end); });
        if (e != nullptr) {
            markers.push_back("error: " + std::string(e->message));
            LWLockReleaseAll();
            AbortBufferIO();
            release_leaked_pins();
            buf = InvalidBuffer;
            continue;
        }
        LockBuffer(buf, BUF_SHARE);
        markers.push_back(ReadMarker(BufferGetPage(buf)));
        LockBuffer(buf, BUF_UNLOCK);
    }
    if (BufferIsValid(buf))
        ReleaseBuffer(buf);
    return markers;
}

TEST(ReadAheadRunEnd, AtMostSixteenBlocksAQuarterOfThePoolAndOneSegment)
{
    int savedNBuffers = NBuffers;
    const BlockNumber seg = RELSEG_SIZE;
    struct {
        const char *what;
        int nbuffers;
        BlockNumber block, scanEnd, end;
    } cases[] = {
        {"sixteen blocks", 1000, 0, 100, 16},
        {"the scan's end", 1000, 90, 100, 100},
        {"the last block", 1000, 99, 100, 100},
        {"a quarter of the pool", 16, 0, 100, 4},
        {"a pool too small to read ahead", 4, 10, 100, 11},
        {"the end of segment 0", 1000, seg - 5, seg + 50, seg},
        {"a run from a segment's start", 1000, seg, seg + 50, seg + 16},
        {"the end of segment 1", 1000, 2 * seg - 1, 3 * seg, 2 * seg},
    };
    for (const auto &c : cases) {
        NBuffers = c.nbuffers;
        EXPECT_EQ(ReadAheadRunEnd(c.block, c.scanEnd), c.end) << c.what;
    }
    NBuffers = savedNBuffers;
}

TEST(WriteRunEnd, AtMostSixteenBlocksTheBackendsShareOfThePoolAndOneSegment)
{
    int savedNBuffers = NBuffers, savedMaxBackends = MaxBackends;
    const BlockNumber seg = RELSEG_SIZE;
    struct {
        const char *what;
        int nbuffers, maxBackends;
        BlockNumber first, end;
    } cases[] = {
        {"sixteen blocks", 1000, 40, 0, 16},
        {"the share of each backend", 1000, 100, 0, 10},
        {"a small pool", 64, 30, 5, 7},
        {"a pool smaller than the backends", 16, 30, 5, 6},
        {"the end of segment 0", 1000, 40, seg - 5, seg},
        {"the last block of a segment", 1000, 40, seg - 1, seg},
        {"a run from a segment's start", 1000, 40, seg, seg + 16},
    };
    for (const auto &c : cases) {
        NBuffers = c.nbuffers;
        MaxBackends = c.maxBackends;
        EXPECT_EQ(WriteRunEnd(c.first), c.end) << c.what;
    }
    NBuffers = savedNBuffers;
    MaxBackends = savedMaxBackends;
}

// A forward scan reads a missing block with the following ones that are
// not in the pool, up to the run's end; the others it finds there.  The
// counters show what the scan asked for, as without read-ahead: one read
// per block it found only because it read it ahead, a hit per block
// someone else put there.
TEST_F(BufferTest, ScansReadAheadInRunsThatStopAtBlocksInThePool)
{
    const BlockNumber seg = RELSEG_SIZE;
    CreateSharedMemory(8, 64);
    // Per block of the scan: M not in the pool when the scan asks for it,
    // '.' read ahead, N changed in the pool before the scan (its newer
    // content is what the scan must see), D a bad page header in the file
    // (left out of the run; the error comes when the scan asks for it).
    struct Case {
        const char *what;
        BlockNumber first;
        bool dirtyPool; /* every other buffer dirty: each victim is written */
        std::string blocks;
    } cases[] = {
        {"runs of 16", 0, false, "M...............M...............M......."},
        {"newer blocks in the pool", 0, false, "M....NNM...........N"},
        {"a segment's end", seg - 3, false, "M..M.."},
        {"a damaged block read ahead", 0, false, "M..D...."},
        {"dirty victims", 0, true, "M...............M..."},
    };
    Oid relNode = 17000;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const Case *cp = &c;
        RunBackend([cp, relNode] {
            const Case &c = *cp;
            BlockNumber end = c.first + BlockNumber(c.blocks.size());
            auto kind = [&c](BlockNumber b) { return c.blocks[b - c.first]; };
            TestRelation rel("t", relNode);
            rel.create();
            write_marker_blocks(rel.get(), c.first, end);
            TestRelation other("other", relNode + 100);
            if (c.dirtyPool) {
                other.create();
                for (BlockNumber b = 0; b < BlockNumber(NBuffers); b++)
                    extend_with_marker(other.get(), b);
            }
            long hits = 0, failed = 0;
            for (BlockNumber b = c.first; b < end; b++) {
                if (kind(b) == 'D') {
                    uint8 version = 2; /* the page layout version byte */
                    int fd = open(rel.path().c_str(), O_WRONLY);
                    EXPECT_EQ(pwrite(fd, &version, 1, off_t(b) * BLCKSZ + 18), 1);
                    close(fd);
                    failed++;
                } else if (kind(b) == 'N') {
                    Buffer buf = ReadBuffer(rel.get(), b);
                    LockBuffer(buf, BUF_EXCLUSIVE);
                    WriteMarkerPage(BufferGetPage(buf), b + 1000);
                    LockBuffer(buf, BUF_UNLOCK);
                    WriteBuffer(buf);
                    hits++;
                }
            }

            ResetBufferUsage();
            long written = BufferFlushCount;
            VacuumCostActive = true;
            VacuumCostBalance = 0;
            std::string pattern;
            std::vector<std::string> markers = scan_markers(rel, rel.get(), c.first, end, &pattern);
            std::string expected = c.blocks;
            std::replace(expected.begin(), expected.end(), 'N', '.');
            std::replace(expected.begin(), expected.end(), 'D', 'M');
            EXPECT_EQ(pattern, expected);
            for (BlockNumber b = c.first; b < end; b++) {
                std::string want = "block " + std::to_string(kind(b) == 'N' ? b + 1000 : b);
                if (kind(b) == 'D')
                    want = "error: invalid page header in block " + std::to_string(b) +
                           " of relation \"t\"";
                EXPECT_EQ(markers[b - c.first], want) << b;
            }
            long asked = long(c.blocks.size());
            EXPECT_EQ(ReadBufferCount, asked);
            EXPECT_EQ(BufferHitCount, hits);
            EXPECT_EQ(VacuumCostBalance,
                      (asked - hits - failed) * VacuumCostPageMiss + hits * VacuumCostPageHit);
            VacuumCostActive = false;
            if (c.dirtyPool) {
                /* Each victim was written (with dirty blocks after it), and
                 * each page only once. */
                long onDisk = 0;
                for (BlockNumber b = 0; b < BlockNumber(NBuffers); b++)
                    onDisk +=
                        ReadMarker(file_page(other, b).data()) == "block " + std::to_string(b);
                EXPECT_GE(onDisk, asked);
                EXPECT_EQ(BufferFlushCount - written, onDisk);
            }
            // Nothing is left pinned or in I/O.
            for (int i = 0; i < NBuffers; i++) {
                EXPECT_EQ(BufferDescriptors[i].pins, 0u) << i;
                EXPECT_FALSE(BufferDescriptors[i].flags & BUF_IO_IN_PROGRESS) << i;
            }

            // Scanned again, every block but a damaged one is a hit.
            ResetBufferUsage();
            scan_markers(rel, rel.get(), c.first, end, nullptr);
            EXPECT_EQ(BufferHitCount, asked - failed);

            // The next case starts with the pool free.
            DropRelFileNodeBuffers(rel.node(), false, 0);
            DropRelFileNodeBuffers(other.node(), false, 0);
        });
        relNode++;
    }
}

// A dirty victim is written together with the dirty, unpinned buffers of
// the blocks after it, in one call, up to the first block that is not such
// or a segment's end; the WAL is flushed past every page of the run first.
TEST_F(BufferTest, DirtyVictimsAreWrittenWithTheDirtyBlocksAfterThem)
{
    const BlockNumber seg = RELSEG_SIZE;
    CreateSharedMemory(8, 128); // a share of 16 buffers per backend
    // Per block from the victim on: D dirty in the pool, C clean in the
    // pool, P dirty and pinned, - not in the pool.  The run is the victim
    // and the blocks written with it.
    struct Case {
        const char *what;
        BlockNumber first;
        std::string blocks;
        int run;
    } cases[] = {
        {"sixteen at most", 0, "DDDDDDDDDDDDDDDDDDDD", 16},
        {"a pinned block ends it", 0, "DDDDDPDD", 5},
        {"a clean block ends it", 0, "DDDCDD", 3},
        {"a block not in the pool ends it", 0, "DD-DD", 2},
        {"a segment's end ends it", seg - 3, "DDDDDD", 3},
        {"alone", 0, "D-DD", 1},
    };
    Oid relNode = 17500;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const Case *cp = &c;
        RunBackend([cp, relNode] {
            const Case &c = *cp;
            BlockNumber end = c.first + BlockNumber(c.blocks.size());
            auto kind = [&c](BlockNumber b) { return c.blocks[b - c.first]; };
            TestRelation rel("t", relNode);
            rel.create();
            write_marker_blocks(rel.get(), c.first, end);
            std::vector<Buffer> pinned;
            XLogRecPtr runLsn = {0, 0};
            for (BlockNumber b = c.first; b < end; b++) {
                if (kind(b) == '-')
                    continue;
                Buffer buf = ReadBuffer(rel.get(), b);
                if (kind(b) != 'C') {
                    LockBuffer(buf, BUF_EXCLUSIVE);
                    WriteMarkerPage(BufferGetPage(buf), b + 1000);
                    XLogRecPtr lsn = insert_record();
                    PageSetLSN(BufferGetPage(buf), lsn);
                    if (b < c.first + BlockNumber(c.run))
                        runLsn = lsn;
                    LockBuffer(buf, BUF_UNLOCK);
                }
                if (kind(b) == 'P')
                    pinned.push_back(buf);
                else if (kind(b) == 'C')
                    ReleaseBuffer(buf);
                else
                    WriteBuffer(buf);
            }
            ASSERT_TRUE(XLByteLT(wal_flushed(), runLsn));

            long written = BufferFlushCount;
            Buffer victim = ReadBuffer(rel.get(), c.first);
            LockBuffer(victim, BUF_SHARE);
            FlushVictimRun(find_buffer(rel, c.first));
            LockBuffer(victim, BUF_UNLOCK);
            ReleaseBuffer(victim);

            EXPECT_EQ(BufferFlushCount - written, c.run);
            EXPECT_TRUE(XLByteLE(runLsn, wal_flushed()));
            for (BlockNumber b = c.first; b < end; b++) {
                bool inRun = b < c.first + BlockNumber(c.run);
                bool changed = kind(b) != 'C' && kind(b) != '-';
                std::string onDisk = ReadMarker(file_page(rel, b).data());
                EXPECT_EQ(onDisk, "block " + std::to_string(inRun ? b + 1000 : b)) << b;
                if (kind(b) == '-')
                    continue;
                BufferDesc *buf = find_buffer(rel, b);
                EXPECT_EQ((buf->flags & BUF_DIRTY) != 0, changed && !inRun) << b;
                EXPECT_FALSE(buf->flags & BUF_IO_IN_PROGRESS) << b;
                EXPECT_EQ(buf->pins, kind(b) == 'P' ? 1u : 0u) << b;
                EXPECT_FALSE(LWLockHeldByMe(buf->content_lock)) << b;
            }
            for (Buffer buf : pinned)
                ReleaseBuffer(buf);
            DropRelFileNodeBuffers(rel.node(), false, 0);
        });
        relNode++;
    }
}

// Scans of two relations taking turns (a nested loop's): each block one
// of them read ahead counts as a read when it asks for it.
TEST_F(BufferTest, InterleavedScansCountTheirOwnReadsAhead)
{
    CreateSharedMemory(8, 64);
    RunBackend([] {
        TestRelation a("a", 16384), b("b", 16385);
        a.create();
        b.create();
        write_marker_blocks(a.get(), 0, 8);
        write_marker_blocks(b.get(), 0, 8);
        ResetBufferUsage();
        Buffer bufA = InvalidBuffer, bufB = InvalidBuffer;
        for (BlockNumber blk = 0; blk < 8; blk++) {
            bufA = ReleaseAndReadBufferAhead(bufA, a.get(), blk, 8);
            bufB = ReleaseAndReadBufferAhead(bufB, b.get(), blk, 8);
        }
        ReleaseBuffer(bufA);
        ReleaseBuffer(bufB);
        EXPECT_EQ(ReadBufferCount, 16);
        EXPECT_EQ(BufferHitCount, 0);
        EXPECT_TRUE(in_pool(a, 7) && in_pool(b, 7));
    });
}

/* The kernel descriptor this process has open on path, or -1. */
int kernel_fd_of(const std::string &path)
{
    char want[PATH_MAX];
    if (realpath(path.c_str(), want) == nullptr)
        return -1;
    for (int fd = 3; fd < 1024; fd++) {
        char link[64], target[PATH_MAX];
        snprintf(link, sizeof(link), "/proc/self/fd/%d", fd);
        ssize_t n = readlink(link, target, sizeof(target) - 1);
        if (n > 0) {
            target[n] = '\0';
            if (strcmp(target, want) == 0)
                return fd;
        }
    }
    return -1;
}

// A read that fails with the whole run in I/O: error recovery ends every
// one of those I/Os (none is left in progress or valid), and once the
// fault is gone each block reads.
TEST_F(BufferTest, AFailedRunLeavesNoBufferInIo)
{
    CreateSharedMemory(8, 64);
    RunBackend([] {
        TestRelation rel("t", 16384);
        rel.create();
        write_marker_blocks(rel.get(), 0, 8);
        // The fault: the segment's descriptor closed behind the file layer.
        int fd = kernel_fd_of(rel.path());
        ASSERT_GE(fd, 0);
        int saved = dup(fd);
        close(fd);

        EXPECT_ZQ_ERROR(ReleaseAndReadBufferAhead(InvalidBuffer, rel.get(), 0, 8),
                        ERRCODE_INTERNAL_ERROR,
                        "could not read block 0 of relation 1663/1/16384: Bad file descriptor");
        for (BlockNumber b = 0; b < 8; b++) {
            BufferDesc *desc = find_buffer(rel, b);
            ASSERT_NE(desc, nullptr) << b; /* all eight were in the run */
            EXPECT_TRUE(desc->flags & BUF_IO_IN_PROGRESS) << b;
        }
        LWLockReleaseAll();
        AbortBufferIO();
        release_leaked_pins();
        for (BlockNumber b = 0; b < 8; b++) {
            BufferDesc *desc = find_buffer(rel, b);
            EXPECT_EQ(desc->flags & (BUF_IO_IN_PROGRESS | BUF_VALID), 0) << b;
            EXPECT_EQ(desc->pins, 0u) << b;
        }

        dup2(saved, fd);
        close(saved);
        for (BlockNumber b = 0; b < 8; b++)
            EXPECT_EQ(marker_of(rel.get(), b), "block " + std::to_string(b));
    });
}

// Two backends scanning the same relation at once each see every block,
// and each block is read from the file once between them.
TEST_F(BufferTest, ConcurrentScansSeeEveryBlockReadOnce)
{
    CreateSharedMemory(8, 1024);
    const BlockNumber nblocks = 600;
    RunBackend([] {
        TestRelation rel("t", 16384);
        rel.create();
        write_marker_blocks(rel.get(), 0, nblocks);
    });
    bool found;
    long *reads = static_cast<long *>(ShmemInitStruct("test reads", 2 * sizeof(long), &found));
    ZqPipe go;
    pid_t scanners[2];
    for (int i = 0; i < 2; i++) {
        scanners[i] = Backend([reads, i, &go] {
            TestRelation rel("t", 16384);
            EXPECT_TRUE(go.wait());
            std::vector<std::string> markers = scan_markers(rel, rel.get(), 0, nblocks, nullptr);
            for (BlockNumber b = 0; b < nblocks; b++)
                EXPECT_EQ(markers[b], "block " + std::to_string(b)) << b;
            reads[i] = ReadBufferCount - BufferHitCount;
        });
    }
    go.signal();
    go.signal();
    for (pid_t scanner : scanners)
        EXPECT_EQ(WaitChild(scanner), 0);
    EXPECT_EQ(reads[0] + reads[1], long(nblocks));
}

} // namespace
