/*
 * Least version of the background writer until it exists: no shared memory
 * of its own and no request queue, so every backend fsyncs the segments it
 * writes itself.
 */
#include "server/process/bgwriter.h"

Size BgWriterShmemSize(void)
{
    return 0;
}

void BgWriterShmemInit(void) {}

bool ForwardFsyncRequest(RelFileNode, uint32)
{
    return false;
}

void AbsorbFsyncRequests(void) {}
