/*
 * VACUUM on real clusters: the statement through the simple query path in
 * backends of the fixture, its reports, the zq_class counts it leaves, and
 * indexes that agree with the heap afterwards.
 */
#include <gtest/gtest.h>

#include <string>

#include "server/access/heap/heapam.h"
#include "server/catalog/catalog_ids.h"
#include "server/catalog/syscache.h"
#include "server/commands/vacuum.h"
#include "server/commands/vacuum_internal.h"
#include "server/foundation/miscadmin.h"
#include "server/storage/buffer/bufmgr.h"
#include "server/storage/page/bufpage.h"
#include "server/storage/smgr/smgr.h"
#include "server/transam/snapshot.h"
#include "server/transam/xact.h"
#include "tests/support/backend_fixture.h"
#include "tests/support/zq_test.h"
#include "tests/unit/commands/vacuum_support.h"

using namespace vactest;

namespace
{

class VacuumTest : public ZqBackendTest
{
};

void ExpectIndexesAgree(Oid relid, long rows)
{
    StartTransactionCommand();
    IndexCheck c = CheckIndexes(relid);
    CommitTransactionCommand();
    EXPECT_EQ(c.entries, rows);
    EXPECT_EQ(c.bad_entries, 0);
    EXPECT_EQ(c.heap_rows, rows);
    EXPECT_EQ(c.index_rows, rows);
    EXPECT_EQ(c.index_sum, c.heap_sum);
    EXPECT_EQ(c.moved_bits, 0);
    EXPECT_EQ(c.indexes_disagreeing, 0);
}

/* A table v of n rows (k = 0 .. n-1, indexed), committed. */
Oid MakeTable(const char *name, int n, bool indexed = true)
{
    StartTransactionCommand();
    Oid relid = CreateTable(name, indexed);
    InsertRows(relid, 0, n);
    CommitTransactionCommand();
    return relid;
}

int DeleteCommitted(Oid relid, const std::function<bool(int32, BlockNumber)> &pred)
{
    StartTransactionCommand();
    int n = DeleteRows(relid, pred);
    CommitTransactionCommand();
    return n;
}

} // namespace

TEST_F(VacuumTest, AnOlderTransactionKeepsDeletedRowsUntilItEnds)
{
    StartCluster();
    ZqPipe snapped, first_done, reader_done;
    pid_t reader = ForkBackend([&] {
        EXPECT_TRUE(first_done.wait());
        StartTransactionCommand();
        (void)GetTransactionSnapshot();
        (void)GetCurrentTransactionId();
        snapped.signal();
        EXPECT_TRUE(first_done.wait());
        CommitTransactionCommand();
        reader_done.signal();
    });
    pid_t vacuumer = ForkBackend([&] {
        Oid relid = MakeTable("v", 10000);
        first_done.signal();
        EXPECT_TRUE(snapped.wait());
        EXPECT_EQ(DeleteCommitted(relid, [](int32 k, BlockNumber) { return k % 2 == 0; }), 5000);

        std::string held = RunSql("VACUUM VERBOSE v");
        ExpectContains(held,
                       "INFO:  \"v\": found 0 removable, 10000 nonremovable row versions in ");
        ExpectContains(held, "5000 dead row versions cannot be removed yet.");

        first_done.signal();
        EXPECT_TRUE(reader_done.wait());
        std::string freed = RunSql("VACUUM VERBOSE v");
        ExpectContains(freed, "INFO:  vacuuming \"zq_catalog.v\"");
        ExpectContains(freed,
                       "INFO:  \"v\": found 5000 removable, 5000 nonremovable row versions in ");
        ExpectContains(freed, "INFO:  index \"v_k\" now contains 5000 row versions in ");
        ExpectContains(freed, "5000 index row versions were removed.");
        ExpectContains(freed, "INFO:  \"v\": removed 5000 row versions in ");

        StartTransactionCommand();
        int32 relpages;
        float4 reltuples;
        ClassCounts(relid, &relpages, &reltuples);
        CommitTransactionCommand();
        EXPECT_GT(relpages, 0);
        EXPECT_EQ(reltuples, 5000.0f);
        ExpectIndexesAgree(relid, 5000);
    });
    EXPECT_EQ(WaitChild(vacuumer), 0);
    EXPECT_EQ(WaitChild(reader), 0);
}

