/*
 * Fixture of the transaction-status tests: a private segment whose status
 * logs are bootstrapped in the test's data directory (zq_clog, zq_subtrans,
 * zq_multixact), the next xid at 3, helpers for backends that run a
 * transaction in a child process, and the WAL records the logs wrote.
 *
 * The process-local state these modules keep (the one-entry status cache,
 * the multixact cache, snapshots, recovery and supervisor flags, the
 * transaction's last WAL record) outlives a test's segment, so SetUp and
 * TearDown put it back: the status cache is primed with an id no test uses.
 */
#ifndef ZQ_TESTS_UNIT_TRANSAM_FIXTURE_H
#define ZQ_TESTS_UNIT_TRANSAM_FIXTURE_H

#include <memory>
#include <sys/stat.h>
#include <unistd.h>

#include "server/foundation/miscadmin.h"
#include "server/storage/lmgr/lock.h"
#include "server/storage/proc.h"
#include "server/storage/sinval.h"
#include "server/transam/clog.h"
#include "server/transam/multixact.h"
#include "server/transam/snapshot.h"
#include "server/transam/subtrans.h"
#include "server/transam/transam.h"
#include "server/transam/varsup.h"
#include "server/transam/xact.h"
#include "server/transam/rmgr.h"
#include "server/transam/xlog_internal.h"
#include "server/transam/zq_control.h"
#include "tests/support/ipc_fixture.h"
#include "tests/support/wal_fixture.h"

class TransamTest : public ZqIpcTest
{
  protected:
    /* Never assigned by any test; its aborted status fills the status cache
     * so that an earlier test's cached id cannot answer. */
    static constexpr TransactionId kUnusedXid = 20000;

    /* Shared buffers of the test's pool; fixtures that keep whole relations
     * in it ask for more. */
    int nbuffers_ = 16;

    void SetUp() override
    {
        ZqIpcTest::SetUp();
        CreateSharedMemory(8, nbuffers_);
        for (const char *dir : {"zq_clog", "zq_subtrans", "zq_multixact", "zq_multixact/offsets",
                                "zq_multixact/members"})
            ASSERT_EQ(mkdir(dir, 0700), 0) << dir;
        /* The process's table of its locks keeps the entries it made. */
        localTableGrowth_ = std::make_unique<ZqCacheGrowthAllowed>(
            LockMethodLocalHash[DEFAULT_LOCKMETHOD]->hcxt);
        ShmemVariableCache->nextXid = FirstNormalTransactionId;
        BootStrapCLOG();
        BootStrapSUBTRANS();
        BootStrapMultiXact();
        TransactionIdAbort(kUnusedXid);
        ASSERT_TRUE(TransactionIdDidAbort(kUnusedXid));
        SkipWalSoFar();
    }

    void TearDown() override
    {
        AtEOXact_MultiXact();
        FreeXactSnapshot();
        InRecovery = false;
        IsZequhubEnvironment = false;
        IsUnderZequhub = false;
        XactIsoLevel = XACT_READ_COMMITTED;
        TransactionXmin = RecentXmin = RecentGlobalXmin = InvalidTransactionId;
        /* The test's transaction ends: its records no longer need a flush at
         * commit. */
        MyLastRecPtr = {0, 0};
        MyXactMadeXLogEntry = false;
        XLogReaderReset();
        expectedTLIs = NIL;
        ZqIpcTest::TearDown();
        localTableGrowth_.reset();
    }

    /* The test process as a backend with a process record and backend id. */
    void BecomeBackend()
    {
        InitProcess();
        InitBackendSharedInvalidationState();
    }

    /* A child backend that takes a top-level xid (published in its record),
     * hands it over and runs until released. */
    pid_t StartTransaction(TransactionId *xid, ZqPipe &release)
    {
        ZqPipe ready;
        int fds[2];
        EXPECT_EQ(pipe(fds), 0);
        pid_t pid = ForkChild([&] {
            InitProcess();
            TransactionId mine = GetNewTransactionId(false);
            if (write(fds[1], &mine, sizeof(mine)) != ssize_t(sizeof(mine)))
                return 2;
            return release.wait() ? 0 : 1;
        });
        EXPECT_EQ(read(fds[0], xid, sizeof(*xid)), ssize_t(sizeof(*xid)));
        close(fds[0]);
        close(fds[1]);
        return pid;
    }

    /* What f writes to the server log, LOG reports included. */
    template <typename F> static std::string CaptureLog(F f)
    {
        int saved = log_min_messages;
        log_min_messages = LOG;
        std::string text = zq_capture_stderr(f);
        log_min_messages = saved;
        return text;
    }

    /* Later calls of RecordsOf see only records inserted from now on. */
    void SkipWalSoFar() { walMark_ = XLogCurrentInsertPosition(); }

    /* The records of resource manager rmid inserted since the last
     * SkipWalSoFar, read back from the log (flushed first). */
    std::vector<ZqWalRecord> RecordsOf(RmgrId rmid)
    {
        XLogFlush(XLogCurrentInsertPosition());
        std::vector<ZqWalRecord> out;
        for (ZqWalRecord &rec : ZqReadWal(ControlFile->checkPoint))
            if (rec.rmid == rmid && XLByteLE(walMark_, rec.start))
                out.push_back(std::move(rec));
        return out;
    }

    std::unique_ptr<ZqCacheGrowthAllowed> localTableGrowth_;

    /* The n-th 32-bit word of a record's data. */
    static uint32 DataWord(const ZqWalRecord &rec, int n = 0)
    {
        uint32 word = 0;
        EXPECT_GE(rec.data.size(), Size(n + 1) * sizeof(word));
        if (rec.data.size() >= Size(n + 1) * sizeof(word))
            memcpy(&word, rec.data.data() + n * sizeof(word), sizeof(word));
        return word;
    }

    XLogRecPtr walMark_ = {0, 0};
};

#endif
