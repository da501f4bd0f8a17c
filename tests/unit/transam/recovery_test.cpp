/*
 * Tests of cluster creation, checkpoints and crash recovery, on real
 * clusters with stand-alone server processes that crash (_exit without a
 * checkpoint) and start again; and of the commit and abort records.
 */
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "port/zq_crc.h"
#include "server/foundation/stringinfo.h"
#include "server/storage/ipci.h"
#include "server/storage/proc.h"
#include "server/transam/checkpoint.h"
#include "server/transam/rmgr.h"
#include "server/transam/transam.h"
#include "server/transam/varsup.h"
#include "server/storage/sinval.h"
#include "server/transam/xact.h"
#include "server/transam/xlog_internal.h"
#include "server/transam/zq_control.h"
#include "tests/support/cluster_fixture.h"
#include "tests/support/wal_fixture.h"
#include "tests/support/zq_test.h"
#include "tests/unit/transam/transam_test_util.h"

namespace
{

template <typename T> T At(const std::string &bytes, size_t offset)
{
    T value;
    memcpy(&value, bytes.data() + offset, sizeof(T));
    return value;
}

/* One statement in its own transaction command, as the main loop runs it. */
template <typename Fn> void Statement(Fn fn)
{
    StartTransactionCommand();
    fn();
    CommitTransactionCommand();
}

XLogRecPtr Ptr(uint32 xlogid, uint32 xrecoff)
{
    return XLogRecPtr{xlogid, xrecoff};
}

std::string PtrText(XLogRecPtr p)
{
    char text[32];
    snprintf(text, sizeof(text), "%X/%X", p.xlogid, p.xrecoff);
    return text;
}

/* Positions of the lines in the log, in order; npos for a missing one. */
std::vector<size_t> Positions(const std::string &log, const std::vector<std::string> &lines)
{
    std::vector<size_t> out;
    for (const std::string &line : lines)
        out.push_back(log.find(line));
    return out;
}

class RecoveryTest : public ZqClusterTest
{
  protected:
    void SetUp() override
    {
        ZqClusterTest::SetUp();
        CreateCluster();
    }

    /* The start of the process's last record and the one before it, as two
     * words each. */
    void ReportLastRecord() { ReportPtr(ProcLastRecPtr); }
    void ReportPtr(XLogRecPtr p)
    {
        Report(p.xlogid);
        Report(p.xrecoff);
    }

    /* A committed transaction that wrote one record; reports its xid, the
     * start of its last data record and of its commit record. */
    void CommittedWriter()
    {
        Statement([] { BeginTransactionBlock(); });
        Statement([this] {
            WriteTransactionalRecord();
            Report(GetTopTransactionId());
            ReportLastRecord();
        });
        Statement([] { EndTransactionBlock(); });
        ReportLastRecord();
    }

    /* Records of a kind resource manager 0 does not know (replayed as
     * nothing) up to the middle of segment 3, flushed; then a crash. */
    void WriteFillerThroughSegment3()
    {
        constexpr uint8 kFiller = 0x70;
        ASSERT_EQ(RunServer(
                      [] {
                          std::string data(8000, 'f');
                          XLogDataPiece piece = {data.data(), uint32(data.size()), InvalidBuffer,
                                                 false, nullptr};
                          XLogRecPtr end = {0, 0};
                          while (end.xrecoff < 3 * XLogSegSize + XLogSegSize / 2)
                              end = XLogInsert(RM_XLOG_ID, kFiller, &piece);
                          XLogFlush(end);
                      },
                      Ending::Crash),
                  0);
    }

