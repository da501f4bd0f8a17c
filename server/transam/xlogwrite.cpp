/*
 * WAL writing and flushing: from the shared buffer pages to the segment
 * files, and the sync methods.
 *
 * One process at a time writes (XLogWriteLock).  It writes the buffer pages
 * from writeIndex on, one write call per run of pages that are contiguous in
 * memory and in the same segment, opening (and, when needed, creating) the
 * segment of each page; a page only partly filled is written whole and
 * written again when more follows.  A segment completed by a write is synced
 * at once.
 *
 * Archive status: a segment is marked ready for archiving (with archiving
 * active) only once the flush position has passed the end of every record
 * that begins in it, so an archived segment never changes.  Until the
 * record that continues behind a segment's end is on disk, a crash ends the
 * log at that record's start and recovery writes over the segment's tail.
 * The inserter notes the last segment end a record crossed
 * (XLogCtl->lastCrossing) before any byte behind it can be written; the
 * writer hands over segments in order after each write and flush
 * (notifiedSegEnd), so each once.  A crash between the flush and the mark
 * leaves a segment unmarked, which start-up marks (XLogArchiveCatchUp).
 *
 * Every process keeps private copies of the write and flush results
 * (LogwrtResult) and refreshes them under a lock, so XLogFlush returns
 * without locking when its copy already covers the request.
 *
 * Group commit: the flushing process writes and syncs everything inserted
 * when it starts (the end that insertion publishes, read without the insert
 * lock), which covers the commit records of every process that inserted
 * before it.  Processes that ask for a flush meanwhile wait for the write
 * lock to be released without taking it (LWLockAcquireOrWait); all of them
 * are woken together, and those whose records the finished sync covered
 * return at once.  One of the rest takes the lock and flushes for all of
 * them, so while one sync runs the next group gathers.
 *
 * Every failure on the write path is a PANIC (it runs in a critical
 * section); only an unsatisfied flush request is an ERROR.
 */
#include <cerrno>
#include <ctime>
#include <fcntl.h>
#include <unistd.h>

#include "port/zq_strcasecmp.h"
#include "server/foundation/elog.h"
#include "server/foundation/miscadmin.h"
#include "server/process/bgwriter.h"
#include "server/storage/file/fd.h"
#include "server/transam/xlog_internal.h"
#include "server/transam/zq_control.h"

namespace
{
void issue_xlog_fsync(void);
} // namespace

char *XLOG_sync_method = nullptr;
int sync_method = SYNC_METHOD_FSYNC;

int openLogFile = -1;
uint32 openLogId = 0;
uint32 openLogSeg = 0;
uint32 openLogOff = 0;

