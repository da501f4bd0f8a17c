/*
 * Least version of the write-ahead log until it exists: no shared memory of
 * its own; its settings with their built-in defaults, any sync method
 * accepted as given; inserting a record only remembers it (resource manager,
 * info and the first bytes of its data, for tests) and hands back a position
 * that rises by the record's aligned length, so callers can stamp pages.
 * Nothing is written and nothing is replayed.
 */
#include "server/transam/xlog.h"

#include <vector>

#include "server/foundation/elog.h"

int sync_method = SYNC_METHOD_FSYNC;
bool InRecovery = false;

namespace
{

/* Behind the first page's long header, as the first record would be. */
XLogRecPtr insertPos = {0, 28};
std::vector<XLogStubRecord> inserted;

} // namespace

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

Size XLOGShmemSize(void)
{
    return 0;
}

void XLOGShmemInit(void) {}

XLogRecPtr XLogInsert(RmgrId rmid, uint8 info, XLogDataPiece *rdata)
{
    if ((info & 0x0F) != 0 && (info & 0x0F) != XLOG_NOT_TRANSACTIONAL)
        elog(PANIC, "invalid xlog info mask %02X", info & 0x0F);

    XLogStubRecord rec = {};
    rec.rmid = rmid;
    rec.info = uint8(info & 0xF0);
    for (XLogDataPiece *piece = rdata; piece != nullptr; piece = piece->next) {
        if (piece->data == nullptr)
            continue;
        if (rec.len < sizeof(rec.data))
            memcpy(rec.data + rec.len, piece->data,
                   Min(sizeof(rec.data) - rec.len, Size(piece->len)));
        rec.len += piece->len;
    }
    if (rec.len == 0)
        elog(PANIC, "invalid xlog record length %u", rec.len);
    inserted.push_back(rec);

    insertPos.xrecoff += uint32(MAXALIGN(SizeOfXLogRecord + rec.len));
    return insertPos;
}

void XLogPutNextOid(Oid nextOid)
{
    XLogDataPiece rdata;
    rdata.data = reinterpret_cast<char *>(&nextOid);
    rdata.len = sizeof(Oid);
    rdata.buffer = 0;
    rdata.bufferStd = false;
    rdata.next = nullptr;
    (void)XLogInsert(RM_XLOG_ID, XLOG_NEXTOID, &rdata);
}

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
