/*
 * Internals of the write-ahead log shared by its modules and by start-up
 * and checkpoints: page headers, file names, the shared control structure,
 * segment files, archive status, timeline history files and the reader.
 *
 * Pages.  Every 8192-byte page starts with a 16-byte header; the first page
 * of each 16 MB segment has the 28-byte long form, which adds the cluster's
 * system identifier and the segment size.  A page whose XLP_CONTINUATION
 * flag is set begins (behind its header) with a 4-byte XLogContRecord: how
 * many bytes of a record started on an earlier page remain, which follow at
 * once.  Record headers are never split across pages: when fewer than 28
 * bytes are left, the rest of the page stays zero.
 *
 * Files live in "zq_xlog" of the data directory (the working directory of
 * every server process), named by timeline, log id and segment in upper-case
 * hexadecimal; archive status markers in "zq_xlog/archive_status".
 */
#ifndef ZQ_TRANSAM_XLOG_INTERNAL_H
#define ZQ_TRANSAM_XLOG_INTERNAL_H

#include <cstddef>

#include "server/nodes/list.h"
#include "server/storage/lwlock.h"
#include "server/storage/spin.h"
#include "server/transam/xlog.h"

/* ---- Page headers ---- */

#define XLOG_PAGE_MAGIC 0xD05D
#define XLP_CONTINUATION 0x0001
#define XLP_LONG_FORM 0x0002
#define XLP_ALL_FLAGS 0x0003

typedef struct XLogPageHeaderData {
    uint16 magic;
    uint16 info;
    TimeLineID timeline;    /* timeline the page was written under */
    XLogRecPtr pageAddress; /* position of the page's first byte */
} XLogPageHeaderData;

static_assert(offsetof(XLogPageHeaderData, timeline) == 4);
static_assert(offsetof(XLogPageHeaderData, pageAddress) == 8);
constexpr uint32 SizeOfXLogShortPHD = 16;
static_assert(sizeof(XLogPageHeaderData) == SizeOfXLogShortPHD);

#pragma pack(push, 4)
typedef struct XLogLongPageHeaderData {
    XLogPageHeaderData std;
    uint64 systemId;    /* the control file's system identifier */
    uint32 segmentSize; /* XLogSegSize */
} XLogLongPageHeaderData;
#pragma pack(pop)

static_assert(offsetof(XLogLongPageHeaderData, systemId) == 16);
static_assert(offsetof(XLogLongPageHeaderData, segmentSize) == 24);
constexpr uint32 SizeOfXLogLongPHD = 28;

typedef XLogPageHeaderData *XLogPageHeader;
typedef XLogLongPageHeaderData *XLogLongPageHeader;

/* Size of the header of the page at hdr. */
static inline uint32 XLogPageHeaderSize(const XLogPageHeaderData *hdr)
{
    return (hdr->info & XLP_LONG_FORM) ? SizeOfXLogLongPHD : SizeOfXLogShortPHD;
}

typedef struct XLogContRecord {
    uint32 remainingLength; /* bytes of the record still to come */
} XLogContRecord;

constexpr uint32 SizeOfXLogContRecord = 4;

/* A record may start no later than this offset within its page. */
constexpr uint32 XLogMaxRecordStartInPage = XLOG_BLCKSZ - SizeOfXLogRecord;

/* ---- File names (relative to the data directory) ---- */

#define XLOGDIR "zq_xlog"
#define XLOG_FNAME_LEN 24
#define MAXFNAMELEN 64

void XLogFileName(char *fname, TimeLineID tli, uint32 log, uint32 seg);
void XLogFilePath(char *path, TimeLineID tli, uint32 log, uint32 seg);
void TLHistoryFileName(char *fname, TimeLineID tli);
void TLHistoryFilePath(char *path, TimeLineID tli);
void StatusFilePath(char *path, const char *xlog, const char *suffix);
void BackupHistoryFileName(char *fname, TimeLineID tli, uint32 log, uint32 seg, uint32 offset);
void BackupHistoryFilePath(char *path, TimeLineID tli, uint32 log, uint32 seg, uint32 offset);

/* ---- Shared state of insertion and writing ---- */

