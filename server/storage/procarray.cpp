/*
 * The process array and snapshots (see procarray.h).
 *
 * Invariants: numProcs <= maxProcs; every entry is a record owned by a live
 * backend or the dummy record of a prepared transaction; a record appears at
 * most once.  Order within the array means nothing.
 */
#include "server/storage/procarray.h"

#include <cstdlib>

#include "server/foundation/elog.h"
#include "server/foundation/miscadmin.h"
#include "server/foundation/palloc.h"
#include "server/storage/lwlock.h"
#include "server/transam/subtrans.h"
#include "server/transam/transam.h"
#include "server/transam/twophase.h"
#include "server/transam/varsup.h"
#include "server/transam/xact.h"

TransactionId RecentXmin = InvalidTransactionId;
TransactionId RecentGlobalXmin = InvalidTransactionId;
TransactionId TransactionXmin = InvalidTransactionId;

namespace {

typedef struct ProcArrayStruct {
    int numProcs;
    int maxProcs; /* MaxBackends + max_prepared_transactions */
    ZQPROC *procs[1]; /* really maxProcs entries */
} ProcArrayStruct;

ProcArrayStruct *procArray = nullptr;

inline TransactionId load_xid(const TransactionId *field)
{
    return __atomic_load_n(field, __ATOMIC_RELAXED);
}

/* Is xid one of the subtransaction ids the record publishes? */
bool in_subxid_cache(const ZQPROC *proc, TransactionId xid)
{
    for (int j = __atomic_load_n(&proc->subxids.nxids, __ATOMIC_RELAXED) - 1; j >= 0; j--)
        if (load_xid(&proc->subxids.xids[j]) == xid)
            return true;
    return false;
}

/* Removes xid from the own subtransaction cache (moving the last id into its
 * place); the caller holds ProcArrayLock exclusive. */
void remove_from_own_cache(TransactionId xid)
{
    XidCache *cache = &MyProc->subxids;
    int n = cache->nxids;
    for (int j = n - 1; j >= 0; j--) {
        if (cache->xids[j] == xid) {
            __atomic_store_n(&cache->xids[j], cache->xids[n - 1], __ATOMIC_RELAXED);
            __atomic_store_n(&cache->nxids, n - 1, __ATOMIC_RELAXED);
            return;
        }
    }
    /* Also reached when a subtransaction's abort runs twice after an error. */
    if (!cache->overflowed)
        elog(WARNING, "did not find subXID %u in MyProc", xid);
}

/* Counts entries matching pred under ProcArrayLock shared. */
template <typename Pred> int count_procs(Pred pred)
{
    int count = 0;
    LWLockAcquire(ProcArrayLock, LW_SHARED);
    for (int i = 0; i < procArray->numProcs; i++)
        if (pred(procArray->procs[i]))
            count++;
    LWLockRelease(ProcArrayLock);
    return count;
}

/* The first entry matching pred (shared lock), or null. */
template <typename Pred> ZQPROC *find_proc(Pred pred)
{
    ZQPROC *result = nullptr;
    LWLockAcquire(ProcArrayLock, LW_SHARED);
    for (int i = 0; i < procArray->numProcs; i++) {
        if (pred(procArray->procs[i])) {
            result = procArray->procs[i];
            break;
        }
    }
    LWLockRelease(ProcArrayLock);
    return result;
}

} // namespace

Size ProcArrayShmemSize(void)
{
    Size size = offsetof(ProcArrayStruct, procs);
    return add_size(size, mul_size(sizeof(ZQPROC *),
                                   add_size(Size(MaxBackends), Size(max_prepared_xacts))));
}

void CreateSharedProcArray(void)
{
    bool found;
    procArray = static_cast<ProcArrayStruct *>(
        ShmemInitStruct("Proc Array", ProcArrayShmemSize(), &found));
    if (procArray == nullptr)
        ereport(FATAL, (errcode(ERRCODE_OUT_OF_MEMORY), errmsg("out of shared memory")));
    if (!found) {
        procArray->numProcs = 0;
        procArray->maxProcs = MaxBackends + max_prepared_xacts;
    }
}

