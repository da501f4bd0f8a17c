/*
 * WAL insertion against a reference measured in the same run:
 *
 * BM_XLogInsertSmall: one process inserts records of 40 bytes of data and
 * no buffers (68 bytes each with the header) with XLogInsert; the WAL
 * buffers are written to the segment file (fsync off) as they fill, as in a
 * server.  Every 100 000 records the insert position goes back to the start
 * of segment 0, so the run stays in one segment file.
 *
 * BM_XLogInsertSmallRef: memcpy of the same record bytes into a ring of the
 * WAL buffers' size (goal: the insertion costs at most 5x this).  Both
 * report bytes per second of record bytes.
 */
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "bench/bench_shmem.h"
#include "server/storage/file/fd.h"
#include "server/transam/rmgr.h"
#include "server/transam/xlog_internal.h"
#include "tests/support/wal_fixture.h"

namespace
{

/* The benchmark's shared memory and new cluster, fsync off. */
class BenchWal
{
  public:
    BenchWal()
    {
        enableFsync = false;
        start_ = XLogCurrentInsertPosition();
        memcpy(firstPage_, XLogCtlPage(0), XLOG_BLCKSZ);
    }
    /* Back to the position behind the first checkpoint. */
    void Rewind() { XLogSetInsertPosition(ControlFile->checkPoint, start_, firstPage_); }

  private:
    BenchSharedMemory shmem_;
    XLogRecPtr start_;
    char firstPage_[XLOG_BLCKSZ];
};

BenchWal &wal()
{
    static BenchWal instance;
    return instance;
}

constexpr int64_t RECORDS_PER_ROUND = 1000;
constexpr int64_t RECORDS_PER_REWIND = 100000;
constexpr size_t RECORD_BYTES = SizeOfXLogRecord + 40;

void BM_XLogInsertSmall(benchmark::State &state)
{
    wal().Rewind();
    char data[40];
    memset(data, 'x', sizeof(data));
    int64_t sinceRewind = 0;
    for (auto _ : state) {
        if (sinceRewind >= RECORDS_PER_REWIND) {
            state.PauseTiming();
            wal().Rewind();
            sinceRewind = 0;
            state.ResumeTiming();
        }
        for (int64_t i = 0; i < RECORDS_PER_ROUND; i++) {
            XLogDataPiece piece = {data, sizeof(data), InvalidBuffer, false, nullptr};
            XLogInsert(RM_HEAP_ID, 0, &piece);
        }
        sinceRewind += RECORDS_PER_ROUND;
    }
    state.SetBytesProcessed(state.iterations() * RECORDS_PER_ROUND * int64_t(RECORD_BYTES));
}
BENCHMARK(BM_XLogInsertSmall);

void BM_XLogInsertSmallRef(benchmark::State &state)
{
    std::vector<char> ring(size_t(XLOGbuffers) * XLOG_BLCKSZ);
    std::vector<char> record(RECORD_BYTES, 'r');
    size_t off = 0;
    for (auto _ : state) {
        for (int64_t i = 0; i < RECORDS_PER_ROUND; i++) {
            if (off + RECORD_BYTES > ring.size())
                off = 0;
            memcpy(ring.data() + off, record.data(), RECORD_BYTES);
            benchmark::ClobberMemory();
            off += RECORD_BYTES;
        }
    }
    state.SetBytesProcessed(state.iterations() * RECORDS_PER_ROUND * int64_t(RECORD_BYTES));
}
BENCHMARK(BM_XLogInsertSmallRef);

} // namespace
