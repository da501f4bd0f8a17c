/*
 * Start-up, crash recovery and cluster creation.
 *
 * BootStrapXLOG writes the first WAL segment (one shutdown checkpoint
 * record) and the control file of a new cluster.  StartupXLOG runs before
 * any process may use the database: it reads the control file, finds the
 * last valid checkpoint (or the one before it), replays the WAL from the
 * checkpoint's redo position if the cluster was not shut down cleanly, sets
 * up the shared WAL state so that new records follow right behind the last
 * valid one, and writes an end-of-recovery checkpoint.
 *
 * A restored online backup ("backup_label") replays from the checkpoint its
 * label names and must reach the end of the backup; archive recovery
 * ("recovery.conf", xlogrecovery.cpp) reads the WAL from the archive, may
 * stop at a target transaction or time, and ends on a new timeline.
 *
 * The end of the WAL is the first record that fails any check of the
 * reader: everything before it is replayed, and the rest of its page is
 * zeroed before new records are written behind it.  In archive recovery a
 * record whose continuation page is a valid page of the log that does not
 * continue it is no end but WAL of two histories: start-up stops with
 * FATAL (RefuseMixedHistories).  Replay runs in a
 * critical section, so any ERROR there is a PANIC and the next start tries
 * again; the checks that refuse a data directory (an invalid control file,
 * a timeline that does not fit, an unusable recovery.conf or backup label)
 * come first, outside it, so that they end the process with FATAL, as does
 * a WAL that ends before the end of the backup being restored.
 *
 * The process running start-up is alone: no other process is admitted
 * before it finishes, so shared state is set without locks.
 */
#include <cerrno>
#include <cstring>
#include <ctime>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include "port/zq_crc.h"
#include "server/foundation/elog.h"
#include "server/foundation/miscadmin.h"
#include "server/process/zqstat.h"
#include "server/storage/file/fd.h"
#include "server/transam/checkpoint.h"
#include "server/transam/clog.h"
#include "server/transam/multixact.h"
#include "server/transam/rmgr.h"
#include "server/transam/subtrans.h"
#include "server/transam/transam.h"
#include "server/transam/twophase.h"
#include "server/transam/varsup.h"
#include "server/transam/xlog_internal.h"
#include "server/transam/xlogutils.h"
#include "server/transam/zq_control.h"

