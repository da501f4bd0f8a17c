/*
 * COPY through the client library against a real server, with SQLite
 * through Python's sqlite3 module as the reference on the same rows in the
 * same run:
 *
 * BM_CopyFromStdin: COPY ... FROM STDIN of 1M rows (int4, text of 20-40
 * bytes, float8), sent with WZputline in blocks of about 64 kB, into an
 * emptied table.  Reference: executemany of the same rows in one
 * transaction into a SQLite file in the same directory.
 *
 * BM_CopyToStdout: COPY ... TO STDOUT of the same rows, read line by line
 * with WZgetline.  Reference: reading all rows with fetchall.
 *
 * The server is the installed one on a cluster made by the installed
 * setupbase (bench_server.h), with fsync off.  Counter
 * `ratio` = our time / Python's (goal: below 1, faster).
 */
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

#include "bench/bench_rows.h"
#include "bench/bench_server.h"

namespace
{

using Clock = std::chrono::steady_clock;
constexpr long kRows = 1000000;

/* Reads the whole table as COPY data; the number of lines, or -1. */
long CopyOut(WZconn *conn)
{
    WZresult *res = WZexec(conn, "COPY bench TO STDOUT");
    bool ok = WZresultStatus(res) == WZRES_COPY_OUT;
    WZclear(res);
    if (!ok)
        return -1;
    char line[256];
    long lines = 0;
    int r;
    while ((r = WZgetline(conn, line, sizeof(line))) != -1)
        if (r == 0)
            lines++;
    return WZendcopy(conn) == 0 ? lines : -1;
}

/* Python's sqlite3 on the same rows: prints the seconds of executemany
 * plus commit, then of fetchall. */
const char *const kPythonScript = R"PY(
import sqlite3, sys, time, os
rows = []
for i in range(1000000):
    n = 20 + (i * 7919) % 21
    rows.append((i, "".join(chr(97 + (i + k) % 26) for k in range(n)), float("%.6f" % (i / 7.0))))
path = sys.argv[1]
if os.path.exists(path):
    os.remove(path)
db = sqlite3.connect(path)
db.execute("CREATE TABLE bench (a INTEGER, b TEXT, c REAL)")
t0 = time.perf_counter()
db.executemany("INSERT INTO bench VALUES (?, ?, ?)", rows)
db.commit()
t1 = time.perf_counter()
got = db.execute("SELECT * FROM bench").fetchall()
t2 = time.perf_counter()
assert len(got) == 1000000
print(t1 - t0, t2 - t1)
)PY";

double Seconds(Clock::time_point since)
{
    return std::chrono::duration<double>(Clock::now() - since).count();
}

void BM_CopyStdinStdout(benchmark::State &state)
{
    BenchSqlServer server("-c fsync=off");
    WZconn *conn = server.connect();
    char tmpl[] = "/tmp/zqbench_copyref.XXXXXX";
    if (conn == nullptr || !BenchExec(conn, "CREATE TABLE bench (a int4, b text, c float8)") ||
        mkdtemp(tmpl) == nullptr) {
        state.SkipWithError("could not start a server and connect to it");
        WZfinish(conn);
        return;
    }
    std::string refdir = tmpl;
    double from_s = 0, to_s = 0, py_insert_s = 0, py_fetch_s = 0;
    for (auto _ : state) {
        if (!BenchExec(conn, "TRUNCATE bench")) {
            state.SkipWithError("TRUNCATE failed");
            break;
        }
        auto start = Clock::now();
        if (!BenchCopyRows(conn, "bench", kRows)) {
            state.SkipWithError(WZerrorMessage(conn));
            break;
        }
        double from = Seconds(start);
        start = Clock::now();
        if (CopyOut(conn) != kRows) {
            state.SkipWithError("COPY TO STDOUT did not give every row");
            break;
        }
        double to = Seconds(start);
        from_s += from;
        to_s += to;
        double ins, fetch;
        if (!BenchRunPython(refdir, kPythonScript, refdir + "/ref.sqlite", &ins, &fetch)) {
            state.SkipWithError("python3 with sqlite3 failed");
            break;
        }
        py_insert_s += ins;
        py_fetch_s += fetch;
        state.SetIterationTime(from + to);
    }
    WZfinish(conn);
    (void)!system(("rm -rf " + refdir).c_str());
    double n = double(state.iterations());
    state.counters["copy_from_s"] = from_s / n;
    state.counters["executemany_s"] = py_insert_s / n;
    state.counters["from_ratio"] = from_s / py_insert_s;
    state.counters["copy_to_s"] = to_s / n;
    state.counters["fetchall_s"] = py_fetch_s / n;
    state.counters["to_ratio"] = to_s / py_fetch_s;
}
BENCHMARK(BM_CopyStdinStdout)->Iterations(2)->UseManualTime()->Unit(benchmark::kSecond);

} // namespace
