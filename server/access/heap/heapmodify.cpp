/*
 * Changing heap rows under multi-version rules: insert, delete, update and
 * row locks (SELECT FOR UPDATE / FOR SHARE), and their catalog variants.
 *
 * Every change of a row happens under the exclusive content lock of its
 * page, and its WAL record is written in the same critical section
 * (temporary relations write none).  Waiting for another transaction never
 * holds a page lock: the page is unlocked, the wait happens on the
 * transaction's (or multixact's) lock, and the row is examined again after
 * re-locking, from the start when its xmax changed meanwhile.  The first
 * wait also takes the heavyweight lock on the row's tid and keeps it until
 * the operation ends, so waiters are served in arrival order.
 *
 * Flag words: a new version keeps only its layout bits and gets
 * TUP_XMAX_INVALID (and TUP_UPDATED when made by an update); a deleted,
 * updated or locked version keeps its layout bits, its xmin hints and
 * TUP_UPDATED (KEEP_ON_XMAX_CHANGE) and gets the new xmax.
 */
#include "server/access/heap/heapam.h"

#include "server/access/heap/heapxlog.h"
#include "server/access/heap/hio.h"
#include "server/access/heap/tuptoaster.h"
#include "server/catalog/catalog.h"
#include "server/catalog/catalog_ids.h"
#include "server/catalog/inval.h"
#include "server/foundation/elog.h"
#include "server/foundation/miscadmin.h"
#include "server/storage/lmgr/lmgr.h"
#include "server/storage/procarray.h"
#include "server/transam/multixact.h"
#include "server/transam/transam.h"
#include "server/transam/xact.h"