TEST_F(VacuumTest, ASmallDeadTupleArrayRunsSeveralIndexPasses)
{
    /* The setting's floor is 1024 kB (174,762 tids); the variable set below
     * it exercises the same cycle with a page's worth (255) of tids. */
    EXPECT_EQ(RunBackend([] {
                  Oid relid = MakeTable("v", 3000);
                  DeleteCommitted(relid, [](int32 k, BlockNumber) { return k % 3 != 0; });
                  maintenance_work_mem = 1;
                  std::string out = RunSql("VACUUM VERBOSE v");
                  size_t passes = 0;
                  for (size_t at = 0;
                       (at = out.find("index row versions were removed", at)) != std::string::npos;
                       at++)
                      passes++;
                  EXPECT_GT(passes, 1u) << out;
                  ExpectContains(out, "found 2000 removable, 1000 nonremovable");
                  ExpectIndexesAgree(relid, 1000);

                  /* The largest setting caps the array instead of failing. */
                  maintenance_work_mem = 2097151;
                  DeleteCommitted(relid, [](int32 k, BlockNumber) { return k % 2 == 0; });
                  ExpectContains(RunSql("VACUUM VERBOSE v"), "found 500 removable");
                  ExpectIndexesAgree(relid, 500);
              }),
              0);
}

TEST_F(VacuumTest, EveryRowLeftIsHintedInTheFiles)
{
    /* The first pass leaves the hints of a page with dead rows to the
     * second pass's write and marks the other pages itself: after VACUUM
     * and a flush, the files hold the commit hints of every row left.  The
     * rows added after the delete are not hinted before the VACUUM; some
     * share the last page with dead rows, the rest fill pages without.
     * Every page is clean in the pool when the VACUUM starts. */
    EXPECT_EQ(RunBackend([] {
                  Oid relid = MakeTable("v", 3000);
                  int deleted = DeleteCommitted(
                      relid, [](int32 k, BlockNumber b) { return (b < 3 || k >= 2990) && k % 2; });
                  StartTransactionCommand();
                  InsertRows(relid, 3000, 1000);
                  Relation before = heap_open(relid, AccessShareLock);
                  FlushRelationBuffers(before); /* only the hints dirty a page now */
                  heap_close(before, AccessShareLock);
                  CommitTransactionCommand();
                  RunSql("VACUUM v");

                  StartTransactionCommand();
                  Relation rel = heap_open(relid, AccessShareLock);
                  FlushRelationBuffers(rel);
                  RelationOpenSmgr(rel);
                  BlockNumber nblocks = RelationGetNumberOfBlocks(rel);
                  alignas(8) static char page[BLCKSZ];
                  long rows = 0, unhinted = 0;
                  for (BlockNumber b = 0; b < nblocks; b++) {
                      smgrread(rel->smgr, b, page);
                      OffsetNumber maxoff = PageGetMaxOffsetNumber(page);
                      for (OffsetNumber off = FirstOffsetNumber; off <= maxoff; off++) {
                          ItemId id = PageGetItemId(page, off);
                          if (!ItemIdIsUsed(id))
                              continue;
                          rows++;
                          auto *tup = (HeapTupleHeader)PageGetItem(page, id);
                          if (!(tup->t_infomask & TUP_XMIN_COMMITTED))
                              unhinted++;
                      }
                  }
                  heap_close(rel, AccessShareLock);
                  CommitTransactionCommand();
                  EXPECT_EQ(rows, 4000 - deleted);
                  EXPECT_EQ(unhinted, 0);
              }),
              0);
}

TEST_F(VacuumTest, AnEmptyTailIsCutOnlyWhenLongEnough)
{
    /* 160 pages: a tail of 10 (a sixteenth) goes, a tail of 9 stays; the
     * same rule keeps 999 of 20,000 pages and cuts 1000. */
    struct Case {
        BlockNumber emptied;
        bool truncated;
    } cases[] = {{9, false}, {10, true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.emptied);
        EXPECT_EQ(RunBackend([&c] {
                      StartTransactionCommand();
                      std::string name = "v" + std::to_string(c.emptied);
                      Oid relid = CreateTable(name.c_str(), false);
                      int n = 0;
                      while (true) {
                          InsertRows(relid, n, 100);
                          n += 100;
                          Relation rel = heap_open(relid, AccessShareLock);
                          BlockNumber nb = RelationGetNumberOfBlocks(rel);
                          heap_close(rel, AccessShareLock);
                          if (nb > 160)
                              break;
                      }
                      CommitTransactionCommand();
                      /* Page 160 holds the last rows; empty it too. */
                      BlockNumber keep = 161 - c.emptied;
                      DeleteCommitted(relid, [keep](int32, BlockNumber b) { return b >= keep; });
                      std::string out = RunSql(("VACUUM VERBOSE " + name).c_str());
                      std::string cut =
                          "\"" + name + "\": truncated 161 to " + std::to_string(keep) + " pages";
                      EXPECT_EQ(out.find(cut) != std::string::npos, c.truncated) << out;
                      StartTransactionCommand();
                      int32 relpages;
                      float4 reltuples;
                      ClassCounts(relid, &relpages, &reltuples);
                      CommitTransactionCommand();
                      EXPECT_EQ(relpages, int32(c.truncated ? keep : 161));
                  }),
                  0);
    }
}

