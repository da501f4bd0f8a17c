/*
 * VACUUM FULL on real clusters: rows moved down and the tail cut off,
 * indexes that agree with the heap afterwards, the clean-only path, and
 * backends killed in the middle of the moves whose cluster recovers with
 * exactly one copy of every row.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <string>

#include "server/access/heap/heapam.h"
#include "server/catalog/catalog_ids.h"
#include "server/storage/buffer/bufmgr.h"
#include "server/foundation/miscadmin.h"
#include "server/transam/xact.h"
#include "tests/support/backend_fixture.h"
#include "tests/support/zq_test.h"
#include "tests/unit/commands/vacuum_support.h"

using namespace vactest;

namespace
{

class VacuumFullTest : public ZqBackendTest
{
};

void ExpectContains(const std::string &text, const std::string &part)
{
    EXPECT_NE(text.find(part), std::string::npos) << "missing: " << part << "\nin:\n" << text;
}

IndexCheck Check(Oid relid)
{
    StartTransactionCommand();
    IndexCheck c = CheckIndexes(relid);
    CommitTransactionCommand();
    return c;
}

void ExpectConsistent(const IndexCheck &c, long rows, long sum)
{
    EXPECT_EQ(c.heap_rows, rows);
    EXPECT_EQ(c.heap_sum, sum);
    EXPECT_EQ(c.index_rows, rows);
    EXPECT_EQ(c.index_sum, sum);
    EXPECT_EQ(c.entries, rows);
    EXPECT_EQ(c.bad_entries, 0);
    EXPECT_EQ(c.moved_bits, 0);
    EXPECT_EQ(c.indexes_disagreeing, 0);
}

/* v(k, t) with n rows and an index, of which the first 90% are deleted. */
Oid MakeThinnedTable(int n)
{
    StartTransactionCommand();
    Oid relid = CreateTable("v", true);
    InsertRows(relid, 0, n);
    CommitTransactionCommand();
    StartTransactionCommand();
    DeleteRows(relid, [n](int32 k, BlockNumber) { return k < n * 9 / 10; });
    CommitTransactionCommand();
    return relid;
}

long SumFrom(long from, long to)
{
    return (from + to - 1) * (to - from) / 2;
}

int32 RelPages(Oid relid)
{
    StartTransactionCommand();
    int32 relpages;
    float4 reltuples;
    ClassCounts(relid, &relpages, &reltuples);
    CommitTransactionCommand();
    return relpages;
}

} // namespace

TEST_F(VacuumFullTest, MovesRowsDownAndCutsTheTail)
{
    EXPECT_EQ(RunBackend([] {
                  Oid relid = MakeThinnedTable(10000);
                  std::string out = RunSql("VACUUM FULL VERBOSE v");
                  ExpectContains(out, "INFO:  \"v\": found 9000 removable, 1000 nonremovable row "
                                      "versions in ");
                  ExpectContains(out, "INFO:  \"v\": moved 1000 row versions, truncated ");
                  ExpectContains(out, "INFO:  index \"v_k\" now contains 1000 row versions");
                  EXPECT_EQ(out.find("WARNING"), std::string::npos) << out;
                  int32 pages = RelPages(relid);
                  EXPECT_GT(pages, 0);
                  EXPECT_LE(pages, 12);
                  ExpectConsistent(Check(relid), 1000, SumFrom(9000, 10000));

                  /* A second pass finds nothing to move. */
                  out = RunSql("VACUUM FULL VERBOSE v");
                  ExpectContains(out, "found 0 removable, 1000 nonremovable");
                  ExpectContains(out, "\"v\": moved 0 row versions, truncated " +
                                          std::to_string(pages) + " to " + std::to_string(pages) +
                                          " pages");
                  ExpectConsistent(Check(relid), 1000, SumFrom(9000, 10000));
              }),
              0);
}

