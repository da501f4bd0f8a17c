/*
 * VACUUM FULL on real clusters: rows moved down and the tail cut off,
 * update chains an older snapshot still follows moved whole,
 * indexes that agree with the heap afterwards, the clean-only path, and
 * backends killed in the middle of the moves whose cluster recovers with
 * exactly one copy of every row.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "server/access/heap/heapam.h"
#include "server/access/index/genam.h"
#include "server/catalog/catalog_ids.h"
#include "server/catalog/relcache.h"
#include "server/storage/buffer/bufmgr.h"
#include "server/foundation/fmgr.h"
#include "server/foundation/miscadmin.h"
#include "server/transam/snapshot.h"
#include "server/transam/xact.h"
#include "server/types/varlena.h"
#include "tests/support/backend_fixture.h"
#include "tests/support/zq_test.h"
#include "tests/unit/commands/vacuum_support.h"

using namespace vactest;

namespace
{

class VacuumFullTest : public ZqBackendTest
{
};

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

namespace
{

/* What one snapshot sees of v(k, t): rows, sum of k, and rows still in
 * their first version (t as inserted), by a sequential or an index scan. */
struct View {
    long rows = 0, sum = 0, first_versions = 0;
};

void CountRow(HeapTuple tup, TupleDesc desc, View *v)
{
    bool isnull;
    v->rows++;
    v->sum += DatumGetInt32(heap_getattr(tup, 1, desc, &isnull));
    auto t = (struct varlena *)DatumGetPointer(heap_getattr(tup, 2, desc, &isnull));
    if (memcmp(VARDATA(t), "row ", 4) == 0)
        v->first_versions++;
}

View SeenBy(Oid relid, Snapshot snapshot, bool byIndex)
{
    View v;
    Relation heap = heap_open(relid, AccessShareLock);
    HeapTuple tup;
    if (byIndex) {
        List *indexes = RelationGetIndexList(heap);
        Relation index = index_open(linitial_oid(indexes));
        IndexScanDescriptor scan = index_beginscan(heap, index, snapshot, 0, nullptr);
        while ((tup = index_getnext(scan, ForwardScanDirection)) != nullptr)
            CountRow(tup, heap->tupleDesc, &v);
        index_endscan(scan);
        index_close(index);
    } else {
        HeapScanDescriptor scan = heap_beginscan(heap, snapshot, 0, nullptr);
        while ((tup = heap_getnext(scan, ForwardScanDirection)) != nullptr)
            CountRow(tup, heap->tupleDesc, &v);
        heap_endscan(scan);
    }
    heap_close(heap, AccessShareLock);
    return v;
}

using KeyTest = std::function<bool(int32 k)>;

/* Follows the update chain of every row the snapshot sees, as an updater
 * does, to the version visible now; the rows whose chain leads to a live
 * version with the same key, "upd " when updated and "row " when not. */
long ChainsLeadingToNow(Oid relid, Snapshot snapshot, const KeyTest &updated)
{
    Relation rel = heap_open(relid, AccessShareLock);
    std::vector<ItemPointerData> tids;
    HeapScanDescriptor scan = heap_beginscan(rel, snapshot, 0, nullptr);
    HeapTuple tup;
    while ((tup = heap_getnext(scan, ForwardScanDirection)) != nullptr)
        tids.push_back(tup->t_self);
    heap_endscan(scan);
    long good = 0;
    bool isnull;
    for (ItemPointerData tid : tids) {
        HeapTupleData old;
        old.t_self = tid;
        Buffer buf;
        if (!heap_fetch(rel, snapshot, &old, &buf, false, nullptr))
            continue;
        int32 k = DatumGetInt32(heap_getattr(&old, 1, rel->tupleDesc, &isnull));
        ReleaseBuffer(buf);
        ItemPointerData latest = tid;
        heap_get_latest_tid(rel, SnapshotNow, &latest);
        HeapTupleData now;
        now.t_self = latest;
        if (!heap_fetch(rel, SnapshotNow, &now, &buf, false, nullptr))
            continue;
        auto t = (struct varlena *)DatumGetPointer(heap_getattr(&now, 2, rel->tupleDesc, &isnull));
        if (DatumGetInt32(heap_getattr(&now, 1, rel->tupleDesc, &isnull)) == k &&
            memcmp(VARDATA(t), updated(k) ? "upd " : "row ", 4) == 0)
            good++;
        ReleaseBuffer(buf);
    }
    heap_close(rel, AccessShareLock);
    return good;
}

/* Gives every row whose k passes a new version whose t begins "upd ",
 * with its index entry, in one transaction. */
