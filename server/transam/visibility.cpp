/*
 * Tuple visibility rules (see visibility.h).
 *
 * Each test first settles the inserter (the same steps for all but Toast
 * and Vacuum), then the deleter.  Hints record only facts that can no
 * longer change: xmin committed or invalid, xmax committed or invalid (an
 * aborted deleter, a finished locker, or none).  Concurrent setters holding
 * a share lock on the buffer therefore agree.  A hint is never set while
 * the transaction it describes may still be running.  The last inserter
 * found committed is remembered for the rest of the process's transaction
 * (committed is final), so the rows of one load skip the running
 * transactions and the commit log after the first.
 */
#include "server/transam/visibility.h"

#include "server/storage/proc.h"
#include "server/storage/procarray.h"
#include "server/transam/multixact.h"
#include "server/transam/subtrans.h"
#include "server/transam/transam.h"
#include "server/transam/xact.h"

namespace
{

/* See HintDirtyingDeferred: the buffer whose hints are not marked, and
 * whether any were set on it meanwhile. */
Buffer deferred_buffer = InvalidBuffer;
bool deferred_hints_set = false;

/* The inserter last found committed, and the top-level transaction of this
 * process that found it.  Committed is final, so a later row of the same
 * inserter (a load's rows share one) needs no second look at the running
 * transactions and the commit log; the memo holds for that transaction
 * only, so an id never meets a reuse of its number. */
TransactionId committed_maker = InvalidTransactionId;
TransactionId committed_maker_seen_by = InvalidTransactionId;

/* This process's top-level transaction, 0 when it has none. */
TransactionId own_top_xid(void)
{
    return MyProc != nullptr ? __atomic_load_n(&MyProc->xid, __ATOMIC_RELAXED)
                             : InvalidTransactionId;
}

/* What the inserter rules decided. */
typedef enum InserterVerdict {
    INSERTER_GONE,    /* never visible: aborted, or moved away */
    INSERTER_RUNNING, /* inserted by another running transaction */
    INSERTER_OWN,     /* inserted by the own transaction */
    INSERTER_DONE     /* committed (or a committed move): go on to the deleter */
} InserterVerdict;

void set_hint(HeapTupleHeader tuple, Buffer buffer, uint16 bits)
{
    tuple->t_infomask |= bits;
    if (buffer == deferred_buffer && buffer != InvalidBuffer) {
        deferred_hints_set = true;
        return;
    }
    SetBufferCommitInfoNeedsSave(buffer);
}

bool is_locked(const HeapTupleHeaderData *tuple)
{
    return (tuple->t_infomask & TUP_IS_LOCKED) != 0;
}

/* A VACUUM FULL move off this page: gone once the move committed. */
InserterVerdict moved_off_verdict(HeapTupleHeader tuple, Buffer buffer)
{
    TransactionId xvac = HeapTupleHeaderGetXvac(tuple);
    if (TransactionIdIsCurrentTransactionId(xvac))
        return INSERTER_GONE;
    if (!TransactionIdIsInProgress(xvac)) {
        if (TransactionIdDidCommit(xvac)) {
            set_hint(tuple, buffer, TUP_XMIN_INVALID);
            return INSERTER_GONE;
        }
        set_hint(tuple, buffer, TUP_XMIN_COMMITTED);
    }
    return INSERTER_DONE;
}

/* The row's maker (inserter, or mover onto this page) has finished: it is
 * there if that committed, gone if it aborted or crashed. */
InserterVerdict finished_maker_verdict(HeapTupleHeader tuple, Buffer buffer, TransactionId maker)
{
    if (TransactionIdDidCommit(maker)) {
        set_hint(tuple, buffer, TUP_XMIN_COMMITTED);
        return INSERTER_DONE;
    }
    set_hint(tuple, buffer, TUP_XMIN_INVALID);
    return INSERTER_GONE;
}

/* A VACUUM FULL move onto this page: there once the move committed. */
InserterVerdict moved_in_verdict(HeapTupleHeader tuple, Buffer buffer)
{
    TransactionId xvac = HeapTupleHeaderGetXvac(tuple);
    if (TransactionIdIsCurrentTransactionId(xvac))
        return INSERTER_DONE;
    if (TransactionIdIsInProgress(xvac))
        return INSERTER_GONE;
    return finished_maker_verdict(tuple, buffer, xvac);
}

InserterVerdict check_inserter(HeapTupleHeader tuple, Buffer buffer)
{
    if (tuple->t_infomask & TUP_XMIN_COMMITTED)
        return INSERTER_DONE;
    if (tuple->t_infomask & TUP_XMIN_INVALID)
        return INSERTER_GONE;
    if (tuple->t_infomask & TUP_MOVED_OFF)
        return moved_off_verdict(tuple, buffer);
    if (tuple->t_infomask & TUP_MOVED_IN)
        return moved_in_verdict(tuple, buffer);

    TransactionId xmin = HeapTupleHeaderGetXmin(tuple);
    TransactionId ours = own_top_xid();
    if (xmin == committed_maker && ours == committed_maker_seen_by &&
        TransactionIdIsValid(ours)) {
        set_hint(tuple, buffer, TUP_XMIN_COMMITTED);
        return INSERTER_DONE;
    }
    if (TransactionIdIsCurrentTransactionId(xmin))
        return INSERTER_OWN;
    if (TransactionIdIsInProgress(xmin))
        return INSERTER_RUNNING;
    InserterVerdict verdict = finished_maker_verdict(tuple, buffer, xmin);
    if (verdict == INSERTER_DONE) {
        committed_maker = xmin;
        committed_maker_seen_by = ours;
    }
    return verdict;
}

/* An own insertion whose xmax is not invalid or a lock: was the deleting
 * subtransaction rolled back?  Then the deletion never happened. */
bool own_deleter_aborted(HeapTupleHeader tuple, Buffer buffer)
{
    if (!TransactionIdDidAbort(HeapTupleHeaderGetXmax(tuple)))
        return false;
    set_hint(tuple, buffer, TUP_XMAX_INVALID);
    return true;
}

/* Own insertion, seen from command curcid (Now, Snapshot). */
bool own_insert_visible(HeapTupleHeader tuple, Buffer buffer, CommandId curcid)
{
    if (HeapTupleHeaderGetCmin(tuple) >= curcid)
        return false; /* inserted by this or a later command */
    if ((tuple->t_infomask & TUP_XMAX_INVALID) || is_locked(tuple))
        return true;
    if (own_deleter_aborted(tuple, buffer))
        return true;
    return HeapTupleHeaderGetCmax(tuple) >= curcid; /* deleted by this or a later command */
}

/* Own insertion for Itself and Dirty: visible unless the own transaction
 * deleted it. */
bool own_insert_visible_to_self(HeapTupleHeader tuple, Buffer buffer)
{
    if ((tuple->t_infomask & TUP_XMAX_INVALID) || is_locked(tuple))
        return true;
    return own_deleter_aborted(tuple, buffer);
}

/* An xmax that is no longer running: committed deleter (invisible, hint
 * committed) or aborted deleter / finished locker (visible, hint invalid). */
bool finished_xmax_visible(HeapTupleHeader tuple, Buffer buffer)
{
    if (!is_locked(tuple) && TransactionIdDidCommit(HeapTupleHeaderGetXmax(tuple))) {
        set_hint(tuple, buffer, TUP_XMAX_COMMITTED);
        return false;
    }
    set_hint(tuple, buffer, TUP_XMAX_INVALID);
    return true;
}

/* Deleter rules of Itself and Dirty (dirty: record a running deleter). */
bool deleter_visible_to_self(HeapTupleHeader tuple, Buffer buffer, Snapshot dirty)
{
    if (tuple->t_infomask & TUP_XMAX_INVALID)
        return true;
    if (tuple->t_infomask & TUP_XMAX_COMMITTED)
        return is_locked(tuple);
    if (tuple->t_infomask & TUP_XMAX_IS_MULTI)
        return true;
    TransactionId xmax = HeapTupleHeaderGetXmax(tuple);
    if (TransactionIdIsCurrentTransactionId(xmax))
        return is_locked(tuple);
    if (TransactionIdIsInProgress(xmax)) {
        if (dirty != nullptr)
            dirty->xmax = xmax;
        return true;
    }
    return finished_xmax_visible(tuple, buffer);
}

/* Is xid (from a row of a finished transaction) in the snapshot's running
 * set: at or beyond xmax, or its top-level id listed? */
bool running_in_snapshot(TransactionId xid, Snapshot snapshot)
{
    if (TransactionIdPrecedes(xid, snapshot->xmin))
        return false;
    if (TransactionIdFollowsOrEquals(xid, snapshot->xmax))
        return true;
    TransactionId topXid = SubTransGetTopmostTransaction(xid);
    if (TransactionIdPrecedes(topXid, snapshot->xmin))
        return false;
    for (uint32 i = 0; i < snapshot->xcnt; i++)
        if (TransactionIdEquals(topXid, snapshot->xip[i]))
            return true;
    return false;
}

/* Deleter rules of Update once xmax is known to be a plain xid. */
HeapTupleUpdateResult update_by_xid(HeapTupleHeader tuple, CommandId curcid, Buffer buffer)
{
    TransactionId xmax = HeapTupleHeaderGetXmax(tuple);
    if (TransactionIdIsCurrentTransactionId(xmax)) {
        if (is_locked(tuple))
            return HeapTupleMayBeUpdated;
        return HeapTupleHeaderGetCmax(tuple) >= curcid ? HeapTupleSelfUpdated : HeapTupleInvisible;
    }
    if (TransactionIdIsInProgress(xmax))
        return HeapTupleBeingUpdated;
    if (!is_locked(tuple) && TransactionIdDidCommit(xmax)) {
        set_hint(tuple, buffer, TUP_XMAX_COMMITTED);
        return HeapTupleUpdated;
    }
    set_hint(tuple, buffer, TUP_XMAX_INVALID);
    return HeapTupleMayBeUpdated;
}

/* Vacuum, step 1: the inserter; false with *status set when that decides. */
bool vacuum_inserter_done(HeapTupleHeader tuple, Buffer buffer, HeapTupleVacuumStatus *status)
{
    if (tuple->t_infomask & TUP_XMIN_COMMITTED)
        return true;
    if (tuple->t_infomask & TUP_XMIN_INVALID) {
        *status = HEAPTUPLE_DEAD;
        return false;
    }
    if (tuple->t_infomask & (TUP_MOVED_OFF | TUP_MOVED_IN)) {
        bool movedOff = (tuple->t_infomask & TUP_MOVED_OFF) != 0;
        TransactionId xvac = HeapTupleHeaderGetXvac(tuple);
        if (TransactionIdIsCurrentTransactionId(xvac) || TransactionIdIsInProgress(xvac)) {
            *status = movedOff ? HEAPTUPLE_DELETE_IN_PROGRESS : HEAPTUPLE_INSERT_IN_PROGRESS;
            return false;
        }
        /* A committed move off, or an undone move in, leaves a dead row. */
        bool gone = TransactionIdDidCommit(xvac) == movedOff;
        set_hint(tuple, buffer, gone ? TUP_XMIN_INVALID : TUP_XMIN_COMMITTED);
        *status = HEAPTUPLE_DEAD;
        return !gone;
    }

    TransactionId xmin = HeapTupleHeaderGetXmin(tuple);
    if (TransactionIdIsInProgress(xmin)) {
        bool deleted = !(tuple->t_infomask & TUP_XMAX_INVALID) && !is_locked(tuple);
        *status = deleted ? HEAPTUPLE_DELETE_IN_PROGRESS : HEAPTUPLE_INSERT_IN_PROGRESS;
        return false;
    }
    *status = HEAPTUPLE_DEAD;
    return finished_maker_verdict(tuple, buffer, xmin) == INSERTER_DONE;
}

} // namespace

