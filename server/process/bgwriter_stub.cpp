/*
 * Least version of the background writer's request queue until it exists: no
 * shared memory of its own, and a checkpoint request has nothing to wait for
 * (no WAL is written yet, so there is no redo position to move past).
 */
#include "server/process/bgwriter.h"

Size BgWriterShmemSize(void)
{
    return 0;
}

void BgWriterShmemInit(void) {}

void RequestCheckpoint(bool, bool) {}
