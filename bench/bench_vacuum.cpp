/*
 * Lazy VACUUM through the client library, against a real server:
 *
 * BM_LazyVacuum: a table of 1M rows (int4 key with a B-tree index, 40-byte
 * text); before each measured VACUUM a random 10% of the rows is deleted
 * and as many new rows inserted, so each VACUUM finds the same amount of
 * work on a table of the same size.  The reference, measured in the same
 * run on the same table, is `SELECT count(*)` (one sequential scan).
 * Counter `ratio` = VACUUM time / count time (goal: within 3).
 */
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include "bench/bench_server.h"

namespace
{

using Clock = std::chrono::steady_clock;

double SecondsOf(WZconn *conn, const char *sql, bool *ok)
{
    auto start = Clock::now();
    *ok = BenchExec(conn, sql) && *ok;
    return std::chrono::duration<double>(Clock::now() - start).count();
}

/* Deletes a random tenth of the rows; how many, or -1. */
long DeleteTenPercent(WZconn *conn)
{
    WZresult *res = WZexec(conn, "DELETE FROM v WHERE random() < 0.1");
    long n = WZresultStatus(res) == WZRES_COMMAND_OK ? atol(WZcmdTuples(res)) : -1;
    WZclear(res);
    return n;
}

void BM_LazyVacuum(benchmark::State &state)
{
    BenchSqlServer server(state.range(0) > 0 ? "-B " + std::to_string(state.range(0)) : "");
    WZconn *conn = server.connect();
    bool ok = conn != nullptr &&
              BenchExec(conn, "CREATE TABLE v (k int4, t text)") &&
              BenchExec(conn, "INSERT INTO v SELECT g, repeat('x', 40) "
                              "FROM generate_series(1, 1000000) g") &&
              BenchExec(conn, "CREATE INDEX v_k ON v (k)") && BenchExec(conn, "VACUUM ANALYZE v");
    double vacuum_s = 0, count_s = 0;
    int next_key = 1000001;
    for (auto _ : state) {
        if (!ok)
            break;
        state.PauseTiming();
        long deleted = DeleteTenPercent(conn);
        std::string refill = "INSERT INTO v SELECT g, repeat('y', 40) FROM generate_series(" +
                             std::to_string(next_key) + ", " +
                             std::to_string(next_key + deleted - 1) + ") g";
        ok = deleted > 0 && BenchExec(conn, refill.c_str());
        next_key += (int)deleted;
        state.ResumeTiming();
        vacuum_s += SecondsOf(conn, "VACUUM v", &ok);
        state.PauseTiming();
        count_s += SecondsOf(conn, "SELECT count(*) FROM v", &ok);
        state.ResumeTiming();
    }
    if (!ok)
        state.SkipWithError(conn == nullptr ? "could not start a server and connect to it"
                                            : WZerrorMessage(conn));
    WZfinish(conn);
    if (ok && count_s > 0) {
        state.counters["vacuum_s"] = vacuum_s / double(state.iterations());
        state.counters["count_s"] = count_s / double(state.iterations());
        state.counters["ratio"] = vacuum_s / count_s;
    }
}
BENCHMARK(BM_LazyVacuum)->Arg(0)->Arg(32768)->Iterations(3)->Unit(benchmark::kMillisecond);

} // namespace
