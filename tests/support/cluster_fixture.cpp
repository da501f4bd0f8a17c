/*
 * The cluster test fixture (see cluster_fixture.h).
 */
#include "tests/support/cluster_fixture.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "server/catalog/catalog_oids.h"
#include "server/foundation/elog.h"
#include "server/foundation/memutils.h"
#include "server/foundation/miscadmin.h"
#include "server/process/portal.h"
#include "server/nodes/parsenodes.h"
#include "server/nodes/value.h"
#include "server/storage/buffer/bufmgr.h"
#include "server/storage/ipc.h"
#include "server/storage/ipci.h"
#include "server/storage/proc.h"
#include "server/storage/sinval.h"
#include "server/storage/smgr/smgr.h"
#include "server/transam/checkpoint.h"
#include "server/transam/multixact.h"
#include "server/transam/transam.h"
#include "server/transam/xact.h"
#include "server/transam/xlog.h"
#include "server/transam/zq_control.h"

namespace
{

// A relative path: like the directories below, it resolves in the working directory, which must be
// the test's data directory. RunServer truncates the file at each start and unlinks it after
// reading, so one run's log never mixes with the next.
constexpr const char *kServerLog = "fixture_server.log";

/* The directories cluster creation makes (the data directory's own files
 * are the fixture's). */
void MakeClusterDirectories(void)
{
    // Parents must come before their children, since mkdir makes one level at a time: "zq_xlog"
    // precedes "zq_xlog/archive_status".
    for (const char *dir :
         {"global", "zq_xlog", "zq_xlog/archive_status", "zq_clog", "zq_subtrans", "zq_multixact",
          "zq_multixact/offsets", "zq_multixact/members", "zq_tblspc", "zq_twophase"})
        EXPECT_EQ(mkdir(dir, 0700), 0) << dir << ": " << strerror(errno);
    FILE *f = fopen("ZQ_VERSION", "w");
    ASSERT_NE(f, nullptr);
    fprintf(f, "%s\n", "8.1");
    fclose(f);
}

/* What every process of the fixture's clusters has: a private segment
 * for a few backends and buffers, the storage manager and buffer access. */
void StartStandaloneProcess(int port, bool recycleCrashed)
{
    MaxBackends = 8;
    NBuffers = 16;
    // The flag goes in inverted. RunServer passes recycleCrashed as true, so that a segment left
    // by an earlier Crash ending can be taken over; CreateCluster and StartBackend pass false
    // because their cluster is new.
    zq_process_lifetime([&] { CreateSharedMemoryAndSemaphores(!recycleCrashed, port); });
    ZqIpcTest::InitStorageAccess();
}

/* Start of a stand-alone backend on the data directory's cluster. */
void StartStandaloneBackend(int port, bool recycleCrashed)
{
    SetProcessingMode(NormalProcessing);
    // The shared memory has to exist before InitProcess takes a process record in it, and
    // StartupXLOG runs only once both are in place.
    StartStandaloneProcess(port, recycleCrashed);
    InitProcess();
    InitBackendSharedInvalidationState();
    StartupXLOG();
    ZqIpcTest::EnablePortalManagerOnce();
}

// Depth-first search below parent; parent itself is not compared. The first match wins, and null
// means that no such context exists yet.
MemoryContext FindContext(MemoryContext parent, const char *name)
{
    for (MemoryContext c = parent->firstchild; c != nullptr; c = c->nextchild) {
        if (strcmp(c->name, name) == 0)
            return c;
        if (MemoryContext found = FindContext(c, name); found != nullptr)
            return found;
    }
    return nullptr;
}

/* The space of the process's own tables, which keep their entries' space
 * once used and are made on first use: a test of the test process as a
 * backend may grow them (portals, open relations and their segments,
 * segments to sync, its locks). */
Size ProcessTablesSpace(void)
{
    Size total = 0;
    for (const char *name : {"Portal hash", "smgr relation table", "MdSmgr", "Pending Ops Table",
                             "LockTable (locallock hash)"}) {
        MemoryContext table = FindContext(TopMemoryContext, name);
        // A table not yet made counts as zero, so its later creation shows up as growth in
        // TearDown's comparison.
        if (table != nullptr)
            total += MemoryContextSpaceUsed(table, true);
    }
    return total;
}

} // namespace

void ZqClusterTest::SetUp()
{
    ZqIpcTest::SetUp();
    InitFileAccessOnce();
    /* Log lines as a server writes them by default. */
    savedVerbosity_ = Log_error_verbosity;
    Log_error_verbosity = ZQERROR_DEFAULT;
    ASSERT_EQ(pipe(reportFds_), 0);
    // The test process keeps the write end open too, so an empty pipe would never give end of
    // file. Non-blocking reads let Reported stop there instead of waiting.
    fcntl(reportFds_[0], F_SETFL, O_NONBLOCK);
}

