// The index tests' fixture (index_test_util.h): relations made as local
// relations, rows and scans, the replay of a relation's WAL, transactions.
#include "tests/unit/access/index_test_util.h"

#include <unistd.h>

// Gives the index tests tables and indexes to work on, puts rows into both, scans them and replays
// their WAL. IndexTest::SetUp prepares the process and opens a transaction, which the relation
// helpers then work in; TearDown aborts what is still open. A row goes into the heap first and
// then into each index, because the index entries need the item pointer the heap assigns.
// Transaction changes go through Begin, Commit and Abort, which keep the test's memory context
// current.
Relation TestRelations::MakeTable(const char *name, Oid oid, const std::vector<Oid> &types,
                          bool create)
{
    Relation rel =
        RelationBuildLocalRelation(name, 2200, make_desc(types), oid, InvalidOid, false);
    rel->classRow->relkind = 'r';
    if (create)
        CreateStorage(rel);
    RelationClose(rel);
    return rel;
}

Relation TestRelations::MakeIndex(const char *name, Oid oid, Relation heap,
                          const std::vector<AttrNumber> &keys,
                          const std::vector<Oid> &opclasses, bool unique, Oid am,
                          bool create)
{
    int natts = int(keys.size());
    TupleDesc desc = CreateTemplateTupleDesc(natts, false);
    for (int i = 0; i < natts; i++) {
        // Keys are attribute numbers counted from 1, so key 2 takes its name and type from
        // attrs[1] of the heap.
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

void TestRelations::BuildIndex(Relation heap, Relation index)
{
    // MakeTable and MakeIndex have closed their own references, so both relations get one here
    // before the build.
    RelationIncrementReferenceCount(heap);
    RelationIncrementReferenceCount(index);
    index_build(heap, index, BuildIndexInfo(index));
}

void TestRelations::CreateStorage(Relation rel)
{
    // Opening sets rel->smgr, which the next line uses.
    RelationOpenSmgr(rel);
    smgrcreate(rel->smgr, rel->isTemp, false);
}

ItemPointerData TestRelations::InsertRow(Relation heap, const std::vector<Relation> &indexes,
                                 std::vector<Datum> values, std::vector<bool> isnull)
{
    // Callers may give fewer null flags than values, or none; the columns left over count as not
    // null.
    isnull.resize(values.size(), false);
    HeapTuple tup = form(RelationGetDescr(heap), values, isnull);
    // Has to come before the index entries: it sets tup->t_self, which InsertEntry passes on as
    // the place the entry points to.
    heap_insert(heap, tup, GetCurrentCommandId(), true, true);
    for (Relation index : indexes)
        InsertEntry(index, heap, tup);
    ItemPointerData tid = tup->t_self;
    heap_freetuple(tup);
    return tid;
}

void TestRelations::InsertEntry(Relation index, Relation heap, HeapTuple tup)
{
    IndexInfo *ii = BuildIndexInfo(index);
    Datum values[INDEX_MAX_KEYS];
    bool isnull[INDEX_MAX_KEYS];
    // Index column i takes its value from the heap column named in ii_KeyAttrNumbers, so the order
    // of keys may differ from the table's.
    for (int i = 0; i < ii->ii_NumIndexAttrs; i++)
        values[i] =
            heap_getattr(tup, ii->ii_KeyAttrNumbers[i], RelationGetDescr(heap), &isnull[i]);
    index_insert(index, values, isnull, &tup->t_self, heap, ii->ii_Unique);
}

std::vector<ItemPointerData> TestRelations::ScanTids(Relation heap, Relation index,
                                             std::vector<ScanKeyData> keys,
                                             ScanDirection dir, Snapshot snapshot)
{
    IndexScanDescriptor scan =
        index_beginscan(heap, index, snapshot, int(keys.size()), keys.data());
    std::vector<ItemPointerData> tids;
    // Walks the entries until the scan gives no more and keeps the item pointers in the order
    // returned, so callers can check direction as well as content.
    while (index_getnext_indexitem(scan, dir))
        tids.push_back(scan->xs_ctup.t_self);
    index_endscan(scan);
    return tids;
}

void TestRelations::ReplayRelationWal(RmgrId rmid, Oid relNode,
                              const std::function<bool(XLogRecordHeader *)> &stopAfter,
                              bool apply)
{
    const RmgrEntry &rm = RmgrTable[rmid];
    // The reader below takes records from the WAL as written out, so what is still in the buffers
    // must be flushed first.
    XLogFlush(XLogCurrentInsertPosition());
    XLogReaderReset();
    expectedTLIs = list_make1_int(1);
    recoveryTargetTLI = 1;
    curFileTLI = lastPageTLI = 0;
    // Reading starts at the last checkpoint's record, so only changes logged after it are
    // replayed.
    XLogRecPtr first = ControlFile->checkPoint;
    InRecovery = true;
    XLogInitRelationCache();
    if (apply && rm.startup != nullptr)
        rm.startup();
    // A missing first record is fatal, while later a failed read is just the end of the WAL and is
    // reported at a low level.
    for (XLogRecordHeader *rec = ReadRecord(&first, PANIC); rec != nullptr;
         rec = ReadRecord(nullptr, DEBUG5)) {
        // The resource manager is compared first, because only its records are known to start with
        // the relation's node.
        if (rec->rmid != rmid ||
            zq_heapxlog::WalReader(XLogRecGetData(rec)).node().relNode != relNode)
            continue;
        // Page images go back before redo runs, unless the resource manager restores them itself.
        if (apply && (rec->info & XLR_BKP_BLOCK_MASK) && !rm.restoresOwnImages)
            RestoreBkpBlocks(rec, EndRecPtr);
        if (apply)
            rm.redo(EndRecPtr, rec);
        // Asked after the record was applied, so a stop leaves that record's changes in place.
        // With apply false the records are only shown to the callback.
        if (stopAfter && stopAfter(rec))
            break;
    }
    // Also runs after an early stop, which lets a test see how cleanup deals with an action only
    // partly replayed.
    if (apply && rm.cleanup != nullptr)
        rm.cleanup();
    XLogCloseRelationCache();
    InRecovery = false;
}

ScanKeyData TestRelations::Key(AttrNumber attno, StrategyNumber strategy, RegProcedure proc,
                               Datum arg, Oid subtype)
{
    ScanKeyData key;
    ScanKeyEntryInitialize(&key, 0, attno, strategy, subtype, proc, arg);
    return key;
}

std::string describe_record(void (*desc)(StringInfoData *, uint8, char *), uint8 info,
                            const std::string &data)
{
    StringInfoData buf;
    initStringInfo(&buf);
    desc(&buf, info, const_cast<char *>(data.data()));
    // Copies the text out before the buffer is freed.
    std::string out(buf.data);
    pfree(buf.data);
    return out;
}

// Each of these appends one field and returns the body itself, so calls can be chained in the
// order of the record's layout.
WalBody &WalBody::node()
{
    w.node({1663, 1, 16385});
    return *this;
}

WalBody &WalBody::tid(BlockNumber block, OffsetNumber off)
{
    ItemPointerData t;
    ItemPointerSet(&t, block, off);
    w.tid(t);
    return *this;
}

WalBody &WalBody::u32(uint32 v)
{
    w.u32(v);
    return *this;
}

WalBody &WalBody::u16(uint16 v)
{
    w.u16(v);
    return *this;
}

WalBody &WalBody::pad(int n)
{
    w.pad(n);
    return *this;
}

void IndexTest::SetUp()
{
    TransamTest::SetUp();
    MyDatabaseId = 1;
    MyDatabaseTableSpace = DEFAULTTABLESPACE_OID;
    SetProcessingMode(NormalProcessing);
    BecomeBackend();
    InitStorageAccess();
    /* Earlier tests of the program may have left relations open. */
    smgrcloseall();
    // Static, so the caches are made once per program and outlive the single test.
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
    // Held for the whole test and given up in TearDown.
    cacheGrowth_ = std::make_unique<ZqCacheGrowthAllowed>(CacheMemoryContext);
    Begin();
}

void IndexTest::TearDown()
{
    if (IsTransactionState())
        Abort();
    smgrcloseall();
    cacheGrowth_.reset();
    SetProcessingMode(InitProcessing);
    MyDatabaseId = MyDatabaseTableSpace = InvalidOid;
    TransamTest::TearDown();
}

void IndexTest::Begin()
{
    EnablePortalManagerOnce();
    // Starting a transaction changes the current memory context. Switching back keeps the test's
    // own allocations out of the transaction's memory, so they survive its end.
    MemoryContext testContext = CurrentMemoryContext;
    StartTransactionCommand();
    MemoryContextSwitchTo(testContext);
}

void IndexTest::Commit()
{
    MemoryContext testContext = CurrentMemoryContext;
    CommitTransactionCommand();
    MemoryContextSwitchTo(testContext);
}

void IndexTest::Abort()
{
    MemoryContext testContext = CurrentMemoryContext;
    AbortCurrentTransaction();
    MemoryContextSwitchTo(testContext);
}

void IndexTest::AbortAfterError()
{
    // An error leaves the transaction unusable, so it is aborted and a new one begun for the rest
    // of the test.
    Abort();
    Begin();
}

bool IndexTest::WaitsForLock(pid_t pid)
{
    // Polls for at most 15000 * 2 ms, about 30 seconds, before giving up with false.
    for (int i = 0; i < 15000; i++) {
        ZQPROC *proc = BackendPidGetProc(pid);
        // The other process sets this field in shared memory, hence the atomic read.
        if (proc != nullptr && __atomic_load_n(&proc->waitLock, __ATOMIC_ACQUIRE) != nullptr)
            return true;
        usleep(2000);
    }
    return false;
}

pid_t IndexTest::IndexBackend(const std::function<int()> &fn)
{
    return ForkChild([this, fn] {
        // The child drops the files inherited from the parent, then joins shared memory as a
        // backend of its own before it begins a transaction.
        smgrcloseall();
        InitProcess();
        InitBackendSharedInvalidationState();
        InitBufferPoolBackend();
        Begin();
        int status = fn();
        // The function may have ended the transaction itself; if not, its status decides how it
        // ends, 0 meaning success.
        if (IsTransactionState())
            End(status == 0);
        return status;
    });
}
