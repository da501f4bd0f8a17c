// The heavyweight lock manager across processes: queueing and granting,
// upgrades and repeated requests, don't-wait requests, releases, deadlocks
// (hard, soft, and the ones found without waiting), and cancelled waits.
//
// Each backend is a forked child that executes lock commands sent over a
// pipe and replies with the result (or the ERROR it caught); a request that
// has to wait shows up as the child's process record waiting for a lock.
#include <cerrno>
#include <memory>
#include <poll.h>
#include <unistd.h>

#include "server/foundation/miscadmin.h"
#include "server/process/zqsignal.h"
#include "server/storage/lmgr/lmgr.h"
#include "server/storage/proc.h"
#include "server/storage/sinval.h"
#include "server/storage/procarray.h"
#include "tests/support/ipc_fixture.h"

namespace
{

constexpr Oid kDatabase = 1;

enum LockOp { OP_ACQUIRE, OP_RELEASE, OP_RELEASE_ALL, OP_EXIT };

struct LockCommand {
    LockOp op;
    Oid relid;
    LockMode mode;
    int statementTimeoutMs; /* 0: none */
};

struct LockReply {
    int result;     /* LockAcquire/LockRelease result; -1 for an ERROR */
    int sqlerrcode; /* of the ERROR */
    char message[128];
    char detail[512];
};

bool read_full(int fd, void *buf, size_t len, int timeoutMs)
{
    char *p = static_cast<char *>(buf);
    while (len > 0) {
        struct pollfd pfd = {fd, POLLIN, 0};
        int rc = poll(&pfd, 1, timeoutMs);
        if (rc < 0 && errno == EINTR)
            continue;
        if (rc <= 0)
            return false;
        ssize_t n = read(fd, p, len);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        p += n;
        len -= size_t(n);
    }
    return true;
}

void write_full(int fd, const void *buf, size_t len)
{
    const char *p = static_cast<const char *>(buf);
    while (len > 0) {
        ssize_t n = write(fd, p, len);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        p += n;
        len -= size_t(n);
    }
}

/* Runs one command in the child. */
LockReply run_command(const LockCommand &cmd)
{
    LockReply reply = {};
    LockTag tag;
    SetLockTag(&tag, kDatabase, cmd.relid, 0, 0, LOCKTAG_RELATION);
    ErrorData *err = zq_catch_error([&] {
        switch (cmd.op) {
        case OP_ACQUIRE:
            if (cmd.statementTimeoutMs > 0)
                enable_sig_alarm(cmd.statementTimeoutMs, true);
            reply.result = LockAcquire(LockTableId, &tag, false, cmd.mode, false, false);
            break;
        case OP_RELEASE:
            reply.result = LockRelease(LockTableId, &tag, cmd.mode, false);
            break;
        case OP_RELEASE_ALL:
            LockReleaseAll(LockTableId, true);
            reply.result = 1;
            break;
        case OP_EXIT:
            break;
        }
    });
    disable_sig_alarm(true);
    if (err != nullptr) {
        reply.result = -1;
        reply.sqlerrcode = err->sqlerrcode;
        snprintf(reply.message, sizeof(reply.message), "%s", err->message);
        snprintf(reply.detail, sizeof(reply.detail), "%s", err->detail ? err->detail : "");
        FreeErrorData(err);
    }
    return reply;
}

/* A backend in a child process, driven through two pipes. */
struct Backend {
    pid_t pid = 0;
    int cmdFd[2] = {-1, -1};
    int replyFd[2] = {-1, -1};

    ~Backend()
    {
        for (int fd : {cmdFd[0], cmdFd[1], replyFd[0], replyFd[1]})
            if (fd >= 0)
                close(fd);
    }

    /* The child's side: execute commands until told to exit. */
    int Serve(int deadlockTimeoutMs)
    {
        MyDatabaseId = kDatabase;
        InitProcess();
        InitBackendSharedInvalidationState();
        DeadlockTimeout = deadlockTimeoutMs;
        wzsignal(SIGALRM, handle_sig_alarm);
        LockCommand cmd;
        while (read_full(cmdFd[0], &cmd, sizeof(cmd), -1) && cmd.op != OP_EXIT) {
            LockReply reply = run_command(cmd);
            write_full(replyFd[1], &reply, sizeof(reply));
        }
        return 0;
    }

