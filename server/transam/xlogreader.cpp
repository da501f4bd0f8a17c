/*
 * The WAL reader: reads records back at start-up and checks every page and
 * record before it is replayed.
 *
 * Records are read sequentially or from a given position.  Each page read is
 * checked (magic, flags, system identifier, address, timeline); a record's
 * header is checked before its body is gathered (length, resource manager,
 * link to the previous record), a record that spans pages is reassembled
 * from the continuation pages, and the CRC over data, backup blocks and
 * header is checked last.  The first record that fails any check is the end
 * of the usable WAL: the failure is reported at the caller's level (LOG
 * while looking for the end, PANIC where a record must exist) and the read
 * returns null, closing the segment so that the next read starts afresh.
 * A continuation page that is a valid page of the log but does not continue
 * the record (no continuation flag, another remaining length) is
 * remembered: it means two histories meet there, which archive recovery
 * refuses (xlogstartup.cpp) where crash recovery ends the log.
 *
 * Lengths read from the log are untrusted: all length arithmetic is done in
 * 64 bits, and the backup blocks of a record must lie within its total
 * length before they are read.
 *
 * Only the process running start-up uses the reader; its state is per
 * process.  The returned record lives in readRecordBuf until the next read.
 */
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include "port/zq_crc.h"
#include "server/foundation/elog.h"
#include "server/transam/rmgr.h"
#include "server/transam/xlog_internal.h"
#include "server/transam/zq_control.h"

namespace
{
bool RecordIsValid(XLogRecordHeader *record, XLogRecPtr recptr, int emode);
bool ValidXLOGHeader(XLogPageHeader hdr, int emode);
} // namespace

XLogRecPtr ReadRecPtr = {0, 0};
XLogRecPtr EndRecPtr = {0, 0};
List *expectedTLIs = NIL;
TimeLineID curFileTLI = 0;
TimeLineID lastPageTLI = 0;

