/*
 * Large objects through the client library against a real server with
 * fsync on, with two references measured in the same run:
 *
 * BM_LargeObject: 64 MB of incompressible bytes written into a new object
 * with 64 kB lo_writes and committed, then read back with 64 kB lo_reads.
 * References: the same bytes as one binary bytea parameter inserted into a
 * table and committed, then selected back in binary; and write() of a file
 * beside the data directory in 64 kB pieces with fdatasync, then read() of
 * it (from the page cache) in 64 kB pieces.
 *
 * Counters: write_vs_bytea, read_vs_bytea (goal: each within 1.5),
 * write_vs_file (goal: within 4), read_vs_file (goal: within 10), and the
 * seconds of each part.
 */
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "bench/bench_server.h"

namespace
{

using Clock = std::chrono::steady_clock;
constexpr size_t kBytes = 64 * 1024 * 1024;
constexpr size_t kPiece = 64 * 1024;

double Seconds(Clock::time_point since)
{
    return std::chrono::duration<double>(Clock::now() - since).count();
}

/* Bytes no compressor shrinks (xorshift). */
std::vector<char> RandomBytes(size_t n)
{
    std::vector<char> data(n);
    uint64_t x = 0x9E3779B97F4A7C15ull;
    for (size_t i = 0; i < n; i += 8) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        memcpy(&data[i], &x, std::min<size_t>(8, n - i));
    }
    return data;
}

/* Writes the bytes into a new object in 64 kB pieces and commits; its OID,
 * or 0. */
Oid LoWrite(WZconn *conn, const std::vector<char> &data)
{
    if (!BenchExec(conn, "BEGIN"))
        return InvalidOid;
    Oid oid = lo_creat(conn, INV_READ | INV_WRITE);
    int fd = oid != InvalidOid ? lo_open(conn, oid, INV_WRITE) : -1;
    if (fd < 0)
        return InvalidOid;
    for (size_t off = 0; off < data.size(); off += kPiece)
        if (lo_write(conn, fd, &data[off], kPiece) != int(kPiece))
            return InvalidOid;
    if (lo_close(conn, fd) != 0 || !BenchExec(conn, "COMMIT"))
        return InvalidOid;
    return oid;
}

/* Reads the object back in 64 kB pieces; whether it gave the bytes. */
bool LoRead(WZconn *conn, Oid oid, const std::vector<char> &data, std::vector<char> &buf)
{
    if (!BenchExec(conn, "BEGIN"))
        return false;
    int fd = lo_open(conn, oid, INV_READ);
    if (fd < 0)
        return false;
    size_t got = 0;
    int n;
    while ((n = lo_read(conn, fd, &buf[got], kPiece)) > 0)
        got += size_t(n);
    return n == 0 && got == data.size() && lo_close(conn, fd) == 0 && BenchExec(conn, "COMMIT") &&
           memcmp(buf.data(), data.data(), got) == 0;
}

bool ByteaWrite(WZconn *conn, const std::vector<char> &data)
{
    const char *values[] = {data.data()};
    const int lengths[] = {int(data.size())};
    const int formats[] = {1};
    const Oid types[] = {17};
    WZresult *res = WZexecParams(conn, "INSERT INTO bench_bytea VALUES ($1)", 1, types, values,
                                 lengths, formats, 0);
    bool ok = WZresultStatus(res) == WZRES_COMMAND_OK;
    WZclear(res);
    return ok;
}

bool ByteaRead(WZconn *conn, const std::vector<char> &data)
{
    WZresult *res = WZexecParams(conn, "SELECT b FROM bench_bytea", 0, nullptr, nullptr, nullptr,
                                 nullptr, 1);
    bool ok = WZresultStatus(res) == WZRES_TUPLES_OK && WZntuples(res) == 1 &&
              size_t(WZgetlength(res, 0, 0)) == data.size() &&
              memcmp(WZgetvalue(res, 0, 0), data.data(), data.size()) == 0;
    WZclear(res);
    return ok;
}

bool FileWrite(const std::string &path, const std::vector<char> &data)
{
    int fd = open(path.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0600);
    if (fd < 0)
        return false;
    bool ok = true;
    for (size_t off = 0; ok && off < data.size(); off += kPiece)
        ok = write(fd, &data[off], kPiece) == ssize_t(kPiece);
    ok = ok && fdatasync(fd) == 0;
    return close(fd) == 0 && ok;
}

bool FileRead(const std::string &path, const std::vector<char> &data, std::vector<char> &buf)
{
    int fd = open(path.c_str(), O_RDONLY);
    if (fd < 0)
        return false;
    size_t got = 0;
    ssize_t n;
    while ((n = read(fd, &buf[got], kPiece)) > 0)
        got += size_t(n);
    close(fd);
    return n == 0 && got == data.size() && memcmp(buf.data(), data.data(), got) == 0;
}

void BM_LargeObject(benchmark::State &state)
{
    BenchSqlServer server;
    WZconn *conn = server.connect();
    if (conn == nullptr || !BenchExec(conn, "CREATE TABLE bench_bytea (b bytea)")) {
        state.SkipWithError("could not start a server and connect to it");
        WZfinish(conn);
        return;
    }
    std::vector<char> data = RandomBytes(kBytes);
    std::vector<char> buf(kBytes + kPiece);
    std::string file = server.top() + "/reference.bin";
    double lo_w = 0, lo_r = 0, by_w = 0, by_r = 0, f_w = 0, f_r = 0;
    for (auto _ : state) {
        auto start = Clock::now();
        Oid oid = LoWrite(conn, data);
        double w = Seconds(start);
        start = Clock::now();
        bool read_ok = oid != InvalidOid && LoRead(conn, oid, data, buf);
        double r = Seconds(start);
        if (!read_ok) {
            state.SkipWithError(WZerrorMessage(conn));
            break;
        }
        lo_w += w;
        lo_r += r;

        start = Clock::now();
        bool ok = ByteaWrite(conn, data);
        by_w += Seconds(start);
        start = Clock::now();
        ok = ok && ByteaRead(conn, data);
        by_r += Seconds(start);

        start = Clock::now();
        ok = ok && FileWrite(file, data);
        f_w += Seconds(start);
        start = Clock::now();
        ok = ok && FileRead(file, data, buf);
        f_r += Seconds(start);
        if (!ok) {
            state.SkipWithError("a reference failed");
            break;
        }
        state.SetIterationTime(w + r);

        /* The next round starts from empty tables. */
        lo_unlink(conn, oid);
        BenchExec(conn, "TRUNCATE bench_bytea");
        BenchExec(conn, "VACUUM zq_largeobject");
        unlink(file.c_str());
    }
    WZfinish(conn);
    double n = double(state.iterations());
    state.counters["lo_write_s"] = lo_w / n;
    state.counters["lo_read_s"] = lo_r / n;
    state.counters["bytea_write_s"] = by_w / n;
    state.counters["bytea_read_s"] = by_r / n;
    state.counters["file_write_s"] = f_w / n;
    state.counters["file_read_s"] = f_r / n;
    state.counters["write_vs_bytea"] = lo_w / by_w;
    state.counters["read_vs_bytea"] = lo_r / by_r;
    state.counters["write_vs_file"] = lo_w / f_w;
    state.counters["read_vs_file"] = lo_r / f_r;
}
BENCHMARK(BM_LargeObject)->Iterations(2)->UseManualTime()->Unit(benchmark::kSecond);

} // namespace
