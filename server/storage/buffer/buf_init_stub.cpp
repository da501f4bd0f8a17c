/*
 * Least version of the shared buffer pool until it exists: no shared memory
 * of its own; its settings with their built-in defaults, and no local
 * buffers ever allocated.
 */
#include "server/storage/buffer/bufmgr.h"

int NBuffers = 1000;
int num_temp_buffers = 1000;
int NLocBuffer = 0;
bool zero_damaged_pages = false;

Size BufferShmemSize(void)
{
    return 0;
}

void InitBufferPool(void) {}
