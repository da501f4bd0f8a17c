// The WAL reader over logs laid out by the fixture generator: records read
// back across pages and segments, and a table of damaged logs, each of
// which must end at the damaged record with its message.
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "server/foundation/copydir.h"
#include "server/transam/rmgr.h"
#include "server/transam/xlog_internal.h"
#include "server/transam/zq_control.h"
#include "tests/support/ipc_fixture.h"
#include "tests/support/wal_fixture.h"
#include "tests/unit/transam/transam_test_util.h"

namespace
{

// starts[i] and data[i] describe the same record, in the order read. log holds what was written to
// stderr during the whole pass, so a wrong record count can be explained by printing it.
struct ReadBack {
    std::vector<XLogRecPtr> starts;
    std::vector<std::string> data;
    std::string log;
};

// The reader works on process globals (ControlFile, expectedTLIs, the timeline and position
// variables) that outlive a single test. SetUp gives them starting values and TearDown resets the
// reader and clears the pointers, so a test needs just the segment files and a position to read
// from.
class XLogReaderTest : public ZqIpcTest
{
  protected:
    void SetUp() override
    {
        ZqIpcTest::SetUp();
        mkdir(XLOGDIR, 0700);
        control_ = ZqFreshControlFile();
        // ControlFile points into this fixture object, so TearDown has to clear it before the
        // object goes away. The reader compares the log with it: the system identifier quoted in
        // the "different system" message comes from here.
        ControlFile = &control_;
        ThisTimeLineID = 1;
        expectedTLIs = list_make1_int(1);
        recoveryTargetTLI = 1;
        // Zero is below the timelines used here (1 and 2), so the first page read cannot count as
        // out of sequence.
        curFileTLI = lastPageTLI = 0;
        ReadRecPtr = EndRecPtr = {0, 0};
        savedLogMin_ = log_min_messages;
        log_min_messages = LOG; // the reader reports the end of the log at LOG
    }
    void TearDown() override
    {
        XLogReaderReset();
        log_min_messages = savedLogMin_;
        ControlFile = nullptr;
        expectedTLIs = NIL;
        ZqIpcTest::TearDown();
    }

    // Reads as start-up does: the first record at a known position, then on
    // until the reader finds the end.
    ReadBack ReadFrom(XLogRecPtr first)
    {
        ReadBack out;
        out.log = zq_capture_stderr([&] {
            XLogRecPtr pos = first;
            // The first call names a position; the later calls pass nullptr and go on behind the
            // record just returned, which the next one must link back to. At LOG a bad or missing
            // record is reported and gives nullptr, which ends the loop, instead of raising an
            // error.
            XLogRecordHeader *record = ReadRecord(&pos, LOG);
            while (record != nullptr) {
                out.starts.push_back(ReadRecPtr);
                // The bytes are copied before the next ReadRecord call, so the result does not
                // depend on how long the reader keeps a record. The explicit length keeps zero
                // bytes in the data from cutting it short.
                out.data.emplace_back(XLogRecGetData(record), record->dataLength);
                record = ReadRecord(nullptr, LOG);
            }
        });
        return out;
    }

