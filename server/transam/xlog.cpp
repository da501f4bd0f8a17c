/*
 * WAL insertion: records are appended to the shared WAL buffer pages.
 *
 * The WAL buffers are a ring of XLOGbuffers pages in shared memory; page i
 * holds the log page that ends at pageEnds[i].  An inserter takes
 * XLogInsertLock, writes the record header at the insert position, copies
 * the data pieces behind it (continuing on fresh pages, each starting with
 * a continuation header), and moves the position on to the next 4-byte
 * boundary.  A page is reused only after its old contents were written
 * (AdvanceXLInsertBuffer writes it, or waits for the writer, if needed).
 *
 * Everything that may be costly is done before the lock: the CRC of the
 * data and of the full-page images is computed first, and only the header
 * part is checksummed under the lock.  Whether a buffer needs a full-page
 * image depends on the checkpoint's redo position; if a checkpoint moved it
 * between the CRC pass and taking the lock, and a buffer not backed up now
 * needs a backup, the insertion starts over.
 *
 * Invariants: a record header never straddles a page end (fewer than 28
 * free bytes leave the rest of the page zero); the insert offset within its
 * page is a multiple of 4 between insertions; pageEnds of the insert page is
 * never 0/0 once start-up has set the position; a record that goes on past
 * a segment end is noted (lastCrossing) before the page ending there can be
 * written whole, so the writer never hands that segment to the archiver
 * before the record is flushed (xlogwrite.cpp).
 */
#include <cstring>

#include "port/zq_crc.h"
#include "server/foundation/elog.h"
#include "server/foundation/miscadmin.h"
#include "server/storage/buffer/bufmgr.h"
#include "server/storage/shmem.h"
#include "server/transam/rmgr.h"
#include "server/transam/xact.h"
#include "server/transam/xlog_internal.h"
#include "server/transam/zq_control.h"

XLogCtlData *XLogCtl = nullptr;
XLogWritePos LogwrtResult = {{0, 0}, {0, 0}};
XLogRecPtr RedoRecPtr = {0, 0};

TimeLineID ThisTimeLineID = 0;
XLogRecPtr ProcLastRecPtr = {0, 0};
XLogRecPtr ProcLastRecEnd = {0, 0};
XLogRecPtr MyLastRecPtr = {0, 0};
bool MyXactMadeXLogEntry = false;
bool MyXactMadeTempRelUpdate = false;
XLogRecPtr MyXactFlushNeeded = {0, 0};
bool InRecovery = false;
bool InRedo = false;

int XLOGbuffers = 8;
bool fullPageWrites = true;
int CheckPointSegments = 3;
int CheckPointTimeout = 300;
int CheckPointWarning = 30;
char *XLogArchiveCommand = nullptr;

