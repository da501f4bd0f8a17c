/*
 * Hash indexes, each figure against a B-tree measured in the same run:
 *
 * BM_HashLookup/{int4,text}: random present keys among 1M (int4, and text
 * of 32 bytes) looked up through the index interface (one scan rescanned
 * per key), every page in the buffer pool.  Reference: the same lookups
 * through a B-tree of the same keys.  Counter `ratio` = hash time / B-tree
 * time (goals: at most 6 for int4, at most 3 for text; a bucket holds
 * about fill_factor entries and each is compared).
 *
 * BM_HashLookupSql: a prepared SELECT v FROM t WHERE k = $1 for random
 * present keys on a real server (installed setupbase and supervisor, fsync
 * off, 16384 buffers, through the client library).  Reference: the same
 * query on a copy of the table with a B-tree on k.  Counter `ratio`
 * (goal: at most 1.2).
 *
 * BM_HashBuild: CREATE INDEX ... USING hash on 1M int4 keys on that
 * server.  Reference: CREATE INDEX ... USING btree on the same column,
 * right after.  Counter `ratio` (goal: at most 3).
 */
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <random>
#include <string>
#include <vector>

#include "bench/bench_server.h"
#include "bench/index_setup.h"
#include "bench/bench_util.h"
#include "server/access/btree/nbtree.h"
#include "server/access/hash/hash_internal.h"
#include "server/catalog/catalog_oids.h"
#include "server/catalog/relcache.h"
#include "server/foundation/datadir.h"
#include "server/transam/xact.h"
#include "server/types/oid.h"
#include "server/types/varlena.h"