namespace {

/* Does the segment holding the byte before p equal the open one? */
bool EndsInOpenSegment(XLogRecPtr p)
{
    uint32 log, seg;
    XLogPrevSegment(p, &log, &seg);
    return openLogFile >= 0 && log == openLogId && seg == openLogSeg;
}

/* Segments counted from the start of the log, for the distance between the
 * redo position and the segment being opened. */
uint64 SegmentNumber(uint32 log, uint32 seg)
{
    return uint64(log & 0xFFFFFF) * XLogSegsPerFile + seg;
}

/* Under the supervisor, asks for a checkpoint when checkpoint_segments
 * segments were filled since the redo position. */
void RequestCheckpointIfNeeded(void)
{
    if (!IsUnderZequhub)
        return;
    uint64 old_segno = SegmentNumber(RedoRecPtr.xlogid, XLogSegmentOf(RedoRecPtr));
    uint64 new_segno = SegmentNumber(openLogId, openLogSeg);
    if ((RedoRecPtr.xlogid >> 24) != (openLogId >> 24) ||
        new_segno >= old_segno + uint64(CheckPointSegments))
        RequestCheckpoint(false, true);
}

/* Opens (creating if needed) the segment where a write ending at p ends,
 * and records it in the control file when it is a later one. */
void OpenSegmentForWrite(XLogRecPtr p)
{
    if (openLogFile >= 0)
        XLogFileClose();
    XLogPrevSegment(p, &openLogId, &openLogSeg);
    bool use_existent = true;
    openLogFile = XLogFileInit(openLogId, openLogSeg, &use_existent, true);
    openLogOff = 0;

    LWLockAcquire(ControlFileLock, LW_EXCLUSIVE);
    if (ControlFile->logId < openLogId ||
        (ControlFile->logId == openLogId && ControlFile->logSeg < openLogSeg + 1)) {
        ControlFile->logId = openLogId;
        ControlFile->logSeg = openLogSeg + 1;
        ControlFile->time = zq_time_to_int32(time(nullptr));
        UpdateControlFile();
        RequestCheckpointIfNeeded();
    }
    LWLockRelease(ControlFileLock);
}

/* Writes npages buffer pages from startidx at startoffset of the open
 * segment. */
void WritePages(int startidx, int npages, uint32 startoffset)
{
    if (openLogOff != startoffset) {
        if (lseek(openLogFile, off_t(startoffset), SEEK_SET) < 0)
            ereport(PANIC, (errcode_for_file_access(),
                            errmsg("could not seek in log file %u, segment %u to offset %u: %m",
                                   openLogId, openLogSeg, startoffset)));
        openLogOff = startoffset;
    }
    size_t nbytes = size_t(npages) * XLOG_BLCKSZ;
    errno = 0;
    if (write(openLogFile, XLogCtlPage(startidx), nbytes) != ssize_t(nbytes)) {
        if (errno == 0)
            errno = ENOSPC;
        ereport(PANIC, (errcode_for_file_access(),
                        errmsg("could not write to log file %u, segment %u at offset %u, length "
                               "%lu: %m",
                               openLogId, openLogSeg, openLogOff, (unsigned long)nbytes)));
    }
    openLogOff += uint32(nbytes);
}

/* The end of the segment after the one that ends at segEnd (the end of
 * segment 254 is offset XLogFileSize of its log id). */
XLogRecPtr NextSegmentEnd(XLogRecPtr segEnd)
{
    if (segEnd.xrecoff >= XLogFileSize)
        return XLogRecPtr{segEnd.xlogid + 1, XLogSegSize};
    return XLogRecPtr{segEnd.xlogid, segEnd.xrecoff + XLogSegSize};
}

/* How far the log must be flushed before the segment ending at segEnd is
 * final: the end of the record that continues behind segEnd, if any. */
XLogRecPtr SegmentFinalAt(XLogRecPtr segEnd)
{
    XLogCtlData *ctl = XLogCtl;
    SpinLockAcquire(&ctl->infoLock);
    XLogSegCrossing crossing = ctl->lastCrossing;
    SpinLockRelease(&ctl->infoLock);
    /* The segment was filled to its end when this is asked, so a record
     * that goes past segEnd was noted already. */
    if (XLByteLT(crossing.segEnd, segEnd))
        return segEnd;
    if (XLByteLT(crossing.start, segEnd))
        return crossing.end; /* the noted record goes past segEnd too */
    /* A later record was noted since: any record that went past segEnd
     * ended before it began. */
    return crossing.start;
}

/* Marks ready, in order, the segments that the flush position has made
 * final; the writer's record of them moves on with archiving off too. */
void NotifyFinishedSegments(void)
{
    XLogCtlData *ctl = XLogCtl;
    for (;;) {
        XLogRecPtr segEnd = NextSegmentEnd(ctl->notifiedSegEnd);
        if (XLByteLT(LogwrtResult.flush, segEnd) ||
            XLByteLT(LogwrtResult.flush, SegmentFinalAt(segEnd)))
            return;
        if (XLogArchivingActive()) {
            uint32 log, seg;
            XLogPrevSegment(segEnd, &log, &seg);
            XLogArchiveNotifySeg(log, seg);
        }
        ctl->notifiedSegEnd = segEnd;
    }
}

/* Publishes the results: to the shared copy readers use, raising the
 * requests to them, and to the writer's own copy. */
void PublishResults(void)
{
    XLogCtlData *ctl = XLogCtl;
    SpinLockAcquire(&ctl->infoLock);
    ctl->infoLockResult = LogwrtResult;
    if (XLByteLT(ctl->writeRequest.write, LogwrtResult.write))
        ctl->writeRequest.write = LogwrtResult.write;
    if (XLByteLT(ctl->writeRequest.flush, LogwrtResult.flush))
        ctl->writeRequest.flush = LogwrtResult.flush;
    SpinLockRelease(&ctl->infoLock);
    ctl->writeLockResult = LogwrtResult;
}

} // namespace

void XLogFileClose(void)
{
    Assert(openLogFile >= 0);
    if (close(openLogFile) != 0)
        ereport(PANIC, (errcode_for_file_access(),
                        errmsg("could not close log file %u, segment %u: %m", openLogId,
                               openLogSeg)));
    openLogFile = -1;
}