namespace {

/* The segment being read and the page of it in readBuf. */
int readFile = -1;
uint32 readId = 0;
uint32 readSeg = 0;
uint32 readOff = 0;
char *readBuf = nullptr;

/* The record being returned (it may span pages). */
char *readRecordBuf = nullptr;
uint32 readRecordBufSize = 0;

/* The record after the last one read when its header is on the page in
 * readBuf; null when the next read must start on a later page. */
XLogRecordHeader *nextRecord = nullptr;

/* Set when the last read failed on a continuation page that is a valid
 * page of the log but does not continue the record. */
XLogContinuationMismatch lastMismatch = {false, {0, 0}, 0, 0, 0};

constexpr uint32 MIN_RECORD_BUF_SIZE = 32768;

/* A record may start at this offset within its page. */
bool XRecOffIsValid(uint32 xrecoff)
{
    uint32 inpage = xrecoff % XLOG_BLCKSZ;
    return inpage >= SizeOfXLogShortPHD && inpage <= XLogMaxRecordStartInPage;
}

void close_read_file(void)
{
    if (readFile >= 0)
        close(readFile);
    readFile = -1;
}

XLogPageHeader read_page_header(void)
{
    return reinterpret_cast<XLogPageHeader>(readBuf);
}

/* The position of the first page after the one holding the end of the last
 * record read, where a sequential read goes on when nextRecord is unset. */
XLogRecPtr next_page_start(XLogRecPtr p)
{
    if (p.xrecoff % XLOG_BLCKSZ != 0)
        p.xrecoff += XLOG_BLCKSZ - p.xrecoff % XLOG_BLCKSZ;
    if (p.xrecoff >= XLogFileSize) {
        p.xlogid++;
        p.xrecoff = 0;
    }
    return p;
}

/* Reads the page at readOff of the open segment into readBuf.  A read
 * error is reported with its system message, a short read (a cut segment)
 * with what it got; a record's continuation page (continued) says
 * ", offset" where its first page says " at offset". */
bool read_page(int emode, bool continued)
{
    errno = 0;
    ssize_t got = read(readFile, readBuf, XLOG_BLCKSZ);
    if (got == ssize_t(XLOG_BLCKSZ))
        return true;
    if (got < 0 && continued)
        ereport(emode, (errcode_for_file_access(),
                        errmsg("could not read from log file %u, segment %u, offset %u: %m",
                               readId, readSeg, readOff)));
    else if (got < 0)
        ereport(emode, (errcode_for_file_access(),
                        errmsg("could not read from log file %u, segment %u at offset %u: %m",
                               readId, readSeg, readOff)));
    else if (continued)
        ereport(emode, (errcode(ERRCODE_DATA_CORRUPTED),
                        errmsg("could not read from log file %u, segment %u, offset %u: "
                               "read %d of %u bytes",
                               readId, readSeg, readOff, int(got), XLOG_BLCKSZ)));
    else
        ereport(emode, (errcode(ERRCODE_DATA_CORRUPTED),
                        errmsg("could not read from log file %u, segment %u at offset %u: "
                               "read %d of %u bytes",
                               readId, readSeg, readOff, int(got), XLOG_BLCKSZ)));
    return false;
}

/* Makes readBuf hold the page of pos, opening its segment as needed. */
bool load_page(XLogRecPtr pos, bool randAccess, int emode)
{
    if (readFile >= 0 && (pos.xlogid != readId || XLogSegmentOf(pos) != readSeg))
        close_read_file();
    readId = pos.xlogid;
    readSeg = XLogSegmentOf(pos);
    if (readFile < 0) {
        /* A random read may go back to an earlier timeline's file. */
        if (randAccess)
            curFileTLI = 0;
        readFile = XLogFileRead(readId, readSeg, emode);
        if (readFile < 0)
            return false;
        readOff = UINT32_MAX; /* nothing of this file is in readBuf */
    }

    uint32 targetPageOff = (XLogOffsetInSegment(pos) / XLOG_BLCKSZ) * XLOG_BLCKSZ;
    if (readOff == targetPageOff)
        return true;
    readOff = targetPageOff;
    if (lseek(readFile, off_t(readOff), SEEK_SET) < 0) {
        ereport(emode, (errcode_for_file_access(),
                        errmsg("could not seek in log file %u, segment %u to offset %u: %m",
                               readId, readSeg, readOff)));
        return false;
    }
    if (!read_page(emode, false))
        return false;
    return ValidXLOGHeader(read_page_header(), emode);
}

/* Reads the next page of the segment (or the first of the next segment)
 * into readBuf, for the rest of a record that spans pages. */
bool load_next_page(int emode)
{
    readOff += XLOG_BLCKSZ;
    if (readOff >= XLogSegSize) {
        close_read_file();
        NextLogSeg(&readId, &readSeg);
        readFile = XLogFileRead(readId, readSeg, emode);
        if (readFile < 0)
            return false;
        readOff = 0;
    }
    if (!read_page(emode, true))
        return false;
    return ValidXLOGHeader(read_page_header(), emode);
}

/* The checks on a record header made before its body is read. */
bool record_header_is_valid(const XLogRecordHeader *record, XLogRecPtr pos, bool randAccess,
                            int emode)
{
    if (record->dataLength == 0) {
        ereport(emode,
                (errmsg("record with zero length at %X/%X", pos.xlogid, pos.xrecoff)));
        return false;
    }
    uint64 least = uint64(SizeOfXLogRecord) + record->dataLength;
    if (record->totalLength < least || record->totalLength > least + XLogRecordMaxBackupLength) {
        ereport(emode, (errmsg("invalid record length at %X/%X", pos.xlogid, pos.xrecoff)));
        return false;
    }
    if (record->rmid > RM_MAX_ID) {
        ereport(emode, (errmsg("invalid resource manager ID %u at %X/%X", unsigned(record->rmid),
                               pos.xlogid, pos.xrecoff)));
        return false;
    }
    /* A random read can only check that the link points backwards; a
     * sequential one knows exactly which record came before. */
    bool linked = randAccess ? XLByteLT(record->prevRecord, pos)
                             : XLByteEQ(record->prevRecord, ReadRecPtr);
    if (!linked) {
        ereport(emode,
                (errmsg("record with incorrect prev-link %X/%X at %X/%X", record->prevRecord.xlogid,
                        record->prevRecord.xrecoff, pos.xlogid, pos.xrecoff)));
        return false;
    }
    return true;
}

/* Makes readRecordBuf hold at least total_len bytes. */
bool reserve_record_buffer(uint32 total_len, XLogRecPtr pos, int emode)
{
    if (total_len <= readRecordBufSize)
        return true;
    /* The next multiple of 8192 above the length, at least 32768. */
    uint64 newSize = uint64(total_len) + XLOG_BLCKSZ - total_len % XLOG_BLCKSZ;
    if (newSize < MIN_RECORD_BUF_SIZE)
        newSize = MIN_RECORD_BUF_SIZE;
    free(readRecordBuf);
    readRecordBuf = static_cast<char *>(malloc(newSize));
    if (readRecordBuf == nullptr || newSize > UINT32_MAX) {
        free(readRecordBuf);
        readRecordBuf = nullptr;
        readRecordBufSize = 0;
        ereport(emode, (errmsg("record length %u at %X/%X too long", total_len, pos.xlogid,
                               pos.xrecoff)));
        return false;
    }
    readRecordBufSize = uint32(newSize);
    return true;
}

/*
 * Gathers a record that continues on later pages into readRecordBuf.  On
 * return readBuf holds the page of its last part, which starts at
 * *lastPartOffset of that page and is *lastPartLen bytes long.
 */
bool gather_spanning_record(const XLogRecordHeader *record, XLogRecPtr pos, uint32 total_len,
                            int emode, uint32 *lastPartOffset, uint32 *lastPartLen)
{
    uint32 gotlen = XLOG_BLCKSZ - pos.xrecoff % XLOG_BLCKSZ;
    char *buffer = readRecordBuf;
    memcpy(buffer, record, gotlen);
    buffer += gotlen;

    for (;;) {
        if (!load_next_page(emode))
            return false;
        XLogPageHeader hdr = read_page_header();
        if (!(hdr->info & XLP_CONTINUATION)) {
            ereport(emode,
                    (errmsg("there is no contrecord flag in log file %u, segment %u, offset %u",
                            readId, readSeg, readOff)));
            lastMismatch = {true, pos, readId, readSeg, readOff};
            return false;
        }
        uint32 pageHeaderSize = XLogPageHeaderSize(hdr);
        XLogContRecord contrecord;
        memcpy(&contrecord, readBuf + pageHeaderSize, SizeOfXLogContRecord);
        if (contrecord.remainingLength == 0 ||
            uint64(total_len) != uint64(contrecord.remainingLength) + gotlen) {
            ereport(emode, (errmsg("invalid contrecord length %u in log file %u, segment %u, "
                                   "offset %u",
                                   contrecord.remainingLength, readId, readSeg, readOff)));
            lastMismatch = {true, pos, readId, readSeg, readOff};
            return false;
        }
        uint32 dataOffset = pageHeaderSize + SizeOfXLogContRecord;
        uint32 room = XLOG_BLCKSZ - dataOffset;
        if (contrecord.remainingLength > room) {
            memcpy(buffer, readBuf + dataOffset, room);
            buffer += room;
            gotlen += room;
            continue;
        }
        memcpy(buffer, readBuf + dataOffset, contrecord.remainingLength);
        *lastPartOffset = dataOffset;
        *lastPartLen = contrecord.remainingLength;
        return true;
    }
}

/* Remembers where the next record starts when at least a header's worth
 * of the page in readBuf is left behind the end of the last one. */
void note_next_record(uint32 alignedEndInPage)
{
    if (alignedEndInPage <= XLogMaxRecordStartInPage)
        nextRecord = reinterpret_cast<XLogRecordHeader *>(readBuf + alignedEndInPage);
    else
        nextRecord = nullptr;
}

XLogRecordHeader *read_record_failed(void)
{
    close_read_file();
    nextRecord = nullptr;
    return nullptr;
}

} // namespace

