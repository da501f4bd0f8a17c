/*
 * Least version of the heavyweight lock manager until it exists: no shared
 * tables, and no process ever waits for a heavyweight lock, so there is no
 * deadlock to look for.
 */
#include "server/storage/lmgr/lock.h"
#include "server/storage/proc.h"

int max_locks_per_xact = 64;

Size LockShmemSize(void)
{
    return 0;
}

void InitLocks(void) {}

void InitLockTable(void) {}

void InitDeadLockChecking(void) {}

void CheckDeadLock(void) {}
