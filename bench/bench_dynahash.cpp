/*
 * Dynamic hash tables: hash_search enter, find and remove on local tables of
 * several sizes.  The table is created small (nelem 16) so that entering
 * grows it step by step; time per entry should not rise with the size.
 *
 * Each BM_X has a reference BM_XRef doing the same with std::unordered_map
 * (same keys, same 8-byte entries, no reserve, so it grows as it goes).
 */
#include <benchmark/benchmark.h>
#include <cstring>
#include <unordered_map>

#include "server/access/hash/hashfunc.h"
#include "server/foundation/hsearch.h"
#include "server/foundation/memutils.h"

namespace
{

struct Entry {
    int32 key;
    int32 value;
};

DynaHashTable *make_table()
{
    DynaHashParams p;
    memset(&p, 0, sizeof(p));
    p.keysize = sizeof(int32);
    p.entrysize = sizeof(Entry);
    p.hash = tag_hash;
    return hash_create("bench table", 16, &p, HASHFLAG_ELEM | HASHFLAG_FUNCTION);
}

/* Keys spread over the int32 range (a multiplicative sequence). */
inline int32 key_of(int64_t i)
{
    return (int32)((uint32)i * 2654435761u);
}

void fill(DynaHashTable *t, int64_t n)
{
    for (int64_t i = 0; i < n; i++) {
        int32 k = key_of(i);
        bool found;
        Entry *e = (Entry *)hash_search(t, &k, HASHACTION_ENTER, &found);
        e->value = (int32)i;
    }
}

/* Builds a table of range(0) entries from empty, then destroys it. */
void BM_HashEnter(benchmark::State &state)
{
    int64_t n = state.range(0);
    for (auto _ : state) {
        DynaHashTable *t = make_table();
        fill(t, n);
        hash_destroy(t);
    }
    state.SetItemsProcessed(state.iterations() * n);
}

/* Finds every key of a table of range(0) entries, plus as many misses. */
void BM_HashFind(benchmark::State &state)
{
    int64_t n = state.range(0);
    DynaHashTable *t = make_table();
    fill(t, n);
    for (auto _ : state) {
        for (int64_t i = 0; i < n; i++) {
            int32 hit = key_of(i), miss = key_of(i + n);
            benchmark::DoNotOptimize(hash_search(t, &hit, HASHACTION_FIND, nullptr));
            benchmark::DoNotOptimize(hash_search(t, &miss, HASHACTION_FIND, nullptr));
        }
    }
    state.SetItemsProcessed(state.iterations() * n * 2);
    hash_destroy(t);
}

/* Removes and re-enters every key of a table of range(0) entries: removed
 * entries go back to the free list and are reused by the next entry. */
void BM_HashRemoveEnter(benchmark::State &state)
{
    int64_t n = state.range(0);
    DynaHashTable *t = make_table();
    fill(t, n);
    for (auto _ : state) {
        for (int64_t i = 0; i < n; i++) {
            int32 k = key_of(i);
            benchmark::DoNotOptimize(hash_search(t, &k, HASHACTION_REMOVE, nullptr));
            benchmark::DoNotOptimize(hash_search(t, &k, HASHACTION_ENTER, nullptr));
        }
    }
    state.SetItemsProcessed(state.iterations() * n * 2);
    hash_destroy(t);
}

/* The references: std::unordered_map with the same keys and operations. */
using StdTable = std::unordered_map<int32, int32>;

void std_fill(StdTable &t, int64_t n)
{
    for (int64_t i = 0; i < n; i++)
        t[key_of(i)] = (int32)i;
}

void BM_HashEnterRef(benchmark::State &state)
{
    int64_t n = state.range(0);
    for (auto _ : state) {
        StdTable t;
        std_fill(t, n);
        benchmark::DoNotOptimize(t.size());
    }
    state.SetItemsProcessed(state.iterations() * n);
}

void BM_HashFindRef(benchmark::State &state)
{
    int64_t n = state.range(0);
    StdTable t;
    std_fill(t, n);
    for (auto _ : state) {
        for (int64_t i = 0; i < n; i++) {
            benchmark::DoNotOptimize(t.find(key_of(i)));
            benchmark::DoNotOptimize(t.find(key_of(i + n)));
        }
    }
    state.SetItemsProcessed(state.iterations() * n * 2);
}

void BM_HashRemoveEnterRef(benchmark::State &state)
{
    int64_t n = state.range(0);
    StdTable t;
    std_fill(t, n);
    for (auto _ : state) {
        for (int64_t i = 0; i < n; i++) {
            int32 k = key_of(i);
            benchmark::DoNotOptimize(t.erase(k));
            benchmark::DoNotOptimize(t.emplace(k, (int32)i));
        }
    }
    state.SetItemsProcessed(state.iterations() * n * 2);
}

#define ENTER_SIZES Arg(100)->Arg(1000)->Arg(10000)->Arg(100000)->Arg(1000000)
#define FIND_SIZES Arg(100)->Arg(10000)->Arg(1000000)
BENCHMARK(BM_HashEnter)->ENTER_SIZES;
BENCHMARK(BM_HashEnterRef)->ENTER_SIZES;
BENCHMARK(BM_HashFind)->FIND_SIZES;
BENCHMARK(BM_HashFindRef)->FIND_SIZES;
BENCHMARK(BM_HashRemoveEnter)->FIND_SIZES;
BENCHMARK(BM_HashRemoveEnterRef)->FIND_SIZES;

} // namespace