    void Send(LockOp op, Oid relid, LockMode mode, int statementTimeoutMs = 0)
    {
        LockCommand cmd = {op, relid, mode, statementTimeoutMs};
        write_full(cmdFd[1], &cmd, sizeof(cmd));
    }

    /* The reply to the last command; result -2 when none came in time. */
    LockReply Reply(int timeoutMs = 10000)
    {
        LockReply reply = {};
        if (!read_full(replyFd[0], &reply, sizeof(reply), timeoutMs))
            reply.result = -2;
        return reply;
    }

    int Do(LockOp op, Oid relid, LockMode mode)
    {
        Send(op, relid, mode);
        return Reply().result;
    }

    bool HasReply() const
    {
        struct pollfd pfd = {replyFd[0], POLLIN, 0};
        return poll(&pfd, 1, 0) > 0;
    }

    /* Is the child's record queued for a heavyweight lock (waiting up to
     * timeoutMs for it to get there)? */
    bool Waits(int timeoutMs = 30000) const
    {
        for (int waited = 0; waited <= timeoutMs; waited += 2) {
            ZQPROC *proc = BackendPidGetProc(pid);
            if (proc != nullptr && __atomic_load_n(&proc->waitLock, __ATOMIC_ACQUIRE) != nullptr)
                return true;
            usleep(2000);
        }
        return false;
    }
};

class LockTest : public ZqIpcTest
{
  protected:
    void SetUp() override
    {
        ZqIpcTest::SetUp();
        CreateSharedMemory();
        /* The process's table of its locks keeps the entries it made. */
        localTableGrowth_ = std::make_unique<ZqCacheGrowthAllowed>(
            LockMethodLocalHash[DEFAULT_LOCKMETHOD]->hcxt);
        MyDatabaseId = kDatabase;
        InitProcess();
        /* Relation locks catch up with the invalidation queue. */
        InitBackendSharedInvalidationState();
    }

    /* deadlockTimeoutMs: how long the backend waits before it checks for a
     * deadlock (long: never within a test). */
    Backend &Start(int deadlockTimeoutMs = 600000)
    {
        Backend &b = backends_[nbackends_++];
        EXPECT_EQ(pipe(b.cmdFd), 0);
        EXPECT_EQ(pipe(b.replyFd), 0);
        b.pid = ForkChild([&b, deadlockTimeoutMs] { return b.Serve(deadlockTimeoutMs); });
        return b;
    }

    void TearDown() override
    {
        /* After a failure a backend may be stuck in a wait: do not wait long. */
        int timeout = HasFailure() ? 1 : 30;
        for (int i = 0; i < nbackends_; i++) {
            backends_[i].Send(OP_EXIT, 0, NoLock);
            int status = WaitChild(backends_[i].pid, timeout);
            if (!HasFailure()) {
                EXPECT_EQ(status, 0);
            }
        }
        ZqIpcTest::TearDown();
        localTableGrowth_.reset();
    }

    /* Locks in the shared table held or awaited by anyone. */
    int SharedEntries()
    {
        LockData *data = GetLockStatusData();
        int n = data->nelements;
        return n;
    }

    std::string DeadlockLine(const Backend &waiter, LockMode mode, Oid relid,
                             const Backend &blocker)
    {
        return "Process " + std::to_string(waiter.pid) + " waits for " + GetLockmodeName(mode) +
               " on relation " + std::to_string(relid) + " of database " +
               std::to_string(kDatabase) + "; blocked by process " + std::to_string(blocker.pid) +
               ".";
    }

