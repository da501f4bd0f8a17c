/*
 * GiST indexes on a real server (the installed setupbase and supervisor,
 * fsync off, 16384 buffers, reached through the client library) holding 1M
 * boxes, each with a reference measured in the same run:
 *
 * BM_GistBuild: CREATE INDEX ... USING gist on the boxes.  Reference:
 * Python's sqlite3 loading the same boxes into an R*Tree virtual table
 * (in memory, one transaction, the rows made before the clock starts).
 * Counter `ratio` = build time / SQLite's load time (goal: at most 2).
 *
 * BM_GistOverlap: SELECT count(*) ... WHERE b && window, for 50 windows
 * that each meet about 100 boxes, through the index.  Reference: the same
 * queries as sequential scans (index scans switched off).  Counter
 * `ratio` = index time / sequential time (goal: at most 0.02).
 *
 * The boxes lie in the unit square, sides up to 1/1000, box g from an
 * integer formula (the same in SQL and in the Python reference):
 *   x = (g * 7919 mod 1000003) / 1000003, y = (g * 104729 mod 999983) / 999983,
 *   width = (g * 31 mod 1000) / 1e6, height = (g * 17 mod 1000) / 1e6.
 */
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>

#include "bench/bench_server.h"

namespace
{

using Clock = std::chrono::steady_clock;

double Since(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

const char *const kLoad =
    "INSERT INTO t SELECT g, box(point(x, y), point(x + w, y + h)) FROM "
    "(SELECT g, (g::int8 * 7919 % 1000003) / 1000003.0 AS x, "
    "(g::int8 * 104729 % 999983) / 999983.0 AS y, (g * 31 % 1000) / 1000000.0 AS w, "
    "(g * 17 % 1000) / 1000000.0 AS h FROM generate_series(1, 1000000) g) s";

/* The same boxes into SQLite's R*Tree; prints the seconds of the load. */
const char *const kSqliteScript = R"PY(
import sqlite3, time
rows = []
for g in range(1, 1000001):
    x = (g * 7919 % 1000003) / 1000003.0
    y = (g * 104729 % 999983) / 999983.0
    rows.append((g, x, x + (g * 31 % 1000) / 1000000.0, y, y + (g * 17 % 1000) / 1000000.0))
db = sqlite3.connect(":memory:")
db.execute("CREATE VIRTUAL TABLE r USING rtree(id, minx, maxx, miny, maxy)")
start = time.perf_counter()
db.execute("BEGIN")
db.executemany("INSERT INTO r VALUES (?, ?, ?, ?, ?)", rows)
db.commit()
print(time.perf_counter() - start)
)PY";

/* Seconds of the SQLite load, or a negative number when it failed. */
double SqliteSeconds()
{
    char path[] = "/tmp/zqbench_gist_XXXXXX.py";
    int fd = mkstemps(path, 3);
    if (fd < 0)
        return -1;
    bool ok = write(fd, kSqliteScript, strlen(kSqliteScript)) == ssize_t(strlen(kSqliteScript));
    close(fd);
    double seconds = -1;
    FILE *p = ok ? popen((std::string("python3 ") + path).c_str(), "r") : nullptr;
    if (p != nullptr) {
        if (fscanf(p, "%lf", &seconds) != 1)
            seconds = -1;
        if (pclose(p) != 0)
            seconds = -1;
    }
    unlink(path);
    return seconds;
}

/* A server with the boxes loaded, for the whole program run: fsync off
 * and a pool that holds the index, as the in-memory reference has neither
 * syncs nor a cache to overflow. */
struct Boxes {
    BenchSqlServer server{"-F -B 16384"};
    WZconn *conn = nullptr;
    bool ok = false;
    bool indexed = false;

