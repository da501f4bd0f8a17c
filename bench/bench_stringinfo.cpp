/*
 * String buffers: building a text of range(0) bytes from an empty buffer, so
 * the buffer grows by doubling along the way.  Bytes per second should stay
 * flat as the text grows (amortised constant cost per byte).
 *
 * The references BM_AppendRef build the same text in a std::string (the
 * formatted case through snprintf into a local buffer first).
 */
#include <benchmark/benchmark.h>
#include <cstdio>
#include <string>

#include "bench/bench_util.h"
#include "server/foundation/stringinfo.h"

namespace
{

/* A formatted append of about 24 bytes. */
void append_formatted(StringInfo buf, int i)
{
    appendStringInfo(buf, "row %d: value=%s; ", i, "abcdefgh");
}

/* A plain append of 16 bytes: the same growth without formatting. */
void append_plain(StringInfo buf, int)
{
    appendStringInfoString(buf, "0123456789abcdef");
}

template <void (*Append)(StringInfo, int)> void BM_Append(benchmark::State &state)
{
    BenchContext cxt("bench stringinfo");
    int target = (int)state.range(0);
    int64_t bytes = 0;
    for (auto _ : state) {
        StringInfoData buf;
        initStringInfo(&buf);
        for (int i = 0; buf.len < target; i++)
            Append(&buf, i);
        bytes += buf.len;
        benchmark::DoNotOptimize(buf.data);
        cxt.reset();
    }
    state.SetBytesProcessed(bytes);
}

void append_formatted(std::string &s, int i)
{
    char piece[64];
    int n = snprintf(piece, sizeof(piece), "row %d: value=%s; ", i, "abcdefgh");
    s.append(piece, (size_t)n);
}

void append_plain(std::string &s, int)
{
    s.append("0123456789abcdef");
}

template <void (*Append)(std::string &, int)> void BM_AppendRef(benchmark::State &state)
{
    size_t target = (size_t)state.range(0);
    int64_t bytes = 0;
    for (auto _ : state) {
        std::string s;
        for (int i = 0; s.size() < target; i++)
            Append(s, i);
        bytes += (int64_t)s.size();
        benchmark::DoNotOptimize(s.data());
    }
    state.SetBytesProcessed(bytes);
}

#define TEXT_SIZES Arg(1 << 10)->Arg(64 << 10)->Arg(4 << 20)
BENCHMARK_TEMPLATE(BM_Append, append_formatted)->TEXT_SIZES;
BENCHMARK_TEMPLATE(BM_AppendRef, append_formatted)->TEXT_SIZES;
BENCHMARK_TEMPLATE(BM_Append, append_plain)->TEXT_SIZES;
BENCHMARK_TEMPLATE(BM_AppendRef, append_plain)->TEXT_SIZES;

} // namespace
