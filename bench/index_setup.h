/*
 * What the in-process index benchmarks (bench_btree, bench_hashindex)
 * share: a cluster of their own with the index build's sort in memory, and
 * a table with an empty index on its one column, made as this process's
 * own relation records (no catalog rows) with new files.
 */
#ifndef ZQ_BENCH_INDEX_SETUP_H
#define ZQ_BENCH_INDEX_SETUP_H

#include <utility>

#include "bench/bench_shmem.h"
#include "server/catalog/relcache.h"

/* The cluster, made by the first call with nbuffers shared buffers (later
 * calls return it); fsync off, maintenance_work_mem 1 GB, database 1. */
BenchCluster &IndexBenchCluster(int nbuffers);

/* A table of one column of the type and an index of the access method
 * and operator class on it; the index is empty.  Each call takes new
 * OIDs. */
std::pair<Relation, Relation> MakeIndexedTable(Oid type, Oid am, Oid opclass);

#endif