bool HeapTupleSatisfiesItself(HeapTupleHeader tuple, Buffer buffer)
{
    switch (check_inserter(tuple, buffer)) {
    case INSERTER_GONE:
    case INSERTER_RUNNING:
        return false;
    case INSERTER_OWN:
        return own_insert_visible_to_self(tuple, buffer);
    case INSERTER_DONE:
        break;
    }
    return deleter_visible_to_self(tuple, buffer, nullptr);
}

bool HeapTupleSatisfiesNow(HeapTupleHeader tuple, Buffer buffer)
{
    CommandId curcid = GetCurrentCommandId();
    switch (check_inserter(tuple, buffer)) {
    case INSERTER_GONE:
    case INSERTER_RUNNING:
        return false;
    case INSERTER_OWN:
        return own_insert_visible(tuple, buffer, curcid);
    case INSERTER_DONE:
        break;
    }

    if (tuple->t_infomask & TUP_XMAX_INVALID)
        return true;
    if (tuple->t_infomask & TUP_XMAX_COMMITTED)
        return is_locked(tuple);
    if (tuple->t_infomask & TUP_XMAX_IS_MULTI)
        return true;
    TransactionId xmax = HeapTupleHeaderGetXmax(tuple);
    if (TransactionIdIsCurrentTransactionId(xmax))
        return is_locked(tuple) || HeapTupleHeaderGetCmax(tuple) >= curcid;
    if (TransactionIdIsInProgress(xmax))
        return true;
    return finished_xmax_visible(tuple, buffer);
}