XLogRecordHeader *ReadRecord(XLogRecPtr *RecPtr, int emode)
{
    if (readBuf == nullptr) {
        readBuf = static_cast<char *>(malloc(XLOG_BLCKSZ));
        if (readBuf == nullptr) {
            ereport(emode, (errcode(ERRCODE_OUT_OF_MEMORY), errmsg("out of memory")));
            return nullptr;
        }
    }

    bool randAccess = RecPtr != nullptr;
    XLogRecPtr pos;
    XLogRecordHeader *record;
    lastMismatch.found = false;

    if (randAccess) {
        pos = *RecPtr;
        if (!XRecOffIsValid(pos.xrecoff))
            ereport(PANIC, (errmsg("invalid record offset at %X/%X", pos.xlogid, pos.xrecoff)));
        /* The timeline may go back when reading from an arbitrary point. */
        lastPageTLI = 0;
        nextRecord = nullptr;
    } else if (nextRecord != nullptr) {
        pos = EndRecPtr;
        record = nextRecord;
        goto got_record;
    } else {
        pos = next_page_start(EndRecPtr);
    }

    if (!load_page(pos, randAccess, emode))
        return read_record_failed();
    {
        uint32 pageHeaderSize = XLogPageHeaderSize(read_page_header());
        if (pos.xrecoff % XLOG_BLCKSZ == 0)
            pos.xrecoff += pageHeaderSize;
        else if (pos.xrecoff % XLOG_BLCKSZ < pageHeaderSize) {
            ereport(emode, (errmsg("invalid record offset at %X/%X", pos.xlogid, pos.xrecoff)));
            return read_record_failed();
        }
        if ((read_page_header()->info & XLP_CONTINUATION) &&
            pos.xrecoff % XLOG_BLCKSZ == pageHeaderSize) {
            ereport(emode, (errmsg("contrecord is requested by %X/%X", pos.xlogid, pos.xrecoff)));
            return read_record_failed();
        }
        record = reinterpret_cast<XLogRecordHeader *>(readBuf + pos.xrecoff % XLOG_BLCKSZ);
    }

got_record:
    if (!record_header_is_valid(record, pos, randAccess, emode))
        return read_record_failed();
    {
        uint32 total_len = record->totalLength;
        if (!reserve_record_buffer(total_len, pos, emode))
            return read_record_failed();

        uint32 startInPage = pos.xrecoff % XLOG_BLCKSZ;
        XLogRecordHeader *result = reinterpret_cast<XLogRecordHeader *>(readRecordBuf);
        XLogRecPtr end;
        if (uint64(startInPage) + total_len > XLOG_BLCKSZ) {
            uint32 lastPartOffset, lastPartLen;
            if (!gather_spanning_record(record, pos, total_len, emode, &lastPartOffset,
                                        &lastPartLen))
                return read_record_failed();
            if (!RecordIsValid(result, pos, emode))
                return read_record_failed();
            uint32 endInPage = lastPartOffset + uint32(MAXALIGN(lastPartLen));
            note_next_record(endInPage);
            end.xlogid = readId;
            end.xrecoff = readSeg * XLogSegSize + readOff + endInPage;
        } else {
            memcpy(readRecordBuf, record, total_len);
            if (!RecordIsValid(result, pos, emode))
                return read_record_failed();
            uint32 endInPage = startInPage + uint32(MAXALIGN(total_len));
            note_next_record(endInPage);
            end.xlogid = pos.xlogid;
            end.xrecoff = pos.xrecoff + uint32(MAXALIGN(total_len));
        }
        ReadRecPtr = pos;
        EndRecPtr = end;
        return result;
    }
}