namespace
{

bool ControlFileIsValid(void)
{
    uint32 inpage = ControlFile->checkPoint.xrecoff % XLOG_BLCKSZ;
    return ControlFile->logSeg != 0 && ControlFile->state >= CLUSTER_SHUT_DOWN &&
           ControlFile->state <= CLUSTER_IN_PRODUCTION && inpage >= SizeOfXLogShortPHD &&
           inpage <= XLogMaxRecordStartInPage;
}

void LogPreviousState(void)
{
    const char *when = str_time(zq_int32_to_time(ControlFile->time));
    switch (ControlFile->state) {
    case CLUSTER_SHUT_DOWN:
        ereport(LOG, (errmsg("database system was shut down at %s", when)));
        break;
    case CLUSTER_SHUTTING_DOWN:
        ereport(LOG, (errmsg("database system shutdown was interrupted at %s", when)));
        break;
    case CLUSTER_IN_RECOVERY:
        ereport(LOG, (errmsg("database system was interrupted while in recovery at %s", when),
                      errhint("This probably means that some data is corrupted and you will have "
                              "to use the last backup for recovery.")));
        break;
    case CLUSTER_IN_PRODUCTION:
        ereport(LOG, (errmsg("database system was interrupted at %s", when)));
        break;
    default:
        break;
    }
}

/* The timeline to recover into (recoveryTargetTLI) must descend from the
 * control file's. */
void CheckTimeline(void)
{
    expectedTLIs = readTimeLineHistory(recoveryTargetTLI);
    if (!list_member_int(expectedTLIs, int(ControlFile->checkPointCopy.tli)))
        ereport(FATAL, (errmsg("requested timeline %u is not a child of database system "
                               "timeline %u",
                               recoveryTargetTLI, ControlFile->checkPointCopy.tli)));
}

/* Reads the checkpoint record a backup label names; a restored backup
 * cannot start from any other. */
XLogRecordHeader *LocateLabelCheckpoint(XLogRecPtr loc)
{
    XLogRecordHeader *record = ReadCheckpointRecord(loc, 0);
    if (record == nullptr)
        ereport(PANIC, (errmsg("could not locate required checkpoint record"),
                        errhint("If you are not restoring from a backup, try removing the file "
                                "\"%s/backup_label\".",
                                DataDir)));
    ereport(LOG, (errmsg("checkpoint record is at %X/%X", loc.xlogid, loc.xrecoff)));
    return record;
}

/* Reads the last checkpoint record, or the one before it; *usedPrevious
 * says which. */
XLogRecordHeader *LocateCheckpoint(XLogRecPtr *loc, bool *usedPrevious)
{
    *loc = ControlFile->checkPoint;
    *usedPrevious = false;
    XLogRecordHeader *record = ReadCheckpointRecord(*loc, 1);
    if (record != nullptr) {
        ereport(LOG, (errmsg("checkpoint record is at %X/%X", loc->xlogid, loc->xrecoff)));
        return record;
    }
    *loc = ControlFile->prevCheckPoint;
    record = ReadCheckpointRecord(*loc, 2);
    if (record == nullptr)
        ereport(PANIC, (errmsg("could not locate a valid checkpoint record")));
    ereport(LOG, (errmsg("using previous checkpoint record at %X/%X", loc->xlogid, loc->xrecoff)));
    *usedPrevious = true;
    return record;
}

void AdoptCheckpoint(const CheckPoint &checkPoint)
{
    if (checkPoint.nextXid < FirstNormalTransactionId)
        ereport(PANIC, (errmsg("invalid next transaction ID")));
    ShmemVariableCache->nextXid = checkPoint.nextXid;
    ShmemVariableCache->nextOid = checkPoint.nextOid;
    ShmemVariableCache->oidCount = 0;
    MultiXactSetNextMXact(checkPoint.nextMulti, checkPoint.nextMultiOffset);
    ThisTimeLineID = checkPoint.tli;
    RedoRecPtr = checkPoint.redo;
    XLogCtl->insertRedo = checkPoint.redo;
}

void UpdateControlState(ClusterState state)
{
    ControlFile->state = state;
    ControlFile->time = zq_time_to_int32(time(nullptr));
    UpdateControlFile();
}

/* Applies one record: its full-page images (unless its manager restores
 * them itself), then its redo routine. */
void ReplayRecord(XLogRecordHeader *record)
{
    /* Ids seen in the log are never handed out again. */
    if (TransactionIdFollowsOrEquals(record->xid, ShmemVariableCache->nextXid)) {
        TransactionId next = record->xid + 1;
        if (next < FirstNormalTransactionId)
            next = FirstNormalTransactionId;
        ShmemVariableCache->nextXid = next;
    }
    const RmgrEntry &rmgr = RmgrTable[record->rmid];
    if ((record->info & XLR_BKP_BLOCK_MASK) && !rmgr.restoresOwnImages)
        RestoreBkpBlocks(record, EndRecPtr);
    rmgr.redo(EndRecPtr, record);
}

/* Replays the WAL from the checkpoint's redo position, up to the recovery
 * target if there is one; returns the start of the last record replayed
 * (checkPointLoc when there was none). */
XLogRecPtr ReplayWAL(const CheckPoint &checkPoint, XLogRecPtr checkPointLoc)
{
    if (InArchiveRecovery)
        ereport(LOG, (errmsg("automatic recovery in progress")));
    else
        ereport(LOG, (errmsg("database system was not properly shut down; automatic recovery "
                             "in progress")));
    UpdateControlState(CLUSTER_IN_RECOVERY);

    XLogInitRelationCache();
    for (int rmid = 0; rmid <= RM_MAX_ID; rmid++) {
        if (RmgrTable[rmid].startup != nullptr)
            RmgrTable[rmid].startup();
    }

    XLogRecordHeader *record;
    if (XLByteLT(checkPoint.redo, checkPointLoc)) {
        XLogRecPtr redo = checkPoint.redo;
        record = ReadRecord(&redo, PANIC);
    } else {
        record = ReadRecord(nullptr, LOG); /* the record after the checkpoint */
    }

    XLogRecPtr lastRec = checkPointLoc;
    if (record == nullptr) {
        ereport(LOG, (errmsg("redo is not required")));
        return lastRec;
    }

    InRedo = true;
    ereport(LOG, (errmsg("redo starts at %X/%X", ReadRecPtr.xlogid, ReadRecPtr.xrecoff)));
    do {
        bool applyStopRecord = true;
        bool stopHere = recoveryStopsHere(record, &applyStopRecord);
        if (stopHere && !applyStopRecord)
            break;
        ReplayRecord(record);
        lastRec = ReadRecPtr;
        if (stopHere)
            break;
        record = ReadRecord(nullptr, LOG);
    } while (record != nullptr);
    ereport(LOG, (errmsg("redo done at %X/%X", ReadRecPtr.xlogid, ReadRecPtr.xrecoff)));
    InRedo = false;
    return lastRec;
}

/* Reads the last valid record again; the log ends right behind it. */
XLogRecPtr FindEndOfLog(XLogRecPtr lastRec)
{
    (void)ReadRecord(&lastRec, PANIC);
    return EndRecPtr;
}

/* A restored backup is consistent only once replay has passed the end of
 * the backup.  The copy is left as it was, so that it can be started
 * again once the WAL it lacks is there: a refusal, not a crash. */
void RefuseEndBeforeBackupEnd(XLogRecPtr endOfLog)
{
    if (!XLByteLT(endOfLog, recoveryMinXlogOffset))
        return;
    END_CRIT_SECTION();
    if (recoveryStopped)
        ereport(FATAL, (errmsg("requested recovery stop point is before end time of backup "
                               "dump")));
    ereport(FATAL, (errmsg("WAL ends before end time of backup dump")));
}

/* Archive recovery that met a record whose continuation, a valid page of
 * the log, does not continue it has WAL of two histories in front of it (a
 * segment that changed after it was archived, or segments of two servers).
 * Ending the log there would drop, without a word, everything the archive
 * holds behind it and open the server (a standby without its trigger):
 * recovery stops instead, leaving the copy as it is so that it can start
 * again from a mended archive or with a target before the record. */
void RefuseMixedHistories(void)
{
    XLogContinuationMismatch mismatch = XLogReaderContinuationMismatch();
    if (!InArchiveRecovery || !mismatch.found)
        return;
    END_CRIT_SECTION();
    ereport(FATAL,
            (errcode(ERRCODE_DATA_CORRUPTED),
             errmsg("WAL does not continue the record at %X/%X", mismatch.record.xlogid,
                    mismatch.record.xrecoff),
             errdetail("Log file %u, segment %u, offset %u is a valid page of the log that does "
                       "not continue the record: the segments come from different histories, "
                       "such as a segment that changed after it was archived.",
                       mismatch.log, mismatch.seg, mismatch.offset),
             errhint("Archive recovery stops here instead of ending the WAL at this record and "
                     "losing what follows. Put the segments of one history in the archive, or "
                     "set a recovery target before this record, and start again.")));
}

/* The end of archive recovery: the WAL goes on under a new timeline, so
 * that none of the files this server writes takes a name the original
 * server's archive already has. */
void StartNewTimeline(XLogRecPtr endOfLog)
{
    uint32 endLogId, endLogSeg;
    XLogPrevSegment(endOfLog, &endLogId, &endLogSeg);
    ThisTimeLineID = findNewestTimeLine(recoveryTargetTLI) + 1;
    ereport(LOG, (errmsg("selected new timeline ID: %u", ThisTimeLineID)));
    writeTimeLineHistory(ThisTimeLineID, recoveryTargetTLI, curFileTLI, endLogId, endLogSeg);
    exitArchiveRecovery(curFileTLI, endLogId, endLogSeg);
}

/* Sets the shared WAL state so that the next record goes right behind the
 * last valid one, in the same page. */
void PrepareWALWriting(XLogRecPtr lastRec, XLogRecPtr endOfLog)
{
    uint32 endLogId, endLogSeg;
    XLogPrevSegment(endOfLog, &endLogId, &endLogSeg);

    XLogCtl->timeline = ThisTimeLineID;

    openLogId = endLogId;
    openLogSeg = endLogSeg;
    openLogFile = XLogFileOpen(openLogId, openLogSeg);
    openLogOff = 0;
    ControlFile->logId = openLogId;
    ControlFile->logSeg = openLogSeg + 1;

    XLogSetInsertPosition(lastRec, endOfLog, XLogReaderLastPage());
}

void RunRmgrCleanups(void)
{
    for (int rmid = 0; rmid <= RM_MAX_ID; rmid++) {
        if (RmgrTable[rmid].cleanup != nullptr)
            RmgrTable[rmid].cleanup();
    }
}

/* The bootstrap segment's first page: the long header and one shutdown
 * checkpoint record at 0/28. */
void BuildBootstrapPage(char *page, uint64 sysidentifier, const CheckPoint &checkPoint)
{
    memset(page, 0, XLOG_BLCKSZ);

    XLogLongPageHeaderData longhdr;
    memset(&longhdr, 0, sizeof(longhdr));
    longhdr.std.magic = XLOG_PAGE_MAGIC;
    longhdr.std.info = XLP_LONG_FORM;
    longhdr.std.timeline = ThisTimeLineID;
    longhdr.std.pageAddress = {0, 0};
    longhdr.systemId = sysidentifier;
    longhdr.segmentSize = XLogSegSize;
    memcpy(page, &longhdr, SizeOfXLogLongPHD);

    XLogRecordHeader record;
    memset(&record, 0, sizeof(record));
    record.prevRecord = {0, 0};
    record.xid = InvalidTransactionId;
    record.totalLength = SizeOfXLogRecord + SizeOfCheckPoint;
    record.dataLength = SizeOfCheckPoint;
    record.info = XLOG_CHECKPOINT_SHUTDOWN;
    record.rmid = RM_XLOG_ID;

    /* The CRC covers the data, then the header after its CRC field. */
    uint32 crc;
    INIT_CRC32(crc);
    COMP_CRC32(crc, &checkPoint, SizeOfCheckPoint);
    COMP_CRC32(crc, reinterpret_cast<char *>(&record) + sizeof(uint32),
               SizeOfXLogRecord - sizeof(uint32));
    FIN_CRC32(crc);
    record.crc = crc;

    memcpy(page + SizeOfXLogLongPHD, &record, SizeOfXLogRecord);
    memcpy(page + SizeOfXLogLongPHD + SizeOfXLogRecord, &checkPoint, SizeOfCheckPoint);
}

void WriteBootstrapSegment(const char *page)
{
    bool use_existent = false;
    int fd = XLogFileInit(0, 0, &use_existent, false);

    errno = 0;
    if (write(fd, page, XLOG_BLCKSZ) != ssize_t(XLOG_BLCKSZ)) {
        if (errno == 0)
            errno = ENOSPC; /* a short write without an error ran out of space */
        ereport(PANIC, (errcode_for_file_access(),
                        errmsg("could not write bootstrap transaction log file: %m")));
    }
    if (zq_fsync(fd) != 0)
        ereport(PANIC, (errcode_for_file_access(),
                        errmsg("could not fsync bootstrap transaction log file: %m")));
    if (close(fd) != 0)
        ereport(PANIC, (errcode_for_file_access(),
                        errmsg("could not close bootstrap transaction log file: %m")));
}

} // namespace

