/*
 * Least version of the background writer until it exists: no shared memory
 * of its own and no writer to take requests, so every backend fsyncs the
 * segments it writes itself.  A request still goes through the queue's
 * lock, as it will with the writer, which finds no writer running.
 */
#include "server/foundation/miscadmin.h"
#include "server/process/bgwriter.h"
#include "server/storage/lwlock.h"

Size BgWriterShmemSize(void)
{
    return 0;
}

void BgWriterShmemInit(void) {}

bool ForwardFsyncRequest(RelFileNode, uint32)
{
    if (!IsUnderZequhub)
        return false;
    LWLockAcquire(BgWriterRequestLock, LW_EXCLUSIVE);
    LWLockRelease(BgWriterRequestLock);
    return false;
}

void AbsorbFsyncRequests(void) {}