void ZqClusterTest::TearDown()
{
    if (backendStarted_) {
        // Open transactions end before the tables are measured. Only growth is granted: 8192 bytes
        // before and 24576 now allow 16384. Without the comparison, a smaller value now would wrap
        // round in the unsigned subtraction.
        AbortOutOfAnyTransaction();
        backendStarted_ = false;
        Size now = ProcessTablesSpace();
        if (now > processTablesBefore_)
            zq_test_allow_growth(now - processTablesBefore_);
    }
    Log_error_verbosity = savedVerbosity_;
    /* A crashed server's segment and semaphores, as the supervisor would
     * remove them. */
    RemoveLeftoversOfCrashedServers();
    for (int &fd : reportFds_) {
        if (fd >= 0)
            close(fd);
        fd = -1;
    }
    // StartBackend runs StartupXLOG in the test process itself, so this process-wide flag is reset
    // for the next test in the same program.
    InRecovery = false;
    ZqIpcTest::TearDown();
}

void ZqClusterTest::CreateCluster()
{
    MakeClusterDirectories();
    // The work is done in a child so that bootstrap mode and the attached shared memory end with
    // it. BootStrapXLOG must write the first log before StartupXLOG can read it.
    pid_t pid = ForkChild([this] {
        IsUnderZequhub = false;
        SetProcessingMode(BootstrapProcessing);
        StartStandaloneProcess(port(), false);
        BootStrapXLOG();
        StartupXLOG();
        SetProcessingMode(NormalProcessing);
        CreateCheckPoint(true, true);
        return 0;
    });
    ASSERT_EQ(WaitChild(pid), 0);
}

int ZqClusterTest::RunServer(const std::function<void()> &fn, Ending ending, std::string *log)
{
    pid_t pid = ForkChild([&] {
        int fd = open(kServerLog, O_WRONLY | O_CREAT | O_TRUNC, 0600);
        // Redirected before start-up, so that the messages of recovery are in the log as well.
        dup2(fd, STDERR_FILENO);
        close(fd);
        log_min_messages = LOG;
        Log_error_verbosity = ZQERROR_DEFAULT;
        IsUnderZequhub = false;

        StartStandaloneBackend(port(), true);
        // Registered before fn runs. A Crash ending skips it, since _exit runs no callbacks, and
        // the next start has to recover from the log.
        on_shmem_exit(ShutdownXLOG, 0);
        fn();
        if (ending == Ending::Crash) {
            // _exit does not flush stdio buffers; without this, output still buffered in the child
            // would be lost.
            fflush(nullptr);
            _exit(0); /* no exit callbacks, no checkpoint */
        }
        return 0;
    });
    int status = WaitChild(pid);
    std::string text = FileBytes(kServerLog);
    unlink(kServerLog);
    if (log != nullptr)
        *log = text;
    else if (status != 0)
        ADD_FAILURE() << "server log:\n" << text;
    return status;
}

void ZqClusterTest::StartBackend()
{
    CreateCluster();
    StartStandaloneBackend(port(), false);
    backendStarted_ = true;
    // Measured after start-up, so that only what the test itself adds counts as growth.
    processTablesBefore_ = ProcessTablesSpace();
}

void ZqClusterTest::Report(uint32 value)
{
    // This end blocks when the pipe is full, and RunServer returns only after the child has ended,
    // so what a child reports must fit in the pipe.
    ssize_t rc = write(reportFds_[1], &value, sizeof(value));
    (void)rc;
}

std::vector<uint32> ZqClusterTest::Reported()
{
    std::vector<uint32> out;
    uint32 value;
    while (read(reportFds_[0], &value, sizeof(value)) == ssize_t(sizeof(value)))
        out.push_back(value);
    return out;
}

RelFileNode ZqClusterTest::FileNode(Oid relNode)
{
    RelFileNode node;
    node.spcNode = DEFAULTTABLESPACE_OID;
    // Database 1 in the default tablespace is the directory "base/1", where FileExists looks:
    // relNode 20000 is "base/1/20000".
    node.dbNode = 1;
    node.relNode = relNode;
    return node;
}

bool ZqClusterTest::FileExists(Oid relNode)
{
    struct stat st;
    return stat(("base/1/" + std::to_string(relNode)).c_str(), &st) == 0;
}

void ZqClusterTest::CreateRelationFile(Oid relNode)
{
    (void)GetCurrentTransactionId();
    smgrcreate(smgropen(FileNode(relNode)), false, false);
}

void ZqClusterTest::DropRelationFile(Oid relNode)
{
    (void)GetCurrentTransactionId();
    smgrscheduleunlink(smgropen(FileNode(relNode)), false);
}

void ZqClusterTest::WriteTransactionalRecord()
{
    (void)MultiXactIdCreate(GetCurrentTransactionId(), FrozenTransactionId);
}

List *ZqClusterTest::SavepointOptions(const char *name)
{
    DefElem *elem = makeNode<DefElem>();
    // Both strings are copied into the current memory context, so name need not outlive the call,
    // but the list lasts only as long as that context.
    elem->defname = pstrdup("savepoint_name");
    elem->arg = reinterpret_cast<Node *>(makeString(pstrdup(name)));
    return list_make1(elem);
}

std::string ZqClusterTest::FileBytes(const char *path)
{
    std::string bytes;
    FILE *f = fopen(path, "rb");
    if (f == nullptr)
        return bytes;
    char buf[65536];
    size_t n;
    // Appending by length keeps zero bytes, which a binary file such as the control file can
    // contain.
    while ((n = fread(buf, 1, sizeof(buf), f)) > 0)
        bytes.append(buf, n);
    fclose(f);
    return bytes;
}

std::string ZqClusterTest::ControlFileBytes()
{
    return FileBytes(XLOG_CONTROL_FILE);
}
