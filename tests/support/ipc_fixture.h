/*
 * Fixture for unit tests that use shared memory, semaphores and several
 * processes.
 *
 * Each test gets its own IPC keys: the fixture binds a TCP socket to a free
 * port and keeps it bound for the test, and claims the port as the
 * whole-program harness does (a file /tmp/zqtest-port.PORT naming the
 * process, tests/support/zqserver.py), so no other test run on the machine
 * (from this checkout or another) derives keys from the same port; keys are
 * port * 1000 + n.  It also gets a temporary data directory (the working
 * directory during the test, with a lock file and a database directory
 * "base/1" as DatabasePath).
 *
 * The test process plays the supervisor: CreateSharedMemory makes a private
 * segment and the semaphores under the test's keys.  ForkChild runs code in
 * a child that behaves like a backend forked by the supervisor (its own exit
 * callbacks only, IsUnderZequhub set) and ends with _exit after its
 * shared-memory exit callbacks; WaitChild collects it (killing it after a
 * timeout, so a hung child fails the test instead of the run).
 *
 * A child that traps (ends by SIGABRT, SIGSEGV, SIGBUS, SIGILL, SIGFPE,
 * SIGTRAP or SIGSYS: a failed assertion, a PANIC, a fault) may have left a
 * spinlock or lightweight lock held that the test process or another child
 * waits for, and nothing would release it.  So the fixture acts as the
 * supervisor does on such a crash: from its SIGCHLD handler it reports the
 * child and its signal on standard error, kills the test's other children,
 * removes the test's segments and semaphore sets and ends the test process
 * with status 1, failing the test at once.  A test whose children trap on
 * purpose says so first (ExpectTraps); WaitChild then returns their status.
 * The other way round, every child is killed when the test process ends
 * (PR_SET_PDEATHSIG), so a test process that traps holding a lock leaves no
 * child waiting for it.
 *
 * Tests run with fsync off; durability tests turn enableFsync back on.
 *
 * TearDown runs the shared-memory exit callbacks (detaching and removing the
 * segment and semaphore sets), then fails the test if any segment or
 * semaphore set is still there under the test's keys, and removes it.
 *
 * Before its first test a program removes what earlier runs that crashed
 * left behind: segments and semaphore sets under test keys whose creator is
 * gone (the server's own staleness rules) and whose port no live test holds
 * or claims, and their data directories.
 *
 * Death tests (EXPECT_EXIT) fork a child that inherits the test process's
 * exit callbacks; the statement must begin with BecomeChild() so that a
 * FATAL in it does not remove the parent's segment.
 */
#ifndef ZQ_TESTS_SUPPORT_IPC_FIXTURE_H
#define ZQ_TESTS_SUPPORT_IPC_FIXTURE_H

#include <functional>
#include <string>
#include <sys/types.h>

#include "tests/support/zq_test.h"

class ZqIpcTest : public testing::Test
{
  protected:
    void SetUp() override;
    void TearDown() override;

    /* Creates the segment and semaphores for maxBackends backends and
     * nbuffers shared buffers (as a stand-alone process does: a private
     * segment), in a new cluster whose log is ready for insertion (see
     * wal_fixture.h). */
    void CreateSharedMemory(int maxBackends = 8, int nbuffers = 16);

    /* Runs fn in a backend-like child; its result is the exit status (an
     * ERROR escaping fn is reported on standard error and gives 3). */
    pid_t ForkChild(const std::function<int()> &fn);
    /* The child's exit status, 128 + signal number when killed, or -1 when
     * it had to be killed after timeoutSeconds. */
    int WaitChild(pid_t pid, int timeoutSeconds = 30);

    int port() const { return port_; }
    const std::string &dataDir() const { return dataDir_; }

    /* Removes the segments and semaphore sets under the test's keys, as the
     * supervisor does after a crash (no process of the test may use them
     * any more). */
    void RemoveLeftoversOfCrashedServers();
    /* Waits (up to 30 s) until the backend with this pid sleeps in a
     * lightweight lock's queue. */
    static bool WaitUntilQueued(pid_t pid);

    /* First statement of a death test's child (see above). */
    static void BecomeChild();

    /* The test's children may trap on purpose (a PANIC the test looks
     * for): the fixture leaves their end to WaitChild (see above). */
    static void ExpectTraps();


  public:
    /* The sweep of leftovers of crashed runs (see above). */
    static void SweepLeftoversOfCrashedRuns();
    /* The virtual file layer, set up once per test program. */
    static void InitFileAccessOnce();
    /* The test process as a stand-alone backend's storage sees it: the file
     * layer, the storage manager (with its table of segments to sync at the
     * next checkpoint) and buffer access for the current NBuffers, with the
     * pins released when the shared memory goes. */
    static void InitStorageAccess();
    /* The portal table every process that runs transactions has. */
    static void EnablePortalManagerOnce();
    /* The test process (a backend with a process record) inside a
     * transaction of its own, with the test's memory context still current
     * (and a slot in the invalidation queue, taken when it has none);
     * EndTestTransaction aborts it. */
    static void BeginTestTransaction();
    static void EndTestTransaction();

  private:
    int port_ = 0;
    int portSocket_ = -1;
    int savedCwd_ = -1;
    std::string dataDir_;
};

/* Keys a test may use: port * 1000 + 1 .. port * 1000 + ZQ_TEST_IPC_KEYS. */
#define ZQ_TEST_IPC_KEYS 100

/* A pipe used to make a child and the test process wait for each other. */
struct ZqPipe {
    int fds[2] = {-1, -1};
    ZqPipe();
    ~ZqPipe();
    void signal();                       /* write one byte */
    bool wait(int timeoutSeconds = 30);  /* read one byte; false on timeout/EOF */
};

#endif