void UpdateWhere(Oid relid, const KeyTest &pred)
{
    StartTransactionCommand();
    Relation rel = heap_open(relid, RowExclusiveLock);
    std::vector<ItemPointerData> tids;
    HeapScanDescriptor scan = heap_beginscan(rel, SnapshotNow, 0, nullptr);
    HeapTuple tup;
    bool isnull;
    while ((tup = heap_getnext(scan, ForwardScanDirection)) != nullptr)
        if (pred(DatumGetInt32(heap_getattr(tup, 1, rel->tupleDesc, &isnull))))
            tids.push_back(tup->t_self);
    heap_endscan(scan);
    for (ItemPointerData &tid : tids) {
        HeapTupleData old;
        old.t_self = tid;
        Buffer buf;
        ASSERT_TRUE(heap_fetch(rel, SnapshotNow, &old, &buf, false, nullptr));
        int32 k = DatumGetInt32(heap_getattr(&old, 1, rel->tupleDesc, &isnull));
        ReleaseBuffer(buf);
        char text[41];
        snprintf(text, sizeof(text), "upd %036d", k);
        Datum values[2] = {Int32GetDatum(k), PointerGetDatum(text_from_bytes(text, 40))};
        bool nulls[2] = {false, false};
        HeapTuple newtup = heap_form_tuple(rel->tupleDesc, values, nulls);
        simple_heap_update(rel, &tid, newtup);
        InsertIndexEntries(rel, newtup);
        heap_freetuple(newtup);
    }
    heap_close(rel, RowExclusiveLock);
    CommitTransactionCommand();
}

} // namespace

/* Rows updated three times (and some deleted) after an older transaction
 * took its snapshot: their versions form update chains that VACUUM FULL
 * must move whole, relinked, while that transaction still follows them.
 * The rows k < 50 stay on the first page, which the backward walk never
 * reaches: the chains of those updated move off it anyway, and their
 * first versions keep their index entries until the next pass. */
TEST_F(VacuumFullTest, MovesUpdateChainsAnOlderSnapshotStillFollows)
{
    constexpr int kRows = 10000;
    auto kept = [](int k) { return k < 50 || k >= 9000; };
    KeyTest fifths = [](int32 k) { return k % 5 == 0; };
    /* Kept rows with k % 5 == 0 get three new versions; those with
     * k % 7 == 0 are deleted afterwards. */
    long rows = 0, all_sum = 0, updated = 0, updated_low = 0, deleted = 0, deleted_sum = 0,
         untouched = 0, untouched_low = 0;
    for (int k = 0; k < kRows; k++) {
        if (!kept(k))
            continue;
        rows++;
        all_sum += k;
        if (k % 5 == 0) {
            updated++;
            updated_low += k < 50;
        } else {
            untouched_low += k < 50;
        }
        if (k % 7 == 0) {
            deleted++;
            deleted_sum += k;
        } else if (k % 5 != 0) {
            untouched++;
        }
    }
    const long live = rows - deleted, live_sum = all_sum - deleted_sum;
    const long versions = rows + 3 * updated;

    StartCluster();
    ZqPipe created, snapped, vacuumed, reader_done;
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    pid_t reader = ForkBackend([&] {
        EXPECT_TRUE(created.wait());
        Oid id;
        EXPECT_EQ(read(fds[0], &id, sizeof(id)), ssize_t(sizeof(id)));
        XactIsoLevel = XACT_SERIALIZABLE;
        StartTransactionCommand();
        Snapshot snapshot = GetTransactionSnapshot();
        (void)GetCurrentTransactionId();
        snapped.signal();
        EXPECT_TRUE(vacuumed.wait());
        /* Every row in its first version, each found once either way. */
        for (bool byIndex : {false, true}) {
            SCOPED_TRACE(byIndex);
            View v = SeenBy(id, snapshot, byIndex);
            EXPECT_EQ(v.rows, rows);
            EXPECT_EQ(v.sum, all_sum);
            EXPECT_EQ(v.first_versions, rows);
        }
        /* Each old version still links to its row's newest one. */
        EXPECT_EQ(ChainsLeadingToNow(id, snapshot, fifths), live);
        CommitTransactionCommand();
        reader_done.signal();
    });
    pid_t vacuumer = ForkBackend([&] {
        StartTransactionCommand();
        Oid id = CreateTable("v", true);
        InsertRows(id, 0, kRows);
        CommitTransactionCommand();
        StartTransactionCommand();
        DeleteRows(id, [&](int32 k, BlockNumber) { return !kept(k); });
        CommitTransactionCommand();
        EXPECT_EQ(write(fds[1], &id, sizeof(id)), ssize_t(sizeof(id)));
        created.signal();
        EXPECT_TRUE(snapped.wait());
        for (int i = 0; i < 3; i++)
            UpdateWhere(id, fifths);
        StartTransactionCommand();
        EXPECT_EQ(DeleteRows(id, [](int32 k, BlockNumber) { return k % 7 == 0; }), deleted);
        CommitTransactionCommand();

        /* All but the untouched rows of the first page move. */
        std::string out = RunSql("VACUUM FULL VERBOSE v");
        ExpectContains(out, "\"v\": found " + std::to_string(kRows - rows) + " removable, " +
                                std::to_string(versions) + " nonremovable row versions in ");
        ExpectContains(out, "\"v\": moved " + std::to_string(versions - untouched_low) +
                                " row versions");
        ExpectContains(out, "index \"v_k\" now contains " +
                                std::to_string(versions + updated_low) + " row versions");
        EXPECT_EQ(out.find("WARNING"), std::string::npos) << out;
        EXPECT_LE(RelPages(id), 20);
        /* Every version has one entry at its new place; the first
         * versions moved off the first page keep theirs too. */
        IndexCheck c = Check(id);
        EXPECT_EQ(c.heap_rows, live);
        EXPECT_EQ(c.heap_sum, live_sum);
        EXPECT_EQ(c.index_rows, live);
        EXPECT_EQ(c.index_sum, live_sum);
        EXPECT_EQ(c.entries, versions + updated_low);
        EXPECT_EQ(c.bad_entries, 0);
        EXPECT_EQ(c.moved_bits, 0);
        StartTransactionCommand();
        View now = SeenBy(id, SnapshotNow, true);
        CommitTransactionCommand();
        EXPECT_EQ(now.first_versions, untouched);
        vacuumed.signal();

        /* Once the older transaction is gone, the old versions go too. */
        EXPECT_TRUE(reader_done.wait());
        out = RunSql("VACUUM FULL VERBOSE v");
        ExpectContains(out, "\"v\": found " + std::to_string(versions + updated_low - live) +
                                " removable, " + std::to_string(live) + " nonremovable");
        EXPECT_EQ(out.find("WARNING"), std::string::npos) << out;
        ExpectConsistent(Check(id), live, live_sum);
    });
    EXPECT_EQ(WaitChild(vacuumer), 0);
    EXPECT_EQ(WaitChild(reader), 0);
    close(fds[0]);
    close(fds[1]);
}