void BootStrapXLOG(void)
{
    /* Unique enough to tell clusters apart: the time of creation. */
    struct timeval tv;
    gettimeofday(&tv, nullptr);
    uint64 sysidentifier =
        (uint64(uint32(tv.tv_sec)) << 32) | uint64(uint32(tv.tv_sec) | uint32(tv.tv_usec));

    ThisTimeLineID = 1;

    CheckPoint checkPoint;
    memset(&checkPoint, 0, sizeof(checkPoint));
    checkPoint.redo = {0, SizeOfXLogLongPHD};
    checkPoint.undo = checkPoint.redo;
    checkPoint.tli = ThisTimeLineID;
    checkPoint.nextXid = FirstNormalTransactionId;
    checkPoint.nextOid = FirstBootstrapObjectId;
    checkPoint.nextMulti = FirstMultiXactId;
    checkPoint.nextMultiOffset = 0;
    checkPoint.time = zq_time_to_int32(time(nullptr));

    ShmemVariableCache->nextXid = checkPoint.nextXid;
    ShmemVariableCache->nextOid = checkPoint.nextOid;
    ShmemVariableCache->oidCount = 0;
    MultiXactSetNextMXact(checkPoint.nextMulti, checkPoint.nextMultiOffset);

    alignas(32) static char page[XLOG_BLCKSZ];
    BuildBootstrapPage(page, sysidentifier, checkPoint);
    WriteBootstrapSegment(page);

    memset(ControlFile, 0, sizeof(ControlFileRecord));
    ControlFile->systemIdentifier = sysidentifier;
    ControlFile->state = CLUSTER_SHUT_DOWN;
    ControlFile->time = checkPoint.time;
    ControlFile->logId = 0;
    ControlFile->logSeg = 1;
    ControlFile->checkPoint = checkPoint.redo;
    ControlFile->checkPointCopy = checkPoint;
    WriteControlFile();

    BootStrapCLOG();
    BootStrapSUBTRANS();
    BootStrapMultiXact();
}

