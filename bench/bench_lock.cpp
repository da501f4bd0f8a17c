/*
 * Heavyweight locks, each figure a ratio to a reference measured in the same
 * run.
 *
 * BM_LockAlreadyHeld: a transaction that holds a lock asks for it again and
 * gives the extra hold back: both are counted in the process's own table,
 * without the master lock or the shared tables.  Reference: a lock nobody
 * holds acquired and released through the shared tables.  Counter `ratio` =
 * local pair / shared pair (goal: at most 0.5).
 *
 * BM_LockAcquireRelease: that shared pair (object and per-process entries
 * made and removed each time) against one LWLockAcquire + LWLockRelease of
 * LockManagerLock, the least any shared request costs.  Counter `ratio`;
 * no goal, it shows what the shared tables add to the master lock.
 */
#include <benchmark/benchmark.h>

#include "bench/bench_shmem.h"
#include "bench/bench_util.h"
#include "server/storage/lmgr/lmgr.h"

namespace
{

double master_lock_ns(int64_t n)
{
    return ns_per_pair(
        n, [] { LWLockAcquire(LockManagerLock, LW_EXCLUSIVE); },
        [] { LWLockRelease(LockManagerLock); });
}

/* Nanoseconds per acquire + release of a RowExclusiveLock on tag. */
double lock_pair_ns(int64_t n, LockTag *tag)
{
    return ns_per_pair(
        n, [tag] { LockAcquire(LockTableId, tag, false, RowExclusiveLock, false, false); },
        [tag] { LockRelease(LockTableId, tag, RowExclusiveLock, false); });
}

LockTag relation_tag(Oid relid)
{
    LockTag tag;
    SetLockTag(&tag, 1, relid, 0, 0, LOCKTAG_RELATION);
    return tag;
}

void report(benchmark::State &state, double lock_ns, double ref_ns, const char *ref_name)
{
    double rounds = double(state.iterations());
    state.counters["lock_ns"] = lock_ns / rounds;
    state.counters[ref_name] = ref_ns / rounds;
    state.counters["ratio"] = lock_ns / ref_ns;
}

void BM_LockAlreadyHeld(benchmark::State &state)
{
    bench_shared_memory();
    LockTag held = relation_tag(1000);
    LockTag unheld = relation_tag(1001);
    LockAcquire(LockTableId, &held, false, RowExclusiveLock, false, false);

    const int64_t n = 1000000;
    double lock_ns = 0, ref_ns = 0;
    for (auto _ : state) {
        lock_ns += lock_pair_ns(n, &held);
        ref_ns += lock_pair_ns(n / 5, &unheld);
    }
    LockRelease(LockTableId, &held, RowExclusiveLock, false);
    report(state, lock_ns, ref_ns, "shared_ns");
}

void BM_LockAcquireRelease(benchmark::State &state)
{
    bench_shared_memory();
    LockTag tag = relation_tag(1002);

    const int64_t n = 200000;
    double lock_ns = 0, ref_ns = 0;
    for (auto _ : state) {
        lock_ns += lock_pair_ns(n, &tag);
        ref_ns += master_lock_ns(n);
    }
    report(state, lock_ns, ref_ns, "lwlock_ns");
}

} // namespace

BENCHMARK(BM_LockAlreadyHeld)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LockAcquireRelease)->Unit(benchmark::kMillisecond);
