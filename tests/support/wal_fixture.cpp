/*
 * WAL fixtures for tests (see wal_fixture.h).
 *
 * The builder's placement follows the stored format, not the server's
 * insertion code, so tests that read the server's output and the builder's
 * output with the same reader check both against the format.
 */
#include "tests/support/wal_fixture.h"

#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

#include "port/zq_crc.h"
#include "server/foundation/elog.h"

namespace {

// Copies n bytes just as they lie in memory. Callers pass the stored size of a structure, which
// may be smaller than its sizeof.
std::string bytes_of(const void *p, size_t n)
{
    return std::string(static_cast<const char *>(p), n);
}

/* The header of the page at pageAddress. */
std::string page_header(XLogRecPtr pageAddress, TimeLineID tli, uint16 info, uint64 systemId)
{
    XLogLongPageHeaderData hdr = {};
    hdr.std.magic = XLOG_PAGE_MAGIC;
    hdr.std.info = info;
    hdr.std.timeline = tli;
    hdr.std.pageAddress = pageAddress;
    // The long header begins with the short one, so one structure serves both and is cut off here.
    // Only a segment's first page gets the long form, and its flag must agree with the size
    // written.
    if (pageAddress.xrecoff % XLogSegSize != 0)
        return bytes_of(&hdr, SizeOfXLogShortPHD);
    hdr.std.info |= XLP_LONG_FORM;
    hdr.systemId = systemId;
    hdr.segmentSize = XLogSegSize;
    return bytes_of(&hdr, SizeOfXLogLongPHD);
}

// The message takes errno, so this must be called before another call can change it.
void fail(const std::string &what)
{
    throw std::runtime_error(what + ": " + strerror(errno));
}

} // namespace

ControlFileRecord ZqFreshControlFile(uint64 systemId)
{
    ControlFileRecord rec;
    memset(&rec, 0, sizeof(rec));
    rec.systemIdentifier = systemId;
    rec.state = CLUSTER_SHUT_DOWN;
    rec.time = zq_time_to_int32(time(nullptr));
    rec.logId = 0;
    rec.logSeg = 1;
    // The checkpoint record stands right behind the long header of the log's first page, where
    // ZqStartWal puts it. Redo and undo name the same place, and the zero prevCheckPoint says that
    // none came before.
    rec.checkPoint = {0, SizeOfXLogLongPHD};
    rec.prevCheckPoint = {0, 0};
    rec.checkPointCopy.redo = rec.checkPoint;
    rec.checkPointCopy.undo = rec.checkPoint;
    rec.checkPointCopy.tli = 1;
    rec.checkPointCopy.nextXid = 3;
    rec.checkPointCopy.nextOid = 10000;
    rec.checkPointCopy.nextMulti = 1;
    rec.checkPointCopy.nextMultiOffset = 0;
    rec.checkPointCopy.time = rec.time;
    InitControlFileConstants(&rec);
    return rec;
}

void ZqWriteControlFile(const ControlFileRecord &rec)
{
    // The file has the full ZQ_CONTROL_SIZE, with zeros after the record. The checksum is computed
    // on this copy, so a test can change fields of rec without updating its crc.
    char buffer[ZQ_CONTROL_SIZE] = {};
    memcpy(buffer, &rec, SizeOfControlFile);
    uint32 crc = ControlFileChecksum(reinterpret_cast<ControlFileRecord *>(buffer));
    memcpy(buffer + ControlFileCrcOffset, &crc, sizeof(crc));
    // The result is ignored because the directory may exist already; if it cannot be made, the
    // open below fails. The paths are relative, so the working directory must be the cluster's.
    mkdir("global", 0700);
    int fd = open(XLOG_CONTROL_FILE, O_RDWR | O_CREAT | O_TRUNC, 0600);
    if (fd < 0 || write(fd, buffer, sizeof(buffer)) != ssize_t(sizeof(buffer)))
        fail("writing " XLOG_CONTROL_FILE);
    close(fd);
}

