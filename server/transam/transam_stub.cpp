/*
 * Least version of the transaction id rules until the commit log exists:
 * the circular order, and no transaction is known to have aborted.
 */
#include "server/transam/transam.h"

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

bool TransactionIdDidAbort(TransactionId)
{
    return false;
}