/* A pair of write and flush positions (requested or done). */
typedef struct XLogWritePos {
    XLogRecPtr write; /* written up to here */
    XLogRecPtr flush; /* and synced up to here */
} XLogWritePos;

/*
 * The last segment end that a record went past while it was inserted: a
 * segment is handed to the archiver only once the record that continues
 * behind its end is on disk too, since crash recovery would otherwise end
 * the log at that record's start and write over the segment's tail.
 */
typedef struct XLogSegCrossing {
    XLogRecPtr segEnd; /* end of the segment crossed; 0/0: none since start-up */
    XLogRecPtr start;  /* start of the record that crossed it */
    XLogRecPtr end;    /* its end; XLogRecPtrMax while it is being copied */
} XLogSegCrossing;

/* Later than every position: the end of a record not yet known. */
constexpr XLogRecPtr XLogRecPtrMax = {UINT32_MAX, UINT32_MAX};

/*
 * "XLOG Ctl".  The insert state is guarded by XLogInsertLock, the writer
 * state by XLogWriteLock, writeRequest, infoLockResult and lastCrossing by
 * the spinlock infoLock (held for a few words only).  Each process keeps a
 * private copy of the write and flush results (LogwrtResult) and refreshes
 * it whenever it holds one of the locks.  Buffer page i holds the log page
 * that ends at pageEnds[i]; a page is reused only after its old contents
 * were written.
 */
typedef struct XLogCtlData {
    /* insert state (XLogInsertLock) */
    XLogWritePos insertResult; /* a recent copy of the write/flush result */
    XLogRecPtr prevRecord;     /* start of the last inserted record */
    int insertIndex;           /* buffer page being filled */
    uint32 insertOffset;       /* next free byte within that page */
    XLogRecPtr insertRedo;     /* redo position of the current checkpoint */
    /* End of the records inserted so far (a page with no room for another
     * header counts whole), stored under XLogInsertLock and read without
     * it: see XLogInsertedEnd. */
    uint64 insertedEnd;

    /* infoLock */
    XLogWritePos writeRequest;   /* the write and flush asked for */
    XLogWritePos infoLockResult; /* the results, for readers of neither lock */
    /* Set by the inserter (XLogInsertLock held too) before the page that
     * ends at the segment end can be written whole; read by the writer. */
    XLogSegCrossing lastCrossing;

    /* writer state (XLogWriteLock) */
    XLogWritePos writeLockResult; /* the results as the writer keeps them */
    int writeIndex;               /* next buffer page to write */
    /* End of the last segment handed to archiving (marked ready when
     * archiving is active): every segment ending at or before it is done
     * with, the next one is marked once it is final (XLogWrite). */
    XLogRecPtr notifiedSegEnd;

    /* fixed at initialisation */
    char *pageBuffers;     /* XLOGbuffers pages, 32-aligned */
    XLogRecPtr *pageEnds;  /* end of the log page in each buffer; 0/0 unused */
    uint64 cacheBytes;     /* 8192 * XLOGbuffers */
    int lastIndex;         /* XLOGbuffers - 1 */
    TimeLineID timeline;   /* current timeline, for processes that start later */
    SpinLock infoLock;
} XLogCtlData;

extern XLogCtlData *XLogCtl;

/* This process's last known write and flush results, and its copy of the
 * checkpoint redo position. */
extern XLogWritePos LogwrtResult;
extern XLogRecPtr RedoRecPtr;

/* Start of buffer page i. */
static inline char *XLogCtlPage(int i)
{
    return XLogCtl->pageBuffers + size_t(i) * XLOG_BLCKSZ;
}

/* The buffer page after i in the ring. */
static inline int XLogNextBufIdx(int i)
{
    return i == XLogCtl->lastIndex ? 0 : i + 1;
}

/* Position of the next byte to insert (XLogInsertLock held exclusively):
 * the current page's end minus its free space. */
XLogRecPtr XLogInsertPosition(void);
/* The same for a caller that does not hold XLogInsertLock: taken and
 * released around the look. */
XLogRecPtr XLogCurrentInsertPosition(void);

