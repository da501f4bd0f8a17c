/*
 * The write-ahead log: record insertion, flushing, the record header that
 * replay routines read, what shared-memory set-up asks of it, and its
 * buffers, checkpoint, archiving and sync settings.
 *
 * Until the WAL exists (xlog_stub.cpp) insertion hands out increasing
 * positions without writing anything, and a flush only records the position
 * asked for, so that callers' ordering (the buffer manager flushes up to a
 * page's LSN before writing the page) can be observed.
 */
#ifndef ZQ_TRANSAM_XLOG_H
#define ZQ_TRANSAM_XLOG_H

#include "server/foundation/c.h"
#include "server/foundation/guc.h"
#include "server/storage/buffer/buf.h"
#include "server/transam/xlogdefs.h"

/* wal_sync_method as a number; write-through (3) is chosen by no accepted
 * setting on this platform. */
#define SYNC_METHOD_FSYNC 0
#define SYNC_METHOD_FDATASYNC 1
#define SYNC_METHOD_OPEN 2
#define SYNC_METHOD_FSYNC_WRITETHROUGH 3
extern int sync_method;

/* Low bits of a record's info a caller passes: the record does not belong to
 * the caller's transaction.  The WAL layer clears them before storing. */
#define XLOG_NOT_TRANSACTIONAL 0x0F

/* The header in front of every record's data (28 bytes, 4-aligned). */
typedef struct XLogRecordHeader {
    uint32 crc;
    XLogRecPtr prevRecord;
    TransactionId xid;
    uint32 totalLength;
    uint32 dataLength;
    uint8 info;
    RmgrId rmid;
    uint16 padding;
} XLogRecordHeader;

#define SizeOfXLogRecordHeader 28
static_assert(sizeof(XLogRecordHeader) == SizeOfXLogRecordHeader);
static_assert(offsetof(XLogRecordHeader, prevRecord) == 4 &&
              offsetof(XLogRecordHeader, info) == 24 && offsetof(XLogRecordHeader, rmid) == 25);

/* The resource manager's data behind the header. */
static inline char *XLogRecGetData(XLogRecordHeader *record)
{
    return reinterpret_cast<char *>(record) + SizeOfXLogRecordHeader;
}

/* One piece of a record handed to XLogInsert. */
typedef struct XLogDataPiece {
    char *data;
    uint32 len;
    Buffer buffer;  /* the page the piece describes, or InvalidBuffer */
    bool bufferStd; /* that page has the standard layout */
    struct XLogDataPiece *next;
} XLogDataPiece;

/* Resource manager ids. */
#define RM_XLOG_ID 0
#define RM_XACT_ID 1
#define RM_SMGR_ID 2

/* Replay in progress (the startup process). */
extern bool InRecovery;

/* The position just past the new record. */
XLogRecPtr XLogInsert(RmgrId rmid, uint8 info, XLogDataPiece *pieces);
/* Makes the WAL durable at least up to record. */
void XLogFlush(XLogRecPtr record);

Size XLOGShmemSize(void);
void XLOGShmemInit(void);

extern bool fullPageWrites;
extern int XLOGbuffers, CheckPointSegments, CheckPointTimeout, CheckPointWarning;
extern char *XLogArchiveCommand, *XLOG_sync_method;
const char *assign_xlog_sync_method(const char *newval, bool doit, GucSource source);

/*
 * Bookkeeping of the stand-in, for tests of its callers: every flush
 * request, and the last record inserted (its data pieces concatenated).
 */
#define XLOG_STUB_MAX_FLUSHES 64
#define XLOG_STUB_MAX_DATA 256
typedef struct XLogStubState {
    int nflushes;
    XLogRecPtr flushes[XLOG_STUB_MAX_FLUSHES];
    int ninserts;
    RmgrId lastRmid;
    uint8 lastInfo;
    uint32 lastLength;
    char lastData[XLOG_STUB_MAX_DATA];
} XLogStubState;
extern XLogStubState xlog_stub_state;

#endif
