/*
 * Fixture for tests of transactions, checkpoints and crash recovery: a real
 * cluster in the test's data directory and stand-alone server processes
 * that start on it, run transactions and stop cleanly or crash.
 *
 * CreateCluster makes the cluster as cluster creation does (directories,
 * ZQ_VERSION, BootStrapXLOG, start-up and the final shutdown checkpoint) in
 * a child in bootstrap mode.  RunServer forks a child that starts like a
 * stand-alone backend (its own shared memory for 8 backends and 16 buffers,
 * the storage manager and buffer access, a process record, StartupXLOG, the
 * portal manager), runs the test's function and then either shuts down
 * (ShutdownXLOG and the exit callbacks) or crashes: _exit without anything,
 * leaving its shared memory behind as a crashed server does; the next start
 * recycles it as the supervisor's restart would.  What the child writes to
 * the server log (LOG and above) is returned.
 *
 * StartBackend makes a cluster and the test process itself such a backend,
 * for tests that drive transactions in-process; TearDown leaves every open
 * transaction level and lets the shared memory go (without a checkpoint).
 * The process's own tables (portals, open relations, its locks) may grow
 * meanwhile without counting as a leak.
 *
 * Values a child wants to hand back (transaction ids, OIDs) go through
 * Report/Reported: one 32-bit word at a time, in order.
 */
#ifndef ZQ_TESTS_SUPPORT_CLUSTER_FIXTURE_H
#define ZQ_TESTS_SUPPORT_CLUSTER_FIXTURE_H

#include <functional>
#include <string>
#include <vector>

#include "server/nodes/list.h"
#include "server/storage/relfilenode.h"
#include "tests/support/ipc_fixture.h"

class ZqClusterTest : public ZqIpcTest
{
  protected:
    void SetUp() override;
    void TearDown() override;

    /* A new cluster in the data directory. */
    void CreateCluster();

    enum class Ending { Shutdown, Crash };
    /* Runs fn in a stand-alone server process on the cluster; returns the
     * exit status (0 when fn returned and the process ended as asked) and
     * puts the server log in *log when given. */
    int RunServer(const std::function<void()> &fn, Ending ending = Ending::Shutdown,
                  std::string *log = nullptr);

    /* The test process becomes a stand-alone backend on a new cluster. */
    void StartBackend();

    /* In a server child: hand a word back to the test. */
    void Report(uint32 value);
    /* In the test: the words reported since the last call. */
    std::vector<uint32> Reported();

    /* A relation file node in the fixture's database. */
    static RelFileNode FileNode(Oid relNode);
    /* Whether the relation's first segment file exists. */
    static bool FileExists(Oid relNode);
    /* In a transaction: creates the relation's file (WAL-logged, removed if
     * the creating level aborts), giving the current level an xid first. */
    static void CreateRelationFile(Oid relNode);
    /* In a transaction: the file is removed when the transaction commits. */
    static void DropRelationFile(Oid relNode);
    /* In a transaction: writes a WAL record that belongs to the current
     * level (a new multixact of its xid), giving the level an xid first. */
    static void WriteTransactionalRecord();

    /* The option list of RELEASE and ROLLBACK TO naming a savepoint. */
    static List *SavepointOptions(const char *name);

    /* A whole file's bytes (empty when it cannot be read), and the control
     * file's. */
    static std::string FileBytes(const char *path);
    static std::string ControlFileBytes();

  private:
    bool backendStarted_ = false;
    int savedVerbosity_ = 0;
    /* What the process's own tables held when the test process became a
     * backend (see ProcessTablesSpace). */
    Size processTablesBefore_ = 0;
    int reportFds_[2] = {-1, -1};
};

#endif
