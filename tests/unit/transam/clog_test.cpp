// The commit log, the subtransaction parent log and the page cache under
// them: stored bytes, outcomes of subcommitted ids, I/O errors, eviction,
// truncation, and in-progress tests through the parent log.
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <sys/stat.h>

#include "server/storage/lwlock.h"
#include "server/storage/procarray.h"
#include "tests/unit/transam/transam_fixture.h"

namespace
{

using ClogTest = TransamTest;

// Returns the raw bytes of the whole file. A file that cannot be opened gives an empty string, so
// a caller checks the size before it indexes into the result.
std::string read_file(const char *path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Any failure of stat() counts as absent, and the size or kind of the entry does not matter.
bool file_exists(const char *path)
{
    struct stat st;
    return stat(path, &st) == 0;
}

TEST_F(ClogTest, StatusesAreStoredTwoBitsEachLowestIdInTheLowBits)
{
    // Each byte holds four ids: id 3 sits in byte 0 at bits 6-7, ids 4 and 5 in byte 1 at bits 0-1
    // and 2-3. The codes are 1 for committed, 2 for aborted and 3 for subcommitted, hence 1 << 6 =
    // 0x40, and 2 | (3 << 2) = 0x0E.
    TransactionIdCommit(3);
    TransactionIdAbort(4);
    TransactionIdSubCommit(5);
    // The updates are made in the page cache. The checkpoint brings them to the file, which is
    // read directly below.
    CheckPointCLOG();

    std::string page = read_file("zq_clog/0000");
    ASSERT_EQ(page.size(), size_t(BLCKSZ));
    EXPECT_EQ(uint8(page[0]), 0x40) << "id 3: committed in bits 6-7";
    EXPECT_EQ(uint8(page[1]), 0x02 | 0x0C) << "id 4 aborted in bits 0-1, id 5 subcommitted";
    EXPECT_TRUE(TransactionIdDidCommit(3));
    EXPECT_TRUE(TransactionIdDidAbort(4));
    // Id 6 has bits 4-5 of byte 1, which the comparison above showed to be zero: neither question
    // may answer yes.
    EXPECT_FALSE(TransactionIdDidCommit(6) || TransactionIdDidAbort(6)) << "in progress";
}

TEST_F(ClogTest, SubcommittedIdsAnswerAsTheirParent)
{
    // The parents' outcomes are fixed first; id 13 gets none, so it stays in progress.
    TransactionIdCommit(9);
    TransactionIdAbort(11);
    // The first and last rows use the same pair of ids and differ in xmin alone: with xmin 100, id
    // 10 is too old for its parent to be asked, so its committed parent 9 no longer counts.
    struct {
        TransactionId sub, parent; /* parent 0: no entry */
        TransactionId xmin;        /* TransactionXmin */
        bool committed, aborted;
    } cases[] = {
        {10, 9, 0, true, false},
        {12, 11, 0, false, true},
        {14, 13, 0, false, false}, /* parent still running */
        {10, 9, 100, false, true}, /* older than every snapshot: assumed aborted */
    };
    for (const auto &c : cases) {
        TransactionIdSubCommit(c.sub);
        SubTransSetParent(c.sub, c.parent);
        TransactionXmin = c.xmin;
        EXPECT_EQ(TransactionIdDidCommit(c.sub), c.committed) << c.sub << " xmin " << c.xmin;
        EXPECT_EQ(TransactionIdDidAbort(c.sub), c.aborted) << c.sub << " xmin " << c.xmin;
    }
    // The last row left the horizon at 100. Id 16 would fall below it and be assumed aborted
    // without the parent lookup that the warning comes from.
    TransactionXmin = InvalidTransactionId;

    // Id 16 is marked subcommitted but gets no parent entry, as if its parent had crashed before
    // finishing. It must read as aborted, with a warning.
    TransactionIdSubCommit(16);
    bool aborted = false;
    std::string log = CaptureLog([&] { aborted = TransactionIdDidAbort(16); });
    EXPECT_TRUE(aborted);
    EXPECT_NE(log.find("no zq_subtrans entry for subcommitted XID 16"), std::string::npos) << log;
}

TEST_F(ClogTest, MissingSegmentIsAnErrorExceptDuringRecovery)
{
    // With 32768 ids to a page this is id 1310725, on page 40, and no file for that segment has
    // been created.
    const TransactionId xid = 40 * CLOG_XACTS_PER_PAGE + 5; /* segment 0001 */
    ErrorData *e = zq_catch_error([&] { TransactionIdDidCommit(xid); });
    // The error left the lookup midway; a lock it still held could block the second lookup below.
    LWLockReleaseAll(); /* as error recovery would */
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(zq_sqlstate_text(e->sqlerrcode), "58P01");
    EXPECT_EQ(std::string(e->message), "could not access status of transaction " +
                                           std::to_string(xid));
    EXPECT_STREQ(e->detail, "could not open file \"zq_clog/0001\": No such file or directory");
    FreeErrorData(e);

    // The same lookup no longer fails in recovery. The page reads as zeroes, which is the
    // in-progress status; committed starts as true so that the false must come from the call.
    InRecovery = true;
    bool committed = true;
    std::string log = CaptureLog([&] { committed = TransactionIdDidCommit(xid); });
    EXPECT_FALSE(committed);
    EXPECT_NE(log.find("file \"zq_clog/0001\" doesn't exist, reading as zeroes"),
              std::string::npos)
        << log;
}

TEST_F(ClogTest, AFullCacheWritesOutTheLeastRecentlyUsedPage)
{
    /* Pages 0..7 fill the eight buffers, all dirty; page 7 is the latest. */
    for (int p = 1; p < 8; p++)
        ExtendCLOG(TransactionId(p) * CLOG_XACTS_PER_PAGE);
    // Committing in page order sets the order of use as well as dirtying each page, so page 0 is
    // the oldest until the status read below touches it.
    for (int p = 0; p < 8; p++)
        TransactionIdCommit(TransactionId(p) * CLOG_XACTS_PER_PAGE + 10);
    (void)TransactionIdGetStatus(10); /* page 0 used again: page 1 is the oldest */

    // A ninth page needs a buffer, so one of the eight must be written out. Page 1 goes to byte
    // 8192 of the segment and ends it at 16384 bytes; had page 7 been chosen, the file would be
    // eight pages long.
    ExtendCLOG(8 * CLOG_XACTS_PER_PAGE);
    std::string segment = read_file("zq_clog/0000");
    ASSERT_EQ(segment.size(), size_t(2 * BLCKSZ)) << "page 1 alone was written";
    // Id 32778 is entry 10 of page 1: 10 / 4 gives byte 2, 10 % 4 gives the third pair, bits 4-5,
    // and 1 << 4 is 0x10.
    EXPECT_EQ(uint8(segment[BLCKSZ + 2]), 0x10) << "id 32778 committed";
}

TEST_F(ClogTest, TruncationRemovesWholeOldSegmentsOnly)
{
    /* Truncation checkpoints first, as a stand-alone backend does. */
    InitStorageAccess();
    // Empty files are enough, since truncation picks segments by name. The last name has five
    // digits instead of four.
    for (const char *name : {"zq_clog/0001", "zq_clog/0002", "zq_clog/00001"})
        close(open(name, O_CREAT | O_WRONLY, 0600));
    ExtendCLOG(80 * CLOG_XACTS_PER_PAGE); /* the latest page, in segment 0002 */

    // Every page of segment 0000 precedes page 40. Segment 0001 also has older pages, but it stays
    // whole because page 40 is in it.
    TruncateCLOG(40 * CLOG_XACTS_PER_PAGE);
    EXPECT_FALSE(file_exists("zq_clog/0000"));
    EXPECT_TRUE(file_exists("zq_clog/0001")) << "holds the cutoff page";
    EXPECT_TRUE(file_exists("zq_clog/0002"));
    EXPECT_TRUE(file_exists("zq_clog/00001")) << "not a segment name";

    /* A cutoff beyond the latest page means the ids wrapped too far. */
    std::string log = CaptureLog([] { TruncateCLOG(100 * CLOG_XACTS_PER_PAGE); });
    // Page 100 lies past the latest page, 80, so the call must log the refusal and delete nothing,
    // not even 0001, which is older than that cutoff.
    EXPECT_NE(log.find("could not truncate directory \"zq_clog\": apparent wraparound"),
              std::string::npos)
        << log;
    EXPECT_TRUE(file_exists("zq_clog/0001"));
}

TEST_F(ClogTest, TopmostTransactionStopsAtTransactionXmin)
{
    // This builds the chain 102 -> 101 -> 100. The first walk follows it to the end; with the
    // horizon at 102 the walk returns 101 without looking up its parent.
    SubTransSetParent(101, 100);
    SubTransSetParent(102, 101);
    EXPECT_EQ(SubTransGetParent(102), 101u);
    EXPECT_EQ(SubTransGetTopmostTransaction(102), 100u);
    TransactionXmin = 102; /* 101 is older than every snapshot */
    EXPECT_EQ(SubTransGetTopmostTransaction(102), 101u);
}

TEST_F(ClogTest, OverflowedSubtransactionCacheIsAnsweredThroughTheParentLog)
{
    // The pipe brings the child's ids to this process, while release keeps the child alive until
    // its entry has been examined.
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    ZqPipe release;
    pid_t child = ForkChild([&] {
        InitProcess();
        TransactionId ids[2];
        // If the top id is T, the loop assigns T+1 onwards, one more than the cache can hold. The
        // last one, kept in ids[1], is therefore known only through its parent entry.
        ids[0] = GetNewTransactionId(false);
        for (int i = 0; i < ZQPROC_MAX_CACHED_SUBXIDS + 1; i++) {
            ids[1] = GetNewTransactionId(true);
            SubTransSetParent(ids[1], ids[0]);
        }
        // The ids are sent after the last parent entry is made, so this process cannot look before
        // the log is complete.
        if (write(fds[1], ids, sizeof(ids)) != ssize_t(sizeof(ids)))
            return 2;
        // Leaving earlier would remove the child's entry from shared memory and end its
        // transaction under the checks below.
        return release.wait() ? 0 : 1;
    });
    TransactionId ids[2];
    ASSERT_EQ(read(fds[0], ids, sizeof(ids)), ssize_t(sizeof(ids)));
    TransactionId top = ids[0], lastSub = ids[1];

    ZQPROC *proc = BackendPidGetProc(child);
    ASSERT_NE(proc, nullptr);
    EXPECT_TRUE(proc->subxids.overflowed);
    EXPECT_EQ(proc->subxids.nxids, ZQPROC_MAX_CACHED_SUBXIDS);
    EXPECT_TRUE(TransactionIdIsInProgress(top + 1)) << "listed in the cache";
    EXPECT_TRUE(TransactionIdIsInProgress(lastSub)) << "found through its parent";
    EXPECT_FALSE(TransactionIdIsInProgress(lastSub + 1)) << "never assigned";

    release.signal();
    // Waiting for the exit comes before the last check: the id stops being in progress when its
    // process has gone, though no commit or abort was recorded for it.
    EXPECT_EQ(WaitChild(child), 0);
    EXPECT_FALSE(TransactionIdIsInProgress(lastSub));
    close(fds[0]);
    close(fds[1]);
}

/* No status log exists at all here: reading any page would fail. */
using NoLogTest = ZqIpcTest;

TEST_F(NoLogTest, SpecialIdsAnswerWithoutAPageRead)
{
    // Only shared memory is set up. Id 0 counts as aborted and ids 1 and 2 as committed by rule,
    // and none of the three has a parent.
    CreateSharedMemory();
    EXPECT_TRUE(TransactionIdDidAbort(InvalidTransactionId));
    EXPECT_FALSE(TransactionIdDidCommit(InvalidTransactionId));
    EXPECT_TRUE(TransactionIdDidCommit(BootstrapTransactionId));
    EXPECT_TRUE(TransactionIdDidCommit(FrozenTransactionId));
    EXPECT_FALSE(TransactionIdDidAbort(FrozenTransactionId));
    for (TransactionId xid : {0u, 1u, 2u})
        EXPECT_EQ(SubTransGetParent(xid), InvalidTransactionId);
}

} // namespace
