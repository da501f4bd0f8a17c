/*
 * Memory contexts: small-chunk allocation and freeing, and the reset of a
 * context that keeps its first block.
 *
 * The program counts calls of the C allocator by defining malloc, calloc,
 * realloc and free itself and forwarding to the C library's own entry
 * points; the counters "mallocs" and "frees" are calls per iteration.
 *
 * Each BM_X has a reference BM_XRef doing the same with the C allocator
 * (malloc and free of the same sizes).
 */
#include <atomic>
#include <benchmark/benchmark.h>
#include <cstddef>
#include <vector>

#include "bench/bench_util.h"
#include "server/foundation/palloc.h"

extern "C" {
void *__libc_malloc(size_t size);
void *__libc_calloc(size_t n, size_t size);
void *__libc_realloc(void *ptr, size_t size);
void __libc_free(void *ptr);
}

namespace
{
std::atomic<long> malloc_calls{0};
std::atomic<long> free_calls{0};
} // namespace

extern "C" void *malloc(size_t size)
{
    malloc_calls.fetch_add(1, std::memory_order_relaxed);
    return __libc_malloc(size);
}

extern "C" void *calloc(size_t n, size_t size)
{
    malloc_calls.fetch_add(1, std::memory_order_relaxed);
    return __libc_calloc(n, size);
}

extern "C" void *realloc(void *ptr, size_t size)
{
    malloc_calls.fetch_add(1, std::memory_order_relaxed);
    return __libc_realloc(ptr, size);
}

extern "C" void free(void *ptr)
{
    if (ptr != nullptr)
        free_calls.fetch_add(1, std::memory_order_relaxed);
    __libc_free(ptr);
}

namespace
{

void report_calls(benchmark::State &state, long mallocs, long frees)
{
    state.counters["mallocs"] =
        benchmark::Counter((double)mallocs, benchmark::Counter::kAvgIterations);
    state.counters["frees"] = benchmark::Counter((double)frees, benchmark::Counter::kAvgIterations);
}

/* One palloc and one pfree of a chunk of range(0) bytes: a free-list pop and
 * push once the context is warm. */
void BM_PallocPfree(benchmark::State &state)
{
    BenchContext cxt("bench alloc");
    Size size = (Size)state.range(0);
    pfree(palloc(size)); /* warm: the block exists */
    long m0 = malloc_calls.load(), f0 = free_calls.load();
    for (auto _ : state) {
        void *p = palloc(size);
        benchmark::DoNotOptimize(p);
        pfree(p);
    }
    report_calls(state, malloc_calls.load() - m0, free_calls.load() - f0);
}

void BM_PallocPfreeRef(benchmark::State &state)
{
    size_t size = (size_t)state.range(0);
    free(malloc(size));
    for (auto _ : state) {
        void *p = malloc(size);
        benchmark::DoNotOptimize(p);
        free(p);
    }
}
#define CHUNK_SIZES Arg(16)->Arg(64)->Arg(256)->Arg(1024)
BENCHMARK(BM_PallocPfree)->CHUNK_SIZES;
BENCHMARK(BM_PallocPfreeRef)->CHUNK_SIZES;

/* 1000 chunks of mixed small sizes allocated, then all freed: pointer bumps
 * in fresh blocks on the first round, free-list pops afterwards. */
void BM_PallocBatch(benchmark::State &state)
{
    BenchContext cxt("bench batch");
    std::vector<void *> ptrs(1000);
    long m0 = malloc_calls.load(), f0 = free_calls.load();
    for (auto _ : state) {
        for (size_t i = 0; i < ptrs.size(); i++)
            ptrs[i] = palloc(8 + (i % 16) * 8);
        for (void *p : ptrs)
            pfree(p);
    }
    state.SetItemsProcessed((int64_t)state.iterations() * (int64_t)ptrs.size());
    report_calls(state, malloc_calls.load() - m0, free_calls.load() - f0);
}
BENCHMARK(BM_PallocBatch);

void BM_PallocBatchRef(benchmark::State &state)
{
    std::vector<void *> ptrs(1000);
    for (auto _ : state) {
        for (size_t i = 0; i < ptrs.size(); i++)
            ptrs[i] = malloc(8 + (i % 16) * 8);
        for (void *p : ptrs)
            free(p);
    }
    state.SetItemsProcessed((int64_t)state.iterations() * (int64_t)ptrs.size());
}
BENCHMARK(BM_PallocBatchRef);

/* range(0) small allocations followed by MemoryContextReset of a context
 * with an 8 kB keeper block.  "reset_mallocs"/"reset_frees" count the C
 * allocator calls made by the reset alone; with allocations that fit the
 * keeper block every call count is zero. */
void BM_ResetKeeper(benchmark::State &state)
{
    BenchContext cxt("bench reset", ALLOCSET_DEFAULT_INITSIZE);
    int64_t nalloc = state.range(0);
    long m0 = malloc_calls.load(), f0 = free_calls.load();
    long reset_m = 0, reset_f = 0;
    for (auto _ : state) {
        for (int64_t i = 0; i < nalloc; i++)
            benchmark::DoNotOptimize(palloc(32));
        long rm = malloc_calls.load(), rf = free_calls.load();
        cxt.reset();
        reset_m += malloc_calls.load() - rm;
        reset_f += free_calls.load() - rf;
    }
    report_calls(state, malloc_calls.load() - m0, free_calls.load() - f0);
    state.counters["reset_mallocs"] =
        benchmark::Counter((double)reset_m, benchmark::Counter::kAvgIterations);
    state.counters["reset_frees"] =
        benchmark::Counter((double)reset_f, benchmark::Counter::kAvgIterations);
}
/* 100 x 32 bytes fits the keeper block; 1000 x 32 bytes does not, so the
 * extra blocks are allocated and released on every round. */
BENCHMARK(BM_ResetKeeper)->Arg(100)->Arg(1000);

/* The C allocator has no reset: each chunk is freed on its own. */
void BM_ResetKeeperRef(benchmark::State &state)
{
    std::vector<void *> ptrs((size_t)state.range(0));
    for (auto _ : state) {
        for (void *&p : ptrs) {
            p = malloc(32);
            benchmark::DoNotOptimize(p);
        }
        for (void *p : ptrs)
            free(p);
    }
}
BENCHMARK(BM_ResetKeeperRef)->Arg(100)->Arg(1000);

} // namespace
