/*
 * Array text forms: array_in and array_out of an int4 array of n elements
 * (10 000 and 100 000), each compared with n plain int4in or int4out calls
 * on the same numbers, measured in the same program just before.  The
 * counter "x_elements" is the array call's time over the n element calls'
 * time: the array routines should stay linear (the same ratio at both
 * sizes) and within 3x of the element conversions they wrap.
 */
#include <benchmark/benchmark.h>
#include <chrono>
#include <string>
#include <vector>

#include "bench/bench_util.h"
#include "server/catalog/catalog_oids.h"
#include "server/foundation/fmgr.h"
#include "server/foundation/fmgrprotos.h"
#include "server/types/array.h"

namespace
{

const Oid INT4 = 23;

std::vector<std::string> numbers(int n)
{
    std::vector<std::string> v;
    uint32 x = 12345;
    for (int i = 0; i < n; i++) {
        x = x * 1103515245u + 12345u;
        v.push_back(std::to_string((int32)(x >> 1) % 2000000 - 1000000));
    }
    return v;
}

std::string literal(const std::vector<std::string> &nums)
{
    std::string s = "{";
    for (size_t i = 0; i < nums.size(); i++)
        s += (i ? "," : "") + nums[i];
    return s + "}";
}

double seconds_since(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

/* Fastest of a few runs of fn, in seconds. */
template <typename Fn> double best_of(Fn fn)
{
    double best = 1e9;
    for (int round = 0; round < 5; round++) {
        auto start = std::chrono::steady_clock::now();
        fn();
        best = std::min(best, seconds_since(start));
    }
    return best;
}

/* Runs fn once per benchmark round (the context reset after each) and
 * reports the mean round time over reference as "x_elements". */
template <typename Fn>
void timed_rounds(benchmark::State &state, BenchContext &cxt, double reference, Fn fn)
{
    double total = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        fn();
        total += seconds_since(start);
        cxt.reset();
    }
    state.counters["x_elements"] = total / (double)state.iterations() / reference;
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_ArrayIn(benchmark::State &state)
{
    BenchContext cxt("bench array_in");
    std::vector<std::string> nums = numbers((int)state.range(0));
    std::string text = literal(nums);
    double reference = best_of([&] {
        for (const std::string &s : nums)
            benchmark::DoNotOptimize(DirectFunctionCall1(int4in, CStringGetDatum(s.c_str())));
        cxt.reset();
    });
    /* The call's cache must outlive the per-round resets. */
    FmgrInfo finfo;
    fmgr_info_cxt(F_ARRAY_IN, &finfo, TopMemoryContext);
    timed_rounds(state, cxt, reference, [&] {
        benchmark::DoNotOptimize(FunctionCall3(&finfo, CStringGetDatum(text.c_str()),
                                               ObjectIdGetDatum(INT4), Int32GetDatum(-1)));
    });
}

void BM_ArrayOut(benchmark::State &state)
{
    BenchContext cxt("bench array_out");
    std::vector<std::string> nums = numbers((int)state.range(0));
    std::vector<Datum> values;
    for (const std::string &s : nums)
        values.push_back(DirectFunctionCall1(int4in, CStringGetDatum(s.c_str())));
    MemoryContext keep = AllocSetContextCreate(TopMemoryContext, "bench array", 0,
                                               ALLOCSET_DEFAULT_INITSIZE, ALLOCSET_DEFAULT_MAXSIZE);
    MemoryContext old = MemoryContextSwitchTo(keep);
    ArrayValue *array = construct_array(values.data(), (int)values.size(), INT4, 4, true, 'i');
    MemoryContextSwitchTo(old);
    double reference = best_of([&] {
        for (Datum v : values)
            benchmark::DoNotOptimize(DirectFunctionCall1(int4out, v));
        cxt.reset();
    });
    FmgrInfo finfo;
    fmgr_info_cxt(F_ARRAY_OUT, &finfo, keep);
    timed_rounds(state, cxt, reference,
                 [&] { benchmark::DoNotOptimize(FunctionCall1(&finfo, PointerGetDatum(array))); });
    MemoryContextDelete(keep);
}

BENCHMARK(BM_ArrayIn)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ArrayOut)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);

} // namespace