namespace
{

constexpr uint16 KEEP_ON_XMAX_CHANGE = 0x233F;

bool collecting(const TabStatEntry *stats)
{
    return zqstat_collect_tuplelevel && stats != nullptr;
}

/* Points tp at the row at tid on the locked page of buffer. */
void locate_row(Relation relation, Buffer buffer, ItemPointer tid, HeapTuple tp)
{
    Page page = BufferGetPage(buffer);
    OffsetNumber offnum = ItemPointerGetOffsetNumber(tid);
    Assert(offnum >= FirstOffsetNumber && offnum <= PageGetMaxOffsetNumber(page));
    ItemId lp = PageGetItemId(page, offnum);
    tp->t_datamcxt = nullptr;
    tp->t_data = (HeapTupleHeader)PageGetItem(page, lp);
    tp->t_len = ItemIdGetLength(lp);
    tp->t_self = *tid;
    tp->t_tableOid = RelationGetRelid(relation);
}

/* The header of a new row version of this transaction's command. */
void set_new_version_header(Relation relation, HeapTuple tup, TransactionId xid, CommandId cid,
                            uint16 flags)
{
    HeapTupleHeader td = tup->t_data;
    td->t_infomask &= HEAP_LAYOUT_MASK;
    td->t_infomask |= flags;
    HeapTupleHeaderSetXmin(td, xid);
    HeapTupleHeaderSetCmin(td, cid);
    HeapTupleHeaderSetXmax(td, InvalidTransactionId);
    HeapTupleHeaderSetCmax(td, FirstCommandId);
    tup->t_tableOid = RelationGetRelid(relation);
}

/* Marks an existing version as deleted or updated by this command. */
void set_deleter(HeapTupleHeader td, TransactionId xid, CommandId cid)
{
    td->t_infomask &= KEEP_ON_XMAX_CHANGE;
    HeapTupleHeaderSetXmax(td, xid);
    HeapTupleHeaderSetCmax(td, cid);
}

/* Stamps a changed page with its WAL record. */
void stamp_page(Buffer buffer, XLogRecPtr recptr)
{
    Page page = BufferGetPage(buffer);
    PageSetLSN(page, recptr);
    PageSetTLI(page, ThisTimeLineID);
}

/* After waiting for transaction xwait: records its outcome as a hint
 * unless one is there already. */
void hint_xmax_outcome(HeapTupleHeader td, TransactionId xwait, Buffer buffer)
{
    if (td->t_infomask & (TUP_XMAX_COMMITTED | TUP_XMAX_INVALID))
        return;
    td->t_infomask |= TransactionIdDidCommit(xwait) ? TUP_XMAX_COMMITTED : TUP_XMAX_INVALID;
    SetBufferCommitInfoNeedsSave(buffer);
}

/* After a wait: the row may be changed when the waited-for transaction
 * aborted or only locked it. */
HeapTupleUpdateResult decide_after_wait(const HeapTupleHeaderData *td)
{
    return (td->t_infomask & (TUP_XMAX_INVALID | TUP_IS_LOCKED)) ? HeapTupleMayBeUpdated
                                                                 : HeapTupleUpdated;
}

/* Whether xmax still names the one that was waited for. */
bool same_xmax(const HeapTupleHeaderData *td, TransactionId xwait, bool wasMulti)
{
    bool isMulti = (td->t_infomask & TUP_XMAX_IS_MULTI) != 0;
    return isMulti == wasMulti && HeapTupleHeaderGetXmax(td) == xwait;
}

[[noreturn]] void invisible_row(Buffer buffer, const char *msg)
{
    LockBuffer(buffer, BUF_UNLOCK);
    ReleaseBuffer(buffer);
    elog(ERROR, "%s", msg);
}

/*
 * The update test of the row tp on its exclusively locked buffer, for a
 * delete or update: an invisible row is an ERROR; a row being changed by
 * another transaction is waited for when wait is set (taking the tuple
 * lock on the first wait) and the test decided after the wait.  The buffer
 * is exclusively locked again on return.
 */
HeapTupleUpdateResult test_for_change(Relation relation, HeapTuple tp, Buffer buffer, CommandId cid,
                                      bool wait, bool *have_tuple_lock, const char *invisible_msg)
{
    for (;;) {
        HeapTupleUpdateResult result = HeapTupleSatisfiesUpdate(tp->t_data, cid, buffer);
        if (result == HeapTupleInvisible)
            invisible_row(buffer, invisible_msg);
        if (result != HeapTupleBeingUpdated || !wait)
            return result;

        TransactionId xwait = HeapTupleHeaderGetXmax(tp->t_data);
        bool isMulti = (tp->t_data->t_infomask & TUP_XMAX_IS_MULTI) != 0;
        LockBuffer(buffer, BUF_UNLOCK);
        if (!*have_tuple_lock) {
            LockTuple(&relation->lockInfo, &tp->t_self, ExclusiveLock);
            *have_tuple_lock = true;
        }
        if (isMulti)
            MultiXactIdWait(xwait);
        else
            XactLockTableWait(xwait);
        LockBuffer(buffer, BUF_EXCLUSIVE);
        if (!same_xmax(tp->t_data, xwait, isMulti))
            continue;
        if (!isMulti)
            hint_xmax_outcome(tp->t_data, xwait, buffer);
        return decide_after_wait(tp->t_data);
    }
}

/* Ends an insertion whose row was just put on the exclusively locked
 * buffer inside a critical section: its WAL record, the end of the
 * critical section, the page let go. */
void finish_insert(Relation relation, Buffer buffer, HeapTuple heaptup, bool use_wal)
{
    if (relation->isTemp)
        MyXactMadeTempRelUpdate = true;
    else if (use_wal)
        stamp_page(buffer, log_heap_insert(relation, buffer, heaptup));
    END_CRIT_SECTION();

    /* Taking a shared buffer's content lock exclusively marked it dirty,
     * and no write can clear that before the lock is let go; a write that
     * starts after it includes the new row.  So a shared page is only let
     * go here (a local one has no lock and is marked now). */
    LockBuffer(buffer, BUF_UNLOCK);
    if (BufferIsLocal(buffer))
        WriteBuffer(buffer);
    else
        ReleaseBuffer(buffer);
    CacheInvalidateHeapTuple(relation, heaptup);
    if (collecting(relation->statInfo))
        relation->statInfo->tuples_inserted++;
}

/* The concurrency result of a delete or update after the cross-check: a
 * row the crosscheck snapshot does not see counts as updated. */
HeapTupleUpdateResult crosscheck_result(HeapTupleUpdateResult result, HeapTuple tp,
                                        Snapshot crosscheck, Buffer buffer)
{
    if (crosscheck != InvalidSnapshot && result == HeapTupleMayBeUpdated &&
        !HeapTupleSatisfiesSnapshot(tp->t_data, crosscheck, buffer))
        return HeapTupleUpdated;
    return result;
}

/* Gives up a change that cannot proceed: the newer version and its maker
 * go to the caller; buffer and tuple lock are let go. */
HeapTupleUpdateResult give_up(Relation relation, HeapTuple tp, Buffer buffer, ItemPointer ctid,
                              TransactionId *update_xmax, bool have_tuple_lock,
                              HeapTupleUpdateResult result)
{
    *ctid = tp->t_data->t_ctid;
    *update_xmax = HeapTupleHeaderGetXmax(tp->t_data);
    LockBuffer(buffer, BUF_UNLOCK);
    ReleaseBuffer(buffer);
    if (have_tuple_lock)
        UnlockTuple(&relation->lockInfo, &tp->t_self, ExclusiveLock);
    return result;
}

/* What a delete or update found at the row it was asked to change. */
struct ChangeTarget {
    Buffer buffer; /* pinned and exclusively locked when the change may go on */
    HeapTupleData tuple;
    bool have_tuple_lock;
};

/*
 * Reads and locks the row at tid for a delete or update and decides whether
 * it may be changed (waiting for a concurrent changer when wait is set).
 * Anything but HeapTupleMayBeUpdated has been given up already, with the
 * newer version reported through ctid and update_xmax.
 */
HeapTupleUpdateResult start_change(Relation relation, ItemPointer tid, ChangeTarget *target,
                                   ItemPointer ctid, TransactionId *update_xmax, CommandId cid,
                                   Snapshot crosscheck, bool wait, const char *invisible_msg)
{
    target->buffer = ReadBuffer(relation, ItemPointerGetBlockNumber(tid));
    LockBuffer(target->buffer, BUF_EXCLUSIVE);
    locate_row(relation, target->buffer, tid, &target->tuple);
    target->have_tuple_lock = false;
    HeapTupleUpdateResult result = test_for_change(relation, &target->tuple, target->buffer, cid,
                                                   wait, &target->have_tuple_lock, invisible_msg);
    result = crosscheck_result(result, &target->tuple, crosscheck, target->buffer);
    if (result != HeapTupleMayBeUpdated)
        return give_up(relation, &target->tuple, target->buffer, ctid, update_xmax,
                       target->have_tuple_lock, result);
    return result;
}

} // namespace

