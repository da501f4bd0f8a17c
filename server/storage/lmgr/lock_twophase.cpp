/*
 * The lock manager's part of two-phase commit: PREPARE TRANSACTION writes
 * one record per held lock into the state file (AtPrepare_Locks) and then
 * moves the holds from the preparing backend's process record to the
 * prepared transaction's (PostPrepare_Locks); at start-up the records take
 * the locks again for the recovered transaction, and COMMIT/ROLLBACK
 * PREPARED releases them.
 *
 * The move changes no lock's counts: each ProcLock of the backend is
 * replaced by one of the prepared transaction's record with the same
 * modes, so no waiter is woken and nobody can slip in between.  It runs in
 * a critical section: the transaction is prepared by then, and locks left
 * half-moved would be worse than a restart, which takes them again from
 * the state file.
 */
#include "server/foundation/elog.h"
#include "server/foundation/miscadmin.h"
#include "server/storage/lmgr/lock_internal.h"
#include "server/storage/shmem.h"
#include "server/transam/twophase.h"

using namespace zq_lockmgr;

namespace
{

/* One held lock in the state file. */
typedef struct TwoPhaseLockRecord {
    LockTag locktag;
    LockMode lockmode;
} TwoPhaseLockRecord;
static_assert(sizeof(TwoPhaseLockRecord) == 20);
static_assert(offsetof(TwoPhaseLockRecord, lockmode) == 16);

/* A lock record with the prepared transaction's process record and the
 * lock's method. */
struct PreparedLock {
    TwoPhaseLockRecord rec;
    ZQPROC *proc;
    LockMethodId lockmethodid;
    LockMethod table;
};

PreparedLock prepared_lock(TransactionId xid, const void *recdata, uint32 len)
{
    Assert(len == sizeof(TwoPhaseLockRecord));
    (void)len;
    PreparedLock pl;
    memcpy(&pl.rec, recdata, sizeof(pl.rec));
    pl.proc = TwoPhaseGetDummyProc(xid);
    pl.lockmethodid = pl.rec.locktag.locktag_lockmethodid;
    pl.table = lock_method_or_error(pl.lockmethodid);
    return pl;
}

/* Releases the prepared transaction's hold of the record's lock. */
void release_prepared_lock(TransactionId xid, const void *recdata, uint32 len)
{
    PreparedLock pl = prepared_lock(xid, recdata, len);
    const TwoPhaseLockRecord &rec = pl.rec;
    LockMethodId lockmethodid = pl.lockmethodid;
    LWLockId masterLock = pl.table->masterLock;

    LWLockAcquire(masterLock, LW_EXCLUSIVE);
    auto *lock = static_cast<LockObject *>(
        hash_search(LockMethodLockHash[lockmethodid], &rec.locktag, HASHACTION_FIND, nullptr));
    if (lock == nullptr)
        elog(PANIC, "failed to re-find shared lock object");

    ProcLockTag proclocktag;
    memset(&proclocktag, 0, sizeof(proclocktag));
    proclocktag.lock = MAKE_OFFSET(lock);
    proclocktag.proc = MAKE_OFFSET(pl.proc);
    auto *proclock = static_cast<ProcLock *>(
        hash_search(LockMethodProcLockHash[lockmethodid], &proclocktag, HASHACTION_FIND, nullptr));
    if (proclock == nullptr)
        elog(PANIC, "failed to re-find shared proclock object");

    if (!(proclock->holdMask & LOCKBIT_ON(rec.lockmode))) {
        LWLockRelease(masterLock);
        elog(WARNING, "you don't own a lock of type %s", GetLockmodeName(rec.lockmode));
        return;
    }
    bool wakeupNeeded = UnGrantLock(lock, rec.lockmode, proclock, pl.table);
    CleanUpLock(lockmethodid, lock, proclock, wakeupNeeded);
    LWLockRelease(masterLock);
}

} // namespace

void AtPrepare_Locks(void)
{
    DynaHashSeqStatus status;
    hash_seq_init(&status, LockMethodLocalHash[DEFAULT_LOCKMETHOD]);
    LocalLock *locallock;
    while ((locallock = static_cast<LocalLock *>(hash_seq_search(&status))) != nullptr) {
        if (LOCALLOCK_LOCKMETHOD(*locallock) != DEFAULT_LOCKMETHOD || locallock->nLocks <= 0)
            continue;
        for (int i = locallock->numLockOwners - 1; i >= 0; i--)
            if (locallock->lockOwners[i].owner == nullptr)
                elog(ERROR, "cannot PREPARE when session locks exist");
        /* Temporary objects die with this session. */
        if (locallock->isTempObject)
            ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                            errmsg("cannot PREPARE a transaction that has operated on temporary "
                                   "tables")));
        TwoPhaseLockRecord record;
        memset(&record, 0, sizeof(record));
        record.locktag = locallock->tag.lock;
        record.lockmode = locallock->tag.mode;
        RegisterTwoPhaseRecord(TWOPHASE_RMGR_LOCK, 0, &record, sizeof(record));
    }
}

void PostPrepare_Locks(TransactionId xid)
{
    START_CRIT_SECTION();

    ZQPROC *newproc = TwoPhaseGetDummyProc(xid);
    LockMethod lockMethodTable = lock_method_or_error(DEFAULT_LOCKMETHOD);

    /* The local entries go; each held mode is marked in its ProcLock. */
    release_local_entries(DEFAULT_LOCKMETHOD, true);

    LWLockId masterLock = lockMethodTable->masterLock;
    LWLockAcquire(masterLock, LW_EXCLUSIVE);
    for_each_own_proclock(DEFAULT_LOCKMETHOD, [newproc](ProcLock *proclock, LockObject *lock) {
        if (proclock->releaseMask != proclock->holdMask)
            elog(PANIC, "we seem to have dropped a bit somewhere");
        LockMask holdMask = proclock->holdMask;

        /* Removed before the new one is made: its space is reused. */
        remove_proclock(DEFAULT_LOCKMETHOD, proclock);
        ProcLock *newproclock = find_or_make_proclock(DEFAULT_LOCKMETHOD, lock, newproc);
        if (newproclock == nullptr)
            ereport(PANIC, (errcode(ERRCODE_OUT_OF_MEMORY), errmsg("out of shared memory"),
                            errdetail("Not enough memory for reassigning the prepared "
                                      "transaction's locks.")));
        Assert((newproclock->holdMask & holdMask) == 0);
        newproclock->holdMask |= holdMask;
    });
    LWLockRelease(masterLock);

    END_CRIT_SECTION();
}

void lock_twophase_recover(TransactionId xid, uint16, void *recdata, uint32 len)
{
    PreparedLock pl = prepared_lock(xid, recdata, len);
    LWLockId masterLock = pl.table->masterLock;

    /* Granted without a conflict test: nobody else runs yet. */
    LWLockAcquire(masterLock, LW_EXCLUSIVE);
    ProcLock *proclock =
        CountLockRequest(pl.lockmethodid, &pl.rec.locktag, pl.rec.lockmode, pl.proc, masterLock);
    GrantLock(reinterpret_cast<LockObject *>(MAKE_PTR(proclock->tag.lock)), proclock,
              pl.rec.lockmode);
    LWLockRelease(masterLock);
}

void lock_twophase_postcommit(TransactionId xid, uint16, void *recdata, uint32 len)
{
    release_prepared_lock(xid, recdata, len);
}

void lock_twophase_postabort(TransactionId xid, uint16, void *recdata, uint32 len)
{
    release_prepared_lock(xid, recdata, len);
}
