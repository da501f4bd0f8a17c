/*
 * Tuple sort against std::sort of the same keys, measured in the same run:
 *
 * BM_TupleSortRows/N: N rows of one random int4 column through a row sort
 * by that column (put, sort, read every row back) with a budget that keeps
 * them in memory, against BM_TupleSortRowsRef/N: std::sort of a copy of the
 * same N int32.  Goal: at most 2x.
 *
 * BM_TupleSortRowsExternal/N: the same sort with a budget of 1 MB (runs on
 * tape, polyphase merge), against BM_TupleSortRowsExternalRef/N, the
 * in-memory row sort again.  Goal: at most 4x.
 *
 * BM_TupleSortRowsMoreMemory/N: the external row sort with a budget of
 * 64 MB and random access (as the Sort node asks for), against
 * BM_TupleSortRowsMoreMemoryRef/N: the same sort with 1 MB.  Goal: at most
 * 1x (a sort with more memory is never slower).
 *
 * BM_TupleSortValues... : the same three for a value sort of the keys (no
 * rows to copy), against the same references.
 */
#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "bench/bench_sort.h"
#include "bench/bench_util.h"
#include "server/catalog/catalog_oids.h"
#include "server/access/common/heaptuple.h"
#include "server/catalog/catalog_optab.h"
#include "server/executor/sort/tuplesort.h"
#include "server/foundation/copydir.h"
#include "server/foundation/datadir.h"
#include "server/foundation/miscadmin.h"
#include "server/storage/file/fd.h"

namespace
{

std::vector<int32> random_keys(size_t n)
{
    std::mt19937 rng(12345);
    std::vector<int32> keys(n);
    for (int32 &k : keys)
        k = int32(rng());
    return keys;
}

void sort_values(benchmark::State &state, int workMem)
{
    BenchTempFiles files;
    std::vector<int32> keys = random_keys(size_t(state.range(0)));
    Oid lt = int4_less_operator();
    BenchContext cxt("bench tuplesort");
    int64 sum = 0;
    for (auto _ : state) {
        TuplesortState *s = tuplesort_begin_datum(INT4OID, lt, workMem, false);
        for (int32 k : keys)
            tuplesort_putdatum(s, Int32GetDatum(k), false);
        tuplesort_performsort(s);
        Datum d;
        bool isnull;
        while (tuplesort_getdatum(s, true, &d, &isnull))
            sum += DatumGetInt32(d);
        tuplesort_end(s);
        cxt.reset();
    }
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

/* Rows (id int4) put through a row sort by their one column. */
void sort_rows(benchmark::State &state, int workMem, bool randomAccess = false)
{
    BenchTempFiles files;
    std::vector<int32> keys = random_keys(size_t(state.range(0)));
    Oid lt = int4_less_operator();
    BenchContext cxt("bench tuplesort");
    TupleDesc desc = CreateTemplateTupleDesc(1, false);
    TupleDescInitEntry(desc, 1, "k", INT4OID, -1, 0);
    Datum value = 0;
    bool isnull = false;
    HeapTuple row = heap_form_tuple(desc, &value, &isnull);
    AttrNumber attno = 1;
    int64 sum = 0;
    for (auto _ : state) {
        TuplesortState *s = tuplesort_begin_heap(desc, 1, &lt, &attno, workMem, randomAccess);
        for (int32 k : keys) {
            /* The sort copies the row: one row serves for every key. */
            memcpy(reinterpret_cast<char *>(row->t_data) + row->t_data->t_hoff, &k, sizeof(k));
            tuplesort_puttuple(s, row);
        }
        tuplesort_performsort(s);
        bool should_free;
        while (HeapTuple t = tuplesort_getheaptuple(s, true, &should_free)) {
            sum += DatumGetInt32(heap_getattr(t, 1, desc, &isnull));
            if (should_free)
                heap_freetuple(t);
        }
        tuplesort_end(s);
    }
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_TupleSortRows(benchmark::State &state)
{
    sort_rows(state, 2000000); /* about 2 GB: stays in memory */
}

void BM_TupleSortRowsExternal(benchmark::State &state)
{
    sort_rows(state, 1024);
}

void BM_TupleSortRowsExternalRef(benchmark::State &state)
{
    sort_rows(state, 2000000);
}

void BM_TupleSortRowsMoreMemory(benchmark::State &state)
{
    sort_rows(state, 65536, true);
}

void BM_TupleSortRowsMoreMemoryRef(benchmark::State &state)
{
    sort_rows(state, 1024, true);
}

void BM_TupleSortValues(benchmark::State &state)
{
    sort_values(state, 2000000); /* about 2 GB: stays in memory */
}

void BM_TupleSortValuesExternal(benchmark::State &state)
{
    sort_values(state, 1024);
}

void BM_TupleSortValuesExternalRef(benchmark::State &state)
{
    sort_values(state, 2000000);
}

void sort_keys(benchmark::State &state)
{
    std::vector<int32> keys = random_keys(size_t(state.range(0)));
    int64 sum = 0;
    for (auto _ : state) {
        std::vector<int32> copy = keys;
        std::sort(copy.begin(), copy.end());
        for (int32 k : copy)
            sum += k;
    }
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_TupleSortRowsRef(benchmark::State &state)
{
    sort_keys(state);
}

void BM_TupleSortValuesRef(benchmark::State &state)
{
    sort_keys(state);
}

} // namespace

BENCHMARK(BM_TupleSortRows)->Arg(10000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TupleSortRowsRef)->Arg(10000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TupleSortRowsExternal)->Arg(10000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TupleSortRowsExternalRef)->Arg(10000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TupleSortRowsMoreMemory)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TupleSortRowsMoreMemoryRef)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TupleSortValues)->Arg(10000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TupleSortValuesRef)->Arg(10000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TupleSortValuesExternal)->Arg(10000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TupleSortValuesExternalRef)->Arg(10000000)->Unit(benchmark::kMillisecond);
