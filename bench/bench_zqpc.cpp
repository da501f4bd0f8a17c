/*
 * Embedded SQL against a real server, measured in the same run:
 *
 * BM_EmbeddedRoundTrip: a program preprocessed by zqpc and linked with
 * libzqpc (bench_zqpc_program.zqc) inserts 100 000 rows with an int, a
 * text and a double host variable, one INSERT each in one transaction,
 * then FETCHes them back one at a time through a cursor.  The reference
 * sends the same statements through libwz by hand: each INSERT built with
 * the values printed and the text escaped, each fetched row converted to
 * C values.  Counter `ratio` = time of the embedded program / time of the
 * hand-written one (goal: at most 1.2).
 */
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "bench/bench_server.h"
#include "bench/bench_zqpc.h"

namespace
{

using Clock = std::chrono::steady_clock;

constexpr int kRows = 100000;

/* The hand-written reference; the rows read back, or -1. */
long HandRoundTrip(WZconn *conn, int rows)
{
    if (!BenchExec(conn, "begin") ||
        !BenchExec(conn, "create table zqpc_bench (a int4, t text, d float8)"))
        return -1;
    char text[32], escaped[80], sql[200];
    for (int i = 0; i < rows; i++) {
        snprintf(text, sizeof(text), "row %d", i);
        WZescapeString(escaped, text, strlen(text));
        snprintf(sql, sizeof(sql), "insert into zqpc_bench values (%d, E'%s', %.17g)", i, escaped,
                 i * 0.5);
        if (!BenchExec(conn, sql))
            return -1;
    }
    if (!BenchExec(conn, "commit") || !BenchExec(conn, "begin") ||
        !BenchExec(conn, "declare c cursor for select a, t, d from zqpc_bench"))
        return -1;
    long fetched = 0;
    for (;;) {
        WZresult *res = WZexec(conn, "fetch c");
        if (WZresultStatus(res) != WZRES_TUPLES_OK) {
            WZclear(res);
            return -1;
        }
        if (WZntuples(res) == 0) {
            WZclear(res);
            break;
        }
        volatile int a = atoi(WZgetvalue(res, 0, 0));
        strncpy(text, WZgetvalue(res, 0, 1), sizeof(text) - 1);
        volatile double d = strtod(WZgetvalue(res, 0, 2), nullptr);
        (void)a;
        (void)d;
        WZclear(res);
        fetched++;
    }
    if (!BenchExec(conn, "close c") || !BenchExec(conn, "drop table zqpc_bench") ||
        !BenchExec(conn, "commit"))
        return -1;
    return fetched;
}

void BM_EmbeddedRoundTrip(benchmark::State &state)
{
    BenchSqlServer server;
    WZconn *conn = server.connect();
    if (conn == nullptr) {
        state.SkipWithError("the server did not start");
        return;
    }
    /* the embedded program finds the server through the client library's
     * environment */
    setenv("ZQHOST", server.top().c_str(), 1);
    setenv("ZQPORT", std::to_string(server.port()).c_str(), 1);
    if (!zqpc_bench_connect(ZQ_BENCH_USER)) {
        WZfinish(conn);
        state.SkipWithError("the embedded program could not connect");
        return;
    }
    double embedded = 0, hand = 0;
    for (auto _ : state) {
        auto start = Clock::now();
        long n1 = zqpc_bench_round_trip(kRows);
        embedded += std::chrono::duration<double>(Clock::now() - start).count();
        start = Clock::now();
        long n2 = HandRoundTrip(conn, kRows);
        hand += std::chrono::duration<double>(Clock::now() - start).count();
        if (n1 != kRows || n2 != kRows) {
            state.SkipWithError("a round trip failed");
            break;
        }
    }
    zqpc_bench_disconnect();
    WZfinish(conn);
    state.counters["embedded_s"] = embedded / double(state.iterations());
    state.counters["libwz_s"] = hand / double(state.iterations());
    state.counters["ratio"] = hand > 0 ? embedded / hand : 0;
}
BENCHMARK(BM_EmbeddedRoundTrip)->Iterations(2)->Unit(benchmark::kSecond);

} // namespace
