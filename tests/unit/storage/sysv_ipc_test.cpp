// System V segments and semaphore sets: keys, recycling of stale ones, the
// in-use test, the semaphore pool and interrupted waits.
#include <arpa/inet.h>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <sys/ipc.h>
#include <sys/sem.h>
#include <sys/shm.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <netinet/in.h>
#include <string>
#include <unistd.h>

#include "server/foundation/datadir.h"
#include "server/foundation/miscadmin.h"
#include "server/process/zq_sema.h"
#include "server/process/zq_shmem.h"
#include "server/storage/ipc.h"
#include "tests/support/ipc_fixture.h"

namespace
{

constexpr Size SEGMENT_SIZE = 65536;

class SysvIpcTest : public ZqIpcTest
{
  protected:
    key_t key(int n) const { return key_t(port()) * 1000 + n; }

    /* A child that makes a segment and a semaphore set under the first
     * keys of the port (the test's own by default) and dies without
     * removing them, as a crashed server would. */
    void LeaveStaleSegmentAndSemaphores(int onPort = 0)
    {
        int p = onPort != 0 ? onPort : port();
        pid_t child = ForkChild([p] {
            ZQSharedMemoryCreate(SEGMENT_SIZE, false, p);
            ZQReserveSemaphores(1, p);
            ZQSemaphore sema;
            ZQSemaphoreCreate(&sema);
            _exit(0); // no exit callbacks: the set and the segment stay
            return 1;
        });
        ASSERT_EQ(WaitChild(child), 0);
        ASSERT_GE(shmget(key_t(p) * 1000 + 1, 0, 0), 0);
        ASSERT_GE(semget(key_t(p) * 1000 + 1, 0, 0), 0);
    }
};

/* The pid in a port's claim file, or 0 when there is none. */
long SysvClaimOwner(int port)
{
    long pid = 0;
    FILE *f = fopen(("/tmp/zqtest-port." + std::to_string(port)).c_str(), "r");
    if (f != nullptr) {
        if (fscanf(f, "%ld", &pid) != 1)
            pid = 0;
        fclose(f);
    }
    return pid;
}

/* A loopback port nobody had bound a moment ago (left unbound). */
int SysvUnboundPort()
{
    int sock = socket(AF_INET, SOCK_STREAM, 0);
    struct sockaddr_in addr = {};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof(addr);
    int port = -1;
    if (bind(sock, reinterpret_cast<sockaddr *>(&addr), sizeof(addr)) == 0 &&
        getsockname(sock, reinterpret_cast<sockaddr *>(&addr), &len) == 0)
        port = ntohs(addr.sin_port);
    close(sock);
    return port;
}

/* The whole-program harness claims a server's port with a file and keeps
 * it while nothing listens (set-up programs, a server stopped between
 * starts), and its servers' keys derive from the port as ours do: the
 * fixture claims its own port the same way, and the sweep of crashed runs'
 * leftovers spares a port someone claims (it used to remove a live test's
 * stopped server's segment, and a unit test could take that server's port
 * and meet its segments at the end of the test). */
TEST_F(SysvIpcTest, PortsClaimedByOtherTestsAreLeftAlone)
{
    EXPECT_EQ(SysvClaimOwner(port()), getpid()) << "the test's own port is claimed";

    int other = SysvUnboundPort();
    ASSERT_GT(other, 0);
    std::string claim = "/tmp/zqtest-port." + std::to_string(other);
    FILE *f = fopen(claim.c_str(), "wx");
    ASSERT_NE(f, nullptr);
    fprintf(f, "%d", int(getpid()));
    fclose(f);
    LeaveStaleSegmentAndSemaphores(other);
    key_t first = key_t(other) * 1000 + 1;
    SweepLeftoversOfCrashedRuns();
    EXPECT_GE(shmget(first, 0, 0), 0) << "a claimed port's segment stays";
    EXPECT_GE(semget(first, 0, 0), 0) << "a claimed port's semaphores stay";

    // Once the claim is gone, they are a crashed run's leftovers.
    unlink(claim.c_str());
    SweepLeftoversOfCrashedRuns();
    EXPECT_LT(shmget(first, 0, 0), 0);
    EXPECT_LT(semget(first, 0, 0), 0);
    if (shmget(first, 0, 0) >= 0)
        shmctl(shmget(first, 0, 0), IPC_RMID, nullptr);
    if (semget(first, 0, 0) >= 0)
        semctl(semget(first, 0, 0), 0, IPC_RMID);
}

TEST_F(SysvIpcTest, StaleSegmentAndSemaphoresOfADeadCreatorAreRecycled)
{
    LeaveStaleSegmentAndSemaphores();
    int oldShmId = shmget(key(1), 0, 0);
    int oldSemId = semget(key(1), 0, 0);

    ZQSharedMemoryHeader *hdr = ZQSharedMemoryCreate(SEGMENT_SIZE, false, port());
    EXPECT_EQ(UsedShmemSegID, (unsigned long)key(1));
    EXPECT_NE(shmget(key(1), 0, 0), oldShmId) << "a new segment under the same key";
    EXPECT_EQ(hdr->magic, ZQShmemMagic);
    EXPECT_EQ(hdr->creatorPID, getpid());
    EXPECT_EQ(hdr->totalsize, SEGMENT_SIZE);

    ZQReserveSemaphores(1, port());
    ZQSemaphore sema;
    ZQSemaphoreCreate(&sema);
    EXPECT_EQ(semget(key(1), 0, 0), sema.semId);
    EXPECT_NE(sema.semId, oldSemId);
    // The marker names this process as the creator.
    EXPECT_EQ(IpcSemaphoreGetValue(sema.semId, ZQ_SEMAS_PER_SET), ZQ_SEMA_MAGIC);
    EXPECT_EQ(IpcSemaphoreGetLastPID(sema.semId, ZQ_SEMAS_PER_SET), getpid());
    EXPECT_EQ(IpcSemaphoreGetValue(sema.semId, sema.semNum), 1);

    // The segment's key and id are in the lock file's third line.
    FILE *f = fopen(DIRECTORY_LOCK_FILE, "r");
    ASSERT_NE(f, nullptr);
    char line[256];
    fgets(line, sizeof(line), f);
    fgets(line, sizeof(line), f);
    ASSERT_NE(fgets(line, sizeof(line), f), nullptr);
    fclose(f);
    char want[64];
    snprintf(want, sizeof(want), "%9lu %9lu\n", (unsigned long)key(1),
             (unsigned long)shmget(key(1), 0, 0));
    EXPECT_STREQ(line, want);
}

TEST_F(SysvIpcTest, KeysOfLiveOrForeignOwnersAreSkipped)
{
    // A segment without our magic number under the first key.
    int foreign = shmget(key(1), 4096, IPC_CREAT | IPC_EXCL | 0600);
    ASSERT_GE(foreign, 0);
    ZQSharedMemoryCreate(SEGMENT_SIZE, false, port());
    EXPECT_EQ(UsedShmemSegID, (unsigned long)key(2));
    EXPECT_GE(shmget(key(1), 0, 0), 0) << "the foreign segment is left alone";
    shmctl(foreign, IPC_RMID, nullptr);
    shmem_exit(0);
    on_exit_reset();

    // A live creator (this very test's child, waiting) keeps its key.
    ZqPipe release;
    ZqPipe created;
    pid_t child = ForkChild([&] {
        ZQSharedMemoryCreate(SEGMENT_SIZE, false, port());
        ZQReserveSemaphores(1, port());
        ZQSemaphore sema;
        ZQSemaphoreCreate(&sema);
        created.signal();
        return release.wait() ? 0 : 1; // exit callbacks then remove both
    });
    ASSERT_TRUE(created.wait());
    ZQSharedMemoryCreate(SEGMENT_SIZE, false, port());
    EXPECT_EQ(UsedShmemSegID, (unsigned long)key(2));
    ZQReserveSemaphores(1, port());
    ZQSemaphore sema;
    ZQSemaphoreCreate(&sema);
    EXPECT_EQ(semget(key(2), 0, 0), sema.semId);
    release.signal();
    EXPECT_EQ(WaitChild(child), 0);
}

TEST_F(SysvIpcTest, PrivateSegmentsNeverRemoveAnother)
{
    LeaveStaleSegmentAndSemaphores();
    int stale = shmget(key(1), 0, 0);
    ZQSharedMemoryCreate(SEGMENT_SIZE, true, port());
    EXPECT_EQ(UsedShmemSegID, (unsigned long)key(2));
    EXPECT_EQ(shmget(key(1), 0, 0), stale);
    shmctl(stale, IPC_RMID, nullptr);
    semctl(semget(key(1), 0, 0), 0, IPC_RMID);
}

TEST_F(SysvIpcTest, InUseTestIsConservative)
{
    ZQSharedMemoryCreate(SEGMENT_SIZE, false, port());
    int ours = shmget(key(1), 0, 0);
    EXPECT_TRUE(ZQSharedMemoryIsInUse(key(1), ours)) << "attached, of this data directory";

    // The same segment seen from another data directory.
    char *savedDataDir = strdup(DataDir);
    SetDataDir("/");
    EXPECT_FALSE(ZQSharedMemoryIsInUse(key(1), ours));
    SetDataDir(savedDataDir);
    free(savedDataDir);

    // Nobody attached; and a segment that no longer exists.
    int idle = shmget(key(50), 4096, IPC_CREAT | IPC_EXCL | 0600);
    ASSERT_GE(idle, 0);
    EXPECT_FALSE(ZQSharedMemoryIsInUse(key(50), idle));
    shmctl(idle, IPC_RMID, nullptr);
    EXPECT_FALSE(ZQSharedMemoryIsInUse(key(50), idle));

    ZQSharedMemoryDetach();
    EXPECT_EQ(UsedShmemSegAddr, nullptr);
}

TEST_F(SysvIpcTest, SemaphorePoolHandsOutSetsOf16)
{
    ZQReserveSemaphores(33, port());
    ZQSemaphore semas[48];
    for (auto &s : semas)
        ZQSemaphoreCreate(&s);
    // Three sets of 17 (16 and the marker), under the first three keys.
    for (int set = 0; set < 3; set++) {
        int semId = semget(key(set + 1), 0, 0);
        ASSERT_GE(semId, 0);
        EXPECT_EQ(semas[set * 16].semId, semId);
        EXPECT_EQ(semas[set * 16 + 15].semNum, 15);
        struct semid_ds ds;
        ASSERT_EQ(semctl(semId, 0, IPC_STAT, &ds), 0);
        EXPECT_EQ(ds.sem_nsems, 17u);
    }
    EXPECT_DEATH(
        {
            BecomeChild();
            ZQSemaphore extra;
            ZQSemaphoreCreate(&extra);
        },
        "PANIC:  XX000: too many semaphores created");

    ZQSemaphore &s = semas[0];
    EXPECT_TRUE(ZQSemaphoreTryLock(&s)); // created at 1
    EXPECT_FALSE(ZQSemaphoreTryLock(&s));
    ZQSemaphoreUnlock(&s);
    ZQSemaphoreUnlock(&s);
    EXPECT_EQ(IpcSemaphoreGetValue(s.semId, s.semNum), 2);
    ZQSemaphoreReset(&s);
    EXPECT_FALSE(ZQSemaphoreTryLock(&s));
}

volatile sig_atomic_t usr2_seen = 0;
int usr2_report_fd = -1;
void note_usr2(int)
{
    usr2_seen = 1;
    char c = 's';
    (void)!write(usr2_report_fd, &c, 1); // async-signal-safe report to the parent
}

/* True once the process sleeps in the kernel (state S in /proc), within
 * about ten seconds. */
bool sleeps_in_kernel(pid_t pid)
{
    for (int i = 0; i < 10000; i++) {
        char path[64];
        snprintf(path, sizeof(path), "/proc/%d/stat", int(pid));
        FILE *f = fopen(path, "r");
        char state = '?';
        if (f != nullptr) {
            /* "pid (comm) state ...": the state follows the last ')'. */
            char buf[512];
            size_t n = fread(buf, 1, sizeof(buf) - 1, f);
            fclose(f);
            buf[n] = '\0';
            const char *p = strrchr(buf, ')');
            if (p != nullptr && p[1] == ' ')
                state = p[2];
        }
        if (state == 'S')
            return true;
        usleep(1000);
    }
    return false;
}

TEST_F(SysvIpcTest, WaitInterruptedByASignalResumesWaiting)
{
    ZQReserveSemaphores(1, port());
    ZQSemaphore sema;
    ZQSemaphoreCreate(&sema);
    ZQSemaphoreReset(&sema);

    ZqPipe asleep, handled, done;
    pid_t child = ForkChild([&] {
        usr2_report_fd = handled.fds[1];
        struct sigaction sa = {};
        sa.sa_handler = note_usr2; // no SA_RESTART: semop returns EINTR
        sigaction(SIGUSR2, &sa, nullptr);
        asleep.signal();
        ZQSemaphoreLock(&sema, true);
        done.signal();
        return usr2_seen ? 0 : 1;
    });
    ASSERT_TRUE(asleep.wait());
    // The signal lands while the child sleeps in its wait; once the child
    // reports it handled, it must go back to sleep until the post.
    ASSERT_TRUE(sleeps_in_kernel(child));
    kill(child, SIGUSR2);
    ASSERT_TRUE(handled.wait());
    ASSERT_TRUE(sleeps_in_kernel(child));
    EXPECT_FALSE(done.wait(0)) << "woke without a post";
    ZQSemaphoreUnlock(&sema);
    EXPECT_TRUE(done.wait());
    EXPECT_EQ(WaitChild(child), 0);
}

} // namespace
