/*
 * Whole queries through a real server, each against SQLite (Python's
 * sqlite3 module, an in-memory database) on the same data in the same run:
 *
 * BM_ScanFilterSum: a sequential scan with a filter and sum over 10M rows.
 * BM_HashJoin: a hash join of 1M x 1M rows (merge and nested-loop joins
 * switched off, work_mem 256 MB), counted and summed.
 * BM_GroupBy: GROUP BY with 1,000 groups over the 10M rows.
 * BM_OrderBy: ORDER BY of the 10M int4 values (the last one read).
 *
 * The server (the installed setupbase and supervisor, fsync off) is
 * started once per program run and the tables are loaded (and vacuumed)
 * before the first measurement; queries go through the client library.
 * Counters: `ms` the server's time per query (client round trip included,
 * one result row or 1,000), `sqlite_ms` SQLite's best of three, `ratio` =
 * ms / sqlite_ms (goal: at most 1).
 */
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <string>

#include "bench/bench_server.h"

namespace
{

using Clock = std::chrono::steady_clock;

bool write_file(const char *path, const std::string &text)
{
    FILE *f = fopen(path, "w");
    if (f == nullptr)
        return false;
    bool ok = fwrite(text.data(), 1, text.size(), f) == text.size();
    return fclose(f) == 0 && ok;
}

/* Runs sql; false with the server's message in *error when it failed. */
bool run_sql(WZconn *conn, const std::string &sql, std::string *error)
{
    if (BenchExec(conn, sql.c_str()))
        return true;
    *error = sql + ": " + WZerrorMessage(conn);
    return false;
}

const char *const kLoad[] = {
    "CREATE TABLE t (id int4, grp int4, val int4)",
    "INSERT INTO t SELECT g, g % 1000, (g::int8 * 7919 % 10000000)::int4 "
    "FROM generate_series(1, 10000000) g",
    "CREATE TABLE j1 (k int4, v int4)",
    "INSERT INTO j1 SELECT g, g % 97 FROM generate_series(1, 1000000) g",
    "CREATE TABLE j2 (k int4, w int4)",
    "INSERT INTO j2 SELECT (g::int8 * 7919 % 1000000)::int4 + 1, g % 89 "
    "FROM generate_series(1, 1000000) g",
    "VACUUM ANALYZE",
};

/* The same data in SQLite, and its timings: one line "name ms" per query. */
const char *const kSqliteScript = R"PY(
import sqlite3, sys, time
db = sqlite3.connect(":memory:")
def series(n):
    return "WITH RECURSIVE s(g) AS (SELECT 1 UNION ALL SELECT g + 1 FROM s WHERE g < %d) " % n
db.execute("CREATE TABLE t (id integer, grp integer, val integer)")
db.execute("INSERT INTO t " + series(10000000) + "SELECT g, g % 1000, g * 7919 % 10000000 FROM s")
db.execute("CREATE TABLE j1 (k integer, v integer)")
db.execute("INSERT INTO j1 " + series(1000000) + "SELECT g, g % 97 FROM s")
db.execute("CREATE TABLE j2 (k integer, w integer)")
db.execute("INSERT INTO j2 " + series(1000000) + "SELECT g * 7919 % 1000000 + 1, g % 89 FROM s")
db.commit()
for line in sys.stdin:
    name, sql = line.rstrip("\n").split("\t")
    best = None
    for _ in range(3):
        start = time.perf_counter()
        db.execute(sql).fetchall()
        took = (time.perf_counter() - start) * 1000
        best = took if best is None else min(best, took)
    print(name, best, flush=True)
)PY";

struct Query {
    const char *name;
    const char *settings; /* run before the query, not timed */
    const char *sql;
};

