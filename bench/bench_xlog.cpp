/*
 * WAL insertion, as a ratio to a reference measured in the same run:
 *
 * BM_XLogInsertSmall: one process inserts records of 40 bytes of data and
 * no buffers (68 bytes each with the header) with XLogInsert, in MB/s of
 * record bytes; the WAL buffers are written to the segment file (fsync off)
 * as they fill, as in a server.  Every 100000 records the insert position
 * goes back to the start of segment 0, so the run stays in one segment
 * file.  The reference is memcpy of the same record bytes into a ring of
 * the same size as the WAL buffers.  Counter `x_memcpy` = insertion time /
 * memcpy time (goal: at most 5).
 */
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <chrono>
#include <cstring>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

#include "server/foundation/copydir.h"
#include "server/foundation/datadir.h"
#include "server/foundation/guc.h"
#include "server/foundation/guc_pending.h"
#include "server/foundation/miscadmin.h"
#include "server/storage/ipc.h"
#include "server/storage/ipci.h"
#include "server/transam/rmgr.h"
#include "server/transam/xlog_internal.h"
#include "tests/support/wal_fixture.h"

namespace
{

using Clock = std::chrono::steady_clock;

/* A private segment under keys of a port held bound for the program's run,
 * in a temporary data directory holding a new cluster; removed at exit. */
class BenchWal
{
  public:
    BenchWal()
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
        enableFsync = false;
        MaxBackends = 4;
        NBuffers = 16;
        ZqWriteFreshCluster();
        CreateSharedMemoryAndSemaphores(true, ntohs(addr.sin_port));
        ZqStartWal();
        start_ = XLogInsertPosition();
        memcpy(firstPage_, XLogCtlPage(0), XLOG_BLCKSZ);
    }
    ~BenchWal()
    {
        shmem_exit(0);
        on_exit_reset();
        rmtree(dir_.c_str(), true);
        close(sock_);
    }
    /* Back to the position behind the first checkpoint. */
    void Rewind() { XLogSetInsertPosition(ControlFile->checkPoint, start_, firstPage_); }

  private:
    int sock_;
    std::string dir_;
    XLogRecPtr start_;
    char firstPage_[XLOG_BLCKSZ];
};

BenchWal &wal()
{
    static BenchWal instance;
    return instance;
}

void BM_XLogInsertSmall(benchmark::State &state)
{
    wal();
    const int64_t per_round = 100000;
    const size_t record_bytes = SizeOfXLogRecord + 40;
    char data[40];
    memset(data, 'x', sizeof(data));
    std::vector<char> ring(size_t(XLOGbuffers) * XLOG_BLCKSZ);
    std::vector<char> record(record_bytes, 'r');

    double insert_ns = 0, memcpy_ns = 0;
    for (auto _ : state) {
        wal().Rewind();
        auto start = Clock::now();
        for (int64_t i = 0; i < per_round; i++) {
            XLogDataPiece piece = {data, sizeof(data), InvalidBuffer, false, nullptr};
            XLogInsert(RM_HEAP_ID, 0, &piece);
        }
        insert_ns += std::chrono::duration<double, std::nano>(Clock::now() - start).count();

        start = Clock::now();
        size_t off = 0;
        for (int64_t i = 0; i < per_round; i++) {
            if (off + record_bytes > ring.size())
                off = 0;
            memcpy(ring.data() + off, record.data(), record_bytes);
            benchmark::ClobberMemory();
            off += record_bytes;
        }
        memcpy_ns += std::chrono::duration<double, std::nano>(Clock::now() - start).count();
    }
    double bytes = double(state.iterations()) * per_round * record_bytes;
    state.counters["insert_MBps"] = bytes / (insert_ns / 1e9) / 1e6;
    state.counters["memcpy_MBps"] = bytes / (memcpy_ns / 1e9) / 1e6;
    state.counters["x_memcpy"] = insert_ns / memcpy_ns;
}
BENCHMARK(BM_XLogInsertSmall)->Unit(benchmark::kMillisecond);

} // namespace
