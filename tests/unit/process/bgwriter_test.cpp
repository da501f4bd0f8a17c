// The background writer in a child process: the fsync queue fills while it
// cannot absorb and empties when it does, a waiting checkpoint request
// returns once a checkpoint started after it has ended (waiting for a
// writer still starting), SIGUSR2 ends it
// after the shutdown checkpoint with status 0 and SIGQUIT at once with
// status 1.
#include <csignal>
#include <unistd.h>

#include "server/foundation/miscadmin.h"
#include "server/process/bgwriter.h"
#include "server/storage/buffer/bufmgr.h"
#include "server/storage/file/fd.h"
#include "server/storage/proc.h"
#include "server/storage/smgr/smgr.h"
#include "server/transam/xlog.h"
#include "server/transam/zq_control.h"
#include "tests/support/cluster_fixture.h"

namespace
{

/* On a real cluster the test process is the supervisor to the writer and
 * a backend that sends it requests. */
class BgWriter : public ZqClusterTest
{
  protected:
    void SetUp() override
    {
        ZqClusterTest::SetUp();
        StartBackend();
        saved_hub_ = ZequhubPid;
        saved_env_ = IsZequhubEnvironment;
        ZequhubPid = getpid();
        IsZequhubEnvironment = true;
        IsUnderZequhub = true;
    }
    void TearDown() override
    {
        ZequhubPid = saved_hub_;
        IsZequhubEnvironment = saved_env_;
        ZqClusterTest::TearDown();
    }

    /* The writer, after delay_us of start-up work of its own. */
    pid_t StartWriter(useconds_t delay_us = 0)
    {
        return ForkChild([delay_us]() -> int {
            usleep(delay_us);
            SetProcessingMode(BootstrapProcessing);
            /* Fsync requests stay in the writer (bootstrap processing). */
            smgrinit();
            InitDummyProcess(DUMMY_PROC_BGWRITER);
            InitXLOGAccess();
            BackgroundWriterMain();
        });
    }

    /* Queues requests until one is refused; the number accepted. */
    static int FillQueue(uint32 firstSegment)
    {
        RelFileNode node = {1663, 1, 16384};
        int accepted = 0;
        while (ForwardFsyncRequest(node, firstSegment + accepted))
            accepted++;
        return accepted;
    }

    /* Until the writer has taken its place (a request is accepted). */
    static bool WaitUntilAccepting()
    {
        RelFileNode node = {1663, 1, 16384};
        for (int i = 0; i < 3000; i++) {
            if (ForwardFsyncRequest(node, 0))
                return true;
            usleep(10000);
        }
        return false;
    }

    pid_t saved_hub_;
    bool saved_env_;
};

TEST_F(BgWriter, QueueCheckpointAndShutdown)
{
    RelFileNode node = {1663, 1, 16384};
    // No writer yet: the caller must sync the segment itself.
    EXPECT_FALSE(ForwardFsyncRequest(node, 0));

    pid_t writer = StartWriter();
    ASSERT_TRUE(WaitUntilAccepting());

    // A stopped writer absorbs nothing: the queue holds NBuffers requests
    // (the first may have been absorbed before the stop).
    ASSERT_EQ(kill(writer, SIGSTOP), 0);
    int accepted = FillQueue(1);
    EXPECT_TRUE(accepted == NBuffers || accepted == NBuffers - 1) << accepted;
    EXPECT_FALSE(ForwardFsyncRequest(node, 99));
    ASSERT_EQ(kill(writer, SIGCONT), 0);
    EXPECT_TRUE(WaitUntilAccepting());

    // Returns once a checkpoint requested now has been made.
    RequestCheckpoint(true, false);
    RequestCheckpoint(true, true);

    ASSERT_EQ(kill(writer, SIGUSR2), 0);
    EXPECT_EQ(WaitChild(writer), 0);
    EXPECT_EQ(ControlFile->state, CLUSTER_SHUT_DOWN);
    EXPECT_FALSE(ForwardFsyncRequest(node, 0));
}

// Right after recovery the supervisor starts the writer and accepts
// sessions at once: a session's waiting request may come before the writer
// has taken its place, and waits for it instead of failing.
TEST_F(BgWriter, WaitingRequestWaitsForAStartingWriter)
{
    pid_t writer = StartWriter(300 * 1000);
    ErrorData *error = zq_catch_error([] { RequestCheckpoint(true, false); });
    EXPECT_EQ(error, nullptr) << error->message;
    ASSERT_EQ(kill(writer, SIGUSR2), 0);
    EXPECT_EQ(WaitChild(writer), 0);
}

TEST_F(BgWriter, QuitEndsAtOnce)
{
    pid_t writer = StartWriter();
    ASSERT_TRUE(WaitUntilAccepting());
    ASSERT_EQ(kill(writer, SIGQUIT), 0);
    EXPECT_EQ(WaitChild(writer), 1);
}

} // namespace
