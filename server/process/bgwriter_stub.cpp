/*
 * Least version of the background writer until it exists: no shared memory
 * of its own and no writer to take requests, so every backend fsyncs the
 * segments it writes itself (a request still goes through the queue's
 * lock, as it will with the writer, which finds no writer running); a
 * checkpoint request is noted and otherwise ignored (WAL segments are then
 * neither recycled nor removed, and a waiting caller returns at once); its
 * settings with their built-in defaults.
 */
#include "server/foundation/elog.h"
#include "server/foundation/miscadmin.h"
#include "server/process/bgwriter.h"
#include "server/storage/lwlock.h"

int BgWriterDelay = 200;
int bgwriter_lru_maxpages = 5;
int bgwriter_all_maxpages = 5;
double bgwriter_lru_percent = 1;
double bgwriter_all_percent = 0.333;

Size BgWriterShmemSize(void)
{
    return 0;
}

void BgWriterShmemInit(void) {}

void RequestCheckpoint(bool, bool)
{
    elog(DEBUG1, "checkpoint requested; checkpoints are not available yet");
}

bool ForwardFsyncRequest(RelFileNode, uint32)
{
    if (!IsUnderZequhub)
        return false;
    LWLockAcquire(BgWriterRequestLock, LW_EXCLUSIVE);
    LWLockRelease(BgWriterRequestLock);
    return false;
}

void AbsorbFsyncRequests(void) {}