namespace {

/* Whether this process holds XLogInsertLock exclusively, as everything that
 * reads or moves the insert position must (start-up aside). */
bool HoldsInsertLock(void)
{
    return LWLockHeldByMeInMode(XLogInsertLock, LW_EXCLUSIVE);
}

/* Stores the end of the records inserted so far for XLogInsertedEnd. */
void StoreInsertedEnd(XLogRecPtr end)
{
    uint64 packed = (uint64(end.xlogid) << 32) | end.xrecoff;
    __atomic_store_n(&XLogCtl->insertedEnd, packed, __ATOMIC_RELEASE);
}

/* Publishes the end of the records inserted so far (XLogInsertLock held
 * exclusively, after their bytes are in the buffer pages). */
void XLogSetInsertedEnd(XLogRecPtr end)
{
    Assert(HoldsInsertLock());
    StoreInsertedEnd(end);
}

int PrevBufIdx(int idx)
{
    return idx == 0 ? XLogCtl->lastIndex : idx - 1;
}

uint32 InsertFreeSpace(void)
{
    return XLOG_BLCKSZ - XLogCtl->insertOffset;
}

/* The log position n bytes before p, within p's log id. */
XLogRecPtr PositionBefore(XLogRecPtr p, uint32 n)
{
    Assert(p.xrecoff >= n);
    p.xrecoff -= n;
    return p;
}

/* The state of up to three buffers named by one record's pieces. */
struct BufferSlot {
    Buffer buffer;   /* InvalidBuffer: slot free */
    bool backup;     /* a full-page image is stored */
    XLogRecPtr lsn;  /* the page's LSN when it was looked at */
    BkpBlock header; /* the image's header, when backup */
    XLogDataPiece pieces[3]; /* header, part before the hole, part after it */
};

/* Decides whether the page of the piece's buffer needs a full-page image
 * (its last change is at or before the checkpoint's redo position) and
 * fills the image's header.  The page's LSN is remembered for the re-check
 * under the insert lock.  The caller holds the buffer's content lock. */
bool XLogCheckBuffer(XLogDataPiece *piece, XLogRecPtr *lsn, BkpBlock *bkpb)
{
    Page page = BufferGetPage(piece->buffer);
    *lsn = PageGetLSN(page);
    if (!fullPageWrites || XLByteLT(RedoRecPtr, *lsn))
        return false;

    bkpb->node = BufferGetFileNode(piece->buffer);
    bkpb->block = BufferGetBlockNumber(piece->buffer);
    bkpb->holeOffset = 0;
    bkpb->holeLength = 0;
    if (piece->bufferStd) {
        /* The free space of a plausible standard page is left out. */
        const PageHeaderData *hdr = PageGetHeader(page);
        if (hdr->lower >= SizeOfPageHeaderData && hdr->upper > hdr->lower &&
            hdr->upper <= BLCKSZ) {
            bkpb->holeOffset = hdr->lower;
            bkpb->holeLength = uint16(hdr->upper - hdr->lower);
        }
    }
    return true;
}

/* The live page of a backed-up buffer. */
char *BackupPage(const BufferSlot &slot)
{
    return BufferGetPage(slot.buffer);
}

/*
 * Walks the chain: sums and checksums the data that goes into the record,
 * and fills the buffer table (a piece whose buffer is backed up contributes
 * no data).  Returns the data length.
 */
uint32 ScanPieces(XLogDataPiece *pieces, BufferSlot *slots, uint32 *crc)
{
    uint32 len = 0;
    /* Pieces that follow one another in memory (a record's fixed parts
     * written into one array) are checksummed in one pass. */
    const char *run = nullptr;
    uint32 runLen = 0;
    for (XLogDataPiece *piece = pieces; piece != nullptr; piece = piece->next) {
        bool include = true;
        if (piece->buffer != InvalidBuffer) {
            int i;
            for (i = 0; i < XLR_MAX_BKP_BLOCKS; i++) {
                BufferSlot &slot = slots[i];
                if (slot.buffer == piece->buffer) {
                    include = !slot.backup;
                    break;
                }
                if (slot.buffer == InvalidBuffer) {
                    slot.buffer = piece->buffer;
                    slot.backup = XLogCheckBuffer(piece, &slot.lsn, &slot.header);
                    include = !slot.backup;
                    break;
                }
            }
            if (i >= XLR_MAX_BKP_BLOCKS)
                elog(PANIC, "can backup at most %d blocks per xlog record", XLR_MAX_BKP_BLOCKS);
            if (!include)
                piece->data = nullptr; /* the image makes the data unnecessary */
        }
        if (include && piece->data != nullptr) {
            len += piece->len;
            if (run != nullptr && run + runLen == piece->data) {
                runLen += piece->len;
            } else {
                if (run != nullptr)
                    COMP_CRC32(*crc, run, runLen);
                run = piece->data;
                runLen = piece->len;
            }
        }
    }
    if (run != nullptr)
        COMP_CRC32(*crc, run, runLen);
    return len;
}

/* The CRC of the backup blocks: each header, then its page without the
 * hole. */
void ChecksumBackups(BufferSlot *slots, uint32 *crc)
{
    for (int i = 0; i < XLR_MAX_BKP_BLOCKS; i++) {
        const BufferSlot &slot = slots[i];
        if (!slot.backup)
            continue;
        const char *page = BackupPage(slot);
        COMP_CRC32(*crc, &slot.header, SizeOfBkpBlock);
        if (slot.header.holeLength == 0)
            COMP_CRC32(*crc, page, BLCKSZ);
        else {
            COMP_CRC32(*crc, page, slot.header.holeOffset);
            uint32 after = uint32(slot.header.holeOffset) + slot.header.holeLength;
            COMP_CRC32(*crc, page + after, BLCKSZ - after);
        }
    }
}

/* True when a checkpoint moved the redo position so that a buffer not
 * backed up now needs an image (XLogInsertLock held). */
bool RedoMovedPastBuffers(const BufferSlot *slots)
{
    if (XLByteEQ(RedoRecPtr, XLogCtl->insertRedo))
        return false;
    RedoRecPtr = XLogCtl->insertRedo;
    if (!fullPageWrites)
        return false;
    for (int i = 0; i < XLR_MAX_BKP_BLOCKS; i++) {
        const BufferSlot &slot = slots[i];
        if (slot.buffer != InvalidBuffer && !slot.backup && XLByteLE(slot.lsn, RedoRecPtr))
            return true;
    }
    return false;
}

/* Appends the backup pieces behind the last piece of the chain and sets
 * their flags in *info; returns the bytes they add. */
uint32 AppendBackupPieces(XLogDataPiece *pieces, BufferSlot *slots, uint8 *info)
{
    XLogDataPiece *last = pieces;
    while (last->next != nullptr)
        last = last->next;

    uint32 added = 0;
    auto append = [&](XLogDataPiece *piece, char *data, uint32 len) {
        *piece = {data, len, InvalidBuffer, false, nullptr};
        last->next = piece;
        last = piece;
        added += len;
    };
    for (int i = 0; i < XLR_MAX_BKP_BLOCKS; i++) {
        BufferSlot &slot = slots[i];
        if (!slot.backup)
            continue;
        *info |= XLR_SET_BKP_BLOCK(i);
        char *page = BackupPage(slot);
        append(&slot.pieces[0], reinterpret_cast<char *>(&slot.header), SizeOfBkpBlock);
        if (slot.header.holeLength == 0)
            append(&slot.pieces[1], page, BLCKSZ);
        else {
            uint32 after = uint32(slot.header.holeOffset) + slot.header.holeLength;
            append(&slot.pieces[1], page, slot.header.holeOffset);
            append(&slot.pieces[2], page + after, BLCKSZ - after);
        }
    }
    return added;
}

/* Publishes a write request up to reqEnd and refreshes LogwrtResult;
 * returns the request now standing. */
XLogWritePos PublishWriteRequest(XLogRecPtr reqEnd)
{
    XLogCtlData *ctl = XLogCtl;
    SpinLockAcquire(&ctl->infoLock);
    if (XLByteLT(ctl->writeRequest.write, reqEnd))
        ctl->writeRequest.write = reqEnd;
    XLogWritePos request = ctl->writeRequest;
    LogwrtResult = ctl->infoLockResult;
    SpinLockRelease(&ctl->infoLock);
    return request;
}

/* After a record that filled a page (insert lock released): when half the
 * buffer space waits to be written and the writer is free at once, write
 * it now, so that insertions seldom wait for a full buffer under the insert
 * lock.  The waiting part grows only when pages fill, so checking then,
 * with the request just published, needs no look at the shared state per
 * record. */
void WriteIfCacheHalfFull(XLogWritePos request)
{
    XLogCtlData *ctl = XLogCtl;
    /* Whole pages only. */
    request.write.xrecoff -= request.write.xrecoff % XLOG_BLCKSZ;
    bool behind = request.write.xlogid != LogwrtResult.write.xlogid ||
                  uint64(request.write.xrecoff) >=
                      uint64(LogwrtResult.write.xrecoff) + ctl->cacheBytes / 2;
    if (!behind || !LWLockConditionalAcquire(XLogWriteLock, LW_EXCLUSIVE))
        return;
    LogwrtResult = ctl->writeLockResult;
    if (XLByteLT(LogwrtResult.write, request.write))
        XLogWrite(request, true);
    LWLockRelease(XLogWriteLock);
}

/* Notes, under infoLock, that the record starting at start goes on past
 * segEnd and ends at end (XLogRecPtrMax while it is being copied). */
void NoteSegmentCrossing(XLogRecPtr segEnd, XLogRecPtr start, XLogRecPtr end)
{
    XLogCtlData *ctl = XLogCtl;
    Assert(HoldsInsertLock());
    SpinLockAcquire(&ctl->infoLock);
    ctl->lastCrossing = XLogSegCrossing{segEnd, start, end};
    SpinLockRelease(&ctl->infoLock);
}

/* Gives the end of the record noted by NoteSegmentCrossing once it is
 * copied. */
void FinishSegmentCrossing(XLogRecPtr start, XLogRecPtr end)
{
    XLogCtlData *ctl = XLogCtl;
    Assert(HoldsInsertLock());
    SpinLockAcquire(&ctl->infoLock);
    Assert(XLByteEQ(ctl->lastCrossing.start, start));
    ctl->lastCrossing.end = end;
    SpinLockRelease(&ctl->infoLock);
}

/*
 * Copies the record starting at recStart (header already in place) and its
 * pieces into the buffer pages; write_len is the number of bytes still to
 * copy.  Returns whether the last page change asked for a write request;
 * *crossed tells whether the record went on past a segment end.
 */
bool CopyPieces(XLogDataPiece *pieces, uint32 write_len, bool updrqst, XLogRecPtr recStart,
                bool *crossed)
{
    XLogCtlData *ctl = XLogCtl;
    for (XLogDataPiece *piece = pieces; piece != nullptr;) {
        if (piece->data == nullptr || piece->len == 0) {
            piece = piece->next;
            continue;
        }
        uint32 freespace = InsertFreeSpace();
        char *dest = XLogCtlPage(ctl->insertIndex) + ctl->insertOffset;
        if (piece->len <= freespace) {
            memcpy(dest, piece->data, piece->len);
            ctl->insertOffset += piece->len;
            write_len -= piece->len;
            piece = piece->next;
            continue;
        }
        /* Fill the page and go on behind the next page's continuation
         * header; the caller's piece is advanced past what was copied. */
        memcpy(dest, piece->data, freespace);
        piece->data += freespace;
        piece->len -= freespace;
        write_len -= freespace;
        ctl->insertOffset += freespace;

        /* Before the full page can be written: a segment's end, which the
         * record goes past. */
        XLogRecPtr pageEnd = ctl->pageEnds[ctl->insertIndex];
        if (XLogOffsetInSegment(pageEnd) == 0) {
            NoteSegmentCrossing(pageEnd, recStart, XLogRecPtrMax);
            *crossed = true;
        }
        updrqst = AdvanceXLInsertBuffer();
        char *page = XLogCtlPage(ctl->insertIndex);
        reinterpret_cast<XLogPageHeader>(page)->info |= XLP_CONTINUATION;
        XLogContRecord contrecord = {write_len};
        memcpy(page + ctl->insertOffset, &contrecord, SizeOfXLogContRecord);
        ctl->insertOffset += SizeOfXLogContRecord;
    }
    Assert(write_len == 0);
    return updrqst;
}

} // namespace

