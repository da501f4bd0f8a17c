/*
 * Checkpoints: bound the WAL that crash recovery must replay.
 *
 * A checkpoint fixes a redo position (where the next record will go),
 * writes out and syncs every change made before it (status logs, shared
 * buffers, relation files, prepared transactions' state), then writes a
 * checkpoint record and points the control file at it.  Segments before the
 * previous checkpoint's redo position are then no longer needed and are
 * recycled or removed.
 *
 * Only the short window in which the redo position is fixed blocks commits
 * and WAL insertion: committers hold CheckPointStartLock shared from their
 * commit record to their commit-log update, so every transaction whose
 * commit record precedes redo has its commit-log entry in memory (and is
 * written out below), and every later one writes its record after redo.
 * A GiST insertion holds it shared across the several records it writes,
 * so that redo never falls between them (gistplan.cpp).
 *
 * Invariants: the control file's checkPoint and prevCheckPoint always name
 * the two most recent complete checkpoints; a shutdown checkpoint's record
 * starts exactly at its redo position; an idle system gets no new
 * checkpoint unless one is forced.
 *
 * Lock order: CheckPointLock, CheckPointStartLock, XLogInsertLock (then the
 * infoLock spinlock); the counter locks after the insert lock is released;
 * ControlFileLock last.
 */
#include "server/transam/checkpoint.h"

#include <ctime>

#include "server/foundation/elog.h"
#include "server/foundation/miscadmin.h"
#include "server/storage/buffer/bufmgr.h"
#include "server/storage/lwlock.h"
#include "server/storage/procarray.h"
#include "server/transam/clog.h"
#include "server/transam/multixact.h"
#include "server/transam/rmgr.h"
#include "server/transam/subtrans.h"
#include "server/transam/twophase.h"
#include "server/transam/varsup.h"
#include "server/transam/xlog_internal.h"
#include "server/transam/zq_control.h"

namespace
{

/* Size of a checkpoint record: header and data, 4-aligned. */
constexpr uint32 SizeOfCheckpointRecord = SizeOfXLogRecord + SizeOfCheckPoint;
static_assert(SizeOfCheckpointRecord == 68);

/* Nothing was written since the last checkpoint: the insert position is
 * right behind its record and that record is its own redo position.
 * (XLogInsertLock held.) */
bool NothingSinceLastCheckpoint(void)
{
    XLogRecPtr last = ControlFile->checkPoint;
    XLogRecPtr expectedEnd = XLogRecPtrAdvance(last, SizeOfCheckpointRecord);
    return XLByteEQ(XLogInsertPosition(), expectedEnd) &&
           XLByteEQ(last, ControlFile->checkPointCopy.redo);
}

/* Fixes the redo position: where the next record will go.  Returns false
 * (and changes nothing) when the skip test says there is nothing to do. */
bool FixRedoPosition(CheckPoint *checkPoint, bool shutdown, bool force)
{
    LWLockAcquire(CheckPointStartLock, LW_EXCLUSIVE);
    LWLockAcquire(XLogInsertLock, LW_EXCLUSIVE);

    if (!shutdown && !force && NothingSinceLastCheckpoint()) {
        LWLockRelease(XLogInsertLock);
        LWLockRelease(CheckPointStartLock);
        return false;
    }

    /* The next record cannot start on this page: it goes on a fresh one.
     * The flush below covers the page, so a write request is not needed. */
    if (XLOG_BLCKSZ - XLogCtl->insertOffset < SizeOfXLogRecord)
        (void)AdvanceXLInsertBuffer();
    checkPoint->redo = XLogInsertPosition();

    /* Every later insertion decides its full-page images against it. */
    SpinLockAcquire(&XLogCtl->infoLock);
    XLogCtl->insertRedo = checkPoint->redo;
    RedoRecPtr = checkPoint->redo;
    SpinLockRelease(&XLogCtl->infoLock);

    LWLockRelease(XLogInsertLock);
    LWLockRelease(CheckPointStartLock);
    return true;
}

void ReadCounters(CheckPoint *checkPoint, bool shutdown)
{
    LWLockAcquire(XidCounterLock, LW_SHARED);
    checkPoint->nextXid = ShmemVariableCache->nextXid;
    LWLockRelease(XidCounterLock);

    LWLockAcquire(OidCounterLock, LW_SHARED);
    checkPoint->nextOid = ShmemVariableCache->nextOid;
    /* OIDs reserved by the last next-OID record count as used. */
    if (!shutdown)
        checkPoint->nextOid += ShmemVariableCache->oidCount;
    LWLockRelease(OidCounterLock);

    MultiXactGetCheckptMulti(shutdown, &checkPoint->nextMulti, &checkPoint->nextMultiOffset);
}

/* Writes out every change made before the redo position. */
void FlushEverything(XLogRecPtr redo)
{
    CheckPointCLOG();
    CheckPointSUBTRANS();
    CheckPointMultiXact();
    FlushBufferPool();
    CheckPointTwoPhase(redo);
}

/* Inserts and flushes the checkpoint record; returns its end. */
XLogRecPtr InsertCheckpointRecord(CheckPoint *checkPoint, bool shutdown)
{
    XLogDataPiece rdata = {reinterpret_cast<char *>(checkPoint), SizeOfCheckPoint, InvalidBuffer,
                           false, nullptr};
    XLogRecPtr end = XLogInsert(
        RM_XLOG_ID, shutdown ? XLOG_CHECKPOINT_SHUTDOWN : XLOG_CHECKPOINT_ONLINE, &rdata);
    XLogFlush(end);
    return end;
}

/* Removes or recycles the segments before the one holding oldRedo. */
void RemoveOldSegments(XLogRecPtr oldRedo, XLogRecPtr recEnd, int *removed, int *recycled)
{
    uint32 log = oldRedo.xlogid;
    uint32 seg = XLogSegmentOf(oldRedo);
    *removed = *recycled = 0;
    if (log == 0 && seg == 0)
        return;
    PrevLogSeg(&log, &seg);
    MoveOfflineLogs(log, seg, recEnd, removed, recycled);
}

} // namespace

