/*
 * Lightweight locks: shared and exclusive locks on shared structures.
 *
 * A lock is a small record in the shared array LWLockArray, guarded by its
 * own spinlock (mutex).  Acquiring an uncontended lock is one spinlock round
 * trip and no system call.  A process that must wait appends itself to the
 * lock's FIFO queue (linked through the process records) and sleeps on its
 * own semaphore; a releaser that frees the lock wakes the first waiter, or
 * the leading run of shared waiters, and they compete again (the lock is not
 * handed over).  While woken waiters have not yet retried (releaseOK false),
 * further releases wake nobody, which avoids waking a crowd for one lock.
 * LWLockAcquireOrWait queues a process that only waits for the lock to be
 * released: such waiters are woken with the run of shared ones and leave
 * without taking it (the WAL flush, where one holder's work covers most
 * waiters).
 *
 * Interrupts are held off from acquisition to release, so cancel and
 * termination wait until no lightweight lock is held.  There is no deadlock
 * detection; error recovery releases everything with LWLockReleaseAll.  A
 * process holds at most MAX_SIMUL_LWLOCKS at once.
 *
 * Ids 0..21 are fixed; the rest are handed out by LWLockAssign during
 * shared-memory initialisation (two per shared buffer, one per page of each
 * simple LRU cache).
 */
#ifndef ZQ_STORAGE_LWLOCK_H
#define ZQ_STORAGE_LWLOCK_H

#include "server/foundation/c.h"

typedef enum LWLockId {
    BufferMappingLock = 0,
    BufferFreeListLock = 1,
    LockManagerLock = 2,
    OidCounterLock = 3,
    XidCounterLock = 4,
    ProcArrayLock = 5,
    SInvalLock = 6,
    FreeSpaceMapLock = 7,
    XLogInsertLock = 8,
    XLogWriteLock = 9,
    ControlFileLock = 10,
    CheckPointLock = 11,
    CheckPointStartLock = 12,
    CLOGControlLock = 13,
    SubTransControlLock = 14,
    MultiXactCounterLock = 15,
    MultiXactOffsetControlLock = 16,
    MultiXactMemberControlLock = 17,
    RelCacheInitFileLock = 18,
    BgWriterRequestLock = 19,
    TwoPhaseStateLock = 20,
    TablespaceCreateLock = 21,
    NumFixedLWLocks = 22,
    MaxDynamicLWLock = 1000000000 /* ids beyond the fixed ones are assigned */
} LWLockId;

typedef enum LWLockMode { LW_EXCLUSIVE = 0, LW_SHARED = 1 } LWLockMode;

#define MAX_SIMUL_LWLOCKS 100

struct ZQPROC;

void LWLockAcquire(LWLockId lockid, LWLockMode mode);
bool LWLockConditionalAcquire(LWLockId lockid, LWLockMode mode);
/* Takes the lock when it is free at once and returns true; otherwise waits
 * until a release frees it, without taking it, and returns false (the
 * caller looks again at what it waited for, which the holder may have done
 * for it). */
bool LWLockAcquireOrWait(LWLockId lockid, LWLockMode mode);
void LWLockRelease(LWLockId lockid);
void LWLockReleaseAll(void);
bool LWLockHeldByMe(LWLockId lockid);
/* Held by this process, and in this mode. */
bool LWLockHeldByMeInMode(LWLockId lockid, LWLockMode mode);

LWLockId LWLockAssign(void);
int NumLWLocks(void);
Size LWLockShmemSize(void);
void CreateLWLocks(void);

#endif