/* Chains at the end of a table with room below for only some of them: the
 * walk moves what fits and stops at the first chain without room, which
 * then moves not at all; no row is lost, every chain still leads to its
 * newest version, and the indexes agree with the heap. */
TEST_F(VacuumFullTest, AChainWithoutRoomEndsTheWalkAndLosesNothing)
{
    constexpr int kRows = 5000;
    KeyTest last60 = [](int32 k) { return k >= kRows - 60; };
    const long rows = kRows - 150, sum = SumFrom(150, kRows);
    StartCluster();
    ZqPipe created, snapped, vacuumed, reader_done;
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    pid_t reader = ForkBackend([&] {
        EXPECT_TRUE(created.wait());
        Oid id;
        EXPECT_EQ(read(fds[0], &id, sizeof(id)), ssize_t(sizeof(id)));
        XactIsoLevel = XACT_SERIALIZABLE;
        StartTransactionCommand();
        Snapshot snapshot = GetTransactionSnapshot();
        (void)GetCurrentTransactionId();
        snapped.signal();
        EXPECT_TRUE(vacuumed.wait());
        View v = SeenBy(id, snapshot, true);
        EXPECT_EQ(v.rows, rows);
        EXPECT_EQ(v.sum, sum);
        EXPECT_EQ(v.first_versions, rows);
        EXPECT_EQ(ChainsLeadingToNow(id, snapshot, last60), rows);
        CommitTransactionCommand();
        reader_done.signal();
    });
    pid_t vacuumer = ForkBackend([&] {
        StartTransactionCommand();
        Oid id = CreateTable("v", true);
        InsertRows(id, 0, kRows);
        CommitTransactionCommand();
        /* Room for about 150 rows at the start; three new versions of 60
         * rows need more. */
        StartTransactionCommand();
        DeleteRows(id, [](int32 k, BlockNumber) { return k < 150; });
        CommitTransactionCommand();
        EXPECT_EQ(write(fds[1], &id, sizeof(id)), ssize_t(sizeof(id)));
        created.signal();
        EXPECT_TRUE(snapped.wait());
        for (int i = 0; i < 3; i++)
            UpdateWhere(id, last60);
        std::string out = RunSql("VACUUM FULL VERBOSE v");
        EXPECT_NE(out.find("\"v\": moved "), std::string::npos) << out;
        EXPECT_EQ(out.find("\"v\": moved 0 "), std::string::npos) << out;
        EXPECT_EQ(out.find("WARNING"), std::string::npos) << out;
        IndexCheck c = Check(id);
        EXPECT_EQ(c.heap_rows, rows);
        EXPECT_EQ(c.heap_sum, sum);
        EXPECT_EQ(c.index_rows, rows);
        EXPECT_EQ(c.index_sum, sum);
        EXPECT_GE(c.entries, rows + 180);
        EXPECT_EQ(c.bad_entries, 0);
        EXPECT_EQ(c.moved_bits, 0);
        vacuumed.signal();

        EXPECT_TRUE(reader_done.wait());
        out = RunSql("VACUUM FULL VERBOSE v");
        EXPECT_EQ(out.find("WARNING"), std::string::npos) << out;
        ExpectConsistent(Check(id), rows, sum);
    });
    EXPECT_EQ(WaitChild(vacuumer), 0);
    EXPECT_EQ(WaitChild(reader), 0);
    close(fds[0]);
    close(fds[1]);
}
