/*
 * The round trip of one simple query over the Unix-domain socket, against a
 * reference measured in the same run:
 *
 * BM_SelectOneRoundTrip: a real supervisor (started as the unprivileged
 * account on a new cluster) and one session; a minimal client written here
 * sends "SELECT 1" as a Query message and reads up to ReadyForQuery, n
 * times.  The reference is a raw ping-pong between two processes over a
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
using namespace bench_server;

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
    BenchServer server;
    int fd = server.connect_session();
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
