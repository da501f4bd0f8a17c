/*
 * Cluster creation: the wall time of setupbase on a new data directory (the
 * installed program, run as the unprivileged account, as users run it).
 * The goal (under 5 s on the machine measured) is read by people, not
 * asserted; one bootstrap-mode probe of the server program is timed beside
 * it as the reference, since setupbase's cost is mostly its children.
 */
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "zq_config.h"

namespace
{

std::string Install(const char *rel)
{
    return std::string(ZQ_INSTALL_PREFIX) + "/" + rel;
}

/* The prefix of a command run as the unprivileged account, with a port
 * of its own for the System V keys of the probes. */
std::string Runner()
{
    return std::string(ZQ_BENCH_RUN_AS_USER) +
           " env ZQPORT=" + std::to_string(40000 + getpid() % 20000) + " ";
}

/* A new empty directory the unprivileged account may write. */
std::string NewTopDir()
{
    char tmpl[] = "/tmp/zqbench_setup.XXXXXX";
    if (mkdtemp(tmpl) == nullptr)
        return "";
    std::string cmd = std::string("chmod 755 ") + tmpl;
    if (geteuid() == 0)
        cmd += std::string(" && chown ") + ZQ_BENCH_USER + " " + tmpl;
    if (system(cmd.c_str()) != 0)
        return "";
    return tmpl;
}

void RunOrSkip(benchmark::State &state, const std::string &cmd)
{
    if (system(cmd.c_str()) != 0)
        state.SkipWithError(("failed: " + cmd).c_str());
}

double WallSeconds(const std::chrono::steady_clock::time_point &since)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

/* setupbase on a new directory per iteration; counters: `seconds` (wall
 * time of one run; goal under 5) and `ratio` over one shared memory probe
 * of the server (what setupbase runs at least twice), timed in the same
 * run. */
void BM_Setupbase(benchmark::State &state)
{
    std::string top = NewTopDir();
    RunOrSkip(state, Runner() + Install("bin/setupbase") + " -A trust -D " + top + "/probe > /dev/null 2>&1");
    auto start = std::chrono::steady_clock::now();
    constexpr int kProbes = 5;
    for (int i = 0; i < kProbes; i++)
        RunOrSkip(state, Runner() + Install("bin/zequanto") + " -boot -x0 -F -D " + top +
                             "/probe -c shared_buffers=1000 -c max_connections=100 template1 < /dev/null > "
                             "/dev/null 2>&1");
    double probe = WallSeconds(start) / kProbes;

    int n = 0;
    double total = 0;
    for (auto _ : state) {
        std::string dir = top + "/data" + std::to_string(n++);
        start = std::chrono::steady_clock::now();
        RunOrSkip(state, Runner() + Install("bin/setupbase") + " -A trust -D " + dir + " > /dev/null 2>&1");
        total += WallSeconds(start);
    }
    state.counters["seconds"] = total / n;
    state.counters["ratio"] = total / n / probe;
    std::filesystem::remove_all(top);
}
BENCHMARK(BM_Setupbase)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

} // namespace