XLogRecPtr XLogInsertPosition(void)
{
    Assert(HoldsInsertLock());
    return PositionBefore(XLogCtl->pageEnds[XLogCtl->insertIndex], InsertFreeSpace());
}

XLogRecPtr XLogCurrentInsertPosition(void)
{
    LWLockAcquire(XLogInsertLock, LW_EXCLUSIVE);
    XLogRecPtr position = XLogInsertPosition();
    LWLockRelease(XLogInsertLock);
    return position;
}

XLogRecPtr XLogInsert(RmgrId rmid, uint8 info, XLogDataPiece *pieces)
{
    XLogCtlData *ctl = XLogCtl;

    uint8 flags = info & XLR_INFO_MASK;
    if (flags != 0 && flags != XLOG_NOT_TRANSACTIONAL)
        elog(PANIC, "invalid xlog info mask %02X", unsigned(flags));
    bool no_tran = rmid == RM_XLOG_ID || flags == XLOG_NOT_TRANSACTIONAL;
    info &= ~XLR_INFO_MASK;

    /* Bootstrap mode logs only the WAL layer's own records. */
    if (IsBootstrapProcessingMode() && rmid != RM_XLOG_ID)
        return XLogRecPtr{0, SizeOfXLogLongPHD};

    BufferSlot slots[XLR_MAX_BKP_BLOCKS];
    uint32 rdata_crc, len;
    for (;;) {
        for (BufferSlot &slot : slots) {
            slot.buffer = InvalidBuffer;
            slot.backup = false;
        }
        INIT_CRC32(rdata_crc);
        len = ScanPieces(pieces, slots, &rdata_crc);
        ChecksumBackups(slots, &rdata_crc);
        if (len == 0)
            elog(PANIC, "invalid xlog record length %u", len);

        START_CRIT_SECTION();
        LWLockAcquire(XLogInsertLock, LW_EXCLUSIVE);
        if (!RedoMovedPastBuffers(slots))
            break;
        /* A checkpoint started meanwhile: some page needs an image now. */
        LWLockRelease(XLogInsertLock);
        END_CRIT_SECTION();
    }

    uint32 write_len = len + AppendBackupPieces(pieces, slots, &info);

    bool updrqst = false;
    if (InsertFreeSpace() < SizeOfXLogRecord)
        updrqst = AdvanceXLInsertBuffer();

    XLogRecPtr RecPtr = XLogInsertPosition();
    XLogRecordHeader *record =
        reinterpret_cast<XLogRecordHeader *>(XLogCtlPage(ctl->insertIndex) + ctl->insertOffset);
    record->prevRecord = ctl->prevRecord;
    record->xid = GetCurrentTransactionIdIfAny();
    record->totalLength = SizeOfXLogRecord + write_len;
    record->dataLength = len;
    record->info = info;
    record->rmid = rmid;
    record->padding[0] = record->padding[1] = 0;
    COMP_CRC32(rdata_crc, reinterpret_cast<char *>(record) + sizeof(uint32),
               SizeOfXLogRecord - sizeof(uint32));
    FIN_CRC32(rdata_crc);
    record->crc = rdata_crc;

    if (!no_tran)
        MyLastRecPtr = RecPtr;
    ProcLastRecPtr = RecPtr;
    ctl->prevRecord = RecPtr;
    MyXactMadeXLogEntry = true;
    ctl->insertOffset += SizeOfXLogRecord;

    bool crossed = false;
    updrqst = CopyPieces(pieces, write_len, updrqst, RecPtr, &crossed);

    /* The next record starts on a 4-byte boundary. */
    ctl->insertOffset = uint32(INTALIGN(ctl->insertOffset));
    XLogRecPtr result = XLogInsertPosition();
    if (crossed)
        FinishSegmentCrossing(RecPtr, result);

    /* A page with no room for another header is complete and may be
     * written; otherwise only the pages before it are. */
    int filledIdx = ctl->insertIndex;
    if (InsertFreeSpace() < SizeOfXLogRecord) {
        updrqst = true;
        XLogSetInsertedEnd(ctl->pageEnds[filledIdx]);
    } else {
        filledIdx = PrevBufIdx(filledIdx);
        XLogSetInsertedEnd(result);
    }
    XLogRecPtr filledEnd = ctl->pageEnds[filledIdx];

    LWLockRelease(XLogInsertLock);

    if (updrqst)
        WriteIfCacheHalfFull(PublishWriteRequest(filledEnd));

    ProcLastRecEnd = result;
    END_CRIT_SECTION();
    return result;
}

