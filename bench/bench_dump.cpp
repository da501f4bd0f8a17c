/*
 * zq_export on a real server (fsync off) with a 1M-row table t (int4, a
 * text of 20 to 40 letters, float8), each measurement beside its
 * reference in the same run:
 *
 *   plain_ratio     zq_export -Fp -t t to a file, over COPY t TO STDOUT
 *                   through libwz written to a file (goal: within 1.2)
 *   custom_z0_ratio zq_export -Fc -Z0 -t t to a file, over the same COPY
 *                   (goal: within 1.2)
 *   custom_ratio    zq_export -Fc -t t (default compression), over that
 *                   COPY plus zlib deflate of its bytes (goal: within 1.2)
 *   sqlite_ratio    zq_export -Fp -t t, over Python's sqlite3 iterdump()
 *                   of the same rows to a file (goal: below 1, faster)
 *
 * The installed zq_export runs as a child process, timed from its start
 * to its exit.
 */
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <zlib.h>

#include "bench/bench_rows.h"
#include "bench/bench_server.h"

namespace
{

using Clock = std::chrono::steady_clock;
constexpr long kRows = 1000000;

double Seconds(Clock::time_point since)
{
    return std::chrono::duration<double>(Clock::now() - since).count();
}

bool LoadTable(WZconn *conn)
{
    return BenchExec(conn, "CREATE TABLE t (a int4, b text, c float8)") &&
           BenchCopyRows(conn, "t", kRows) && BenchExec(conn, "VACUUM ANALYZE t");
}

/* COPY t TO STDOUT into a file, deflated (level 6, as the custom format's
 * default) when deflate is set; the seconds taken, or a negative number. */
double CopyToFile(WZconn *conn, const std::string &path, bool deflate)
{
    auto start = Clock::now();
    FILE *out = fopen(path.c_str(), "w");
    if (out == nullptr)
        return -1;
    WZresult *res = WZexec(conn, "COPY t TO STDOUT");
    bool ok = WZresultStatus(res) == WZRES_COPY_OUT;
    WZclear(res);
    z_stream zs;
    memset(&zs, 0, sizeof(zs));
    if (deflate && deflateInit(&zs, Z_DEFAULT_COMPRESSION) != Z_OK)
        ok = false;
    unsigned char zbuf[4096];
    auto write = [&](const char *data, size_t len, int flush) {
        if (!deflate) {
            fwrite(data, 1, len, out);
            return;
        }
        zs.next_in = (Bytef *)data;
        zs.avail_in = (uInt)len;
        do {
            zs.next_out = zbuf;
            zs.avail_out = sizeof(zbuf);
            ::deflate(&zs, flush);
            fwrite(zbuf, 1, sizeof(zbuf) - zs.avail_out, out);
        } while (zs.avail_out == 0);
    };
    char line[8192];
    int r;
    while (ok && (r = WZgetline(conn, line, sizeof(line))) != -1) {
        write(line, strlen(line), Z_NO_FLUSH);
        if (r == 0)
            write("\n", 1, Z_NO_FLUSH);
    }
    if (deflate) {
        write("", 0, Z_FINISH);
        deflateEnd(&zs);
    }
    ok = WZendcopy(conn) == 0 && ok;
    return fclose(out) == 0 && ok ? Seconds(start) : -1;
}

/* The installed zq_export with these options, its output in a file; the
 * seconds taken, or a negative number. */
double Export(const BenchSqlServer &server, const std::string &options, const std::string &path)
{
    std::string cmd = "ZQHOST=" + server.top() + " ZQPORT=" + std::to_string(server.port()) +
                      " ZQUSER=" + ZQ_BENCH_USER + " " + ZQ_INSTALL_PREFIX + "/bin/zq_export " +
                      options + " -t t -f " + path + " zequanto";
    auto start = Clock::now();
    return system(cmd.c_str()) == 0 ? Seconds(start) : -1;
}

/* Python's sqlite3: the same rows in a file database (not timed), then the
 * seconds of writing iterdump() to a file. */
const char *const kPythonScript = R"PY(
import sqlite3, sys, time, os
path = sys.argv[1]
if os.path.exists(path):
    os.remove(path)
db = sqlite3.connect(path)
db.execute("CREATE TABLE t (a INTEGER, b TEXT, c REAL)")
db.executemany("INSERT INTO t VALUES (?, ?, ?)",
               ((i, "".join(chr(97 + (i + k) % 26) for k in range(20 + (i * 7919) % 21)),
                 float("%.6f" % (i / 7.0))) for i in range(1000000)))
db.commit()
t0 = time.perf_counter()
with open(sys.argv[2], "w") as f:
    for line in db.iterdump():
        f.write(line)
        f.write("\n")
print(time.perf_counter() - t0)
)PY";

void BM_Export(benchmark::State &state)
{
    BenchSqlServer server("-c fsync=off");
    WZconn *conn = server.connect();
    char tmpl[] = "/tmp/zqbench_dump.XXXXXX";
    if (conn == nullptr || mkdtemp(tmpl) == nullptr || !LoadTable(conn)) {
        state.SkipWithError("could not start a server and load the table");
        WZfinish(conn);
        return;
    }
    std::string dir = tmpl;
    double plain = 0, z0 = 0, custom = 0, copy = 0, copyz = 0, python = 0;
    for (auto _ : state) {
        double p = Export(server, "-Fp", dir + "/t.sql");
        double c0 = Export(server, "-Fc -Z0", dir + "/t0.dump");
        double c = Export(server, "-Fc", dir + "/t.dump");
        double r = CopyToFile(conn, dir + "/copy.txt", false);
        double rz = CopyToFile(conn, dir + "/copy.z", true);
        double py;
        if (p < 0 || c0 < 0 || c < 0 || r < 0 || rz < 0) {
            state.SkipWithError("an export or the COPY failed");
            break;
        }
        if (!BenchRunPython(dir, kPythonScript, dir + "/ref.sqlite " + dir + "/ref.sql", &py)) {
            state.SkipWithError("python3 with sqlite3 failed");
            break;
        }
        plain += p;
        z0 += c0;
        custom += c;
        copy += r;
        copyz += rz;
        python += py;
        state.SetIterationTime(p + c0 + c);
    }
    WZfinish(conn);
    (void)!system(("rm -rf " + dir).c_str());
    double n = double(state.iterations());
    state.counters["export_plain_s"] = plain / n;
    state.counters["export_custom_z0_s"] = z0 / n;
    state.counters["export_custom_s"] = custom / n;
    state.counters["copy_s"] = copy / n;
    state.counters["copy_deflate_s"] = copyz / n;
    state.counters["iterdump_s"] = python / n;
    state.counters["plain_ratio"] = plain / copy;
    state.counters["custom_z0_ratio"] = z0 / copy;
    state.counters["custom_ratio"] = custom / copyz;
    state.counters["sqlite_ratio"] = plain / python;
}
BENCHMARK(BM_Export)->Iterations(2)->UseManualTime()->Unit(benchmark::kSecond);

} // namespace
