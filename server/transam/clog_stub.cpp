/*
 * Least version of the commit log until it exists: no shared memory of its own.
 */
#include "server/transam/clog.h"

Size CLOGShmemSize(void)
{
    return 0;
}

void CLOGShmemInit(void) {}