    Backend backends_[6];
    int nbackends_ = 0;
    std::unique_ptr<ZqCacheGrowthAllowed> localTableGrowth_;
};

constexpr Oid kRel = 100;

TEST_F(LockTest, RequestsQueueBehindConflictingWaitersAndAreGrantedInOrder)
{
    Backend *b[5];
    for (Backend *&backend : b)
        backend = &Start();

    enum Expect { GRANTED, WAITS, RELEASED };
    struct Step {
        int backend;
        LockOp op;
        LockMode mode;
        Expect expect;
        int woken; /* backend whose waiting request this step grants, -1 none */
    } steps[] = {
        {0, OP_ACQUIRE, ShareLock, GRANTED, -1},
        {1, OP_ACQUIRE, ShareLock, GRANTED, -1},
        {2, OP_ACQUIRE, RowExclusiveLock, WAITS, -1},
        /* No conflict with the granted modes nor with the awaited one. */
        {3, OP_ACQUIRE, AccessShareLock, GRANTED, -1},
        /* Conflicts only with the awaited RowExclusiveLock: waits too. */
        {4, OP_ACQUIRE, ShareLock, WAITS, -1},
        {0, OP_RELEASE, ShareLock, RELEASED, -1},
        {1, OP_RELEASE, ShareLock, RELEASED, 2},
        {2, OP_RELEASE, RowExclusiveLock, RELEASED, 4},
        {3, OP_RELEASE, AccessShareLock, RELEASED, -1},
        {4, OP_RELEASE, ShareLock, RELEASED, -1},
    };
    for (const Step &s : steps) {
        SCOPED_TRACE("step of backend " + std::to_string(s.backend));
        b[s.backend]->Send(s.op, kRel, s.mode);
        if (s.expect == WAITS) {
            EXPECT_TRUE(b[s.backend]->Waits());
            EXPECT_FALSE(b[s.backend]->HasReply());
        } else {
            EXPECT_EQ(b[s.backend]->Reply().result, s.expect == GRANTED ? LOCKACQUIRE_OK : 1);
        }
        if (s.woken >= 0) {
            EXPECT_EQ(b[s.woken]->Reply().result, LOCKACQUIRE_OK);
        }
    }
    EXPECT_EQ(SharedEntries(), 0) << "every ProcLock and LockObject is gone";
}

TEST_F(LockTest, HoldsAreCountedLocallyAndOwnHoldsNeverConflict)
{
    LockTag tag;
    SetLockTag(&tag, kDatabase, kRel, 0, 0, LOCKTAG_RELATION);
    EXPECT_EQ(LockAcquire(LockTableId, &tag, false, ShareLock, false, false), LOCKACQUIRE_OK);
    EXPECT_EQ(LockAcquire(LockTableId, &tag, false, ShareLock, false, false),
              LOCKACQUIRE_ALREADY_HELD);
    /* Held by us alone, ShareLock does not block our ExclusiveLock. */
    EXPECT_EQ(LockAcquire(LockTableId, &tag, false, ExclusiveLock, false, false), LOCKACQUIRE_OK);
    EXPECT_EQ(SharedEntries(), 1);

    EXPECT_TRUE(LockRelease(LockTableId, &tag, ExclusiveLock, false));
    EXPECT_TRUE(LockRelease(LockTableId, &tag, ShareLock, false));
    EXPECT_EQ(SharedEntries(), 1) << "one hold of ShareLock is left";
    EXPECT_TRUE(LockRelease(LockTableId, &tag, ShareLock, false));
    EXPECT_EQ(SharedEntries(), 0);

    bool released = true;
    std::string log =
        zq_capture_stderr([&] { released = LockRelease(LockTableId, &tag, ShareLock, false); });
    EXPECT_FALSE(released);
    EXPECT_NE(log.find("WARNING:  01000: you don't own a lock of type ShareLock"),
              std::string::npos)
        << log;
}

TEST_F(LockTest, DontWaitOnABusyLockLeavesNothingBehind)
{
    Backend &holder = Start();
    ASSERT_EQ(holder.Do(OP_ACQUIRE, kRel, ExclusiveLock), LOCKACQUIRE_OK);

    LockTag tag;
    SetLockTag(&tag, kDatabase, kRel, 0, 0, LOCKTAG_RELATION);
    EXPECT_EQ(LockAcquire(LockTableId, &tag, false, ShareLock, false, true), LOCKACQUIRE_NOT_AVAIL);
    EXPECT_TRUE(SHMQueueEmpty(&MyProc->procLocks)) << "no ProcLock of ours";
    LocalLockTag localtag = {};
    localtag.lock = tag;
    localtag.mode = ShareLock;
    EXPECT_EQ(hash_search(LockMethodLocalHash[LockTableId], &localtag, HASHACTION_FIND, nullptr),
              nullptr)
        << "no LocalLock";
    EXPECT_EQ(SharedEntries(), 1) << "only the holder's entry";

    LockInfoData rel = {{kRel, kDatabase}, false};
    EXPECT_FALSE(ConditionalLockRelation(&rel, AccessExclusiveLock));
    EXPECT_TRUE(ConditionalLockRelation(&rel, AccessShareLock));
    UnlockRelation(&rel, AccessShareLock);
    EXPECT_EQ(holder.Do(OP_RELEASE, kRel, ExclusiveLock), 1);
}

TEST_F(LockTest, HolderIsGrantedAheadOfAWaiterWithoutSleeping)
{
    Backend &p1 = Start();
    Backend &p2 = Start();
    ASSERT_EQ(p1.Do(OP_ACQUIRE, kRel, RowExclusiveLock), LOCKACQUIRE_OK);
    ASSERT_EQ(p2.Do(OP_ACQUIRE, kRel, AccessShareLock), LOCKACQUIRE_OK);
    p2.Send(OP_ACQUIRE, kRel, ShareLock);
    ASSERT_TRUE(p2.Waits());

    /* Nobody would wake p1 (and its deadlock check never runs): the grant
     * can only come at once. */
    EXPECT_EQ(p1.Do(OP_ACQUIRE, kRel, ExclusiveLock), LOCKACQUIRE_OK);
    EXPECT_TRUE(p2.Waits(0));

    EXPECT_EQ(p1.Do(OP_RELEASE_ALL, kRel, NoLock), 1);
    EXPECT_EQ(p2.Reply().result, LOCKACQUIRE_OK);
}

TEST_F(LockTest, UpgradeOfTwoHoldersFailsAtOnceWithADeadlock)
{
    Backend &p1 = Start();
    Backend &p2 = Start();
    ASSERT_EQ(p1.Do(OP_ACQUIRE, kRel, AccessShareLock), LOCKACQUIRE_OK);
    ASSERT_EQ(p2.Do(OP_ACQUIRE, kRel, AccessShareLock), LOCKACQUIRE_OK);
    p2.Send(OP_ACQUIRE, kRel, AccessExclusiveLock);
    ASSERT_TRUE(p2.Waits());

    p1.Send(OP_ACQUIRE, kRel, AccessExclusiveLock);
    LockReply reply = p1.Reply();
    EXPECT_EQ(reply.result, -1);
    EXPECT_EQ(zq_sqlstate_text(reply.sqlerrcode), "40P01");
    EXPECT_STREQ(reply.message, "deadlock detected");
    EXPECT_EQ(std::string(reply.detail), DeadlockLine(p1, AccessExclusiveLock, kRel, p2) + "\n" +
                                             DeadlockLine(p2, AccessExclusiveLock, kRel, p1));

    /* The failed request was withdrawn; p1's release lets p2 in. */
    EXPECT_EQ(p1.Do(OP_RELEASE_ALL, kRel, NoLock), 1);
    EXPECT_EQ(p2.Reply().result, LOCKACQUIRE_OK);
}

TEST_F(LockTest, TwoProcessCycleFailsTheCheckingProcessOnly)
{
    constexpr Oid relA = 201, relB = 202;
    Backend &a = Start();
    Backend &b = Start(50); /* b's check runs; a's never does */
    ASSERT_EQ(a.Do(OP_ACQUIRE, relA, ExclusiveLock), LOCKACQUIRE_OK);
    ASSERT_EQ(b.Do(OP_ACQUIRE, relB, ExclusiveLock), LOCKACQUIRE_OK);
    a.Send(OP_ACQUIRE, relB, ExclusiveLock);
    ASSERT_TRUE(a.Waits());

    b.Send(OP_ACQUIRE, relA, ExclusiveLock);
    LockReply reply = b.Reply();
    EXPECT_EQ(reply.result, -1);
    EXPECT_EQ(zq_sqlstate_text(reply.sqlerrcode), "40P01");
    EXPECT_STREQ(reply.message, "deadlock detected");
    EXPECT_EQ(std::string(reply.detail), DeadlockLine(b, ExclusiveLock, relA, a) + "\n" +
                                             DeadlockLine(a, ExclusiveLock, relB, b));
    EXPECT_FALSE(a.HasReply()) << "a keeps waiting";

    /* b's transaction ends: a gets its lock. */
    EXPECT_EQ(b.Do(OP_RELEASE_ALL, 0, NoLock), 1);
    EXPECT_EQ(a.Reply().result, LOCKACQUIRE_OK);
    EXPECT_EQ(a.Do(OP_RELEASE_ALL, 0, NoLock), 1);
    EXPECT_EQ(SharedEntries(), 0);
}

TEST_F(LockTest, SoftCycleIsResolvedByReorderingTheQueue)
{
    constexpr Oid relL = 301, relM = 302;
    Backend &a = Start(50);
    Backend &b = Start();
    Backend &c = Start();
    ASSERT_EQ(a.Do(OP_ACQUIRE, relL, AccessShareLock), LOCKACQUIRE_OK);
    ASSERT_EQ(c.Do(OP_ACQUIRE, relM, ExclusiveLock), LOCKACQUIRE_OK);
    b.Send(OP_ACQUIRE, relL, AccessExclusiveLock);
    ASSERT_TRUE(b.Waits());
    c.Send(OP_ACQUIRE, relL, AccessShareLock); /* behind b's awaited mode */
    ASSERT_TRUE(c.Waits());

    /* a -> c (c holds M), c -> b (b ahead of c in L's queue), b -> a (a holds
     * L): a's check moves c ahead of b, and c's AccessShareLock fits. */
    a.Send(OP_ACQUIRE, relM, ExclusiveLock);
    EXPECT_EQ(c.Reply().result, LOCKACQUIRE_OK);
    EXPECT_TRUE(b.Waits(0));
    EXPECT_FALSE(a.HasReply()) << "no deadlock error: a waits for M";

    EXPECT_EQ(c.Do(OP_RELEASE_ALL, 0, NoLock), 1);
    EXPECT_EQ(a.Reply().result, LOCKACQUIRE_OK);
    EXPECT_EQ(a.Do(OP_RELEASE_ALL, 0, NoLock), 1);
    EXPECT_EQ(b.Reply().result, LOCKACQUIRE_OK);
    EXPECT_EQ(b.Do(OP_RELEASE_ALL, 0, NoLock), 1);
}

TEST_F(LockTest, CancelledWaitLeavesTheQueueAndWakesWaitersBehindIt)
{
    Backend &a = Start();
    Backend &b = Start();
    Backend &c = Start();
    ASSERT_EQ(a.Do(OP_ACQUIRE, kRel, AccessShareLock), LOCKACQUIRE_OK);
    b.Send(OP_ACQUIRE, kRel, AccessExclusiveLock, 300); /* its statement times out */
    ASSERT_TRUE(b.Waits());
    c.Send(OP_ACQUIRE, kRel, AccessShareLock);
    ASSERT_TRUE(c.Waits());

    LockReply reply = b.Reply();
    EXPECT_EQ(reply.result, -1);
    EXPECT_EQ(zq_sqlstate_text(reply.sqlerrcode), "57014");
    EXPECT_STREQ(reply.message, "canceling statement due to statement timeout");
    EXPECT_EQ(c.Reply().result, LOCKACQUIRE_OK);

    EXPECT_EQ(a.Do(OP_RELEASE_ALL, 0, NoLock), 1);
    EXPECT_EQ(c.Do(OP_RELEASE_ALL, 0, NoLock), 1);
    EXPECT_EQ(SharedEntries(), 0) << "b's withdrawn request left nothing";
}

TEST_F(LockTest, SubtransactionLocksMoveToTheParentOrAreReleased)
{
    ResourceOwner top = ResourceOwnerCreate(nullptr, "TopTransaction");
    ResourceOwner sub = ResourceOwnerCreate(top, "SubTransaction");
    LockTag relA, relB;
    SetLockTag(&relA, kDatabase, 401, 0, 0, LOCKTAG_RELATION);
    SetLockTag(&relB, kDatabase, 402, 0, 0, LOCKTAG_RELATION);

    /* Commit of the subtransaction: its locks now belong to the parent. */
    CurrentResourceOwner = sub;
    LockAcquire(LockTableId, &relA, false, ShareLock, false, false);
    LockReassignCurrentOwner();
    CurrentResourceOwner = sub;
    LockReleaseCurrentOwner();
    EXPECT_EQ(SharedEntries(), 1) << "held by the parent now";

    /* Abort of a subtransaction: its locks go unless the parent holds them. */
    CurrentResourceOwner = top;
    LockAcquire(LockTableId, &relB, false, ShareLock, false, false);
    CurrentResourceOwner = sub;
    EXPECT_EQ(LockAcquire(LockTableId, &relA, false, ShareLock, false, false),
              LOCKACQUIRE_ALREADY_HELD);
    EXPECT_EQ(LockAcquire(LockTableId, &relB, false, ExclusiveLock, false, false), LOCKACQUIRE_OK);
    LockReleaseCurrentOwner();
    EXPECT_EQ(SharedEntries(), 2);
    CurrentResourceOwner = top;
    EXPECT_TRUE(LockRelease(LockTableId, &relA, ShareLock, false));
    bool released = true;
    zq_capture_stderr([&] { released = LockRelease(LockTableId, &relB, ExclusiveLock, false); });
    EXPECT_FALSE(released) << "the subtransaction's ExclusiveLock is gone";
    ProcReleaseLocks(false);
    EXPECT_EQ(SharedEntries(), 0);

    CurrentResourceOwner = nullptr;
    ResourceOwnerDelete(top);
}

TEST_F(LockTest, LockTagsDescribeTheirObjects)
{
    ItemPointerData tid;
    ItemPointerSet(&tid, 0x12345, 7);
    LockInfoData rel = {{1259, 0}, false};
    LockTag tags[7];
    SetLockTag(&tags[0], 0, 1259, 0, 0, LOCKTAG_RELATION);
    SetLockTag(&tags[1], 5, 1259, 0, 0, LOCKTAG_RELATION_EXTEND);
    SetLockTag(&tags[2], 5, 1259, 9, 0, LOCKTAG_PAGE);
    SetLockTag(&tags[3], rel.lockRelId.dbId, rel.lockRelId.relId, ItemPointerGetBlockNumber(&tid),
               ItemPointerGetOffsetNumber(&tid), LOCKTAG_TUPLE);
    SetLockTag(&tags[4], 777, 0, 0, 0, LOCKTAG_TRANSACTION);
    SetLockTag(&tags[5], 0, 1262, 1, 0, LOCKTAG_OBJECT);
    SetLockTag(&tags[6], 3, 4, 0, 0, LOCKTAG_USERLOCK);
    const char *expected[] = {
        "relation 1259 of database 0",
        "extension of relation 1259 of database 5",
        "page 9 of relation 1259 of database 5",
        "tuple (74565,7) of relation 1259 of database 0",
        "transaction 777",
        "object 1 of class 1262 of database 0",
        "user lock [3,4]",
    };
    for (int i = 0; i < 7; i++) {
        StringInfoData buf;
        initStringInfo(&buf);
        DescribeLockTag(&buf, &tags[i]);
        EXPECT_STREQ(buf.data, expected[i]);
    }
}

} // namespace
