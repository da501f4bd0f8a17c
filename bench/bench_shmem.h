/*
 * A private shared memory segment for benchmarks of shared structures: its
 * IPC keys derive from a port held bound for the program's run, its data
 * directory is a temporary one holding a new cluster (the working directory
 * while it exists; shared memory set-up reads its control file), its log
 * ready for insertion; removed at exit.  The benchmark process gets a
 * process record.  BenchDataDirectory alone gives the port and directory to
 * benchmarks that make their cluster otherwise; BenchCluster makes a real
 * one and the benchmark process a stand-alone backend on it.
 */
#ifndef ZQ_BENCH_BENCH_SHMEM_H
#define ZQ_BENCH_BENCH_SHMEM_H

#include <arpa/inet.h>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

#include "server/foundation/copydir.h"
#include "server/foundation/datadir.h"
#include "server/foundation/guc.h"
#include "server/foundation/miscadmin.h"
#include "server/process/portal.h"
#include "server/process/fork_process.h"
#include "server/storage/buffer/bufmgr.h"
#include "server/storage/file/fd.h"
#include "server/storage/ipc.h"
#include "server/storage/ipci.h"
#include "server/storage/proc.h"
#include "server/storage/sinval.h"
#include "server/storage/smgr/smgr.h"
#include "server/transam/xlog.h"
#include "tests/support/wal_fixture.h"

#include <sys/stat.h>
#include <sys/wait.h>

/* A port held bound for the program's run (IPC keys derive from it) and a
 * temporary data directory, the working directory while it exists; both go
 * when the object does. */
class BenchDataDirectory
{
  public:
    BenchDataDirectory()
    {
        sock_ = socket(AF_INET, SOCK_STREAM, 0);
        struct sockaddr_in addr = {};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof(addr);
        bind(sock_, reinterpret_cast<sockaddr *>(&addr), sizeof(addr));
        getsockname(sock_, reinterpret_cast<sockaddr *>(&addr), &len);
        port_ = ntohs(addr.sin_port);

        char tmpl[] = "/tmp/zqbench.XXXXXX";
        dir_ = mkdtemp(tmpl);
        SetDataDir(tmpl);
        ChangeToDataDir();
        build_guc_variables();
    }
    ~BenchDataDirectory()
    {
        rmtree(dir_.c_str(), true);
        close(sock_);
    }
    BenchDataDirectory(const BenchDataDirectory &) = delete;
    BenchDataDirectory &operator=(const BenchDataDirectory &) = delete;

    int port() const { return port_; }

  private:
    int sock_;
    int port_;
    std::string dir_;
};

class BenchSharedMemory
{
  public:
    explicit BenchSharedMemory(int nbuffers = 16)
    {
        MaxBackends = 16;
        NBuffers = nbuffers;
        ZqWriteFreshCluster();
        CreateSharedMemoryAndSemaphores(true, dir_.port());
        ZqStartWal();
        InitProcess();
    }
    ~BenchSharedMemory()
    {
        shmem_exit(0);
        on_exit_reset();
    }
    BenchSharedMemory(const BenchSharedMemory &) = delete;
    BenchSharedMemory &operator=(const BenchSharedMemory &) = delete;

  private:
    BenchDataDirectory dir_; /* made first, removed last */
};

/* A new cluster in a temporary directory (made as bootstrap mode makes it,
 * in a child) and this process as a stand-alone backend on it, for
 * maxBackends processes and nbuffers shared buffers; removed at exit. */
class BenchCluster
{
  public:
    BenchCluster(int maxBackends, int nbuffers)
    {
        for (const char *d :
             {"global", "zq_xlog", "zq_xlog/archive_status", "zq_clog", "zq_subtrans",
              "zq_multixact", "zq_multixact/offsets", "zq_multixact/members", "zq_twophase", "base",
              "base/1"})
            mkdir(d, 0700);
        InitFileAccess();
        MaxBackends = maxBackends;
        NBuffers = nbuffers;

        pid_t pid = fork_process();
        if (pid == 0) {
            SetProcessingMode(BootstrapProcessing);
            CreateSharedMemoryAndSemaphores(true, dir_.port());
            smgrinit();
            BootStrapXLOG();
            shmem_exit(0);
            _exit(0);
        }
        waitpid(pid, nullptr, 0);

        SetProcessingMode(NormalProcessing);
        CreateSharedMemoryAndSemaphores(true, dir_.port());
        smgrinit();
        InitBufferPoolAccess();
        InitProcess();
        InitBackendSharedInvalidationState();
        StartupXLOG();
        EnablePortalManager();
    }
    ~BenchCluster()
    {
        shmem_exit(0);
        on_exit_reset();
    }
    BenchCluster(const BenchCluster &) = delete;
    BenchCluster &operator=(const BenchCluster &) = delete;

  private:
    BenchDataDirectory dir_; /* made first, removed last */
};

/* The program's segment with the default pool, made on first use. */
inline BenchSharedMemory &bench_shared_memory()
{
    static BenchSharedMemory instance;
    return instance;
}

#endif
