/*
 * The write-ahead log: the record format and the interface every module
 * that makes durable changes uses.
 *
 * A module describes a change as a chain of data pieces and calls
 * XLogInsert with its resource manager id and an info byte; it stores the
 * returned position as the LSN of every page it changed, and the buffer
 * manager flushes the log that far (XLogFlush) before it writes such a page.
 * A piece tied to a buffer may be replaced by a full-page image of that
 * buffer when the page was last changed before the current checkpoint's
 * redo position, so that a torn page write is repaired at replay.
 *
 * Stored layouts (little-endian, byte-exact):
 *   record header  28 bytes, at a 4-byte boundary, never split across pages;
 *   data           dataLength bytes, then one backup block per set flag
 *                  (20-byte BkpBlock and the page without its hole);
 *   the CRC covers the data, the backup blocks, then header bytes 4..27.
 * Page headers and segment files are in xlog_internal.h.
 */
#ifndef ZQ_TRANSAM_XLOG_H
#define ZQ_TRANSAM_XLOG_H

#include <cstddef>
#include <ctime>

#include "server/foundation/c.h"
#include "server/foundation/guc.h"
#include "server/storage/buffer/buf.h"
#include "server/storage/relfilenode.h"
#include "server/transam/xlogdefs.h"

struct StringInfoData;

/* ---- Records ---- */

typedef struct XLogRecordHeader {
    uint32 crc;             /* CRC of data, backup blocks and bytes 4..27 */
    XLogRecPtr prevRecord;  /* start of the previous record */
    TransactionId xid;      /* inserting (sub)transaction, 0 if none */
    uint32 totalLength;     /* 28 + dataLength + backup blocks */
    uint32 dataLength;      /* resource manager data only */
    uint8 info;             /* high 4 bits: kind; low 4 bits: backup flags */
    RmgrId rmid;            /* resource manager id */
    uint8 padding[2];       /* zero */
} XLogRecordHeader;

static_assert(offsetof(XLogRecordHeader, prevRecord) == 4);
static_assert(offsetof(XLogRecordHeader, xid) == 12);
static_assert(offsetof(XLogRecordHeader, totalLength) == 16);
static_assert(offsetof(XLogRecordHeader, dataLength) == 20);
static_assert(offsetof(XLogRecordHeader, info) == 24);
static_assert(offsetof(XLogRecordHeader, rmid) == 25);

constexpr uint32 SizeOfXLogRecord = 28;
static_assert(sizeof(XLogRecordHeader) == SizeOfXLogRecord);

/* The resource manager data behind the header. */
static inline char *XLogRecGetData(XLogRecordHeader *record)
{
    return reinterpret_cast<char *>(record) + SizeOfXLogRecord;
}

/* Low bits of info belong to the WAL layer. */
#define XLR_INFO_MASK 0x0F
#define XLR_BKP_BLOCK_MASK 0x0E
#define XLR_MAX_BKP_BLOCKS 3
#define XLR_SET_BKP_BLOCK(i) (0x08 >> (i))
/* Passed by callers only: the record is not part of the caller's
 * transaction.  Cleared before the record is stored. */
#define XLOG_NOT_TRANSACTIONAL 0x0F

/* Header of a full-page image; the image follows without its hole. */
typedef struct BkpBlock {
    RelFileNode node;
    uint32 block;
    uint16 holeOffset; /* bytes before the hole */
    uint16 holeLength; /* 0: the whole page is stored */
} BkpBlock;

static_assert(offsetof(BkpBlock, block) == 12);
static_assert(offsetof(BkpBlock, holeOffset) == 16);
constexpr uint32 SizeOfBkpBlock = 20;
static_assert(sizeof(BkpBlock) == SizeOfBkpBlock);

/* The largest total length a valid record may have. */
constexpr uint32 XLogRecordMaxBackupLength = XLR_MAX_BKP_BLOCKS * (SizeOfBkpBlock + BLCKSZ);

/*
 * One piece of the chain handed to XLogInsert.  A piece with a buffer
 * describes a change to that buffer's page; bufferStd says the page has the
 * standard layout, so the free space between its lower and upper offsets
 * may be left out of a backup.  Insertion clears the data pointer of pieces
 * whose buffer it backs up and appends the backup pieces to the chain.
 */
typedef struct XLogDataPiece {
    char *data;
    uint32 len;
    Buffer buffer;
    bool bufferStd;
    struct XLogDataPiece *next;
} XLogDataPiece;

/* A piece of len bytes at data, tied to buffer (a page of the standard
 * layout) when one is given. */
