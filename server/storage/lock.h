/*
 * The heavyweight lock manager: the size of its tables and how long a
 * waiter sleeps before it checks for deadlock.  Least versions in
 * lock_stub.cpp until the lock manager exists.
 */
#ifndef ZQ_STORAGE_LOCK_H
#define ZQ_STORAGE_LOCK_H

extern int max_locks_per_xact;
/* Milliseconds a lock waiter sleeps before the deadlock check. */
extern int DeadlockTimeout;

#endif
