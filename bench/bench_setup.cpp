/*
 * Cluster creation: the wall time of setupbase on a new data directory (the
 * installed program, run as the unprivileged account, as users run it).
 * The goal (under 5 s on the machine measured) is read by people, not
 * asserted; the time of one bootstrap-mode probe of the server program is
 * measured beside it as the reference, since setupbase's cost is mostly
 * its children.
 */
#include <benchmark/benchmark.h>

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

void BM_Setupbase(benchmark::State &state)
{
    std::string top = NewTopDir();
    int n = 0;
    for (auto _ : state) {
        std::string dir = top + "/data" + std::to_string(n++);
        RunOrSkip(state, Runner() + Install("bin/setupbase") + " -A trust -D " + dir +
                             " > /dev/null 2>&1");
    }
    std::filesystem::remove_all(top);
}
BENCHMARK(BM_Setupbase)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

/* One shared memory probe of the server (what setupbase runs at least
 * twice): the reference. */
void BM_SetupbaseRef(benchmark::State &state)
{
    std::string top = NewTopDir();
    RunOrSkip(state, Runner() + Install("bin/setupbase") + " -A trust -D " + top +
                         "/data > /dev/null 2>&1");
    for (auto _ : state)
        RunOrSkip(state, Runner() + Install("bin/zequanto") + " -boot -x0 -F -D " + top +
                             "/data -c shared_buffers=1000 -c max_connections=100 template1 < "
                             "/dev/null > /dev/null 2>&1");
    std::filesystem::remove_all(top);
}
BENCHMARK(BM_SetupbaseRef)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

} // namespace
