// The shared invalidation queue: delivery, overflow and reset, the 70% mark,
// registration limits and renumbering.
#include <csignal>
#include <vector>

#include "server/foundation/miscadmin.h"
#include "server/storage/lmgr/lock.h"
#include "server/storage/lwlock.h"
#include "server/storage/ipc.h"
#include "server/storage/proc.h"
#include "server/storage/sinvaladt.h"
#include "server/transam/transam.h"
#include "server/transam/varsup.h"
#include "tests/support/ipc_fixture.h"

namespace
{

// Sends numbered messages through the shared invalidation queue and checks which of them a reader
// gets. send_range puts them in; receive drains them through two callbacks that fill received and
// resets, which the tests then compare. A process must register with
// InitBackendSharedInvalidationState before it reads, and gets only what was sent after that.
// These variables are ordinary globals, so a forked child fills its own copies and reports through
// its exit code.
std::vector<uint32> received;
int resets = 0;

void collect(SharedInvalidMessage *msg)
{
    received.push_back(msg->words[1]);
}
void count_reset()
{
    resets++;
}

SharedInvalidMessage message(uint32 n)
{
    SharedInvalidMessage msg = {};
    msg.id = -1;
    // The number travels in words[1], where collect reads it back.
    msg.words[1] = n;
    return msg;
}

void send_range(uint32 from, uint32 to)
{
    // The end is not sent: send_range(0, 3) sends 0, 1 and 2.
    for (uint32 n = from; n < to; n++) {
        SharedInvalidMessage msg = message(n);
        SendSharedInvalidMessage(&msg);
    }
}

void receive()
{
    // Cleared first, so that the results describe this one read and nothing earlier.
    received.clear();
    resets = 0;
    ReceiveSharedInvalidMessages(collect, count_reset);
}

// Written from a signal handler, hence the type.
volatile sig_atomic_t wakeups = 0;
void count_wakeup(int)
{
    wakeups = wakeups + 1;
}

class SInvalTest : public ZqIpcTest
{
};

TEST_F(SInvalTest, BackendsSeeMessagesSentAfterTheyRegistered)
{
    CreateSharedMemory();
    InitBackendSharedInvalidationState();
    EXPECT_EQ(MyBackendId, 1);
    send_range(0, 3);

    ZqPipe registered, sent;
    pid_t child = ForkChild([&] {
        InitBackendSharedInvalidationState();
        registered.signal();
        if (!sent.wait())
            return 1;
        receive();
        // 0 to 2 were sent before this child registered, so it starts at 3. The two pipes fix the
        // order: register, send, read.
        return (MyBackendId == 2 && received == std::vector<uint32>{3, 4} && resets == 0) ? 0 : 2;
    });
    ASSERT_TRUE(registered.wait());
    send_range(3, 5);
    sent.signal();
    EXPECT_EQ(WaitChild(child), 0);

    receive();
    // The sender is a reader too and gets its own messages, including those sent before the child
    // came.
    EXPECT_EQ(received, (std::vector<uint32>{0, 1, 2, 3, 4}));
    receive();
    EXPECT_TRUE(received.empty());
}

TEST_F(SInvalTest, SlowReaderIsResetOnceWhenTheRingOverflows)
{
    CreateSharedMemory();
    InitBackendSharedInvalidationState();
    send_range(0, MAXNUMMESSAGES); // the ring is full now
    // One message too many: this process has read nothing yet, so it is itself the slow reader
    // that loses its place.
    send_range(MAXNUMMESSAGES, MAXNUMMESSAGES + 1);

    receive();
    EXPECT_EQ(resets, 1);
    EXPECT_TRUE(received.empty()) << "the dropped messages are covered by the reset";
    send_range(7, 9);
    receive();
    EXPECT_EQ(resets, 0);
    EXPECT_EQ(received, (std::vector<uint32>{7, 8}));
}

TEST_F(SInvalTest, SeventyPercentMarkAsksTheSupervisorOncePerPass)
{
    CreateSharedMemory();
    InitBackendSharedInvalidationState();
    struct sigaction sa = {}, old = {};
    sa.sa_handler = count_wakeup;
    sigaction(SIGUSR1, &sa, &old);
    pid_t savedZequhub = ZequhubPid;
    // The request to the supervisor now arrives here as SIGUSR1, where count_wakeup counts it.
    ZequhubPid = getpid(); // we play the supervisor too
    IsUnderZequhub = true;
    wakeups = 0;

    send_range(0, MAXNUMMESSAGES - 10);
    // The sends went well past the mark, yet only the one that crossed it signalled.
    EXPECT_EQ(wakeups, 1);
    EXPECT_TRUE(CheckZequhubSignal(ZHSIGNAL_WAKEN_CHILDREN));
    // Reading everything starts a new pass, so that the mark can signal again.
    receive();
    EXPECT_EQ(received.size(), size_t(MAXNUMMESSAGES - 10));
    send_range(0, SIG_THRESHOLD);
    EXPECT_EQ(wakeups, 1) << "just below the mark";
    // The message after the first SIG_THRESHOLD of this pass is the one that signals.
    send_range(0, 1);
    EXPECT_EQ(wakeups, 2);

    // These globals and the handler belong to the test process and would carry over into later
    // tests.
    IsUnderZequhub = false;
    ZequhubPid = savedZequhub;
    sigaction(SIGUSR1, &old, nullptr);
}

TEST_F(SInvalTest, OneMoreBackendThanSlotsIsRefused)
{
    CreateSharedMemory(2);
    ZqPipe ready, release;
    pid_t first = ForkChild([&] {
        InitBackendSharedInvalidationState();
        ready.signal();
        return release.wait() ? 0 : 1;
    });
    // Waiting here makes sure the child has slot 1 before this process registers and takes slot 2,
    // the last one.
    ASSERT_TRUE(ready.wait());
    InitBackendSharedInvalidationState();
    EXPECT_EQ(MyBackendId, 2);
    EXPECT_EXIT(
        {
            BecomeChild();
            InitBackendSharedInvalidationState();
        },
        testing::ExitedWithCode(0), "FATAL:  53300: sorry, too many clients already");
    release.signal();
    EXPECT_EQ(WaitChild(first), 0);

    // The freed slot is the first one, and is taken again.
    pid_t again = ForkChild([] {
        InitBackendSharedInvalidationState();
        return MyBackendId == 1 ? 0 : 1;
    });
    EXPECT_EQ(WaitChild(again), 0);
}

TEST_F(SInvalTest, CatchUpRequestIsNotedAndServedInNormalCode)
{
    CreateSharedMemory();
    // Serving the request runs a transaction: a backend's set-up, and the
    // next xid start-up would have set.
    ShmemVariableCache->nextXid = FirstNormalTransactionId;
    ZqCacheGrowthAllowed ownLocks(LockMethodLocalHash[DEFAULT_LOCKMETHOD]->hcxt);
    InitProcess();
    InitBackendSharedInvalidationState();
    EnablePortalManagerOnce();
    // Busy: the handler only notes the request.
    CatchupInterruptHandler(SIGUSR1);
    EXPECT_EQ(catchupInterruptOccurred, 1);
    EXPECT_EQ(catchupInterruptEnabled, 0);
    // Going idle serves it first; reading the queue also counts as served.
    EnableCatchupInterrupt();
    EXPECT_EQ(catchupInterruptOccurred, 0);
    EXPECT_EQ(catchupInterruptEnabled, 1);
    // The return value says whether catch-up was enabled before the call, so a second call in a
    // row gives false.
    EXPECT_TRUE(DisableCatchupInterrupt());
    EXPECT_FALSE(DisableCatchupInterrupt());
    CatchupInterruptHandler(SIGUSR1);
    receive();
    EXPECT_EQ(catchupInterruptOccurred, 0);
}

TEST_F(SInvalTest, MessageNumbersAreLoweredWithoutLoss)
{
    CreateSharedMemory();
    InitBackendSharedInvalidationState();
    // As if 16777214 messages had passed already.
    SISeg *seg = shmInvalBuffer;
    // All three numbers move together: the queue must look empty, with this reader neither behind
    // nor ahead of it.
    seg->minMsgNum = seg->maxMsgNum = MSGNUMWRAPAROUND - 2;
    seg->procState[MyBackendId - 1].nextMsgNum = MSGNUMWRAPAROUND - 2;

    send_range(0, 5);
    receive();
    EXPECT_EQ(received, (std::vector<uint32>{0, 1, 2, 3, 4}));
    // Five messages bring the numbers to 16777214 + 5 = 16777219, past the wrap point of 16777216.
    // Lowering by that amount leaves 3, for the limits and the reader's position alike, so nothing
    // is skipped or read twice.
    EXPECT_EQ(seg->minMsgNum, 3);
    EXPECT_EQ(seg->maxMsgNum, 3);
    EXPECT_EQ(seg->procState[MyBackendId - 1].nextMsgNum, 3);
    // Sending and reading carry on from the lowered numbers.
    send_range(5, 6);
    receive();
    EXPECT_EQ(received, (std::vector<uint32>{5}));
}

} // namespace
