/*
 * Least version of the write-ahead log until it exists: no shared memory of its own.
 */
#include "server/transam/xlog.h"

int sync_method = SYNC_METHOD_FSYNC;

Size XLOGShmemSize(void)
{
    return 0;
}

void XLOGShmemInit(void) {}
