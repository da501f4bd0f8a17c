/*
 * The shared-memory test fixture (see ipc_fixture.h).
 */
#include "tests/support/ipc_fixture.h"

#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ipc.h>
#include <sys/prctl.h>
#include <sys/sem.h>
#include <sys/shm.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "server/foundation/copydir.h"
#include "server/foundation/datadir.h"
#include "server/foundation/guc.h"
#include "server/foundation/memutils.h"
#include "server/foundation/miscadmin.h"
#include "server/process/portal.h"
#include "server/process/fork_process.h"
#include "server/process/zq_sema.h"
#include "server/process/zq_shmem.h"
#include "server/storage/ipc.h"
#include "server/storage/buffer/bufmgr.h"
#include "server/storage/file/fd.h"
#include "server/storage/ipci.h"
#include "server/storage/lmgr/lock.h"
#include "server/storage/lwlock.h"
#include "server/storage/proc.h"
#include "server/storage/procarray.h"
#include "server/storage/sinval.h"
#include "server/storage/smgr/smgr.h"
#include "server/transam/xact.h"
#include "server/transam/xlog.h"
#include "tests/support/wal_fixture.h"

namespace {

/* Binds sock to the loopback address and port (0: the kernel's choice). */
bool bind_loopback(int sock, uint16_t port)
{
    struct sockaddr_in addr = {};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(port);
    return bind(sock, reinterpret_cast<sockaddr *>(&addr), sizeof(addr)) == 0;
}

bool process_is_gone(long pid)
{
    return pid > 0 && kill(pid_t(pid), 0) != 0 && errno == ESRCH;
}

/* The first number in a file, or 0. */
long read_pid(const std::string &path)
{
    FILE *f = fopen(path.c_str(), "r");
    long pid = 0;
    if (f != nullptr) {
        if (fscanf(f, "%ld", &pid) != 1)
            pid = 0;
        fclose(f);
    }
    return pid;
}

/* The whole-program harness (tests/support/zqserver.py) claims the port of
 * each server it makes with this file, naming its process, for the rest of
 * its run: its servers and set-up programs derive their System V keys from
 * the port even while nothing listens on it (a server being set up,
 * stopped or restarted).  This fixture claims its ports the same way. */
std::string port_claim_path(int port)
{
    return "/tmp/zqtest-port." + std::to_string(port);
}

/* The live process that claims the port, or 0. */
long port_claim_owner(int port)
{
    long owner = read_pid(port_claim_path(port));
    return owner != 0 && !process_is_gone(owner) ? owner : 0;
}

/* Claims the port for this process; false when another has it.  The claim
 * file appears with its content (a link to a file written first), so no
 * one reads it empty; a claim of a process that has ended is removed, and
 * the caller tries another port. */
bool claim_port(int port)
{
    std::string path = port_claim_path(port);
    std::string tmp = path + ".new." + std::to_string(getpid());
    FILE *f = fopen(tmp.c_str(), "w");
    if (f == nullptr)
        return false;
    fprintf(f, "%d", int(getpid()));
    fclose(f);
    chmod(tmp.c_str(), 0644);
    bool claimed = link(tmp.c_str(), path.c_str()) == 0;
    unlink(tmp.c_str());
    if (!claimed && errno == EEXIST && port_claim_owner(port) == 0)
        unlink(path.c_str());
    return claimed;
}

void release_port(int port)
{
    if (read_pid(port_claim_path(port)) == getpid())
        unlink(port_claim_path(port).c_str());
}

/* A free loopback port, bound to *sockOut (the port is ours while it stays
 * bound) and claimed (see port_claim_path); -1 when none is found. */
int reserve_port(int *sockOut)
{
    std::vector<int> refused; /* kept bound so the kernel offers others */
    int port = -1;
    for (int attempt = 0; attempt < 100 && port < 0; attempt++) {
        int sock = socket(AF_INET, SOCK_STREAM, 0);
        if (sock < 0)
            break;
        struct sockaddr_in addr = {};
        socklen_t len = sizeof(addr);
        if (!bind_loopback(sock, 0) ||
            getsockname(sock, reinterpret_cast<sockaddr *>(&addr), &len) != 0) {
            close(sock);
            break;
        }
        if (claim_port(ntohs(addr.sin_port))) {
            port = ntohs(addr.sin_port);
            *sockOut = sock;
        } else {
            refused.push_back(sock);
        }
    }
    for (int sock : refused)
        close(sock);
    return port;
}

/* Removes what is left under the test's keys; returns a description of it. */
std::string remove_leftovers(int port)
{
    std::string found;
    for (int n = 1; n <= ZQ_TEST_IPC_KEYS; n++) {
        key_t key = key_t(port) * 1000 + n;
        int shmid = shmget(key, 0, 0);
        if (shmid >= 0) {
            found += " segment " + std::to_string(key);
            shmctl(shmid, IPC_RMID, nullptr);
        }
        int semid = semget(key, 0, 0);
        if (semid >= 0) {
            found += " semaphores " + std::to_string(key);
            semctl(semid, 0, IPC_RMID);
        }
    }
    return found;
}

/* True while some test (of any process) holds the key's port: a live
 * process claims it, or a bind to it fails.  Such a test may have left a
 * "stale" segment on purpose. */
bool port_is_held(long key)
{
    if (port_claim_owner(int(key / 1000)) != 0)
        return true;
    int sock = socket(AF_INET, SOCK_STREAM, 0);
    if (sock < 0)
        return true;
    bool held = !bind_loopback(sock, uint16_t(key / 1000));
    close(sock);
    return held;
}

/* Keys of this fixture: port * 1000 + n for a port a socket can be bound
 * to, n up to ZQ_TEST_IPC_KEYS. */
bool is_test_key(long key)
{
    return key / 1000 >= 1024 && key / 1000 <= 65535 && key % 1000 >= 1 &&
           key % 1000 <= ZQ_TEST_IPC_KEYS;
}

void sweep_stale_segments()
{
    FILE *f = fopen("/proc/sysvipc/shm", "r");
    if (f == nullptr)
        return;
    char line[512];
    fgets(line, sizeof(line), f); /* header */
    long key, shmid, perms, size, cpid, lpid, nattch;
    while (fgets(line, sizeof(line), f) != nullptr) {
        if (sscanf(line, "%ld %ld %lo %ld %ld %ld %ld", &key, &shmid, &perms, &size, &cpid, &lpid,
                   &nattch) != 7 ||
            !is_test_key(key) || nattch != 0 || port_is_held(key))
            continue;
        void *addr = shmat(int(shmid), nullptr, SHM_RDONLY);
        if (addr == (void *)-1)
            continue;
        const ZQSharedMemoryHeader *hdr = static_cast<const ZQSharedMemoryHeader *>(addr);
        bool stale = hdr->magic == ZQShmemMagic && process_is_gone(hdr->creatorPID);
        shmdt(addr);
        if (stale)
            shmctl(int(shmid), IPC_RMID, nullptr);
    }
    fclose(f);
}

void sweep_stale_semaphores()
{
    FILE *f = fopen("/proc/sysvipc/sem", "r");
    if (f == nullptr)
        return;
    char line[512];
    fgets(line, sizeof(line), f); /* header */
    long key, semid, perms, nsems;
    while (fgets(line, sizeof(line), f) != nullptr) {
        if (sscanf(line, "%ld %ld %lo %ld", &key, &semid, &perms, &nsems) != 4 ||
            !is_test_key(key) || nsems != ZQ_SEMAS_PER_SET + 1 || port_is_held(key))
            continue;
        if (IpcSemaphoreGetValue(int(semid), ZQ_SEMAS_PER_SET) == ZQ_SEMA_MAGIC &&
            process_is_gone(IpcSemaphoreGetLastPID(int(semid), ZQ_SEMAS_PER_SET)))
            semctl(int(semid), 0, IPC_RMID);
    }
    fclose(f);
}

/* Names the test program a data directory belongs to: tests write dead
 * processes into the lock file itself. */
#define OWNER_FILE "zqipc.owner"

/* Data directories of crashed runs: the program that made them is gone
 * (for a directory without an owner file, the lock file names a dead
 * process). */
void sweep_stale_data_dirs()
{
    DIR *tmp = opendir("/tmp");
    if (tmp == nullptr)
        return;
    struct dirent *de;
    while ((de = readdir(tmp)) != nullptr) {
        if (strncmp(de->d_name, "zqipc.", 6) != 0)
            continue;
        std::string dir = std::string("/tmp/") + de->d_name;
        long pid = read_pid(dir + "/" OWNER_FILE);
        if (pid == 0)
            pid = read_pid(dir + "/" DIRECTORY_LOCK_FILE);
        if (process_is_gone(labs(pid)))
            rmtree(dir.c_str(), true);
    }
    closedir(tmp);
}

/* ---- The end of a test whose child trapped (see ipc_fixture.h) ---- */

/* The test's children not yet collected, its port (for its keys) and
 * whether it expects traps: read by the SIGCHLD handler. */
constexpr int kMaxChildren = 256;
pid_t trackedChildren[kMaxChildren];
volatile sig_atomic_t trackedCount = 0;
volatile sig_atomic_t trapPort = 0;
volatile sig_atomic_t trapsExpected = 0;

bool is_trap_signal(int sig)
{
    switch (sig) {
    case SIGABRT:
    case SIGSEGV:
    case SIGBUS:
    case SIGILL:
    case SIGFPE:
    case SIGTRAP:
    case SIGSYS:
        return true;
    default:
        return false;
    }
}

/* Async-signal-safe output of a text and of a number. */
void write_text(const char *text)
{
    ssize_t rc = write(STDERR_FILENO, text, strlen(text));
    (void)rc;
}

void write_number(long n)
{
    char digits[24];
    int i = sizeof(digits);
    digits[--i] = '\0';
    do {
        digits[--i] = char('0' + n % 10);
        n /= 10;
    } while (n > 0 && i > 0);
    write_text(&digits[i]);
}

/* Reports the trap, stops the test's other processes, removes its IPC
 * objects (only system calls: this runs in the signal handler) and ends
 * the test process. */
[[noreturn]] void end_test_after_trap(pid_t child, int sig)
{
    write_text("ipc fixture: child ");
    write_number(child);
    write_text(" ended by signal ");
    write_number(sig);
    write_text(" (");
    const char *name = sigabbrev_np(sig);
    write_text("SIG");
    write_text(name != nullptr ? name : "?");
    write_text("), and may have left a lock held: the test ends here\n");
    for (int i = 0; i < trackedCount; i++) {
        if (trackedChildren[i] > 0 && trackedChildren[i] != child) {
            kill(trackedChildren[i], SIGKILL);
            waitpid(trackedChildren[i], nullptr, 0);
        }
    }
    for (int n = 1; n <= ZQ_TEST_IPC_KEYS; n++) {
        key_t key = key_t(trapPort) * 1000 + n;
        int shmid = shmget(key, 0, 0);
        if (shmid >= 0)
            shmctl(shmid, IPC_RMID, nullptr);
        int semid = semget(key, 0, 0);
        if (semid >= 0)
            semctl(semid, 0, IPC_RMID);
    }
    _exit(1);
}

/* Looks at every child not yet collected without collecting it (signals
 * that arrive together are delivered once). */
void on_child_exit(int)
{
    if (trapsExpected)
        return;
    for (int i = 0; i < trackedCount; i++) {
        siginfo_t info = {};
        if (trackedChildren[i] <= 0 ||
            waitid(P_PID, id_t(trackedChildren[i]), &info, WEXITED | WNOHANG | WNOWAIT) != 0 ||
            info.si_pid == 0)
            continue;
        if ((info.si_code == CLD_KILLED || info.si_code == CLD_DUMPED) &&
            is_trap_signal(info.si_status))
            end_test_after_trap(trackedChildren[i], info.si_status);
    }
}

void watch_children(int port)
{
    trackedCount = 0;
    trapsExpected = 0;
    trapPort = port;
    struct sigaction sa = {};
    sa.sa_handler = on_child_exit;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART | SA_NOCLDSTOP;
    sigaction(SIGCHLD, &sa, nullptr);
}

void stop_watching_children(void)
{
    signal(SIGCHLD, SIG_DFL);
    trackedCount = 0;
}

/* Watches a new child, in the place of one collected if there is one. */
void track_child(pid_t pid)
{
    for (int i = 0; i < trackedCount; i++) {
        if (trackedChildren[i] == 0) {
            trackedChildren[i] = pid;
            return;
        }
    }
    if (trackedCount < kMaxChildren) {
        trackedChildren[trackedCount] = pid;
        trackedCount = trackedCount + 1;
    }
}

/* Forgets a child that WaitChild collected. */
void untrack_child(pid_t pid)
{
    for (int i = 0; i < trackedCount; i++)
        if (trackedChildren[i] == pid)
            trackedChildren[i] = 0;
}

} // namespace

