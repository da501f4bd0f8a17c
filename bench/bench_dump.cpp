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
 * zq_import -d of an archive of that table into an empty database:
 *
 *   import_z0_ratio     of the -Fc -Z0 archive, over COPY t FROM STDIN of
 *                       the same rows through libwz (goal: within 1.2)
 *   import_ratio        of the default -Fc archive, over that COPY plus
 *                       zlib inflate of the deflated rows (goal: within 1.2)
 *   import_sqlite_ratio of the default -Fc archive, over Python's sqlite3
 *                       executescript() of iterdump() output into a new
 *                       file database (goal: below 1, faster)
 *
 * The installed programs run as child processes, timed from start to exit.
 */
#include <benchmark/benchmark.h>

#include <algorithm>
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

/* A session on another database of the server; null on failure. */
WZconn *ConnectTo(const BenchSqlServer &server, const char *dbname)
{
    WZconn *conn = WZsetdbLogin(server.top().c_str(), std::to_string(server.port()).c_str(),
                                nullptr, nullptr, dbname, ZQ_BENCH_USER, nullptr);
    if (conn != nullptr && WZstatus(conn) != CONNECTION_OK) {
        WZfinish(conn);
        conn = nullptr;
    }
    return conn;
}

/* A new, empty database of its own for each restore or COPY (a database
 * just used may still have a session ending). */
std::string NewDatabase(WZconn *conn)
{
    static int count = 0;
    std::string name = "target" + std::to_string(++count);
    return BenchExec(conn, ("CREATE DATABASE " + name).c_str()) ? name : "";
}

/* The installed zq_import restoring the archive into a new, empty
 * database; the seconds taken, or a negative number. */
double Import(const BenchSqlServer &server, WZconn *conn, const std::string &path)
{
    std::string db = NewDatabase(conn);
    if (db.empty())
        return -1;
    std::string cmd = "ZQHOST=" + server.top() + " ZQPORT=" + std::to_string(server.port()) +
                      " ZQUSER=" + ZQ_BENCH_USER + " " + ZQ_INSTALL_PREFIX + "/bin/zq_import -d " +
                      db + " " + path;
    auto start = Clock::now();
    return system(cmd.c_str()) == 0 ? Seconds(start) : -1;
}

/* The table's COPY text, taken once (not timed). */
bool ReadCopyText(WZconn *conn, std::string *text)
{
    WZresult *res = WZexec(conn, "COPY t TO STDOUT");
    bool ok = WZresultStatus(res) == WZRES_COPY_OUT;
    WZclear(res);
    char line[8192];
    int r;
    while (ok && (r = WZgetline(conn, line, sizeof(line))) != -1) {
        text->append(line);
        if (r == 0)
            text->push_back('\n');
    }
    return WZendcopy(conn) == 0 && ok;
}

/* COPY t FROM STDIN of the text into a new database's empty table; with
 * compressed, the text is inflated from those bytes on the way.  The
 * seconds of the COPY (and inflate), or a negative number. */
double CopyIntoNewTable(const BenchSqlServer &server, WZconn *conn, const std::string &text,
                        const std::string *compressed)
{
    std::string db = NewDatabase(conn);
    if (db.empty())
        return -1;
    WZconn *target = ConnectTo(server, db.c_str());
    if (target == nullptr || !BenchExec(target, "CREATE TABLE t (a int4, b text, c float8)")) {
        WZfinish(target);
        return -1;
    }
    auto start = Clock::now();
    WZresult *res = WZexec(target, "COPY t FROM STDIN");
    bool ok = WZresultStatus(res) == WZRES_COPY_IN;
    WZclear(res);
    std::string block;
    auto send = [&](const char *data, size_t len) {
        block.append(data, len);
        if (block.size() >= 65536) {
            ok = ok && WZputline(target, block.c_str()) == 0;
            block.clear();
        }
    };
    if (compressed == nullptr) {
        for (size_t at = 0; at < text.size(); at += 65536)
            send(text.data() + at, std::min<size_t>(65536, text.size() - at));
    } else {
        z_stream zs;
        memset(&zs, 0, sizeof(zs));
        ok = ok && inflateInit(&zs) == Z_OK;
        zs.next_in = (Bytef *)compressed->data();
        zs.avail_in = (uInt)compressed->size();
        unsigned char zbuf[4096];
        int zr = Z_OK;
        while (ok && zr == Z_OK) {
            zs.next_out = zbuf;
            zs.avail_out = sizeof(zbuf);
            zr = inflate(&zs, Z_NO_FLUSH);
            send((const char *)zbuf, sizeof(zbuf) - zs.avail_out);
        }
        ok = ok && zr == Z_STREAM_END;
        inflateEnd(&zs);
    }
    if (ok && !block.empty())
        ok = WZputline(target, block.c_str()) == 0;
    ok = ok && WZputline(target, "\\.\n") == 0;
    ok = WZendcopy(target) == 0 && ok;
    double seconds = Seconds(start);
    WZfinish(target);
    return ok ? seconds : -1;
}

