/* A shared-memory segment for the benchmarks that need one. */
#ifndef ZQ_BENCH_BENCH_SHMEM_H
#define ZQ_BENCH_BENCH_SHMEM_H

#include <arpa/inet.h>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

#include "server/foundation/copydir.h"
#include "server/foundation/datadir.h"
#include "server/foundation/miscadmin.h"
#include "server/storage/buffer/bufmgr.h"
#include "server/storage/ipc.h"
#include "server/storage/ipci.h"
#include "server/storage/proc.h"

/* A private segment under keys of a port held bound for the program's run,
 * in a temporary data directory; the program is a backend with a process
 * record.  Removed at exit. */
class BenchSharedMemory
{
  public:
    BenchSharedMemory()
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
        MaxBackends = 16;
        NBuffers = 16;
        CreateSharedMemoryAndSemaphores(true, ntohs(addr.sin_port));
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

/* The program's segment, made on first use. */
inline BenchSharedMemory &bench_shared_memory()
{
    static BenchSharedMemory instance;
    return instance;
}

#endif
