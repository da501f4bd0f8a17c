/*
 * Commits, each figure a ratio to a reference measured in the same run, on
 * a real cluster in a temporary directory with fsync on:
 *
 * BM_CommitTiny: one process commits tiny transactions (an xid, one 32-byte
 * WAL record, the commit record, its flush and the commit-log update).
 * Counter `ratio` = commit rate / rate of 8 KB write + fdatasync of a file
 * in the same directory (goal: at least 0.8).
 *
 * BM_CommitConcurrent: 8 processes commit tiny transactions at once.
 * Counter `ratio` = their total commit rate / the rate of one process
 * committing alone, measured in the same run (goal: at least 3, since one
 * flush covers every commit record inserted before it).
 */
#include <benchmark/benchmark.h>

#include <chrono>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "bench/bench_shmem.h"
#include "bench/bench_util.h"
#include "server/foundation/miscadmin.h"
#include "server/process/portal.h"
#include "server/process/fork_process.h"
#include "server/storage/file/fd.h"
#include "server/storage/ipc.h"
#include "server/storage/ipci.h"
#include "server/storage/proc.h"
#include "server/storage/sinval.h"
#include "server/storage/smgr/smgr.h"
#include "server/transam/xact.h"
#include "server/transam/xlog.h"

namespace
{

using Clock = std::chrono::steady_clock;

constexpr int kProcesses = 8;
constexpr int kCommitsPerProcess = 300;

BenchCluster &cluster()
{
    static BenchCluster instance(kProcesses + 4, 16);
    enableFsync = true;
    return instance;
}

/* One tiny transaction: an xid, one record of its own, commit.  The record
 * names a reserved resource manager: it is never replayed here. */
void CommitTiny(void)
{
    StartTransactionCommand();
    (void)GetCurrentTransactionId();
    char payload[32] = {};
    XLogDataPiece piece = {payload, sizeof(payload), InvalidBuffer, false, nullptr};
    (void)XLogInsert(7, 0, &piece);
    CommitTransactionCommand();
}

double SingleCommitRate(int n)
{
    auto start = Clock::now();
    for (int i = 0; i < n; i++)
        CommitTiny();
    return n / SecondsSince(start);
}

void BM_CommitTiny(benchmark::State &state)
{
    cluster();
    double ratioSum = 0;
    int rounds = 0;
    for (auto _ : state) {
        double commits = SingleCommitRate(kCommitsPerProcess);
        double reference = WriteSyncRate("bench_sync_ref", kCommitsPerProcess);
        ratioSum += commits / reference;
        rounds++;
        state.counters["commits_per_s"] = commits;
        state.counters["write_sync_per_s"] = reference;
    }
    state.counters["ratio"] = ratioSum / rounds;
}
BENCHMARK(BM_CommitTiny)->Iterations(3)->Unit(benchmark::kMillisecond);

void BM_CommitConcurrent(benchmark::State &state)
{
    cluster();
    double ratioSum = 0;
    int rounds = 0;
    for (auto _ : state) {
        double single = SingleCommitRate(kCommitsPerProcess);

        int go[2];
        if (pipe(go) != 0)
            state.SkipWithError("pipe");
        pid_t pids[kProcesses];
        for (pid_t &pid : pids) {
            pid = fork_process();
            if (pid == 0) {
                /* A backend of the same server. */
                on_exit_reset();
                IsUnderZequhub = true;
                MyProc = nullptr;
                MyBackendId = InvalidBackendId;
                InitProcess();
                InitBackendSharedInvalidationState();
                InitXLOGAccess();
                char c;
                close(go[1]);
                if (read(go[0], &c, 1) < 0)
                    _exit(2);
                for (int i = 0; i < kCommitsPerProcess; i++)
                    CommitTiny();
                shmem_exit(0);
                _exit(0);
            }
        }
        close(go[0]);
        auto start = Clock::now();
        close(go[1]); /* every child starts now */
        for (pid_t pid : pids)
            waitpid(pid, nullptr, 0);
        double total = kProcesses * kCommitsPerProcess / SecondsSince(start);
        ratioSum += total / single;
        rounds++;
        state.counters["single_per_s"] = single;
        state.counters["concurrent_per_s"] = total;
    }
    state.counters["ratio"] = ratioSum / rounds;
}
BENCHMARK(BM_CommitConcurrent)->Iterations(3)->Unit(benchmark::kMillisecond);

} // namespace