/* Python's sqlite3: iterdump() of the same rows written to a file (not
 * timed), then the seconds of executescript() of that text into a new
 * file database. */
const char *const kPythonRestoreScript = R"PY(
import sqlite3, sys, time, os
src, dst = sys.argv[1], sys.argv[2]
for p in (src, dst):
    if os.path.exists(p):
        os.remove(p)
db = sqlite3.connect(src)
db.execute("CREATE TABLE t (a INTEGER, b TEXT, c REAL)")
db.executemany("INSERT INTO t VALUES (?, ?, ?)",
               ((i, "".join(chr(97 + (i + k) % 26) for k in range(20 + (i * 7919) % 21)),
                 float("%.6f" % (i / 7.0))) for i in range(1000000)))
db.commit()
script = "\n".join(db.iterdump())
db.close()
t0 = time.perf_counter()
new = sqlite3.connect(dst)
new.executescript(script)
new.close()
print(time.perf_counter() - t0)
)PY";

void BM_Import(benchmark::State &state)
{
    BenchSqlServer server("-c fsync=off");
    WZconn *conn = server.connect();
    char tmpl[] = "/tmp/zqbench_import.XXXXXX";
    std::string text, compressed;
    if (conn == nullptr || mkdtemp(tmpl) == nullptr || !LoadTable(conn) ||
        !ReadCopyText(conn, &text)) {
        state.SkipWithError("could not start a server and load the table");
        WZfinish(conn);
        return;
    }
    std::string dir = tmpl;
    (void)!system(("chmod 755 " + dir).c_str());
    uLongf bound = compressBound(text.size());
    compressed.resize(bound);
    if (compress2((Bytef *)compressed.data(), &bound, (const Bytef *)text.data(), text.size(),
                  Z_DEFAULT_COMPRESSION) != Z_OK ||
        Export(server, "-Fc -Z0", dir + "/t0.dump") < 0 || Export(server, "-Fc", dir + "/t.dump") < 0) {
        state.SkipWithError("could not make the archives");
        WZfinish(conn);
        return;
    }
    compressed.resize(bound);
    double z0 = 0, def = 0, copy = 0, copyz = 0, python = 0;
    for (auto _ : state) {
        double i0 = Import(server, conn, dir + "/t0.dump");
        double i = Import(server, conn, dir + "/t.dump");
        double r = CopyIntoNewTable(server, conn, text, nullptr);
        double rz = CopyIntoNewTable(server, conn, text, &compressed);
        double py;
        if (i0 < 0 || i < 0 || r < 0 || rz < 0) {
            state.SkipWithError("a restore or the COPY failed");
            break;
        }
        if (!BenchRunPython(dir, kPythonRestoreScript, dir + "/src.sqlite " + dir + "/dst.sqlite",
                            &py)) {
            state.SkipWithError("python3 with sqlite3 failed");
            break;
        }
        z0 += i0;
        def += i;
        copy += r;
        copyz += rz;
        python += py;
        state.SetIterationTime(i0 + i);
    }
    WZfinish(conn);
    (void)!system(("rm -rf " + dir).c_str());
    double n = double(state.iterations());
    state.counters["import_z0_s"] = z0 / n;
    state.counters["import_s"] = def / n;
    state.counters["copy_in_s"] = copy / n;
    state.counters["copy_in_inflate_s"] = copyz / n;
    state.counters["executescript_s"] = python / n;
    state.counters["import_z0_ratio"] = z0 / copy;
    state.counters["import_ratio"] = def / copyz;
    state.counters["import_sqlite_ratio"] = def / python;
}
BENCHMARK(BM_Import)->Iterations(2)->UseManualTime()->Unit(benchmark::kSecond);

} // namespace
