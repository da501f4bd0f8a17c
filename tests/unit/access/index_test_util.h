/*
 * Fixture of the index and TOAST tests: the status logs of TransamTest, a
 * pool large enough to keep the test's relations, the test process as a
 * backend with storage access, and tables and indexes made as local
 * relations: a table with the heap's local-relation record (relkind 'r'),
 * an index shaped as index creation makes one (its descriptor from the
 * table's columns, its zq_index row, its access method information).
 *
 * Transactions are the process's published xid: Begin takes one (and its
 * transaction lock), Commit and Abort record the outcome in the commit log
 * and let the lock go.  A transaction sees its own rows from its next
 * command on (NextCommand).
 *
 * After an ERROR a test calls ReleaseAfterError, which does what aborting
 * the transaction would with the buffer locks and pins.
 */
#ifndef ZQ_TESTS_UNIT_ACCESS_INDEX_TEST_UTIL_H
#define ZQ_TESTS_UNIT_ACCESS_INDEX_TEST_UTIL_H

#include <memory>
#include <vector>

#include "server/access/heap/heapam.h"
#include "server/access/index/genam.h"
#include "server/catalog/index.h"
#include "server/catalog/relcache.h"
#include "server/storage/file/fd.h"
#include "server/storage/lmgr/lmgr.h"
#include "server/storage/lwlock.h"
#include "server/storage/procarray.h"
#include "server/types/oid.h"
#include "tests/unit/access/access_test_util.h"
#include "tests/unit/transam/transam_fixture.h"

/* Operator classes of the tests. */
constexpr Oid INT4_BTREE_OPS = 4983;
constexpr Oid TEXT_BTREE_OPS = 4987;
constexpr Oid OID_BTREE_OPS = 1989;
constexpr Oid INT4_HASH_OPS = 5004;
constexpr Oid BTREE_AM = 403;
constexpr Oid HASH_AM = 405;

class IndexTest : public TransamTest
{
  protected:
    IndexTest() { nbuffers_ = 1024; }

    void SetUp() override
    {
        TransamTest::SetUp();
        MyDatabaseId = 1;
        MyDatabaseTableSpace = DEFAULTTABLESPACE_OID;
        SetProcessingMode(NormalProcessing);
        BecomeBackend();
        InitFileAccessOnce();
        static int storageBuffers = 0;
        if (storageBuffers == 0)
            zq_process_lifetime([] {
                smgrinit();
                InitBufferPoolAccess();
                /* The storage manager's table of open relations stays. */
                smgrclose(smgropen(RelFileNode{0, 0, 0}));
                if (CacheMemoryContext == nullptr)
                    CacheMemoryContext = AllocSetContextCreate(
                        TopMemoryContext, "CacheMemoryContext", ALLOCSET_DEFAULT_MINSIZE,
                        ALLOCSET_DEFAULT_INITSIZE, ALLOCSET_DEFAULT_MAXSIZE);
                GetZqIndexDescriptor();
            });
        /* The per-process buffer arrays are sized once for the pool. */
        ASSERT_TRUE(storageBuffers == 0 || storageBuffers == NBuffers);
        storageBuffers = NBuffers;
        InitBufferPoolBackend();
        cacheGrowth_ = std::make_unique<ZqCacheGrowthAllowed>(CacheMemoryContext);
    }

    void TearDown() override
    {
        if (TransactionIdIsValid(GetTopTransactionId()))
            End(false);
        /* Locks a failed scan left behind go with the transaction. */
        LockReleaseAll(DEFAULT_LOCKMETHOD, true);
        smgrcloseall();
        cacheGrowth_.reset();
        SetProcessingMode(InitProcessing);
        MyDatabaseId = MyDatabaseTableSpace = InvalidOid;
        TransamTest::TearDown();
    }

    /* ---- Transactions ---- */

    TransactionId Begin()
    {
        TransactionId xid = GetNewTransactionId(false);
        XactLockTableInsert(xid);
        GetTransactionSnapshot();
        return xid;
    }

    void End(bool commit)
    {
        TransactionId xid = GetTopTransactionId();
        if (commit)
            TransactionIdCommit(xid);
        else
            TransactionIdAbort(xid);
        XactLockTableDelete(xid);
        __atomic_store_n(&MyProc->xid, InvalidTransactionId, __ATOMIC_RELAXED);
        FreeXactSnapshot();
    }
    void Commit() { End(true); }
    void Abort() { End(false); }

    /* Rows of the own transaction become visible to SnapshotNow at the next
     * command; the least transactions have one command only, so the test
     * commits and goes on in a new transaction. */
    void NextCommand()
    {
        Commit();
        Begin();
    }

    /* What aborting the transaction does with buffer locks and pins. */
    static void ReleaseAfterError() { AtProcExit_Buffers(0, 0); }

    /* ---- Relations ---- */

    Relation MakeTable(const char *name, Oid oid, const std::vector<Oid> &types)
    {
        Relation rel =
            RelationBuildLocalRelation(name, 2200, make_desc(types), oid, InvalidOid, false);
        rel->classRow->relkind = 'r';
        CreateStorage(rel);
        return rel;
    }

