/*
 * Transaction rates measured with the installed zqloadtest against a real
 * server with fsync on (bench_server.h: a cluster made by the installed
 * setupbase in a temporary directory), each against SQLite running the
 * same workload in the same run through Python's sqlite3 module
 * (journal_mode=WAL, synchronous=FULL, a file in the same directory; one
 * connection per process, writers waiting on the lock with a busy
 * timeout):
 *
 * BM_LoadTest/<workload>/<clients>:
 *   workload 0, TPC-B: zqloadtest's built-in script at scale 8 (three
 *     UPDATEs, a SELECT and an INSERT per transaction); the reference runs
 *     the same transaction on the same tables.
 *   workload 1, commit rate: a -f script of one single-row INSERT, each
 *     its own transaction; the reference commits the same INSERT.
 *   workload 2, select only (-S): point SELECTs by key; the reference
 *     runs them in the same processes (reported without a goal).
 *
 * zqloadtest's "tps = ... (excluding connections establishing)" is the
 * rate; the counter tps_ratio is our rate over SQLite's (above 1: we are
 * faster).  The tables are made once, by `zqloadtest -i -s 8`, and kept
 * for every benchmark of the program.
 */
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <unistd.h>

#include "bench/bench_rows.h"
#include "bench/bench_server.h"
#include "zq_config.h"