bool AdvanceXLInsertBuffer(void)
{
    XLogCtlData *ctl = XLogCtl;
    bool update_needed = true;
    Assert(HoldsInsertLock());

    if (XLByteLT(LogwrtResult.write, ctl->insertResult.write))
        LogwrtResult = ctl->insertResult;

    /* The page to reuse must have been written out. */
    int nextidx = XLogNextBufIdx(ctl->insertIndex);
    XLogRecPtr OldPageRqstPtr = ctl->pageEnds[nextidx];
    if (!XLByteLE(OldPageRqstPtr, LogwrtResult.write)) {
        /* Ask for the page just filled to be written, which covers it. */
        PublishWriteRequest(ctl->pageEnds[ctl->insertIndex]);
        update_needed = false;

        if (!XLByteLE(OldPageRqstPtr, LogwrtResult.write)) {
            LWLockAcquire(XLogWriteLock, LW_EXCLUSIVE);
            LogwrtResult = ctl->writeLockResult;
            if (!XLByteLE(OldPageRqstPtr, LogwrtResult.write)) {
                /* Every page filled so far, not only the one to reuse: one
                 * write of the whole ring instead of one write per page
                 * while a large change fills it. */
                XLogWritePos request = {ctl->pageEnds[ctl->insertIndex], {0, 0}};
                XLogWrite(request, false);
            }
            LWLockRelease(XLogWriteLock);
        }
        ctl->insertResult = LogwrtResult;
    }

    /* The new page follows the current one; past the end of a log id it is
     * the first page of the next. */
    XLogRecPtr NewPageEndPtr = ctl->pageEnds[ctl->insertIndex];
    if (NewPageEndPtr.xrecoff >= XLogFileSize) {
        NewPageEndPtr.xlogid++;
        NewPageEndPtr.xrecoff = XLOG_BLCKSZ;
    } else
        NewPageEndPtr.xrecoff += XLOG_BLCKSZ;
    ctl->pageEnds[nextidx] = NewPageEndPtr;
    ctl->insertIndex = nextidx;

    char *page = XLogCtlPage(nextidx);
    memset(page, 0, XLOG_BLCKSZ);
    XLogPageHeader hdr = reinterpret_cast<XLogPageHeader>(page);
    hdr->magic = XLOG_PAGE_MAGIC;
    hdr->timeline = ThisTimeLineID;
    hdr->pageAddress = PositionBefore(NewPageEndPtr, XLOG_BLCKSZ);
    ctl->insertOffset = SizeOfXLogShortPHD;

    if (hdr->pageAddress.xrecoff % XLogSegSize == 0) {
        XLogLongPageHeader longhdr = reinterpret_cast<XLogLongPageHeader>(page);
        longhdr->systemId = ControlFile->systemIdentifier;
        longhdr->segmentSize = XLogSegSize;
        hdr->info |= XLP_LONG_FORM;
        ctl->insertOffset = SizeOfXLogLongPHD;
    }
    return update_needed;
}

