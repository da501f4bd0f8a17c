// Lightweight locks across processes: mutual exclusion, the wake-up order of
// the queue, and the limits.
#include <cstring>
#include <string>
#include <vector>
#include <unistd.h>

#include "server/foundation/miscadmin.h"
#include "server/storage/lwlock.h"
#include "server/storage/proc.h"
#include "server/storage/procarray.h"
#include "tests/support/ipc_fixture.h"

namespace
{

class LWLockTest : public ZqIpcTest
{
  protected:
    bool IsQueued(pid_t pid)
    {
        return __atomic_load_n(&BackendPidGetProc(pid)->lwWaiting, __ATOMIC_ACQUIRE);
    }
};

TEST_F(LWLockTest, ExclusiveIncrementsFromEightProcessesAddUp)
{
    CreateSharedMemory();
    LWLockId lock = LWLockAssign();
    bool found;
    volatile int64 *counter =
        static_cast<int64 *>(ShmemInitStruct("counter", sizeof(int64), &found));
    *counter = 0;

    pid_t children[8];
    for (pid_t &child : children) {
        child = ForkChild([=] {
            InitProcess();
            for (int i = 0; i < 10000; i++) {
                LWLockAcquire(lock, LW_EXCLUSIVE);
                *counter = *counter + 1;
                LWLockRelease(lock);
            }
            return InterruptHoldoffCount == 0 ? 0 : 1;
        });
    }
    for (pid_t child : children)
        EXPECT_EQ(WaitChild(child, 120), 0);
    EXPECT_EQ(*counter, 80000);
}

TEST_F(LWLockTest, ReleaseWakesTheLeadingSharedWaitersOnly)
{
    CreateSharedMemory();
    LWLockId lock = LWLockAssign();

    // Queue: shared, shared, exclusive, shared.
    const LWLockMode modes[] = {LW_SHARED, LW_SHARED, LW_EXCLUSIVE, LW_SHARED};
    ZqPipe go[4], acquired[4], release[4];
    pid_t children[4];
    for (int i = 0; i < 4; i++) {
        children[i] = ForkChild([&, i] {
            InitProcess();
            if (!go[i].wait())
                return 1;
            LWLockAcquire(lock, modes[i]);
            acquired[i].signal();
            if (!release[i].wait())
                return 1;
            LWLockRelease(lock);
            return 0;
        });
    }
    InitProcess();
    LWLockAcquire(lock, LW_EXCLUSIVE);
    for (int i = 0; i < 4; i++) {
        go[i].signal();
        ASSERT_TRUE(WaitUntilQueued(children[i])) << i;
    }

    // Waking happens inside the release: the flags say who was chosen.
    LWLockRelease(lock);
    EXPECT_FALSE(IsQueued(children[0]));
    EXPECT_FALSE(IsQueued(children[1]));
    EXPECT_TRUE(IsQueued(children[2]));
    EXPECT_TRUE(IsQueued(children[3]));
    EXPECT_TRUE(acquired[0].wait());
    EXPECT_TRUE(acquired[1].wait());

    // A shared request is granted at once while the exclusive one waits.
    EXPECT_TRUE(LWLockConditionalAcquire(lock, LW_SHARED));
    LWLockRelease(lock);

    // The last shared holder's release wakes the exclusive waiter, whose
    // release wakes the final shared one.
    release[0].signal();
    release[1].signal();
    EXPECT_TRUE(acquired[2].wait());
    EXPECT_TRUE(IsQueued(children[3]));
    release[2].signal();
    EXPECT_TRUE(acquired[3].wait());
    release[3].signal();
    for (pid_t child : children)
        EXPECT_EQ(WaitChild(child), 0);
}

// Waiters that only wait for a release (LWLockAcquireOrWait) mixed with
// shared and exclusive ones: whom the first release wakes.  A run of
// release-only waiters takes the exclusive waiter behind it along, since
// they never take the lock and nobody else would release it again.
TEST_F(LWLockTest, ReleaseOnlyWaitersWakeWithTheirRun)
{
    struct Case {
        const char *queue; // W release-only, S shared, E exclusive
        const char *woken; // x: woken by the first release, .: still queued
    };
    const Case cases[] = {
        {"WW", "xx"},     {"WEW", "xx."}, {"EWS", "x.."},
        {"SWE", "xx."},   {"WSWE", "xxx."}, {"WWES", "xxx."},
    };
    CreateSharedMemory();
    LWLockId lock = LWLockAssign();
    InitProcess();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.queue);
        int n = int(strlen(c.queue));
        std::vector<ZqPipe> go(n), acquired(n), release(n);
        std::vector<pid_t> children(n);
        for (int i = 0; i < n; i++) {
            char kind = c.queue[i];
            children[i] = ForkChild([&, i, kind] {
                InitProcess();
                if (!go[i].wait())
                    return 1;
                if (kind == 'W') {
                    // The lock is held when it asks: it must only wait.
                    if (LWLockAcquireOrWait(lock, LW_EXCLUSIVE))
                        return 2;
                    if (InterruptHoldoffCount != 0 || LWLockHeldByMe(lock))
                        return 3;
                    // Its process record stays until the queue is checked.
                    return release[i].wait() ? 0 : 1;
                }
                LWLockAcquire(lock, kind == 'S' ? LW_SHARED : LW_EXCLUSIVE);
                acquired[i].signal();
                if (!release[i].wait())
                    return 1;
                LWLockRelease(lock);
                return 0;
            });
        }
        LWLockAcquire(lock, LW_EXCLUSIVE);
        for (int i = 0; i < n; i++) {
            go[i].signal();
            ASSERT_TRUE(WaitUntilQueued(children[i])) << i;
        }
        LWLockRelease(lock);
        std::string woken;
        for (int i = 0; i < n; i++)
            woken += IsQueued(children[i]) ? '.' : 'x';
        EXPECT_EQ(woken, c.woken);