/* ---- Insert ---- */

Oid heap_insert(Relation relation, HeapTuple tup, CommandId cid, bool use_wal, bool use_fsm,
                Buffer *keep)
{
    TransactionId xid = GetCurrentTransactionId();
    if (relation->classRow->relhasoids) {
        if (!OidIsValid(HeapTupleGetOid(tup)))
            HeapTupleSetOid(tup, GetNewOid(relation));
    } else {
        Assert(!(tup->t_data->t_infomask & HEAP_HASOID));
    }
    set_new_version_header(relation, tup, xid, cid, TUP_XMAX_INVALID);

    HeapTuple heaptup = tup;
    if (HeapTupleHasExternal(tup) || MAXALIGN(tup->t_len) > TOAST_TUPLE_THRESHOLD)
        heaptup = toast_insert_or_update(relation, tup, nullptr);

    Buffer buffer =
        RelationGetBufferForTuple(relation, heaptup->t_len, InvalidBuffer, use_fsm, keep);

    START_CRIT_SECTION();
    RelationPutHeapTuple(relation, buffer, heaptup);
    finish_insert(relation, buffer, heaptup, use_wal);

    if (heaptup != tup) {
        tup->t_self = heaptup->t_self;
        heap_freetuple(heaptup);
    }
    return HeapTupleGetOid(tup);
}