namespace
{

constexpr int kScale = 8;
/* Transactions of a measurement, over all clients. */
constexpr int kTransactions[] = {800, 4000, 8000}; /* by workload */

const char *const kWorkloadNames[] = {"tpcb", "insert", "select"};

/* The SQLite reference: "init PATH SCALE" makes the tables, "run PATH
 * WORKLOAD CLIENTS TOTAL" runs TOTAL transactions split over CLIENTS
 * processes and prints their rate. */
const char *const kPythonScript = R"PY(
import multiprocessing, os, random, sqlite3, sys, time

def connect(path):
    db = sqlite3.connect(path, timeout=60, isolation_level=None)
    db.execute("PRAGMA journal_mode=WAL")
    db.execute("PRAGMA synchronous=FULL")
    return db

def init(path, scale):
    for suffix in ("", "-wal", "-shm"):
        if os.path.exists(path + suffix):
            os.remove(path + suffix)
    db = connect(path)
    db.execute("BEGIN")
    db.execute("CREATE TABLE branches(bid INTEGER PRIMARY KEY, bbalance INTEGER, filler TEXT)")
    db.execute("CREATE TABLE tellers(tid INTEGER PRIMARY KEY, bid INTEGER, tbalance INTEGER, filler TEXT)")
    db.execute("CREATE TABLE accounts(aid INTEGER PRIMARY KEY, bid INTEGER, abalance INTEGER, filler TEXT)")
    db.execute("CREATE TABLE history(tid INTEGER, bid INTEGER, aid INTEGER, delta INTEGER, mtime TEXT, filler TEXT)")
    db.execute("CREATE TABLE commit_test(a INTEGER)")
    db.executemany("INSERT INTO branches VALUES (?, 0, NULL)", [(b,) for b in range(1, scale + 1)])
    db.executemany("INSERT INTO tellers VALUES (?, ?, 0, NULL)",
                   [(t, (t - 1) // 10 + 1) for t in range(1, 10 * scale + 1)])
    db.executemany("INSERT INTO accounts VALUES (?, ?, 0, '')",
                   [(a, (a - 1) // 100000 + 1) for a in range(1, 100000 * scale + 1)])
    db.execute("COMMIT")

def worker(path, workload, count, scale, start, done):
    db = connect(path)
    rnd = random.Random(os.getpid())
    start.wait()
    for _ in range(count):
        aid = rnd.randint(1, 100000 * scale)
        if workload == 0:
            bid = rnd.randint(1, scale)
            tid = rnd.randint(1, 10 * scale)
            delta = rnd.randint(1, 10000)
            db.execute("BEGIN IMMEDIATE")
            db.execute("UPDATE accounts SET abalance = abalance + ? WHERE aid = ?", (delta, aid))
            db.execute("SELECT abalance FROM accounts WHERE aid = ?", (aid,)).fetchall()
            db.execute("UPDATE tellers SET tbalance = tbalance + ? WHERE tid = ?", (delta, tid))
            db.execute("UPDATE branches SET bbalance = bbalance + ? WHERE bid = ?", (delta, bid))
            db.execute("INSERT INTO history VALUES (?, ?, ?, ?, CURRENT_TIMESTAMP, NULL)",
                       (tid, bid, aid, delta))
            db.execute("COMMIT")
        elif workload == 1:
            db.execute("INSERT INTO commit_test VALUES (1)")
        else:
            db.execute("SELECT abalance FROM accounts WHERE aid = ?", (aid,)).fetchall()
    done.put(time.perf_counter())

def run(path, workload, clients, total, scale):
    start = multiprocessing.Event()
    done = multiprocessing.Queue()
    procs = [multiprocessing.Process(target=worker,
                                     args=(path, workload, total // clients, scale, start, done))
             for _ in range(clients)]
    for p in procs:
        p.start()
    time.sleep(0.5)
    t0 = time.perf_counter()
    start.set()
    ends = [done.get() for _ in procs]
    for p in procs:
        p.join()
    print(total // clients * clients / (max(ends) - t0))

if sys.argv[1] == "init":
    init(sys.argv[2], int(sys.argv[3]))
    print(0)
else:
    run(sys.argv[2], int(sys.argv[3]), int(sys.argv[4]), int(sys.argv[5]), int(sys.argv[6]))
)PY";

/* The server, its tables and the SQLite file, made on first use and kept
 * for the whole program. */
struct Fixture {
    std::unique_ptr<BenchSqlServer> server;
    std::string refdir;
    std::string error;
};

std::string Quote(const std::string &text)
{
    return "'" + text + "'";
}

/* Runs the installed zqloadtest on the fixture's server; its output, or
 * "" when it failed. */
std::string LoadTest(const Fixture &f, const std::string &args)
{
    std::string cmd = "ZQHOST=" + Quote(f.server->top()) +
                      " ZQPORT=" + std::to_string(f.server->port()) + " ZQUSER=" + ZQ_BENCH_USER +
                      " " + ZQ_INSTALL_PREFIX + "/bin/zqloadtest " + args + " zequanto 2>&1";
    FILE *p = popen(cmd.c_str(), "r");
    if (p == nullptr)
        return "";
    std::string out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0)
        out.append(buf, n);
    return pclose(p) == 0 ? out : "";
}

Fixture *GetFixture()
{
    /* Destroyed at exit, which stops the server and removes its files. */
    static Fixture made;
    Fixture *fixture = &made;
    if (fixture->server != nullptr)
        return fixture;
    fixture->server = std::make_unique<BenchSqlServer>("-c fsync=on");
    WZconn *conn = fixture->server->connect();
    bool ok = conn != nullptr && BenchExec(conn, "CREATE TABLE commit_test (a int)");
    WZfinish(conn);
    if (!ok) {
        fixture->error = "could not start a server and connect to it";
        return fixture;
    }
    if (LoadTest(*fixture, "-i -s " + std::to_string(kScale)).empty()) {
        fixture->error = "zqloadtest -i failed";
        return fixture;
    }
    std::string script = fixture->server->top() + "/commit.sql";
    FILE *f = fopen(script.c_str(), "w");
    if (f == nullptr) {
        fixture->error = "could not write the commit-rate script";
        return fixture;
    }
    fputs("INSERT INTO commit_test VALUES (1);\n", f);
    fclose(f);
    /* The SQLite file lives beside the cluster, on the same file system. */
    fixture->refdir = fixture->server->top() + "/ref";
    double ignored;
    if (system(("mkdir -p " + fixture->refdir).c_str()) != 0 ||
        !BenchRunPython(fixture->refdir, kPythonScript,
                        "init " + fixture->refdir + "/ref.sqlite " + std::to_string(kScale),
                        &ignored))
        fixture->error = "python3 with sqlite3 failed";
    return fixture;
}

/* The rate of zqloadtest's "excluding connections establishing" line. */
double ExcludingRate(const std::string &out)
{
    const char *marker = "tps = ";
    size_t at = out.rfind(marker);
    if (at == std::string::npos || out.find("excluding", at) == std::string::npos)
        return -1;
    return atof(out.c_str() + at + strlen(marker));
}

void BM_LoadTest(benchmark::State &state)
{
    int workload = (int)state.range(0);
    int clients = (int)state.range(1);
    Fixture *f = GetFixture();
    if (!f->error.empty()) {
        state.SkipWithError(f->error.c_str());
        return;
    }
    int total = kTransactions[workload];
    std::string args =
        "-n -c " + std::to_string(clients) + " -t " + std::to_string(total / clients);
    if (workload == 1)
        args += " -f " + f->server->top() + "/commit.sql";
    else if (workload == 2)
        args += " -S";
    double ours = 0, ref = 0;
    for (auto _ : state) {
        std::string out = LoadTest(*f, args);
        double rate = ExcludingRate(out);
        if (rate <= 0) {
            state.SkipWithError(("zqloadtest failed: " + out).c_str());
            return;
        }
        double theirs;
        if (!BenchRunPython(f->refdir, kPythonScript,
                            "run " + f->refdir + "/ref.sqlite " + std::to_string(workload) + " " +
                                std::to_string(clients) + " " + std::to_string(total) + " " +
                                std::to_string(kScale),
                            &theirs)) {
            state.SkipWithError("python3 with sqlite3 failed");
            return;
        }
        ours += rate;
        ref += theirs;
        state.SetIterationTime(total / rate);
    }
    double n = double(state.iterations());
    state.SetLabel(std::string(kWorkloadNames[workload]) + ", " + std::to_string(clients) +
                   " clients");
    state.counters["tps"] = ours / n;
    state.counters["sqlite_tps"] = ref / n;
    state.counters["tps_ratio"] = ours / ref;
}
BENCHMARK(BM_LoadTest)
    ->ArgNames({"workload", "clients"})
    ->Args({0, 1})
    ->Args({0, 8})
    ->Args({1, 1})
    ->Args({1, 8})
    ->Args({2, 1})
    ->Args({2, 8})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

} // namespace