        // Everyone gets through in turn, and the lock ends free.
        for (int i = 0; i < n; i++)
            release[i].signal();
        for (int i = 0; i < n; i++)
            EXPECT_EQ(WaitChild(children[i]), 0) << i;
        EXPECT_TRUE(LWLockConditionalAcquire(lock, LW_EXCLUSIVE));
        LWLockRelease(lock);
    }
}

TEST_F(LWLockTest, AcquireOrWaitTakesAFreeLock)
{
    CreateSharedMemory();
    LWLockId lock = LWLockAssign();
    InitProcess();
    EXPECT_TRUE(LWLockAcquireOrWait(lock, LW_EXCLUSIVE));
    EXPECT_TRUE(LWLockHeldByMeInMode(lock, LW_EXCLUSIVE));
    EXPECT_EQ(InterruptHoldoffCount, 1u);
    LWLockRelease(lock);
    EXPECT_EQ(InterruptHoldoffCount, 0u);
}

// The test process, which has no process record, watches a backend queue
// up while another backend holds the process array for a while (as one
// starting or ending does): it must keep polling, never sleep on the lock.
TEST_F(LWLockTest, WatchingTheQueueWaitsForNoLock)
{
    CreateSharedMemory();
    LWLockId lock = LWLockAssign();
    ZqPipe held, release, arrayHeld;
    pid_t holder = ForkChild([&] {
        InitProcess();
        LWLockAcquire(lock, LW_EXCLUSIVE);
        held.signal();
        bool released = release.wait();
        LWLockRelease(lock);
        return released ? 0 : 1;
    });
    ASSERT_TRUE(held.wait());
    pid_t waiter = ForkChild([&] {
        InitProcess();
        LWLockAcquire(lock, LW_EXCLUSIVE);
        LWLockRelease(lock);
        return 0;
    });
    pid_t arrayHolder = ForkChild([&] {
        InitProcess();
        LWLockAcquire(ProcArrayLock, LW_EXCLUSIVE);
        arrayHeld.signal();
        usleep(300 * 1000);
        LWLockRelease(ProcArrayLock);
        return 0;
    });
    ASSERT_TRUE(arrayHeld.wait());
    EXPECT_TRUE(WaitUntilQueued(waiter));
    release.signal();
    for (pid_t child : {holder, waiter, arrayHolder})
        EXPECT_EQ(WaitChild(child), 0);
}