void ZqWriteFreshCluster(uint64 systemId)
{
    mkdir(XLOGDIR, 0700);
    mkdir(XLOGDIR "/archive_status", 0700);
    ZqWriteControlFile(ZqFreshControlFile(systemId));
}

// Builds the first page in memory and hands it to the insertion state, as if the checkpoint had
// just been inserted. ControlFile must be set up beforehand, since the system id, the checkpoint
// and its position come from it.
void ZqStartWal(void)
{
    ThisTimeLineID = 1;
    CheckPoint checkPoint = ControlFile->checkPointCopy;
    std::string page = page_header({0, 0}, 1, 0, ControlFile->systemIdentifier);
    page += ZqWalRecordBytes(0, XLOG_CHECKPOINT_SHUTDOWN,
                             bytes_of(&checkPoint, SizeOfCheckPoint), 0, {0, 0});
    page.resize(XLOG_BLCKSZ, '\0');
    // Must equal the length of what was put on the page before the zero fill, or the next
    // insertion would not follow the checkpoint.
    XLogRecPtr end = {0, SizeOfXLogLongPHD + SizeOfXLogRecord + SizeOfCheckPoint};
    XLogSetInsertPosition(ControlFile->checkPoint, end, page.data());
    XLogCtl->insertRedo = checkPoint.redo;
    RedoRecPtr = checkPoint.redo;
}

std::vector<ZqWalRecord> ZqReadWal(XLogRecPtr first)
{
    // The reader keeps its state in globals, so a second call would otherwise start from what the
    // first left. Timeline 1 is the only one accepted.
    XLogReaderReset();
    expectedTLIs = list_make1_int(1);
    recoveryTargetTLI = 1;
    curFileTLI = lastPageTLI = 0;
    std::vector<ZqWalRecord> out;
    // The first record has to exist, so failing to read it is a PANIC. Later reads use DEBUG5,
    // because reaching the end of the log is how the loop stops.
    XLogRecordHeader *record = ReadRecord(&first, PANIC);
    while (record != nullptr) {
        out.push_back({ReadRecPtr, record->rmid, uint8(record->info & ~XLR_INFO_MASK),
                       std::string(XLogRecGetData(record), record->dataLength)});
        record = ReadRecord(nullptr, DEBUG5);
    }
    return out;
}

std::string ZqWalRecordBytes(uint8 rmid, uint8 info, const std::string &data, TransactionId xid,
                             XLogRecPtr prev, const std::vector<ZqWalBackup> &backups)
{
    std::string body = data;
    for (size_t i = 0; i < backups.size(); i++) {
        const ZqWalBackup &b = backups[i];
        BkpBlock bkp = {b.node, b.block, b.holeOffset, b.holeLength};
        // The image is appended as given, so the caller must already have left out the hole that
        // the block header describes.
        body += bytes_of(&bkp, SizeOfBkpBlock) + b.image;
        info |= XLR_SET_BKP_BLOCK(i);
    }
    XLogRecordHeader hdr = {};
    hdr.prevRecord = prev;
    hdr.xid = xid;
    // The total counts header, data and backup blocks, dataLength the data alone. With 8 bytes of
    // data and no backups they are SizeOfXLogRecord + 8 and 8.
    hdr.totalLength = uint32(SizeOfXLogRecord + body.size());
    hdr.dataLength = uint32(data.size());
    hdr.info = info;
    hdr.rmid = rmid;
    uint32 crc;
    INIT_CRC32(crc);
    // The order is part of the format: body first, then the header without its first four bytes,
    // which hold the checksum itself. All other header fields must be set by now.
    COMP_CRC32(crc, body.data(), body.size());
    COMP_CRC32(crc, reinterpret_cast<char *>(&hdr) + 4, SizeOfXLogRecord - 4);
    FIN_CRC32(crc);
    hdr.crc = crc;
    return bytes_of(&hdr, SizeOfXLogRecord) + body;
}

/* ---- ZqWalFiles ---- */

