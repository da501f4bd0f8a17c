/*
 * Value compression: compress and decompress throughput on 64 kB of
 * repetitive text and of random bytes.  Compression writes into a buffer
 * sized by ZQLZ_MAX_OUTPUT; the counter "ratio" is the stored size (header
 * included) over the raw size, a little above 1 when the data was left
 * plain.  On random data the give-up check
 * should stop the attempt early, so its rate is expected to be high.
 *
 * The references BM_CompressRef and BM_DecompressRef run zlib at its fastest
 * level (1) on the same data.
 */
#include <benchmark/benchmark.h>
#include <string>
#include <vector>
#include <zlib.h>

#include "server/types/zq_lzcompress.h"

namespace
{

std::string repetitive_data(size_t n)
{
    std::string s;
    for (int i = 0; s.size() < n; i++)
        s += "INSERT INTO log VALUES (" + std::to_string(i % 97) + ", 'status ok', 'host-" +
             std::to_string(i % 7) + "');\n";
    s.resize(n);
    return s;
}

std::string random_data(size_t n)
{
    std::string s(n, '\0');
    uint64_t x = 0x9E3779B97F4A7C15ull;
    for (size_t i = 0; i < n; i++) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        s[i] = (char)(x >> 24);
    }
    return s;
}

std::string data_for(int kind, size_t n)
{
    return kind == 0 ? repetitive_data(n) : random_data(n);
}

/* range(0): 0 repetitive, 1 random; range(1): strategy 0 default, 1 always. */
void BM_Compress(benchmark::State &state)
{
    std::string src = data_for((int)state.range(0), 64 * 1024);
    const ZQLZ_Strategy *strategy =
        state.range(1) == 0 ? ZQLZ_strategy_default : ZQLZ_strategy_always;
    std::vector<char> out(ZQLZ_MAX_OUTPUT(src.size()));
    ZQLZ_Header *dest = (ZQLZ_Header *)out.data();
    for (auto _ : state) {
        benchmark::DoNotOptimize(zqlz_compress(src.data(), (int32)src.size(), dest, strategy));
    }
    state.SetBytesProcessed(state.iterations() * (int64_t)src.size());
    state.counters["ratio"] = (double)ZQLZ_SIZE(dest) / (double)src.size();
    std::string label = state.range(0) == 0 ? "repetitive" : "random";
    state.SetLabel(label + (ZQLZ_IS_COMPRESSED(dest) ? ", compressed" : ", stored plain"));
}
BENCHMARK(BM_Compress)->Args({0, 0})->Args({1, 0})->Args({1, 1});

/* Expansion of what BM_Compress stores with the "always" strategy (random
 * data is stored plain, so that case measures the plain copy). */
void BM_Decompress(benchmark::State &state)
{
    std::string src = data_for((int)state.range(0), 64 * 1024);
    std::vector<char> out(ZQLZ_MAX_OUTPUT(src.size()));
    ZQLZ_Header *comp = (ZQLZ_Header *)out.data();
    zqlz_compress(src.data(), (int32)src.size(), comp, ZQLZ_strategy_always);
    std::string label = state.range(0) == 0 ? "repetitive" : "random";
    state.SetLabel(label + (ZQLZ_IS_COMPRESSED(comp) ? ", compressed" : ", stored plain"));
    std::vector<char> raw(src.size());
    for (auto _ : state) {
        benchmark::DoNotOptimize(zqlz_decompress(comp, raw.data()));
    }
    state.SetBytesProcessed(state.iterations() * (int64_t)src.size());
}
BENCHMARK(BM_Decompress)->Arg(0)->Arg(1);

/* zlib at level 1; range(1) is ignored (same arguments as BM_Compress). */
void BM_CompressRef(benchmark::State &state)
{
    std::string src = data_for((int)state.range(0), 64 * 1024);
    std::vector<Bytef> out(compressBound((uLong)src.size()));
    uLongf outlen = 0;
    for (auto _ : state) {
        outlen = (uLongf)out.size();
        compress2(out.data(), &outlen, (const Bytef *)src.data(), (uLong)src.size(), 1);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(state.iterations() * (int64_t)src.size());
    state.counters["ratio"] = (double)outlen / (double)src.size();
}
BENCHMARK(BM_CompressRef)->Args({0, 0})->Args({1, 0})->Args({1, 1});

void BM_DecompressRef(benchmark::State &state)
{
    std::string src = data_for((int)state.range(0), 64 * 1024);
    std::vector<Bytef> comp(compressBound((uLong)src.size()));
    uLongf complen = (uLongf)comp.size();
    compress2(comp.data(), &complen, (const Bytef *)src.data(), (uLong)src.size(), 1);
    std::vector<Bytef> raw(src.size());
    for (auto _ : state) {
        uLongf rawlen = (uLongf)raw.size();
        uncompress(raw.data(), &rawlen, comp.data(), complen);
        benchmark::DoNotOptimize(raw.data());
    }
    state.SetBytesProcessed(state.iterations() * (int64_t)src.size());
}
BENCHMARK(BM_DecompressRef)->Arg(0)->Arg(1);

} // namespace
