// A process of a shared-memory test that traps while holding a lock ends
// the test at once (tests/support/ipc_fixture.h): a child's trap ends the
// test process, the test process's trap ends its children.  Each case runs
// as a death test, whose process plays the test process; an alarm bounds
// it, so a fixture that let it wait would fail it by SIGALRM, not hang.
#include <csignal>
#include <fcntl.h>
#include <cstdio>
#include <fstream>
#include <string>
#include <unistd.h>

#include "server/foundation/miscadmin.h"
#include "server/storage/lwlock.h"
#include "server/storage/proc.h"
#include "server/storage/shmem.h"
#include "server/storage/spin.h"
#include "tests/support/ipc_fixture.h"

namespace
{

constexpr int kBoundSeconds = 20;

class TrapTest : public ZqIpcTest
{
};

/* What a planted fault looks like: a failed assertion (SIGABRT) or a stray
 * pointer (SIGSEGV). */
[[noreturn]] void plant_trap(int sig)
{
    if (sig == SIGABRT)
        ExceptionalCondition("planted", "FailedAssertion", __FILE__, __LINE__);
    raise(sig);
    _exit(0); /* not reached */
}

enum class TrapLock { Lightweight, Spin };

struct TrapCase {
    const char *name;
    TrapLock lock;
    int sig;
};

/* The test process waits for a lock that a child holds when it traps. */
TEST_F(TrapTest, AChildThatTrapsHoldingALockEndsTheTestAtOnce)
{
    const TrapCase cases[] = {
        {"lightweight lock, failed assertion", TrapLock::Lightweight, SIGABRT},
        {"lightweight lock, stray pointer", TrapLock::Lightweight, SIGSEGV},
        {"spinlock, failed assertion", TrapLock::Spin, SIGABRT},
    };
    for (const TrapCase &c : cases) {
        SCOPED_TRACE(c.name);
        std::string report = "child [0-9]+ ended by signal " + std::to_string(c.sig) + " \\(SIG" +
                             sigabbrev_np(c.sig) + "\\).*the test ends here";
        EXPECT_EXIT(
            {
                alarm(kBoundSeconds);
                MyProcPid = getpid();
                CreateSharedMemory();
                bool found;
                volatile SpinLock *spin = static_cast<SpinLock *>(
                    ShmemInitStruct("trap test spinlock", sizeof(SpinLock), &found));
                SpinLockInit(spin);
                ZqPipe held;
                ForkChild([&]() -> int {
                    InitProcess();
                    if (c.lock == TrapLock::Spin) {
                        SpinLockAcquire(spin);
                        held.signal();
                    } else {
                        LWLockAcquire(SInvalLock, LW_EXCLUSIVE);
                        held.signal();
                        /* Trapping once the test process sleeps in the queue. */
                        WaitUntilQueued(getppid());
                    }
                    plant_trap(c.sig);
                });
                held.wait();
                InitProcess();
                if (c.lock == TrapLock::Spin)
                    SpinLockAcquire(spin);
                else
                    LWLockAcquire(SInvalLock, LW_SHARED);
                _exit(0); /* only if the lock was free after all */
            },
            testing::ExitedWithCode(1), report);
    }
}

/* Whether the process is gone (or a zombie nobody collected yet). */
bool gone_or_zombie(pid_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line))
        return true;
    size_t paren = line.rfind(')');
    return paren == std::string::npos || line.compare(paren + 2, 1, "Z") == 0;
}

/* The test process traps holding a lock a child waits for: the child goes
 * with it. */
TEST_F(TrapTest, TheTestProcessTakesItsChildrenWithIt)
{
    ZqPipe waiterPid;
    EXPECT_EXIT(
        {
            alarm(kBoundSeconds);
            MyProcPid = getpid();
            CreateSharedMemory();
            InitProcess();
            LWLockAcquire(SInvalLock, LW_EXCLUSIVE);
            pid_t waiter = ForkChild([] {
                /* Off the death test's pipes, which it would keep open. */
                int null = open("/dev/null", O_WRONLY);
                dup2(null, STDOUT_FILENO);
                dup2(null, STDERR_FILENO);
                close_range(3, ~0U, 0);
                InitProcess();
                LWLockAcquire(SInvalLock, LW_SHARED);
                return 0;
            });
            if (WaitUntilQueued(waiter) &&
                write(waiterPid.fds[1], &waiter, sizeof(waiter)) == ssize_t(sizeof(waiter)))
                plant_trap(SIGABRT);
            _exit(0);
        },
        testing::KilledBySignal(SIGABRT), "planted");
    pid_t waiter = 0;
    ASSERT_EQ(read(waiterPid.fds[0], &waiter, sizeof(waiter)), ssize_t(sizeof(waiter)));
    /* Before its semaphores go, which would wake it anyway. */
    bool gone = false;
    for (int i = 0; i < kBoundSeconds * 100 && !gone; i++) {
        gone = gone_or_zombie(waiter);
        if (!gone)
            usleep(10000);
    }
    EXPECT_TRUE(gone) << "the waiting child " << waiter << " outlived the test process";
    if (!gone)
        kill(waiter, SIGKILL);
    RemoveLeftoversOfCrashedServers();
}

/* A child the test kills, and a trap the test expects, are the child's
 * status for WaitChild: the test goes on. */
TEST_F(TrapTest, KillsAndExpectedTrapsAreTheChildsStatus)
{
    CreateSharedMemory();
    ZqPipe never;
    pid_t killed = ForkChild([&] { return never.wait() ? 0 : 1; });
    kill(killed, SIGKILL);
    EXPECT_EQ(WaitChild(killed), 128 + SIGKILL);

    ExpectTraps();
    pid_t trapped = ForkChild([]() -> int { plant_trap(SIGABRT); });
    EXPECT_EQ(WaitChild(trapped), 128 + SIGABRT);
}

} // namespace