void XLogSetInsertPosition(XLogRecPtr lastRecord, XLogRecPtr endOfLog, const char *lastPage)
{
    XLogCtlData *ctl = XLogCtl;

    /* The end of the page holding the byte before endOfLog, and how much of
     * that page the log fills. */
    XLogRecPtr pageEnd = endOfLog;
    uint32 used;
    if (endOfLog.xrecoff == 0) {
        Assert(endOfLog.xlogid > 0);
        pageEnd.xlogid--;
        pageEnd.xrecoff = XLogFileSize;
        used = XLOG_BLCKSZ;
    } else {
        used = (endOfLog.xrecoff - 1) % XLOG_BLCKSZ + 1;
        pageEnd.xrecoff += XLOG_BLCKSZ - used;
    }

    ctl->prevRecord = lastRecord;
    ctl->insertIndex = 0;
    /* No other buffer page holds log that still has to be written. */
    memset(ctl->pageEnds, 0, sizeof(XLogRecPtr) * size_t(ctl->lastIndex + 1));
    ctl->pageEnds[0] = pageEnd;
    char *page = XLogCtlPage(0);
    memcpy(page, lastPage, used);
    memset(page + used, 0, XLOG_BLCKSZ - used);
    ctl->insertOffset = used;

    LogwrtResult.write = LogwrtResult.flush = endOfLog;
    StoreInsertedEnd(endOfLog);
    ctl->insertResult = LogwrtResult;
    ctl->infoLockResult = LogwrtResult;
    ctl->writeRequest = LogwrtResult;
    ctl->writeLockResult = LogwrtResult;
    /* A full page counts as written; otherwise it is written again whole. */
    ctl->writeIndex = (used == XLOG_BLCKSZ) ? XLogNextBufIdx(0) : 0;
    ctl->timeline = ThisTimeLineID;

    /* No record goes on past a segment end yet; the segments before the
     * one endOfLog lies in (or the one it ends) are final. */
    ctl->lastCrossing = XLogSegCrossing{{0, 0}, {0, 0}, {0, 0}};
    ctl->notifiedSegEnd =
        XLogRecPtr{endOfLog.xlogid, endOfLog.xrecoff - XLogOffsetInSegment(endOfLog)};
}

