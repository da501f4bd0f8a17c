/*
 * Fixture of the index and TOAST tests: the status logs of TransamTest, a
 * pool large enough to keep the test's relations, the test process as a
 * backend with storage access, and tables and indexes made as local
 * relations: a table with the heap's local-relation record (relkind 'r'),
 * an index shaped as index creation makes one (its descriptor from the
 * table's columns, its zq_index row, its access method information); the
 * replay of an index's WAL records as crash recovery does it.
 *
 * Transactions are real ones, run with the test's memory context current:
 * SetUp leaves the test inside one; Commit, Abort and Begin end and start
 * them, NextCommand lets the transaction see its own rows.  Relations are
 * made in a transaction that commits (an aborted one takes their records
 * with it), and their records outlive the test's transactions.  After a
 * caught ERROR the test calls AbortAfterError, which aborts the transaction
 * (releasing its locks and pins) and starts the next.
 */
#ifndef ZQ_TESTS_UNIT_ACCESS_INDEX_TEST_UTIL_H
#define ZQ_TESTS_UNIT_ACCESS_INDEX_TEST_UTIL_H

#include <memory>
#include <vector>

#include "server/access/heap/heapam.h"
#include "server/access/heap/heapxlog.h"
#include "server/access/index/genam.h"
#include "server/catalog/index.h"
#include "server/catalog/relcache.h"
#include "server/foundation/stringinfo.h"
#include "server/storage/file/fd.h"
#include "server/storage/lmgr/lmgr.h"
#include "server/storage/lwlock.h"
#include "server/storage/procarray.h"
#include "server/transam/rmgr.h"
#include "server/transam/xact.h"
#include "server/transam/xlog_internal.h"
#include "server/transam/xlogutils.h"
#include "server/types/oid.h"
#include "tests/unit/access/access_test_util.h"
#include "tests/unit/access/index_info_util.h"
#include "tests/unit/transam/transam_fixture.h"

/* Operator classes of the tests. */
constexpr Oid INT4_BTREE_OPS = 4983;
constexpr Oid TEXT_BTREE_OPS = 1994;
constexpr Oid OID_BTREE_OPS = 1989;
constexpr Oid INT4_HASH_OPS = 5004;
constexpr Oid BTREE_AM = 403;
constexpr Oid HASH_AM = 405;

/* Tables, indexes, rows and scans of the tests, for any fixture whose
 * process runs transactions. */
struct TestRelations {

    /* The records are made in the current transaction; create: with new
     * storage (else the files exist already). */
    static Relation MakeTable(const char *name, Oid oid, const std::vector<Oid> &types,
                              bool create = true)
    {
        Relation rel =
            RelationBuildLocalRelation(name, 2200, make_desc(types), oid, InvalidOid, false);
        rel->classRow->relkind = 'r';
        if (create)
            CreateStorage(rel);
        RelationClose(rel);
        return rel;
    }