void XLogWrite(XLogWritePos WriteRqst, bool flexible)
{
    XLogCtlData *ctl = XLogCtl;
    Assert(CritSectionCount > 0);
    Assert(LWLockHeldByMeInMode(XLogWriteLock, LW_EXCLUSIVE));

    LogwrtResult = ctl->writeLockResult;
    int npages = 0;
    int startidx = 0;
    uint32 startoffset = 0;
    int curridx = ctl->writeIndex;

    while (XLByteLT(LogwrtResult.write, WriteRqst.write)) {
        /* The page to write must already hold later log than is written. */
        XLogRecPtr pageEnd = ctl->pageEnds[curridx];
        if (!XLByteLT(LogwrtResult.write, pageEnd))
            elog(PANIC, "xlog write request %X/%X is past end of log %X/%X",
                 LogwrtResult.write.xlogid, LogwrtResult.write.xrecoff, pageEnd.xlogid,
                 pageEnd.xrecoff);
        LogwrtResult.write = pageEnd;
        bool ispartialpage = XLByteLT(WriteRqst.write, LogwrtResult.write);

        if (!EndsInOpenSegment(LogwrtResult.write)) {
            Assert(npages == 0);
            OpenSegmentForWrite(LogwrtResult.write);
        }
        if (npages == 0) {
            startidx = curridx;
            startoffset = (LogwrtResult.write.xrecoff - XLOG_BLCKSZ) % XLogSegSize;
        }
        npages++;

        /* Write now at the end of the request, of the buffer ring (the next
         * page is not contiguous in memory) or of the segment. */
        bool finishing_seg =
            !ispartialpage && startoffset + uint64(npages) * XLOG_BLCKSZ >= XLogSegSize;
        if (!XLByteLT(LogwrtResult.write, WriteRqst.write) || curridx == ctl->lastIndex ||
            finishing_seg) {
            WritePages(startidx, npages, startoffset);
            ctl->writeIndex = ispartialpage ? curridx : XLogNextBufIdx(curridx);
            npages = 0;
            if (finishing_seg) {
                issue_xlog_fsync();
                LogwrtResult.flush = LogwrtResult.write;
            }
        }

        if (ispartialpage) {
            /* Only part of the page was asked for; it is written again. */
            LogwrtResult.write = WriteRqst.write;
            break;
        }
        curridx = XLogNextBufIdx(curridx);
        if (flexible && npages == 0)
            break;
    }
    Assert(npages == 0);

    if (XLByteLT(LogwrtResult.flush, WriteRqst.flush) &&
        XLByteLT(LogwrtResult.flush, LogwrtResult.write)) {
        /* With "open_sync" every write was durable already. */
        if (sync_method != SYNC_METHOD_OPEN) {
            if (!EndsInOpenSegment(LogwrtResult.write)) {
                if (openLogFile >= 0)
                    XLogFileClose();
                XLogPrevSegment(LogwrtResult.write, &openLogId, &openLogSeg);
                openLogFile = XLogFileOpen(openLogId, openLogSeg);
                openLogOff = 0;
            }
            issue_xlog_fsync();
        }
        LogwrtResult.flush = LogwrtResult.write;
    }
    NotifyFinishedSegments();
    PublishResults();
}

void XLogFlush(XLogRecPtr record)
{
    XLogCtlData *ctl = XLogCtl;

    /* Replay changes pages without writing WAL; nothing to flush. */
    if (InRedo)
        return;
    if (XLByteLE(record, LogwrtResult.flush))
        return;

    START_CRIT_SECTION();
    for (;;) {
        SpinLockAcquire(&ctl->infoLock);
        LogwrtResult = ctl->infoLockResult;
        SpinLockRelease(&ctl->infoLock);
        if (XLByteLE(record, LogwrtResult.flush))
            break;

        /* While another process writes, wait for it to finish: its flush
         * covers every record inserted before it started, most likely ours
         * too, which the next pass sees without taking the lock. */
        if (!LWLockAcquireOrWait(XLogWriteLock, LW_EXCLUSIVE))
            continue;
        LogwrtResult = ctl->writeLockResult;
        if (!XLByteLE(record, LogwrtResult.flush)) {
            /* Everything inserted so far, for the committers behind us. */
            XLogRecPtr end = XLogInsertedEnd();
            XLogWrite(XLogWritePos{end, end}, false);
        }
        LWLockRelease(XLogWriteLock);
        break;
    }
    END_CRIT_SECTION();

    /* A request beyond the end of the log (a bogus page LSN) stays unmet. */
    if (XLByteLT(LogwrtResult.flush, record))
        elog(InRecovery ? WARNING : ERROR,
             "xlog flush request %X/%X is not satisfied --- flushed only to %X/%X", record.xlogid,
             record.xrecoff, LogwrtResult.flush.xlogid, LogwrtResult.flush.xrecoff);
}

namespace
{

void issue_xlog_fsync(void)
{
    switch (sync_method) {
    case SYNC_METHOD_FSYNC:
        /* A segment's size never changes after its zero fill, so syncing
         * its data is enough. */
        if (zq_fdatasync(openLogFile) != 0)
            ereport(PANIC, (errcode_for_file_access(),
                            errmsg("could not fsync log file %u, segment %u: %m", openLogId,
                                   openLogSeg)));
        break;
    case SYNC_METHOD_OPEN:
        /* Every write was synchronous. */
        break;
    default:
        elog(PANIC, "unrecognized wal_sync_method: %d", sync_method);
    }
}

} // namespace

const char *assign_xlog_sync_method(const char *method, bool doit, GucSource)
{
    int new_sync_method;
    if (zq_strcasecmp(method, "fsync") == 0)
        new_sync_method = SYNC_METHOD_FSYNC;
    else if (zq_strcasecmp(method, "open_sync") == 0)
        new_sync_method = SYNC_METHOD_OPEN;
    else
        return nullptr;
    if (!doit || new_sync_method == sync_method)
        return method;

    /* Make what was written under the old method durable, and reopen the
     * segment when its open flag changes. */
    if (openLogFile >= 0) {
        if (zq_fsync(openLogFile) != 0)
            ereport(PANIC, (errcode_for_file_access(),
                            errmsg("could not fsync log file %u, segment %u: %m", openLogId,
                                   openLogSeg)));
        if ((sync_method == SYNC_METHOD_OPEN) != (new_sync_method == SYNC_METHOD_OPEN))
            XLogFileClose();
    }
    sync_method = new_sync_method;
    return method;
}
