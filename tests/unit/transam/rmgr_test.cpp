// Resource manager 0 at replay (checkpoints and OID reservations), its
// descriptions, and the rows of the table without a manager of their own.
#include <cstring>
#include <string>

#include "server/foundation/stringinfo.h"
#include "server/transam/rmgr.h"
#include "server/transam/varsup.h"
#include "server/transam/xlog_internal.h"
#include "tests/support/ipc_fixture.h"
#include "tests/support/wal_fixture.h"

namespace
{

// A record of resource manager 0 with the given kind and data, as replay
// receives it.
std::string Rec(uint8 info, const void *data, size_t len)
{
    // The explicit length keeps zero bytes inside the data, which a plain C string would cut off.
    return ZqWalRecordBytes(RM_XLOG_ID, info, std::string(static_cast<const char *>(data), len), 0,
                            {0, 0});
}

// Taking the record by value gives xlog_redo a writable copy that lives until the call returns.
void Redo(std::string record)
{
    xlog_redo({0, 0}, reinterpret_cast<XLogRecordHeader *>(record.data()));
}

// Fields not set here stay zero, among them undo and nextMultiOffset, which the description test
// fills in itself.
CheckPoint Checkpoint(TransactionId xid, Oid oid, TimeLineID tli)
{
    CheckPoint cp = {};
    cp.redo = {0, 0x60};
    cp.tli = tli;
    cp.nextXid = xid;
    cp.nextOid = oid;
    cp.nextMulti = 1;
    return cp;
}

class RmgrTest : public ZqIpcTest
{
  protected:
    void SetUp() override
    {
        ZqIpcTest::SetUp();
        CreateSharedMemory();
        // Timeline 2 is left out on purpose: a shutdown checkpoint may move replay to 3, while 2
        // has to be refused.
        expectedTLIs = list_make2_int(3, 1);
    }
    void TearDown() override
    {
        // These are process globals that outlive the test's segment, so they are put back before
        // the next test runs.
        expectedTLIs = NIL;
        ThisTimeLineID = 1;
        ZqIpcTest::TearDown();
    }
    void SetCounters(TransactionId xid, Oid oid, uint32 oidCount)
    {
        ShmemVariableCache->nextXid = xid;
        ShmemVariableCache->nextOid = oid;
        ShmemVariableCache->oidCount = oidCount;
    }
};

TEST_F(RmgrTest, CheckpointsSetTheCounters)
{
    struct {
        const char *name;
        uint8 info;
        CheckPoint cp;
        TransactionId xidBefore;
        TransactionId xid;
        Oid oid;
        uint32 oidCount;
    } cases[] = {
        // A shutdown checkpoint is taken exactly, even going down.
        {"shutdown, lower", XLOG_CHECKPOINT_SHUTDOWN, Checkpoint(500, 20000, 1), 1000, 500, 20000,
         0},
        {"shutdown, higher", XLOG_CHECKPOINT_SHUTDOWN, Checkpoint(5000, 90000, 1), 1000, 5000,
         90000, 0},
        // An online checkpoint only moves the counters on.
        {"online, lower", XLOG_CHECKPOINT_ONLINE, Checkpoint(500, 20000, 1), 1000, 1000, 50000,
         7},
        {"online, higher", XLOG_CHECKPOINT_ONLINE, Checkpoint(5000, 90000, 1), 1000, 5000, 90000,
         0},
        // Transaction ids compare circularly: 100 comes after 0xFFFFFF00,
        // and 0x80000400 before 1000.
        {"online, after wraparound", XLOG_CHECKPOINT_ONLINE, Checkpoint(100, 50000, 1),
         0xFFFFFF00, 100, 50000, 7},
        {"online, half the circle away", XLOG_CHECKPOINT_ONLINE,
         Checkpoint(0x80000400, 50000, 1), 1000, 1000, 50000, 7},
    };
    for (const auto &c : cases) {
        // Every case starts from OID 50000 with 7 left in oidCount. The 7 is a marker: it survives
        // when the OID counter is left alone, even by an equal value, and drops to 0 when the
        // checkpoint's OID replaces it.
        SetCounters(c.xidBefore, 50000, 7);
        Redo(Rec(c.info, &c.cp, sizeof(c.cp)));
        // The circular cases follow from the signed 32-bit difference: 100 - 0xFFFFFF00 is 356,
        // positive, so 100 is taken; 0x80000400 - 1000 is 0x80000018, negative, so 1000 stays.
        EXPECT_EQ(ShmemVariableCache->nextXid, c.xid) << c.name;
        EXPECT_EQ(ShmemVariableCache->nextOid, c.oid) << c.name;
        EXPECT_EQ(ShmemVariableCache->oidCount, c.oidCount) << c.name;
    }
}

TEST_F(RmgrTest, NextOidRecordsOnlyRaiseTheCounter)
{
    for (Oid value : {40000u, 60000u}) {
        SetCounters(1000, 50000, 7);
        Redo(Rec(XLOG_NEXTOID, &value, sizeof(value)));
        // 40000 leaves 50000 and the 7 in place; 60000 replaces the counter and clears oidCount.
        EXPECT_EQ(ShmemVariableCache->nextOid, std::max(value, 50000u));
        EXPECT_EQ(ShmemVariableCache->oidCount, value > 50000 ? 0u : 7u);
    }
}

TEST_F(RmgrTest, TimelineChangesOnlyInAShutdownCheckpoint)
{
    ThisTimeLineID = 1;
    CheckPoint to3 = Checkpoint(1000, 50000, 3);
    Redo(Rec(XLOG_CHECKPOINT_SHUTDOWN, &to3, sizeof(to3)));
    EXPECT_EQ(ThisTimeLineID, 3u);

    CheckPoint to2 = Checkpoint(1000, 50000, 2); // not expected by this recovery
    // The death test runs the statement in a child process, so ThisTimeLineID is still 3 here for
    // the next check.
    EXPECT_DEATH(Redo(Rec(XLOG_CHECKPOINT_SHUTDOWN, &to2, sizeof(to2))),
                 "unexpected timeline ID 2 \\(after 3\\) in checkpoint record");
    // Timeline 1 is in expectedTLIs, so this refusal comes from going backwards from 3 and not
    // from the list.
    CheckPoint back = Checkpoint(1000, 50000, 1);
    EXPECT_DEATH(Redo(Rec(XLOG_CHECKPOINT_SHUTDOWN, &back, sizeof(back))),
                 "unexpected timeline ID 1 \\(after 3\\) in checkpoint record");
    // Back on timeline 1, the same data that was accepted as a shutdown checkpoint is refused as
    // an online one, which must carry the current timeline.
    ThisTimeLineID = 1;
    EXPECT_DEATH(Redo(Rec(XLOG_CHECKPOINT_ONLINE, &to3, sizeof(to3))),
                 "unexpected timeline ID 3 \\(should be 1\\) in checkpoint record");
}

TEST_F(RmgrTest, ReservedRowsStopReplay)
{
    for (RmgrId id : {7, 8, 9}) {
        // The record carries the id of the row it is passed to, so the number expected in the
        // message is the same for both.
        std::string record = ZqWalRecordBytes(id, 0, "data", 0, {0, 0});
        EXPECT_DEATH(RmgrTable[id].redo({0, 0}, reinterpret_cast<XLogRecordHeader *>(record.data())),
                     "PANIC:  .*unrecognized resource manager id " + std::to_string(id));
    }
    // The heap's row replays its own kinds and stops at any other.
    std::string heap = ZqWalRecordBytes(RM_HEAP_ID, 0x70, "data", 0, {0, 0});
    // The 112 in the message is the info byte 0x70 in decimal.
    EXPECT_DEATH(RmgrTable[RM_HEAP_ID].redo({0, 0}, reinterpret_cast<XLogRecordHeader *>(heap.data())),
                 "PANIC:  .*heap_redo: unknown op code 112");
    EXPECT_STREQ(RmgrTable[RM_BTREE_ID].name, "Btree");
    EXPECT_NE(RmgrTable[RM_GIST_ID].cleanup, nullptr);
}

TEST_F(RmgrTest, Descriptions)
{
    CheckPoint cp = Checkpoint(1234, 16384, 1);
    // Set to nonzero values so that the expected text shows these fields are really printed.
    cp.undo = {0, 0x60};
    cp.nextMultiOffset = 9;
    Oid oid = 24576;
    uint32 junk = 0;
    struct {
        uint8 info;
        const void *data;
        const char *expected;
    } cases[] = {
        {XLOG_CHECKPOINT_SHUTDOWN, &cp,
         "checkpoint: redo 0/60; undo 0/60; tli 1; xid 1234; oid 16384; multi 1; offset 9; "
         "shutdown"},
        {XLOG_CHECKPOINT_ONLINE | 0x08, &cp,
         "checkpoint: redo 0/60; undo 0/60; tli 1; xid 1234; oid 16384; multi 1; offset 9; "
         "online"},
        {XLOG_NEXTOID, &oid, "nextOid: 24576"},
        {0x20, &junk, "UNKNOWN"},
    };
    for (const auto &c : cases) {
        StringInfoData buf;
        initStringInfo(&buf);
        // The online case has the extra bit 0x08 set and must read the same as without it; an
        // unknown kind gives just UNKNOWN, without its data.
        xlog_desc(&buf, c.info, static_cast<char *>(const_cast<void *>(c.data)));
        EXPECT_STREQ(buf.data, c.expected);
        pfree(buf.data);
    }
}

TEST_F(RmgrTest, NextOidIsLoggedAsOneRecord)
{
    XLogPutNextOid(32768);
    // ReadRecord reads the log back from its files, so the record has to be flushed up to its end
    // first.
    XLogFlush(ProcLastRecEnd);
    XLogRecPtr at = ProcLastRecPtr;
    // The log was written on timeline 1, so the fixture's list is replaced for reading; TearDown
    // clears it.
    expectedTLIs = list_make1_int(1);
    // Forgets the timelines remembered from earlier reads, so that they cannot affect this one.
    curFileTLI = lastPageTLI = 0;
    XLogRecordHeader *record = ReadRecord(&at, PANIC);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->rmid, RM_XLOG_ID);
    EXPECT_EQ(record->info, XLOG_NEXTOID);
    Oid stored;
    // Copied out bytewise, so the read does not depend on the alignment of the record's data.
    memcpy(&stored, XLogRecGetData(record), sizeof(stored));
    EXPECT_EQ(stored, 32768u);
    EXPECT_EQ(MyLastRecPtr.xrecoff, 0u); // not part of any transaction
    // Drops the reader's state, which would otherwise carry over into later reads in this process.
    XLogReaderReset();
}

} // namespace
