/*
 * Transaction id and OID assignment: the shared counters and the
 * wraparound limits.
 *
 * Transaction ids are circular, so the server refuses to go so far that a
 * new id would look older than data still on disk: it warns from the warn
 * limit on, stops assigning ids at the stop limit (a stand-alone backend may
 * go on to the wrap limit), and the limits follow the oldest frozen id of
 * all databases.  OIDs are WAL-logged in batches of VAR_OID_PREFETCH, so
 * that recovery never hands out an OID twice.
 */
#ifndef ZQ_TRANSAM_VARSUP_H
#define ZQ_TRANSAM_VARSUP_H

#include "server/foundation/c.h"

/* The first OID handed out under the supervisor; 10000..16383 are handed
 * out only by bootstrap and stand-alone processes. */
#define FirstNormalObjectId 16384
#define FirstBootstrapObjectId 10000
/* OIDs reserved by one next-OID record. */
#define VAR_OID_PREFETCH 8192

/* The shared counters; allocated and zeroed by InitShmemAllocation right
 * after the allocator's spinlocks. */
typedef struct VariableCacheData {
    Oid nextOid;                /* guarded by OidCounterLock */
    uint32 oidCount;            /* OIDs left before the next prefetch */
    TransactionId nextXid;      /* guarded by XidCounterLock, as are the rest */
    TransactionId xidWarnLimit; /* 0 = limits not set yet */
    TransactionId xidStopLimit;
    TransactionId xidWrapLimit;
    NameData limit_datname; /* database that set the limits */
} VariableCacheData;

typedef VariableCacheData *VariableCache;

extern VariableCache ShmemVariableCache;

/* Assigns the next transaction id and publishes it in MyProc (the
 * top-level xid, or the subtransaction cache). */
TransactionId GetNewTransactionId(bool isSubXact);
/* The next transaction id to be assigned, without assigning it. */
TransactionId ReadNewTransactionId(void);
/* Sets the wraparound limits from the oldest frozen id of all databases. */
void SetTransactionIdLimit(TransactionId oldest_datfrozenxid, const char *oldest_datname);
Oid GetNewObjectId(void);

#endif
