/*
 * Transaction ids: the special values, the circular order, and what the
 * commit log says about a transaction.
 *
 * Ids 0 (invalid), 1 (bootstrap) and 2 (frozen) are special; normal ids
 * start at 3 and wrap around after 0xFFFFFFFF, so two normal ids are
 * compared by the sign of their 32-bit difference (each id has 2^31 - 1 ids
 * before and after it); an order involving a special id is plain unsigned.
 */
#ifndef ZQ_TRANSAM_TRANSAM_H
#define ZQ_TRANSAM_TRANSAM_H

#include "server/foundation/c.h"

#define BootstrapTransactionId ((TransactionId)1)
#define FrozenTransactionId ((TransactionId)2)
#define FirstNormalTransactionId ((TransactionId)3)
#define MaxTransactionId ((TransactionId)0xFFFFFFFF)

#define TransactionIdIsValid(xid) ((xid) != InvalidTransactionId)
#define TransactionIdIsNormal(xid) ((xid) >= FirstNormalTransactionId)
#define TransactionIdEquals(id1, id2) ((id1) == (id2))

/* The circular order (see above); inline, as the visibility rules compare
 * several ids per row. */
inline bool TransactionIdPrecedes(TransactionId id1, TransactionId id2)
{
    if (!TransactionIdIsNormal(id1) || !TransactionIdIsNormal(id2))
        return id1 < id2;
    return int32(id1 - id2) < 0;
}
inline bool TransactionIdPrecedesOrEquals(TransactionId id1, TransactionId id2)
{
    if (!TransactionIdIsNormal(id1) || !TransactionIdIsNormal(id2))
        return id1 <= id2;
    return int32(id1 - id2) <= 0;
}
inline bool TransactionIdFollows(TransactionId id1, TransactionId id2)
{
    if (!TransactionIdIsNormal(id1) || !TransactionIdIsNormal(id2))
        return id1 > id2;
    return int32(id1 - id2) > 0;
}
inline bool TransactionIdFollowsOrEquals(TransactionId id1, TransactionId id2)
{
    if (!TransactionIdIsNormal(id1) || !TransactionIdIsNormal(id2))
        return id1 >= id2;
    return int32(id1 - id2) >= 0;
}

/* What the commit log says about a transaction: an id still in progress is
 * neither committed nor aborted.  A subcommitted id answers as its parent,
 * or as aborted when it is older than TransactionXmin. */
bool TransactionIdDidCommit(TransactionId transactionId);
bool TransactionIdDidAbort(TransactionId transactionId);

/* Recording outcomes. */
void TransactionIdCommit(TransactionId transactionId);
void TransactionIdAbort(TransactionId transactionId);
void TransactionIdSubCommit(TransactionId transactionId);
void TransactionIdCommitTree(int nxids, TransactionId *xids);
void TransactionIdAbortTree(int nxids, TransactionId *xids);

#endif
