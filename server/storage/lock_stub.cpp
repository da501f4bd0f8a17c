/*
 * Least version of the lock manager: its settings with their built-in
 * defaults.
 */
#include "server/storage/lock.h"

int max_locks_per_xact = 64;
int DeadlockTimeout = 1000;
