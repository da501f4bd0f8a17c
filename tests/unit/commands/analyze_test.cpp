/*
 * ANALYZE on real clusters: the zq_statistic rows it writes for typical
 * columns, their replacement, the zq_class estimates, the sample's
 * dependence on the seed, and the relations it refuses.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "server/access/heap/heapam.h"
#include "server/catalog/catalog_ids.h"
#include "server/catalog/heap.h"
#include "server/catalog/lsyscache.h"
#include "server/catalog/syscache.h"
#include "server/commands/analyze.h"
#include "server/transam/xact.h"
#include "tests/support/backend_fixture.h"
#include "tests/support/zq_test.h"
#include "tests/unit/commands/vacuum_support.h"

using namespace vactest;

namespace
{

// Each test hands a lambda to RunBackend and expects 0 back. MakeStatsTable creates, fills and
// commits the table, RunSql runs ANALYZE, and ReadStats and CountStatRows then read what it
// stored, linked by the table's Oid. The two readers open no transaction themselves, so each test
// wraps them in StartTransactionCommand and CommitTransactionCommand. MakeStatsTable runs its own
// transaction, and the tests call it and RunSql only while none is open.
class AnalyzeTest : public ZqBackendTest
{
};

// Ten times the 3000 rows the first test expects in the sample, so the statistics come from a part
// of the table and the seed can change which part. Being even, it gives "half" exactly 15000
// distinct values.
constexpr int kTableRows = 30000;

/* s(u, same, half): u unique and in physical order, same always 7, half
 * each value twice. */
Oid MakeStatsTable()
{
    StartTransactionCommand();
    TupleDesc desc = CreateTemplateTupleDesc(3, false);
    TupleDescInitEntry(desc, 1, "u", INT4OID, -1, 0);
    TupleDescInitEntry(desc, 2, "same", INT4OID, -1, 0);
    TupleDescInitEntry(desc, 3, "half", INT4OID, -1, 0);
    Oid relid = heap_create_with_catalog("s", ZQ_CATALOG_NAMESPACE, 0, 0, 10, desc, 'r', false,
                                         true, 0, 0, true);
    // Makes the new relation's catalog rows visible to this same transaction; the heap_open below
    // could not find relid without it.
    CommandCounterIncrement();
    Relation rel = heap_open(relid, RowExclusiveLock);
    // Inserting in rising order of i is what later gives u a correlation of 1. Integer division
    // pairs the rows of "half": rows 0 and 1 hold 0, rows 29998 and 29999 hold 14999.
    for (int i = 0; i < kTableRows; i++) {
        Datum values[3] = {Int32GetDatum(i), Int32GetDatum(7), Int32GetDatum(i / 2)};
        bool isnull[3] = {false, false, false};
        HeapTuple tup = heap_form_tuple(rel->tupleDesc, values, isnull);
        simple_heap_insert(rel, tup);
        // Freed row by row, since the transaction would otherwise hold 30000 formed tuples until
        // its commit.
        heap_freetuple(tup);
    }
    heap_close(rel, RowExclusiveLock);
    CommitTransactionCommand();
    return relid;
}

/* What zq_statistic holds for one column. */
struct ColumnStats {
    // Stays false when the column has no zq_statistic row; the other fields then keep their
    // defaults and mean nothing.
    bool found = false;
    // A positive value is a number of distinct values, a negative one a fraction of the row count:
    // 1 for "same", -1 for u.
    float4 stadistinct = 0;
    std::vector<int32> mcv;
    // Parallel to mcv: mcv_freqs[i] is the share of rows that hold mcv[i].
    std::vector<float4> mcv_freqs;
    std::vector<int32> histogram;
    bool has_correlation = false;
    float4 correlation = 0;
};

