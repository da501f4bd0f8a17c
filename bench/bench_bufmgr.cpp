/*
 * The buffer pool's hit path, as a ratio to a reference measured in the
 * same run:
 *
 * BM_ReadBufferHit: ReadBuffer of a resident page plus ReleaseBuffer, over
 * 512 resident blocks of one relation in a pool of 1024 buffers, against a
 * std::unordered_map lookup of the same key (file node and block).  Counter
 * `ratio` = ReadBuffer+ReleaseBuffer time / lookup time (goal: at most 2).
 * `floor_ratio` is what four bare spinlock round trips cost against the
 * lookup: the hit path takes the mapping lock in shared mode (the lock's
 * spinlock in acquire and in release) and the buffer header's spinlock to
 * pin and to unpin.
 */
#include <benchmark/benchmark.h>

#include <chrono>
#include <sys/stat.h>
#include <unordered_map>
#include <vector>

#include "bench/bench_shmem.h"
#include "server/catalog/catalog_oids.h"
#include "server/catalog/rel.h"
#include "server/storage/buffer/bufmgr.h"
#include "server/storage/file/fd.h"
#include "server/storage/shmem.h"
#include "server/storage/smgr/smgr.h"
#include "server/storage/spin.h"

namespace
{

using Clock = std::chrono::steady_clock;

constexpr int NRESIDENT = 512;

struct BlockKey {
    RelFileNode node;
    BlockNumber block;
    bool operator==(const BlockKey &o) const
    {
        return RelFileNodeEquals(node, o.node) && block == o.block;
    }
};

/* The usual way to hash a small struct for std::unordered_map. */
struct BlockKeyHash {
    size_t operator()(const BlockKey &k) const
    {
        size_t h = std::hash<uint32>()(k.node.spcNode);
        for (uint32 v : {k.node.dbNode, k.node.relNode, k.block})
            h ^= std::hash<uint32>()(v) + 0x9e3779b9 + (h << 6) + (h >> 2);
        return h;
    }
};

/* A relation of NRESIDENT blocks, all read into the pool. */
struct ResidentRelation {
    FormData_zq_class classRow = {};
    RelationData rel = {};
    ResidentRelation()
    {
        static BenchSharedMemory shmem(1024);
        enableFsync = false;
        mkdir("base", 0700);
        mkdir("base/1", 0700);
        InitFileAccess();
        smgrinit();
        InitBufferPoolAccess();
        InitBufferPoolBackend();
        strcpy(classRow.relname.data, "bench");
        rel.node = {DEFAULTTABLESPACE_OID, 1, 16384};
        rel.targetBlock = InvalidBlockNumber;
        rel.classRow = &classRow;
        RelationOpenSmgr(&rel);
        smgrcreate(rel.smgr, false, false);
        for (int b = 0; b < NRESIDENT; b++) {
            Buffer buf = ReadBuffer(&rel, P_NEW);
            PageInit(BufferGetPage(buf), BLCKSZ, 0);
            WriteBuffer(buf);
        }
    }
};

/* Block numbers in a scattered order. */
std::vector<BlockNumber> block_order(int n)
{
    std::vector<BlockNumber> order;
    for (int i = 0; i < n; i++)
        order.push_back(BlockNumber((uint32(i) * 2654435761u) % NRESIDENT));
    return order;
}

void BM_ReadBufferHit(benchmark::State &state)
{
    static ResidentRelation resident;
    Relation rel = &resident.rel;
    std::unordered_map<BlockKey, int, BlockKeyHash> map;
    for (int b = 0; b < NRESIDENT; b++)
        map[BlockKey{rel->node, BlockNumber(b)}] = b;
    bool found;
    SpinLock *sl = static_cast<SpinLock *>(ShmemInitStruct("bench spin", 64, &found));
    S_INIT_LOCK(sl);

    const std::vector<BlockNumber> order = block_order(1 << 16);
    const int64_t n = int64_t(order.size());
    double read_ns = 0, map_ns = 0, floor_ns = 0;
    for (auto _ : state) {
        auto start = Clock::now();
        for (int64_t i = 0; i < n; i++)
            ReleaseBuffer(ReadBuffer(rel, order[size_t(i)]));
        auto mid = Clock::now();
        int64_t sum = 0;
        for (int64_t i = 0; i < n; i++)
            sum += map.find(BlockKey{rel->node, order[size_t(i)]})->second;
        benchmark::DoNotOptimize(sum);
        auto end = Clock::now();
        for (int64_t i = 0; i < 4 * n; i++) {
            S_LOCK(sl);
            S_UNLOCK(sl);
        }
        auto floor_end = Clock::now();
        read_ns += std::chrono::duration<double, std::nano>(mid - start).count() / double(n);
        map_ns += std::chrono::duration<double, std::nano>(end - mid).count() / double(n);
        floor_ns += std::chrono::duration<double, std::nano>(floor_end - end).count() / double(n);
    }
    double rounds = double(state.iterations());
    state.counters["read_ns"] = read_ns / rounds;
    state.counters["map_ns"] = map_ns / rounds;
    state.counters["ratio"] = read_ns / map_ns;
    state.counters["floor_ratio"] = floor_ns / map_ns;
}

BENCHMARK(BM_ReadBufferHit)->Unit(benchmark::kMillisecond);

} // namespace
