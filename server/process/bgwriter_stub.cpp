/*
 * Least version of the background writer until it exists: no shared memory
 * of its own and no writer to take requests, so every backend fsyncs the
 * segments it writes itself (a request still goes through the queue's
 * lock, as it will with the writer, which finds no writer running); a
 * stand-alone process runs a requested checkpoint itself, and under the
 * supervisor a request finds no writer; its settings with their built-in
 * defaults.
 */
#include "server/foundation/elog.h"
#include "server/foundation/miscadmin.h"
#include "server/process/bgwriter.h"
#include "server/storage/lwlock.h"
#include "server/storage/smgr/smgr.h"
#include "server/transam/checkpoint.h"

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

void RequestCheckpoint(bool waitforit, bool)
{
    if (!IsUnderZequhub) {
        CreateCheckPoint(false, true);
        /* Open files of relations unlinked meanwhile are let go. */
        smgrcloseall();
        return;
    }
    /* No writer runs under the supervisor yet. */
    elog(waitforit ? ERROR : LOG, "could not request checkpoint because bgwriter not running");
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