void StartupXLOG(void)
{
    ReadControlFile();
    if (!ControlFileIsValid())
        ereport(FATAL, (errmsg("control file contains invalid data")));
    LogPreviousState();
    recoveryTargetTLI = ControlFile->checkPointCopy.tli;
    readRecoveryCommandFile();
    CheckTimeline();
    XLogRecPtr labelCheckPoint;
    bool haveBackupLabel = read_backup_label(&labelCheckPoint);

    START_CRIT_SECTION();

    XLogRecPtr checkPointLoc = labelCheckPoint;
    bool usedPrevious = false;
    XLogRecordHeader *record = haveBackupLabel
                                   ? LocateLabelCheckpoint(checkPointLoc)
                                   : LocateCheckpoint(&checkPointLoc, &usedPrevious);

    CheckPoint checkPoint;
    memcpy(&checkPoint, XLogRecGetData(record), SizeOfCheckPoint);
    bool wasShutdown = record->info == XLOG_CHECKPOINT_SHUTDOWN;

    ereport(LOG, (errmsg("redo record is at %X/%X; undo record is at %X/%X; shutdown %s",
                         checkPoint.redo.xlogid, checkPoint.redo.xrecoff, checkPoint.undo.xlogid,
                         checkPoint.undo.xrecoff, wasShutdown ? "TRUE" : "FALSE")));
    ereport(LOG, (errmsg("next transaction ID: %u; next OID: %u", checkPoint.nextXid,
                         checkPoint.nextOid)));
    ereport(LOG, (errmsg("next MultiXactId: %u; next MultiXactOffset: %u", checkPoint.nextMulti,
                         checkPoint.nextMultiOffset)));

    AdoptCheckpoint(checkPoint);

    if (XLByteLT(checkPointLoc, checkPoint.redo))
        ereport(PANIC, (errmsg("invalid redo in checkpoint record")));
    if (checkPoint.undo.xrecoff == 0)
        checkPoint.undo = checkPointLoc;

    /* A fallback to the previous checkpoint, a restored backup and archive
     * recovery always replay. */
    InRecovery = usedPrevious || haveBackupLabel || InArchiveRecovery;
    if (XLByteLT(checkPoint.undo, checkPointLoc) || XLByteLT(checkPoint.redo, checkPointLoc)) {
        if (wasShutdown)
            ereport(PANIC, (errmsg("invalid redo/undo record in shutdown checkpoint")));
        InRecovery = true;
    } else if (ControlFile->state != CLUSTER_SHUT_DOWN) {
        InRecovery = true;
    }

    XLogRecPtr lastRec = checkPointLoc;
    if (InRecovery)
        lastRec = ReplayWAL(checkPoint, checkPointLoc);
    RefuseMixedHistories();

    XLogRecPtr endOfLog = FindEndOfLog(lastRec);
    RefuseEndBeforeBackupEnd(endOfLog);
    if (InArchiveRecovery)
        StartNewTimeline(endOfLog);
    PrepareWALWriting(lastRec, endOfLog);
    /* Segments before the end are final; a crash may have come between the
     * flush that made one so and its mark. */
    if (XLogArchivingActive())
        XLogArchiveCatchUp(checkPoint.redo, XLogCtl->notifiedSegEnd);

    /* Only crash recovery from the last checkpoint reads all of the WAL
     * written since its redo point. */
    bool replayedAll = !usedPrevious && !haveBackupLabel && !InArchiveRecovery;
    TransactionId oldestActiveXID =
        PrescanPreparedTransactions(replayedAll ? checkPoint.nextXid : InvalidTransactionId);

    if (InRecovery) {
        RunRmgrCleanups();
        zqstat_reset_all();
        /* The broken last checkpoint must not become prevCheckPoint. */
        if (usedPrevious)
            ControlFile->checkPoint = checkPointLoc;
        CreateCheckPoint(true, true);
        XLogCloseRelationCache();
        remove_backup_label();
    }

    (void)PreallocXlogFiles(EndRecPtr);

    InRecovery = false;
    UpdateControlState(CLUSTER_IN_PRODUCTION);

    StartupCLOG();
    StartupSUBTRANS(oldestActiveXID);
    StartupMultiXact();
    RecoverPreparedTransactions();

    ereport(LOG, (errmsg("database system is ready")));
    END_CRIT_SECTION();

    XLogReaderReset();
}

void InitXLOGAccess(void)
{
    ThisTimeLineID = XLogCtl->timeline;
    Assert(ThisTimeLineID != 0);
    (void)GetRedoRecPtr();
}
