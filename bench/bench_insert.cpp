/*
 * Durable single-row INSERT transactions through the client library on a
 * real server with fsync on, measured in the same run:
 *
 * BM_InsertOneConnection: one connection runs INSERT of one row, each its
 * own transaction.  Counter `ratio` = transactions per second / rate of
 * 8 KB write + fdatasync of a file beside the data directory (goal: at
 * least 0.7).
 *
 * BM_InsertEightConnections: eight connections (eight client processes)
 * run the same load at once into the same table.  Counter `ratio` = their
 * total rate / the one-connection rate measured right before (goal: at
 * least 3: commits waiting together share a WAL flush).
 */
#include <benchmark/benchmark.h>

#include <string>
#include <unistd.h>

#include "bench/bench_server.h"
#include "bench/bench_util.h"

namespace
{

constexpr int kInserts = 2000;
constexpr int kConnections = 8;

/* Runs n single-row INSERT transactions on a new connection; whether all
 * of them succeeded. */
bool RunInserts(const BenchSqlServer &server, int who, int n)
{
    WZconn *conn = server.connect();
    bool ok = conn != nullptr;
    std::string sql = "INSERT INTO ins VALUES (" + std::to_string(who) + ", 'a row of text')";
    for (int i = 0; ok && i < n; i++)
        ok = BenchExec(conn, sql.c_str());
    WZfinish(conn);
    return ok;
}

/* Transactions per second of `connections` client processes running n
 * inserts each at once, or 0 on a failure. */
double InsertRate(const BenchSqlServer &server, int connections, int n)
{
    return ClientRate(connections, n, [&](int who) { return RunInserts(server, who, n); });
}

bool MakeTable(const BenchSqlServer &server)
{
    return BenchExecOnce(server, "CREATE TABLE ins (who int4, t text)");
}

constexpr const char *kFailure = "could not start a server or run the inserts";

void BM_InsertOneConnection(benchmark::State &state)
{
    BenchSqlServer server;
    RateAgainstReference(
        state, MakeTable(server), [&] { return InsertRate(server, 1, kInserts); },
        [&] { return WriteSyncRate((server.top() + "/bench_sync_ref").c_str(), kInserts); }, false,
        "sync_per_s", kFailure);
}
BENCHMARK(BM_InsertOneConnection)->Iterations(3)->Unit(benchmark::kMillisecond);

void BM_InsertEightConnections(benchmark::State &state)
{
    BenchSqlServer server;
    RateAgainstReference(
        state, MakeTable(server), [&] { return InsertRate(server, kConnections, kInserts); },
        [&] { return InsertRate(server, 1, kInserts); }, true, "tps_one", kFailure);
}
BENCHMARK(BM_InsertEightConnections)->Iterations(3)->Unit(benchmark::kMillisecond);

} // namespace