bool heap_insert_values(Relation relation, TupleDesc tupleDesc, Datum *values, bool *isnull,
                        CommandId cid, Buffer *keep, ItemPointer tid)
{
    /* Rows with oids, catalog rows (their cache invalidation reads the row
     * after the page is let go) and rows for the toaster take heap_insert. */
    if (relation->classRow->relhasoids || IsSystemRelation(relation))
        return false;
    Size len = heap_form_tuple_length(tupleDesc, values, isnull);
    if (len == 0 || MAXALIGN(len) > TOAST_TUPLE_THRESHOLD)
        return false;

    TransactionId xid = GetCurrentTransactionId();
    Buffer buffer = RelationGetBufferForTuple(relation, len, InvalidBuffer, true, keep);

    START_CRIT_SECTION();
    HeapTupleData tup;
    tup.t_datamcxt = nullptr;
    tup.t_len = uint32(len);
    tup.t_data = RelationReserveHeapTuple(relation, buffer, nullptr, len, &tup.t_self);
    heap_form_tuple_at(tupleDesc, values, isnull, tup.t_data, len);
    set_new_version_header(relation, &tup, xid, cid, TUP_XMAX_INVALID);
    tup.t_data->t_ctid = tup.t_self;
    finish_insert(relation, buffer, &tup, true);
    *tid = tup.t_self;
    return true;
}

Oid simple_heap_insert(Relation relation, HeapTuple tup)
{
    return heap_insert(relation, tup, GetCurrentCommandId(), true, true);
}

/* ---- Delete ---- */

HeapTupleUpdateResult heap_delete(Relation relation, ItemPointer tid, ItemPointer ctid,
                                  TransactionId *update_xmax, CommandId cid, Snapshot crosscheck,
                                  bool wait)
{
    TransactionId xid = GetCurrentTransactionId();
    ChangeTarget target;
    HeapTupleUpdateResult result =
        start_change(relation, tid, &target, ctid, update_xmax, cid, crosscheck, wait,
                     "attempted to delete invisible tuple");
    if (result != HeapTupleMayBeUpdated)
        return result;
    Buffer buffer = target.buffer;
    HeapTuple tp = &target.tuple;

    START_CRIT_SECTION();
    set_deleter(tp->t_data, xid, cid);
    tp->t_data->t_ctid = tp->t_self;
    if (relation->isTemp)
        MyXactMadeTempRelUpdate = true;
    else
        stamp_page(buffer, log_heap_delete(relation, buffer, &tp->t_self));
    END_CRIT_SECTION();

    LockBuffer(buffer, BUF_UNLOCK);
    /* The out-of-line values go while the pin keeps the row readable. */
    if (HeapTupleHasExternal(tp))
        toast_delete(relation, tp);
    CacheInvalidateHeapTuple(relation, tp);
    WriteBuffer(buffer);
    if (target.have_tuple_lock)
        UnlockTuple(&relation->lockInfo, &tp->t_self, ExclusiveLock);
    if (collecting(relation->statInfo))
        relation->statInfo->tuples_deleted++;
    return HeapTupleMayBeUpdated;
}

