// Transaction ids and OIDs: the circular order, assignment with its
// wraparound limits, the WAL records that reserve pages and OIDs, and
// waiting for a transaction that ended without an outcome.
#include "server/storage/lmgr/lmgr.h"
#include "server/storage/procarray.h"
#include "tests/unit/transam/transam_fixture.h"

namespace
{

// Two normal ids are compared by the sign of their 32-bit difference. For 3 and 0x80000003 the
// difference is 2^31 in either direction, which is negative as a signed number, so each precedes
// the other; with 0x80000004 the difference from 3 becomes 0x7FFFFFFF, which is positive.
TEST(XidOrder, NormalIdsCompareCircularlySpecialIdsUnsigned)
{
    struct {
        TransactionId a, b;
        bool precedes;
    } cases[] = {
        {3, 0x80000003, true},  /* exactly 2^31 apart: both ways */
        {0x80000003, 3, true},
        {3, 0x80000004, false}, /* beyond half the space the order flips */
        {0x80000004, 3, true},
        {0xFFFFFFFF, 2, false}, /* a special id: unsigned */
        {2, 3, true},
        {1, 0xFFFFFFFF, true},
        {7, 7, false},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(TransactionIdPrecedes(c.a, c.b), c.precedes) << c.a << " " << c.b;
        // Follows-or-equals has to be the exact negation even at distance 2^31, where neither id
        // follows the other.
        EXPECT_EQ(TransactionIdFollowsOrEquals(c.a, c.b), !c.precedes) << c.a << " " << c.b;
    }
}

using XidTest = TransamTest;

// Ids 0, 1 and 2 are special and must not be handed out, so the counter goes from 0xFFFFFFFF
// straight to 3. Reading the next id afterwards shows 4 and consumes nothing.
TEST_F(XidTest, AssignmentWrapsFromTheLastIdToThree)
{
    ShmemVariableCache->nextXid = 0xFFFFFFFF;
    EXPECT_EQ(GetNewTransactionId(false), 0xFFFFFFFFu);
    EXPECT_EQ(GetNewTransactionId(false), 3u);
    EXPECT_EQ(ReadNewTransactionId(), 4u);
}

TEST_F(XidTest, OneZeroPageRecordPerCommitLogPage)
{
    ShmemVariableCache->nextXid = FirstNormalTransactionId;
    GetNewTransactionId(false);
    // The jump skips the rest of page 0. With 32768 ids to a page, only 32768 among the next four
    // opens a page, so together with id 3 exactly two records are expected.
    ShmemVariableCache->nextXid = 32766;
    for (int i = 0; i < 4; i++)
        GetNewTransactionId(false); /* 32766 .. 32769 */
    std::vector<ZqWalRecord> recs = RecordsOf(RM_CLOG_ID);
    ASSERT_EQ(recs.size(), 2u);
    EXPECT_EQ(DataWord(recs[0]), 0u) << "page 0 starts at id 3";
    EXPECT_EQ(DataWord(recs[1]), 1u) << "page 1 starts at id 32768";
    EXPECT_EQ(recs[1].info, CLOG_ZEROPAGE);
}

TEST_F(XidTest, WraparoundLimitsWarnThenStopUnderTheSupervisor)
{
    std::string log = CaptureLog([] { SetTransactionIdLimit(100, "appdb"); });
    // The wrap limit is the oldest id plus 0x7FFFFFFF: 100 + 2147483647 = 2147483747, or
    // 0x80000063. Stopping comes 1000000 ids before that and warning another 10000000 earlier,
    // hence the 11000000 left in the first warning.
    const TransactionId wrap = 0x80000063, stop = wrap - 1000000, warn = stop - 10000000;
    EXPECT_EQ(ShmemVariableCache->xidWrapLimit, wrap);
    EXPECT_EQ(ShmemVariableCache->xidStopLimit, stop);
    EXPECT_EQ(ShmemVariableCache->xidWarnLimit, warn);
    EXPECT_NE(log.find("transaction ID wrap limit is 2147483747, limited by database \"appdb\""),
              std::string::npos)
        << log;

    ShmemVariableCache->nextXid = warn;
    log = CaptureLog([] { GetNewTransactionId(false); });
    EXPECT_NE(log.find("WARNING:  01000: database \"appdb\" must be vacuumed within 11000000 "
                       "transactions"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("To avoid a database shutdown, execute a full-database VACUUM in "
                       "\"appdb\"."),
              std::string::npos)
        << log;

    /* At the stop limit a backend of the supervisor is refused... */
    ShmemVariableCache->nextXid = stop;
    IsUnderZequhub = true;
    ErrorData *e = zq_catch_error([] { GetNewTransactionId(false); });
    // Reset before the assertion, because a failing ASSERT leaves the test at once and would keep
    // the flag set for later ones.
    IsUnderZequhub = false;
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(zq_sqlstate_text(e->sqlerrcode), "54000");
    EXPECT_STREQ(e->message, "database is not accepting commands to avoid wraparound data loss "
                             "in database \"appdb\"");
    EXPECT_STREQ(e->hint, "Stop the zequhub and use a standalone backend to vacuum database "
                          "\"appdb\".");
    FreeErrorData(e);
    EXPECT_EQ(ReadNewTransactionId(), stop) << "the counter did not move";

    /* ...while a stand-alone backend goes on, warned. */
    log = CaptureLog([&] { EXPECT_EQ(GetNewTransactionId(false), stop); });
    EXPECT_NE(log.find("must be vacuumed within 1000000 transactions"), std::string::npos) << log;
}

TEST_F(XidTest, OidsAreReservedInBatchesAndSkipTheLowRangeUnderTheSupervisor)
{
    struct {
        bool underSupervisor;
        Oid counter;
        Oid first;
    } cases[] = {{true, 100, 16384}, {false, 100, 10000}, {false, 12000, 12000}};
    for (const auto &c : cases) {
        // Records of the previous case must not be counted in this one.
        SkipWalSoFar();
        IsZequhubEnvironment = c.underSupervisor;
        ShmemVariableCache->nextOid = c.counter;
        ShmemVariableCache->oidCount = 7; /* left over from a reservation */
        EXPECT_EQ(GetNewObjectId(), c.first) << c.counter;
        std::vector<ZqWalRecord> recs = RecordsOf(RM_XLOG_ID);
        // A counter below the allowed start makes the leftover count of 7 worthless, so a range is
        // reserved anew: 100 becomes 16384 and the record carries 16384 + 8192 = 24576. At 12000
        // without the supervisor the 7 are still good and nothing is logged.
        if (c.first != c.counter) {
            ASSERT_EQ(recs.size(), 1u) << "a new range was reserved first";
            EXPECT_EQ(recs[0].info, XLOG_NEXTOID);
            EXPECT_EQ(DataWord(recs[0]), c.first + VAR_OID_PREFETCH);
        } else {
            EXPECT_TRUE(recs.empty());
        }
    }

    /* Every 8192nd OID writes the next reservation. */
    IsZequhubEnvironment = true;
    ShmemVariableCache->nextOid = 100;
    SkipWalSoFar();
    // The first call moves the counter to 16384 and logs 24576. The 8192 OIDs then run out, and
    // the one extra call logs 32768.
    for (int i = 0; i < VAR_OID_PREFETCH + 1; i++)
        GetNewObjectId();
    std::vector<ZqWalRecord> recs = RecordsOf(RM_XLOG_ID);
    ASSERT_EQ(recs.size(), 2u);
    EXPECT_EQ(DataWord(recs[1]), 16384u + 2 * VAR_OID_PREFETCH);
}

TEST_F(XidTest, WaitingForACrashedTransactionMarksItAborted)
{
    BecomeBackend();
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    /* The child takes its xid and its lock, and ends some time later without
     * recording an outcome. */
    pid_t child = ForkChild([&] {
        InitProcess();
        TransactionId xid = GetNewTransactionId(false);
        // The lock has to be held before the xid is sent, or the parent could find it free and not
        // wait at all.
        XactLockTableInsert(xid);
        if (write(fds[1], &xid, sizeof(xid)) != ssize_t(sizeof(xid)))
            return 2;
        // Keeps the transaction running while the parent checks that it is in progress and starts
        // to wait.
        usleep(200000);
        return 0;
    });
    TransactionId xid;
    ASSERT_EQ(read(fds[0], &xid, sizeof(xid)), ssize_t(sizeof(xid)));
    EXPECT_TRUE(TransactionIdIsInProgress(xid));

    // Returns once the child's exit has released the lock. The child recorded no outcome, so the
    // aborted status read below was set by the waiter.
    XactLockTableWait(xid);
    EXPECT_FALSE(TransactionIdIsInProgress(xid));
    EXPECT_EQ(TransactionIdGetStatus(xid), TRANSACTION_STATUS_ABORTED);
    EXPECT_EQ(WaitChild(child), 0);
    close(fds[0]);
    close(fds[1]);
}

} // namespace