    Boxes()
    {
        conn = server.connect();
        ok = conn != nullptr && BenchExec(conn, "CREATE TABLE t (id int4, b box)") &&
             BenchExec(conn, kLoad) && BenchExec(conn, "VACUUM ANALYZE t");
    }
    ~Boxes() { WZfinish(conn); }
    const char *error() const
    {
        return conn == nullptr ? "could not start a server and connect to it"
                               : WZerrorMessage(conn);
    }
};

Boxes &boxes()
{
    static Boxes b;
    return b;
}

void BM_GistBuild(benchmark::State &state)
{
    Boxes &b = boxes();
    double build_s = 0, sqlite_s = 0;
    int round = 0;
    bool ok = b.ok;
    for (auto _ : state) {
        if (!ok)
            break;
        if (b.indexed)
            ok = BenchExec(b.conn, "DROP INDEX t_b");
        std::string create = "CREATE INDEX t_b ON t USING gist (b)";
        auto start = Clock::now();
        ok = ok && BenchExec(b.conn, create.c_str());
        build_s += Since(start);
        b.indexed = ok;
        state.PauseTiming();
        double s = SqliteSeconds();
        if (s < 0) {
            state.SkipWithError("python3 with sqlite3 (R*Tree) failed");
            return;
        }
        sqlite_s += s;
        state.ResumeTiming();
        round++;
    }
    if (!ok) {
        state.SkipWithError(b.error());
        return;
    }
    state.counters["build_s"] = build_s / round;
    state.counters["sqlite_s"] = sqlite_s / round;
    state.counters["ratio"] = build_s / sqlite_s;
}
BENCHMARK(BM_GistBuild)->Iterations(1)->Unit(benchmark::kMillisecond);

/* Windows of side 0.0095 at fixed spots: about 100 boxes each. */
std::string Window(int i)
{
    double x = (i * 7 % 50) / 52.0, y = (i * 13 % 50) / 52.0;
    char text[128];
    snprintf(text, sizeof(text), "box '(%.6f,%.6f),(%.6f,%.6f)'", x + 0.0095, y + 0.0095, x, y);
    return text;
}

/* Seconds of the 50 window queries; the counts they found summed. */
double RunWindows(WZconn *conn, long *found)
{
    auto start = Clock::now();
    *found = 0;
    for (int i = 0; i < 50; i++) {
        std::string sql = "SELECT count(*) FROM t WHERE b && " + Window(i);
        WZresult *res = WZexec(conn, sql.c_str());
        if (WZresultStatus(res) == WZRES_TUPLES_OK)
            *found += atol(WZgetvalue(res, 0, 0));
        else
            *found = -1;
        WZclear(res);
        if (*found < 0)
            break;
    }
    return Since(start);
}

void BM_GistOverlap(benchmark::State &state)
{
    Boxes &b = boxes();
    bool ok = b.ok && (b.indexed || (b.indexed = BenchExec(
                                         b.conn, "CREATE INDEX t_b ON t USING gist (b)")));
    double index_s = 0, seq_s = 0;
    long found_index = 0, found_seq = 0;
    for (auto _ : state) {
        if (!ok)
            break;
        index_s += RunWindows(b.conn, &found_index);
        state.PauseTiming();
        ok = BenchExec(b.conn, "SET enable_indexscan = off") &&
             BenchExec(b.conn, "SET enable_bitmapscan = off");
        seq_s += RunWindows(b.conn, &found_seq);
        ok = ok && BenchExec(b.conn, "RESET enable_indexscan") &&
             BenchExec(b.conn, "RESET enable_bitmapscan");
        state.ResumeTiming();
    }
    if (!ok || found_index < 0) {
        state.SkipWithError(b.error());
        return;
    }
    if (found_index != found_seq) {
        state.SkipWithError("the index and the sequential scans found different rows");
        return;
    }
    state.counters["rows_per_query"] = double(found_index) / 50;
    state.counters["index_ms"] = index_s * 1000 / 50 / double(state.iterations());
    state.counters["seq_ms"] = seq_s * 1000 / 50 / double(state.iterations());
    state.counters["ratio"] = index_s / seq_s;
}
BENCHMARK(BM_GistOverlap)->Iterations(3)->Unit(benchmark::kMillisecond);

} // namespace