TEST_F(VacuumFullTest, WithoutRoomBelowOnlyCleansAndCutsTheEmptyTail)
{
    EXPECT_EQ(RunBackend([] {
                  StartTransactionCommand();
                  Oid relid = CreateTable("v", true);
                  InsertRows(relid, 0, 5000);
                  CommitTransactionCommand();
                  /* Inserts fill every page but the last: emptying the last
                   * ten leaves full pages only, with no room for a move. */
                  int32 nblocks = 0;
                  StartTransactionCommand();
                  {
                      Relation rel = heap_open(relid, AccessShareLock);
                      nblocks = (int32)RelationGetNumberOfBlocks(rel);
                      heap_close(rel, AccessShareLock);
                  }
                  DeleteRows(relid,
                             [nblocks](int32, BlockNumber b) { return (int32)b >= nblocks - 10; });
                  CommitTransactionCommand();
                  IndexCheck before = Check(relid);
                  std::string out = RunSql("VACUUM FULL VERBOSE v");
                  EXPECT_EQ(out.find("\": moved"), std::string::npos) << out;
                  ExpectContains(out, "\"v\": truncated " + std::to_string(nblocks) + " to " +
                                          std::to_string(nblocks - 10) + " pages");
                  ExpectConsistent(Check(relid), before.heap_rows, before.heap_sum);
                  EXPECT_EQ(RelPages(relid), nblocks - 10);
              }),
              0);
}

TEST_F(VacuumFullTest, ARunningInsertIntoACatalogOnlyCleansIt)
{
    StartCluster();
    ZqPipe inserted, vacuumed;
    pid_t inserter = ForkBackend([&] {
        StartTransactionCommand();
        InsertCatalogRow(ZQ_NAMESPACE_RELATION_ID, 0, {"pending", "10", nullptr});
        inserted.signal();
        EXPECT_TRUE(vacuumed.wait());
        CommitTransactionCommand();
    });
    pid_t vacuumer = ForkBackend([&] {
        EXPECT_TRUE(inserted.wait());
        std::string out = RunSql("VACUUM FULL VERBOSE zq_namespace");
        ExpectContains(out, "InsertTransactionInProgress");
        ExpectContains(out, "--- can't shrink relation");
        EXPECT_EQ(out.find("\": moved"), std::string::npos) << out;
        vacuumed.signal();
    });
    EXPECT_EQ(WaitChild(vacuumer), 0);
    EXPECT_EQ(WaitChild(inserter), 0);
}

TEST_F(VacuumFullTest, AKilledVacuumLeavesOneCopyOfEveryRow)
{
    constexpr int kRows = 20000;
    Oid relid = 0;
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    EXPECT_EQ(RunBackend([&] {
                  Oid id = MakeThinnedTable(kRows);
                  EXPECT_EQ(write(fds[1], &id, sizeof(id)), ssize_t(sizeof(id)));
              }),
              0);
    ASSERT_EQ(read(fds[0], &relid, sizeof(relid)), ssize_t(sizeof(relid)));
    close(fds[0]);
    close(fds[1]);
    const long rows = kRows / 10, sum = SumFrom(kRows * 9 / 10, kRows);

    /* The delay slows the pass so that the kills land before, during and
     * after the moves; whichever point each hits, recovery must give back
     * exactly the committed rows with indexes that agree. */
    for (int delay_ms : {5, 60, 250, 1000}) {
        SCOPED_TRACE(delay_ms);
        int status = RunBackend([delay_ms] {
            pid_t self = getpid();
            pid_t killer = fork();
            if (killer == 0) {
                usleep(delay_ms * 1000);
                kill(self, SIGKILL);
                _exit(0);
            }
            VacuumCostDelay = 10;
            VacuumCostLimit = 50;
            RunSql("VACUUM FULL v");
            pause(); /* the kill comes */
        });
        EXPECT_EQ(status, 128 + SIGKILL);
        RemoveLeftoversOfCrashedServers();
        /* Entries of moved-off sources may remain until the next pass; none
         * may point at a freed slot or another key. */
        EXPECT_EQ(RunBackend([&] {
                      IndexCheck c = Check(relid);
                      EXPECT_EQ(c.heap_rows, rows);
                      EXPECT_EQ(c.heap_sum, sum);
                      EXPECT_EQ(c.index_rows, rows);
                      EXPECT_EQ(c.index_sum, sum);
                      EXPECT_GE(c.entries, rows);
                      EXPECT_EQ(c.bad_entries, 0);
                  }),
                  0);
    }
    EXPECT_EQ(RunBackend([&] {
                  RunSql("VACUUM FULL v");
                  ExpectConsistent(Check(relid), rows, sum);
                  EXPECT_LE(RelPages(relid), 24);
              }),
              0);
}
