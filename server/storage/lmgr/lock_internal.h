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

} // namespace zq_lockmgr

#endif
