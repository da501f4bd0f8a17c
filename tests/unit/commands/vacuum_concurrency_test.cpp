/*
 * Lazy VACUUM running in a loop while four backends update and delete
 * random rows of a table with two indexes: afterwards no index entry
 * dangles, every index finds exactly the live rows, and no committed
 * change is lost (a ledger written in the writers' transactions says which
 * rows must be gone).
 */
#include <gtest/gtest.h>
#include <sys/mman.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>

#include "server/access/heap/heapam.h"
#include "server/access/index/genam.h"
#include "server/access/btree/nbtree.h"
#include "server/access/common/scankey.h"
#include "server/catalog/catalog_oids.h"
#include "server/catalog/relcache.h"
#include "server/transam/xact.h"
#include "server/types/varlena.h"
#include "tests/support/backend_fixture.h"
#include "tests/support/zq_test.h"
#include "tests/unit/commands/vacuum_support.h"

using namespace vactest;

namespace
{

class VacuumConcurrencyTest : public ZqBackendTest
{
};

constexpr int kRows = 20000;
constexpr int kWriters = 4;
constexpr int kOpsPerWriter = 400;

/* What the writers committed, in shared memory the test reads. */
struct Ledger {
    // Atomic because the writers are separate processes that add to the same counters at once.
    std::atomic<long> deleted_sum;
    std::atomic<long> deleted_count;
    std::atomic<long> updates;
    std::atomic<int> writers_done;
};

/* The visible row with key k through the first index, or false. */
bool FindRow(Relation rel, Relation index, int32 k, ItemPointerData *tid)
{
    ScanKeyData key;
    ScanKeyInit(&key, 1, BTEqualStrategyNumber, F_INT4EQ, Int32GetDatum(k));
    // At most one version of a key is visible at a time, so the first match is enough. Its
    // position is copied out before the scan that owns the tuple ends.
    IndexScanDescriptor scan = index_beginscan(rel, index, SnapshotNow, 1, &key);
    HeapTuple tup = index_getnext(scan, ForwardScanDirection);
    bool found = tup != nullptr;
    if (found)
        *tid = tup->t_self;
    index_endscan(scan);
    return found;
}

/* One random update or delete in its own transaction; aborted (and not
 * counted) when another writer got to the row first. */
void WriteOnce(Oid relid, unsigned *seed, Ledger *ledger)
{
    StartTransactionCommand();
    Relation rel = heap_open(relid, RowExclusiveLock);
    List *indexoids = RelationGetIndexList(rel);
    // The scan key in FindRow compares column 1 with an int4, so the first index in the list has
    // to be the one on k.
    Relation kindex = index_open(linitial_oid(indexoids));
    int32 k = (int32)(rand_r(seed) % kRows);
    // About one operation in four deletes; the others update.
    bool del = rand_r(seed) % 4 == 0;
    ItemPointerData tid, ctid;
    TransactionId xmax;
    // Stays so when the key is already deleted, which sends that case down the abort path too.
    HeapTupleUpdateResult result = HeapTupleInvisible;
    if (FindRow(rel, kindex, k, &tid)) {
        if (del) {
            result = heap_delete(rel, &tid, &ctid, &xmax, GetCurrentCommandId(), nullptr, true);
        } else {
            // "upd " and 36 digits make 40 characters, plus one byte for the terminator.
            char text[41];
            snprintf(text, sizeof(text), "upd %036u", rand_r(seed));
            Datum values[2] = {Int32GetDatum(k), PointerGetDatum(text_from_bytes(text, 40))};
            bool isnull[2] = {false, false};
            HeapTuple newtup = heap_form_tuple(rel->tupleDesc, values, isnull);
            result =
                heap_update(rel, &tid, newtup, &ctid, &xmax, GetCurrentCommandId(), nullptr, true);
            // The new version has a place of its own in the heap, so it needs its own index
            // entries. They are added only once heap_update has succeeded.
            if (result == HeapTupleMayBeUpdated)
                InsertIndexEntries(rel, newtup);
        }
    }
    index_close(kindex);
    heap_close(rel, RowExclusiveLock);
    if (result != HeapTupleMayBeUpdated) {
        AbortCurrentTransaction();
        return;
    }
    CommitTransactionCommand();
    // Counted after the commit, so an aborted change never reaches the totals the final check
    // relies on.
    if (del) {
        ledger->deleted_sum += k;
        ledger->deleted_count++;
    } else {
        ledger->updates++;
    }
}

} // namespace