namespace
{

using Clock = std::chrono::steady_clock;

constexpr size_t kKeys = 1000000;

/* A pool that holds both indexes of 1M text keys. */
BenchCluster &cluster()
{
    return IndexBenchCluster(24576);
}

struct KeyType {
    Oid type, btree_opclass, hash_opclass;
    const char *eq;
};

const KeyType kInt4{INT4OID, 4983, 5004, "int4eq"};
const KeyType kText{TEXTOID, 1994, 5008, "texteq"};

/* 1M distinct keys: random int4, or 32-character texts made from them. */
std::vector<Datum> make_keys(const KeyType &kt)
{
    std::mt19937 rng(42);
    std::vector<uint32> raw(kKeys);
    for (size_t i = 0; i < kKeys; i++)
        raw[i] = uint32(i) * 2654435761u;
    std::shuffle(raw.begin(), raw.end(), rng);
    std::vector<Datum> keys(kKeys);
    for (size_t i = 0; i < kKeys; i++) {
        if (kt.type == INT4OID) {
            keys[i] = Int32GetDatum(int32(raw[i]));
        } else {
            char text[33];
            snprintf(text, sizeof(text), "%08x%08x%08x%08x", raw[i], raw[i] ^ 0x5bd1e995u,
                     raw[i] * 31u, unsigned(i));
            keys[i] = PointerGetDatum(text_from_bytes(text, int(strlen(text))));
        }
    }
    return keys;
}

IndexTuple entry(Relation index, Datum d, size_t i)
{
    bool isnull = false;
    IndexTuple itup = index_form_tuple(RelationGetDescr(index), &d, &isnull);
    ItemPointerSet(&itup->t_tid, BlockNumber(i / 200 + 1), OffsetNumber(i % 200 + 1));
    return itup;
}

void fill_btree(Relation index, const std::vector<Datum> &keys)
{
    BTBuildSpool *spool = _bt_spoolinit(index, false, false);
    for (size_t i = 0; i < keys.size(); i++) {
        IndexTuple itup = entry(index, keys[i], i);
        _bt_spool(itup, spool);
        pfree(itup);
    }
    _bt_leafbuild(spool, nullptr);
    _bt_spooldestroy(spool);
}

/* Filled as a build fills it: one insertion per key, no WAL. */
void fill_hash(Relation index, const std::vector<Datum> &keys)
{
    _hash_metapinit(index);
    zq_hash::begin_build_without_wal(index);
    for (size_t i = 0; i < keys.size(); i++) {
        IndexTuple itup = entry(index, keys[i], i);
        _hash_doinsert(index, itup);
        pfree(itup);
    }
    zq_hash::end_build_without_wal();
}

/* Seconds per lookup of the probes through the scan. */
double time_lookups(IndexScanDescriptor scan, ScanKeyData *key, const std::vector<Datum> &probes,
                    size_t *found)
{
    auto start = Clock::now();
    *found = 0;
    for (Datum p : probes) {
        key->sk_argument = p;
        index_rescan(scan, key);
        *found += index_getnext_indexitem(scan, ForwardScanDirection);
    }
    return SecondsSince(start) / double(probes.size());
}

void BM_HashLookup(benchmark::State &state, const KeyType &kt)
{
    cluster();
    BenchContext cxt("lookups");
    StartTransactionCommand();
    MemoryContextSwitchTo(cxt.get());
    std::vector<Datum> keys = make_keys(kt);
    auto [htable, hindex] = MakeIndexedTable(kt.type, 405, kt.hash_opclass);
    auto [btable, bindex] = MakeIndexedTable(kt.type, 403, kt.btree_opclass);
    fill_hash(hindex, keys);
    fill_btree(bindex, keys);
    std::mt19937 rng(7);
    std::vector<Datum> probes(200000);
    for (Datum &p : probes)
        p = keys[rng() % keys.size()];

    ScanKeyData hkey, bkey;
    ScanKeyInit(&hkey, 1, HTEqualStrategyNumber, fmgr_internal_function(kt.eq), probes[0]);
    ScanKeyInit(&bkey, 1, BTEqualStrategyNumber, fmgr_internal_function(kt.eq), probes[0]);
    IndexScanDescriptor hscan = index_beginscan(htable, hindex, SnapshotNow, 1, &hkey);
    IndexScanDescriptor bscan = index_beginscan(btable, bindex, SnapshotNow, 1, &bkey);
    size_t found;
    time_lookups(hscan, &hkey, probes, &found); /* every page into the pool */
    time_lookups(bscan, &bkey, probes, &found);

    double ratioSum = 0;
    int rounds = 0;
    for (auto _ : state) {
        size_t hfound, bfound;
        double hash = time_lookups(hscan, &hkey, probes, &hfound);
        double btree = time_lookups(bscan, &bkey, probes, &bfound);
        if (hfound != probes.size() || bfound != probes.size())
            state.SkipWithError("a present key was not found");
        ratioSum += hash / btree;
        rounds++;
        state.counters["hash_ns"] = hash * 1e9;
        state.counters["btree_ns"] = btree * 1e9;
    }
    index_endscan(hscan);
    index_endscan(bscan);
    CommitTransactionCommand();
    MemoryContextSwitchTo(cxt.get());
    state.counters["ratio"] = ratioSum / rounds;
}
BENCHMARK_CAPTURE(BM_HashLookup, int4, kInt4)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_HashLookup, text, kText)->Iterations(3)->Unit(benchmark::kMillisecond);

/* ---- On a real server ---- */

/* Tables h (hash on k) and b (B-tree on k) of the same 1M rows. */
struct Tables {
    BenchSqlServer server{"-F -B 16384"};
    WZconn *conn = nullptr;
    bool ok = false;

    Tables()
    {
        conn = server.connect();
        ok = conn != nullptr && BenchExec(conn, "CREATE TABLE h (k int4, v int4)") &&
             BenchExec(conn, "INSERT INTO h SELECT (g::int8 * 7919 % 1000003)::int4, g "
                             "FROM generate_series(1, 1000000) g") &&
             BenchExec(conn, "CREATE TABLE b AS SELECT * FROM h") &&
             BenchExec(conn, "VACUUM ANALYZE h") && BenchExec(conn, "VACUUM ANALYZE b");
    }
    ~Tables() { WZfinish(conn); }
    const char *error() const
    {
        return conn == nullptr ? "could not start a server and connect to it"
                               : WZerrorMessage(conn);
    }
};

