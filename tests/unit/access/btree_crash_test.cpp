// Crash recovery of a table and its B-tree index: rows inserted, updated
// and deleted in committed, aborted and unfinished transactions, with
// enough keys to split leaves and the root, then a crash without a
// checkpoint; after recovery the index and the table agree.
#include <map>
#include <random>

#include "server/access/btree/btree.h"
#include "server/transam/xlog.h"
#include "tests/support/cluster_fixture.h"
#include "tests/unit/access/index_test_util.h"

namespace
{

// A first server process fills the table and its index and then crashes; a second one, started on
// the same cluster, reads both back. Keys come from a generator with a fixed seed, so each run
// makes the same sequence of changes. The second server compares a heap scan with an index scan
// and then looks up every possible key, whatever the visibility of its rows. Its findings travel
// to the test through Report and Reported, where their order is what gives each number its
// meaning.
constexpr Oid TABLE = 16384, INDEX = 16385;

class BtreeCrashTest : public ZqClusterTest
{
  protected:
    /* In a server, inside a transaction: the records of table t (k int4,
     * id int4) and of its index on k; create: with new files. */
    static std::pair<Relation, Relation> Relations(bool create)
    {
        // Both servers have to use the same database, tablespace and relation OIDs, since these
        // lead the second one to the files the first one made.
        MyDatabaseId = 1;
        MyDatabaseTableSpace = DEFAULTTABLESPACE_OID;
        Relation t = TestRelations::MakeTable("t", TABLE, {INT4OID, INT4OID}, create);
        Relation ix = TestRelations::MakeIndex("ix", INDEX, t, {1}, {INT4_BTREE_OPS}, false,
                                               BTREE_AM, create);
        return {t, ix};
    }

    // Ignores isnull because every row of this test is formed with a non-null k.
    static int32 Key(Relation t, HeapTuple tup)
    {
        bool isnull;
        return DatumGetInt32(heap_getattr(tup, 1, RelationGetDescr(t), &isnull));
    }

