/*
 * Least version of the background writer's request queue until it exists: no
 * shared memory of its own.
 */
#include "server/process/bgwriter.h"

Size BgWriterShmemSize(void)
{
    return 0;
}

void BgWriterShmemInit(void) {}
