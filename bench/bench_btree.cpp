/*
 * B-tree indexes, each figure a ratio to a reference measured in the same
 * run, on a real cluster in a temporary directory (fsync off: the final
 * sync of a build is the disk's cost, not the method's):
 *
 * BM_BtreeBulkBuild/n: a bottom-up build of n random int4 keys (the entries
 * spooled, sorted in memory and written into pages, the metapage last).  Counter
 * `ratio` = its time / the time std::sort takes on the same keys (goal: at
 * most 3 for 10M keys).
 *
 * BM_BtreeLookup/n: random point lookups of present keys through the index
 * interface (one scan, rescanned with each key), every page in the buffer
 * pool.  Counter `ratio` = its time per lookup / std::map::find's on the
 * same keys (goal: at most 1).
 */
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <random>
#include <vector>

#include "bench/index_setup.h"
#include "bench/bench_util.h"
#include "server/access/btree/nbtree.h"
#include "server/catalog/catalog_oids.h"
#include "server/catalog/relcache.h"
#include "server/foundation/datadir.h"
#include "server/transam/xact.h"
#include "server/types/oid.h"

namespace
{

using Clock = std::chrono::steady_clock;

/* Enough buffers to keep an index of 1M int4 keys in the pool; the build's
 * sort in memory (1 GB), as the reference sorts. */
BenchCluster &cluster()
{
    return IndexBenchCluster(4096);
}

std::vector<int32> random_keys(size_t n)
{
    std::mt19937 rng{uint32(n)};
    std::vector<int32> keys(n);
    for (int32 &k : keys)
        k = int32(rng());
    return keys;
}

/* The index built bottom-up from the keys (made-up heap tids). */
void bulk_build(Relation index, const std::vector<int32> &keys)
{
    BTBuildSpool *spool = _bt_spoolinit(index, false, false);
    for (size_t i = 0; i < keys.size(); i++) {
        Datum d = Int32GetDatum(keys[i]);
        bool isnull = false;
        IndexTuple itup = index_form_tuple(RelationGetDescr(index), &d, &isnull);
        ItemPointerSet(&itup->t_tid, BlockNumber(i / 200 + 1), OffsetNumber(i % 200 + 1));
        _bt_spool(itup, spool);
        pfree(itup);
    }
    _bt_leafbuild(spool, nullptr);
    _bt_spooldestroy(spool);
}

void BM_BtreeBulkBuild(benchmark::State &state)
{
    cluster();
    std::vector<int32> keys = random_keys(size_t(state.range(0)));
    double ratioSum = 0;
    int rounds = 0;
    for (auto _ : state) {
        BenchContext cxt("bulk build");
        StartTransactionCommand();
        MemoryContextSwitchTo(cxt.get());
        Relation index = MakeIndexedTable(INT4OID, 403, 4983 /* btree int4_ops */).second;
        auto start = Clock::now();
        bulk_build(index, keys);
        double build = SecondsSince(start);
        CommitTransactionCommand();
        MemoryContextSwitchTo(cxt.get());

        std::vector<int32> copy = keys;
        start = Clock::now();
        std::sort(copy.begin(), copy.end());
        double reference = SecondsSince(start);
        benchmark::DoNotOptimize(copy.data());
        ratioSum += build / reference;
        rounds++;
        state.counters["build_s"] = build;
        state.counters["std_sort_s"] = reference;
    }
    state.counters["ratio"] = ratioSum / rounds;
}
BENCHMARK(BM_BtreeBulkBuild)
    ->Arg(1000000)
    ->Arg(10000000)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

void BM_BtreeLookup(benchmark::State &state)
{
    cluster();
    size_t n = size_t(state.range(0));
    std::vector<int32> keys = random_keys(n);
    std::map<int32, size_t> map;
    for (size_t i = 0; i < n; i++)
        map.emplace(keys[i], i);
    std::mt19937 rng(7);
    std::vector<int32> probes(200000);
    for (int32 &p : probes)
        p = keys[rng() % n];

    BenchContext cxt("lookups");
    StartTransactionCommand();
    MemoryContextSwitchTo(cxt.get());
    auto [table, index] = MakeIndexedTable(INT4OID, 403, 4983 /* btree int4_ops */);
    bulk_build(index, keys);
    ScanKeyData key;
    ScanKeyInit(&key, 1, BTEqualStrategyNumber, fmgr_internal_function("int4eq"), Int32GetDatum(0));
    IndexScanDescriptor scan = index_beginscan(table, index, SnapshotNow, 1, &key);
    auto lookup = [&](int32 k) {
        key.sk_argument = Int32GetDatum(k);
        index_rescan(scan, &key);
        return index_getnext_indexitem(scan, ForwardScanDirection);
    };
    for (int32 p : probes) /* every page into the pool */
        lookup(p);

    double ratioSum = 0;
    int rounds = 0;
    for (auto _ : state) {
        size_t found = 0;
        auto start = Clock::now();
        for (int32 p : probes)
            found += lookup(p);
        double btree = SecondsSince(start) / double(probes.size());

        size_t refFound = 0;
        start = Clock::now();
        for (int32 p : probes)
            refFound += map.find(p) != map.end();
        double reference = SecondsSince(start) / double(probes.size());
        if (found != probes.size() || refFound != probes.size())
            state.SkipWithError("a present key was not found");
        ratioSum += btree / reference;
        rounds++;
        state.counters["btree_ns"] = btree * 1e9;
        state.counters["std_map_ns"] = reference * 1e9;
    }
    index_endscan(scan);
    CommitTransactionCommand();
    MemoryContextSwitchTo(cxt.get());
    state.counters["ratio"] = ratioSum / rounds;
}
BENCHMARK(BM_BtreeLookup)->Arg(1000000)->Iterations(3)->Unit(benchmark::kMillisecond);

} // namespace
