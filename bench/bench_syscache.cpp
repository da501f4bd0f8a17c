/*
 * A catalog cache hit, as a ratio to a reference measured in the same run,
 * on a real cluster whose catalogs this process loads with bootstrap mode's
 * loading language (fsync off):
 *
 * BM_SysCacheHit: SearchSysCache on CACHE_TYPE_BY_OID with every type OID
 * of zq_type in turn, each followed by ReleaseSysCache, all rows already
 * cached (reference counting and the resource owner included).
 * BM_SysCacheHitRef: the same keys looked up in a std::unordered_map from
 * OID to row pointer.  Goal: the hit costs at most 3 times the reference.
 */
#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <unordered_map>
#include <vector>

#include "bench/bench_shmem.h"
#include "server/access/heap/heapam.h"
#include "server/bootstrap/bootstrap.h"
#include "server/catalog/catalog_oids.h"
#include "server/catalog/namespace.h"
#include "server/catalog/relcache.h"
#include "server/catalog/syscache.h"
#include "server/transam/xact.h"

namespace
{

/* The catalog-loading script without its index statements (the catalogs
 * are read by scanning their heaps, as in bootstrap mode), placeholders
 * filled in. */
std::string LoadingScript()
{
    std::ifstream in(ZQ_BKI_SCRIPT);
    std::string line, out;
    while (std::getline(in, line)) {
        if (line.rfind("declare ", 0) == 0 || line == "build indices")
            continue;
        for (const char *ph : {"ZEQUANTO", "ENCODING"}) {
            size_t at = line.find(ph);
            if (at != std::string::npos)
                line.replace(at, strlen(ph), ph[0] == 'Z' ? "zequanto" : "0");
        }
        out += line + "\n";
    }
    return out;
}

/* The cluster with its catalogs loaded, and the OIDs of every type. */
struct Catalogs {
    std::vector<Oid> typeOids;
    Catalogs()
    {
        static BenchCluster cluster(8, 1000);
        enableFsync = false;
        MyDatabaseId = 1;
        MyDatabaseTableSpace = DEFAULTTABLESPACE_OID;
        SetProcessingMode(BootstrapProcessing);
        /* As bootstrap mode does from the start: catalog look-ups made while
         * the script runs (the column types of each catalog it creates) must
         * not open indexes the catalogs do not have. */
        IgnoreSystemIndexes(true);
        RelationCacheInitialize();
        InitCatalogCache();
        InitializeSearchPath(); /* bootstrap mode's: the system namespace */
        std::string script = LoadingScript();
        FILE *input = fmemopen(script.data(), script.size(), "r");
        zq_boot::boot_reset_tables();
        BootstrapLoad(input);
        fclose(input);
        SetProcessingMode(NormalProcessing);

        StartTransactionCommand();
        Relation rel = heap_open(ZQ_TYPE_RELATION_ID, AccessShareLock);
        HeapScanDescriptor scan = heap_beginscan(rel, SnapshotNow, 0, nullptr);
        HeapTuple tuple;
        while ((tuple = heap_getnext(scan, ForwardScanDirection)) != nullptr)
            typeOids.push_back(HeapTupleGetOid(tuple));
        heap_endscan(scan);
        heap_close(rel, AccessShareLock);
    }
};

Catalogs &catalogs()
{
    static Catalogs instance;
    return instance;
}

void BM_SysCacheHit(benchmark::State &state)
{
    const std::vector<Oid> &oids = catalogs().typeOids;
    for (Oid oid : oids) /* every row cached before timing */
        ReleaseSysCache(SearchSysCache(CACHE_TYPE_BY_OID, ObjectIdGetDatum(oid), 0, 0, 0));
    for (auto _ : state) {
        for (Oid oid : oids) {
            HeapTuple tup = SearchSysCache(CACHE_TYPE_BY_OID, ObjectIdGetDatum(oid), 0, 0, 0);
            benchmark::DoNotOptimize(tup);
            ReleaseSysCache(tup);
        }
    }
    state.SetItemsProcessed(state.iterations() * int64_t(oids.size()));
}
BENCHMARK(BM_SysCacheHit);

void BM_SysCacheHitRef(benchmark::State &state)
{
    const std::vector<Oid> &oids = catalogs().typeOids;
    std::unordered_map<Oid, HeapTuple> map;
    for (Oid oid : oids) {
        HeapTuple tup = SearchSysCache(CACHE_TYPE_BY_OID, ObjectIdGetDatum(oid), 0, 0, 0);
        map[oid] = tup;
        ReleaseSysCache(tup);
    }
    for (auto _ : state) {
        for (Oid oid : oids) {
            HeapTuple tup = map.find(oid)->second;
            benchmark::DoNotOptimize(tup);
        }
    }
    state.SetItemsProcessed(state.iterations() * int64_t(oids.size()));
}
BENCHMARK(BM_SysCacheHitRef);

} // namespace