/* The end of the records inserted so far, without the insert lock: every
 * byte before it is in the buffer pages, which a flusher may write while
 * insertion goes on behind it.  (insertedEnd holds the log id in its high
 * half and the offset in its low half, so it is stored and read whole.) */
static inline XLogRecPtr XLogInsertedEnd(void)
{
    uint64 packed = __atomic_load_n(&XLogCtl->insertedEnd, __ATOMIC_ACQUIRE);
    return XLogRecPtr{uint32(packed >> 32), uint32(packed)};
}
/* Writes (and flushes, as requested) the buffer pages up to request
 * (XLogWriteLock held exclusively, in a critical section); flexible: stop
 * at the first write that is not followed by a contiguous page. */
void XLogWrite(XLogWritePos request, bool flexible);
/* Moves insertion to a fresh page (XLogInsertLock held exclusively); true
 * when the caller must still publish a write request for the page just
 * filled. */
bool AdvanceXLInsertBuffer(void);
/* Start-up, before any other process uses the log, so without the locks:
 * sets the shared insert and write state so that the next record goes to
 * endOfLog behind the record at lastRecord.  lastPage is the log page
 * holding the byte before endOfLog (its bytes before endOfLog are kept,
 * the rest zeroed); everything before endOfLog counts as written and
 * flushed, and every segment that ends at or before it as handed to
 * archiving (start-up marks those a crash left unmarked). */
void XLogSetInsertPosition(XLogRecPtr lastRecord, XLogRecPtr endOfLog, const char *lastPage);

/* The segment file open for writing; -1 for none. */
extern int openLogFile;
extern uint32 openLogId;
extern uint32 openLogSeg;
extern uint32 openLogOff;

/* Closes the segment open for writing (PANIC on failure). */
void XLogFileClose(void);

/* ---- Segment files (xlogfile.cpp) ---- */

int XLogFileInit(uint32 log, uint32 seg, bool *use_existent, bool use_lock);
int XLogFileOpen(uint32 log, uint32 seg);
int XLogFileRead(uint32 log, uint32 seg, int emode);
void XLogFileCopy(uint32 log, uint32 seg, TimeLineID srcTLI, uint32 srcLog, uint32 srcSeg);
bool InstallXLogFileSegment(uint32 *log, uint32 *seg, const char *tmppath, bool find_free,
                            int *max_advance, bool use_lock);
int PreallocXlogFiles(XLogRecPtr endptr);
void MoveOfflineLogs(uint32 log, uint32 seg, XLogRecPtr endptr, int *nsegsremoved,
                     int *nsegsrecycled);
void RemoveOldBackupHistory(void);
/* Writes nbytes of a file being prepared under a temporary name; on
 * failure removes the file and raises ERROR "could not write to file". */
void XLogWriteTempFile(int fd, const char *tmppath, const char *buffer, size_t nbytes);

/* ---- Archive status and restoring from the archive (xlogarchive.cpp) ---- */

/* Archive recovery state (set by start-up from recovery.conf). */
extern bool InArchiveRecovery;
extern char *recoveryRestoreCommand;
extern TimeLineID recoveryTargetTLI; /* the timeline to recover into */
extern bool restoredFromArchive;
/* Where archive recovery stopped, for the new timeline's history line
 * (when recoveryStopped). */
extern TransactionId recoveryStopXid;
extern time_t recoveryStopTime;
extern bool recoveryStopAfter;

void XLogArchiveNotify(const char *xlog);
void XLogArchiveNotifySeg(uint32 log, uint32 seg);
bool XLogArchiveIsDone(const char *xlog);
/* Start-up: marks ready every segment of the current timeline from the one
 * holding from to the one ending at upTo that exists and has neither
 * marker (a crash came between its last flush and its mark). */
void XLogArchiveCatchUp(XLogRecPtr from, XLogRecPtr upTo);
void XLogArchiveCleanup(const char *xlog);
/* Archive recovery read segment xlog from the archive (fromArchive) or
 * from zq_xlog. */
void XLogArchiveNoteRecoveryRead(const char *xlog, bool fromArchive);
/* The end of archive recovery, on the new timeline: marks done every ready
 * file of another timeline, and ready every segment before the end segment
 * (endLogId, endLogSeg) that recovery read from zq_xlog only. */
