// Exit callbacks (order, limits, re-entry) and supervisor signals.
#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

#include "server/foundation/miscadmin.h"
#include "server/storage/ipc.h"
#include "tests/support/ipc_fixture.h"

namespace
{

// Leaves a trace on stderr: the registered letter, then the exit code the callback was handed, so
// 's' run with code 3 prints "s3". The death tests match this trace to check both order and code.
void say(int code, Datum arg)
{
    fprintf(stderr, "%c%d", (char)DatumGetChar(arg), code);
}

void register_order_and_exit()
{
    // The death-test child may start with callbacks copied from its parent; clearing them first
    // means only the four below can appear in the fully anchored pattern.
    on_exit_reset();
    on_proc_exit(say, CharGetDatum('p'));
    on_shmem_exit(say, CharGetDatum('s'));
    on_proc_exit(say, CharGetDatum('q'));
    on_shmem_exit(say, CharGetDatum('t'));
    proc_exit(3);
}

TEST(IpcDeathTest, CallbacksRunLastRegisteredFirstSharedMemoryFirst)
{
    EXPECT_EXIT(register_order_and_exit(), testing::ExitedWithCode(3), "^t3s3q3p3$");
}

// Calls proc_exit from inside an exit callback. Z has already printed "Z3" with the first code;
// after "Y" the nested call carries on with the callbacks still left, so X prints "X7" and the
// process ends with 7.
void exit_again(int, Datum)
{
    fprintf(stderr, "Y");
    proc_exit(7);
}

void register_reentering_callback()
{
    on_exit_reset();
    on_proc_exit(say, CharGetDatum('X'));
    on_proc_exit(exit_again, 0);
    on_proc_exit(say, CharGetDatum('Z'));
    proc_exit(3);
}

TEST(IpcDeathTest, CallbackThatExitsAgainRunsNothingTwice)
{
    EXPECT_EXIT(register_reentering_callback(), testing::ExitedWithCode(7), "^Z3YX7$");
}

void raise_error(int, Datum)
{
    elog(ERROR, "callback failed");
}

void register_failing_callback()
{
    on_exit_reset();
    IsUnderZequhub = true;
    on_proc_exit(say, CharGetDatum('A'));
    on_proc_exit(raise_error, 0);
    // Asks for code 0, but the error raised on the way out turns it into 1, which is why the
    // surviving callback prints "A1".
    proc_exit(0);
}

TEST(IpcDeathTest, ErrorDuringExitIsFatalAndTheRestStillRuns)
{
    // An error while exiting is FATAL with exit code 1; the failing callback
    // is not retried and the earlier-registered one runs once.
    EXPECT_EXIT(register_failing_callback(), testing::ExitedWithCode(1),
                "FATAL:  XX000: callback failed\n.*A1$");
}

void register_too_many(bool shmem)
{
    on_exit_reset();
    // One registration more than the 20 slots. The marker is printed only after a call returns, so
    // "[20]" directly before the FATAL text shows that the 21st call failed.
    for (int i = 0; i < 21; i++) {
        if (shmem)
            on_shmem_exit(say, CharGetDatum('.'));
        else
            on_proc_exit(say, CharGetDatum('.'));
        fprintf(stderr, "[%d]", i + 1);
    }
}

TEST(IpcDeathTest, TwentyFirstRegistrationIsFatal)
{
    EXPECT_EXIT(register_too_many(false), testing::ExitedWithCode(1),
                "\\[20\\]FATAL:  54000: out of on_proc_exit slots\n");
    EXPECT_EXIT(register_too_many(true), testing::ExitedWithCode(1),
                "\\[20\\]FATAL:  54000: out of on_shmem_exit slots\n");
}

volatile sig_atomic_t usr1_count = 0;
void count_usr1(int)
{
    usr1_count = usr1_count + 1;
}

class ZequhubSignalTest : public ZqIpcTest
{
};

TEST_F(ZequhubSignalTest, ChildRequestsReachTheSupervisorThroughSharedFlags)
{
    CreateSharedMemory();
    // The supervisor pid and the SIGUSR1 handler are process-wide, so both are saved here and put
    // back at the end for later tests.
    pid_t saved_pid = ZequhubPid;
    struct sigaction sa = {}, old = {};
    sa.sa_handler = count_usr1;
    sigaction(SIGUSR1, &sa, &old);
    usr1_count = 0;

    // A stand-alone process has no supervisor: nothing is set.
    SendZequhubSignal(ZHSIGNAL_WAKEN_ARCHIVER);
    EXPECT_FALSE(CheckZequhubSignal(ZHSIGNAL_WAKEN_ARCHIVER));
    EXPECT_EQ(usr1_count, 0);

    // This process plays the supervisor; a child asks twice for one reason
    // (the two signals may merge too): both requests merge into one, other
    // reasons stay clear.
    ZequhubPid = getpid();
    // The child inherits ZequhubPid through fork, so it must be set before this point for the
    // signals to reach this process.
    pid_t child = ForkChild([] {
        SendZequhubSignal(ZHSIGNAL_ROTATE_LOGFILE);
        SendZequhubSignal(ZHSIGNAL_ROTATE_LOGFILE);
        return 0;
    });
    EXPECT_EQ(WaitChild(child), 0);
    EXPECT_GE(usr1_count, 1);
    EXPECT_FALSE(CheckZequhubSignal(ZHSIGNAL_FLATFILES_CHANGED));
    EXPECT_TRUE(CheckZequhubSignal(ZHSIGNAL_ROTATE_LOGFILE));
    // The check above consumed the request, so asking again finds nothing.
    EXPECT_FALSE(CheckZequhubSignal(ZHSIGNAL_ROTATE_LOGFILE));

    sigaction(SIGUSR1, &old, nullptr);
    ZequhubPid = saved_pid;
}

TEST(ZequhubSignal, SupervisorAlive)
{
    pid_t saved_pid = ZequhubPid;
    ZequhubPid = getppid();
    EXPECT_TRUE(ZequhubIsAlive(true));
    ZequhubPid = getpid();
    EXPECT_FALSE(ZequhubIsAlive(true)); // not our parent
    EXPECT_TRUE(ZequhubIsAlive(false));

    pid_t child = fork();
    if (child == 0)
        _exit(0);
    // Reaping comes first because an exited but unreaped child still occupies its pid and could
    // pass for a live process.
    waitpid(child, nullptr, 0);
    ZequhubPid = child; // gone
    EXPECT_FALSE(ZequhubIsAlive(false));
    ZequhubPid = saved_pid;
}

} // namespace
