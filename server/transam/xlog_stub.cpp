/*
 * Least version of the write-ahead log until it exists: no shared memory of
 * its own, nothing written, nothing replayed.  Insertion returns positions
 * that grow by the record's aligned length (so callers can stamp pages) and
 * remembers the record for tests (see xlog.h); a flush records the position
 * it was asked for and returns.  Its settings have their built-in defaults,
 * any sync method accepted as given.
 */
#include "server/transam/xlog.h"

#include <vector>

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

namespace
{

/* The first record's position: just behind the first page's long header. */
XLogRecPtr next_insert = {0, 28};
std::vector<XLogStubRecord> inserted;

} // namespace

XLogRecPtr XLogInsert(RmgrId rmid, uint8 info, XLogDataPiece *pieces)
{
    if ((info & XLOG_NOT_TRANSACTIONAL) != 0 && (info & XLOG_NOT_TRANSACTIONAL) != 0x0F)
        elog(PANIC, "invalid xlog info mask %02X", unsigned(info));

    XLogStubState &state = xlog_stub_state;
    state.ninserts++;
    state.lastRmid = rmid;
    state.lastInfo = uint8(info & ~XLOG_NOT_TRANSACTIONAL);
    state.lastLength = 0;
    uint32 total = 0;
    for (XLogDataPiece *piece = pieces; piece != nullptr; piece = piece->next) {
        if (piece->data == nullptr)
            continue;
        uint32 room = XLOG_STUB_MAX_DATA - state.lastLength;
        memcpy(state.lastData + state.lastLength, piece->data,
               piece->len < room ? piece->len : room);
        state.lastLength += piece->len < room ? piece->len : room;
        total += piece->len;
    }
    if (total == 0)
        elog(PANIC, "invalid xlog record length %u", total);

    XLogStubRecord rec = {};
    rec.rmid = rmid;
    rec.info = state.lastInfo;
    rec.len = total;
    memcpy(rec.data, state.lastData, Min(sizeof(rec.data), Size(state.lastLength)));
    inserted.push_back(rec);

    next_insert.xrecoff += uint32(MAXALIGN(SizeOfXLogRecordHeader + total));
    return next_insert;
}

void XLogFlush(XLogRecPtr record)
{
    XLogStubState &state = xlog_stub_state;
    if (state.nflushes < XLOG_STUB_MAX_FLUSHES)
        state.flushes[state.nflushes] = record;
    state.nflushes++;
}

void XLogPutNextOid(Oid nextOid)
{
    XLogDataPiece rdata;
    rdata.data = reinterpret_cast<char *>(&nextOid);
    rdata.len = sizeof(Oid);
    rdata.buffer = InvalidBuffer;
    rdata.bufferStd = false;
    rdata.next = nullptr;
    (void)XLogInsert(RM_XLOG_ID, XLOG_NEXTOID, &rdata);
}

Size XLOGShmemSize(void)
{
    return 0;
}

void XLOGShmemInit(void) {}

int XLogStubRecordCount(void)
{
    return int(inserted.size());
}

const XLogStubRecord *XLogStubGetRecord(int n)
{
    Assert(n >= 0 && n < int(inserted.size()));
    return &inserted[Size(n)];
}

void XLogStubReset(void)
{
    inserted.clear();
}