ZqWalFiles::ZqWalFiles(TimeLineID tli, std::string dir) : tli_(tli), dir_(std::move(dir)) {}

std::string ZqWalFiles::SegmentPath(uint32 log, uint32 seg) const
{
    char name[MAXFNAMELEN];
    XLogFileName(name, tli_, log, seg);
    return dir_ + "/" + name;
}

void ZqWalFiles::Write(XLogRecPtr pos, const void *data, size_t len)
{
    const char *p = static_cast<const char *>(data);
    // Each round stays within one segment file. Writing 100 bytes from 40 before a segment's end
    // puts 40 there and 60 at the start of the next.
    while (len > 0) {
        std::string path = SegmentPath(pos.xlogid, XLogSegmentOf(pos));
        int fd = open(path.c_str(), O_RDWR | O_CREAT, 0600);
        if (fd < 0)
            fail("opening " + path);
        struct stat st;
        // A new file is extended to a whole segment, and what was never written reads as zeros.
        if (fstat(fd, &st) != 0 || (st.st_size < off_t(XLogSegSize) &&
                                    ftruncate(fd, off_t(XLogSegSize)) != 0))
            fail("sizing " + path);
        uint32 off = XLogOffsetInSegment(pos);
        size_t chunk = std::min(len, size_t(XLogSegSize - off));
        if (pwrite(fd, p, chunk, off) != ssize_t(chunk))
            fail("writing " + path);
        close(fd);
        p += chunk;
        len -= chunk;
        pos = XLogRecPtrAdvance(pos, uint32(chunk));
    }
}

std::string ZqWalFiles::Read(XLogRecPtr pos, size_t len) const
{
    std::string out;
    while (len > 0) {
        uint32 off = XLogOffsetInSegment(pos);
        size_t chunk = std::min(len, size_t(XLogSegSize - off));
        // Starts as zeros, so a missing file or a short read yields zeros and the result always
        // has len bytes.
        std::string buf(chunk, '\0');
        int fd = open(SegmentPath(pos.xlogid, XLogSegmentOf(pos)).c_str(), O_RDONLY);
        if (fd >= 0) {
            if (pread(fd, buf.data(), chunk, off) < 0)
                fail("reading");
            close(fd);
        }
        out += buf;
        len -= chunk;
        pos = XLogRecPtrAdvance(pos, uint32(chunk));
    }
    return out;
}

uint8 ZqWalFiles::Byte(XLogRecPtr pos) const
{
    return uint8(Read(pos, 1)[0]);
}

void ZqWalFiles::FlipByte(XLogRecPtr pos)
{
    // Inverting all eight bits changes any value, and a second call restores it.
    uint8 b = uint8(~Byte(pos));
    Write(pos, &b, 1);
}

void ZqWalFiles::ZeroFrom(XLogRecPtr pos)
{
    // Stops at the end of this segment; later ones keep their contents.
    std::string zeros(XLogSegSize - XLogOffsetInSegment(pos), '\0');
    Write(pos, zeros.data(), zeros.size());
}

void ZqWalFiles::SetPageInfo(XLogRecPtr page, uint16 info)
{
    // Replaces the whole field, so flags to be kept, such as XLP_LONG_FORM on a segment's first
    // page, must be part of info.
    Write(XLogRecPtr{page.xlogid, page.xrecoff + uint32(offsetof(XLogPageHeaderData, info))},
          &info, sizeof(info));
}

void ZqWalFiles::SetPageTimeline(XLogRecPtr page, TimeLineID tli)
{
    Write(XLogRecPtr{page.xlogid, page.xrecoff + uint32(offsetof(XLogPageHeaderData, timeline))},
          &tli, sizeof(tli));
}

void ZqWalFiles::SetSystemId(XLogRecPtr segmentStart, uint64 systemId)
{
    // Only a long header has this field, so the address must be the start of a segment.
    Write(XLogRecPtr{segmentStart.xlogid,
                     segmentStart.xrecoff + uint32(offsetof(XLogLongPageHeaderData, systemId))},
          &systemId, sizeof(systemId));
}