    ControlFileRecord ReadControl()
    {
        ControlFileRecord rec;
        std::string bytes = ControlFileBytes();
        memcpy(&rec, bytes.data(), SizeOfControlFile);
        return rec;
    }
};

TEST_F(ZqClusterTest, BootstrapWritesTheFirstSegmentAndControlFile)
{
    for (const char *dir : {"global", "zq_xlog", "zq_xlog/archive_status", "zq_clog", "zq_subtrans",
                            "zq_multixact", "zq_multixact/offsets", "zq_multixact/members"})
        ASSERT_EQ(mkdir(dir, 0700), 0);
    pid_t pid = ForkChild([this] {
        IsUnderZequhub = false;
        SetProcessingMode(BootstrapProcessing);
        CreateSharedMemoryAndSemaphores(true, port());
        BootStrapXLOG();
        return 0;
    });
    ASSERT_EQ(WaitChild(pid), 0);

    std::string seg = FileBytes("zq_xlog/000000010000000000000000");
    ASSERT_EQ(seg.size(), 16777216u);
    EXPECT_EQ(At<uint16>(seg, 0), 0xD05D);     /* magic */
    EXPECT_EQ(At<uint16>(seg, 2), 0x0002);     /* long header */
    EXPECT_EQ(At<uint32>(seg, 4), 1u);         /* timeline */
    EXPECT_EQ(At<uint64>(seg, 8), 0u);         /* page address 0/0 */
    EXPECT_EQ(At<uint32>(seg, 24), 16777216u); /* segment size */
    /* The record at 28: prev 0/0, xid 0, length 68, data 40, shutdown
     * checkpoint of resource manager 0. */
    EXPECT_EQ(At<uint64>(seg, 32), 0u);
    EXPECT_EQ(At<uint32>(seg, 40), 0u);
    EXPECT_EQ(At<uint32>(seg, 44), 68u);
    EXPECT_EQ(At<uint32>(seg, 48), 40u);
    EXPECT_EQ(At<uint8>(seg, 52), 0x00);
    EXPECT_EQ(At<uint8>(seg, 53), 0);
    /* The checkpoint: redo and undo 0/28, timeline 1, next xid 3, next OID
     * 10000, next multixact 1, offset 0. */
    EXPECT_EQ(At<uint32>(seg, 56), 0u);
    EXPECT_EQ(At<uint32>(seg, 60), 28u);
    EXPECT_EQ(At<uint32>(seg, 68), 28u);
    EXPECT_EQ(At<uint32>(seg, 72), 1u);
    EXPECT_EQ(At<uint32>(seg, 76), 3u);
    EXPECT_EQ(At<uint32>(seg, 80), 10000u);
    EXPECT_EQ(At<uint32>(seg, 84), 1u);
    EXPECT_EQ(At<uint32>(seg, 88), 0u);
    uint32 crc;
    INIT_CRC32(crc);
    COMP_CRC32(crc, seg.data() + 56, 40);
    COMP_CRC32(crc, seg.data() + 32, 24);
    FIN_CRC32(crc);
    EXPECT_EQ(At<uint32>(seg, 28), crc);
    EXPECT_EQ(seg.find_first_not_of('\0', 96), std::string::npos);     /* the rest is zero */
    EXPECT_EQ(At<uint64>(seg, 16), At<uint64>(ControlFileBytes(), 0)); /* system id */

    std::string ctl = ControlFileBytes();
    ASSERT_EQ(ctl.size(), 8192u);
    EXPECT_EQ(At<uint32>(ctl, 8), uint32(ZQ_CONTROL_VERSION));
    EXPECT_EQ(At<uint32>(ctl, 16), uint32(CLUSTER_SHUT_DOWN));
    EXPECT_EQ(At<uint32>(ctl, 28), 1u);                /* logSeg */
    EXPECT_EQ(At<uint32>(ctl, 36), 28u);               /* checkPoint 0/28 */
    EXPECT_EQ(ctl.substr(48, 40), seg.substr(56, 40)); /* its copy */
    EXPECT_EQ(At<uint32>(ctl, 88), 4u);
    EXPECT_EQ(At<double>(ctl, 92), 1234567.0);
    INIT_CRC32(crc);
    COMP_CRC32(crc, ctl.data(), 384);
    FIN_CRC32(crc);
    EXPECT_EQ(At<uint32>(ctl, 384), crc);
    EXPECT_EQ(ctl.find_first_not_of('\0', 388), std::string::npos);
}

/*
 * T1 commits; T2 aborts; T3 has a released and a rolled-back savepoint; T4
 * creates a relation file and aborts; T5 drops T1's file and commits; T6 is
 * still running when the process ends without a checkpoint.
 */
TEST_F(RecoveryTest, CrashRecoveryKeepsCommittedWorkOnly)
{
    constexpr Oid fileA = 6001, fileB = 6002;
    ASSERT_EQ(RunServer(
                  [&] {
                      Statement([] { BeginTransactionBlock(); });
                      Statement([&] {
                          CreateRelationFile(fileA);
                          WriteTransactionalRecord();
                          Report(GetTopTransactionId());
                      });
                      Statement([] { EndTransactionBlock(); });

                      Statement([] { BeginTransactionBlock(); });
                      Statement([&] {
                          WriteTransactionalRecord();
                          Report(GetTopTransactionId());
                      });
                      Statement([] { UserAbortTransactionBlock(); });

                      Statement([] { BeginTransactionBlock(); });
                      Statement([] { DefineSavepoint(pstrdup("s1")); });
                      Statement([&] {
                          WriteTransactionalRecord();
                          Report(GetTopTransactionId());
                          Report(GetCurrentTransactionId());
                          BeginInternalSubTransaction(nullptr);
                          WriteTransactionalRecord();
                          Report(GetCurrentTransactionId());
                          ReleaseCurrentSubTransaction();
                      });
                      Statement([] { ReleaseSavepoint(SavepointOptions("s1")); });
                      Statement([&] {
                          BeginInternalSubTransaction(nullptr);
                          WriteTransactionalRecord();
                          Report(GetCurrentTransactionId());
                          RollbackAndReleaseCurrentSubTransaction();
                      });
                      Statement([] { EndTransactionBlock(); });

                      Statement([&] {
                          CreateRelationFile(fileB);
                          WriteTransactionalRecord();
                          Report(GetTopTransactionId());
                          UserAbortTransactionBlock(); /* warns: no block */
                      });

                      Statement([&] {
                          DropRelationFile(fileA);
                          WriteTransactionalRecord();
                          Report(GetTopTransactionId());
                      });

                      Oid lastOid = InvalidOid;
                      for (int i = 0; i < 10; i++)
                          lastOid = GetNewObjectId();
                      Report(lastOid);

                      StartTransactionCommand();
                      WriteTransactionalRecord();
                      Report(GetTopTransactionId());
                      XLogFlush(ProcLastRecEnd);
                  },
                  Ending::Crash),
              0);
    std::vector<uint32> ids = Reported();
    ASSERT_EQ(ids.size(), 10u);
    TransactionId t1 = ids[0], t2 = ids[1], t3 = ids[2], s1 = ids[3], s1inner = ids[4], s2 = ids[5],
                  t4 = ids[6], t5 = ids[7], t6 = ids[9];
    Oid lastOid = ids[8];
    EXPECT_FALSE(FileExists(fileA));
    EXPECT_FALSE(FileExists(fileB));
    /* As if the unlinks had not reached the disk: replay must remove them. */
    for (Oid rel : {fileA, fileB})
        close(open(("base/1/" + std::to_string(rel)).c_str(), O_CREAT | O_WRONLY, 0600));

    std::string log;
    ASSERT_EQ(RunServer(
                  [&] {
                      for (TransactionId xid : {t1, t3, s1, s1inner, t5})
                          Report(TransactionIdDidCommit(xid));
                      for (TransactionId xid : {t2, s2, t4})
                          Report(TransactionIdDidAbort(xid));
                      Report(TransactionIdDidCommit(t6));
                      StartTransactionCommand();
                      Report(GetTopTransactionId());
                      CommitTransactionCommand();
                      Report(GetNewObjectId());
                  },
                  Ending::Shutdown, &log),
              0)
        << log;
    std::vector<size_t> at =
        Positions(log, {"LOG:  database system was interrupted at ", "LOG:  redo starts at ",
                        "LOG:  redo done at ", "LOG:  database system is ready"});
    for (size_t i = 0; i < at.size(); i++) {
        ASSERT_NE(at[i], std::string::npos) << i << "\n" << log;
        if (i > 0) {
            EXPECT_LT(at[i - 1], at[i]);
        }
    }

    std::vector<uint32> after = Reported();
    ASSERT_EQ(after.size(), 11u);
    std::vector<uint32> statuses(after.begin(), after.begin() + 9);
    EXPECT_EQ(statuses, std::vector<uint32>({1, 1, 1, 1, 1, 1, 1, 1, 0}));
    EXPECT_TRUE(TransactionIdFollows(after[9], t6)) << "xid handed out twice";
    EXPECT_GT(after[10], lastOid) << "OID handed out twice";
    EXPECT_FALSE(FileExists(fileA));
    EXPECT_FALSE(FileExists(fileB));
}

enum class Damage { Torn, FlippedByte, OldRecordBehindEnd };

class DamagedTailTest : public RecoveryTest, public testing::WithParamInterface<Damage>
{
};

/* The tail of the log damaged three ways: the last commit record is never
 * replayed, and the log continues right behind the record before it. */
TEST_P(DamagedTailTest, EndsTheLogAtTheRecordBefore)
{
    {
        Damage damage = GetParam();
        ASSERT_EQ(RunServer([this] { CommittedWriter(); }, Ending::Crash), 0);
        std::vector<uint32> r = Reported();
        ASSERT_EQ(r.size(), 5u);
        TransactionId t1 = r[0];
        XLogRecPtr before = Ptr(r[1], r[2]), commit = Ptr(r[3], r[4]);

        ZqWalFiles wal;
        switch (damage) {
        case Damage::Torn:
            wal.ZeroFrom(Ptr(commit.xlogid, commit.xrecoff + 30));
            break;
        case Damage::FlippedByte:
            wal.FlipByte(Ptr(commit.xlogid, commit.xrecoff + 30));
            break;
        case Damage::OldRecordBehindEnd:
            wal.ZeroFrom(commit);
            wal.CopyRecord(before, commit); /* valid, but links elsewhere */
            break;
        }

        std::string log;
        ASSERT_EQ(RunServer(
                      [&] {
                          Report(TransactionIdDidCommit(t1));
                          CommittedWriter();
                      },
                      Ending::Crash, &log),
                  0)
            << log;
        EXPECT_NE(log.find("LOG:  redo done at " + PtrText(before) + "\n"), std::string::npos)
            << log;
        r = Reported();
        ASSERT_EQ(r.size(), 6u);
        EXPECT_EQ(r[0], 0u) << "the damaged commit was replayed";
        TransactionId t2 = r[1];
        XLogRecPtr commit2 = Ptr(r[4], r[5]);

        /* The end-of-recovery checkpoint went right behind the last valid
         * record, linked to it. */
        XLogRecordHeader header;
        std::string bytes = wal.Read(commit, SizeOfXLogRecord);
        memcpy(&header, bytes.data(), SizeOfXLogRecord);
        EXPECT_EQ(header.rmid, RM_XLOG_ID);
        EXPECT_EQ(header.info, XLOG_CHECKPOINT_SHUTDOWN);
        EXPECT_TRUE(XLByteEQ(header.prevRecord, before));

        /* A second crash replays the new records and nothing after them. */
        ASSERT_EQ(RunServer(
                      [&] {
                          Report(TransactionIdDidCommit(t1));
                          Report(TransactionIdDidCommit(t2));
                      },
                      Ending::Shutdown, &log),
                  0)
            << log;
        EXPECT_NE(log.find("LOG:  redo done at " + PtrText(commit2) + "\n"), std::string::npos)
            << log;
        EXPECT_EQ(Reported(), std::vector<uint32>({0, 1}));
    }
}

INSTANTIATE_TEST_SUITE_P(AllDamages, DamagedTailTest,
                         testing::Values(Damage::Torn, Damage::FlippedByte,
                                         Damage::OldRecordBehindEnd));

/* A start-up that died in the middle of replay. */
TEST_F(RecoveryTest, StartAfterDeathDuringRedo)
{
    ASSERT_EQ(RunServer(
                  [] {
                      Statement([] { WriteTransactionalRecord(); });
                      /* Replay cannot apply this one and stops the process. */
                      uint32 word = 0;
                      XLogDataPiece piece = {reinterpret_cast<char *>(&word), sizeof(word),
                                             InvalidBuffer, false, nullptr};
                      XLogFlush(XLogInsert(7, 0, &piece));
                  },
                  Ending::Crash),
              0);
    std::string log;
    EXPECT_NE(RunServer([] {}, Ending::Shutdown, &log), 0);
    EXPECT_NE(log.find("PANIC:  unrecognized resource manager id 7"), std::string::npos) << log;
    EXPECT_EQ(ReadControl().state, uint32(CLUSTER_IN_RECOVERY));

    EXPECT_NE(RunServer([] {}, Ending::Shutdown, &log), 0);
    EXPECT_NE(log.find("LOG:  database system was interrupted while in recovery at "),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("HINT:  This probably means that some data is corrupted"), std::string::npos)
        << log;
}

/* A damaged last checkpoint: start-up falls back to the previous one, and
 * the damaged one never becomes the previous checkpoint. */
TEST_F(RecoveryTest, DamagedLastCheckpointFallsBack)
{
    ASSERT_EQ(RunServer([this] { CommittedWriter(); }), 0);
    TransactionId t1 = Reported()[0];
    ControlFileRecord ctl = ReadControl();
    XLogRecPtr previous = ctl.prevCheckPoint;
    ZqWalFiles().FlipByte(Ptr(ctl.checkPoint.xlogid, ctl.checkPoint.xrecoff + 40));

    std::string log;
    ASSERT_EQ(RunServer(
                  [&] {
                      Report(TransactionIdDidCommit(t1));
                      ReportPtr(ControlFile->prevCheckPoint);
                  },
                  Ending::Shutdown, &log),
              0)
        << log;
    EXPECT_NE(log.find("LOG:  using previous checkpoint record at " + PtrText(previous) + "\n"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("LOG:  redo starts at "), std::string::npos) << log;
    /* The end-of-recovery checkpoint follows the one that was used, not the
     * damaged one. */
    EXPECT_EQ(Reported(), std::vector<uint32>({1, previous.xlogid, previous.xrecoff}));
    EXPECT_EQ(ReadControl().state, uint32(CLUSTER_SHUT_DOWN));
}

bool PathExists(const std::string &path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

/*
 * Segments that a crash left unmarked after they became final (the kill
 * came between the flush and the mark) are marked at the next start, and
 * none a second time: of segments 0 to 3, written without archiving and
 * the log ending in 3, 0 was archived already, 1 has no marker, 2 waits
 * for the archiver.  The end segment is left to be marked when it is
 * complete.
 */
TEST_F(RecoveryTest, StartUpMarksFinalSegmentsACrashLeftUnmarked)
{
    ASSERT_NO_FATAL_FAILURE(WriteFillerThroughSegment3());
    const std::string status = "zq_xlog/archive_status/00000001000000000000000";
    WriteText(status + "0.done", "");
    WriteText(status + "2.ready", "");

    /* The markers as start-up leaves them (a later checkpoint recycles
     * archived segments). */
    const char segs[] = "0123";
    XLogArchiveCommand = const_cast<char *>("cp %p /nonexistent/%f");
    std::string log;
    int rc = RunServer(
        [&] {
            for (const char *seg = segs; *seg != '\0'; seg++) {
                Report(PathExists(status + *seg + ".ready"));
                Report(PathExists(status + *seg + ".done"));
            }
        },
        Ending::Shutdown, &log);
    XLogArchiveCommand = nullptr;
    ASSERT_EQ(rc, 0) << log;
    /* ready and done of each segment */
    EXPECT_EQ(Reported(), std::vector<uint32>({0, 1, 1, 0, 1, 0, 0, 0}));
}

/*
 * A copy restored from the archive archives, of the files of the timeline
 * it leaves, only the segments that recovery read whole from its zq_xlog
 * because the archive did not have them.  Timeline 1 has segments 0 to 3,
 * the log ending in 3; the archive holds 0 and 1.  The copy's zq_xlog has
 * 0 as a backup caught it (its second half unwritten), 1 whole with the
 * ready marker the original had given it, 2 whole, 3 with a ready marker
 * copied after the file, a file made ahead of time as 4 (recycled: older
 * bytes), and a backup history file.  The copy goes on as timeline 2; what
 * a checkpoint would do with each file of timeline 1 is asked.
 */
TEST_F(RecoveryTest, ARestoredCopyArchivesOnlyTheSegmentsTheArchiveLacked)
{
    ASSERT_NO_FATAL_FAILURE(WriteFillerThroughSegment3());
    const std::string seg = "zq_xlog/00000001000000000000000";
    const std::string status = "zq_xlog/archive_status/00000001000000000000000";
    ASSERT_EQ(mkdir("archive", 0700), 0);
    for (const char *n : {"0", "1"})
        WriteText("archive/00000001000000000000000" + std::string(n), ReadText(seg + n));
    ZqWalFiles().ZeroFrom(Ptr(0, XLogSegSize / 2));
    WriteText(status + "1.ready", "");
    WriteText(status + "3.ready", "");
    WriteText(seg + "4", ReadText(seg + "1"));
    const std::string history = "000000010000000000000000.00000020.backup";
    WriteText("zq_xlog/" + history, "START WAL LOCATION: 0/20\n");
    WriteText("recovery.conf", "restore_command = 'cp archive/%f %p'\n");

    const std::vector<std::string> names = {"000000010000000000000000", "000000010000000000000001",
                                            "000000010000000000000002", "000000010000000000000003",
                                            "000000010000000000000004", history};
    XLogArchiveCommand = const_cast<char *>("cp %p /nonexistent/%f");
    std::string log;
    int rc = RunServer(
        [&] {
            Report(ThisTimeLineID);
            for (const std::string &name : names)
                Report(XLogArchiveIsDone(name.c_str()));
        },
        Ending::Shutdown, &log);
    XLogArchiveCommand = nullptr;
    ASSERT_EQ(rc, 0) << log;
    /* Archived already: 0, 1; the original's to archive: 3 (the copy goes
     * on with it as 000000020000000000000003), 4 and the history file. */
    EXPECT_EQ(Reported(), std::vector<uint32>({2, 1, 1, 0, 1, 1, 1}));
    for (const char *line :
         {"LOG:  restored log file \"000000010000000000000000\" from archive\n",
          "LOG:  restored log file \"000000010000000000000001\" from archive\n",
          "LOG:  log file \"000000010000000000000002\" is not in the archive: it is archived from "
          "here\n"})
        EXPECT_NE(log.find(line), std::string::npos) << line << log;
    EXPECT_EQ(log.find("000000010000000000000003\" is not in the archive"), std::string::npos)
        << log;
}

/* A file that asks start-up for something it cannot do is refused before
 * anything changes: the same data directory starts once it is mended. */
TEST_F(RecoveryTest, RefusedDataDirectories)
{
    auto conf = [](const char *text) { return [text] { WriteText("recovery.conf", text); }; };
    const struct {
        const char *name;
        std::function<void()> damage;
        const char *message;
        const char *hint;
    } cases[] = {
        {"state 0",
         [this] {
             ControlFileRecord rec = ReadControl();
             rec.state = 0;
             ZqWriteControlFile(rec);
         },
         "FATAL:  control file contains invalid data", nullptr},
        {"logSeg 0",
         [this] {
             ControlFileRecord rec = ReadControl();
             rec.logSeg = 0;
             ZqWriteControlFile(rec);
         },
         "FATAL:  control file contains invalid data", nullptr},
        {"checkpoint inside a page header",
         [this] {
             ControlFileRecord rec = ReadControl();
             rec.checkPoint.xrecoff = 8192 + 8;
             ZqWriteControlFile(rec);
         },
         "FATAL:  control file contains invalid data", nullptr},
        {"recovery.conf without restore_command",
         conf("# only a target\n\nrecovery_target_xid = '5'\n"),
         "FATAL:  recovery command file \"recovery.conf\" did not specify restore_command\n", nullptr},
        {"empty restore_command", conf("restore_command = ''\n"),
         "FATAL:  recovery command file \"recovery.conf\" did not specify restore_command\n", nullptr},
        {"line without a quoted value", conf("restore_command = cp a/%f %p\n"),
         "FATAL:  syntax error in recovery command file: restore_command = cp a/%f %p\n",
         "HINT:  Lines should have the format parameter = 'value'.\n"},
        {"value without its closing quote", conf("  restore_command = 'cp a/%f %p\n"),
         "FATAL:  syntax error in recovery command file: restore_command = 'cp a/%f %p\n", nullptr},
        {"unknown parameter", conf("restore_command = 'false'\nrestore_comand = 'x'\n"),
         "FATAL:  unrecognized recovery parameter \"restore_comand\"\n", nullptr},
        {"xid with trailing characters",
         conf("restore_command = 'false'\nrecovery_target_xid = '12abc'\n"),
         "FATAL:  recovery_target_xid is not a valid number: \"12abc\"\n", nullptr},
        {"xid beyond 32 bits",
         conf("restore_command = 'false'\nrecovery_target_xid = '4294967296'\n"),
         "FATAL:  recovery_target_xid is not a valid number: \"4294967296\"\n", nullptr},
        {"negative xid", conf("restore_command = 'false'\nrecovery_target_xid = '-1'\n"),
         "FATAL:  recovery_target_xid is not a valid number: \"-1\"\n", nullptr},
        {"timeline with trailing characters",
         conf("restore_command = 'false'\nrecovery_target_timeline = '2x'\n"),
         "FATAL:  recovery_target_timeline is not a valid number: \"2x\"\n", nullptr},
        {"timeline without history",
         conf("restore_command = 'false'\nrecovery_target_timeline = '0x7'\n"),
         "FATAL:  recovery_target_timeline 7 does not exist\n", nullptr},
        {"time that is none",
         conf("restore_command = 'false'\nrecovery_target_time = 'soon'\n"),
         "invalid input syntax for type abstime: \"soon\"\n", nullptr},
        {"backup label without its closing parenthesis",
         [] {
             WriteText("backup_label", "START WAL LOCATION: 0/20 (file 000000010000000000000000\n"
                                       "CHECKPOINT LOCATION: 0/20\n");
         },
         "FATAL:  invalid data in file \"backup_label\"\n", nullptr},
    };
    std::string pristine = ControlFileBytes();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        c.damage();
        std::string log;
        /* FATAL ends the process with 1; an ERROR of the time's input
         * routine is FATAL in a server, and ends the fixture's process with
         * 3. */
        EXPECT_NE(RunServer([] {}, Ending::Shutdown, &log), 0);
        EXPECT_NE(log.find(c.message), std::string::npos) << log;
        if (c.hint != nullptr) {
            EXPECT_NE(log.find(std::string(c.message) + c.hint), std::string::npos) << log;
        }
        EXPECT_EQ(log.find("redo starts"), std::string::npos) << log;
        unlink("recovery.conf");
        unlink("backup_label");
        ZqWriteControlFile(*reinterpret_cast<const ControlFileRecord *>(pristine.data()));
    }
    EXPECT_EQ(RunServer([] {}), 0);
}

/* A restored backup whose WAL ends before the end of the backup: start-up
 * refuses, without and with a recovery target, and the copy starts once
 * the end is reachable.  The label names the last checkpoint; t2 commits
 * after it. */
TEST_F(RecoveryTest, BackupMustReachItsEnd)
{
    ASSERT_EQ(RunServer([this] { CommittedWriter(); }), 0);
    (void)Reported();
    ControlFileRecord ctl = ReadControl();
    ASSERT_EQ(RunServer([this] { CommittedWriter(); }, Ending::Crash), 0);
    TransactionId t2 = Reported()[0];

    XLogRecPtr redo = ctl.checkPointCopy.redo;
    char label[256];
    snprintf(label, sizeof(label),
             "START WAL LOCATION: %X/%X (file 000000010000000000000000)\n"
             "CHECKPOINT LOCATION: %X/%X\nSTART TIME: 2026-01-01 00:00:00 UTC\nLABEL: t\n",
             redo.xlogid, redo.xrecoff, ctl.checkPoint.xlogid, ctl.checkPoint.xrecoff);
    char history[MAXFNAMELEN];
    BackupHistoryFileName(history, 1, redo.xlogid, XLogSegmentOf(redo), XLogOffsetInSegment(redo));
    auto writeHistory = [&](XLogRecPtr stop) {
        char text[512];
        snprintf(text, sizeof(text),
                 "START WAL LOCATION: %X/%X (file 000000010000000000000000)\n"
                 "STOP WAL LOCATION: %X/%X (file 000000010000000000000000)\n"
                 "CHECKPOINT LOCATION: %X/%X\n",
                 redo.xlogid, redo.xrecoff, stop.xlogid, stop.xrecoff, ctl.checkPoint.xlogid,
                 ctl.checkPoint.xrecoff);
        WriteText(std::string("zq_xlog/") + history, text);
    };
    WriteText("backup_label", label);
    writeHistory(Ptr(0, 0x5000000));

    std::string log;
    EXPECT_EQ(RunServer([] {}, Ending::Shutdown, &log), 1);
    EXPECT_NE(log.find("LOG:  checkpoint record is at " + PtrText(ctl.checkPoint) + "\n"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("FATAL:  WAL ends before end time of backup dump\n"), std::string::npos)
        << log;

    WriteText("recovery.conf", "restore_command = 'false'\nrecovery_target_xid = '" +
                                   std::to_string(t2) + "'\nrecovery_target_inclusive = 'false'\n");
    EXPECT_EQ(RunServer([] {}, Ending::Shutdown, &log), 1);
    EXPECT_NE(log.find("LOG:  recovery stopping before commit of transaction " +
                       std::to_string(t2) + ", time "),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("FATAL:  requested recovery stop point is before end time of backup "
                       "dump\n"),
              std::string::npos)
        << log;
    EXPECT_EQ(ReadText("zq_xlog/00000002.history"), "");

    unlink("recovery.conf");
    writeHistory(ctl.checkPoint);
    ASSERT_EQ(RunServer([&] { Report(TransactionIdDidCommit(t2)); }, Ending::Shutdown, &log), 0)
        << log;
    EXPECT_EQ(Reported(), std::vector<uint32>({1}));
    EXPECT_NE(log.find("LOG:  redo starts at "), std::string::npos) << log;
    EXPECT_FALSE(PathExists("backup_label"));
}

/*
 * 'latest' with history files of timelines 2 and 3 in the archive: replay
 * follows timeline 3 (whose segments are timeline 1's here) and the cluster
 * goes on as timeline 4, whose history adds a line to 3's.  The restore
 * command is far longer than a line of old and is run whole.
 */
TEST_F(RecoveryTest, LatestTimelineFromTheArchive)
{
    ASSERT_EQ(RunServer([this] { CommittedWriter(); }), 0);
    TransactionId t1 = Reported()[0];
    ASSERT_EQ(mkdir("archive", 0700), 0);
    const std::string seg = "000000010000000000000000";
    WriteText("archive/" + seg, ReadText(("zq_xlog/" + seg).c_str()));
    const std::string history3 =
        "1\t000000010000000000000000\tno recovery target specified\n"
        "# a comment\n\n"
        "2\t000000010000000000000000\tbefore transaction 5 at 2026-01-01 00:00:00 UTC\n";
    WriteText("archive/00000002.history",
              "1\t000000010000000000000000\tno recovery target specified\n");
    WriteText("archive/00000003.history", history3);
    /* Fetched from the archive, not from here. */
    unlink(("zq_xlog/" + seg).c_str());
    WriteText("recovery.conf", "restore_command = 'test -n \"" + std::string(3000, 'x') +
                                   "\" && cp archive/%f %p'\nrecovery_target_timeline = 'latest'\n");

    std::string log;
    ASSERT_EQ(RunServer(
                  [&] {
                      Report(ThisTimeLineID);
                      Report(recoveryTargetTLI);
                      Report(TransactionIdDidCommit(t1));
                  },
                  Ending::Shutdown, &log),
              0)
        << log;
    EXPECT_EQ(Reported(), std::vector<uint32>({4, 3, 1}));
    for (const char *line :
         {"LOG:  recovery_target_timeline = latest\n",
          "LOG:  restored log file \"00000003.history\" from archive\n",
          "LOG:  restored log file \"000000010000000000000000\" from archive\n",
          "LOG:  selected new timeline ID: 4\n", "LOG:  archive recovery complete\n"})
        EXPECT_NE(log.find(line), std::string::npos) << line << log;
    EXPECT_EQ(ReadText("zq_xlog/00000004.history"),
              history3 + "\n3\t000000010000000000000000\tno recovery target specified\n");
    EXPECT_TRUE(PathExists("zq_xlog/archive_status/00000004.history.ready"));
    EXPECT_EQ(ReadText("zq_xlog/000000040000000000000000").size(), size_t(XLogSegSize));
    EXPECT_FALSE(PathExists("zq_xlog/RECOVERYXLOG"));
    EXPECT_FALSE(PathExists("recovery.conf"));
    EXPECT_TRUE(PathExists("recovery.done"));

    /* recovery.done is not read again: the next start is an ordinary one
     * on timeline 4. */
    ASSERT_EQ(RunServer([&] { Report(ThisTimeLineID); }, Ending::Shutdown, &log), 0) << log;
    EXPECT_EQ(Reported(), std::vector<uint32>({4}));
    EXPECT_EQ(log.find("archive recovery"), std::string::npos) << log;
}

/* Where replay stops for each kind of target, and whether the stop record
 * is applied. */
TEST(RecoveryTargets, StopPoints)
{
    constexpr int32 T = 1800000000;
    enum Target { Xid, Time };
    const struct {
        Target target;
        bool inclusive;
        RmgrId rmid;
        uint8 info;
        TransactionId xid;
        int32 time;
        bool stop;
        bool apply;
    } cases[] = {
        {Xid, true, RM_XACT_ID, XLOG_XACT_COMMIT, 700, T, true, true},
        {Xid, false, RM_XACT_ID, XLOG_XACT_COMMIT, 700, T, true, false},
        {Xid, false, RM_XACT_ID, XLOG_XACT_ABORT, 700, T, true, false},
        {Xid, true, RM_XACT_ID, XLOG_XACT_COMMIT, 701, T, false, false},
        /* Prepared transactions' records and other managers' never stop. */
        {Xid, true, RM_XACT_ID, XLOG_XACT_COMMIT_PREPARED, 700, T, false, false},
        {Xid, true, RM_XACT_ID, XLOG_XACT_PREPARE, 700, T, false, false},
        {Xid, true, RM_HEAP_ID, 0x00, 700, T, false, false},
        /* A time target never applies the stop record: inclusive stops
         * after the target second, exclusive at it. */
        {Time, true, RM_XACT_ID, XLOG_XACT_COMMIT, 5, T, false, false},
        {Time, true, RM_XACT_ID, XLOG_XACT_COMMIT, 5, T + 1, true, false},
        {Time, false, RM_XACT_ID, XLOG_XACT_COMMIT, 5, T, true, false},
        {Time, false, RM_XACT_ID, XLOG_XACT_ABORT, 5, T - 1, false, false},
        {Time, true, RM_XACT_ID, XLOG_XACT_ABORT, 5, T + 1, true, false},
    };
    int savedLevel = log_min_messages;
    log_min_messages = LOG;
    /* Targets are read from recovery.conf, which starts archive recovery. */
    InArchiveRecovery = true;
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << (c.target == Xid ? "xid" : "time") << " inclusive "
                                        << c.inclusive << " info " << int(c.info) << " xid "
                                        << c.xid << " time " << c.time);
        recoveryTarget = true;
        recoveryTargetExact = c.target == Xid;
        recoveryTargetInclusive = c.inclusive;
        recoveryTargetXid = 700;
        recoveryTargetTime = T;
        recoveryStopped = false;

        alignas(8) char buf[SizeOfXLogRecord + sizeof(XactCommitData)] = {};
        XLogRecordHeader *record = reinterpret_cast<XLogRecordHeader *>(buf);
        record->xid = c.xid;
        record->rmid = c.rmid;
        record->info = c.info;
        record->dataLength = sizeof(XactCommitData);
        memcpy(XLogRecGetData(record), &c.time, sizeof(c.time));

        bool apply = false;
        std::string log = zq_capture_stderr([&] { EXPECT_EQ(recoveryStopsHere(record, &apply), c.stop); });
        EXPECT_EQ(recoveryStopped, c.stop);
        if (c.stop) {
            EXPECT_EQ(apply, c.apply);
            EXPECT_EQ(recoveryStopXid, c.xid);
            EXPECT_EQ(recoveryStopTime, time_t(c.time));
            EXPECT_NE(log.find(std::string("recovery stopping ") +
                               (c.apply ? "after " : "before ") +
                               (c.info == XLOG_XACT_COMMIT ? "commit" : "abort") +
                               " of transaction " + std::to_string(c.xid) + ", time "),
                      std::string::npos)
                << log;
        }
    }
    log_min_messages = savedLevel;
    recoveryTarget = false;
    recoveryStopped = false;
    InArchiveRecovery = false;
}

/* Checkpoints on a running system. */
TEST_F(ZqClusterTest, CheckpointsOnlyWhenSomethingHappened)
{
    StartBackend();
    std::string before = ControlFileBytes();
    CreateCheckPoint(false, false);
    EXPECT_EQ(ControlFileBytes(), before) << "an idle checkpoint changed the control file";

    StartTransactionCommand();
    WriteTransactionalRecord();
    CommitTransactionCommand();
    XLogRecPtr lastCheckpoint = ControlFile->checkPoint;
    CreateCheckPoint(false, false);
    EXPECT_TRUE(XLByteEQ(ControlFile->prevCheckPoint, lastCheckpoint));
    /* The new record lies at its own redo position: nothing came between. */
    EXPECT_TRUE(XLByteEQ(ControlFile->checkPoint, ControlFile->checkPointCopy.redo));
    EXPECT_EQ(ControlFile->state, uint32(CLUSTER_IN_PRODUCTION));

    /* Now idle again; force makes one anyway. */
    before = ControlFileBytes();
    CreateCheckPoint(false, false);
    EXPECT_EQ(ControlFileBytes(), before);
    CreateCheckPoint(false, true);
    EXPECT_NE(ControlFileBytes(), before);
}

/* Descriptions of the transaction manager's records. */
TEST(XactRecords, Descriptions)
{
    struct {
        uint8 info;
        std::vector<uint32> words; /* the record data as 32-bit words */
        const char *expected;
    } cases[] = {
        {XLOG_XACT_COMMIT, {0, 0, 0}, "commit: 1970-01-01 00:00:00"},
        {XLOG_XACT_COMMIT,
         {86400 + 3661, 1, 2, 1663, 1, 6001, 17, 18},
         "commit: 1970-01-02 01:01:01; rels: 1663/1/6001; subxacts: 17 18"},
        {XLOG_XACT_ABORT, {0, 0, 1, 99}, "abort: 1970-01-01 00:00:00; subxacts: 99"},
        {XLOG_XACT_PREPARE, {1, 2, 3}, "prepare"},
        {XLOG_XACT_COMMIT_PREPARED,
         {42, 0, 1, 0, 1663, 1, 7},
         "commit 42: 1970-01-01 00:00:00; rels: 1663/1/7"},
        {XLOG_XACT_ABORT_PREPARED, {43, 0, 0, 0}, "abort 43: 1970-01-01 00:00:00"},
        {0x70, {0}, "UNKNOWN"},
    };
    for (const auto &c : cases) {
        StringInfoData buf;
        initStringInfo(&buf);
        std::vector<uint32> words = c.words;
        xact_desc(&buf, c.info, reinterpret_cast<char *>(words.data()));
        EXPECT_STREQ(buf.data, c.expected);
        pfree(buf.data);
    }
}

TEST_F(ZqClusterTest, AbortOfACommittedTransactionPanics)
{
    StartBackend();
    EXPECT_DEATH(
        {
            BecomeChild();
            InitProcess();
            InitBackendSharedInvalidationState();
            StartTransactionCommand();
            WriteTransactionalRecord();
            TransactionIdCommit(GetTopTransactionId());
            AbortCurrentTransaction();
        },
        "PANIC:  cannot abort transaction [0-9]+, it was already committed");
}

} // namespace
