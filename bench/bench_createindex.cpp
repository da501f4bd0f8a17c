/*
 * CREATE INDEX through the client library on a real server, against the
 * tuple sort of the same keys in this process, measured in the same run:
 *
 * BM_CreateIndex/N: a table of N int4 keys spread over the whole positive
 * range (k = g * 48271 mod (2^31 - 1), a Lehmer sequence, so the C++
 * reference can make the same keys), then CREATE INDEX on it, timed from
 * the client.  The reference is a value sort of the same N keys (put,
 * sort, read back) with the server's default maintenance_work_mem (16 MB),
 * the budget the index build's sort gets.  Counter `ratio` = build time /
 * sort time (goal: within 1.5 at 10M).
 */
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <vector>

#include "bench/bench_server.h"
#include "bench/bench_sort.h"
#include "bench/bench_util.h"
#include "server/executor/sort/tuplesort.h"

namespace
{

using Clock = std::chrono::steady_clock;

constexpr int kMaintenanceWorkMem = 16384; /* KB: the server's default */

double Since(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

/* Seconds of a value sort of the keys the table holds. */
double SortSeconds(long n)
{
    std::vector<int32> keys(static_cast<size_t>(n));
    for (long g = 1; g <= n; g++)
        keys[size_t(g - 1)] = int32((int64(g) * 48271) % 2147483647);
    BenchTempFiles files;
    BenchContext cxt("bench create index");
    Oid lt = int4_less_operator();
    auto start = Clock::now();
    TuplesortState *s = tuplesort_begin_datum(INT4OID, lt, kMaintenanceWorkMem, false);
    for (int32 k : keys)
        tuplesort_putdatum(s, Int32GetDatum(k), false);
    tuplesort_performsort(s);
    Datum d;
    bool isnull;
    int64 sum = 0;
    while (tuplesort_getdatum(s, true, &d, &isnull))
        sum += DatumGetInt32(d);
    tuplesort_end(s);
    benchmark::DoNotOptimize(sum);
    return Since(start);
}

void BM_CreateIndex(benchmark::State &state)
{
    long n = state.range(0);
    BenchSqlServer server;
    WZconn *conn = server.connect();
    std::string load = "INSERT INTO t SELECT ((g::int8 * 48271) % 2147483647)::int4 "
                       "FROM generate_series(1, " +
                       std::to_string(n) + ") g";
    bool ok = conn != nullptr && BenchExec(conn, "CREATE TABLE t (k int4)") &&
              BenchExec(conn, load.c_str()) && BenchExec(conn, "VACUUM t");
    double build_s = 0, sort_s = 0;
    int round = 0;
    for (auto _ : state) {
        if (!ok)
            break;
        std::string create = "CREATE INDEX t_k" + std::to_string(round++) + " ON t (k)";
        auto start = Clock::now();
        ok = BenchExec(conn, create.c_str());
        build_s += Since(start);
        state.PauseTiming();
        sort_s += SortSeconds(n);
        state.ResumeTiming();
    }
    if (!ok)
        state.SkipWithError(conn == nullptr ? "could not start a server and connect to it"
                                            : WZerrorMessage(conn));
    WZfinish(conn);
    if (ok && sort_s > 0) {
        state.counters["build_s"] = build_s / double(state.iterations());
        state.counters["sort_s"] = sort_s / double(state.iterations());
        state.counters["ratio"] = build_s / sort_s;
    }
}
BENCHMARK(BM_CreateIndex)->Arg(1000000)->Arg(10000000)->Iterations(2)->Unit(benchmark::kMillisecond);

} // namespace
