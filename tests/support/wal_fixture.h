/*
 * WAL fixtures for tests: a fresh control file, a running log to insert
 * into, and a generator of WAL segments with chosen damage.
 *
 * ZqWriteFreshCluster writes what a newly created cluster has for the log:
 * "global/zq_control" (state shut down, the first checkpoint at 0/28) and
 * the directories "zq_xlog" and "zq_xlog/archive_status", in the working
 * directory.  After shared memory exists, ZqStartWal makes the log ready
 * for insertion right behind that checkpoint record, as start-up does after
 * a clean shutdown; the first write creates segment 0.
 *
 * ZqWalFiles reads and writes bytes of the log by position, across segment
 * files (missing ones are created zero-filled); ZqWalBuilder lays records
 * out in pages exactly as the server's placement rules say, written
 * independently of the server's insertion code, and the damage helpers
 * change the files afterwards: flip a byte, zero the tail, change a page
 * header, copy an old record behind the end.  Positions are WAL positions.
 */
#ifndef ZQ_TESTS_SUPPORT_WAL_FIXTURE_H
#define ZQ_TESTS_SUPPORT_WAL_FIXTURE_H

#include <string>
#include <vector>

#include "server/transam/xlog_internal.h"
#include "server/transam/zq_control.h"

/* The system identifier of fixture clusters. */
constexpr uint64 ZQ_TEST_SYSTEM_ID = 0x5A51000000000001ULL;

/* The control file of a new cluster whose log starts with one shutdown
 * checkpoint at 0/28 (redo 0/28, next xid 3, next OID 10000). */
ControlFileRecord ZqFreshControlFile(uint64 systemId = ZQ_TEST_SYSTEM_ID);
/* Writes rec (its CRC recomputed) as "global/zq_control", 8192 bytes. */
void ZqWriteControlFile(const ControlFileRecord &rec);
/* Directories and control file of a new cluster (see above). */
void ZqWriteFreshCluster(uint64 systemId = ZQ_TEST_SYSTEM_ID);
/* In shared memory just created: timeline 1, next record behind the first
 * checkpoint (at 0/60), redo position 0/28. */
void ZqStartWal(void);

/* The log's bytes in the segment files of one timeline. */
class ZqWalFiles
{
  public:
    explicit ZqWalFiles(TimeLineID tli = 1, std::string dir = XLOGDIR);

    void Write(XLogRecPtr pos, const void *data, size_t len);
    std::string Read(XLogRecPtr pos, size_t len) const;
    uint8 Byte(XLogRecPtr pos) const;

    /* Damage. */
    void FlipByte(XLogRecPtr pos);                  /* every bit of one byte */
    void ZeroFrom(XLogRecPtr pos);                  /* the rest of its segment */
    void SetPageInfo(XLogRecPtr page, uint16 info); /* info bits of a page header */
    void SetPageTimeline(XLogRecPtr page, TimeLineID tli);
    void SetSystemId(XLogRecPtr segmentStart, uint64 systemId);
    /* Copies the record at from (totalLength bytes, not crossing a page)
     * to the position to. */
    void CopyRecord(XLogRecPtr from, XLogRecPtr to);

    std::string SegmentPath(uint32 log, uint32 seg) const;

  private:
    TimeLineID tli_;
    std::string dir_;
};

/* A full-page image in a built record: the page without its hole. */
struct ZqWalBackup {
    RelFileNode node;
    uint32 block;
    uint16 holeOffset;
    uint16 holeLength;
    std::string image; /* 8192 - holeLength bytes */
};

/* Lays out records from a page boundary on, on one timeline per page. */
class ZqWalBuilder
{
  public:
    ZqWalBuilder(ZqWalFiles &files, XLogRecPtr start, uint64 systemId = ZQ_TEST_SYSTEM_ID,
                 TimeLineID tli = 1);

    /* Appends a record; returns its start.  prevOverride replaces the link
     * to the previous record (the CRC stays valid). */
    XLogRecPtr Append(uint8 rmid, uint8 info, const std::string &data, TransactionId xid = 0,
                      const std::vector<ZqWalBackup> &backups = {},
                      const XLogRecPtr *prevOverride = nullptr);
    XLogRecPtr AppendCheckpoint(const CheckPoint &checkPoint, bool shutdown);

    /* Pages begun from now on carry this timeline. */
    void SetTimeline(TimeLineID tli) { tli_ = tli; }
    /* Where the next record goes (before page-header adjustment). */
    XLogRecPtr Position() const { return pos_; }
    XLogRecPtr LastRecord() const { return last_; }

  private:
    void BeginPage(bool continuation, uint32 remaining);
    void Put(const std::string &bytes);

    ZqWalFiles &files_;
    XLogRecPtr pos_;
    XLogRecPtr last_ = {0, 0};
    uint64 systemId_;
    TimeLineID tli_;
};

/* A record as start-up reads it back: where it starts, its resource
 * manager, kind bits and data. */
struct ZqWalRecord {
    XLogRecPtr start;
    uint8 rmid;
    uint8 info;
    std::string data;
};

/* Every record on timeline 1 from the one at first on, as start-up would
 * read them (the reader checks every link and CRC); the log must be
 * flushed that far.  The reader stays set up for timeline 1 (its list in
 * the current memory context) until the caller resets it: XLogReaderReset,
 * expectedTLIs = NIL. */
std::vector<ZqWalRecord> ZqReadWal(XLogRecPtr first);

/* The record bytes the server would store for these parts (header with CRC,
 * data, backup blocks). */
std::string ZqWalRecordBytes(uint8 rmid, uint8 info, const std::string &data,
                             TransactionId xid, XLogRecPtr prev,
                             const std::vector<ZqWalBackup> &backups = {});

#endif
