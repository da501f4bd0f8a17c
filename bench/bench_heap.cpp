/*
 * The heap's two hot paths, each as a ratio to a reference measured in the
 * same run, on a real cluster in a temporary directory (fsync off, a pool
 * large enough to hold the table):
 *
 * BM_HeapInsert: one transaction inserts 1M narrow rows (int4, 20-byte
 * text) with heap_insert, WAL included.  Counter `ratio` = its time / the
 * time of writing the same row bytes, a page at a time, to a file in the
 * same directory (goal: at most 5).
 *
 * BM_HeapScan: a sequential scan of the cached 1M-row table under an MVCC
 * snapshot, testing each row's visibility and reading both columns.
 * Counter `ratio` = its time / a loop over an in-memory array of the same
 * rows reading both columns (goal: at most 10); `rows_per_second` is the
 * scan's rate; `floor_ratio` is what the share lock and unlock of the page
 * that every heap_getnext takes cost alone against the same loop.
 */
#include <benchmark/benchmark.h>

#include <chrono>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "bench/bench_shmem.h"
#include "server/access/heap/heapam.h"
#include "server/catalog/catalog_oids.h"
#include "server/catalog/relcache.h"
#include "server/foundation/miscadmin.h"
#include "server/transam/xact.h"
#include "server/types/varlena.h"

namespace
{

using Clock = std::chrono::steady_clock;

constexpr int kRows = 1000000;
constexpr int kTextBytes = 20;

/* The table of the benchmarks, in a cluster of its own. */
struct BenchTable {
    Relation rel = nullptr;
    BenchTable()
    {
        /* Room for the whole table (about 7 000 pages) in the pool. */
        static BenchCluster cluster(8, 10000);
        enableFsync = false;
        MyDatabaseId = 1;
        MyDatabaseTableSpace = DEFAULTTABLESPACE_OID;
        StartTransactionCommand();
        TupleDesc desc = CreateTemplateTupleDesc(2, false);
        TupleDescInitEntry(desc, 1, "id", INT4OID, -1, 0);
        TupleDescInitEntry(desc, 2, "name", TEXTOID, -1, 0);
        rel = RelationBuildLocalRelation("bench", ZQ_PUBLIC_NAMESPACE, desc, 16384, InvalidOid,
                                         false);
        rel->classRow->relkind = 'r';
        RelationClose(rel);
        RelationOpenSmgr(rel);
        smgrcreate(rel->smgr, false, false);
        CommitTransactionCommand();
    }
};

BenchTable &table()
{
    static BenchTable instance;
    return instance;
}

std::string text_of(int i)
{
    std::string s = "name-" + std::to_string(i);
    s.resize(kTextBytes, '.');
    return s;
}

HeapTuple row(Relation rel, int i)
{
    std::string s = text_of(i);
    Datum values[2] = {Int32GetDatum(i), PointerGetDatum(text_from_bytes(s.data(), kTextBytes))};
    bool nulls[2] = {false, false};
    return heap_form_tuple(RelationGetDescr(rel), values, nulls);
}

/* Inserts the kRows rows in one committed transaction. */
void insert_all(Relation rel)
{
    StartTransactionCommand();
    CommandId cid = GetCurrentCommandId();
    for (int i = 0; i < kRows; i++) {
        HeapTuple tup = row(rel, i);
        heap_insert(rel, tup, cid, true, true);
        heap_freetuple(tup);
    }
    CommitTransactionCommand();
}

/* Writes the rows' bytes to a file, a page at a time. */
void write_all(Relation rel)
{
    int fd = open("bench_rows", O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::vector<char> page;
    page.reserve(BLCKSZ);
    for (int i = 0; i < kRows; i++) {
        HeapTuple tup = row(rel, i);
        if (page.size() + tup->t_len > BLCKSZ) {
            ssize_t n = write(fd, page.data(), page.size());
            benchmark::DoNotOptimize(n);
            page.clear();
        }
        page.insert(page.end(), (char *)tup->t_data, (char *)tup->t_data + tup->t_len);
        heap_freetuple(tup);
    }
    ssize_t n = write(fd, page.data(), page.size());
    benchmark::DoNotOptimize(n);
    close(fd);
    unlink("bench_rows");
}

void BM_HeapInsert(benchmark::State &state)
{
    Relation rel = table().rel;
    double heap_ns = 0, write_ns = 0;
    for (auto _ : state) {
        RelationTruncate(rel, 0);
        auto start = Clock::now();
        insert_all(rel);
        auto mid = Clock::now();
        write_all(rel);
        auto end = Clock::now();
        heap_ns += std::chrono::duration<double, std::nano>(mid - start).count();
        write_ns += std::chrono::duration<double, std::nano>(end - mid).count();
    }
    state.counters["ratio"] = heap_ns / write_ns;
}
BENCHMARK(BM_HeapInsert)->Unit(benchmark::kMillisecond)->Iterations(3);

/* An in-memory copy of a row: what the reference loop reads. */
struct PlainRow {
    int32 id;
    char name[kTextBytes + 4];
};

void BM_HeapScan(benchmark::State &state)
{
    Relation rel = table().rel;
    RelationTruncate(rel, 0);
    insert_all(rel);
    std::vector<PlainRow> plain(kRows);
    for (int i = 0; i < kRows; i++) {
        plain[size_t(i)].id = i;
        memcpy(plain[size_t(i)].name, text_of(i).data(), kTextBytes);
    }

    double scan_ns = 0, loop_ns = 0, lock_ns = 0;
    int64_t rows = 0;
    for (auto _ : state) {
        auto start = Clock::now();
        StartTransactionCommand();
        HeapScanDescriptor scan = heap_beginscan(rel, GetTransactionSnapshot(), 0, nullptr);
        int64_t sum = 0;
        HeapTuple tup;
        TupleDesc desc = RelationGetDescr(rel);
        Datum values[2];
        bool isnull[2];
        while ((tup = heap_getnext(scan, ForwardScanDirection)) != nullptr) {
            heap_deform_tuple(tup, desc, values, isnull);
            sum += DatumGetInt32(values[0]);
            sum += VARSIZE(DatumGetPointer(values[1]));
            rows++;
        }
        heap_endscan(scan);
        CommitTransactionCommand();
        auto mid = Clock::now();
        int64_t psum = 0;
        for (const PlainRow &r : plain) {
            psum += r.id;
            psum += int64_t(strnlen(r.name, sizeof(r.name))) + VARHDRSZ;
        }
        auto end = Clock::now();
        Buffer buf = ReadBuffer(rel, 0);
        for (int i = 0; i < kRows; i++) {
            LockBuffer(buf, BUF_SHARE);
            LockBuffer(buf, BUF_UNLOCK);
        }
        ReleaseBuffer(buf);
        auto locked = Clock::now();
        benchmark::DoNotOptimize(sum);
        benchmark::DoNotOptimize(psum);
        scan_ns += std::chrono::duration<double, std::nano>(mid - start).count();
        loop_ns += std::chrono::duration<double, std::nano>(end - mid).count();
        lock_ns += std::chrono::duration<double, std::nano>(locked - end).count();
    }
    state.counters["ratio"] = scan_ns / loop_ns;
    state.counters["floor_ratio"] = lock_ns / loop_ns;
    state.counters["rows_per_second"] = double(rows) / (scan_ns / 1e9);
}
BENCHMARK(BM_HeapScan)->Unit(benchmark::kMillisecond)->Iterations(20);

} // namespace