TEST_F(VacuumConcurrencyTest, VacuumInALoopBesideWritersLosesNothing)
{
    // Mapped shared and before any fork, so the children and the test see the same counters;
    // ordinary variables would be copied into each child.
    auto *ledger = (Ledger *)mmap(nullptr, sizeof(Ledger), PROT_READ | PROT_WRITE,
                                  MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(ledger, MAP_FAILED);
    new (ledger) Ledger{{0}, {0}, {0}, {0}};

    StartCluster();
    Oid relid = 0;
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    // The table is made in a child process, whose variables the test cannot read, so its OID comes
    // back through a pipe.
    pid_t creator = ForkBackend([&] {
        StartTransactionCommand();
        Oid id = CreateTable("w", true, true);
        InsertRows(id, 0, kRows);
        CommitTransactionCommand();
        EXPECT_EQ(write(fds[1], &id, sizeof(id)), ssize_t(sizeof(id)));
    });
    ASSERT_EQ(WaitChild(creator), 0);
    ASSERT_EQ(read(fds[0], &relid, sizeof(relid)), ssize_t(sizeof(relid)));
    close(fds[0]);
    close(fds[1]);

    pid_t writers[kWriters];
    for (int w = 0; w < kWriters; w++) {
        writers[w] = ForkBackend([&, w] {
            // A fixed seed for each writer: the choices repeat from run to run but differ between
            // writers.
            unsigned seed = 1000u + (unsigned)w;
            for (int i = 0; i < kOpsPerWriter; i++)
                WriteOnce(relid, &seed, ledger);
            ledger->writers_done++;
        });
    }
    pid_t vacuumer = ForkBackend([&] {
        int passes = 0;
        // The second condition gives at least one pass even if the writers finish first.
        while (ledger->writers_done.load() < kWriters || passes == 0) {
            RunSql("VACUUM w");
            passes++;
        }
    });
    for (pid_t pid : writers)
        EXPECT_EQ(WaitChild(pid, 120), 0);
    EXPECT_EQ(WaitChild(vacuumer, 120), 0);

    // Updates keep k, so deletes alone change the count and the sum. The keys 0 to 19999 add up to
    // 20000 * 19999 / 2 = 199990000, less the deleted ones.
    long live = kRows - ledger->deleted_count.load();
    long sum = (long)kRows * (kRows - 1) / 2 - ledger->deleted_sum.load();
    // Guards against an empty run, in which the checks below would hold without having tested
    // anything.
    EXPECT_GT(ledger->deleted_count.load(), 0);
    EXPECT_GT(ledger->updates.load(), 0);
    pid_t checker = ForkBackend([&] {
        // With the writers gone, this last pass can remove the remaining dead versions, which is
        // why the counts below are exact.
        std::string out = RunSql("VACUUM VERBOSE w");
        EXPECT_EQ(out.find("WARNING"), std::string::npos) << out;
        for (const char *index : {"w_k", "w_t"}) {
            std::string line = std::string("INFO:  index \"") + index + "\" now contains " +
                               std::to_string(live) + " row versions";
            EXPECT_NE(out.find(line), std::string::npos) << out;
        }
        StartTransactionCommand();
        IndexCheck c = CheckIndexes(relid);
        CommitTransactionCommand();
        EXPECT_EQ(c.bad_entries, 0);
        EXPECT_EQ(c.heap_rows, live);
        EXPECT_EQ(c.heap_sum, sum);
        EXPECT_EQ(c.index_rows, live);
        EXPECT_EQ(c.indexes_disagreeing, 0);
        // One entry per live row in each of the two indexes; a larger number would mean entries
        // left behind for removed versions.
        EXPECT_EQ(c.entries, 2 * live);
    });
    EXPECT_EQ(WaitChild(checker, 120), 0);
    munmap(ledger, sizeof(Ledger));
}