bool HeapTupleSatisfiesToast(HeapTupleHeader tuple, Buffer buffer)
{
    if (tuple->t_infomask & TUP_XMIN_COMMITTED)
        return true;
    if (tuple->t_infomask & TUP_XMIN_INVALID)
        return false;
    if (!(tuple->t_infomask & (TUP_MOVED_OFF | TUP_MOVED_IN)))
        return true;

    bool movedOff = (tuple->t_infomask & TUP_MOVED_OFF) != 0;
    TransactionId xvac = HeapTupleHeaderGetXvac(tuple);
    /* Until the move ends, the mover sees the new place and others the old. */
    if (TransactionIdIsCurrentTransactionId(xvac))
        return !movedOff;
    if (TransactionIdIsInProgress(xvac))
        return movedOff;
    bool visible = TransactionIdDidCommit(xvac) != movedOff;
    set_hint(tuple, buffer, visible ? TUP_XMIN_COMMITTED : TUP_XMIN_INVALID);
    return visible;
}

bool HeapTupleSatisfiesDirty(HeapTupleHeader tuple, Buffer buffer)
{
    SnapshotDirty->xmin = SnapshotDirty->xmax = InvalidTransactionId;
    switch (check_inserter(tuple, buffer)) {
    case INSERTER_GONE:
        return false;
    case INSERTER_RUNNING:
        /* The caller waits for the inserter; xmax is not looked at. */
        SnapshotDirty->xmin = HeapTupleHeaderGetXmin(tuple);
        return true;
    case INSERTER_OWN:
        return own_insert_visible_to_self(tuple, buffer);
    case INSERTER_DONE:
        break;
    }
    return deleter_visible_to_self(tuple, buffer, SnapshotDirty);
}

