/*
 * Least version of transaction id assignment until it exists: the next id
 * is read from the shared counter, which nothing advances yet.
 */
#include "server/storage/lwlock.h"
#include "server/transam/varsup.h"

TransactionId ReadNewTransactionId(void)
{
    LWLockAcquire(XidCounterLock, LW_SHARED);
    TransactionId xid = ShmemVariableCache->nextXid;
    LWLockRelease(XidCounterLock);
    return xid;
}