// Copies the slots into vectors, so the result stays valid after the cache entry is released and
// the transaction has ended. The column must be an int4, as each slot is read with that type.
ColumnStats ReadStats(Oid relid, int16 attnum)
{
    ColumnStats result;
    HeapTuple tup =
        SearchSysCache(CACHE_STAT_BY_REL_ATT, ObjectIdGetDatum(relid), Int16GetDatum(attnum), 0, 0);
    if (!HeapTupleIsValid(tup))
        return result;
    result.found = true;
    result.stadistinct = ((Form_zq_statistic)GETSTRUCT(tup))->stadistinct;
    Datum *values;
    int nvalues;
    float4 *numbers;
    int nnumbers;
    // A kind of statistics the row lacks makes the call return false, which leaves the vectors
    // empty; the tests rely on that for "no MCVs" and "no histogram".
    if (get_attstatsslot(tup, INT4OID, -1, STATISTIC_KIND_MCV, InvalidOid, &values, &nvalues,
                         &numbers, &nnumbers)) {
        for (int i = 0; i < nvalues; i++) {
            result.mcv.push_back(DatumGetInt32(values[i]));
            result.mcv_freqs.push_back(numbers[i]);
        }
    }
    if (get_attstatsslot(tup, INT4OID, -1, STATISTIC_KIND_HISTOGRAM, InvalidOid, &values, &nvalues,
                         nullptr, nullptr)) {
        for (int i = 0; i < nvalues; i++)
            result.histogram.push_back(DatumGetInt32(values[i]));
    }
    // Correlation is a single number with no column values beside it, so only the numbers are
    // asked for.
    if (get_attstatsslot(tup, INT4OID, -1, STATISTIC_KIND_CORRELATION, InvalidOid, nullptr, nullptr,
                         &numbers, &nnumbers)) {
        result.has_correlation = nnumbers == 1;
        result.correlation = numbers[0];
    }
    // Comes after the last slot is read, because the slots are taken from tup. The early return
    // above holds no entry and has nothing to release.
    ReleaseSysCache(tup);
    return result;
}

/* The number of zq_statistic rows of the relation. */
int CountStatRows(Oid relid)
{
    Relation sd = heap_open(ZQ_STATISTIC_RELATION_ID, AccessShareLock);
    HeapScanDescriptor scan = heap_beginscan(sd, SnapshotNow, 0, nullptr);
    int n = 0;
    HeapTuple tup;
    // The scan has no key: it walks the whole catalog and filters on starelid here.
    while ((tup = heap_getnext(scan, ForwardScanDirection)) != nullptr)
        if (((Form_zq_statistic)GETSTRUCT(tup))->starelid == relid)
            n++;
    heap_endscan(scan);
    heap_close(sd, AccessShareLock);
    return n;
}

} // namespace

TEST_F(AnalyzeTest, ColumnStatisticsOfTypicalColumns)
{
    EXPECT_EQ(RunBackend([] {
                  Oid relid = MakeStatsTable();
                  std::string out = RunSql("ANALYZE VERBOSE s");
                  EXPECT_NE(out.find("INFO:  analyzing \"zq_catalog.s\""), std::string::npos)
                      << out;
                  // The row total is exact although only a tenth of the rows is in the sample.
                  EXPECT_NE(out.find("containing 30000 live rows and 0 dead rows; 3000 rows in "
                                     "sample, 30000 estimated total rows"),
                            std::string::npos)
                      << out;

                  StartTransactionCommand();
                  ColumnStats u = ReadStats(relid, 1);
                  ColumnStats same = ReadStats(relid, 2);
                  ColumnStats half = ReadStats(relid, 3);
                  int32 relpages;
                  float4 reltuples;
                  ClassCounts(relid, &relpages, &reltuples);
                  CommitTransactionCommand();

                  /* Unique: all distinct, no MCVs, target + 1 bounds in order. */
                  ASSERT_TRUE(u.found);
                  // -1 stands for as many distinct values as rows, a ratio that still holds when
                  // the table grows.
                  EXPECT_EQ(u.stadistinct, -1.0f);
                  EXPECT_TRUE(u.mcv.empty());
                  ASSERT_EQ(u.histogram.size(), 11u);
                  for (size_t i = 1; i < u.histogram.size(); i++)
                      EXPECT_LT(u.histogram[i - 1], u.histogram[i]);
                  EXPECT_TRUE(u.has_correlation);
                  EXPECT_FLOAT_EQ(u.correlation, 1.0f);

                  /* One value: distinct 1, one MCV of frequency 1, no histogram. */
                  ASSERT_TRUE(same.found);
                  EXPECT_EQ(same.stadistinct, 1.0f);
                  ASSERT_EQ(same.mcv.size(), 1u);
                  EXPECT_EQ(same.mcv[0], 7);
                  // All sampled rows hold 7, so this one value covers everything and leaves no
                  // rest for a histogram.
                  EXPECT_EQ(same.mcv_freqs[0], 1.0f);
                  EXPECT_TRUE(same.histogram.empty());

                  /* Half as many values as rows: the estimate scales, near -0.5. */
                  ASSERT_TRUE(half.found);
                  // The true ratio is 15000 / 30000 = 0.5. A sample often catches just one row of
                  // a pair, so the result is an estimate and is checked against a range.
                  EXPECT_LT(half.stadistinct, -0.4f);
                  EXPECT_GT(half.stadistinct, -0.6f);

                  EXPECT_GT(relpages, 0);
                  EXPECT_EQ(reltuples, float4(kTableRows));
              }),
              0);
}

