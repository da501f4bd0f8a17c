/*
 * Lightweight locks, each figure a ratio to a reference measured in the same
 * run:
 *
 * BM_LWLockUncontended: LWLockAcquire + LWLockRelease (exclusive) of a lock
 * nobody else wants, against lock + unlock of a process-shared pthread mutex
 * placed in the same segment.  Counter `ratio` = lwlock time / mutex time
 * (goal: at most 1); `floor_ratio` is what two bare spinlock round trips
 * (the lock's mutex taken in acquire and in release) cost against the mutex.
 *
 * BM_LWLockContended: 8 processes each take one lock exclusively 200000 times
 * and update the same 64-byte record while holding it; the reference is one
 * process running the same loop alone.  Counter `ratio` = total rate of the
 * 8 / rate of the one (goal: at least 0.5).
 */
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <pthread.h>
#include <sys/wait.h>
#include <unistd.h>

#include "bench/bench_shmem.h"
#include "bench/bench_util.h"
#include "server/foundation/miscadmin.h"
#include "server/process/fork_process.h"
#include "server/storage/ipc.h"
#include "server/storage/lwlock.h"
#include "server/storage/proc.h"

namespace
{

using Clock = std::chrono::steady_clock;

struct Record {
    uint64 field[8]; /* 64 bytes, all updated under the lock */
};

void BM_LWLockUncontended(benchmark::State &state)
{
    bench_shared_memory();
    LWLockId id = LWLockAssign();
    bool found;
    auto *mutex = static_cast<pthread_mutex_t *>(
        ShmemInitStruct("bench mutex", sizeof(pthread_mutex_t), &found));
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    pthread_mutexattr_setpshared(&attr, PTHREAD_PROCESS_SHARED);
    pthread_mutex_init(mutex, &attr);

    const int64_t n = 1000000;
    double lwlock_ns = 0, mutex_ns = 0, floor_ns = 0;
    SpinLock *sl = static_cast<SpinLock *>(ShmemInitStruct("bench spin", 64, &found));
    S_INIT_LOCK(sl);
    for (auto _ : state) {
        lwlock_ns += ns_per_pair(
            n, [id] { LWLockAcquire(id, LW_EXCLUSIVE); }, [id] { LWLockRelease(id); });
        floor_ns += ns_per_pair(
            n,
            [sl] {
                S_LOCK(sl);
                S_UNLOCK(sl);
            },
            [sl] {
                S_LOCK(sl);
                S_UNLOCK(sl);
            });
        mutex_ns += ns_per_pair(
            n, [mutex] { pthread_mutex_lock(mutex); }, [mutex] { pthread_mutex_unlock(mutex); });
    }
    double rounds = double(state.iterations());
    state.counters["lwlock_ns"] = lwlock_ns / rounds;
    state.counters["mutex_ns"] = mutex_ns / rounds;
    state.counters["ratio"] = lwlock_ns / mutex_ns;
    /* The least the design can cost: two spinlock round trips. */
    state.counters["floor_ratio"] = floor_ns / mutex_ns;
}

void update_loop(LWLockId id, volatile Record *rec, int n)
{
    for (int i = 0; i < n; i++) {
        LWLockAcquire(id, LW_EXCLUSIVE);
        for (int f = 0; f < 8; f++)
            rec->field[f] = rec->field[f] + 1;
        LWLockRelease(id);
    }
}

/* Runs the loop in nprocs child processes at once; seconds from the start
 * signal until the last has finished. */
double run_processes(int nprocs, LWLockId id, volatile Record *rec, int n)
{
    int go[2];
    if (pipe(go) != 0)
        abort();
    pid_t children[16];
    for (int p = 0; p < nprocs; p++) {
        children[p] = fork_process();
        if (children[p] == 0) {
            on_exit_reset();
            IsUnderZequhub = true;
            MyProcPid = getpid();
            MyProc = nullptr;
            InitProcess();
            char c;
            if (read(go[0], &c, 1) != 1)
                _exit(1);
            update_loop(id, rec, n);
            shmem_exit(0);
            _exit(0);
        }
    }
    /* Let every child reach its start line. */
    usleep(100000);
    auto start = Clock::now();
    char starts[16] = {};
    if (write(go[1], starts, size_t(nprocs)) != nprocs)
        abort();
    for (int p = 0; p < nprocs; p++)
        waitpid(children[p], nullptr, 0);
    double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    close(go[0]);
    close(go[1]);
    return seconds;
}

void BM_LWLockContended(benchmark::State &state)
{
    bench_shared_memory();
    LWLockId id = LWLockAssign();
    bool found;
    auto *rec = static_cast<Record *>(ShmemInitStruct("bench record", sizeof(Record), &found));
    memset(rec, 0, sizeof(Record));

    const int nprocs = 8, n = 200000;
    double single_rate = 0, total_rate = 0;
    for (auto _ : state) {
        single_rate += n / run_processes(1, id, rec, n);
        total_rate += nprocs * n / run_processes(nprocs, id, rec, n);
    }
    double rounds = double(state.iterations());
    state.counters["single_per_s"] = single_rate / rounds;
    state.counters["total8_per_s"] = total_rate / rounds;
    state.counters["ratio"] = total_rate / single_rate;
}

} // namespace

BENCHMARK(BM_LWLockUncontended)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LWLockContended)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
