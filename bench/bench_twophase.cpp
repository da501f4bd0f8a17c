/*
 * Two-phase commit through the client library on a real server with fsync
 * on, measured in the same run:
 *
 * BM_TwoPhaseOneConnection: one connection runs BEGIN; INSERT of one row;
 * PREPARE TRANSACTION, then COMMIT PREPARED of it.  Counter `ratio` = its
 * rate / the rate of BEGIN; INSERT; COMMIT on one connection, measured
 * right after (goal: at least 0.4: two WAL flushes and a state file
 * written and removed, against one flush).
 *
 * BM_TwoPhaseEightConnections: eight connections (eight client processes)
 * run the same load at once into the same table.  Counter `ratio` = their
 * total rate / the one-connection rate measured right before (goal: at
 * least 3).
 */
#include <benchmark/benchmark.h>

#include <string>

#include "bench/bench_server.h"

namespace
{

constexpr int kTransactions = 500;
constexpr int kConnections = 8;

/* Runs n transactions on a new connection, prepared and committed or
 * committed plainly; whether all of them succeeded. */
bool RunTransactions(const BenchSqlServer &server, int who, int n, bool twoPhase)
{
    WZconn *conn = server.connect();
    bool ok = conn != nullptr;
    std::string insert = "BEGIN; INSERT INTO tp VALUES (" + std::to_string(who) + ", 'a row')";
    for (int i = 0; ok && i < n; i++) {
        if (!twoPhase) {
            ok = BenchExec(conn, (insert + "; COMMIT").c_str());
            continue;
        }
        std::string gid = "'g" + std::to_string(who) + "_" + std::to_string(i) + "'";
        ok = BenchExec(conn, (insert + "; PREPARE TRANSACTION " + gid).c_str()) &&
             BenchExec(conn, ("COMMIT PREPARED " + gid).c_str());
    }
    WZfinish(conn);
    return ok;
}

/* Transactions per second of `connections` client processes running n
 * transactions each at once, or 0 on a failure. */
double Rate(const BenchSqlServer &server, int connections, int n, bool twoPhase)
{
    return ClientRate(connections, n,
                      [&](int who) { return RunTransactions(server, who, n, twoPhase); });
}

bool MakeTable(const BenchSqlServer &server)
{
    return BenchExecOnce(server, "CREATE TABLE tp (who int4, t text)");
}

/* Room for every connection's prepared transaction at once. */
const char *const kServerOptions = "-c max_prepared_transactions=16";

constexpr const char *kFailure = "could not start a server or run the transactions";

void BM_TwoPhaseOneConnection(benchmark::State &state)
{
    BenchSqlServer server(kServerOptions);
    RateAgainstReference(
        state, MakeTable(server), [&] { return Rate(server, 1, kTransactions, true); },
        [&] { return Rate(server, 1, kTransactions, false); }, false, "tps_commit", kFailure);
}
BENCHMARK(BM_TwoPhaseOneConnection)->Iterations(3)->Unit(benchmark::kMillisecond);

void BM_TwoPhaseEightConnections(benchmark::State &state)
{
    BenchSqlServer server(kServerOptions);
    RateAgainstReference(
        state, MakeTable(server), [&] { return Rate(server, kConnections, kTransactions, true); },
        [&] { return Rate(server, 1, kTransactions, true); }, true, "tps_one", kFailure);
}
BENCHMARK(BM_TwoPhaseEightConnections)->Iterations(3)->Unit(benchmark::kMillisecond);

} // namespace
