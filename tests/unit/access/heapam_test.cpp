// Heap relations in a real cluster: opening, scans in both directions with
// marks and keys, fetches and update chains, row sizes and page choice,
// deletes, updates and row locks with their results, and waiting for
// concurrent changers in other backends.
#include <algorithm>
#include <unistd.h>

#include "server/foundation/memutils.h"
#include "server/nodes/makefuncs.h"

#include "server/storage/buffer/buf_internals.h"
#include "server/storage/lmgr/lmgr.h"
#include "server/storage/procarray.h"
#include "server/storage/proc.h"
#include "server/storage/sinval.h"
#include "server/transam/multixact.h"
#include "server/transam/transam.h"
#include "tests/unit/access/heap_test_util.h"

namespace
{

class HeapAccessTest : public HeapTest
{
  protected:
    void SetUp() override
    {
        HeapTest::SetUp();
        StartHeapBackend();
    }
};

// Rows of 2500 pad bytes: three to a page.
constexpr size_t kThird = 2500;

TEST_F(HeapAccessTest, OpeningRelations)
{
    Relation rel = CreateTable(16384);
    StartTransactionCommand();
    Relation r = heap_open(16384, AccessShareLock);
    EXPECT_EQ(r, rel);
    EXPECT_EQ(r->refCount, 1);
    RangeVar *rv = makeRangeVar(nullptr, pstrdup("t16384"));
    Relation byname = heap_openrv(rv, RowExclusiveLock);
    EXPECT_EQ(byname, rel);
    heap_close(byname, RowExclusiveLock);
    heap_close(r, AccessShareLock);
    EXPECT_EQ(rel->refCount, 0);

    EXPECT_ZQ_ERROR(relation_open(99999, AccessShareLock), ERRCODE_INTERNAL_ERROR,
                    "could not open relation with OID 99999");
    rv->relname = pstrdup("missing");
    EXPECT_ZQ_ERROR(heap_openrv(rv, AccessShareLock), ERRCODE_UNDEFINED_TABLE,
                    "relation \"missing\" does not exist");
    const struct {
        char relkind;
        const char *message;
    } refused[] = {{'i', "\"t16384\" is an index"},
                   {'s', "\"t16384\" is a special relation"},
                   {'c', "\"t16384\" is a composite type"}};
    for (const auto &c : refused) {
        rel->classRow->relkind = c.relkind;
        EXPECT_ZQ_ERROR(heap_open(16384, NoLock), ERRCODE_WRONG_OBJECT_TYPE, c.message);
        RelationClose(rel); /* the failed open's reference, as abort would */
    }
    rel->classRow->relkind = 'r';
    CommitTransactionCommand();

    // Another backend holding an exclusive lock: nowait fails at once.
    ZqPipe held, release;
    pid_t holder = Backend([&] {
        StartTransactionCommand();
        LockRelation(&rel->lockInfo, AccessExclusiveLock);
        held.signal();
        release.wait();
        CommitTransactionCommand();
        return 0;
    });
    ASSERT_TRUE(held.wait());
    StartTransactionCommand();
    EXPECT_ZQ_ERROR(conditional_relation_open(16384, AccessShareLock, true),
                    ERRCODE_LOCK_NOT_AVAILABLE, "could not obtain lock on relation \"t16384\"");
    AbortCurrentTransaction();
    release.signal();
    EXPECT_EQ(WaitChild(holder), 0);
}

TEST_F(HeapAccessTest, ScansInBothDirections)
{
    Relation rel = CreateTable(16385);
    EXPECT_EQ(Ids(rel, ForwardScanDirection), std::vector<int32>{});
    EXPECT_EQ(Ids(rel, BackwardScanDirection), std::vector<int32>{});

    // Ids 1..9 over three pages; 1 and 9 deleted, 10 aborted.
    std::vector<ItemPointerData> tids;
    InTransaction([&] {
        for (int id = 1; id <= 9; id++)
            tids.push_back(Insert(rel, id, kThird));
    });
    EXPECT_EQ(ItemPointerGetBlockNumber(&tids[8]), 2u);
    InTransaction([&] {
        simple_heap_delete(rel, &tids[0]);
        simple_heap_delete(rel, &tids[8]);
    });
    InTransaction([&] { Insert(rel, 10, kThird); }, false);

    const std::vector<int32> forward = {2, 3, 4, 5, 6, 7, 8};
    EXPECT_EQ(Ids(rel, ForwardScanDirection), forward);
    EXPECT_EQ(Ids(rel, BackwardScanDirection),
              std::vector<int32>(forward.rbegin(), forward.rend()));
    // SnapshotAny returns every version, the deleted and aborted ones too.
    const std::vector<int32> every = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    EXPECT_EQ(Ids(rel, ForwardScanDirection, SnapshotAny), every);
    EXPECT_EQ(Ids(rel, BackwardScanDirection, SnapshotAny),
              std::vector<int32>(every.rbegin(), every.rend()));

    StartTransactionCommand();
    HeapScanDescriptor scan = heap_beginscan(rel, GetTransactionSnapshot(), 0, nullptr);
    EXPECT_EQ(Drain(rel, scan, ForwardScanDirection), forward);
    // After the end, a backward call starts at the last row, a forward one
    // at the first.
    EXPECT_EQ(IdOf(rel, heap_getnext(scan, BackwardScanDirection)), 8);
    EXPECT_EQ(Drain(rel, scan, BackwardScanDirection), (std::vector<int32>{7, 6, 5, 4, 3, 2}));
    EXPECT_EQ(IdOf(rel, heap_getnext(scan, ForwardScanDirection)), 2);

    // Mark and restore; no movement re-reads the current row.
    EXPECT_EQ(IdOf(rel, heap_getnext(scan, ForwardScanDirection)), 3);
    heap_markpos(scan);
    EXPECT_EQ(IdOf(rel, heap_getnext(scan, ForwardScanDirection)), 4);
    EXPECT_EQ(IdOf(rel, heap_getnext(scan, ForwardScanDirection)), 5);
    heap_restrpos(scan);
    EXPECT_EQ(IdOf(rel, heap_getnext(scan, NoMovementScanDirection)), 3);
    EXPECT_EQ(IdOf(rel, heap_getnext(scan, ForwardScanDirection)), 4);
    EXPECT_EQ(IdOf(rel, heap_getnext(scan, BackwardScanDirection)), 3);
    // Restored to an earlier row of the page being walked (4, 5 and 6
    // share a page): the walk goes on from the restored row.
    EXPECT_EQ(IdOf(rel, heap_getnext(scan, ForwardScanDirection)), 4);
    heap_markpos(scan);
    EXPECT_EQ(IdOf(rel, heap_getnext(scan, ForwardScanDirection)), 5);
    heap_restrpos(scan);
    EXPECT_EQ(IdOf(rel, heap_getnext(scan, ForwardScanDirection)), 5);
    EXPECT_EQ(IdOf(rel, heap_getnext(scan, ForwardScanDirection)), 6);
    Drain(rel, scan, ForwardScanDirection);
    heap_markpos(scan);
    heap_restrpos(scan);
    EXPECT_EQ(heap_getnext(scan, NoMovementScanDirection), nullptr);
    EXPECT_EQ(IdOf(rel, heap_getnext(scan, ForwardScanDirection)), 2);

    heap_endscan(scan);

    // Keys: a null key matches nothing; rescans take new keys.
    ScanKeyData key;
    ScanKeyEntryInitialize(&key, SK_ISNULL, 1, 3, InvalidOid, F_INT4EQ, 0);
    scan = heap_beginscan(rel, GetTransactionSnapshot(), 1, &key);
    EXPECT_EQ(Drain(rel, scan, ForwardScanDirection), std::vector<int32>{});
    ScanKeyInit(&key, 1, 3, F_INT4EQ, Int32GetDatum(5));
    heap_rescan(scan, &key);
    EXPECT_EQ(Drain(rel, scan, BackwardScanDirection), std::vector<int32>{5});
    ScanKeyInit(&key, 1, 3, F_INT4EQ, Int32GetDatum(9));
    heap_rescan(scan, &key);
    EXPECT_EQ(Drain(rel, scan, ForwardScanDirection), std::vector<int32>{}) << "9 is deleted";
    heap_endscan(scan);
    CommitTransactionCommand();
}

// A scan sees the blocks that existed when it started: rows added to them
// later are returned when visible, rows in new blocks are not.
// A forward scan, whatever its snapshot, reads the pages after a missing
// one along (runs of four in the fixture's 16 buffers); a backward one
// reads page by page.
TEST_F(HeapAccessTest, ForwardScansReadTheFollowingPagesAlong)
{
    Relation rel = CreateTable(16390);
    InTransaction([&] {
        for (int id = 1; id <= 12; id++)
            Insert(rel, id, kThird);
    });
    auto pages_in_pool = [rel] {
        std::string pages;
        for (BlockNumber b = 0; b < 4; b++) {
            bool valid = false;
            for (int i = 0; i < NBuffers; i++) {
                const BufferDesc &d = BufferDescriptors[i];
                valid |= (d.flags & BUF_VALID) && RelFileNodeEquals(d.tag.rnode, rel->node) &&
                         d.tag.blockNum == b;
            }
            pages += valid ? 'P' : '-';
        }
        return pages;
    };
    const struct {
        const char *what;
        Snapshot snapshot; /* InvalidSnapshot: the transaction's */
        ScanDirection dir;
        const char *pool; /* after the first row */
    } cases[] = {
        {"MVCC forward", InvalidSnapshot, ForwardScanDirection, "PPPP"},
        {"SnapshotNow forward", SnapshotNow, ForwardScanDirection, "PPPP"},
        {"SnapshotAny forward", SnapshotAny, ForwardScanDirection, "PPPP"},
        {"MVCC backward", InvalidSnapshot, BackwardScanDirection, "---P"},
        {"SnapshotNow backward", SnapshotNow, BackwardScanDirection, "---P"},
    };
    for (const auto &c : cases) {
        StartTransactionCommand();
        FlushRelationBuffers(rel);
        DropRelFileNodeBuffers(rel->node, false, 0);
        Snapshot snapshot = c.snapshot != InvalidSnapshot ? c.snapshot : GetTransactionSnapshot();
        HeapScanDescriptor scan = heap_beginscan(rel, snapshot, 0, nullptr);
        EXPECT_EQ(IdOf(rel, heap_getnext(scan, c.dir)), c.dir == ForwardScanDirection ? 1 : 12)
            << c.what;
        EXPECT_EQ(pages_in_pool(), c.pool) << c.what;
        heap_endscan(scan);
        CommitTransactionCommand();
    }
    EXPECT_EQ(Ids(rel, ForwardScanDirection, SnapshotNow).size(), 12u);
}

TEST_F(HeapAccessTest, ScanSeesOnlyItsBlocks)
{
    Relation rel = CreateTable(16386);
    InTransaction([&] { Insert(rel, 1, 3000); });
    StartTransactionCommand();
    HeapScanDescriptor scan = heap_beginscan(rel, SnapshotNow, 0, nullptr);
    EXPECT_EQ(IdOf(rel, heap_getnext(scan, ForwardScanDirection)), 1);
    ItemPointerData small = Insert(rel, 2);
    ItemPointerData big = Insert(rel, 3, 7000);
    CommandCounterIncrement();
    EXPECT_EQ(ItemPointerGetBlockNumber(&small), 0u);
    EXPECT_EQ(ItemPointerGetBlockNumber(&big), 1u);
    EXPECT_EQ(Drain(rel, scan, ForwardScanDirection), std::vector<int32>{2});
    heap_rescan(scan, nullptr);
    EXPECT_EQ(Drain(rel, scan, ForwardScanDirection), (std::vector<int32>{1, 2, 3}));
    heap_endscan(scan);
    CommitTransactionCommand();
}

TEST_F(HeapAccessTest, FetchAndUpdateChains)
{
    Relation rel = CreateTable(16387);
    ItemPointerData v1, v2, v3;
    InTransaction([&] { v1 = Insert(rel, 1); });
    InTransaction([&] { v2 = Update(rel, v1, 2); });
    InTransaction([&] { v3 = Update(rel, v2, 3); });

    StartTransactionCommand();
    Snapshot snap = GetTransactionSnapshot();
    HeapTupleData tuple;
    Buffer buf;
    tuple.t_self = v3;
    ASSERT_TRUE(heap_fetch(rel, snap, &tuple, &buf, false, nullptr));
    EXPECT_EQ(IdOf(rel, &tuple), 3);
    EXPECT_TRUE(BufferIsValid(buf));
    ReleaseBuffer(buf);

    // An old version: not visible, but the row is there to look at.
    tuple.t_self = v1;
    EXPECT_FALSE(heap_fetch(rel, snap, &tuple, &buf, false, nullptr));
    EXPECT_FALSE(BufferIsValid(buf));
    ASSERT_NE(tuple.t_data, nullptr);
    EXPECT_TRUE(ItemPointerEquals(&tuple.t_data->t_ctid, &v2));
    EXPECT_FALSE(heap_fetch(rel, snap, &tuple, &buf, true, nullptr));
    EXPECT_TRUE(BufferIsValid(buf)) << "kept as asked";
    ReleaseBuffer(buf);

    // No row at all: beyond the line pointers, or one no longer used.
    ItemPointerSet(&tuple.t_self, 0, 200);
    EXPECT_FALSE(heap_fetch(rel, snap, &tuple, &buf, true, nullptr));
    EXPECT_EQ(tuple.t_data, nullptr);
    ReleaseBuffer(buf);

    // The chain leads from the first version to the third.
    ItemPointerData tid = v1;
    heap_get_latest_tid(rel, snap, &tid);
    EXPECT_TRUE(ItemPointerEquals(&tid, &v3));
    // A slot whose row does not continue the chain (its xmin is not the
    // predecessor's xmax) ends it: the last version met is the answer.
    Buffer b3 = ReadBuffer(rel, ItemPointerGetBlockNumber(&v3));
    LockBuffer(b3, BUF_EXCLUSIVE);
    Page page = BufferGetPage(b3);
    HeapTupleHeader row3 =
        (HeapTupleHeader)PageGetItem(page, PageGetItemId(page, ItemPointerGetOffsetNumber(&v3)));
    TransactionId xmin3 = HeapTupleHeaderGetXmin(row3);
    HeapTupleHeaderSetXmin(row3, FrozenTransactionId);
    LockBuffer(b3, BUF_UNLOCK);
    tid = v1;
    heap_get_latest_tid(rel, SnapshotAny, &tid);
    EXPECT_TRUE(ItemPointerEquals(&tid, &v2));
    LockBuffer(b3, BUF_EXCLUSIVE);
    HeapTupleHeaderSetXmin(row3, xmin3);
    ItemIdSetFlags(PageGetItemId(page, ItemPointerGetOffsetNumber(&v3)), 0);
    LockBuffer(b3, BUF_UNLOCK);
    tuple.t_self = v3;
    EXPECT_FALSE(heap_fetch(rel, SnapshotAny, &tuple, &buf, false, nullptr));
    EXPECT_EQ(tuple.t_data, nullptr) << "a freed line pointer";
    ReleaseBuffer(b3);

    ItemPointerSet(&tid, 7, 1);
    EXPECT_ZQ_ERROR(heap_get_latest_tid(rel, snap, &tid), ERRCODE_INTERNAL_ERROR,
                    "block number 7 is out of range for relation \"t16387\"");
    ItemPointerSetInvalid(&tid);
    heap_get_latest_tid(rel, snap, &tid);
    EXPECT_FALSE(ItemPointerIsValid(&tid));
    CommitTransactionCommand();
}

TEST_F(HeapAccessTest, RowSizesAndPageChoice)
{
    Relation rel = CreateTable(16388, true);
    StartTransactionCommand();
    // 32 header (with the oid) + 4 id + 4 length word + 8096 = 8136: fits
    // an empty page.
    HeapTuple fits = Row(rel, 1, 8096);
    ASSERT_EQ(MAXALIGN(fits->t_len), 8136u);
    Oid oid = simple_heap_insert(rel, fits);
    EXPECT_NE(oid, InvalidOid) << "a table with oids gives each row one";
    EXPECT_EQ(HeapTupleGetOid(fits), oid);
    HeapTuple toobig = Row(rel, 2, 8097);
    EXPECT_ZQ_ERROR(simple_heap_insert(rel, toobig), ERRCODE_PROGRAM_LIMIT_EXCEEDED,
                    "row is too big: size 8140, maximum size 8136");

    // Without the free space map only the target block is tried.
    HeapTuple small = Row(rel, 3);
    heap_insert(rel, small, GetCurrentCommandId(), true, false);
    EXPECT_EQ(ItemPointerGetBlockNumber(&small->t_self), 1u);
    rel->targetBlock = InvalidBlockNumber;
    HeapTuple again = Row(rel, 4);
    heap_insert(rel, again, GetCurrentCommandId(), true, false);
    EXPECT_EQ(ItemPointerGetBlockNumber(&again->t_self), 2u) << "no room sought in earlier pages";
    // With it, the last page is tried when the map knows none.
    rel->targetBlock = InvalidBlockNumber;
    HeapTuple last = Row(rel, 5);
    heap_insert(rel, last, GetCurrentCommandId(), true, true);
    EXPECT_EQ(ItemPointerGetBlockNumber(&last->t_self), 2u);
    CommitTransactionCommand();
}

// An insertion leaves its page dirty, so the row reaches the file when the
// buffer is written or evicted: a shared buffer (dirtied when its content
// lock is taken) and a temporary table's local buffer (which has no lock)
// alike, on a new page and on one that already holds rows.
TEST_F(HeapAccessTest, InsertionsLeaveThePageDirty)
{
    const struct {
        Oid relid;
        bool temp;
    } cases[] = {{16389, false}, {16390, true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.temp ? "temporary" : "shared");
        Relation rel = CreateTable(c.relid);
        rel->isTemp = c.temp;
        for (int32 id = 1; id <= 2; id++) {
            StartTransactionCommand();
            ItemPointerData tid;
            /* The first use sets up the process's local buffers. */
            zq_process_lifetime([&] { tid = Insert(rel, id); });
            ASSERT_EQ(ItemPointerGetBlockNumber(&tid), 0u);
            Buffer buf = ReadBuffer(rel, 0);
            ASSERT_EQ(BufferIsLocal(buf), c.temp);
            const BufferDesc *hdr = c.temp ? &LocalBufferDescriptors[-buf - 1]
                                           : &BufferDescriptors[buf - 1];
            EXPECT_TRUE(hdr->flags & BUF_DIRTY) << "row " << id;
            ReleaseBuffer(buf);
            /* Written out: clean until the next insertion. */
            FlushRelationBuffers(rel);
            EXPECT_FALSE(hdr->flags & BUF_DIRTY) << "row " << id;
            CommitTransactionCommand();
        }
    }
}

TEST_F(HeapAccessTest, UpdatesOnTheSamePageAndAnother)
{
    Relation rel = CreateTable(16389);
    ItemPointerData a, b, c;
    InTransaction([&] {
        a = Insert(rel, 1, kThird);
        b = Insert(rel, 2, kThird);
        c = Insert(rel, 3, kThird);
    });
    ItemPointerData a2, c2;
    TransactionId updater;
    InTransaction([&] {
        updater = GetCurrentTransactionId();
        a2 = Update(rel, a, 10);         /* small: stays */
        c2 = Update(rel, c, 30, kThird); /* no room left: moves */
    });
    EXPECT_EQ(ItemPointerGetBlockNumber(&a2), 0u);
    EXPECT_EQ(ItemPointerGetBlockNumber(&c2), 1u);
    EXPECT_EQ(Ids(rel), (std::vector<int32>{2, 10, 30}));

    StartTransactionCommand();
    for (const auto &[old, now] : {std::pair{a, a2}, std::pair{c, c2}}) {
        HeapTupleData tuple;
        Buffer buf;
        tuple.t_self = old;
        EXPECT_FALSE(heap_fetch(rel, SnapshotNow, &tuple, &buf, false, nullptr));
        EXPECT_TRUE(ItemPointerEquals(&tuple.t_data->t_ctid, &now));
        EXPECT_EQ(HeapTupleHeaderGetXmax(tuple.t_data), updater);
        tuple.t_self = now;
        ASSERT_TRUE(heap_fetch(rel, SnapshotNow, &tuple, &buf, false, nullptr));
        EXPECT_TRUE(tuple.t_data->t_infomask & TUP_UPDATED);
        ReleaseBuffer(buf);
    }
    CommitTransactionCommand();
    (void)b;
}

TEST_F(HeapAccessTest, ChangeResults)
{
    Relation rel = CreateTable(16390);
    ItemPointerData row;
    InTransaction([&] { row = Insert(rel, 1); });

    // A row this very command inserted is invisible to it.
    using Change = void (*)(Relation, ItemPointer);
    const struct {
        Change change;
        const char *message;
    } invisible[] = {
        {[](Relation r, ItemPointer tid) {
             ItemPointerData ctid;
             TransactionId xmax;
             heap_update(r, tid, Row(r, 3), &ctid, &xmax, GetCurrentCommandId(), InvalidSnapshot,
                         true);
         },
         "attempted to update invisible tuple"},
        {[](Relation r, ItemPointer tid) {
             ItemPointerData ctid;
             TransactionId xmax;
             heap_delete(r, tid, &ctid, &xmax, GetCurrentCommandId(), InvalidSnapshot, true);
         },
         "attempted to delete invisible tuple"},
        {[](Relation r, ItemPointer tid) { LockRow(r, *tid, LockTupleExclusive); },
         "attempted to lock invisible tuple"},
    };
    for (const auto &c : invisible) {
        StartTransactionCommand();
        ItemPointerData fresh = Insert(rel, 2);
        EXPECT_ZQ_ERROR(c.change(rel, &fresh), ERRCODE_INTERNAL_ERROR, c.message);
        AbortCurrentTransaction();
    }

    // Deleted by this very command: self-updated; by an earlier command of
    // the transaction: no longer there for it.
    ItemPointerData ctid;
    TransactionId xmax;
    StartTransactionCommand();
    simple_heap_delete(rel, &row);
    EXPECT_EQ(heap_delete(rel, &row, &ctid, &xmax, GetCurrentCommandId(), InvalidSnapshot, true),
              HeapTupleSelfUpdated);
    EXPECT_ZQ_ERROR(simple_heap_delete(rel, &row), ERRCODE_INTERNAL_ERROR,
                    "tuple already updated by self");
    CommandCounterIncrement();
    EXPECT_ZQ_ERROR(simple_heap_delete(rel, &row), ERRCODE_INTERNAL_ERROR,
                    "attempted to delete invisible tuple");
    AbortCurrentTransaction();

    // Updated by a committed transaction: the newer version comes back.
    ItemPointerData newer;
    TransactionId updater;
    InTransaction([&] {
        updater = GetCurrentTransactionId();
        newer = Update(rel, row, 4);
    });
    StartTransactionCommand();
    EXPECT_EQ(heap_delete(rel, &row, &ctid, &xmax, GetCurrentCommandId(), InvalidSnapshot, true),
              HeapTupleUpdated);
    EXPECT_TRUE(ItemPointerEquals(&ctid, &newer));
    EXPECT_EQ(xmax, updater);
    EXPECT_ZQ_ERROR(Update(rel, row, 5), ERRCODE_INTERNAL_ERROR, "tuple concurrently updated");
    AbortCurrentTransaction();

    // A row committed after the cross-check snapshot was taken counts as
    // updated for it.
    MemoryContext keep =
        AllocSetContextCreate(TopMemoryContext, "cross-check snapshot", ALLOCSET_DEFAULT_MINSIZE,
                              ALLOCSET_DEFAULT_INITSIZE, ALLOCSET_DEFAULT_MAXSIZE);
    StartTransactionCommand();
    MemoryContext old = MemoryContextSwitchTo(keep);
    Snapshot before = CopySnapshot(GetTransactionSnapshot());
    MemoryContextSwitchTo(old);
    CommitTransactionCommand();
    ItemPointerData later;
    InTransaction([&] { later = Insert(rel, 6); });
    StartTransactionCommand();
    EXPECT_EQ(heap_delete(rel, &later, &ctid, &xmax, GetCurrentCommandId(), before, true),
              HeapTupleUpdated);
    EXPECT_EQ(heap_delete(rel, &later, &ctid, &xmax, GetCurrentCommandId(), InvalidSnapshot, true),
              HeapTupleMayBeUpdated);
    AbortCurrentTransaction();
    MemoryContextDelete(keep);
}

// Another backend's change in progress is waited for: its commit makes
// the row updated, its abort lets the change go on.
TEST_F(HeapAccessTest, WaitsForAConcurrentChanger)
{
    Relation rel = CreateTable(16391);
    for (bool commit : {true, false}) {
        SCOPED_TRACE(commit ? "committed" : "aborted");
        ItemPointerData row;
        InTransaction([&] { row = Insert(rel, 1); });
        ZqPipe changed, release;
        pid_t changer = Backend([&] {
            StartTransactionCommand();
            Report(GetCurrentTransactionId());
            Update(rel, row, 2);
            changed.signal();
            release.wait();
            if (commit)
                CommitTransactionCommand();
            else
                AbortCurrentTransaction();
            return 0;
        });
        ASSERT_TRUE(changed.wait());
        pid_t deleter = Backend([&] {
            StartTransactionCommand();
            ItemPointerData ctid;
            TransactionId xmax = InvalidTransactionId;
            HeapTupleUpdateResult r =
                heap_delete(rel, &row, &ctid, &xmax, GetCurrentCommandId(), InvalidSnapshot, true);
            Report(r);
            Report(xmax);
            CommitTransactionCommand();
            return 0;
        });
        // Without waiting the answer is "being updated".
        StartTransactionCommand();
        ItemPointerData ctid;
        TransactionId xmax;
        EXPECT_EQ(
            heap_delete(rel, &row, &ctid, &xmax, GetCurrentCommandId(), InvalidSnapshot, false),
            HeapTupleBeingUpdated);
        AbortCurrentTransaction();
        release.signal();
        EXPECT_EQ(WaitChild(changer), 0);
        EXPECT_EQ(WaitChild(deleter), 0);
        std::vector<uint32> got = Reported();
        ASSERT_EQ(got.size(), 3u);
        if (commit) {
            EXPECT_EQ(got[1], uint32(HeapTupleUpdated));
            EXPECT_EQ(got[2], got[0]) << "the updater's xid";
        } else {
            EXPECT_EQ(got[1], uint32(HeapTupleMayBeUpdated));
        }
    }
}

// Shared row locks of several transactions make a multixact that grows;
// an exclusive locker waits for every member; NOWAIT fails at once.
TEST_F(HeapAccessTest, RowLocksAndMultixacts)
{
    Relation rel = CreateTable(16392);
    ItemPointerData row;
    InTransaction([&] { row = Insert(rel, 1); });

    auto lock = [&](LockTupleMode mode) {
        LockOutcome out = LockRow(rel, row, mode);
        EXPECT_EQ(out.result, HeapTupleMayBeUpdated);
        return std::pair{out.infomask, out.xmax};
    };

    // Three shared lockers, each holding on until released.
    ZqPipe locked[3], release[3];
    pid_t lockers[3];
    TransactionId xids[3];
    for (int i = 0; i < 3; i++) {
        lockers[i] = Backend([&, i] {
            StartTransactionCommand();
            Report(GetCurrentTransactionId());
            auto [infomask, locker] = lock(LockTupleShared);
            Report(infomask);
            Report(locker);
            locked[i].signal();
            release[i].wait();
            CommitTransactionCommand();
            return 0;
        });
        ASSERT_TRUE(locked[i].wait());
        std::vector<uint32> got = Reported();
        ASSERT_EQ(got.size(), 3u);
        xids[i] = got[0];
        EXPECT_TRUE(got[1] & TUP_XMAX_SHARED_LOCK);
        EXPECT_EQ((got[1] & TUP_XMAX_IS_MULTI) != 0, i > 0);
        if (i == 0) {
            EXPECT_EQ(got[2], xids[0]);
            continue;
        }
        TransactionId *members;
        StartTransactionCommand();
        int n = GetMultiXactIdMembers(got[2], &members);
        // The members array lives in the transaction's memory: copy it
        // before the commit frees that.
        std::vector<TransactionId> have(members, members + std::max(n, 0));
        CommitTransactionCommand();
        ASSERT_EQ(n, i + 1);
        std::sort(have.begin(), have.end());
        EXPECT_EQ(have, std::vector<TransactionId>(xids, xids + i + 1));
    }

    // An exclusive lock with NOWAIT fails at once.
    StartTransactionCommand();
    EXPECT_ZQ_ERROR(LockRow(rel, row, LockTupleExclusive, true), ERRCODE_LOCK_NOT_AVAILABLE,
                    "could not obtain lock on row in relation \"t16392\"");
    AbortCurrentTransaction();

    // A waiting exclusive locker gets the row only when all three ended.
    pid_t exclusive = Backend([&] {
        StartTransactionCommand();
        auto [infomask, locker] = lock(LockTupleExclusive);
        int ended = 0;
        for (TransactionId x : xids)
            ended += !TransactionIdIsInProgress(x);
        Report(ended);
        Report(infomask);
        Report(locker == GetCurrentTransactionId());
        CommitTransactionCommand();
        return 0;
    });
    for (int i = 0; i < 3; i++) {
        release[i].signal();
        EXPECT_EQ(WaitChild(lockers[i]), 0);
    }
    EXPECT_EQ(WaitChild(exclusive), 0);
    std::vector<uint32> got = Reported();
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0], 3u);
    EXPECT_TRUE(got[1] & TUP_XMAX_EXCL_LOCK);
    EXPECT_FALSE(got[1] & (TUP_XMAX_IS_MULTI | TUP_XMAX_SHARED_LOCK));
    EXPECT_EQ(got[2], 1u);

    // A transaction holding the exclusive lock that asks for a shared one
    // keeps the exclusive lock.
    StartTransactionCommand();
    auto [first, by1] = lock(LockTupleExclusive);
    auto [second, by2] = lock(LockTupleShared);
    EXPECT_TRUE(second & TUP_XMAX_EXCL_LOCK);
    EXPECT_FALSE(second & (TUP_XMAX_SHARED_LOCK | TUP_XMAX_IS_MULTI));
    EXPECT_EQ(by2, by1);
    CommitTransactionCommand();
    (void)first;
}

} // namespace