/* Turns the outcome of a catalog change into errors. */
static void check_simple_result(HeapTupleUpdateResult result, const char *what)
{
    switch (result) {
    case HeapTupleMayBeUpdated:
        return;
    case HeapTupleSelfUpdated:
        elog(ERROR, "tuple already updated by self");
    case HeapTupleUpdated:
        elog(ERROR, "tuple concurrently updated");
    default:
        elog(ERROR, "unrecognized %s status: %u", what, (unsigned)result);
    }
}

void simple_heap_delete(Relation relation, ItemPointer tid)
{
    ItemPointerData ctid;
    TransactionId update_xmax;
    check_simple_result(heap_delete(relation, tid, &ctid, &update_xmax, GetCurrentCommandId(),
                                    InvalidSnapshot, true),
                        "heap_delete");
}

/* ---- Update ---- */

HeapTupleUpdateResult heap_update(Relation relation, ItemPointer otid, HeapTuple newtup,
                                  ItemPointer ctid, TransactionId *update_xmax, CommandId cid,
                                  Snapshot crosscheck, bool wait)
{
    TransactionId xid = GetCurrentTransactionId();
    ChangeTarget target;
    HeapTupleUpdateResult result =
        start_change(relation, otid, &target, ctid, update_xmax, cid, crosscheck, wait,
                     "attempted to update invisible tuple");
    if (result != HeapTupleMayBeUpdated)
        return result;
    Buffer buffer = target.buffer;
    HeapTupleData &oldtup = target.tuple;

    if (relation->classRow->relhasoids)
        HeapTupleSetOid(newtup, HeapTupleGetOid(&oldtup));
    else
        Assert(!(newtup->t_data->t_infomask & HEAP_HASOID));
    set_new_version_header(relation, newtup, xid, cid, TUP_XMAX_INVALID | TUP_UPDATED);

    bool need_toast = HeapTupleHasExternal(&oldtup) || HeapTupleHasExternal(newtup) ||
                      MAXALIGN(newtup->t_len) > TOAST_TUPLE_THRESHOLD;
    Size pagefree = PageGetFreeSpace(BufferGetPage(buffer));
    Size newtupsize = MAXALIGN(newtup->t_len);
    HeapTuple heaptup = newtup;
    Buffer newbuf = buffer;
    bool already_marked = false;

    if (need_toast || newtupsize > pagefree) {
        /* Mark the old version before letting the lock go, so that others
         * see it being updated by this transaction meanwhile. */
        set_deleter(oldtup.t_data, xid, cid);
        oldtup.t_data->t_ctid = oldtup.t_self;
        already_marked = true;
        LockBuffer(buffer, BUF_UNLOCK);

        if (need_toast) {
            heaptup = toast_insert_or_update(relation, newtup, &oldtup);
            newtupsize = MAXALIGN(heaptup->t_len);
        }
        if (newtupsize > pagefree) {
            newbuf = RelationGetBufferForTuple(relation, heaptup->t_len, buffer, true);
        } else {
            LockBuffer(buffer, BUF_EXCLUSIVE);
            if (newtupsize > PageGetFreeSpace(BufferGetPage(buffer))) {
                LockBuffer(buffer, BUF_UNLOCK);
                newbuf = RelationGetBufferForTuple(relation, heaptup->t_len, buffer, true);
            }
        }
    }

    START_CRIT_SECTION();
    RelationPutHeapTuple(relation, newbuf, heaptup);
    if (!already_marked)
        set_deleter(oldtup.t_data, xid, cid);
    oldtup.t_data->t_ctid = heaptup->t_self;
    if (relation->isTemp) {
        MyXactMadeTempRelUpdate = true;
    } else {
        XLogRecPtr recptr =
            log_heap_update(relation, buffer, oldtup.t_self, newbuf, heaptup, false);
        if (newbuf != buffer)
            stamp_page(newbuf, recptr);
        stamp_page(buffer, recptr);
    }
    END_CRIT_SECTION();

    if (newbuf != buffer)
        LockBuffer(newbuf, BUF_UNLOCK);
    LockBuffer(buffer, BUF_UNLOCK);
    CacheInvalidateHeapTuple(relation, &oldtup);
    if (newbuf != buffer)
        WriteBuffer(newbuf);
    WriteBuffer(buffer);
    CacheInvalidateHeapTuple(relation, heaptup);
    if (target.have_tuple_lock)
        UnlockTuple(&relation->lockInfo, &oldtup.t_self, ExclusiveLock);
    if (collecting(relation->statInfo))
        relation->statInfo->tuples_updated++;

    if (heaptup != newtup) {
        newtup->t_self = heaptup->t_self;
        heap_freetuple(heaptup);
    }
    return HeapTupleMayBeUpdated;
}