Tables &tables()
{
    static Tables t;
    return t;
}

void BM_HashBuild(benchmark::State &state)
{
    Tables &t = tables();
    bool ok = t.ok;
    double hash_s = 0, btree_s = 0;
    int rounds = 0;
    for (auto _ : state) {
        if (!ok)
            break;
        BenchExec(t.conn, "DROP INDEX h_k");
        BenchExec(t.conn, "DROP INDEX b_k");
        auto start = Clock::now();
        ok = BenchExec(t.conn, "CREATE INDEX h_k ON h USING hash (k)");
        hash_s += SecondsSince(start);
        state.PauseTiming();
        start = Clock::now();
        ok = ok && BenchExec(t.conn, "CREATE INDEX b_k ON b USING btree (k)");
        btree_s += SecondsSince(start);
        state.ResumeTiming();
        rounds++;
    }
    if (!ok) {
        state.SkipWithError(t.error());
        return;
    }
    state.counters["hash_s"] = hash_s / rounds;
    state.counters["btree_s"] = btree_s / rounds;
    state.counters["ratio"] = hash_s / btree_s;
}
BENCHMARK(BM_HashBuild)->Iterations(1)->Unit(benchmark::kMillisecond);

/* Seconds of the prepared statement for each probe; false on an error or
 * a probe without its row. */
bool run_prepared(WZconn *conn, const char *name, const std::vector<std::string> &probes,
                  double *seconds)
{
    auto start = Clock::now();
    for (const std::string &p : probes) {
        const char *values[1] = {p.c_str()};
        WZresult *res = WZexecPrepared(conn, name, 1, values, nullptr, nullptr, 0);
        bool good = WZresultStatus(res) == WZRES_TUPLES_OK && WZntuples(res) == 1;
        WZclear(res);
        if (!good)
            return false;
    }
    *seconds = SecondsSince(start);
    return true;
}

bool prepare(WZconn *conn, const char *name, const char *sql)
{
    WZresult *res = WZprepare(conn, name, sql, 0, nullptr);
    bool good = WZresultStatus(res) == WZRES_COMMAND_OK;
    WZclear(res);
    return good;
}

void BM_HashLookupSql(benchmark::State &state)
{
    Tables &t = tables();
    bool ok = t.ok;
    /* The indexes BM_HashBuild leaves, or new ones. */
    BenchExec(t.conn, "CREATE INDEX h_k ON h USING hash (k)");
    BenchExec(t.conn, "CREATE INDEX b_k ON b USING btree (k)");
    ok = ok && prepare(t.conn, "hq", "SELECT v FROM h WHERE k = $1::int4") &&
         prepare(t.conn, "bq", "SELECT v FROM b WHERE k = $1::int4");
    std::mt19937 rng(9);
    std::vector<std::string> probes(20000);
    for (std::string &p : probes)
        p = std::to_string(int64(rng() % 1000000 + 1) * 7919 % 1000003);
    double warm;
    ok = ok && run_prepared(t.conn, "hq", probes, &warm) &&
         run_prepared(t.conn, "bq", probes, &warm);
    double hash_s = 0, btree_s = 0;
    for (auto _ : state) {
        if (!ok)
            break;
        double h = 0, b = 0;
        ok = run_prepared(t.conn, "hq", probes, &h);
        state.PauseTiming();
        ok = ok && run_prepared(t.conn, "bq", probes, &b);
        state.ResumeTiming();
        hash_s += h;
        btree_s += b;
    }
    if (!ok) {
        state.SkipWithError(t.error());
        return;
    }
    state.counters["hash_us"] = hash_s / double(state.iterations()) / probes.size() * 1e6;
    state.counters["btree_us"] = btree_s / double(state.iterations()) / probes.size() * 1e6;
    state.counters["ratio"] = hash_s / btree_s;
}
BENCHMARK(BM_HashLookupSql)->Iterations(3)->Unit(benchmark::kMillisecond);

} // namespace
