/*
 * The round trip of one simple query over the Unix-domain socket, against a
 * reference measured in the same run:
 *
 * BM_SelectOneRoundTrip: a real server (the installed setupbase and
 * supervisor, run as the unprivileged account: bench_server.h) and one
 * session on database "zequanto"; a minimal client written here sends
 * "SELECT 1" as a Query message and reads the row and the completion up to
 * ReadyForQuery, n times.  The reference is a raw ping-pong between two processes over a
 * Unix-domain socket pair, each side sending exactly as many bytes as the
 * client and the server send per round trip.  Counter `ratio` = server
 * time / ping-pong time (goal: within 3).
 */
#include <benchmark/benchmark.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include "bench/bench_server.h"

namespace
{

using Clock = std::chrono::steady_clock;

std::string be32(uint32_t n)
{
    return std::string{(char)(n >> 24), (char)(n >> 16), (char)(n >> 8), (char)n};
}

bool write_all(int fd, const std::string &bytes)
{
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t r = write(fd, bytes.data() + done, bytes.size() - done);
        if (r <= 0 && errno != EINTR)
            return false;
        if (r > 0)
            done += (size_t)r;
    }
    return true;
}

bool read_exact(int fd, char *buf, size_t n)
{
    size_t done = 0;
    while (done < n) {
        ssize_t r = read(fd, buf + done, n - done);
        if (r == 0 || (r < 0 && errno != EINTR))
            return false;
        if (r > 0)
            done += (size_t)r;
    }
    return true;
}

/* Reads messages up to and including ReadyForQuery; the bytes read, or -1. */
long read_until_ready(int fd)
{
    long total = 0;
    for (;;) {
        char hdr[5];
        if (!read_exact(fd, hdr, 5))
            return -1;
        uint32_t len = ((uint32_t)(unsigned char)hdr[1] << 24) |
                       ((uint32_t)(unsigned char)hdr[2] << 16) |
                       ((uint32_t)(unsigned char)hdr[3] << 8) | (uint32_t)(unsigned char)hdr[4];
        std::string body(len - 4, '\0');
        if (len > 4 && !read_exact(fd, body.data(), len - 4))
            return -1;
        total += 1 + (long)len;
        if (hdr[0] == 'Z')
            return total;
    }
}

/* A session on database "zequanto" of a real server as the cluster's
 * superuser, past its start-up (trust authentication), or -1. */
int connect_session(const BenchSqlServer &server)
{
    for (int attempt = 0; attempt < 1000; attempt++) {
        int fd = socket(AF_UNIX, SOCK_STREAM, 0);
        struct sockaddr_un addr;
        memset(&addr, 0, sizeof(addr));
        addr.sun_family = AF_UNIX;
        snprintf(addr.sun_path, sizeof(addr.sun_path), "%s/.s.ZQSQL.%d", server.top().c_str(),
                 server.port());
        if (connect(fd, reinterpret_cast<struct sockaddr *>(&addr), sizeof(addr)) == 0) {
            std::string body = be32(3 << 16) + std::string("user") + '\0' + ZQ_BENCH_USER +
                               '\0' + "database" + '\0' + "zequanto" + '\0' + '\0';
            if (write_all(fd, be32((uint32_t)body.size() + 4) + body)) {
                char first;
                /* 'R' after start-up; 'E' while the system starts. */
                if (recv(fd, &first, 1, MSG_PEEK) == 1 && first == 'R' &&
                    read_until_ready(fd) > 0)
                    return fd;
            }
        }
        close(fd);
        usleep(10000);
    }
    return -1;
}

/* The reference: n round trips of request/reply bytes between two
 * processes over a socket pair; nanoseconds per round trip. */
double pingpong_ns(long n, size_t request, size_t reply)
{
    int sv[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, sv) != 0)
        return 0;
    pid_t child = fork();
    if (child == 0) {
        close(sv[0]);
        std::string in(request, '\0'), out(reply, 'r');
        for (long i = 0; i < n; i++) {
            if (!read_exact(sv[1], in.data(), request) || !write_all(sv[1], out))
                _exit(1);
        }
        _exit(0);
    }
    close(sv[1]);
    std::string out(request, 'q'), in(reply, '\0');
    auto start = Clock::now();
    for (long i = 0; i < n; i++) {
        write_all(sv[0], out);
        read_exact(sv[0], in.data(), reply);
    }
    double ns = std::chrono::duration<double, std::nano>(Clock::now() - start).count();
    close(sv[0]);
    waitpid(child, nullptr, 0);
    return ns / double(n);
}

void BM_SelectOneRoundTrip(benchmark::State &state)
{
    BenchSqlServer server;
    int fd = connect_session(server);
    if (fd < 0) {
        state.SkipWithError("could not start a server and connect to it");
        return;
    }
    const std::string sql = "SELECT 1";
    const std::string query = "Q" + be32((uint32_t)sql.size() + 5) + sql + std::string(1, '\0');
    long reply = 0;
    const long n = 20000;
    double server_ns = 0, ref_ns = 0;
    for (auto _ : state) {
        auto start = Clock::now();
        for (long i = 0; i < n; i++) {
            write_all(fd, query);
            reply = read_until_ready(fd);
        }
        server_ns +=
            std::chrono::duration<double, std::nano>(Clock::now() - start).count() / double(n);
        ref_ns += pingpong_ns(n, query.size(), (size_t)reply);
    }
    close(fd);
    double rounds = double(state.iterations());
    state.counters["roundtrip_ns"] = server_ns / rounds;
    state.counters["pingpong_ns"] = ref_ns / rounds;
    state.counters["reply_bytes"] = double(reply);
    state.counters["ratio"] = server_ns / ref_ns;
}
BENCHMARK(BM_SelectOneRoundTrip)->Iterations(3)->Unit(benchmark::kMillisecond);

} // namespace
