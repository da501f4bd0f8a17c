/*
 * What the statistics collector costs a session, on a real server through
 * the client library:
 *
 * BM_SelectByKeyStats: one connection runs SELECTs of one row by primary
 * key (10,000 rows), alternately with stats_row_level, stats_block_level
 * and stats_command_string on and off in the same session (the collector
 * runs throughout).  Counter `ratio` = queries per second with the three
 * on / queries per second with them off (goal: at least 0.9).
 *
 * BM_LostCommits: eight client processes commit tiny transactions as fast
 * as they can with row-level statistics on.  Counter `lost` = the share of
 * their commits that never reach the database's xact_commit (datagrams
 * dropped by a full socket buffer); measured, not a goal.
 */
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include "bench/bench_server.h"

namespace
{

using Clock = std::chrono::steady_clock;

constexpr int kRows = 10000;
constexpr int kQueries = 5000;
constexpr int kConnections = 8;
constexpr int kCommits = 5000;

const char *const kStatsOn = "SET stats_row_level = on; SET stats_block_level = on; "
                             "SET stats_command_string = on";
const char *const kStatsOff = "SET stats_row_level = off; SET stats_block_level = off; "
                              "SET stats_command_string = off";

/* Seconds for kQueries single-row SELECTs by key, or -1 on a failure. */
double SelectSeconds(WZconn *conn, int round)
{
    auto start = Clock::now();
    for (int i = 0; i < kQueries; i++) {
        std::string sql =
            "SELECT v FROM kv WHERE k = " + std::to_string((i * 7919 + round) % kRows + 1);
        if (!BenchExec(conn, sql.c_str()))
            return -1;
    }
    return std::chrono::duration<double>(Clock::now() - start).count();
}

void BM_SelectByKeyStats(benchmark::State &state)
{
    BenchSqlServer server;
    WZconn *conn = server.connect();
    bool ok = conn != nullptr &&
              BenchExec(conn, "CREATE TABLE kv (k int4 PRIMARY KEY, v text)") &&
              BenchExec(conn, ("INSERT INTO kv SELECT g, 'value ' || g FROM "
                               "generate_series(1, " + std::to_string(kRows) + ") g")
                                  .c_str()) &&
              BenchExec(conn, "VACUUM ANALYZE kv");
    double on = 0, off = 0;
    int round = 0;
    for (auto _ : state) {
        if (!ok)
            break;
        /* Alternate the order so that neither side always runs warm. */
        bool onFirst = round % 2 == 0;
        for (int side = 0; side < 2 && ok; side++) {
            bool stats = (side == 0) == onFirst;
            ok = BenchExec(conn, stats ? kStatsOn : kStatsOff);
            double s = ok ? SelectSeconds(conn, round) : -1;
            ok = ok && s > 0;
            (stats ? on : off) += s;
        }
        round++;
    }
    WZfinish(conn);
    if (!ok) {
        state.SkipWithError("could not start a server or run the queries");
        return;
    }
    double queries = double(kQueries) * double(state.iterations());
    state.counters["qps_on"] = queries / on;
    state.counters["qps_off"] = queries / off;
    state.counters["ratio"] = off / on;
}
BENCHMARK(BM_SelectByKeyStats)->Iterations(6)->Unit(benchmark::kMillisecond);

/* The database's committed transactions as the collector last wrote them
 * (one transaction of this connection's own). */
long XactCommit(WZconn *conn)
{
    WZresult *res = WZexec(conn, "SELECT xact_commit FROM zq_stat_database "
                                 "WHERE datname = 'zequanto'");
    long n = WZresultStatus(res) == WZRES_TUPLES_OK && WZntuples(res) == 1
                 ? atol(WZgetvalue(res, 0, 0))
                 : -1;
    WZclear(res);
    return n;
}

/* xact_commit once a second has passed in which it grew by no more than
 * this connection's own polls (each one commits); the number of polls taken
 * is added to *polls. */
long SettledXactCommit(WZconn *conn, int *polls)
{
    long last = XactCommit(conn);
    (*polls)++;
    /* Polls since `last` was read: their commits may not be counted yet. */
    int since = 0;
    for (int stable = 0; stable < 10 && last >= 0;) {
        usleep(100000);
        long now = XactCommit(conn);
        (*polls)++;
        since++;
        if (now == last) {
            stable++;
            continue;
        }
        /* The file is written twice a second: a step of our own polls. */
        stable = now - last <= since + 1 ? stable + 1 : 0;
        last = now;
        since = 0;
    }
    return last;
}

void BM_LostCommits(benchmark::State &state)
{
    BenchSqlServer server("-c stats_row_level=on");
    WZconn *watcher = server.connect();
    bool ok = watcher != nullptr;
    double lost = 0;
    for (auto _ : state) {
        if (!ok)
            break;
        int polls = 0;
        long before = SettledXactCommit(watcher, &polls);
        polls = 0;
        for (int c = 0; c < kConnections; c++) {
            if (fork() == 0) {
                WZconn *conn = server.connect();
                bool good = conn != nullptr;
                for (int i = 0; good && i < kCommits; i++)
                    good = BenchExec(conn, "SELECT 1");
                WZfinish(conn);
                _exit(good ? 0 : 1);
            }
        }
        for (int c = 0; c < kConnections; c++) {
            int status = 0;
            wait(&status);
            ok = ok && WIFEXITED(status) && WEXITSTATUS(status) == 0;
        }
        state.PauseTiming();
        long after = SettledXactCommit(watcher, &polls);
        state.ResumeTiming();
        /* Each client's session start commits a transaction too. */
        long sent = long(kConnections) * (kCommits + 1);
        long counted = after - before - polls;
        ok = ok && before >= 0 && after >= 0;
        lost += 1.0 - double(counted) / double(sent);
    }
    WZfinish(watcher);
    if (!ok) {
        state.SkipWithError("could not start a server or run the clients");
        return;
    }
    state.counters["lost"] = lost / double(state.iterations());
}
BENCHMARK(BM_LostCommits)->Iterations(3)->Unit(benchmark::kMillisecond);

} // namespace