bool HeapTupleSatisfiesSnapshot(HeapTupleHeader tuple, Snapshot snapshot, Buffer buffer)
{
    switch (check_inserter(tuple, buffer)) {
    case INSERTER_GONE:
    case INSERTER_RUNNING:
        return false;
    case INSERTER_OWN:
        return own_insert_visible(tuple, buffer, snapshot->curcid);
    case INSERTER_DONE:
        break;
    }

    /* The inserter must have finished before the snapshot was taken. */
    if (running_in_snapshot(HeapTupleHeaderGetXmin(tuple), snapshot))
        return false;

    if ((tuple->t_infomask & TUP_XMAX_INVALID) || is_locked(tuple))
        return true;
    if (tuple->t_infomask & TUP_XMAX_IS_MULTI)
        return true;

    TransactionId xmax = HeapTupleHeaderGetXmax(tuple);
    if (!(tuple->t_infomask & TUP_XMAX_COMMITTED)) {
        if (TransactionIdIsCurrentTransactionId(xmax))
            return HeapTupleHeaderGetCmax(tuple) >= snapshot->curcid;
        if (TransactionIdIsInProgress(xmax))
            return true;
        if (!TransactionIdDidCommit(xmax)) {
            set_hint(tuple, buffer, TUP_XMAX_INVALID);
            return true;
        }
        set_hint(tuple, buffer, TUP_XMAX_COMMITTED);
    }
    /* A committed deletion hides the row only if it is in the snapshot's
     * past. */
    return running_in_snapshot(xmax, snapshot);
}