void ZqIpcTest::SetUp()
{
    static bool swept = false;
    if (!swept) {
        swept = true;
        /* The settings table, which reading the control file sets
         * lc_collate and lc_ctype in (values stay as the tests set them). */
        build_guc_variables();
        SweepLeftoversOfCrashedRuns();
    }

    port_ = reserve_port(&portSocket_);
    ASSERT_GT(port_, 0) << "no free port: " << strerror(errno);

    char tmpl[] = "/tmp/zqipc.XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dataDir_ = tmpl;
    savedCwd_ = open(".", O_RDONLY);
    SetDataDir(tmpl);
    ChangeToDataDir();
    FILE *owner = fopen(OWNER_FILE, "w");
    fprintf(owner, "%d\n", int(getpid()));
    fclose(owner);
    mkdir("base", 0700);
    mkdir("base/1", 0700);
    SetDatabasePath("base/1");

    /* The lock file the segment's key and id are recorded in. */
    FILE *f = fopen(DIRECTORY_LOCK_FILE, "w");
    fprintf(f, "%d\n%s\n", int(getpid()), DataDir);
    fclose(f);

    IsUnderZequhub = false;
    MyProcPid = getpid();
    /* Durability tests turn it back on. */
    enableFsync = false;
    watch_children(port_);
}