    // An abort leaves the body's rows and index entries physically in place; only the
    // transaction's status hides them.
    template <typename Fn> static void Transaction(bool commit, Fn body)
    {
        StartTransactionCommand();
        body();
        if (commit)
            CommitTransactionCommand();
        else
            AbortCurrentTransaction();
    }
};

TEST_F(BtreeCrashTest, RecoveredIndexMatchesTheTable)
{
    CreateCluster();
    ASSERT_EQ(RunServer(
                  [] {
                      Relation t, ix;
                      Transaction(true, [&] {
                          // Creation gets a committed transaction of its own: an abort would
                          // remove the new files, and the later transactions go on using t and ix.
                          std::tie(t, ix) = Relations(true);
                          FastBuild = false;
                          TestRelations::BuildIndex(t, ix);
                          FastBuild = true;
                      });
                      std::mt19937 rng(11);
                      auto insert = [&](int n) {
                          // Keys fall in 0 to 999, so 3000 rows give about three per key and the
                          // index must cope with duplicates. The ids restart at 0 on each call.
                          std::vector<ItemPointerData> tids;
                          for (int i = 0; i < n; i++)
                              tids.push_back(TestRelations::InsertRow(
                                  t, {ix}, {Int32GetDatum(int32(rng() % 1000)), Int32GetDatum(i)}));
                          return tids;
                      };
                      auto update = [&](ItemPointerData tid) {
                          Datum values[2] = {Int32GetDatum(int32(rng() % 1000)), Int32GetDatum(-1)};
                          bool nulls[2] = {false, false};
                          HeapTuple tup = heap_form_tuple(RelationGetDescr(t), values, nulls);
                          // The heap update comes first because it stores the new version's tid in
                          // tup, and the index entry needs that tid. The old version's entry stays
                          // in the index.
                          simple_heap_update(t, &tid, tup);
                          TestRelations::InsertEntry(ix, t, tup);
                      };
                      std::vector<ItemPointerData> rows;
                      Transaction(true, [&] { rows = insert(3000); });
                      Transaction(false, [&] { insert(500); });
                      Transaction(true, [&] {
                          for (int i = 0; i < 300; i++)
                              update(rows[size_t(i)]);
                          for (int i = 300; i < 600; i++)
                              simple_heap_delete(t, &rows[size_t(i)]);
                      });
                      // After the rollback, rows 600 to 999 must be visible in their old versions,
                      // and the 100 new versions must not.
                      Transaction(false, [&] {
                          for (int i = 600; i < 900; i++)
                              simple_heap_delete(t, &rows[size_t(i)]);
                          for (int i = 900; i < 1000; i++)
                              update(rows[size_t(i)]);
                      });
                      Transaction(true, [&] { insert(1000); });
                      /* Unfinished at the crash: none of it may show. */
                      StartTransactionCommand();
                      insert(200);
                      // No commit flushes these last records, so they are forced out here;
                      // otherwise the crash could lose them and recovery would never meet the
                      // unfinished transaction.
                      XLogFlush(ProcLastRecEnd);
                  },
                  Ending::Crash),
              0);

    ASSERT_EQ(RunServer([this] {
                  StartTransactionCommand();
                  auto [t, ix] = Relations(false);
                  std::map<uint64, int32> heapRows, indexRows;
                  HeapScanDescriptor scan = heap_beginscan(t, SnapshotNow, 0, nullptr);
                  for (HeapTuple tup; (tup = heap_getnext(scan, ForwardScanDirection)) != nullptr;)
                      heapRows[tid_key(tup->t_self)] = Key(t, tup);
                  heap_endscan(scan);

                  /* The visible rows through the index, in key order. */
                  bool ordered = true;
                  // Starting at the smallest int32 lets the first row pass, and the comparison
                  // with >= accepts equal keys.
                  int32 last = INT32_MIN;
                  IndexScanDescriptor iscan = index_beginscan(t, ix, SnapshotNow, 0, nullptr);
                  for (HeapTuple tup;
                       (tup = index_getnext(iscan, ForwardScanDirection)) != nullptr;) {
                      indexRows[tid_key(tup->t_self)] = Key(t, tup);
                      ordered &= Key(t, tup) >= last;
                      last = Key(t, tup);
                  }
                  index_endscan(iscan);

                  /* Every entry of a key, visible or not, points to a row
                   * that exists and has that key. */
                  uint32 wrong = 0;
                  RegProcedure int4eq = fmgr_internal_function("int4eq");
                  // Strategy 3 is B-tree equality, and 0 to 999 covers every key the generator can
                  // give.
                  for (int32 k = 0; k < 1000; k++) {
                      for (const ItemPointerData &tid : TestRelations::ScanTids(
                               t, ix, {TestRelations::Key(1, 3, int4eq, Int32GetDatum(k))})) {
                          HeapTupleData tuple;
                          tuple.t_self = tid;
                          Buffer buf;
                          // SnapshotAny also fetches dead and aborted versions. The buffer stays
                          // pinned until Key has read the tuple, and a null t_data counts as wrong
                          // before Key could touch it.
                          heap_fetch(t, SnapshotAny, &tuple, &buf, true, nullptr);
                          wrong += tuple.t_data == nullptr || Key(t, &tuple) != k;
                          if (BufferIsValid(buf))
                              ReleaseBuffer(buf);
                      }
                  }
                  Report(uint32(heapRows.size()));
                  Report(heapRows == indexRows ? 1 : 0);
                  Report(ordered ? 1 : 0);
                  Report(wrong);
                  CommitTransactionCommand();
              }),
              0);
    std::vector<uint32> got = Reported();
    // Stops here on a wrong count, as the checks below index got directly.
    ASSERT_EQ(got.size(), 4u);
    // This is 3700: 3000 first rows, less 300 deleted, plus 1000 from the last commit. The 300
    // committed updates replace rows one for one, and aborted or unfinished work adds nothing.
    EXPECT_EQ(got[0], 3000u - 300 + 1000);
    EXPECT_EQ(got[1], 1u) << "the index returns exactly the visible rows";
    EXPECT_EQ(got[2], 1u) << "in key order";
    EXPECT_EQ(got[3], 0u) << "entries pointing to missing rows or rows of another key";
}

} // namespace