void simple_heap_update(Relation relation, ItemPointer otid, HeapTuple tup)
{
    ItemPointerData ctid;
    TransactionId update_xmax;
    check_simple_result(heap_update(relation, otid, tup, &ctid, &update_xmax, GetCurrentCommandId(),
                                    InvalidSnapshot, true),
                        "heap_update");
}

/* ---- Row locks ---- */

namespace
{

[[noreturn]] void row_lock_not_available(Relation relation)
{
    ereport(ERROR, (errcode(ERRCODE_LOCK_NOT_AVAILABLE),
                    errmsg("could not obtain lock on row in relation \"%s\"",
                           RelationGetRelationName(relation))));
}

/*
 * The update test of a row to be locked, always waiting for a concurrent
 * changer (or, with nowait, failing at once).  A shared locker does not
 * wait for other shared lockers.
 */
HeapTupleUpdateResult test_for_lock(Relation relation, HeapTuple tuple, Buffer buffer,
                                    CommandId cid, LockTupleMode mode, bool nowait,
                                    LockMode tuple_lock_type, bool *have_tuple_lock)
{
    for (;;) {
        HeapTupleUpdateResult result = HeapTupleSatisfiesUpdate(tuple->t_data, cid, buffer);
        if (result == HeapTupleInvisible)
            invisible_row(buffer, "attempted to lock invisible tuple");
        if (result != HeapTupleBeingUpdated)
            return result;

        TransactionId xwait = HeapTupleHeaderGetXmax(tuple->t_data);
        uint16 infomask = tuple->t_data->t_infomask;
        LockBuffer(buffer, BUF_UNLOCK);
        if (!*have_tuple_lock) {
            if (!nowait)
                LockTuple(&relation->lockInfo, &tuple->t_self, tuple_lock_type);
            else if (!ConditionalLockTuple(&relation->lockInfo, &tuple->t_self, tuple_lock_type))
                row_lock_not_available(relation);
            *have_tuple_lock = true;
        }

        if (mode == LockTupleShared && (infomask & TUP_XMAX_SHARED_LOCK)) {
            /* Other shared lockers do not conflict. */
            LockBuffer(buffer, BUF_EXCLUSIVE);
            if (!(tuple->t_data->t_infomask & TUP_XMAX_SHARED_LOCK))
                continue;
        } else if (infomask & TUP_XMAX_IS_MULTI) {
            if (!nowait)
                MultiXactIdWait(xwait);
            else if (!ConditionalMultiXactIdWait(xwait))
                row_lock_not_available(relation);
            LockBuffer(buffer, BUF_EXCLUSIVE);
            if (!same_xmax(tuple->t_data, xwait, true))
                continue;
        } else {
            if (!nowait)
                XactLockTableWait(xwait);
            else if (!ConditionalXactLockTableWait(xwait))
                row_lock_not_available(relation);
            LockBuffer(buffer, BUF_EXCLUSIVE);
            if (!same_xmax(tuple->t_data, xwait, false))
                continue;
            hint_xmax_outcome(tuple->t_data, xwait, buffer);
        }
        return decide_after_wait(tuple->t_data);
    }
}

/*
 * The new xmax of a shared lock and the flag bits that go with it: this
 * transaction alone, or a multixact joining the lockers still running; an
 * exclusive lock this transaction already holds stays exclusive.
 */
TransactionId shared_locker(const HeapTupleHeaderData *td, TransactionId xid, uint16 *new_infomask,
                            LockTupleMode *mode)
{
    uint16 old_infomask = td->t_infomask;
    TransactionId xmax = HeapTupleHeaderGetXmax(td);
    MultiXactIdSetOldestMember();
    *new_infomask |= TUP_XMAX_SHARED_LOCK;
    if (old_infomask & (TUP_XMAX_COMMITTED | TUP_XMAX_INVALID))
        return xid;
    if (old_infomask & TUP_XMAX_IS_MULTI) {
        *new_infomask |= TUP_XMAX_IS_MULTI;
        return MultiXactIdExpand(xmax, xid);
    }
    if (!TransactionIdIsInProgress(xmax))
        return xid;
    if (xmax == xid) {
        if (!(old_infomask & TUP_XMAX_SHARED_LOCK)) {
            *new_infomask &= ~TUP_XMAX_SHARED_LOCK;
            *new_infomask |= TUP_XMAX_EXCL_LOCK;
            *mode = LockTupleExclusive;
        }
        return xid;
    }
    *new_infomask |= TUP_XMAX_IS_MULTI;
    return MultiXactIdCreate(xmax, xid);
}

} // namespace