void ZqIpcTest::TearDown()
{
    stop_watching_children();
    /* Detaches and removes the segment, removes the semaphore sets, gives
     * back the process record. */
    shmem_exit(0);
    on_exit_reset();
    IsUnderZequhub = false;

    std::string leftovers = remove_leftovers(port_);
    EXPECT_EQ(leftovers, "") << "the test left shared memory or semaphores behind";

    if (savedCwd_ >= 0) {
        EXPECT_EQ(fchdir(savedCwd_), 0);
        close(savedCwd_);
    }
    if (!dataDir_.empty())
        rmtree(dataDir_.c_str(), true);
    if (port_ > 0)
        release_port(port_);
    if (portSocket_ >= 0)
        close(portSocket_);
}

void ZqIpcTest::SweepLeftoversOfCrashedRuns()
{
    sweep_stale_segments();
    sweep_stale_semaphores();
    sweep_stale_data_dirs();
}

void ZqIpcTest::RemoveLeftoversOfCrashedServers()
{
    (void)remove_leftovers(port_);
}

void ZqIpcTest::CreateSharedMemory(int maxBackends, int nbuffers)
{
    MaxBackends = maxBackends;
    NBuffers = nbuffers;
    ZqWriteFreshCluster();
    /* The handles of shared tables live in TopMemoryContext for the rest of
     * the process, as a server's do. */
    zq_process_lifetime([this] { CreateSharedMemoryAndSemaphores(true, port_); });
    ZqStartWal();
}