void ProcArrayAdd(ZQPROC *proc)
{
    LWLockAcquire(ProcArrayLock, LW_EXCLUSIVE);
    if (procArray->numProcs >= procArray->maxProcs) {
        LWLockRelease(ProcArrayLock);
        ereport(FATAL,
                (errcode(ERRCODE_TOO_MANY_CONNECTIONS), errmsg("sorry, too many clients already")));
    }
    procArray->procs[procArray->numProcs++] = proc;
    LWLockRelease(ProcArrayLock);
}

void ProcArrayRemove(ZQPROC *proc)
{
    LWLockAcquire(ProcArrayLock, LW_EXCLUSIVE);
    for (int index = 0; index < procArray->numProcs; index++) {
        if (procArray->procs[index] == proc) {
            procArray->procs[index] = procArray->procs[procArray->numProcs - 1];
            procArray->numProcs--;
            LWLockRelease(ProcArrayLock);
            return;
        }
    }
    LWLockRelease(ProcArrayLock);
    elog(LOG, "failed to find proc %p in ProcArray", (void *)proc);
}

bool TransactionIdIsInProgress(TransactionId xid)
{
    /* Anything older than our snapshot's xmin has finished. */
    if (TransactionIdPrecedes(xid, RecentXmin))
        return false;

    /* Top-level ids of entries whose caches overflowed: xid may be one of
     * their unlisted subtransactions. */
    TransactionId *overflowed = palloc_array(TransactionId, procArray->maxProcs);
    int noverflowed = 0;
    bool result = false;

    LWLockAcquire(ProcArrayLock, LW_SHARED);
    for (int i = 0; i < procArray->numProcs && !result; i++) {
        const ZQPROC *proc = procArray->procs[i];
        TransactionId pxid = load_xid(&proc->xid);
        if (!TransactionIdIsValid(pxid))
            continue;
        if (pxid == xid) {
            result = true;
            break;
        }
        /* A subtransaction is never older than its top-level transaction. */
        if (TransactionIdPrecedes(xid, pxid))
            continue;
        if (in_subxid_cache(proc, xid)) {
            result = true;
            break;
        }
        if (__atomic_load_n(&proc->subxids.overflowed, __ATOMIC_RELAXED))
            overflowed[noverflowed++] = pxid;
    }
    LWLockRelease(ProcArrayLock);

    if (!result && noverflowed > 0 && !TransactionIdDidAbort(xid)) {
        TransactionId topxid = SubTransGetTopmostTransaction(xid);
        if (!TransactionIdEquals(topxid, xid)) {
            for (int i = 0; i < noverflowed; i++)
                if (TransactionIdEquals(overflowed[i], topxid))
                    result = true;
        }
    }
    pfree(overflowed);
    return result;
}

bool TransactionIdIsActive(TransactionId xid)
{
    if (TransactionIdPrecedes(xid, RecentXmin))
        return false;
    return find_proc([xid](const ZQPROC *proc) {
               return proc->pid != 0 && load_xid(&proc->xid) == xid;
           }) != nullptr;
}

TransactionId GetOldestXmin(bool allDbs)
{
    TransactionId result = IsTransactionState() ? GetTopTransactionId() : ReadNewTransactionId();

    LWLockAcquire(ProcArrayLock, LW_SHARED);
    for (int i = 0; i < procArray->numProcs; i++) {
        const ZQPROC *proc = procArray->procs[i];
        if (!allDbs && proc->databaseId != MyDatabaseId)
            continue;
        /* An entry without a transaction contributes nothing. */
        TransactionId xid = load_xid(&proc->xid);
        if (!TransactionIdIsNormal(xid))
            continue;
        if (TransactionIdPrecedes(xid, result))
            result = xid;
        xid = load_xid(&proc->xmin);
        if (TransactionIdIsNormal(xid) && TransactionIdPrecedes(xid, result))
            result = xid;
    }
    LWLockRelease(ProcArrayLock);
    return result;
}

