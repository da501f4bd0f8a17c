/*
 * Least version of the multixact caches until it exists: no shared memory of its own.
 */
#include "server/transam/multixact.h"

Size MultiXactShmemSize(void)
{
    return 0;
}

void MultiXactShmemInit(void) {}
