/*
 * A real server for the benchmarks that measure SQL through the client
 * library: a cluster made by the installed setupbase (local connections
 * trusted) in a temporary directory, and the installed supervisor started
 * on it as the unprivileged account, listening only on a Unix-domain
 * socket in that directory.  The port (and with it the System V keys)
 * derives from the process id.  The destructor stops the server with a
 * fast shutdown and removes the directory.
 */
#ifndef ZQ_BENCH_BENCH_SERVER_H
#define ZQ_BENCH_BENCH_SERVER_H

#include <benchmark/benchmark.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include "clients/libwz/libwz.h"
#include "zq_config.h"

class BenchSqlServer
{
  public:
    /* options: more server command-line options (e.g. "-B 16384"). */
    explicit BenchSqlServer(const std::string &options = "")
    {
        char tmpl[] = "/tmp/zqbench_sql.XXXXXX";
        if (mkdtemp(tmpl) == nullptr)
            return;
        top_ = tmpl;
        port_ = 40000 + getpid() % 20000;
        std::string own = "chmod 755 " + top_;
        if (geteuid() == 0)
            own += std::string(" && chown ") + ZQ_BENCH_USER + " " + top_;
        std::string setup = runner() + bin("setupbase") + " -A trust -D " + data() + " > " + top_ +
                            "/setup.log 2>&1";
        if (system(own.c_str()) != 0 || system(setup.c_str()) != 0)
            return;
        pid_ = fork();
        if (pid_ == 0) {
            std::string cmd = "exec " + runner() + bin("zequhub") + " -D " + data() + " -p " +
                              std::to_string(port_) + " -k " + top_ +
                              " -c listen_addresses= " + options + " > " + top_ +
                              "/server.log 2>&1";
            execl("/bin/sh", "sh", "-c", cmd.c_str(), (char *)nullptr);
            _exit(127);
        }
    }
    ~BenchSqlServer()
    {
        if (pid_ > 0) {
            kill(pid_, SIGINT);
            waitpid(pid_, nullptr, 0);
        }
        if (!top_.empty())
            (void)!system(("rm -rf " + top_).c_str());
    }
    BenchSqlServer(const BenchSqlServer &) = delete;
    BenchSqlServer &operator=(const BenchSqlServer &) = delete;

    /* A session on database "zequanto" as the cluster's superuser, waiting
     * up to 10 s for the server to accept it; null if it never does. */
    WZconn *connect() const
    {
        if (pid_ <= 0)
            return nullptr;
        std::string port = std::to_string(port_);
        for (int attempt = 0; attempt < 1000; attempt++) {
            WZconn *conn = WZsetdbLogin(top_.c_str(), port.c_str(), nullptr, nullptr, "zequanto",
                                        ZQ_BENCH_USER, nullptr);
            if (conn != nullptr && WZstatus(conn) == CONNECTION_OK)
                return conn;
            WZfinish(conn);
            usleep(10000);
        }
        return nullptr;
    }

    /* The directory holding the data directory, on the same file system;
     * it is also the server's socket directory. */
    const std::string &top() const { return top_; }
    int port() const { return port_; }

  private:
    std::string data() const { return top_ + "/data"; }
    static std::string bin(const char *name)
    {
        return std::string(ZQ_INSTALL_PREFIX) + "/bin/" + name;
    }
    static std::string runner() { return std::string(ZQ_BENCH_RUN_AS_USER) + " "; }

    std::string top_;
    int port_ = 0;
    pid_t pid_ = -1;
};

/* Runs sql and tells whether it succeeded (a command or rows). */
inline bool BenchExec(WZconn *conn, const char *sql)
{
    WZresult *res = WZexec(conn, sql);
    ExecStatusType status = WZresultStatus(res);
    WZclear(res);
    return status == WZRES_COMMAND_OK || status == WZRES_TUPLES_OK;
}

/* Runs sql on a connection of its own; whether it succeeded. */
inline bool BenchExecOnce(const BenchSqlServer &server, const char *sql)
{
    WZconn *conn = server.connect();
    bool ok = conn != nullptr && BenchExec(conn, sql);
    WZfinish(conn);
    return ok;
}

/* Transactions per second of `clients` client processes that each run n
 * transactions at once (run(c) in process c, true when all succeeded), or
 * 0 when one failed. */
template <typename Run> double ClientRate(int clients, int n, Run run)
{
    auto start = std::chrono::steady_clock::now();
    for (int c = 0; c < clients; c++) {
        if (fork() == 0)
            _exit(run(c) ? 0 : 1);
    }
    bool ok = true;
    for (int c = 0; c < clients; c++) {
        int status = 0;
        wait(&status);
        ok = ok && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }
    double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return ok ? clients * n / seconds : 0;
}

/* The shape of the client-rate benchmarks: each iteration measures rate()
 * and, with timing paused, reference() (first when reference_first, else
 * right after).  Counters: `tps` (rate), reference_counter (reference)
 * and `ratio` (rate / reference).  set_up_ok false, or a rate of 0 (a
 * failure), ends the run with failure as its error. */
template <typename Rate, typename Reference>
void RateAgainstReference(benchmark::State &state, bool set_up_ok, Rate rate, Reference reference,
                          bool reference_first, const char *reference_counter, const char *failure)
{
    bool ok = set_up_ok;
    double measured = 0, referenced = 0;
    for (auto _ : state) {
        if (!ok)
            break;
        if (reference_first) {
            state.PauseTiming();
            referenced += reference();
            state.ResumeTiming();
            measured += rate();
        } else {
            measured += rate();
            state.PauseTiming();
            referenced += reference();
            state.ResumeTiming();
        }
        ok = measured > 0 && referenced > 0;
    }
    if (!ok) {
        state.SkipWithError(failure);
        return;
    }
    state.counters["tps"] = measured / double(state.iterations());
    state.counters[reference_counter] = referenced / double(state.iterations());
    state.counters["ratio"] = measured / referenced;
}

#endif