HeapTupleUpdateResult HeapTupleSatisfiesUpdate(HeapTupleHeader tuple, CommandId curcid,
                                               Buffer buffer)
{
    switch (check_inserter(tuple, buffer)) {
    case INSERTER_GONE:
    case INSERTER_RUNNING:
        return HeapTupleInvisible;
    case INSERTER_OWN:
        if (HeapTupleHeaderGetCmin(tuple) >= curcid)
            return HeapTupleInvisible; /* inserted after the scan started */
        if ((tuple->t_infomask & TUP_XMAX_INVALID) || is_locked(tuple))
            return HeapTupleMayBeUpdated;
        if (own_deleter_aborted(tuple, buffer))
            return HeapTupleMayBeUpdated;
        return HeapTupleHeaderGetCmax(tuple) >= curcid ? HeapTupleSelfUpdated : HeapTupleInvisible;
    case INSERTER_DONE:
        break;
    }

    if (tuple->t_infomask & TUP_XMAX_INVALID)
        return HeapTupleMayBeUpdated;
    if (tuple->t_infomask & TUP_XMAX_COMMITTED)
        return is_locked(tuple) ? HeapTupleMayBeUpdated : HeapTupleUpdated;
    if (tuple->t_infomask & TUP_XMAX_IS_MULTI) {
        if (MultiXactIdIsRunning(HeapTupleHeaderGetXmax(tuple)))
            return HeapTupleBeingUpdated;
        set_hint(tuple, buffer, TUP_XMAX_INVALID);
        return HeapTupleMayBeUpdated;
    }
    return update_by_xid(tuple, curcid, buffer);
}

HeapTupleVacuumStatus HeapTupleSatisfiesVacuum(HeapTupleHeader tuple, TransactionId OldestXmin,
                                               Buffer buffer)
{
    HeapTupleVacuumStatus status;
    if (!vacuum_inserter_done(tuple, buffer, &status))
        return status;

    if (tuple->t_infomask & TUP_XMAX_INVALID)
        return HEAPTUPLE_LIVE;

    TransactionId xmax = HeapTupleHeaderGetXmax(tuple);
    if (is_locked(tuple)) {
        /* A locker never makes a row dead; forget it once it has ended. */
        if (!(tuple->t_infomask & TUP_XMAX_COMMITTED)) {
            bool running = (tuple->t_infomask & TUP_XMAX_IS_MULTI)
                               ? MultiXactIdIsRunning(xmax)
                               : TransactionIdIsInProgress(xmax);
            if (!running)
                set_hint(tuple, buffer, TUP_XMAX_INVALID);
        }
        return HEAPTUPLE_LIVE;
    }
    if (tuple->t_infomask & TUP_XMAX_IS_MULTI)
        return HEAPTUPLE_LIVE;

    if (!(tuple->t_infomask & TUP_XMAX_COMMITTED)) {
        if (TransactionIdIsInProgress(xmax))
            return HEAPTUPLE_DELETE_IN_PROGRESS;
        if (!TransactionIdDidCommit(xmax)) {
            set_hint(tuple, buffer, TUP_XMAX_INVALID);
            return HEAPTUPLE_LIVE;
        }
        set_hint(tuple, buffer, TUP_XMAX_COMMITTED);
    }

    /* Inserted and deleted by one transaction, and no older version points
     * at it: nobody ever saw it. */
    if (TransactionIdEquals(xmax, HeapTupleHeaderGetXmin(tuple)) &&
        !(tuple->t_infomask & TUP_UPDATED))
        return HEAPTUPLE_DEAD;
    if (TransactionIdPrecedes(xmax, OldestXmin))
        return HEAPTUPLE_DEAD;
    return HEAPTUPLE_RECENTLY_DEAD;
}

void DeferHintDirtying(Buffer buffer)
{
    deferred_buffer = buffer;
    deferred_hints_set = false;
}

bool EndHintDirtyingDeferral(void)
{
    bool set = deferred_hints_set;
    deferred_buffer = InvalidBuffer;
    deferred_hints_set = false;
    return set;
}