Snapshot GetSnapshotData(Snapshot snapshot, bool serializable)
{
    Assert(snapshot != nullptr);
    Assert(!serializable || MyProc != nullptr);

    /* The running-id array lives as long as the process. */
    if (snapshot->xip == nullptr) {
        snapshot->xip = static_cast<TransactionId *>(
            malloc(Size(procArray->maxProcs) * sizeof(TransactionId)));
        if (snapshot->xip == nullptr)
            ereport(ERROR, (errcode(ERRCODE_OUT_OF_MEMORY), errmsg("out of memory")));
    }

    TransactionId xmin = GetTopTransactionId();
    TransactionId globalxmin = xmin;
    uint32 count = 0;

    LWLockAcquire(ProcArrayLock, serializable ? LW_EXCLUSIVE : LW_SHARED);

    /* Read under the lock: every xid below xmax is published by now. */
    TransactionId xmax = ReadNewTransactionId();
    /* Without an xid of our own, nothing below xmax is known to be ours. */
    if (!TransactionIdIsNormal(xmin))
        xmin = globalxmin = xmax;

    for (int i = 0; i < procArray->numProcs; i++) {
        const ZQPROC *proc = procArray->procs[i];
        if (proc == MyProc)
            continue;
        TransactionId xid = load_xid(&proc->xid);
        if (!TransactionIdIsNormal(xid) || TransactionIdFollowsOrEquals(xid, xmax))
            continue;
        if (TransactionIdPrecedes(xid, xmin))
            xmin = xid;
        snapshot->xip[count++] = xid;
        xid = load_xid(&proc->xmin);
        if (TransactionIdIsNormal(xid) && TransactionIdPrecedes(xid, globalxmin))
            globalxmin = xid;
    }

    if (serializable) {
        TransactionXmin = xmin;
        __atomic_store_n(&MyProc->xmin, xmin, __ATOMIC_RELAXED);
    }
    LWLockRelease(ProcArrayLock);

    if (TransactionIdPrecedes(xmin, globalxmin))
        globalxmin = xmin;
    RecentXmin = xmin;
    RecentGlobalXmin = globalxmin;

    snapshot->xmin = xmin;
    snapshot->xmax = xmax;
    snapshot->xcnt = count;
    snapshot->curcid = GetCurrentCommandId();
    return snapshot;
}

bool DatabaseHasActiveBackends(Oid databaseId, bool ignoreMyself)
{
    /* Prepared transactions count: their dummy records name the database. */
    return find_proc([=](const ZQPROC *proc) {
               return !(ignoreMyself && proc == MyProc) && proc->databaseId == databaseId;
           }) != nullptr;
}

ZQPROC *BackendPidGetProc(int pid)
{
    if (pid == 0)
        return nullptr;
    return find_proc([pid](const ZQPROC *proc) { return proc->pid == pid; });
}

int BackendXidGetPid(TransactionId xid)
{
    if (xid == InvalidTransactionId)
        return 0;
    ZQPROC *proc = find_proc([xid](const ZQPROC *p) { return load_xid(&p->xid) == xid; });
    return proc != nullptr ? proc->pid : 0;
}

bool IsBackendPid(int pid)
{
    return BackendPidGetProc(pid) != nullptr;
}

int CountActiveBackends(void)
{
    /* No lock: each test looks at one field for zero or non-zero, and the
     * answer only steers the commit delay. */
    int count = 0;
    for (int i = 0; i < procArray->numProcs; i++) {
        const ZQPROC *proc = procArray->procs[i];
        if (proc == MyProc || proc->pid == 0)
            continue;
        if (load_xid(&proc->xid) == InvalidTransactionId)
            continue;
        if (proc->waitLock != nullptr)
            continue;
        count++;
    }
    return count;
}

int CountDBBackends(Oid databaseid)
{
    return count_procs([databaseid](const ZQPROC *proc) {
        return proc->pid != 0 && proc->databaseId == databaseid;
    });
}

int CountUserBackends(Oid roleid)
{
    return count_procs(
        [roleid](const ZQPROC *proc) { return proc->pid != 0 && proc->roleId == roleid; });
}

void XidCacheRemoveRunningXids(TransactionId xid, int nxids, const TransactionId *xids)
{
    Assert(MyProc != nullptr);
    LWLockAcquire(ProcArrayLock, LW_EXCLUSIVE);
    for (int i = nxids - 1; i >= 0; i--)
        remove_from_own_cache(xids[i]);
    remove_from_own_cache(xid);
    LWLockRelease(ProcArrayLock);
}
