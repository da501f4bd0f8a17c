/*
 * CREATE INDEX through the client library on a real server, against the
 * tuple sort of the same keys in this process, measured in the same run:
 *
 * BM_CreateIndex/N: a table of N int4 keys spread over the whole positive
 * range (k = g * 48271 mod (2^31 - 1), a Lehmer sequence, so the C++
 * reference can make the same keys), then CREATE INDEX on it, timed from
 * the client.  The reference is a value sort of the same N keys (put,
 * sort, read back) with the server's default maintenance_work_mem (16 MB),
 * the budget the index build's sort gets, timed right after each build.
 *
 * Every round is measured from the same state: the load is checkpointed
 * before any build (its writing out is not the build's), each round's
 * index is dropped after it, and one build and one sort go first untimed
 * (the first of each paid for the session's and the process's first use of
 * that much memory and of the catalogs, and at 1M that weighed as much as
 * the work).  On a shared machine one round of either can take half as
 * long again as the next, so the counters are medians over the rounds:
 * `build_s`, `sort_s`, and `ratio` = the median of each round's build time
 * / sort time (goal: within 1.5 at 10M).
 */
#include <benchmark/benchmark.h>

#include <algorithm>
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

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    size_t m = v.size() / 2;
    return v.size() % 2 == 1 ? v[m] : (v[m - 1] + v[m]) / 2;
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
              BenchExec(conn, load.c_str()) && BenchExec(conn, "VACUUM t") &&
              BenchExec(conn, "CHECKPOINT") && BenchExec(conn, "CREATE INDEX t_k ON t (k)") &&
              BenchExec(conn, "DROP INDEX t_k");
    if (ok)
        SortSeconds(n);
    std::vector<double> build_s, sort_s, ratio;
    for (auto _ : state) {
        if (!ok)
            break;
        auto start = Clock::now();
        ok = BenchExec(conn, "CREATE INDEX t_k ON t (k)");
        build_s.push_back(Since(start));
        state.PauseTiming();
        sort_s.push_back(SortSeconds(n));
        ratio.push_back(build_s.back() / sort_s.back());
        /* Each round builds on the table alone, as the first did. */
        ok = ok && BenchExec(conn, "DROP INDEX t_k");
        state.ResumeTiming();
    }
    if (!ok)
        state.SkipWithError(conn == nullptr ? "could not start a server and connect to it"
                                            : WZerrorMessage(conn));
    WZfinish(conn);
    if (ok && !ratio.empty()) {
        state.counters["build_s"] = Median(build_s);
        state.counters["sort_s"] = Median(sort_s);
        state.counters["ratio"] = Median(ratio);
    }
}
BENCHMARK(BM_CreateIndex)
    ->Arg(1000000)
    ->Arg(10000000)
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);

} // namespace