namespace
{

bool ValidXLOGHeader(XLogPageHeader hdr, int emode)
{
    if (hdr->magic != XLOG_PAGE_MAGIC) {
        ereport(emode, (errmsg("invalid magic number %04X in log file %u, segment %u, offset %u",
                               unsigned(hdr->magic), readId, readSeg, readOff)));
        return false;
    }
    if ((hdr->info & ~XLP_ALL_FLAGS) != 0) {
        ereport(emode, (errmsg("invalid info bits %04X in log file %u, segment %u, offset %u",
                               unsigned(hdr->info), readId, readSeg, readOff)));
        return false;
    }
    if (hdr->info & XLP_LONG_FORM) {
        const XLogLongPageHeaderData *longhdr = reinterpret_cast<XLogLongPageHeaderData *>(hdr);
        uint64 systemId;
        uint32 segmentSize;
        memcpy(&systemId, &longhdr->systemId, sizeof(systemId));
        memcpy(&segmentSize, &longhdr->segmentSize, sizeof(segmentSize));
        if (systemId != ControlFile->systemIdentifier) {
            char fhdrident_str[32], sysident_str[32];
            snprintf(fhdrident_str, sizeof(fhdrident_str), "%llu", (unsigned long long)systemId);
            snprintf(sysident_str, sizeof(sysident_str), "%llu",
                     (unsigned long long)ControlFile->systemIdentifier);
            ereport(emode, (errmsg("WAL file is from different system"),
                            errdetail("WAL file SYSID is %s, zq_control SYSID is %s",
                                      fhdrident_str, sysident_str)));
            return false;
        }
        if (segmentSize != XLogSegSize) {
            ereport(emode, (errmsg("WAL file is from different system"),
                            errdetail("Incorrect XLOG_SEG_SIZE in page header.")));
            return false;
        }
    }
    XLogRecPtr recaddr = {readId, readSeg * XLogSegSize + readOff};
    if (!XLByteEQ(hdr->pageAddress, recaddr)) {
        ereport(emode, (errmsg("unexpected pageaddr %X/%X in log file %u, segment %u, offset %u",
                               hdr->pageAddress.xlogid, hdr->pageAddress.xrecoff, readId, readSeg,
                               readOff)));
        return false;
    }
    if (!list_member_int(expectedTLIs, int(hdr->timeline))) {
        ereport(emode,
                (errmsg("unexpected timeline ID %u in log file %u, segment %u, offset %u",
                        hdr->timeline, readId, readSeg, readOff)));
        return false;
    }
    if (hdr->timeline < lastPageTLI) {
        ereport(emode, (errmsg("out-of-sequence timeline ID %u (after %u) in log file %u, "
                               "segment %u, offset %u",
                               hdr->timeline, lastPageTLI, readId, readSeg, readOff)));
        return false;
    }
    lastPageTLI = hdr->timeline;
    return true;
}

bool RecordIsValid(XLogRecordHeader *record, XLogRecPtr recptr, int emode)
{
    uint32 crc;
    INIT_CRC32(crc);
    COMP_CRC32(crc, XLogRecGetData(record), record->dataLength);

    const char *end = reinterpret_cast<const char *>(record) + record->totalLength;
    const char *blk = XLogRecGetData(record) + record->dataLength;
    for (int i = 0; i < XLR_MAX_BKP_BLOCKS; i++) {
        if (!(record->info & XLR_SET_BKP_BLOCK(i)))
            continue;
        if (end - blk < ptrdiff_t(SizeOfBkpBlock)) {
            ereport(emode, (errmsg("incorrect total length in record at %X/%X", recptr.xlogid,
                                   recptr.xrecoff)));
            return false;
        }
        BkpBlock bkpb;
        memcpy(&bkpb, blk, SizeOfBkpBlock);
        if (uint32(bkpb.holeOffset) + bkpb.holeLength > BLCKSZ) {
            ereport(emode, (errmsg("incorrect hole size in record at %X/%X", recptr.xlogid,
                                   recptr.xrecoff)));
            return false;
        }
        ptrdiff_t blen = ptrdiff_t(SizeOfBkpBlock) + BLCKSZ - bkpb.holeLength;
        if (end - blk < blen) {
            ereport(emode, (errmsg("incorrect total length in record at %X/%X", recptr.xlogid,
                                   recptr.xrecoff)));
            return false;
        }
        COMP_CRC32(crc, blk, size_t(blen));
        blk += blen;
    }
    if (blk != end) {
        ereport(emode, (errmsg("incorrect total length in record at %X/%X", recptr.xlogid,
                               recptr.xrecoff)));
        return false;
    }
    COMP_CRC32(crc, reinterpret_cast<const char *>(record) + sizeof(uint32),
               SizeOfXLogRecord - sizeof(uint32));
    FIN_CRC32(crc);
    if (crc != record->crc) {
        ereport(emode, (errmsg("incorrect resource manager data checksum in record at %X/%X",
                               recptr.xlogid, recptr.xrecoff)));
        return false;
    }
    return true;
}

} // namespace

