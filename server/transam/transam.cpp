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

/*
 * The final word on a transaction: committed, aborted or in progress.  A
 * subcommitted id answers as its parent; one older than TransactionXmin, or
 * without a parent entry, counts as aborted (had its tree committed, the
 * status would say so by now).
 */
XidStatus resolved_status(TransactionId transactionId)
{
    XidStatus status = TransactionLogFetch(transactionId);
    if (status != TRANSACTION_STATUS_SUB_COMMITTED)
        return status;
    if (TransactionIdPrecedes(transactionId, TransactionXmin))
        return TRANSACTION_STATUS_ABORTED;
    TransactionId parentXid = SubTransGetParent(transactionId);
    if (!TransactionIdIsValid(parentXid)) {
        elog(WARNING, "no zq_subtrans entry for subcommitted XID %u", transactionId);
        return TRANSACTION_STATUS_ABORTED;
    }
    return resolved_status(parentXid);
}

void set_tree_status(int nxids, const TransactionId *xids, XidStatus status)
{
    for (int i = 0; i < nxids; i++)
        TransactionIdSetStatus(xids[i], status);
}

} // namespace

bool TransactionIdDidCommit(TransactionId transactionId)
{
    return resolved_status(transactionId) == TRANSACTION_STATUS_COMMITTED;
}

bool TransactionIdDidAbort(TransactionId transactionId)
{
    return resolved_status(transactionId) == TRANSACTION_STATUS_ABORTED;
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