static inline XLogDataPiece XLogPiece(char *data, uint32 len, Buffer buffer = InvalidBuffer)
{
    XLogDataPiece p;
    p.data = data;
    p.len = len;
    p.buffer = buffer;
    p.bufferStd = true;
    p.next = nullptr;
    return p;
}

/* Links the n pieces of an array in their order; returns the first. */
static inline XLogDataPiece *XLogChainPieces(XLogDataPiece *pieces, int n)
{
    for (int i = 0; i + 1 < n; i++)
        pieces[i].next = &pieces[i + 1];
    return pieces;
}

/* ---- Resource manager 0: checkpoints and OID reservations ---- */

/* The data of checkpoint records and the copy in the control file. */
typedef struct CheckPoint {
    XLogRecPtr redo;         /* where replay must start */
    XLogRecPtr undo;         /* 0/0, or redo in the cluster's first checkpoint */
    TimeLineID tli;          /* timeline when the checkpoint was written */
    TransactionId nextXid;
    Oid nextOid;
    MultiXactId nextMulti;
    uint32 nextMultiOffset;
    int32 time; /* seconds since 1970 */
} CheckPoint;

static_assert(offsetof(CheckPoint, tli) == 16);
static_assert(offsetof(CheckPoint, time) == 36);
constexpr uint32 SizeOfCheckPoint = 40;
static_assert(sizeof(CheckPoint) == SizeOfCheckPoint);

#define XLOG_CHECKPOINT_SHUTDOWN 0x00
#define XLOG_CHECKPOINT_ONLINE 0x10
#define XLOG_NEXTOID 0x30

/* Stored times are 32 bits; these convert them explicitly. */
static inline int32 zq_time_to_int32(time_t t) { return int32(t); }
static inline time_t zq_int32_to_time(int32 t) { return time_t(t); }

void XLogPutNextOid(Oid nextOid);
void xlog_redo(XLogRecPtr lsn, XLogRecordHeader *record);
void xlog_desc(struct StringInfoData *buf, uint8 xl_info, char *rec);

/* ---- Insertion and flushing ---- */

XLogRecPtr XLogInsert(RmgrId rmid, uint8 info, XLogDataPiece *pieces);
void XLogFlush(XLogRecPtr record);
XLogRecPtr GetRedoRecPtr(void);

/* Per-process state of the log. */
extern TimeLineID ThisTimeLineID;
extern XLogRecPtr ProcLastRecPtr;  /* start of this process's last record */
extern XLogRecPtr ProcLastRecEnd;  /* end of it */
extern XLogRecPtr MyLastRecPtr;    /* this transaction's last transactional record */
extern bool MyXactMadeXLogEntry;
extern bool MyXactMadeTempRelUpdate;
/* How far the log must be on disk before this transaction's commit is
 * acknowledged, for records it did not write itself but whose effects it
 * handed out (a sequence value covered by another session's record). */
extern XLogRecPtr MyXactFlushNeeded;
void XLogFlushAtCommit(XLogRecPtr record);
/* Start-up state other modules test: replay in progress, and inside the
 * redo loop (XLogFlush then does nothing). */
extern bool InRecovery;
extern bool InRedo;

/* ---- Cluster creation and start-up (xlogstartup.cpp) ---- */

/* Writes the first segment and the control file of a new cluster. */
void BootStrapXLOG(void);
/* Before any process may use the database: reads the control file, replays
 * the WAL when the cluster was not shut down cleanly, and makes the log
 * ready for new records. */
void StartupXLOG(void);
/* In every other process: the current timeline and redo position. */
void InitXLOGAccess(void);

/* ---- Settings ---- */

extern int XLOGbuffers;          /* wal_buffers */
extern bool fullPageWrites;      /* full_page_writes */
extern int CheckPointSegments;   /* checkpoint_segments */
extern int CheckPointTimeout;    /* checkpoint_timeout */
extern int CheckPointWarning;    /* checkpoint_warning */
extern char *XLogArchiveCommand; /* archive_command */
extern char *XLOG_sync_method;   /* wal_sync_method */

#define XLogArchivingActive() (XLogArchiveCommand != nullptr && XLogArchiveCommand[0] != '\0')

/* wal_sync_method as a number; only "fsync" and "open_sync" are accepted
 * (fdatasync and write-through are chosen by no setting). */
#define SYNC_METHOD_FSYNC 0
#define SYNC_METHOD_FDATASYNC 1
#define SYNC_METHOD_OPEN 2
#define SYNC_METHOD_FSYNC_WRITETHROUGH 3
extern int sync_method;

const char *assign_xlog_sync_method(const char *method, bool doit, GucSource source);

/* ---- Shared memory ---- */

Size XLOGShmemSize(void);
void XLOGShmemInit(void);

#endif
