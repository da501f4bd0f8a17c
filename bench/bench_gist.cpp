/*
 * GiST indexes on 1M boxes (bench_boxes.h: the server, the data and the
 * references):
 *
 * BM_GistBuild: CREATE INDEX ... USING gist, against SQLite's R*Tree load
 * (goal: ratio at most 2).
 *
 * BM_GistOverlap: 50 window queries of about 100 rows through the index,
 * against sequential scans (goal: ratio at most 0.02).
 */
#include "bench/bench_boxes.h"

namespace
{

void BM_GistBuild(benchmark::State &state)
{
    bench_boxes::RunBuild(state, "gist");
}
BENCHMARK(BM_GistBuild)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_GistOverlap(benchmark::State &state)
{
    bench_boxes::RunOverlap(state, "gist");
}
BENCHMARK(BM_GistOverlap)->Iterations(3)->Unit(benchmark::kMillisecond);

} // namespace