    ControlFileRecord control_;
    int savedLogMin_ = 0;
};

TEST_F(XLogReaderTest, RecordsSpanningPagesAndSegmentsReadBackInOrder)
{
    ZqWalFiles files;
    // Start two pages before the end of segment 0, so records cross into
    // segment 1 and its long page header.
    ZqWalBuilder wal(files, {0, XLogSegSize - 2 * XLOG_BLCKSZ});
    std::vector<XLogRecPtr> starts;
    std::vector<std::string> data;
    // The 20000-byte record makes the segment crossing. It starts at page offset 84 (16 header +
    // 28 + 40), so 8080 of its bytes fit on that page, 8172 on the next behind 16 + 4 bytes of
    // headers, and the last 3748 on the first page of segment 1, behind the long header. The odd
    // sizes 1 and 8163 need padding before the next record.
    const size_t sizes[] = {40, 20000, 1, 8100, 300, 8163, 4, 30000, 12};
    for (size_t i = 0; i < std::size(sizes); i++) {
        data.push_back(Data(sizes[i], char('a' + i)));
        starts.push_back(wal.Append(RM_HEAP_ID, 0x10, data.back(), TransactionId(100 + i)));
    }

    ReadBack got = ReadFrom(starts[0]);
    // The count is asserted first because the loop indexes the records read with the builder's
    // indices.
    ASSERT_EQ(got.starts.size(), starts.size()) << got.log;
    for (size_t i = 0; i < starts.size(); i++) {
        EXPECT_EQ(Ptr(got.starts[i]), Ptr(starts[i]));
        EXPECT_EQ(got.data[i], data[i]) << "record " << i;
    }
    // The end is found in the zeros behind the last record.
    EXPECT_NE(got.log.find("LOG:  00000: record with zero length at " + Ptr(wal.Position())),
              std::string::npos)
        << got.log;
}

TEST_F(XLogReaderTest, AHeaderThatWouldNotFitStartsOnTheNextPage)
{
    ZqWalFiles files;
    ZqWalBuilder wal(files, {0, 0});
    // a: 28 + 8108 bytes behind the long header leave exactly 28 bytes, so
    // b's header still fits and its data continues on page 1.  c then ends
    // 24 bytes before the end of page 1 (free space is always a multiple of
    // 4, so 24 is the most that can be left unused), and d starts on page 2.
    XLogRecPtr a = wal.Append(RM_HEAP_ID, 0, Data(8108, 'a'));
    XLogRecPtr b = wal.Append(RM_HEAP_ID, 0, Data(4, 'b'));
    XLogRecPtr c = wal.Append(RM_HEAP_ID, 0, Data(8116, 'c'));
    XLogRecPtr d = wal.Append(RM_HEAP_ID, 0, Data(10, 'd'));
    // 0x1FE4 is 28 + 28 + 8108 = 8164, so b's header ends exactly at 8192. Page 1 then holds a
    // 16-byte header, a 4-byte continuation header and b's 4 bytes, which puts c at 8192 + 24 =
    // 0x2018. c takes 28 + 8116 bytes and ends at page offset 8168.
    EXPECT_EQ(Ptr(b), "0/1FE4");
    EXPECT_EQ(Ptr(c), "0/2018");
    EXPECT_EQ(Ptr(d), "0/4010");
    // The 24 bytes given up at the end of page 1 are too few for a 28-byte record header and must
    // be zero.
    EXPECT_EQ(files.Read({0, 2 * XLOG_BLCKSZ - 24}, 24), std::string(24, '\0'));

    ReadBack got = ReadFrom(a);
    ASSERT_EQ(got.starts.size(), 4u) << got.log;
    EXPECT_EQ(Ptr(got.starts[3]), Ptr(d));
    EXPECT_EQ(got.data[1], Data(4, 'b'));
}

// Each case builds a log, damages one record and reads from the start. The reader must return
// exactly the records before the damage and report the expected message, so both a check that
// fires too early and one that does not fire show up.
TEST_F(XLogReaderTest, DamageEndsTheLogAtTheDamagedRecord)
{
    const uint64 foreign = 0x0AB0000000000042ULL;
    // A hole of length 0 means the whole page image is stored.
    ZqWalBackup fullPage = {{1663, 1, 16384}, 7, 0, 0, Data(BLCKSZ, 'p')};
    // The hole runs from 8000 to 8500, past the end of an 8192-byte page. The image is BLCKSZ -
    // 500 bytes long, which agrees with the hole's length, so the record's total size gives no
    // hint of the damage.
    ZqWalBackup holeTooBig = {{1663, 1, 16384}, 7, 8000, 500, Data(BLCKSZ - 500, 'h')};

    // build may also store, through its last argument, the start of the record that must be the
    // last one read. Cases that leave it at 0/0 skip that check.
    struct Case {
        const char *name;
        XLogRecPtr start;  // where the log is built
        std::vector<TimeLineID> expected; // expectedTLIs, newest first
        // Builds the log and damages it; returns the damaged record's start.
        std::function<XLogRecPtr(ZqWalFiles &, ZqWalBuilder &, XLogRecPtr *)> build;
        int recordsBefore; // records read before the damaged one
        std::string message; // $ stands for the damaged record's position
    };
    std::vector<Case> cases = {
        {"flipped data byte", {0, 0}, {1},
         [](ZqWalFiles &f, ZqWalBuilder &w, XLogRecPtr *) {
             w.Append(RM_HEAP_ID, 0, Data(100, 'a'));
             XLogRecPtr b = w.Append(RM_HEAP_ID, 0, Data(100, 'b'));
             w.Append(RM_HEAP_ID, 0, Data(100, 'c'));
             // The flipped byte is number 50 of b's data. b's header stays intact, so the record
             // is found and measured as usual and the checksum has to catch it. The valid c behind
             // it must not be returned.
             f.FlipByte(XLogRecPtrAdvance(b, SizeOfXLogRecord + 50));
             return b;
         },
         1, "incorrect resource manager data checksum in record at $"},
        {"flipped byte of a stored page image", {0, 0}, {1},
         [&](ZqWalFiles &f, ZqWalBuilder &w, XLogRecPtr *) {
             w.Append(RM_HEAP_ID, 0, Data(100, 'a'));
             XLogRecPtr b = w.Append(RM_HEAP_ID, 0, Data(30, 'b'), 0, {fullPage});
             // The offset steps over the record header, the 30 data bytes and the block header to
             // byte 4000 of the image, showing that the checksum covers images as well as data.
             f.FlipByte(XLogRecPtrAdvance(b, SizeOfXLogRecord + 30 + SizeOfBkpBlock + 4000));
             return b;
         },
         1, "incorrect resource manager data checksum in record at $"},
        {"hole beyond the page", {0, 0}, {1},
         [&](ZqWalFiles &, ZqWalBuilder &w, XLogRecPtr *) {
             w.Append(RM_HEAP_ID, 0, Data(100, 'a'));
             return w.Append(RM_HEAP_ID, 0, Data(30, 'b'), 0, {holeTooBig});
         },
         1, "incorrect hole size in record at $"},
        {"missing continuation flag", {0, 0}, {1},
         [](ZqWalFiles &f, ZqWalBuilder &w, XLogRecPtr *) {
             w.Append(RM_HEAP_ID, 0, Data(100, 'a'));
             XLogRecPtr b = w.Append(RM_HEAP_ID, 0, Data(10000, 'b'));
             // b's 10000 bytes do not fit on page 0, so the reader looks for its remainder on page
             // 1 and finds a page that does not claim to continue anything. The message names the
             // page, not the record.
             f.SetPageInfo({0, XLOG_BLCKSZ}, 0);
             return b;
         },
         1, "there is no contrecord flag in log file 0, segment 0, offset 8192"},
        {"page of another cluster", {0, XLogSegSize - XLOG_BLCKSZ}, {1},
         [&](ZqWalFiles &f, ZqWalBuilder &w, XLogRecPtr *) {
             w.Append(RM_HEAP_ID, 0, Data(100, 'a'));
             w.Append(RM_HEAP_ID, 0, Data(100, 'b'));
             XLogRecPtr c = w.Append(RM_HEAP_ID, 0, Data(9000, 'c'));
             // The system identifier sits in the long header, which the first page of a segment
             // has. The log therefore starts one page before segment 1, and c's 9000 bytes carry
             // it over that boundary.
             f.SetSystemId({0, XLogSegSize}, foreign);
             return c;
         },
         2,
         "WAL file is from different system\nDETAIL:  WAL file SYSID is " +
             std::to_string(foreign) + ", zq_control SYSID is " +
             std::to_string(ZQ_TEST_SYSTEM_ID)},
        {"older timeline after a newer one", {0, 0}, {2, 1},
         [](ZqWalFiles &, ZqWalBuilder &w, XLogRecPtr *) {
             w.Append(RM_HEAP_ID, 0, Data(100, 'a'));
             // Page 0 was stamped with timeline 2, and b's continuation page gets timeline 1. Both
             // are in expectedTLIs, so it is the step backwards that is refused, not an unknown
             // timeline.
             w.SetTimeline(1);
             return w.Append(RM_HEAP_ID, 0, Data(9000, 'b'));
         },
         1, "out-of-sequence timeline ID 1 (after 2) in log file 0, segment 0, offset 8192"},
        {"old valid record behind the end", {0, 0}, {1},
         [](ZqWalFiles &f, ZqWalBuilder &w, XLogRecPtr *prev) {
             XLogRecPtr a = w.Append(RM_HEAP_ID, 0, Data(100, 'a'));
             w.Append(RM_HEAP_ID, 0, Data(100, 'b'));
             *prev = w.Append(RM_HEAP_ID, 0, Data(100, 'c'));
             XLogRecPtr end = w.Position();
             // The copy of a is intact, checksum included. What gives it away is its link: a was
             // the first record and links to 0/0, while the record read before the copy is c.
             f.CopyRecord(a, end);
             return end;
         },
         3, "record with incorrect prev-link 0/0 at $"},
        {"zeroed tail", {0, 0}, {1},
         [](ZqWalFiles &f, ZqWalBuilder &w, XLogRecPtr *) {
             w.Append(RM_HEAP_ID, 0, Data(100, 'a'));
             w.Append(RM_HEAP_ID, 0, Data(100, 'b'));
             XLogRecPtr c = w.Append(RM_HEAP_ID, 0, Data(100, 'c'));
             f.ZeroFrom(c);
             return c;
         },
         2, "record with zero length at $"},
        {"page left from a recycled segment", {0, 0}, {1},
         [](ZqWalFiles &f, ZqWalBuilder &w, XLogRecPtr *) {
             w.Append(RM_HEAP_ID, 0, Data(100, 'a'));
             XLogRecPtr b = w.Append(RM_HEAP_ID, 0, Data(9000, 'b'));
             XLogRecPtr old = {0, 3 * XLogSegSize + XLOG_BLCKSZ};
             // Offset 8 in the page header is the page address. The value written is the one page
             // 1 of segment 3 would have: 3 * 0x1000000 + 0x2000 = 0x3002000.
             f.Write({0, XLOG_BLCKSZ + 8}, &old, sizeof(old));
             return b;
         },
         1, "unexpected pageaddr 0/3002000 in log file 0, segment 0, offset 8192"},
        {"unknown resource manager", {0, 0}, {1},
         [](ZqWalFiles &, ZqWalBuilder &w, XLogRecPtr *) {
             w.Append(RM_HEAP_ID, 0, Data(100, 'a'));
             return w.Append(16, 0, Data(100, 'b'));
         },
         1, "invalid resource manager ID 16 at $"},
    };

    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Segment files and reader state from the case before must not leak into this one: two
        // cases on the same timeline use the same file names.
        rmtree(XLOGDIR, false);
        mkdir(XLOGDIR, 0700);
        XLogReaderReset();
        expectedTLIs = NIL;
        for (TimeLineID tli : c.expected)
            expectedTLIs = lappend_int(expectedTLIs, int(tli));
        // After the timeline case lastPageTLI could still hold 2, and the next case's pages on
        // timeline 1 would then be refused as out of sequence.
        curFileTLI = lastPageTLI = 0;

        // Segment files are named by the newest timeline, which the
        // builder starts with.
        ZqWalFiles files(c.expected.front());
        ZqWalBuilder wal(files, c.start, ZQ_TEST_SYSTEM_ID, c.expected.front());
        // The first record follows the page header directly: at 28 when the log starts a segment,
        // at 16 on any other page.
        XLogRecPtr first = XLogRecPtrAdvance(
            c.start, c.start.xrecoff % XLogSegSize == 0 ? SizeOfXLogLongPHD : SizeOfXLogShortPHD);
        XLogRecPtr prev = {0, 0};
        XLogRecPtr damaged = c.build(files, wal, &prev);

        ReadBack got = ReadFrom(first);
        EXPECT_EQ(int(got.starts.size()), c.recordsBefore) << got.log;
        std::string expected = c.message;
        // Messages without a $ name a page instead of a record and are compared as they stand.
        size_t dollar = expected.find('$');
        if (dollar != std::string::npos)
            expected.replace(dollar, 1, Ptr(damaged));
        // Including the level and the 00000 code checks that the damage is reported as the
        // ordinary end of the log, not as an error.
        EXPECT_NE(got.log.find("LOG:  00000: " + expected), std::string::npos) << got.log;
        if (!got.starts.empty() && prev.xrecoff != 0) {
            EXPECT_EQ(Ptr(got.starts.back()), Ptr(prev));
        }
    }
}

