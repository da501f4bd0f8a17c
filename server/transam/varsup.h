/*
 * Transaction id and OID assignment: the shared counters.
 */
#ifndef ZQ_TRANSAM_VARSUP_H
#define ZQ_TRANSAM_VARSUP_H

#include "server/foundation/c.h"

/* The shared counters; allocated and zeroed by InitShmemAllocation right
 * after the allocator's spinlocks. */
typedef struct VariableCacheData {
    Oid nextOid;                      /* guarded by OidCounterLock */
    uint32 oidCount;                  /* OIDs left before the next prefetch */
    TransactionId nextXid;            /* guarded by XidCounterLock, as are the rest */
    TransactionId xidWarnLimit;       /* 0 = limits not set yet */
    TransactionId xidStopLimit;
    TransactionId xidWrapLimit;
    NameData limit_datname;           /* database that set the limits */
} VariableCacheData;

typedef VariableCacheData *VariableCache;

extern VariableCache ShmemVariableCache;

/* The next transaction id to be assigned, without assigning it. */
TransactionId ReadNewTransactionId(void);

#endif
