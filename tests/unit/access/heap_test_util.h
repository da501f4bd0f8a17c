/*
 * Helpers of the heap tests: a table of (int4 id, text pad) columns in a
 * cluster of the fixture, rows inserted, read back by scans and changed,
 * each step in a transaction of its own unless the test runs one itself.
 */
#ifndef ZQ_TESTS_UNIT_ACCESS_HEAP_TEST_UTIL_H
#define ZQ_TESTS_UNIT_ACCESS_HEAP_TEST_UTIL_H

#include <string>
#include <vector>

#include "server/access/heap/heapam.h"
#include "server/foundation/miscadmin.h"
#include "server/storage/proc.h"
#include "server/storage/sinval.h"
#include "server/transam/snapshot.h"
#include "server/transam/transam.h"
#include "server/catalog/relcache.h"
#include "server/transam/xact.h"
#include "tests/support/cluster_fixture.h"
#include "tests/unit/access/access_test_util.h"

class HeapTest : public ZqClusterTest
{
  protected:
    /* The test process as a backend on a new cluster.  Its process-wide
     * transaction state still holds ids of an earlier test's cluster: the
     * snapshot horizons are cleared and the status cache made to hold an
     * id no test uses. */
    void StartHeapBackend()
    {
        StartBackend();
        TransactionXmin = RecentXmin = RecentGlobalXmin = InvalidTransactionId;
        const TransactionId unused = 20000;
        TransactionIdAbort(unused);
        EXPECT_TRUE(TransactionIdDidAbort(unused));
    }

    /* The record of table relid (int4 id, text pad stored plain), cataloged as its
     * creation leaves it, with its file made when asked, in a transaction
     * the caller runs.  The record stays cached for the process; the
     * caller holds no reference. */
    static Relation OpenNewTable(Oid relid, bool create_file, bool hasoid = false)
    {
        /* The fixture's database, as a backend attached to it has. */
        MyDatabaseId = 1;
        MyDatabaseTableSpace = DEFAULTTABLESPACE_OID;
        Relation rel = nullptr;
        zq_process_lifetime([&] {
            TupleDesc desc = make_desc({INT4OID, TEXTOID}, hasoid);
            std::string name = "t" + std::to_string(relid);
            rel = RelationBuildLocalRelation(name.c_str(), ZQ_PUBLIC_NAMESPACE, desc, relid,
                                             InvalidOid, false);
            FreeTupleDesc(desc);
            RelationClose(rel);
            if (create_file)
                CreateRelationFile(relid);
        });
        rel->classRow->relkind = 'r';
        rel->classRow->relhasoids = hasoid;
        /* The pad is stored as it is: the tests size rows by its length,
         * which compression would change. */
        RelationGetDescr(rel)->attrs[1]->attstorage = 'p';
        return rel;
    }

    /* The table created and committed. */
    static Relation CreateTable(Oid relid, bool hasoid = false)
    {
        StartTransactionCommand();
        Relation rel = OpenNewTable(relid, true, hasoid);
        CommitTransactionCommand();
        return rel;
    }

    /* A row (id, pad of padlen bytes). */
    static HeapTuple Row(Relation rel, int32 id, size_t padlen = 10)
    {
        return form(RelationGetDescr(rel),
                    {Int32GetDatum(id), text_datum(std::string(padlen, char('a' + id % 26)))});
    }

    /* Inserts the row in the current transaction; returns its tid. */
    static ItemPointerData Insert(Relation rel, int32 id, size_t padlen = 10)
    {
        HeapTuple tup = Row(rel, id, padlen);
        simple_heap_insert(rel, tup);
        ItemPointerData tid = tup->t_self;
        heap_freetuple(tup);
        return tid;
    }

    /* The new version's tid. */
    static ItemPointerData Update(Relation rel, ItemPointerData tid, int32 id, size_t padlen = 10)
    {
        HeapTuple tup = Row(rel, id, padlen);
        simple_heap_update(rel, &tid, tup);
        ItemPointerData newtid = tup->t_self;
        heap_freetuple(tup);
        return newtid;
    }

    /* What a row lock left in the row's header. */
    struct LockOutcome {
        HeapTupleUpdateResult result;
        uint16 infomask;
        TransactionId xmax;
    };

    /* Locks the row at tid in the current command; the buffer is let go. */
    static LockOutcome LockRow(Relation rel, ItemPointerData tid, LockTupleMode mode,
                               bool nowait = false)
    {
        HeapTupleData tuple;
        tuple.t_self = tid;
        Buffer buf;
        ItemPointerData ctid;
        TransactionId xmax;
        HeapTupleUpdateResult r =
            heap_lock_tuple(rel, &tuple, &buf, &ctid, &xmax, GetCurrentCommandId(), mode, nowait);
        LockOutcome out = {r, tuple.t_data->t_infomask, HeapTupleHeaderGetXmax(tuple.t_data)};
        ReleaseBuffer(buf);
        return out;
    }

    static int32 IdOf(Relation rel, HeapTuple tup)
    {
        bool isnull;
        return DatumGetInt32(heap_getattr(tup, 1, RelationGetDescr(rel), &isnull));
    }

    /* The ids the scan returns calling heap_getnext in dir until it ends. */
    static std::vector<int32> Drain(Relation rel, HeapScanDescriptor scan, ScanDirection dir)
    {
        std::vector<int32> ids;
        HeapTuple tup;
        while ((tup = heap_getnext(scan, dir)) != nullptr)
            ids.push_back(IdOf(rel, tup));
        return ids;
    }

    /* The ids a whole scan returns, in a transaction of its own under its
     * snapshot (or the one given). */
    static std::vector<int32> Ids(Relation rel, ScanDirection dir = ForwardScanDirection,
                                  Snapshot snapshot = InvalidSnapshot)
    {
        StartTransactionCommand();
        HeapScanDescriptor scan = heap_beginscan(
            rel, snapshot != InvalidSnapshot ? snapshot : GetTransactionSnapshot(), 0, nullptr);
        std::vector<int32> ids = Drain(rel, scan, dir);
        heap_endscan(scan);
        CommitTransactionCommand();
        return ids;
    }

    /* Runs fn in a transaction of its own, committed or aborted. */
    template <typename F> static void InTransaction(F fn, bool commit = true)
    {
        StartTransactionCommand();
        fn();
        if (commit)
            CommitTransactionCommand();
        else
            AbortCurrentTransaction();
    }

    /* A child backend of the test's cluster: its own process record.  The
     * test process must be outside any transaction (the child would inherit
     * it). */
    pid_t Backend(const std::function<int()> &fn)
    {
        EXPECT_FALSE(IsTransactionState());
        return ForkChild([fn] {
            InitProcess();
            InitBackendSharedInvalidationState();
            InitBufferPoolBackend();
            return fn();
        });
    }
};

#endif