// The valid checkpoint is read first, then positions and records that each fail one check. The
// second argument picks the wording: 1 for the primary link, 2 for the secondary, 0 for the backup
// label.
TEST_F(XLogReaderTest, CheckpointRecordChecks)
{
    ZqWalFiles files;
    ZqWalBuilder wal(files, {0, 0});
    CheckPoint cp = control_.checkPointCopy;
    XLogRecPtr good = wal.AppendCheckpoint(cp, true);
    XLogRecPtr notXlog = wal.Append(RM_HEAP_ID, 0, std::string(40, 'x'));
    XLogRecPtr badInfo = wal.Append(RM_XLOG_ID, XLOG_NEXTOID, std::string(40, 'x'));
    // A CheckPoint takes 40 bytes, so this record has the right resource manager and kind but is 4
    // bytes too long. badInfo is the reverse, with a fitting length and the wrong kind.
    XLogRecPtr badLength = wal.Append(RM_XLOG_ID, XLOG_CHECKPOINT_ONLINE, std::string(44, 'x'));

    XLogRecordHeader *record = ReadCheckpointRecord(good, 1);
    ASSERT_NE(record, nullptr);
    CheckPoint read;
    memcpy(&read, XLogRecGetData(record), sizeof(read));
    EXPECT_EQ(read.nextOid, 10000u);

    // Offsets 8 and 4 lie inside the page header, and 8170 leaves 22 bytes, too few for a record
    // header; these fail before anything is read. Page 3 offset 16 is a legal position, but no
    // record was built there.
    struct {
        XLogRecPtr where;
        int which;
        const char *message;
    } cases[] = {
        {{0, 8}, 1, "invalid primary checkpoint link in control file"},
        {{0, 8170}, 2, "invalid secondary checkpoint link in control file"},
        {{0, 4}, 0, "invalid checkpoint link in backup_label file"},
        {{0, 3 * XLOG_BLCKSZ + 16}, 1, "invalid primary checkpoint record"},
        {notXlog, 2, "invalid resource manager ID in secondary checkpoint record"},
        {badInfo, 0, "invalid xl_info in checkpoint record"},
        {badLength, 1, "invalid length of primary checkpoint record"},
    };
    for (const auto &c : cases) {
        std::string log =
            zq_capture_stderr([&] { EXPECT_EQ(ReadCheckpointRecord(c.where, c.which), nullptr); });
        EXPECT_NE(log.find(std::string("LOG:  00000: ") + c.message + "\n"), std::string::npos)
            << log;
    }
}

