// The storage manager and its segment files: transactional creation and
// removal, 1 GB segments, counting, truncation, the creation and
// truncation records, and the smgr type.
#include <csignal>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "server/foundation/fmgrprotos.h"
#include "server/storage/smgr/smgr.h"
#include "server/transam/rmgr.h"
#include "tests/support/wal_fixture.h"
#include "tests/support/xact_levels.h"
#include "tests/unit/storage/storage_test_util.h"

namespace
{

using SmgrTest = StorageTest;

bool exists(const TestRelation &rel, int segno = 0)
{
    return rel.fileSize(segno) >= 0;
}

SMgrRelation open_rel(TestRelation &rel)
{
    RelationOpenSmgr(rel.get());
    return rel.get()->smgr;
}

/* Appends the first 100 bytes of page to the relation's file: a partial
 * block at its end. */
void append_partial_block(const TestRelation &rel, const char *page)
{
    int fd = open(rel.path().c_str(), O_WRONLY | O_APPEND);
    ASSERT_EQ(write(fd, page, 100), 100);
    close(fd);
}

/* The last record this process inserted, read back from the log's file
 * (a small record early in the log: it does not cross a page). */
struct LoggedRecord {
    RmgrId rmid;
    uint8 info;
    std::string data;
};

LoggedRecord last_record()
{
    XLogFlush(ProcLastRecEnd);
    ZqWalFiles files;
    XLogRecordHeader hdr;
    memcpy(&hdr, files.Read(ProcLastRecPtr, SizeOfXLogRecord).data(), SizeOfXLogRecord);
    EXPECT_LE(XLogOffsetInPage(ProcLastRecPtr) + SizeOfXLogRecord + hdr.dataLength, XLOG_BLCKSZ);
    std::string bytes = files.Read(ProcLastRecPtr, SizeOfXLogRecord + hdr.dataLength);
    return {hdr.rmid, hdr.info, bytes.substr(SizeOfXLogRecord)};
}

TEST_F(SmgrTest, FilesFollowTheOutcomeOfTheirTransaction)
{
    CreateSharedMemory();
    RunBackend([] {
        RelFileNode *nodes;

        // Created in a transaction that aborts: removed at the abort.
        zq_set_nest_level(1);
        TestRelation aborted("aborted", 20001);
        aborted.create();
        EXPECT_TRUE(exists(aborted));
        EXPECT_EQ(smgrGetPendingDeletes(false, &nodes), 1);
        EXPECT_EQ(nodes[0].relNode, 20001u);
        smgrDoPendingDeletes(false);
        EXPECT_FALSE(exists(aborted));

        // Created in a savepoint that is rolled back: removed at the
        // rollback; the outer level's file waits for its own end.
        TestRelation outer("outer", 20002), inner("inner", 20003);
        outer.create();
        zq_set_nest_level(2);
        inner.create();
        EXPECT_EQ(smgrGetPendingDeletes(false, &nodes), 1); // this level and deeper
        AtSubAbort_smgr();
        EXPECT_FALSE(exists(inner));
        EXPECT_TRUE(exists(outer));
        zq_set_nest_level(1);
        smgrDoPendingDeletes(true);
        EXPECT_TRUE(exists(outer));

        // Dropped in a subtransaction that commits, inside a transaction
        // that aborts: the file stays.
        zq_set_nest_level(2);
        smgrscheduleunlink(open_rel(outer), false);
        EXPECT_EQ(outer.get()->smgr, nullptr); // closing cleared the owner
        AtSubCommit_smgr();
        zq_set_nest_level(1);
        EXPECT_EQ(smgrGetPendingDeletes(true, &nodes), 1);
        smgrDoPendingDeletes(false);
        EXPECT_TRUE(exists(outer));
        EXPECT_EQ(smgrGetPendingDeletes(true, &nodes), 0);
        EXPECT_EQ(nodes, nullptr);

        // Dropped by a transaction that commits: removed.
        smgrscheduleunlink(open_rel(outer), false);
        EXPECT_TRUE(exists(outer));
        smgrDoPendingDeletes(true);
        EXPECT_FALSE(exists(outer));
        zq_set_nest_level(0);
    });
}

TEST_F(SmgrTest, SegmentsOfOneGigabyte)
{
    CreateSharedMemory();
    RunBackend([] {
        TestRelation rel("big", 20010);
        rel.create();
        SMgrRelation reln = open_rel(rel);
        static char page[BLCKSZ];
        WriteMarkerPage(page, 7);

        // Writing the last block of segment 0 directly leaves a hole.
        smgrextend(reln, RELSEG_SIZE - 2, page, false);
        EXPECT_EQ(smgrnblocks(reln), BlockNumber(RELSEG_SIZE - 1));
        EXPECT_FALSE(exists(rel, 1));

        // 131071 -> 131072: counting opens an empty next segment.
        smgrextend(reln, RELSEG_SIZE - 1, page, false);
        EXPECT_EQ(smgrnblocks(reln), BlockNumber(RELSEG_SIZE));
        EXPECT_EQ(rel.fileSize(1), 0);
        smgrextend(reln, RELSEG_SIZE, page, false);
        EXPECT_EQ(rel.fileSize(1), BLCKSZ);
        EXPECT_EQ(smgrnblocks(reln), BlockNumber(RELSEG_SIZE + 1));

        // Starting the writing out of a range across the segment end
        // changes no file and makes no further segment.
        smgrwriteback(reln, RELSEG_SIZE - 2, 3);
        EXPECT_EQ(rel.fileSize(0), (long long)RELSEG_SIZE * BLCKSZ);
        EXPECT_EQ(rel.fileSize(1), BLCKSZ);
        EXPECT_FALSE(exists(rel, 2));

        // Reading inside the hole, at or beyond the end: zero pages.
        static char got[BLCKSZ];
        memset(got, 1, BLCKSZ);
        smgrread(reln, 5, got);
        EXPECT_TRUE(PageHeaderIsValid(reinterpret_cast<PageHeader>(got)) && PageIsNew(got));
        smgrread(reln, RELSEG_SIZE - 1, got);
        EXPECT_EQ(ReadMarker(got), "block 7");

        // Truncating to 100 blocks removes segment 1.
        EXPECT_EQ(smgrtruncate(reln, 100, false), 100u);
        EXPECT_FALSE(exists(rel, 1));
        EXPECT_EQ(rel.fileSize(0), 100LL * BLCKSZ);
        EXPECT_EQ(smgrnblocks(reln), 100u);
        memset(got, 1, BLCKSZ);
        smgrread(reln, 100, got);
        EXPECT_TRUE(PageIsNew(got));

        // A partial block at the end reads as zeros too.
        append_partial_block(rel, page);
        memset(got, 1, BLCKSZ);
        smgrread(reln, 100, got);
        EXPECT_TRUE(PageIsNew(got));
    });
}

// A run of new blocks written in one call lands block by block where
// single extensions would put it, across a segment's end too (the files'
// sizes are checked from outside the backend as well).
TEST_F(SmgrTest, ARunOfNewBlocksCrossesIntoTheNextSegment)
{
    CreateSharedMemory();
    TestRelation rel("run", 20013);
    RunBackend([&rel] {
        rel.create();
        SMgrRelation reln = open_rel(rel);
        static char pages[4 * BLCKSZ];
        for (int i = 0; i < 4; i++)
            WriteMarkerPage(pages + i * BLCKSZ, 10 + i);
        smgrextendrun(reln, 3, pages, 2, false);
        EXPECT_EQ(smgrnblocks(reln), 5u);
        smgrextendrun(reln, RELSEG_SIZE - 2, pages, 4, false);
        EXPECT_EQ(smgrnblocks(reln), BlockNumber(RELSEG_SIZE + 2));
        static char got[BLCKSZ];
        const std::pair<BlockNumber, int> expected[] = {{3, 10},
                                                        {4, 11},
                                                        {RELSEG_SIZE - 2, 10},
                                                        {RELSEG_SIZE - 1, 11},
                                                        {RELSEG_SIZE, 12},
                                                        {RELSEG_SIZE + 1, 13}};
        for (const auto &[block, marker] : expected) {
            smgrread(reln, block, got);
            EXPECT_EQ(ReadMarker(got), "block " + std::to_string(marker)) << block;
        }
    });
    EXPECT_EQ(rel.fileSize(0), (long long)RELSEG_SIZE * BLCKSZ);
    EXPECT_EQ(rel.fileSize(1), 2LL * BLCKSZ);
}

// Several blocks in one read: the count of those read whole from the
// first on; the first has a single read's outcome (zeros at or past the
// end, or for a partial block there).
TEST_F(SmgrTest, ReadingSeveralBlocksAtOnce)
{
    CreateSharedMemory();
    RunBackend([] {
        TestRelation rel("several", 20012);
        rel.create();
        SMgrRelation reln = open_rel(rel);
        static char page[BLCKSZ];
        for (BlockNumber b = 0; b < 4; b++) {
            WriteMarkerPage(page, b);
            smgrextend(reln, b, page, false);
        }
        append_partial_block(rel, page); /* a partial block 4 */

        struct {
            BlockNumber first;
            int nblocks, read;
            const char *markers; /* of the blocks read, "-" for a zero page */
        } cases[] = {
            {0, 4, 4, "0123"}, {1, 2, 2, "12"}, {2, 4, 2, "23"}, {4, 2, 1, "-"}, {9, 3, 1, "-"},
        };
        static char pages[4][BLCKSZ];
        char *bufs[4] = {pages[0], pages[1], pages[2], pages[3]};
        for (const auto &c : cases) {
            memset(pages, 1, sizeof(pages));
            EXPECT_EQ(smgrreadv(reln, c.first, bufs, c.nblocks), c.read) << c.first;
            std::string got;
            for (int i = 0; i < c.read; i++)
                got += PageIsNew(bufs[i]) ? "-" : ReadMarker(bufs[i]).substr(6);
            EXPECT_EQ(got, c.markers) << c.first;
        }
    });
}

// Several blocks written in one call; when that call fails, the blocks are
// written one by one, so the error names the block that could not be.
TEST_F(SmgrTest, WritingSeveralBlocksAtOnce)
{
    CreateSharedMemory();
    RunBackend([] {
        TestRelation rel("several", 20013);
        rel.create();
        SMgrRelation reln = open_rel(rel);
        static char pages[4][BLCKSZ];
        char *bufs[4] = {pages[0], pages[1], pages[2], pages[3]};
        for (BlockNumber b = 0; b < 4; b++) {
            WriteMarkerPage(pages[b], b);
            smgrextend(reln, b, pages[b], false);
        }
        for (BlockNumber b = 1; b < 4; b++)
            WriteMarkerPage(pages[b - 1], b + 100);
        smgrwritev(reln, 1, bufs, 3, false);
        std::string got;
        static char page[BLCKSZ];
        for (BlockNumber b = 0; b < 4; b++) {
            smgrread(reln, b, page);
            got += ReadMarker(page) + ";";
        }
        EXPECT_EQ(got, "block 0;block 101;block 102;block 103;");

        // The file may not grow past three blocks: block 3 of a run that
        // would make it five fails, the blocks before it are written.
        for (BlockNumber b = 0; b < 4; b++)
            WriteMarkerPage(pages[b], b + 200);
        signal(SIGXFSZ, SIG_IGN);
        struct rlimit limit = {3 * BLCKSZ, 3 * BLCKSZ};
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
        EXPECT_ZQ_ERROR(smgrwritev(reln, 1, bufs, 4, false), ERRCODE_INTERNAL_ERROR,
                        "could not write block 3 of relation 1663/1/20013: File too large");
        got.clear();
        for (BlockNumber b = 0; b < 3; b++) {
            smgrread(reln, b, page);
            got += ReadMarker(page) + ";";
        }
        EXPECT_EQ(got, "block 0;block 200;block 201;");
    });
}

TEST_F(SmgrTest, MissingSegmentsAreCreatedOnlyDuringReplay)
{
    CreateSharedMemory();
    RunBackend([] {
        TestRelation rel("gaps", 20011);
        rel.create();
        SMgrRelation reln = open_rel(rel);
        static char page[BLCKSZ];
        WriteMarkerPage(page, 1);
        smgrextend(reln, RELSEG_SIZE - 1, page, false);
        EXPECT_EQ(smgrnblocks(reln), BlockNumber(RELSEG_SIZE)); // segments 0 and 1

        BlockNumber target = 3 * RELSEG_SIZE + 5;
        EXPECT_ZQ_ERROR(smgrwrite(reln, target, page, false), ERRCODE_UNDEFINED_FILE,
                        "could not open segment 2 of relation 1663/1/20011 (target block 393221): "
                        "No such file or directory");
        EXPECT_FALSE(exists(rel, 2));

        InRecovery = true;
        smgrwrite(reln, target, page, false);
        InRecovery = false;
        EXPECT_EQ(rel.fileSize(2), 0);
        EXPECT_EQ(rel.fileSize(3), 6LL * BLCKSZ);

        // Removal takes every segment.
        smgrdounlink(reln, false, false);
        for (int segno = 0; segno <= 3; segno++)
            EXPECT_FALSE(exists(rel, segno)) << segno;
        EXPECT_EQ(rel.get()->smgr, nullptr);
    });
}

TEST_F(SmgrTest, TheFsyncPassBringsNoRemovedFileBack)
{
    CreateSharedMemory();
    RunBackend(
        [] {
            // As in the background writer: bootstrap mode, fsyncs kept here.
            SetProcessingMode(BootstrapProcessing);
            enableFsync = true;
            static char page[BLCKSZ];
            WriteMarkerPage(page, 1);
            // Each owes the fsync of its segment 1; one is then dropped, the
            // other loses segment 1 as a truncation elsewhere would leave it.
            TestRelation dropped("dropped", 20031), cut("cut", 20032);
            for (TestRelation *rel : {&dropped, &cut}) {
                rel->create();
                smgrextend(open_rel(*rel), RELSEG_SIZE, page, false);
                EXPECT_EQ(rel->fileSize(1), (long long)BLCKSZ);
            }
            smgrdounlink(open_rel(dropped), false, false);
            smgrclose(open_rel(cut));
            ASSERT_EQ(unlink(cut.path(1).c_str()), 0);

            smgrsync();
            EXPECT_FALSE(exists(dropped, 0));
            EXPECT_FALSE(exists(dropped, 1));
            EXPECT_TRUE(exists(cut, 0));
            EXPECT_FALSE(exists(cut, 1));
        },
        true);
}

TEST_F(SmgrTest, AFailedCountIsAnErrorNeverZero)
{
    CreateSharedMemory();
    RunBackend([] {
        // A relation file that cannot be sought (a pipe): lseek fails.
        TestRelation rel("pipe", 20020);
        ASSERT_EQ(mkfifo(rel.path().c_str(), 0600), 0);
        const char *msg = "could not count blocks of relation 1663/1/20020: Illegal seek";
        EXPECT_ZQ_ERROR(smgrnblocks(open_rel(rel)), ERRCODE_INTERNAL_ERROR, msg);
        // So an extension never starts over at block 0.
        EXPECT_ZQ_ERROR(ReadBuffer(rel.get(), P_NEW), ERRCODE_INTERNAL_ERROR, msg);
        EXPECT_ZQ_ERROR(smgrimmedsync(rel.get()->smgr), ERRCODE_INTERNAL_ERROR,
                        "could not sync relation 1663/1/20020: Illegal seek");
    });
}

TEST_F(SmgrTest, CreationAndTruncationRecords)
{
    CreateSharedMemory();
    RunBackend([] {
        TestRelation rel("logged", 20030);
        rel.create();
        LoggedRecord wal = last_record();
        EXPECT_EQ(wal.rmid, RM_SMGR_ID);
        EXPECT_EQ(wal.info, SMGR_WAL_CREATE);
        uint32 create[3] = {DEFAULTTABLESPACE_OID, 1, 20030};
        EXPECT_EQ(wal.data, std::string(reinterpret_cast<char *>(create), 12));

        SMgrRelation reln = open_rel(rel);
        static char page[BLCKSZ];
        for (BlockNumber b = 0; b < 5; b++)
            smgrextend(reln, b, page, false);
        smgrtruncate(reln, 2, false);
        wal = last_record();
        EXPECT_EQ(wal.info, SMGR_WAL_TRUNCATE);
        uint32 truncate[4] = {2, DEFAULTTABLESPACE_OID, 1, 20030};
        EXPECT_EQ(wal.data, std::string(reinterpret_cast<char *>(truncate), 16));

        // Temporary relations log their creation but not truncation.
        XLogRecPtr truncated = ProcLastRecPtr;
        TestRelation temp("temp", 20031, true);
        temp.create();
        XLogRecPtr created = ProcLastRecPtr;
        EXPECT_TRUE(XLByteLT(truncated, created));
        smgrtruncate(open_rel(temp), 0, true);
        EXPECT_TRUE(XLByteEQ(ProcLastRecPtr, created));

        StringInfoData buf;
        initStringInfo(&buf);
        smgr_desc(&buf, SMGR_WAL_CREATE, reinterpret_cast<char *>(create));
        appendStringInfoString(&buf, "; ");
        smgr_desc(&buf, SMGR_WAL_TRUNCATE | XLOG_NOT_TRANSACTIONAL,
                  reinterpret_cast<char *>(truncate));
        appendStringInfoString(&buf, "; ");
        smgr_desc(&buf, 0x30, nullptr);
        EXPECT_STREQ(buf.data, "file create: 1663/1/20030; file truncate: 1663/1/20030 to 2 "
                               "blocks; UNKNOWN");

        // Replaying the creation of an existing file succeeds, logs and
        // schedules nothing; a failed replayed truncation only warns.
        smgrclose(reln);
        alignas(8) char record[SizeOfXLogRecord + 16] = {};
        XLogRecordHeader *hdr = reinterpret_cast<XLogRecordHeader *>(record);
        hdr->rmid = RM_SMGR_ID;
        hdr->info = SMGR_WAL_CREATE;
        memcpy(XLogRecGetData(hdr), create, 12);
        RelFileNode *nodes;
        int pending = smgrGetPendingDeletes(false, &nodes);
        smgr_redo(XLogRecPtr{0, 0}, hdr);
        EXPECT_TRUE(XLByteEQ(ProcLastRecPtr, created));
        EXPECT_EQ(smgrGetPendingDeletes(false, &nodes), pending);
        EXPECT_EQ(rel.fileSize(), 2LL * BLCKSZ);

        hdr->info = SMGR_WAL_TRUNCATE;
        truncate[0] = 50;
        memcpy(XLogRecGetData(hdr), truncate, 16);
        std::string log = zq_capture_stderr([&] { smgr_redo(XLogRecPtr{0, 0}, hdr); });
        EXPECT_NE(
            log.find("WARNING:  XX000: could not truncate relation 1663/1/20030 to 50 blocks"),
            std::string::npos)
            << log;
    });
}

TEST(SmgrTypeTest, NamesAndIds)
{
    EXPECT_STREQ(DatumGetCString(DirectFunctionCall1(smgrout, Int16GetDatum(0))), "magnetic disk");
    EXPECT_EQ(DatumGetInt16(DirectFunctionCall1(smgrin, CStringGetDatum("magnetic disk"))), 0);
    EXPECT_ZQ_ERROR(DirectFunctionCall1(smgrin, CStringGetDatum("tape")), ERRCODE_INTERNAL_ERROR,
                    "unrecognized storage manager name \"tape\"");
    EXPECT_ZQ_ERROR(DirectFunctionCall1(smgrout, Int16GetDatum(1)), ERRCODE_INTERNAL_ERROR,
                    "invalid storage manager id: 1");
    EXPECT_TRUE(DatumGetBool(DirectFunctionCall2(smgreq, Int16GetDatum(0), Int16GetDatum(0))));
    EXPECT_FALSE(DatumGetBool(DirectFunctionCall2(smgrne, Int16GetDatum(0), Int16GetDatum(0))));
}

} // namespace