    Relation MakeIndex(const char *name, Oid oid, Relation heap, const std::vector<AttrNumber> &keys,
                       const std::vector<Oid> &opclasses, bool unique, Oid am = BTREE_AM)
    {
        int natts = int(keys.size());
        TupleDesc desc = CreateTemplateTupleDesc(natts, false);
        for (int i = 0; i < natts; i++) {
            Form_zq_attribute col = RelationGetDescr(heap)->attrs[keys[i] - 1];
            TupleDescInitEntry(desc, AttrNumber(i + 1), NameStr(col->attname), col->atttypid, -1,
                               0);
        }
        Relation rel = RelationBuildLocalRelation(name, 2200, desc, oid, InvalidOid, false);
        rel->classRow->relkind = 'i';
        rel->classRow->relam = am;

        MemoryContext oldcxt = MemoryContextSwitchTo(CacheMemoryContext);
        Datum values[Natts_zq_index] = {};
        bool nulls[Natts_zq_index] = {};
        values[Anum_zq_index_indexrelid - 1] = ObjectIdGetDatum(oid);
        values[Anum_zq_index_indrelid - 1] = ObjectIdGetDatum(RelationGetRelid(heap));
        values[Anum_zq_index_indnatts - 1] = Int16GetDatum(int16(natts));
        values[Anum_zq_index_indisunique - 1] = BoolGetDatum(unique);
        values[Anum_zq_index_indkey - 1] = PointerGetDatum(buildint2vector(keys.data(), natts));
        values[Anum_zq_index_indclass - 1] = PointerGetDatum(buildoidvector(opclasses.data(), natts));
        nulls[Anum_zq_index_indexprs - 1] = nulls[Anum_zq_index_indpred - 1] = true;
        rel->indexTuple = heap_form_tuple(GetZqIndexDescriptor(), values, nulls);
        MemoryContextSwitchTo(oldcxt);
        RelationInitIndexAccessInfo(rel);
        CreateStorage(rel);
        return rel;
    }

    /* index_build with the references the build gives back when it
     * closes both relations. */
    static void BuildIndex(Relation heap, Relation index)
    {
        RelationIncrementReferenceCount(heap);
        RelationIncrementReferenceCount(index);
        index_build(heap, index, BuildIndexInfo(index));
    }

    static void CreateStorage(Relation rel)
    {
        RelationOpenSmgr(rel);
        smgrcreate(rel->smgr, rel->isTemp, false);
    }

    /* Inserts a row and its entries in every given index; its tid. */
    ItemPointerData InsertRow(Relation heap, const std::vector<Relation> &indexes,
                              std::vector<Datum> values, std::vector<bool> isnull = {})
    {
        isnull.resize(values.size(), false);
        HeapTuple tup = form(RelationGetDescr(heap), values, isnull);
        heap_insert(heap, tup, GetCurrentCommandId(), true, true);
        for (Relation index : indexes)
            InsertEntry(index, heap, tup);
        ItemPointerData tid = tup->t_self;
        heap_freetuple(tup);
        return tid;
    }

    /* The index entry of a stored row. */
    static void InsertEntry(Relation index, Relation heap, HeapTuple tup)
    {
        IndexInfo *ii = BuildIndexInfo(index);
        Datum values[INDEX_MAX_KEYS];
        bool isnull[INDEX_MAX_KEYS];
        for (int i = 0; i < ii->ii_NumIndexAttrs; i++)
            values[i] =
                heap_getattr(tup, ii->ii_KeyAttrNumbers[i], RelationGetDescr(heap), &isnull[i]);
        index_insert(index, values, isnull, &tup->t_self, heap, ii->ii_Unique);
    }

    /* The heap tids an index scan returns (entries only, no heap fetch). */
    static std::vector<ItemPointerData> ScanTids(Relation heap, Relation index,
                                                 std::vector<ScanKeyData> keys,
                                                 ScanDirection dir = ForwardScanDirection)
    {
        IndexScanDescriptor scan =
            index_beginscan(heap, index, SnapshotNow, int(keys.size()), keys.data());
        std::vector<ItemPointerData> tids;
        while (index_getnext_indexitem(scan, dir))
            tids.push_back(scan->xs_ctup.t_self);
        index_endscan(scan);
        return tids;
    }

    /* A key "column op argument" with the operator's function. */
    static ScanKeyData Key(AttrNumber attno, StrategyNumber strategy, RegProcedure proc,
                           Datum arg, Oid subtype = InvalidOid)
    {
        ScanKeyData key;
        ScanKeyEntryInitialize(&key, 0, attno, strategy, subtype, proc, arg);
        return key;
    }

    /* Waits (up to 10 s) until the backend with this pid sleeps on a
     * heavyweight lock. */
    static bool WaitsForLock(pid_t pid)
    {
        for (int i = 0; i < 5000; i++) {
            ZQPROC *proc = BackendPidGetProc(pid);
            if (proc != nullptr && __atomic_load_n(&proc->waitLock, __ATOMIC_ACQUIRE) != nullptr)
                return true;
            usleep(2000);
        }
        return false;
    }

    /* A backend child that inherits the relations but none of the test
     * process's storage handles. */
    pid_t IndexBackend(const std::function<int()> &fn)
    {
        return ForkChild([fn] {
            smgrcloseall();
            InitProcess();
            InitBufferPoolBackend();
            return fn();
        });
    }

  private:
    std::unique_ptr<ZqCacheGrowthAllowed> cacheGrowth_;
};

#endif