// When a position is given there is no previous record to compare with, so the link is merely
// required to point backwards. c links to a and skips b, which is accepted; b links ahead to
// 0/100000, which is not.
TEST_F(XLogReaderTest, ARandomReadOnlyNeedsALinkBackwards)
{
    ZqWalFiles files;
    ZqWalBuilder wal(files, {0, 0});
    XLogRecPtr a = wal.Append(RM_HEAP_ID, 0, Data(100, 'a'));
    XLogRecPtr forward = {0, 0x100000};
    XLogRecPtr b = wal.Append(RM_HEAP_ID, 0, Data(100, 'b'), 0, {}, &forward);
    XLogRecPtr c = wal.Append(RM_HEAP_ID, 0, Data(100, 'c'), 0, {}, &a); // skips b

    EXPECT_NE(ReadRecord(&c, LOG), nullptr);
    std::string log = zq_capture_stderr([&] { EXPECT_EQ(ReadRecord(&b, LOG), nullptr); });
    EXPECT_NE(log.find("record with incorrect prev-link 0/100000 at " + Ptr(b)),
              std::string::npos)
        << log;
    // A position where no record can start is a caller's bug.
    XLogRecPtr inHeader = {0, 10};
    // Offset 10 lies inside the page header. The process dies even though LOG was passed, since
    // that level applies to bad log contents and not to an impossible request.
    EXPECT_DEATH(ReadRecord(&inHeader, LOG), "invalid record offset at 0/A");
}

} // namespace
