/*
 * Internals of the heavyweight lock manager shared by lock.cpp and the
 * two-phase hooks (lock_twophase.cpp).  Every routine that touches a
 * LockObject or ProcLock expects the method's master lock held.
 */
#ifndef ZQ_STORAGE_LMGR_LOCK_INTERNAL_H
#define ZQ_STORAGE_LMGR_LOCK_INTERNAL_H

#include "server/storage/lmgr/lock.h"

namespace zq_lockmgr
{

/* The method's descriptor; ERROR "unrecognized lock method" if none. */
LockMethod lock_method_or_error(LockMethodId lockmethodid);

/* Drops the process's local entries of the method, marking each held
 * mode in its ProcLock's releaseMask; session holds survive unless
 * allLocks. */
void release_local_entries(LockMethodId lockmethodid, bool allLocks);

/* Find or make the shared entries; null when shared memory is exhausted. */
ProcLock *find_or_make_proclock(LockMethodId lockmethodid, LockObject *lock, ZQPROC *proc);
/* Unlink and remove; PANIC when the table has no such entry. */
void remove_proclock(LockMethodId lockmethodid, ProcLock *proclock);

/* A request of proc for lockmode on the tag, counted in the object (made
 * with proc's ProcLock if missing): ERROR when shared memory is exhausted
 * or proc holds the mode already, after releasing masterLock. */
ProcLock *CountLockRequest(LockMethodId lockmethodid, const LockTag *locktag, LockMode lockmode,
                           ZQPROC *proc, LWLockId masterLock);
/* Takes back one grant; returns whether a waiter may now be grantable. */
bool UnGrantLock(LockObject *lock, LockMode lockmode, ProcLock *proclock,
                 LockMethod lockMethodTable);
/* Removes entries no longer needed, or wakes waiters that may now be
 * granted. */
void CleanUpLock(LockMethodId lockmethodid, LockObject *lock, ProcLock *proclock,
                 bool wakeupNeeded);

/* Calls fn(proclock, lock) for each ProcLock of this process on an object
 * of the method, with the method's master lock held in exclusive mode.
 * The next entry is fetched before the call, so fn may remove the one it
 * is given. */
template <typename Fn> void for_each_own_proclock(LockMethodId lockmethodid, Fn fn)
{
    Assert(LWLockHeldByMeInMode(lock_method_or_error(lockmethodid)->masterLock, LW_EXCLUSIVE));
    auto next_of = [](SHMQueue *elem) {
        return static_cast<ProcLock *>(
            SHMQueueNext(&MyProc->procLocks, elem, offsetof(ProcLock, procLink)));
    };
    for (ProcLock *proclock = next_of(&MyProc->procLocks); proclock != nullptr;) {
        ProcLock *next = next_of(&proclock->procLink);
        Assert(proclock->tag.proc == MAKE_OFFSET(MyProc));
        auto *lock = reinterpret_cast<LockObject *>(MAKE_PTR(proclock->tag.lock));
        if (lock->tag.locktag_lockmethodid == lockmethodid)
            fn(proclock, lock);
        proclock = next;
    }
}

} // namespace zq_lockmgr

#endif
