/*
 * Least version of the shared buffer pool until it exists: no shared memory of its own.
 */
#include "server/storage/buffer/bufmgr.h"

Size BufferShmemSize(void)
{
    return 0;
}

void InitBufferPool(void) {}
