/*
 * Least version of the subtransaction parent log until it exists: no shared
 * memory, and no parent is recorded, so every id is its own top level.
 */
#include "server/transam/subtrans.h"

Size SUBTRANSShmemSize(void)
{
    return 0;
}

void SUBTRANSShmemInit(void) {}

TransactionId SubTransGetTopmostTransaction(TransactionId xid)
{
    return xid;
}
