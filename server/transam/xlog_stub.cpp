/*
 * Least version of the write-ahead log until it exists: no shared memory of
 * its own, nothing written.  Insertion returns positions that grow by the
 * record's length; a flush records the position it was asked for (see
 * xlog.h) and returns.  Its settings have their built-in defaults, any sync
 * method accepted as given.
 */
#include "server/transam/xlog.h"

#include "server/foundation/elog.h"

int sync_method = SYNC_METHOD_FSYNC;
bool InRecovery = false;

bool fullPageWrites = true;
int XLOGbuffers = 8;
int CheckPointSegments = 3;
int CheckPointTimeout = 300;
int CheckPointWarning = 30;
char *XLogArchiveCommand = nullptr;
char *XLOG_sync_method = nullptr;

const char *assign_xlog_sync_method(const char *newval, bool, GucSource)
{
    return newval;
}
XLogStubState xlog_stub_state;

/* The first record's position: just behind the first page's long header. */
static XLogRecPtr next_insert = {0, 28};

XLogRecPtr XLogInsert(RmgrId rmid, uint8 info, XLogDataPiece *pieces)
{
    if ((info & XLOG_NOT_TRANSACTIONAL) != 0 && (info & XLOG_NOT_TRANSACTIONAL) != 0x0F)
        elog(PANIC, "invalid xlog info mask %02X", unsigned(info));

    XLogStubState &state = xlog_stub_state;
    state.ninserts++;
    state.lastRmid = rmid;
    state.lastInfo = uint8(info & ~XLOG_NOT_TRANSACTIONAL);
    state.lastLength = 0;
    for (XLogDataPiece *piece = pieces; piece != nullptr; piece = piece->next) {
        uint32 room = XLOG_STUB_MAX_DATA - state.lastLength;
        memcpy(state.lastData + state.lastLength, piece->data,
               piece->len < room ? piece->len : room);
        state.lastLength += piece->len < room ? piece->len : room;
    }
    next_insert.xrecoff += MAXALIGN(SizeOfXLogRecordHeader + state.lastLength);
    return next_insert;
}

void XLogFlush(XLogRecPtr record)
{
    XLogStubState &state = xlog_stub_state;
    if (state.nflushes < XLOG_STUB_MAX_FLUSHES)
        state.flushes[state.nflushes] = record;
    state.nflushes++;
}

Size XLOGShmemSize(void)
{
    return 0;
}

void XLOGShmemInit(void) {}