    static Relation MakeIndex(const char *name, Oid oid, Relation heap,
                              const std::vector<AttrNumber> &keys,
                              const std::vector<Oid> &opclasses, bool unique, Oid am = BTREE_AM,
                              bool create = true)
    {
        int natts = int(keys.size());
        TupleDesc desc = CreateTemplateTupleDesc(natts, false);
        for (int i = 0; i < natts; i++) {
            Form_zq_attribute col = RelationGetDescr(heap)->attrs[keys[i] - 1];
            TupleDescInitEntry(desc, AttrNumber(i + 1), NameStr(col->attname), col->atttypid, -1,
                               0);
        }
        Relation rel = RelationBuildLocalRelation(name, 2200, desc, oid, InvalidOid, false);
        attach_index_info(rel, oid, RelationGetRelid(heap), keys, opclasses, unique, am);
        if (create)
            CreateStorage(rel);
        RelationClose(rel);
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
    static ItemPointerData InsertRow(Relation heap, const std::vector<Relation> &indexes,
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

    /* Replays, as crash recovery does, the records of resource manager
     * rmid about relation file relNode from the last checkpoint on (the
     * full-page images first), between the manager's start-up and
     * clean-up; after each record stopAfter (when given) may end the
     * replay. */
    static void ReplayRelationWal(RmgrId rmid, Oid relNode,
                                  const std::function<bool(XLogRecordHeader *)> &stopAfter)
    {
        const RmgrEntry &rm = RmgrTable[rmid];
        XLogFlush(XLogInsertPosition());
        XLogReaderReset();
        expectedTLIs = list_make1_int(1);
        recoveryTargetTLI = 1;
        curFileTLI = lastPageTLI = 0;
        XLogRecPtr first = ControlFile->checkPoint;
        InRecovery = true;
        XLogInitRelationCache();
        if (rm.startup != nullptr)
            rm.startup();
        for (XLogRecordHeader *rec = ReadRecord(&first, PANIC); rec != nullptr;
             rec = ReadRecord(nullptr, DEBUG5)) {
            if (rec->rmid != rmid ||
                zq_heapxlog::WalReader(XLogRecGetData(rec)).node().relNode != relNode)
                continue;
            if (rec->info & XLR_BKP_BLOCK_MASK)
                RestoreBkpBlocks(rec, EndRecPtr);
            rm.redo(EndRecPtr, rec);
            if (stopAfter && stopAfter(rec))
                break;
        }
        if (rm.cleanup != nullptr)
            rm.cleanup();
        XLogCloseRelationCache();
        InRecovery = false;
    }

    /* A key "column op argument" with the operator's function. */
    static ScanKeyData Key(AttrNumber attno, StrategyNumber strategy, RegProcedure proc, Datum arg,
                           Oid subtype = InvalidOid)
    {
        ScanKeyData key;
        ScanKeyEntryInitialize(&key, 0, attno, strategy, subtype, proc, arg);
        return key;
    }
};

/* Record data for the description tests, from little-endian fields:
 * target-shaped records start with a file node (1663/1/16385). */
struct WalBody {
    char bytes[64] = {};
    zq_heapxlog::WalWriter w{bytes};
    WalBody &node()
    {
        w.node({1663, 1, 16385});
        return *this;
    }
    WalBody &tid(BlockNumber block, OffsetNumber off)
    {
        ItemPointerData t;
        ItemPointerSet(&t, block, off);
        w.tid(t);
        return *this;
    }
    WalBody &u32(uint32 v)
    {
        w.u32(v);
        return *this;
    }
    WalBody &u16(uint16 v)
    {
        w.u16(v);
        return *this;
    }
    WalBody &pad(int n)
    {
        w.pad(n);
        return *this;
    }
    std::string str() { return std::string(bytes, w.length()); }
};

/* The text a resource manager's description routine gives record data. */
inline std::string describe_record(void (*desc)(StringInfoData *, uint8, char *), uint8 info,
                                   const std::string &data)
{
    StringInfoData buf;
    initStringInfo(&buf);
    desc(&buf, info, const_cast<char *>(data.data()));
    std::string out(buf.data);
    pfree(buf.data);
    return out;
}

class IndexTest : public TransamTest, public TestRelations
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
        InitStorageAccess();
        /* Earlier tests of the program may have left relations open. */
        smgrcloseall();
        static bool cachesReady = false;
        if (!cachesReady)
            zq_process_lifetime([] {
                /* The storage manager's table of open relations stays. */
                smgrclose(smgropen(RelFileNode{0, 0, 0}));
                if (CacheMemoryContext == nullptr)
                    CacheMemoryContext = AllocSetContextCreate(
                        TopMemoryContext, "CacheMemoryContext", ALLOCSET_DEFAULT_MINSIZE,
                        ALLOCSET_DEFAULT_INITSIZE, ALLOCSET_DEFAULT_MAXSIZE);
                GetZqIndexDescriptor();
            });
        cachesReady = true;
        cacheGrowth_ = std::make_unique<ZqCacheGrowthAllowed>(CacheMemoryContext);
        Begin();
    }

    void TearDown() override
    {
        if (IsTransactionState())
            Abort();
        smgrcloseall();
        cacheGrowth_.reset();
        SetProcessingMode(InitProcessing);
        MyDatabaseId = MyDatabaseTableSpace = InvalidOid;
        TransamTest::TearDown();
    }

    /* ---- Transactions ---- */

    void Begin()
    {
        EnablePortalManagerOnce();
        MemoryContext testContext = CurrentMemoryContext;
        StartTransactionCommand();
        MemoryContextSwitchTo(testContext);
    }

    void Commit()
    {
        MemoryContext testContext = CurrentMemoryContext;
        CommitTransactionCommand();
        MemoryContextSwitchTo(testContext);
    }

    void Abort()
    {
        MemoryContext testContext = CurrentMemoryContext;
        AbortCurrentTransaction();
        MemoryContextSwitchTo(testContext);
    }

    void End(bool commit) { commit ? Commit() : Abort(); }

    /* The transaction sees what its earlier commands did. */
    static void NextCommand() { CommandCounterIncrement(); }

    /* After a caught ERROR: the transaction is aborted, the next begins. */
    void AbortAfterError()
    {
        Abort();
        Begin();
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
     * process's storage handles; fn runs in a transaction of its own,
     * committed when it returns 0.  Fork it while the test process is
     * outside any transaction and holds no lock. */
    pid_t IndexBackend(const std::function<int()> &fn)
    {
        return ForkChild([this, fn] {
            smgrcloseall();
            InitProcess();
            InitBackendSharedInvalidationState();
            InitBufferPoolBackend();
            Begin();
            int status = fn();
            if (IsTransactionState())
                End(status == 0);
            return status;
        });
    }

  private:
    std::unique_ptr<ZqCacheGrowthAllowed> cacheGrowth_;
};

#endif