XLogRecordHeader *ReadCheckpointRecord(XLogRecPtr RecPtr, int whichChkpt)
{
    static const char *const links[] = {"invalid checkpoint link in backup_label file",
                                         "invalid primary checkpoint link in control file",
                                         "invalid secondary checkpoint link in control file"};
    static const char *const records[] = {"invalid checkpoint record",
                                           "invalid primary checkpoint record",
                                           "invalid secondary checkpoint record"};
    static const char *const rmids[] = {
        "invalid resource manager ID in checkpoint record",
        "invalid resource manager ID in primary checkpoint record",
        "invalid resource manager ID in secondary checkpoint record"};
    static const char *const infos[] = {"invalid xl_info in checkpoint record",
                                         "invalid xl_info in primary checkpoint record",
                                         "invalid xl_info in secondary checkpoint record"};
    static const char *const lengths[] = {"invalid length of checkpoint record",
                                           "invalid length of primary checkpoint record",
                                           "invalid length of secondary checkpoint record"};
    int which = (whichChkpt == 1 || whichChkpt == 2) ? whichChkpt : 0;

    if (!XRecOffIsValid(RecPtr.xrecoff)) {
        ereport(LOG, (errmsg("%s", links[which])));
        return nullptr;
    }
    XLogRecordHeader *record = ReadRecord(&RecPtr, LOG);
    if (record == nullptr) {
        ereport(LOG, (errmsg("%s", records[which])));
        return nullptr;
    }
    if (record->rmid != RM_XLOG_ID) {
        ereport(LOG, (errmsg("%s", rmids[which])));
        return nullptr;
    }
    if (record->info != XLOG_CHECKPOINT_SHUTDOWN && record->info != XLOG_CHECKPOINT_ONLINE) {
        ereport(LOG, (errmsg("%s", infos[which])));
        return nullptr;
    }
    if (record->dataLength != SizeOfCheckPoint ||
        record->totalLength != SizeOfXLogRecord + SizeOfCheckPoint) {
        ereport(LOG, (errmsg("%s", lengths[which])));
        return nullptr;
    }
    return record;
}

XLogContinuationMismatch XLogReaderContinuationMismatch(void)
{
    return lastMismatch;
}

const char *XLogReaderLastPage(void)
{
    Assert(readBuf != nullptr);
    return readBuf;
}

void XLogReaderCloseSegment(void)
{
    close_read_file();
}

void XLogReaderReset(void)
{
    close_read_file();
    free(readBuf);
    readBuf = nullptr;
    free(readRecordBuf);
    readRecordBuf = nullptr;
    readRecordBufSize = 0;
    nextRecord = nullptr;
}
