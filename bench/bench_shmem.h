/*
 * A private shared memory segment for benchmarks of shared structures: its
 * IPC keys derive from a port held bound for the program's run, its data
 * directory is a temporary one holding a new cluster (the working directory
 * while it exists; shared memory set-up reads its control file), its log
 * ready for insertion; removed at exit.  The benchmark process gets a
 * process record.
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
#include "server/storage/buffer/bufmgr.h"
#include "server/storage/ipc.h"
#include "server/storage/ipci.h"
#include "server/storage/proc.h"
#include "tests/support/wal_fixture.h"

class BenchSharedMemory
{
  public:
    explicit BenchSharedMemory(int nbuffers = 16)
    {
        sock_ = socket(AF_INET, SOCK_STREAM, 0);
        struct sockaddr_in addr = {};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof(addr);
        bind(sock_, reinterpret_cast<sockaddr *>(&addr), sizeof(addr));
        getsockname(sock_, reinterpret_cast<sockaddr *>(&addr), &len);

        char tmpl[] = "/tmp/zqbench.XXXXXX";
        dir_ = mkdtemp(tmpl);
        SetDataDir(tmpl);
        ChangeToDataDir();
        build_guc_variables();
        MaxBackends = 16;
        NBuffers = nbuffers;
        ZqWriteFreshCluster();
        CreateSharedMemoryAndSemaphores(true, ntohs(addr.sin_port));
        ZqStartWal();
        InitProcess();
    }
    ~BenchSharedMemory()
    {
        shmem_exit(0);
        on_exit_reset();
        rmtree(dir_.c_str(), true);
        close(sock_);
    }
    BenchSharedMemory(const BenchSharedMemory &) = delete;
    BenchSharedMemory &operator=(const BenchSharedMemory &) = delete;

  private:
    int sock_;
    std::string dir_;
};

/* The program's segment with the default pool, made on first use. */
inline BenchSharedMemory &bench_shared_memory()
{
    static BenchSharedMemory instance;
    return instance;
}

#endif