void ZqIpcTest::InitFileAccessOnce()
{
    static bool done = false;
    if (!done)
        InitFileAccess();
    done = true;
}

void ZqIpcTest::InitStorageAccess()
{
    InitFileAccessOnce();
    static bool smgrReady = false;
    if (!smgrReady)
        zq_process_lifetime([] { smgrinit(); });
    smgrReady = true;
    /* Sized for this test's pool: a later test may have another. */
    free(PrivateRefCount);
    InitBufferPoolAccess();
    InitBufferPoolBackend();
}

void ZqIpcTest::EnablePortalManagerOnce()
{
    static bool enabled = false;
    if (!enabled)
        zq_process_lifetime([] { EnablePortalManager(); });
    enabled = true;
}

namespace {

/* The process's table of its own locks keeps the space of its entries: the
 * lock on the test transaction's xid may grow it. */
MemoryContext local_lock_table(void)
{
    return LockMethodLocalHash[DEFAULT_LOCKMETHOD]->hcxt;
}
Size localLocksBefore = 0;

} // namespace

void ZqIpcTest::BeginTestTransaction()
{
    EnablePortalManagerOnce();
    /* A transaction catches up with the invalidation queue: the process
     * needs its slot there. */
    if (MyBackendId == InvalidBackendId)
        InitBackendSharedInvalidationState();
    localLocksBefore = MemoryContextSpaceUsed(local_lock_table(), true);
    MemoryContext testContext = CurrentMemoryContext;
    StartTransactionCommand();
    MemoryContextSwitchTo(testContext);
}

