/*
 * Transaction status: the circular order of ids, and the status queries
 * every visibility test relies on, over the commit log with a one-entry
 * cache.
 *
 * Only final statuses (committed, aborted) are cached: they never change
 * again, so the cache cannot go stale, and setting a status never needs to
 * touch it.  The special ids answer without the log: 0 aborted, 1 and 2
 * committed.
 */
#include "server/transam/transam.h"

#include "server/foundation/elog.h"
#include "server/transam/clog.h"
#include "server/transam/snapshot.h"
#include "server/transam/subtrans.h"

namespace
{

TransactionId cachedFetchXid = InvalidTransactionId;
XidStatus cachedFetchXidStatus;

XidStatus TransactionLogFetch(TransactionId transactionId)
{
    /* Special ids first: the empty cache holds id 0 too. */
    if (!TransactionIdIsNormal(transactionId)) {
        if (TransactionIdEquals(transactionId, InvalidTransactionId))
            return TRANSACTION_STATUS_ABORTED;
        return TRANSACTION_STATUS_COMMITTED; /* bootstrap and frozen */
    }
    if (TransactionIdEquals(transactionId, cachedFetchXid))
        return cachedFetchXidStatus;

    XidStatus status = TransactionIdGetStatus(transactionId);
    if (status == TRANSACTION_STATUS_COMMITTED || status == TRANSACTION_STATUS_ABORTED) {
        cachedFetchXid = transactionId;
        cachedFetchXidStatus = status;
    }
    return status;
}

/* The parent of a subcommitted id, or 0 (with the warning) when the
 * parent log has no entry. */
TransactionId subcommitted_parent(TransactionId transactionId)
{
    TransactionId parentXid = SubTransGetParent(transactionId);
    if (!TransactionIdIsValid(parentXid))
        elog(WARNING, "no zq_subtrans entry for subcommitted XID %u", transactionId);
    return parentXid;
}

void set_tree_status(int nxids, const TransactionId *xids, XidStatus status)
{
    for (int i = 0; i < nxids; i++)
        TransactionIdSetStatus(xids[i], status);
}

} // namespace

bool TransactionIdPrecedes(TransactionId id1, TransactionId id2)
{
    if (!TransactionIdIsNormal(id1) || !TransactionIdIsNormal(id2))
        return id1 < id2;
    return int32(id1 - id2) < 0;
}

bool TransactionIdPrecedesOrEquals(TransactionId id1, TransactionId id2)
{
    if (!TransactionIdIsNormal(id1) || !TransactionIdIsNormal(id2))
        return id1 <= id2;
    return int32(id1 - id2) <= 0;
}

bool TransactionIdFollows(TransactionId id1, TransactionId id2)
{
    if (!TransactionIdIsNormal(id1) || !TransactionIdIsNormal(id2))
        return id1 > id2;
    return int32(id1 - id2) > 0;
}

bool TransactionIdFollowsOrEquals(TransactionId id1, TransactionId id2)
{
    if (!TransactionIdIsNormal(id1) || !TransactionIdIsNormal(id2))
        return id1 >= id2;
    return int32(id1 - id2) >= 0;
}

bool TransactionIdDidCommit(TransactionId transactionId)
{
    XidStatus status = TransactionLogFetch(transactionId);
    if (status == TRANSACTION_STATUS_COMMITTED)
        return true;
    if (status != TRANSACTION_STATUS_SUB_COMMITTED)
        return false;
    /* Older than every snapshot's horizon: its parent entry may be gone,
     * and had it committed the status would say so by now. */
    if (TransactionIdPrecedes(transactionId, TransactionXmin))
        return false;
    TransactionId parentXid = subcommitted_parent(transactionId);
    return TransactionIdIsValid(parentXid) && TransactionIdDidCommit(parentXid);
}

bool TransactionIdDidAbort(TransactionId transactionId)
{
    XidStatus status = TransactionLogFetch(transactionId);
    if (status == TRANSACTION_STATUS_ABORTED)
        return true;
    if (status != TRANSACTION_STATUS_SUB_COMMITTED)
        return false;
    if (TransactionIdPrecedes(transactionId, TransactionXmin))
        return true;
    TransactionId parentXid = subcommitted_parent(transactionId);
    return !TransactionIdIsValid(parentXid) || TransactionIdDidAbort(parentXid);
}

void TransactionIdCommit(TransactionId transactionId)
{
    TransactionIdSetStatus(transactionId, TRANSACTION_STATUS_COMMITTED);
}

void TransactionIdAbort(TransactionId transactionId)
{
    TransactionIdSetStatus(transactionId, TRANSACTION_STATUS_ABORTED);
}

void TransactionIdSubCommit(TransactionId transactionId)
{
    TransactionIdSetStatus(transactionId, TRANSACTION_STATUS_SUB_COMMITTED);
}

void TransactionIdCommitTree(int nxids, TransactionId *xids)
{
    set_tree_status(nxids, xids, TRANSACTION_STATUS_COMMITTED);
}

void TransactionIdAbortTree(int nxids, TransactionId *xids)
{
    set_tree_status(nxids, xids, TRANSACTION_STATUS_ABORTED);
}