void XLogFlushAtCommit(XLogRecPtr record)
{
    if (XLByteLT(MyXactFlushNeeded, record))
        MyXactFlushNeeded = record;
}

XLogRecPtr GetRedoRecPtr(void)
{
    XLogCtlData *ctl = XLogCtl;
    SpinLockAcquire(&ctl->infoLock);
    RedoRecPtr = ctl->insertRedo;
    SpinLockRelease(&ctl->infoLock);
    return RedoRecPtr;
}

Size XLOGShmemSize(void)
{
    Assert(XLOGbuffers >= 4); /* the setting's minimum */
    Size size = sizeof(XLogCtlData);
    size = add_size(size, mul_size(sizeof(XLogRecPtr), Size(XLOGbuffers)));
    size = add_size(size, 32); /* alignment of the pages */
    size = add_size(size, mul_size(XLOG_BLCKSZ, Size(XLOGbuffers)));
    return add_size(size, sizeof(ControlFileRecord));
}

void XLOGShmemInit(void)
{
    bool foundCFile, foundXLog;
    ControlFile = static_cast<ControlFileRecord *>(
        ShmemInitStruct("Control File", sizeof(ControlFileRecord), &foundCFile));
    Size ctlSize = sizeof(XLogCtlData) + sizeof(XLogRecPtr) * Size(XLOGbuffers) + 32 +
                   Size(XLOG_BLCKSZ) * Size(XLOGbuffers);
    XLogCtl = static_cast<XLogCtlData *>(ShmemInitStruct("XLOG Ctl", ctlSize, &foundXLog));
    if (foundCFile || foundXLog) {
        Assert(foundCFile && foundXLog);
        return;
    }

    /* This process's private copies described the shared state this one
     * replaces (a process that creates shared memory a second time). */
    if (openLogFile >= 0)
        XLogFileClose();
    LogwrtResult = {{0, 0}, {0, 0}};
    RedoRecPtr = {0, 0};

    memset(XLogCtl, 0, ctlSize);
    char *allocptr = reinterpret_cast<char *>(XLogCtl) + sizeof(XLogCtlData);
    XLogCtl->pageEnds = reinterpret_cast<XLogRecPtr *>(allocptr);
    allocptr += sizeof(XLogRecPtr) * Size(XLOGbuffers);
    XLogCtl->pageBuffers = reinterpret_cast<char *>(TYPEALIGN(32, allocptr));
    XLogCtl->cacheBytes = uint64(XLOG_BLCKSZ) * uint64(XLOGbuffers);
    XLogCtl->lastIndex = XLOGbuffers - 1;
    XLogCtl->insertIndex = 0;
    XLogCtl->insertOffset = 0;
    SpinLockInit(&XLogCtl->infoLock);

    /* Bootstrap mode creates the control file instead (BootStrapXLOG). */
    if (!IsBootstrapProcessingMode())
        ReadControlFile();
}