void ZqIpcTest::EndTestTransaction()
{
    MemoryContext testContext = CurrentMemoryContext;
    AbortCurrentTransaction();
    MemoryContextSwitchTo(testContext);
    Size now = MemoryContextSpaceUsed(local_lock_table(), true);
    if (now > localLocksBefore)
        zq_test_allow_growth(now - localLocksBefore);
}

void ZqIpcTest::ExpectTraps()
{
    trapsExpected = 1;
}

void ZqIpcTest::BecomeChild()
{
    /* The test's children are the test process's to watch. */
    stop_watching_children();
    on_exit_reset();
    IsUnderZequhub = true;
    MyProcPid = getpid();
    /* A backend starts without a process record or queue slot of its own,
     * whatever the test process had taken. */
    MyProc = nullptr;
    MyBackendId = InvalidBackendId;
}

pid_t ZqIpcTest::ForkChild(const std::function<int()> &fn)
{
    /* The child is tracked before its end can be reported. */
    sigset_t block, saved;
    sigemptyset(&block);
    sigaddset(&block, SIGCHLD);
    sigprocmask(SIG_BLOCK, &block, &saved);
    pid_t parent = getpid();
    pid_t pid = fork_process();
    if (pid != 0) {
        if (pid > 0)
            track_child(pid);
        sigprocmask(SIG_SETMASK, &saved, nullptr);
        return pid;
    }
    sigprocmask(SIG_SETMASK, &saved, nullptr);
    /* Ends with the test process, whatever that leaves held. */
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent)
        _exit(1);

    BecomeChild();
    int status = 3;
    ZQ_TRY();
    {
        status = fn();
    }
    ZQ_CATCH();
    {
        EmitErrorReport();
        FlushErrorState();
        status = 3;
    }
    ZQ_END_TRY();
    shmem_exit(status);
    fflush(nullptr);
    _exit(status);
}

int ZqIpcTest::WaitChild(pid_t pid, int timeoutSeconds)
{
    for (int waited_ms = 0;; waited_ms += 10) {
        int status;
        pid_t rc = waitpid(pid, &status, WNOHANG);
        if (rc == pid) {
            untrack_child(pid);
            if (WIFEXITED(status))
                return WEXITSTATUS(status);
            return 128 + WTERMSIG(status);
        }
        if (rc < 0)
            return -1;
        if (waited_ms >= timeoutSeconds * 1000) {
            ADD_FAILURE() << "child " << pid << " did not finish in " << timeoutSeconds << " s";
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            untrack_child(pid);
            return -1;
        }
        usleep(10000);
    }
}

bool ZqIpcTest::WaitUntilQueued(pid_t pid)
{
    for (int i = 0; i < 30000; i++) {
        /* The test process may have no process record and so must never
         * sleep on a lock: it looks at the process array only when the
         * array's lock is free at once (a backend starting or ending holds
         * it exclusively for a moment).  Taking it shared again inside
         * BackendPidGetProc cannot wait while we hold it shared. */
        if (LWLockConditionalAcquire(ProcArrayLock, LW_SHARED)) {
            ZQPROC *proc = BackendPidGetProc(pid);
            bool queued = proc != nullptr && __atomic_load_n(&proc->lwWaiting, __ATOMIC_ACQUIRE);
            LWLockRelease(ProcArrayLock);
            if (queued)
                return true;
        }
        usleep(1000);
    }
    return false;
}

ZqPipe::ZqPipe()
{
    if (pipe(fds) != 0)
        fds[0] = fds[1] = -1;
}

ZqPipe::~ZqPipe()
{
    if (fds[0] >= 0)
        close(fds[0]);
    if (fds[1] >= 0)
        close(fds[1]);
}

void ZqPipe::signal()
{
    char c = 'x';
    ssize_t rc;
    do {
        rc = write(fds[1], &c, 1);
    } while (rc < 0 && errno == EINTR);
}

bool ZqPipe::wait(int timeoutSeconds)
{
    struct pollfd pfd = {fds[0], POLLIN, 0};
    int rc;
    do {
        rc = poll(&pfd, 1, timeoutSeconds * 1000);
    } while (rc < 0 && errno == EINTR);
    if (rc <= 0)
        return false;
    char c;
    return read(fds[0], &c, 1) == 1;
}