const Query kQueries[] = {
    {"ScanFilterSum", "", "SELECT sum(val) FROM t WHERE grp < 500"},
    {"HashJoin", "SET enable_mergejoin = off; SET enable_nestloop = off; SET work_mem = 262144",
     "SELECT count(*), sum(j1.v + j2.w) FROM j1 JOIN j2 ON j1.k = j2.k"},
    {"GroupBy", "SET work_mem = 262144", "SELECT grp, count(*), sum(val) FROM t GROUP BY grp"},
    {"OrderBy", "SET work_mem = 262144", "SELECT val FROM t ORDER BY val LIMIT 1 OFFSET 9999999"},
};

/* SQLite's milliseconds per query by name (empty when python3 failed). */
const std::map<std::string, double> &sqlite_ms()
{
    static std::map<std::string, double> *measured = nullptr;
    if (measured != nullptr)
        return *measured;
    measured = new std::map<std::string, double>();
    char script[] = "/tmp/zqbench_sqlite.XXXXXX";
    char input[] = "/tmp/zqbench_sqlite_in.XXXXXX";
    int sfd = mkstemp(script), ifd = mkstemp(input);
    if (sfd < 0 || ifd < 0)
        return *measured;
    close(sfd);
    close(ifd);
    std::string queries;
    for (const Query &q : kQueries)
        queries += std::string(q.name) + "\t" + q.sql + "\n";
    bool written = write_file(script, kSqliteScript) && write_file(input, queries);
    FILE *p = written ? popen(("python3 " + std::string(script) + " < " + input).c_str(), "r")
                      : nullptr;
    if (p != nullptr) {
        char name[64];
        double ms;
        while (fscanf(p, "%63s %lf", name, &ms) == 2)
            (*measured)[name] = ms;
        pclose(p);
    }
    unlink(script);
    unlink(input);
    return *measured;
}

/* The server with the tables loaded, and its session; error says what
 * failed.  The server stops when the program exits. */
struct Loaded {
    BenchSqlServer *server = nullptr;
    WZconn *conn = nullptr;
    std::string error;
    ~Loaded()
    {
        WZfinish(conn);
        delete server;
    }
};

Loaded &loaded()
{
    static Loaded state;
    if (state.server != nullptr)
        return state;
    state.server = new BenchSqlServer("-F");
    state.conn = state.server->connect();
    if (state.conn == nullptr) {
        state.error = "could not start a server and connect to it";
        return state;
    }
    for (const char *sql : kLoad) {
        if (!run_sql(state.conn, sql, &state.error))
            return state;
    }
    return state;
}

void RunQueryBench(benchmark::State &state, const Query &q)
{
    Loaded &db = loaded();
    std::string error = db.error;
    if (error.empty() && q.settings[0] != '\0')
        run_sql(db.conn, std::string("RESET ALL; ") + q.settings, &error);
    if (!error.empty()) {
        state.SkipWithError(error.c_str());
        return;
    }
    double total_ms = 0;
    for (auto _ : state) {
        auto start = Clock::now();
        if (!run_sql(db.conn, q.sql, &error)) {
            state.SkipWithError(error.c_str());
            return;
        }
        total_ms += std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    }
    run_sql(db.conn, "RESET ALL", &error);
    double ms = total_ms / double(state.iterations());
    state.counters["ms"] = ms;
    auto ref = sqlite_ms().find(q.name);
    if (ref != sqlite_ms().end() && ref->second > 0) {
        state.counters["sqlite_ms"] = ref->second;
        state.counters["ratio"] = ms / ref->second;
    }
}

void BM_ScanFilterSum(benchmark::State &state)
{
    RunQueryBench(state, kQueries[0]);
}
void BM_HashJoin(benchmark::State &state)
{
    RunQueryBench(state, kQueries[1]);
}
void BM_GroupBy(benchmark::State &state)
{
    RunQueryBench(state, kQueries[2]);
}
void BM_OrderBy(benchmark::State &state)
{
    RunQueryBench(state, kQueries[3]);
}
BENCHMARK(BM_ScanFilterSum)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HashJoin)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GroupBy)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OrderBy)->Iterations(3)->Unit(benchmark::kMillisecond);

} // namespace