TEST_F(VacuumTest, RefusedForms)
{
    struct Case {
        const char *sql;
        int sqlstate;
        const char *message;
        const char *hint;
    } cases[] = {
        {"BEGIN; VACUUM v", ERRCODE_ACTIVE_SQL_TRANSACTION,
         "VACUUM cannot run inside a transaction block", nullptr},
        {"VACUUM FULL FREEZE v", ERRCODE_FEATURE_NOT_SUPPORTED,
         "VACUUM FULL FREEZE is not supported", "Use VACUUM FULL, then VACUUM FREEZE."},
        {"VACUUM nosuch", ERRCODE_UNDEFINED_TABLE, "relation \"nosuch\" does not exist", nullptr},
    };
    EXPECT_EQ(RunBackend([] { MakeTable("v", 10); }), 0);
    /* Each statement in a backend of its own: an ERROR ends the backend's
     * statement the way the main loop's recovery would. */
    for (const Case &c : cases) {
        SCOPED_TRACE(c.sql);
        EXPECT_EQ(RunBackend([&c] {
                      ErrorData *e = zq_catch_error([&] { RunSql(c.sql); });
                      ASSERT_NE(e, nullptr);
                      EXPECT_EQ(e->sqlerrcode, c.sqlstate);
                      EXPECT_STREQ(e->message, c.message);
                      EXPECT_STREQ(e->hint, c.hint);
                  }),
                  0);
    }
    EXPECT_EQ(RunBackend([] { RunSql("VACUUM v"); }), 0);
}

TEST(VacuumCostDelay, SleepsInProportionToTheBalanceUpToFourDelays)
{
    struct Case {
        bool active;
        int delay, limit, balance;
        int msec;
    } cases[] = {
        {false, 10, 200, 1000, 0}, /* accounting off (vacuum_cost_delay 0) */
        {true, 10, 200, 199, 0},   /* below the limit */
        {true, 10, 200, 200, 10},  /* at the limit: one delay */
        {true, 10, 200, 600, 30},  {true, 10, 200, 1000, 40}, /* 50 capped at four delays */
    };
    bool saved_active = VacuumCostActive;
    int saved_delay = VacuumCostDelay, saved_limit = VacuumCostLimit;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.balance);
        VacuumCostActive = c.active;
        VacuumCostDelay = c.delay;
        VacuumCostLimit = c.limit;
        VacuumCostBalance = c.balance;
        EXPECT_EQ(zq_vacuum::vacuum_delay_msec(), c.msec);
    }
    /* A sleep pays the balance off. */
    VacuumCostActive = true;
    VacuumCostDelay = 1;
    VacuumCostBalance = 400;
    vacuum_delay_point();
    EXPECT_EQ(VacuumCostBalance, 0);
    VacuumCostActive = saved_active;
    VacuumCostDelay = saved_delay;
    VacuumCostLimit = saved_limit;
    VacuumCostBalance = 0;
}

TEST_F(VacuumTest, DatabaseWideRunsOverEveryCatalogAndMovesTheHorizons)
{
    EXPECT_EQ(RunBackend([] {
                  Oid relid = MakeTable("v", 100);
                  /* What cluster set-up runs on template1. */
                  std::string out = RunSql("ANALYZE;\nVACUUM FULL;\nVACUUM FREEZE;\n");
                  EXPECT_EQ(out.find("WARNING"), std::string::npos) << out;
                  StartTransactionCommand();
                  Relation rel = heap_open(ZQ_DATABASE_RELATION_ID, AccessShareLock);
                  HeapScanDescriptor scan = heap_beginscan(rel, SnapshotNow, 0, nullptr);
                  HeapTuple tup;
                  bool seen = false;
                  while ((tup = heap_getnext(scan, ForwardScanDirection)) != nullptr) {
                      if (HeapTupleGetOid(tup) != MyDatabaseId)
                          continue;
                      auto *db = (Form_zq_database)GETSTRUCT(tup);
                      EXPECT_TRUE(TransactionIdIsNormal(db->datvacuumxid));
                      /* FREEZE: the frozen horizon is the vacuum horizon. */
                      EXPECT_EQ(db->datfrozenxid, db->datvacuumxid);
                      seen = true;
                  }
                  heap_endscan(scan);
                  heap_close(rel, AccessShareLock);
                  EXPECT_TRUE(seen);
                  CommitTransactionCommand();
                  ExpectIndexesAgree(relid, 100);
              }),
              0);
}
