/*
 * The write-ahead log: record positions, the record header, inserting a
 * record, what shared-memory set-up asks of it, and its buffers, checkpoint,
 * archiving and sync settings.  Least versions in xlog_stub.cpp until the
 * WAL exists.
 */
#ifndef ZQ_TRANSAM_XLOG_H
#define ZQ_TRANSAM_XLOG_H

#include <cstddef>

#include "server/foundation/c.h"
#include "server/foundation/guc.h"
#include "server/storage/buffer/bufmgr.h"

/* wal_sync_method as a number; write-through (3) is chosen by no accepted
 * setting on this platform. */
#define SYNC_METHOD_FSYNC 0
#define SYNC_METHOD_FDATASYNC 1
#define SYNC_METHOD_OPEN 2
#define SYNC_METHOD_FSYNC_WRITETHROUGH 3
extern int sync_method;

Size XLOGShmemSize(void);
void XLOGShmemInit(void);

extern bool fullPageWrites;
extern int XLOGbuffers, CheckPointSegments, CheckPointTimeout, CheckPointWarning;
extern char *XLogArchiveCommand, *XLOG_sync_method;
const char *assign_xlog_sync_method(const char *newval, bool doit, GucSource source);

/* A WAL position: log id, then byte offset within it; compared as a pair. */
typedef struct XLogRecPtr {
    uint32 xlogid;
    uint32 xrecoff;
} XLogRecPtr;

/* Resource manager ids (the rmid byte of every record). */
typedef uint8 RmgrId;
#define RM_XLOG_ID 0
#define RM_XACT_ID 1
#define RM_SMGR_ID 2
#define RM_CLOG_ID 3
#define RM_DBASE_ID 4
#define RM_TBLSPC_ID 5
#define RM_MULTIXACT_ID 6
#define RM_HEAP_ID 10
#define RM_BTREE_ID 11
#define RM_HASH_ID 12
#define RM_RTREE_ID 13
#define RM_GIST_ID 14
#define RM_SEQ_ID 15

/* Low nibble of info a caller may pass: the record is not part of the
 * caller's transaction. */
#define XLOG_NOT_TRANSACTIONAL 0x0F

/* Kinds of record of resource manager 0. */
#define XLOG_CHECKPOINT_SHUTDOWN 0x00
#define XLOG_CHECKPOINT_ONLINE 0x10
#define XLOG_NEXTOID 0x30

/* The 28-byte header of a stored record; the resource manager's data
 * follows it. */
typedef struct XLogRecordHeader {
    uint32 crc;
    XLogRecPtr prevRecord;
    TransactionId xid;
    uint32 totalLength;
    uint32 dataLength;
    uint8 info;
    RmgrId rmid;
    uint8 padding[2];
} XLogRecordHeader;

static_assert(offsetof(XLogRecordHeader, prevRecord) == 4);
static_assert(offsetof(XLogRecordHeader, xid) == 12);
static_assert(offsetof(XLogRecordHeader, totalLength) == 16);
static_assert(offsetof(XLogRecordHeader, dataLength) == 20);
static_assert(offsetof(XLogRecordHeader, info) == 24);
static_assert(offsetof(XLogRecordHeader, rmid) == 25);
static_assert(sizeof(XLogRecordHeader) == 28);

#define SizeOfXLogRecord 28
#define XLogRecGetData(record) ((char *)(record) + SizeOfXLogRecord)

/* One piece of a record's data handed to XLogInsert: its bytes, and the
 * buffer whose page it describes (0 for none). */
typedef struct XLogDataPiece {
    char *data;
    uint32 len;
    Buffer buffer;
    bool bufferStd; /* the page has the standard layout (hole may be skipped) */
    struct XLogDataPiece *next;
} XLogDataPiece;

/* Appends a record; returns the position just past it. */
XLogRecPtr XLogInsert(RmgrId rmid, uint8 info, XLogDataPiece *rdata);
/* Writes a next-OID record (not flushed). */
void XLogPutNextOid(Oid nextOid);

/* True while the start-up process replays the WAL. */
extern bool InRecovery;

/*
 * Inspection of the stand-in (xlog_stub.cpp) until the WAL exists: every
 * record this process inserted, in order, with the first bytes of its data.
 */
typedef struct XLogStubRecord {
    RmgrId rmid;
    uint8 info;
    uint32 len;
    char data[16];
} XLogStubRecord;
int XLogStubRecordCount(void);
const XLogStubRecord *XLogStubGetRecord(int n);
void XLogStubReset(void);

#endif