TEST_F(LWLockTest, LimitsAndMisuse)
{
    // 101 ids in a row that nothing here uses otherwise: the first of the
    // buffer pool's (two per buffer), handed out at start-up.
    CreateSharedMemory(8, 64);
    LWLockId base = LWLockId(NumFixedLWLocks);
    ASSERT_GT(NumLWLocks(), int(base) + MAX_SIMUL_LWLOCKS);
    LWLockId extra = LWLockId(base + MAX_SIMUL_LWLOCKS);

    // A busy lock: no, and the hold-off count is as before.
    ZqPipe held, done;
    pid_t holder = ForkChild([&] {
        InitProcess();
        LWLockAcquire(extra, LW_EXCLUSIVE);
        held.signal();
        if (!done.wait())
            return 1;
        LWLockRelease(extra);
        return 0;
    });
    ASSERT_TRUE(held.wait());
    InitProcess();
    EXPECT_FALSE(LWLockConditionalAcquire(extra, LW_SHARED));
    EXPECT_EQ(InterruptHoldoffCount, 0u);
    done.signal();
    EXPECT_EQ(WaitChild(holder), 0);

    // Forked now, while we hold nothing: it looks at the 101st lock later.
    ZqPipe look;
    pid_t taker = ForkChild([&] {
        InitProcess();
        if (!look.wait())
            return 2;
        return LWLockConditionalAcquire(extra, LW_EXCLUSIVE) ? 0 : 1;
    });

    for (int i = 0; i < MAX_SIMUL_LWLOCKS; i++)
        LWLockAcquire(LWLockId(base + i), LW_SHARED);
    EXPECT_EQ(InterruptHoldoffCount, uint32(MAX_SIMUL_LWLOCKS));

    // Out of acquisition order.
    LWLockRelease(LWLockId(base + 3));
    EXPECT_FALSE(LWLockHeldByMe(LWLockId(base + 3)));
    EXPECT_TRUE(LWLockHeldByMe(LWLockId(base + 4)));
    EXPECT_EQ(InterruptHoldoffCount, uint32(MAX_SIMUL_LWLOCKS - 1));
    LWLockAcquire(LWLockId(base + 3), LW_SHARED);

    // The 101st: an error before that lock is touched.
    EXPECT_ZQ_ERROR(LWLockAcquire(extra, LW_EXCLUSIVE), ERRCODE_INTERNAL_ERROR,
                    "too many LWLocks taken");
    EXPECT_FALSE(LWLockHeldByMe(extra));
    look.signal();
    EXPECT_EQ(WaitChild(taker), 0);

    // Error recovery releases everything (the error reset the hold-off).
    EXPECT_EQ(InterruptHoldoffCount, 0u);
    LWLockReleaseAll();
    EXPECT_EQ(InterruptHoldoffCount, 0u);
    EXPECT_ZQ_ERROR(LWLockRelease(LWLockId(base + 3)), ERRCODE_INTERNAL_ERROR,
                    ("lock " + std::to_string(base + 3) + " is not held").c_str());
    EXPECT_TRUE(LWLockConditionalAcquire(LWLockId(base + 4), LW_EXCLUSIVE));
    LWLockRelease(LWLockId(base + 4));

    // Ids run out.
    ErrorData *e = nullptr;
    for (int i = 0; i < 100000 && e == nullptr; i++)
        e = zq_catch_error([] { LWLockAssign(); });
    ASSERT_NE(e, nullptr);
    EXPECT_STREQ(e->message, "no more LWLockIds available");
    FreeErrorData(e);
}

TEST_F(LWLockTest, WaitingNeedsAProcessRecord)
{
    CreateSharedMemory();
    ZqPipe held, done;
    pid_t holder = ForkChild([&] {
        InitProcess();
        LWLockAcquire(SInvalLock, LW_EXCLUSIVE);
        held.signal();
        if (!done.wait())
            return 1;
        LWLockRelease(SInvalLock);
        return 0;
    });
    ASSERT_TRUE(held.wait());
    EXPECT_EXIT(
        {
            BecomeChild();
            LWLockAcquire(SInvalLock, LW_SHARED);
        },
        testing::ExitedWithCode(0), "FATAL:  XX000: cannot wait without a ZQPROC structure");
    done.signal();
    EXPECT_EQ(WaitChild(holder), 0);
}

} // namespace
