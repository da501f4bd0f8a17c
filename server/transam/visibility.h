/*
 * Tuple visibility: whether a stored row version is seen, under the rules a
 * scan's snapshot selects.
 *
 * Every row carries its inserter (xmin) and, once deleted, updated or
 * row-locked, the transaction that did so (xmax), with their command ids.
 * While deciding, the rules record what they learned about xmin and xmax in
 * hint bits of the row header (htup.h), so later tests need not consult the
 * commit log; setting a hint marks the buffer with
 * SetBufferCommitInfoNeedsSave.  The caller holds a pin and at least a share
 * lock on the buffer.
 *
 * Terms: current = TransactionIdIsCurrentTransactionId; running =
 * TransactionIdIsInProgress; committed/aborted = the commit log's answer.
 */
#ifndef ZQ_TRANSAM_VISIBILITY_H
#define ZQ_TRANSAM_VISIBILITY_H

#include "server/access/htup.h"
#include "server/storage/buffer/bufmgr.h"
#include "server/transam/snapshot.h"
#include "server/transam/transam.h"

/* Results of HeapTupleSatisfiesUpdate. */
typedef enum HeapTupleUpdateResult {
    HeapTupleMayBeUpdated = 0,
    HeapTupleInvisible = 1,
    HeapTupleSelfUpdated = 2, /* by this transaction at or after this command */
    HeapTupleUpdated = 3,     /* updated or deleted by a committed transaction */
    HeapTupleBeingUpdated = 4 /* being updated or row-locked by a running one */
} HeapTupleUpdateResult;

/* Results of HeapTupleSatisfiesVacuum. */
typedef enum HeapTupleVacuumStatus {
    HEAPTUPLE_DEAD = 0,
    HEAPTUPLE_LIVE = 1,
    HEAPTUPLE_RECENTLY_DEAD = 2, /* dead, but some transaction may still see it */
    HEAPTUPLE_INSERT_IN_PROGRESS = 3,
    HEAPTUPLE_DELETE_IN_PROGRESS = 4
} HeapTupleVacuumStatus;

/* Seen by the own transaction's later commands as of now (own changes
 * count at once). */
bool HeapTupleSatisfiesItself(HeapTupleHeader tuple, Buffer buffer);
/* Committed as of now, plus the own transaction's earlier commands. */
bool HeapTupleSatisfiesNow(HeapTupleHeader tuple, Buffer buffer);
/* Rows of an out-of-line value: only an undone VACUUM FULL move hides one. */
bool HeapTupleSatisfiesToast(HeapTupleHeader tuple, Buffer buffer);
/* Like Itself, but running inserters and deleters count as done; the one met
 * is stored in SnapshotDirtyData's xmin or xmax. */
bool HeapTupleSatisfiesDirty(HeapTupleHeader tuple, Buffer buffer);
bool HeapTupleSatisfiesSnapshot(HeapTupleHeader tuple, Snapshot snapshot, Buffer buffer);
HeapTupleUpdateResult HeapTupleSatisfiesUpdate(HeapTupleHeader tuple, CommandId curcid,
                                               Buffer buffer);
HeapTupleVacuumStatus HeapTupleSatisfiesVacuum(HeapTupleHeader tuple, TransactionId OldestXmin,
                                               Buffer buffer);

/*
 * Whether the row's hints alone show it visible to an MVCC snapshot: its
 * inserter committed (TUP_XMIN_COMMITTED) before every transaction the
 * snapshot counts as running (xmin before the snapshot's xmin), and it has
 * no deleter or locker (TUP_XMAX_INVALID).  HeapTupleSatisfiesSnapshot
 * answers such a row true at those same three tests, setting no hint; a
 * row this does not settle goes to it.
 */
static inline bool HeapTupleHintsShowVisible(const HeapTupleHeaderData *tuple,
                                             TransactionId snapshotXmin)
{
    constexpr uint16 settled = TUP_XMIN_COMMITTED | TUP_XMAX_INVALID;
    return (tuple->t_infomask & settled) == settled &&
           TransactionIdPrecedes(HeapTupleHeaderGetXmin(tuple), snapshotXmin);
}

/*
 * Until EndHintDirtyingDeferral, hints set on rows of this buffer go into
 * the page but do not mark the buffer: for a caller that will write the
 * page anyway, or else mark it itself, and would rather a clean copy be
 * evicted without a write meanwhile (hints are only hints: a copy evicted
 * without them loses nothing but their work).  One buffer at a time, in
 * this process only.  EndHintDirtyingDeferral tells whether any hint was
 * set meanwhile.
 */
void DeferHintDirtying(Buffer buffer);
bool EndHintDirtyingDeferral(void);

#endif