void XLogArchiveSettleOtherTimelines(uint32 endLogId, uint32 endLogSeg);
bool RestoreArchivedFile(char *path, const char *xlogfname, const char *recovername,
                         off_t expectedSize);
/* The archive or restore command with %p (the file's path), %f (its name)
 * and %% expanded; any other "%" stays as it is (palloc'd, whole however
 * long: a command cut short is never run). */
char *BuildArchiveCommand(const char *command, const char *xlogpath, const char *xlogfname);

/* ---- Archive recovery (xlogrecovery.cpp) ---- */

/* Where replay stops: a target was given; it is a transaction (else a
 * time); whether the stop record itself is applied; the target. */
extern bool recoveryTarget;
extern bool recoveryTargetExact;
extern bool recoveryTargetInclusive;
extern TransactionId recoveryTargetXid;
extern time_t recoveryTargetTime;
/* Replay stopped at the target (recoveryStopXid and the rest are set). */
extern bool recoveryStopped;

/* Start-up: reads "recovery.conf" if there is one, which turns archive
 * recovery on (FATAL for a file it cannot use). */
void readRecoveryCommandFile(void);
/* In the redo loop: whether replay stops at this record, and whether the
 * record is applied first. */
bool recoveryStopsHere(XLogRecordHeader *record, bool *includeThis);
/* End of replay: the end segment becomes the current timeline's, and
 * "recovery.conf" becomes "recovery.done". */
void exitArchiveRecovery(TimeLineID endTLI, uint32 endLogId, uint32 endLogSeg);

/* ---- Online backup (onlinebackup.cpp) ---- */

/* The end of the backup being restored, from its history file: replay
 * must reach it (0/0 when unknown). */
extern XLogRecPtr recoveryMinXlogOffset;

/* Start-up: whether "backup_label" exists; sets the checkpoint to start
 * from and recoveryMinXlogOffset (FATAL for a label it cannot read). */
bool read_backup_label(XLogRecPtr *checkPointLoc);
/* After a successful recovery. */
void remove_backup_label(void);

/* ---- Timeline history files (timeline.cpp) ---- */

List *readTimeLineHistory(TimeLineID targetTLI);
bool existsTimeLineHistory(TimeLineID probeTLI);
TimeLineID findNewestTimeLine(TimeLineID startTLI);
void writeTimeLineHistory(TimeLineID newTLI, TimeLineID parentTLI, TimeLineID endTLI,
                          uint32 endLogId, uint32 endLogSeg);
/* "%Y-%m-%d %H:%M:%S %Z" in local time, in a static buffer. */
const char *str_time(time_t tnow);

/* ---- The reader (xlogreader.cpp) ---- */

/* Start and end (rounded up to 4) of the last record read. */
extern XLogRecPtr ReadRecPtr;
extern XLogRecPtr EndRecPtr;
/* Timelines whose pages are acceptable, newest first; the timeline of the
 * last segment opened and of the last page read. */
extern List *expectedTLIs;
extern TimeLineID curFileTLI;
extern TimeLineID lastPageTLI;

XLogRecordHeader *ReadRecord(XLogRecPtr *RecPtr, int emode);
XLogRecordHeader *ReadCheckpointRecord(XLogRecPtr RecPtr, int whichChkpt);
void RestoreBkpBlocks(XLogRecordHeader *record, XLogRecPtr lsn);
/* Where the last read failed because a continuation page, a valid page of
 * the log, does not continue the record (found false otherwise): the
 * record's start and the page. */
typedef struct XLogContinuationMismatch {
    bool found;
    XLogRecPtr record;
    uint32 log;
    uint32 seg;
    uint32 offset;
} XLogContinuationMismatch;
XLogContinuationMismatch XLogReaderContinuationMismatch(void);
/* The page holding the end of the last record read (start-up copies it into
 * the insert buffer). */
const char *XLogReaderLastPage(void);
/* Closes the segment being read and frees the reader's buffers. */
void XLogReaderReset(void);
/* Closes the segment being read; the last page read stays. */
void XLogReaderCloseSegment(void);

#endif
