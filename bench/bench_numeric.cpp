/*
 * numeric: addition and multiplication of 20-digit and 1000-digit values
 * through the function manager, against Python's decimal module on the same
 * values at a precision that keeps its results exact, timed in the same run.
 *
 * Counters: python_ns is Python's time per operation (best of five timeit
 * runs of the bare expression), ratio is that time over ours: above 1 means
 * faster than Python.
 */
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

#include "bench/bench_util.h"
#include "server/catalog/catalog_oids.h"
#include "server/foundation/fmgr.h"
#include "server/foundation/fmgrprotos.h"
#include "server/types/numeric.h"

namespace
{

/* A deterministic value with digits decimal digits, a quarter of them after
 * the point. */
std::string make_value(int digits, unsigned seed)
{
    std::string s;
    unsigned x = seed;
    for (int i = 0; i < digits; i++) {
        x = x * 1103515245u + 12345u;
        char c = (char)('0' + (x >> 16) % 10);
        if (i == 0 && c == '0')
            c = '7';
        s += c;
    }
    s.insert(s.size() - digits / 4, ".");
    return s;
}

/* Nanoseconds per operation of Python's decimal module; 0 when python3 is
 * not there. */
double measure_python(const std::string &a, const std::string &b, char op, int prec)
{
    std::string cmd = "python3 -c \"import decimal, sys, timeit\n"
                      "decimal.getcontext().prec = int(sys.argv[3])\n"
                      "a = decimal.Decimal(sys.argv[1]); b = decimal.Decimal(sys.argv[2])\n"
                      "t = timeit.Timer('a " +
                      std::string(1, op) +
                      " b', globals={'a': a, 'b': b})\n"
                      "n, _ = t.autorange()\n"
                      "print(min(t.repeat(5, n)) / n * 1e9)\" " +
                      a + " " + b + " " + std::to_string(prec);
    FILE *p = popen(cmd.c_str(), "r");
    if (p == nullptr)
        return 0;
    double ns = 0;
    if (fscanf(p, "%lf", &ns) != 1)
        ns = 0;
    pclose(p);
    return ns;
}

/* Measured once per case: the benchmark function runs several times. */
double python_ns(const std::string &a, const std::string &b, char op, int prec)
{
    static std::map<std::string, double> measured;
    std::string key = std::string(1, op) + std::to_string(a.size());
    auto it = measured.find(key);
    if (it == measured.end())
        it = measured.emplace(key, measure_python(a, b, op, prec)).first;
    return it->second;
}

void run_case(benchmark::State &state, Oid fn, char op)
{
    int digits = (int)state.range(0);
    std::string a = make_value(digits, 1);
    std::string b = make_value(digits, 2);
    BenchContext cxt("numeric bench");

    Datum da = DirectFunctionCall3(numeric_in, CStringGetDatum(a.c_str()),
                                   ObjectIdGetDatum(InvalidOid), Int32GetDatum(-1));
    Datum db = DirectFunctionCall3(numeric_in, CStringGetDatum(b.c_str()),
                                   ObjectIdGetDatum(InvalidOid), Int32GetDatum(-1));
    FmgrInfo finfo;
    fmgr_info(fn, &finfo);

    /* Each result is freed once used, as a consumer of the values would. */
    int64_t n = 0;
    auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        Datum r = FunctionCall2(&finfo, da, db);
        benchmark::DoNotOptimize(r);
        pfree(DatumGetPointer(r));
        n++;
    }
    auto elapsed = std::chrono::steady_clock::now() - start;

    double ours = std::chrono::duration<double, std::nano>(elapsed).count() / (double)n;
    double py = python_ns(a, b, op, 3 * digits);
    state.counters["python_ns"] = py;
    state.counters["ratio"] = ours > 0 ? py / ours : 0;
}

void BM_NumericAdd(benchmark::State &state)
{
    run_case(state, F_NUMERIC_ADD, '+');
}

void BM_NumericMul(benchmark::State &state)
{
    run_case(state, F_NUMERIC_MUL, '*');
}

BENCHMARK(BM_NumericAdd)->Arg(20)->Arg(1000);
BENCHMARK(BM_NumericMul)->Arg(20)->Arg(1000);

} // namespace
