/*
 * R-tree indexes on 1M boxes (bench_boxes.h: the server, the data and the
 * references):
 *
 * BM_RtreeBuild: CREATE INDEX ... USING rtree, against SQLite's R*Tree
 * load (goal: ratio at most 1.5).
 *
 * BM_RtreeOverlap: 50 window queries of about 100 rows through the index,
 * against sequential scans (goal: ratio at most 0.02).
 */
#include "bench/bench_boxes.h"

namespace
{

void BM_RtreeBuild(benchmark::State &state)
{
    bench_boxes::RunBuild(state, "rtree");
}
BENCHMARK(BM_RtreeBuild)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_RtreeOverlap(benchmark::State &state)
{
    bench_boxes::RunOverlap(state, "rtree");
}
BENCHMARK(BM_RtreeOverlap)->Iterations(3)->Unit(benchmark::kMillisecond);

} // namespace