void CreateCheckPoint(bool shutdown, bool force)
{
    /* One checkpoint at a time. */
    LWLockAcquire(CheckPointLock, LW_EXCLUSIVE);
    START_CRIT_SECTION();

    if (shutdown) {
        ControlFile->state = CLUSTER_SHUTTING_DOWN;
        ControlFile->time = zq_time_to_int32(time(nullptr));
        UpdateControlFile();
    }

    CheckPoint checkPoint;
    memset(&checkPoint, 0, sizeof(checkPoint));
    checkPoint.tli = ThisTimeLineID;
    checkPoint.time = zq_time_to_int32(time(nullptr));

    if (!FixRedoPosition(&checkPoint, shutdown, force)) {
        END_CRIT_SECTION();
        LWLockRelease(CheckPointLock);
        return;
    }

    ReadCounters(&checkPoint, shutdown);

    /* I/O failures while writing out fail the checkpoint (ERROR), except in
     * the callers that run all of it in a critical section. */
    END_CRIT_SECTION();
    if (!shutdown)
        ereport(DEBUG2, (errmsg("checkpoint starting")));

    FlushEverything(checkPoint.redo);

    START_CRIT_SECTION();
    XLogRecPtr recEnd = InsertCheckpointRecord(&checkPoint, shutdown);
    XLogRecPtr recPtr = ProcLastRecPtr;

    if (shutdown && !XLByteEQ(recPtr, checkPoint.redo))
        ereport(PANIC,
                (errmsg("concurrent transaction log activity while database system is shutting "
                        "down")));

    XLogRecPtr oldRedo = ControlFile->checkPointCopy.redo;

    LWLockAcquire(ControlFileLock, LW_EXCLUSIVE);
    if (shutdown)
        ControlFile->state = CLUSTER_SHUT_DOWN;
    ControlFile->prevCheckPoint = ControlFile->checkPoint;
    ControlFile->checkPoint = recPtr;
    ControlFile->checkPointCopy = checkPoint;
    ControlFile->time = zq_time_to_int32(time(nullptr));
    UpdateControlFile();
    LWLockRelease(ControlFileLock);
    END_CRIT_SECTION();

    int nremoved, nrecycled;
    RemoveOldSegments(oldRedo, recEnd, &nremoved, &nrecycled);

    int nadded = shutdown ? 0 : PreallocXlogFiles(recEnd);

    /* Subtransaction parents of finished transactions are not needed. */
    if (!InRecovery)
        TruncateSUBTRANS(GetOldestXmin(true));

    if (!shutdown)
        ereport(DEBUG2, (errmsg("checkpoint complete; %d transaction log file(s) added, %d "
                                "removed, %d recycled",
                                nadded, nremoved, nrecycled)));

    LWLockRelease(CheckPointLock);
}

void ShutdownXLOG(int, Datum)
{
    ereport(LOG, (errmsg("shutting down")));

    START_CRIT_SECTION();
    CreateCheckPoint(true, true);
    ShutdownCLOG();
    ShutdownSUBTRANS();
    ShutdownMultiXact();
    END_CRIT_SECTION();

    ereport(LOG, (errmsg("database system is shut down")));
}