TEST_F(AnalyzeTest, RerunsReplaceRowsAndTheSeedFixesTheSample)
{
    EXPECT_EQ(RunBackend([] {
                  Oid relid = MakeStatsTable();
                  std::vector<int32> histograms[3];
                  // The seed is set anew before each ANALYZE, as drawing a sample moves the random
                  // sequence on.
                  const char *runs[3] = {"BEGIN; SET seed = 0.25; ANALYZE s; COMMIT",
                                         "BEGIN; SET seed = 0.25; ANALYZE s; COMMIT",
                                         "BEGIN; SET seed = 0.75; ANALYZE s; COMMIT"};
                  for (int run = 0; run < 3; run++) {
                      auto &h = histograms[run];
                      /* Inside a block ANALYZE runs in the block's transaction. */
                      RunSql(runs[run]);
                      StartTransactionCommand();
                      // Values of u are unique, so its histogram bounds show which rows were
                      // drawn.
                      h = ReadStats(relid, 1).histogram;
                      // One row per column after each run; adding instead of replacing would give
                      // 6 after the second.
                      EXPECT_EQ(CountStatRows(relid), 3);
                      CommitTransactionCommand();
                  }
                  EXPECT_EQ(histograms[0].size(), 11u);
                  EXPECT_EQ(histograms[0], histograms[1]);
                  EXPECT_NE(histograms[0], histograms[2]) << "another seed, another sample";

                  /* A column list analyses only those columns. */
                  RunSql("ANALYZE s (same)");
                  StartTransactionCommand();
                  // Still 3: the row of "same" is replaced, those of u and "half" stay.
                  EXPECT_EQ(CountStatRows(relid), 3);
                  CommitTransactionCommand();
              }),
              0);
}

TEST_F(AnalyzeTest, RelationsItSkips)
{
    EXPECT_EQ(RunBackend([] {
                  StartTransactionCommand();
                  TupleDesc desc = CreateTemplateTupleDesc(1, false);
                  TupleDescInitEntry(desc, 1, "x", INT4OID, -1, 0);
                  // The kind 'v' makes this a view, which is all the refusal below depends on.
                  heap_create_with_catalog("w", ZQ_CATALOG_NAMESPACE, 0, 0, 10, desc, 'v', false,
                                           true, 0, 0, true);
                  Oid empty = CreateTable("e", false);
                  CommitTransactionCommand();

                  // The refusal is a warning in the output and not an error, so the backend goes
                  // on to the next statement.
                  EXPECT_NE(RunSql("ANALYZE w")
                                .find("WARNING:  skipping \"w\" --- cannot analyze "
                                      "indexes, views, or special system tables"),
                            std::string::npos);
                  /* An empty table: no statistics rows, zero estimates. */
                  RunSql("ANALYZE e");
                  StartTransactionCommand();
                  EXPECT_EQ(CountStatRows(empty), 0);
                  int32 relpages;
                  float4 reltuples;
                  ClassCounts(empty, &relpages, &reltuples);
                  EXPECT_EQ(relpages, 0);
                  EXPECT_EQ(reltuples, 0.0f);
                  CommitTransactionCommand();
              }),
              0);
}
