// Process records (taking, refusing, reusing) and the interval timer.
#include <csignal>
#include <sys/time.h>
#include <unistd.h>

#include "server/foundation/miscadmin.h"
#include "server/process/zqsignal.h"
#include "server/storage/proc.h"
#include "server/storage/procarray.h"
#include "tests/support/ipc_fixture.h"

namespace
{

class ProcTest : public ZqIpcTest
{
  protected:
    void TearDown() override
    {
        disable_sig_alarm(true);
        SigAlarmPending = 0;
        InterruptPending = false;
        QueryCancelPending = false;
        wzsignal(SIGALRM, SIG_DFL);
        ZqIpcTest::TearDown();
    }
};

TEST_F(ProcTest, NinthBackendIsRefusedAndAFreedRecordIsReused)
{
    CreateSharedMemory(8);
    ZqPipe ready, release[8], record;
    pid_t children[8];
    for (int i = 0; i < 8; i++) {
        children[i] = ForkChild([&, i] {
            InitProcess();
            ZQPROC *me = MyProc;
            if (i == 0 && write(record.fds[1], &me, sizeof(me)) != sizeof(me))
                return 2;
            ready.signal();
            return release[i].wait() ? 0 : 1;
        });
        ASSERT_TRUE(ready.wait());
    }
    EXPECT_FALSE(HaveNFreeProcs(1));
    EXPECT_EQ(CountDBBackends(MyDatabaseId), 8);

    EXPECT_EXIT(
        {
            BecomeChild();
            InitProcess();
        },
        testing::ExitedWithCode(0), "FATAL:  53300: sorry, too many clients already");

    ZQPROC *firstRecord = nullptr;
    ASSERT_EQ(read(record.fds[0], &firstRecord, sizeof(firstRecord)), ssize_t(sizeof(firstRecord)));
    release[0].signal();
    EXPECT_EQ(WaitChild(children[0]), 0);
    EXPECT_TRUE(HaveNFreeProcs(1));
    EXPECT_FALSE(HaveNFreeProcs(2));

    InitProcess();
    EXPECT_EQ(MyProc, firstRecord);
    EXPECT_EQ(MyProc->pid, getpid());
    EXPECT_EQ(BackendPidGetProc(getpid()), MyProc);
    EXPECT_ZQ_ERROR(InitProcess(), ERRCODE_INTERNAL_ERROR, "you already exist");

    for (int i = 1; i < 8; i++) {
        release[i].signal();
        EXPECT_EQ(WaitChild(children[i]), 0);
    }
}

TEST_F(ProcTest, DummyRecordsBelongToOneProcessEach)
{
    CreateSharedMemory();
    InitDummyProcess(DUMMY_PROC_BGWRITER);
    EXPECT_EQ(MyProc->pid, getpid());
    EXPECT_EQ(BackendPidGetProc(getpid()), nullptr) << "not in the process array";
    EXPECT_EXIT(
        {
            BecomeChild();
            InitDummyProcess(DUMMY_PROC_BGWRITER);
        },
        testing::ExitedWithCode(0),
        "FATAL:  XX000: DummyProc\\[1\\] is in use by PID " + std::to_string(getpid()));
}

TEST_F(ProcTest, DeadlockTimerBehindTheStatementTimerArmsNothing)
{
    CreateSharedMemory();
    ASSERT_TRUE(enable_sig_alarm(500, true));
    ASSERT_TRUE(enable_sig_alarm(1000, false));
    struct itimerval armed;
    getitimer(ITIMER_REAL, &armed);
    EXPECT_EQ(armed.it_value.tv_sec, 0) << "only the statement timer (500 ms) is armed";
    EXPECT_GT(armed.it_value.tv_usec, 0);

    // A deadlock timer due first replaces it for a while; disarming the
    // deadlock timer puts the statement timer back for the rest.
    ASSERT_TRUE(enable_sig_alarm(100, false));
    getitimer(ITIMER_REAL, &armed);
    EXPECT_LE(armed.it_value.tv_usec, 100000);
    ASSERT_TRUE(disable_sig_alarm(false));
    getitimer(ITIMER_REAL, &armed);
    EXPECT_GT(armed.it_value.tv_usec, 100000);

    ASSERT_TRUE(disable_sig_alarm(true));
    getitimer(ITIMER_REAL, &armed);
    EXPECT_EQ(armed.it_value.tv_sec, 0);
    EXPECT_EQ(armed.it_value.tv_usec, 0);
}

TEST_F(ProcTest, StatementTimeoutCancelsASleepOnTheSemaphore)
{
    CreateSharedMemory();
    InitProcess();
    wzsignal(SIGALRM, handle_sig_alarm);
    ASSERT_TRUE(enable_sig_alarm(50, true));
    ASSERT_TRUE(enable_sig_alarm(1000, false)); // a lock wait's deadlock timer
    // Nobody posts the semaphore: only the timer ends the wait, with the
    // statement-timeout cancel raised from normal code.  (Like every caller,
    // the loop sleeps again after a wake-up for nothing.)
    EXPECT_ZQ_ERROR(
        {
            for (;;)
                ProcWaitForSignal();
        },
        ERRCODE_QUERY_CANCELED, "canceling statement due to statement timeout");
    EXPECT_TRUE(cancel_from_timeout);
    EXPECT_FALSE(ImmediateInterruptOK);

    // A user's cancel is told apart.
    ASSERT_TRUE(disable_sig_alarm(true));
    EXPECT_FALSE(cancel_from_timeout);
    QueryCancelPending = true;
    InterruptPending = true;
    EXPECT_ZQ_ERROR(ProcWaitForSignal(), ERRCODE_QUERY_CANCELED,
                    "canceling statement due to user request");

    // Posted by another process: the sleep ends normally.  (Posts the timer
    // left behind are dropped first; a statement timeout guards the test.)
    ProcCancelWaitForSignal();
    pid_t me = getpid();
    pid_t child = ForkChild([me] {
        InitProcess();
        ProcSendSignal(me);
        return 0;
    });
    ASSERT_TRUE(enable_sig_alarm(30000, true));
    ProcWaitForSignal();
    EXPECT_EQ(WaitChild(child), 0);
}

} // namespace
