/*
 * Transaction id and OID assignment (see varsup.h).
 *
 * Invariants: nextXid is always a normal id; the commit-log and parent-log
 * pages of an id exist before it is handed out; a new xid is published in
 * the process record while XidCounterLock is still held, so a snapshot
 * (which reads nextXid after taking ProcArrayLock) finds every running id
 * below its xmax.  An OID is handed out only when a next-OID record covers
 * it (oidCount > 0).
 */
#include "server/transam/varsup.h"

#include "server/foundation/elog.h"
#include "server/foundation/miscadmin.h"
#include "server/storage/lwlock.h"
#include "server/storage/proc.h"
#include "server/transam/clog.h"
#include "server/transam/subtrans.h"
#include "server/transam/transam.h"
#include "server/transam/xlog.h"

namespace
{

/* Distances of the limits from the oldest frozen id. */
constexpr TransactionId XID_WRAP_DISTANCE = 0x7FFFFFFF;
constexpr TransactionId XID_STOP_MARGIN = 1000000;
constexpr TransactionId XID_WARN_MARGIN = 10000000;

/* A limit computed in 32-bit arithmetic skips the special ids. */
TransactionId skip_special_ids(TransactionId limit, bool forward)
{
    if (limit < FirstNormalTransactionId)
        limit = forward ? limit + FirstNormalTransactionId : limit - FirstNormalTransactionId;
    return limit;
}

void warn_vacuum_needed(const char *datname, TransactionId remaining)
{
    ereport(WARNING,
            (errmsg("database \"%s\" must be vacuumed within %u transactions", datname, remaining),
             errhint("To avoid a database shutdown, execute a full-database VACUUM in \"%s\".",
                     datname)));
}

/* Publishes a new id in the own process record (caller holds
 * XidCounterLock); other processes read the fields without a lock. */
void publish_xid(TransactionId xid, bool isSubXact)
{
    if (MyProc == nullptr)
        return;
    if (!isSubXact) {
        __atomic_store_n(&MyProc->xid, xid, __ATOMIC_RELAXED);
        return;
    }
    int nxids = MyProc->subxids.nxids;
    if (nxids < ZQPROC_MAX_CACHED_SUBXIDS) {
        /* The id before the count, so a reader never sees a stale slot. */
        __atomic_store_n(&MyProc->subxids.xids[nxids], xid, __ATOMIC_RELAXED);
        __atomic_store_n(&MyProc->subxids.nxids, nxids + 1, __ATOMIC_RELEASE);
    } else {
        __atomic_store_n(&MyProc->subxids.overflowed, true, __ATOMIC_RELAXED);
    }
}

} // namespace

TransactionId GetNewTransactionId(bool isSubXact)
{
    /* Everything made while the cluster is built belongs to id 1. */
    if (IsBootstrapProcessingMode())
        return BootstrapTransactionId;

    LWLockAcquire(XidCounterLock, LW_EXCLUSIVE);
    TransactionId xid = ShmemVariableCache->nextXid;

    if (ShmemVariableCache->xidWarnLimit != InvalidTransactionId &&
        TransactionIdFollowsOrEquals(xid, ShmemVariableCache->xidWarnLimit)) {
        NameData datname = ShmemVariableCache->limit_datname;
        TransactionId remaining = ShmemVariableCache->xidWrapLimit - xid;
        bool stop =
            IsUnderZequhub && TransactionIdFollowsOrEquals(xid, ShmemVariableCache->xidStopLimit);
        if (stop) {
            LWLockRelease(XidCounterLock);
            ereport(ERROR,
                    (errcode(ERRCODE_PROGRAM_LIMIT_EXCEEDED),
                     errmsg("database is not accepting commands to avoid wraparound data loss in "
                            "database \"%s\"",
                            NameStr(datname)),
                     errhint("Stop the zequhub and use a standalone backend to vacuum database "
                             "\"%s\".",
                             NameStr(datname))));
        }
        warn_vacuum_needed(NameStr(datname), remaining);
    }

    /* If either fails the counter stays, and the next caller retries. */
    ExtendCLOG(xid);
    ExtendSUBTRANS(xid);

    TransactionId next = xid + 1;
    if (next < FirstNormalTransactionId)
        next = FirstNormalTransactionId;
    ShmemVariableCache->nextXid = next;

    publish_xid(xid, isSubXact);
    LWLockRelease(XidCounterLock);
    return xid;
}

TransactionId ReadNewTransactionId(void)
{
    LWLockAcquire(XidCounterLock, LW_SHARED);
    TransactionId xid = ShmemVariableCache->nextXid;
    LWLockRelease(XidCounterLock);
    return xid;
}

void SetTransactionIdLimit(TransactionId oldest_datfrozenxid, const char *oldest_datname)
{
    TransactionId xidWrapLimit = skip_special_ids(oldest_datfrozenxid + XID_WRAP_DISTANCE, true);
    TransactionId xidStopLimit = skip_special_ids(xidWrapLimit - XID_STOP_MARGIN, false);
    TransactionId xidWarnLimit = skip_special_ids(xidStopLimit - XID_WARN_MARGIN, false);

    LWLockAcquire(XidCounterLock, LW_EXCLUSIVE);
    ShmemVariableCache->xidWarnLimit = xidWarnLimit;
    ShmemVariableCache->xidStopLimit = xidStopLimit;
    ShmemVariableCache->xidWrapLimit = xidWrapLimit;
    StrNCpy(NameStr(ShmemVariableCache->limit_datname), oldest_datname, NAMEDATALEN);
    TransactionId curXid = ShmemVariableCache->nextXid;
    LWLockRelease(XidCounterLock);

    ereport(LOG, (errmsg("transaction ID wrap limit is %u, limited by database \"%s\"",
                         xidWrapLimit, oldest_datname)));
    if (TransactionIdFollowsOrEquals(curXid, xidWarnLimit))
        warn_vacuum_needed(oldest_datname, xidWrapLimit - curXid);
}

Oid GetNewObjectId(void)
{
    LWLockAcquire(OidCounterLock, LW_EXCLUSIVE);

    /* After wraparound: OIDs below 16384 go only to bootstrap and
     * stand-alone processes, and OID 0 is never handed out. */
    if (ShmemVariableCache->nextOid < Oid(FirstNormalObjectId)) {
        if (IsZequhubEnvironment) {
            ShmemVariableCache->nextOid = FirstNormalObjectId;
            ShmemVariableCache->oidCount = 0;
        } else if (ShmemVariableCache->nextOid < Oid(FirstBootstrapObjectId)) {
            ShmemVariableCache->nextOid = FirstBootstrapObjectId;
            ShmemVariableCache->oidCount = 0;
        }
    }

    /* Reserve the next batch in the WAL before handing any of it out. */
    if (ShmemVariableCache->oidCount == 0) {
        XLogPutNextOid(ShmemVariableCache->nextOid + VAR_OID_PREFETCH);
        ShmemVariableCache->oidCount = VAR_OID_PREFETCH;
    }

    Oid result = ShmemVariableCache->nextOid;
    ShmemVariableCache->nextOid++;
    ShmemVariableCache->oidCount--;
    LWLockRelease(OidCounterLock);
    return result;
}
