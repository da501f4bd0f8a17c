/*
 * The heavyweight lock manager: what shared-memory set-up and the process
 * records ask of it.
 */
#ifndef ZQ_STORAGE_LMGR_LOCK_H
#define ZQ_STORAGE_LMGR_LOCK_H

#include "server/foundation/c.h"

Size LockShmemSize(void);
void InitLocks(void);
void InitLockTable(void);
/* Work space of the deadlock check, made once per process record owner. */
void InitDeadLockChecking(void);

/* Lock table entries per transaction (setting max_locks_per_transaction). */
extern int max_locks_per_xact;

#endif
