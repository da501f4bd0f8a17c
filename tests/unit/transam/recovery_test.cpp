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

TEST_F(RecoveryTest, RefusedDataDirectories)
{
    const struct {
        const char *name;
        std::function<void()> damage;
        const char *message;
    } cases[] = {
        {"state 0",
         [this] {
             ControlFileRecord rec = ReadControl();
             rec.state = 0;
             ZqWriteControlFile(rec);
         },
         "FATAL:  control file contains invalid data"},
        {"logSeg 0",
         [this] {
             ControlFileRecord rec = ReadControl();
             rec.logSeg = 0;
             ZqWriteControlFile(rec);
         },
         "FATAL:  control file contains invalid data"},
        {"checkpoint inside a page header",
         [this] {
             ControlFileRecord rec = ReadControl();
             rec.checkPoint.xrecoff = 8192 + 8;
             ZqWriteControlFile(rec);
         },
         "FATAL:  control file contains invalid data"},
        {"recovery.conf", [] { close(open("recovery.conf", O_CREAT | O_WRONLY, 0600)); },
         "FATAL:  archive recovery is not available yet"},
        {"backup_label", [] { close(open("backup_label", O_CREAT | O_WRONLY, 0600)); },
         "FATAL:  archive recovery is not available yet"},
    };
    std::string pristine = ControlFileBytes();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        c.damage();
        std::string log;
        EXPECT_EQ(RunServer([] {}, Ending::Shutdown, &log), 1);
        EXPECT_NE(log.find(c.message), std::string::npos) << log;
        unlink("recovery.conf");
        unlink("backup_label");
        ZqWriteControlFile(*reinterpret_cast<const ControlFileRecord *>(pristine.data()));
    }
    EXPECT_EQ(RunServer([] {}), 0);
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