HeapTupleUpdateResult heap_lock_tuple(Relation relation, HeapTuple tuple, Buffer *buffer,
                                      ItemPointer ctid, TransactionId *update_xmax, CommandId cid,
                                      LockTupleMode mode, bool nowait)
{
    ItemPointerData tid = tuple->t_self;
    *buffer = ReadBuffer(relation, ItemPointerGetBlockNumber(&tid));
    LockBuffer(*buffer, BUF_EXCLUSIVE);
    locate_row(relation, *buffer, &tid, tuple);

    LockMode tuple_lock_type = mode == LockTupleShared ? ShareLock : ExclusiveLock;
    bool have_tuple_lock = false;
    HeapTupleUpdateResult result = test_for_lock(relation, tuple, *buffer, cid, mode, nowait,
                                                 tuple_lock_type, &have_tuple_lock);
    if (result != HeapTupleMayBeUpdated) {
        *ctid = tuple->t_data->t_ctid;
        *update_xmax = HeapTupleHeaderGetXmax(tuple->t_data);
        LockBuffer(*buffer, BUF_UNLOCK);
        if (have_tuple_lock)
            UnlockTuple(&relation->lockInfo, &tid, tuple_lock_type);
        return result;
    }

    TransactionId xid = GetCurrentTransactionId();
    uint16 new_infomask = tuple->t_data->t_infomask & KEEP_ON_XMAX_CHANGE;
    if (mode == LockTupleShared)
        xid = shared_locker(tuple->t_data, xid, &new_infomask, &mode);
    else
        new_infomask |= TUP_XMAX_EXCL_LOCK;

    START_CRIT_SECTION();
    HeapTupleHeader td = tuple->t_data;
    td->t_infomask = new_infomask;
    HeapTupleHeaderSetXmax(td, xid);
    HeapTupleHeaderSetCmax(td, cid);
    td->t_ctid = tid;
    if (relation->isTemp)
        MyXactMadeTempRelUpdate = true;
    else
        stamp_page(*buffer,
                   log_heap_lock(relation, *buffer, &tid, xid,
                                 (new_infomask & TUP_XMAX_IS_MULTI) != 0, mode == LockTupleShared));
    END_CRIT_SECTION();

    LockBuffer(*buffer, BUF_UNLOCK);
    WriteNoReleaseBuffer(*buffer);
    if (have_tuple_lock)
        UnlockTuple(&relation->lockInfo, &tid, tuple_lock_type);
    return HeapTupleMayBeUpdated;
}
