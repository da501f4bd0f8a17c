/*
 * String buffers: building a text of range(0) bytes from an empty buffer, so
 * the buffer grows by doubling along the way.  Bytes per second should stay
 * flat as the text grows (amortised constant cost per byte).
 */
#include <benchmark/benchmark.h>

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
BENCHMARK_TEMPLATE(BM_Append, append_formatted)->Arg(1 << 10)->Arg(64 << 10)->Arg(4 << 20);
BENCHMARK_TEMPLATE(BM_Append, append_plain)->Arg(1 << 10)->Arg(64 << 10)->Arg(4 << 20);

} // namespace
