/*
 * Counting semaphores on System V semaphore sets.
 *
 * Every process record owns one semaphore; lightweight-lock waits and lock
 * waits sleep on it.  The creator (supervisor or stand-alone process)
 * reserves the number it needs (ZQReserveSemaphores) and hands them out one by
 * one (ZQSemaphoreCreate) in sets of 16 usable semaphores plus a marker at
 * index 16.  The marker holds 537 and its last operation was made by the
 * creator, which is how a set left behind by a crashed server is recognised
 * and removed.  Keys are port * 1000 + n, n = 1, 2, ...  Children inherit
 * the set ids across fork; only the creator removes the sets, through a
 * shared-memory exit callback.
 *
 * Waiting: ZQSemaphoreLock sleeps in semop, which returns EINTR when a signal
 * arrives.  Signal handlers only set flags (and, through
 * ZQSemaphoreInterruptWait, post the semaphore of a sleep that allows
 * interrupts, so that a flag set just before the sleep began is not missed);
 * the wait loop services pending interrupts in normal code and sleeps again.
 * A post meant for a sleep that has already ended stays on the semaphore:
 * every caller re-checks what it waits for and sleeps again when woken for
 * nothing.
 */
#ifndef ZQ_PROCESS_ZQ_SEMA_H
#define ZQ_PROCESS_ZQ_SEMA_H

#include "server/foundation/c.h"

typedef struct ZQSemaphore {
    int semId;  /* System V set id */
    int semNum; /* index within the set, 0..15 */
} ZQSemaphore;

#define ZQ_SEMAS_PER_SET 16
#define ZQ_SEMA_MAGIC 537

void ZQReserveSemaphores(int maxSemas, int port);
void ZQSemaphoreCreate(ZQSemaphore *sema);
void ZQSemaphoreReset(ZQSemaphore *sema);
void ZQSemaphoreLock(ZQSemaphore *sema, bool interruptOK);
void ZQSemaphoreUnlock(ZQSemaphore *sema);
/* Posts each of n semaphores once, with one system call for each run of
 * them that lies in one set: a process waking several sleepers is not
 * preempted by the first before it has posted the others. */
void ZQSemaphoreUnlockAll(ZQSemaphore *const *semas, int n);
bool ZQSemaphoreTryLock(ZQSemaphore *sema);

/* For signal handlers (async-signal-safe): ends the sleep in progress in
 * ZQSemaphoreLock when it allows interrupts, by posting its semaphore. */
void ZQSemaphoreInterruptWait(void);

/* Inspection, for the stale-set test and for tests. */
int IpcSemaphoreGetValue(int semId, int semNum);
pid_t IpcSemaphoreGetLastPID(int semId, int semNum);

#endif