void ZqWalFiles::CopyRecord(XLogRecPtr from, XLogRecPtr to)
{
    XLogRecordHeader hdr;
    // The header is read first to learn the length. The bytes are copied unchanged, back link and
    // checksum included, so the record must lie within one page at both places.
    std::string head = Read(from, SizeOfXLogRecord);
    memcpy(&hdr, head.data(), SizeOfXLogRecord);
    std::string record = Read(from, hdr.totalLength);
    Write(to, record.data(), record.size());
}

/* ---- ZqWalBuilder ---- */

ZqWalBuilder::ZqWalBuilder(ZqWalFiles &files, XLogRecPtr start, uint64 systemId, TimeLineID tli)
    : files_(files), pos_(start), systemId_(systemId), tli_(tli)
{
    if (start.xrecoff % XLOG_BLCKSZ != 0)
        throw std::invalid_argument("a built log starts on a page boundary");
    BeginPage(false, 0);
}

void ZqWalBuilder::BeginPage(bool continuation, uint32 remaining)
{
    std::string hdr = page_header(pos_, tli_, continuation ? XLP_CONTINUATION : 0, systemId_);
    if (continuation) {
        XLogContRecord cont = {remaining};
        hdr += bytes_of(&cont, SizeOfXLogContRecord);
    }
    files_.Write(pos_, hdr.data(), hdr.size());
    pos_ = XLogRecPtrAdvance(pos_, uint32(hdr.size()));
}

void ZqWalBuilder::Put(const std::string &bytes)
{
    size_t done = 0;
    while (done < bytes.size()) {
        // Offset zero in mid-record means the page is full and the rest needs a continuation page.
        // With 100 bytes left, a record of 250 puts 100 here and opens the next page with 150
        // remaining.
        if (XLogOffsetInPage(pos_) == 0)
            BeginPage(true, uint32(bytes.size() - done));
        size_t chunk = std::min(bytes.size() - done, size_t(XLOG_BLCKSZ - XLogOffsetInPage(pos_)));
        files_.Write(pos_, bytes.data() + done, chunk);
        pos_ = XLogRecPtrAdvance(pos_, uint32(chunk));
        done += chunk;
    }
}

XLogRecPtr ZqWalBuilder::Append(uint8 rmid, uint8 info, const std::string &data,
                                TransactionId xid, const std::vector<ZqWalBackup> &backups,
                                const XLogRecPtr *prevOverride)
{
    /* A header never straddles a page end: the rest of the page stays zero. */
    uint32 inpage = XLogOffsetInPage(pos_);
    if (inpage == 0 || XLOG_BLCKSZ - inpage < SizeOfXLogRecord) {
        // At offset zero the page is still unused, and advancing would skip all of it.
        if (inpage != 0)
            pos_ = XLogRecPtrAdvance(pos_, XLOG_BLCKSZ - inpage);
        BeginPage(false, 0);
    }
    XLogRecPtr start = pos_;
    Put(ZqWalRecordBytes(rmid, info, data, xid, prevOverride ? *prevOverride : last_, backups));
    // Keeps the true start even when prevOverride gave this record another back link, so the next
    // record links correctly again.
    last_ = start;
    // Records start at multiples of four: offset 46 needs 2 bytes, and the outer remainder turns 4
    // into 0 for offset 48. If this reaches the page end, the next Append opens a new page.
    uint32 pad = (4 - XLogOffsetInPage(pos_) % 4) % 4;
    pos_ = XLogRecPtrAdvance(pos_, pad);
    return start;
}

XLogRecPtr ZqWalBuilder::AppendCheckpoint(const CheckPoint &checkPoint, bool shutdown)
{
    return Append(0, shutdown ? XLOG_CHECKPOINT_SHUTDOWN : XLOG_CHECKPOINT_ONLINE,
                  bytes_of(&checkPoint, SizeOfCheckPoint));
}
