// Tuple visibility over hand-built row headers: the rules of each test, the
// hint bits they leave (and the buffer they mark dirty), multixact lockers,
// and the transaction's snapshots.
#include <fcntl.h>

#include "server/access/heap/heapam.h"
#include "server/storage/buffer/buf_internals.h"
#include "server/storage/procarray.h"
#include "server/transam/visibility.h"
#include "tests/unit/storage/storage_test_util.h"
#include "tests/unit/transam/transam_fixture.h"

namespace
{

/* Transactions of the cases, resolved to ids by the fixture. */
enum Who { NOBODY, OWN, RUNNING, COMMITTED, COMMITTED2, ABORTED, AFTER_S, BEYOND_S };

// Fixture that gives each role of Who a known fate before a test body runs. The fixed ids get
// their outcome written to the commit log, one id belongs to this process's open transaction, and
// one belongs to a child process that stays in its transaction until release_ is signalled. Row
// turns roles into a header held by the test itself, and the rules are then called on that header
// with buffer_ standing for its page.
class VisibilityTest : public TransamTest
{
  protected:
    // The values sit around the limits used below: 10 and 11 precede the oldest xmin 15 while 20
    // follows it, and 11 equals the xmin of snapshot S, so it is the first id that is not settled
    // by being below that xmin.
    static constexpr TransactionId kCommitted = 10, kCommitted2 = 11, kAborted = 12;
    /* Committed, but running (listed) or not yet started for snapshot S. */
    static constexpr TransactionId kAfterS = 20, kBeyondS = 60;

    void SetUp() override
    {
        TransamTest::SetUp();
        for (TransactionId xid : {kCommitted, kCommitted2, kAfterS, kBeyondS})
            TransactionIdCommit(xid);
        TransactionIdAbort(kAborted);
        // Moves the id counter past every id given a fate above, so that neither this process's
        // transaction nor the child's can be handed 10, 11, 12, 20 or 60.
        ShmemVariableCache->nextXid = 100;
        BecomeBackend();
        buffer_ = ReadRowPage();
        BeginTestTransaction();
        own_ = GetTopTransactionId();
        // The child reports its id through running_ and keeps its transaction open until release_
        // is signalled; the pid is kept so that the process can be waited for.
        runningPid_ = StartTransaction(&running_, release_);
    }

    // The child must be signalled before it is waited for, since it does not end by itself. The
    // pin is dropped and the relation's storage handle closed while the base fixture is still up,
    // because both belong to state that the base TearDown takes down.
    void TearDown() override
    {
        EndTestTransaction();
        release_.signal();
        EXPECT_EQ(WaitChild(runningPid_), 0);
        if (buffer_ != InvalidBuffer)
            ReleaseBuffer(buffer_);
        // The handle is null when the relation was never opened, for example when SetUp stopped
        // before the page was read.
        if (page_.get()->smgr != nullptr)
            smgrclose(page_.get()->smgr);
        TransamTest::TearDown();
    }

    /* Block 0 of a one-page relation, pinned in a shared buffer: the rows'
     * buffer, which the rules mark dirty when they set a hint.  Storage
     * access is set up for the test's pool; the pin is the test's. */
    Buffer ReadRowPage()
    {
        InitStorageAccess();

        // The content of the block does not matter: no tested row is stored in it. The buffer is
        // only there to receive the dirty mark.
        static const char zeroes[BLCKSZ] = {};
        int fd = open(page_.path().c_str(), O_CREAT | O_WRONLY, 0600);
        // Also reports a failed open, because writing to descriptor -1 returns -1 instead of
        // BLCKSZ.
        EXPECT_EQ(write(fd, zeroes, BLCKSZ), ssize_t(BLCKSZ));
        close(fd);
        Buffer buffer = InvalidBuffer;
        /* The storage manager's table of open relations stays for the
         * process. */
        zq_process_lifetime([&] { buffer = ReadBuffer(page_.get(), 0); });
        return buffer;
    }

    bool BufferIsDirty() const
    {
        // Buffer numbers start at 1 and descriptors at index 0, so buffer 1 is described by
        // element 0.
        return (BufferDescriptors[buffer_ - 1].flags & BUF_DIRTY) != 0;
    }

    // Tables of cases name roles instead of ids because the ids of OWN and RUNNING are only known
    // once SetUp has started both transactions.
    TransactionId Xid(Who who) const
    {
        switch (who) {
        case NOBODY:
            return InvalidTransactionId;
        case OWN:
            return own_;
        case RUNNING:
            return running_;
        case COMMITTED:
            return kCommitted;
        case COMMITTED2:
            return kCommitted2;
        case ABORTED:
            return kAborted;
        case AFTER_S:
            return kAfterS;
        case BEYOND_S:
            return kBeyondS;
        }
        return InvalidTransactionId;
    }

    // Builds a header from roles, so a case such as COMMITTED, COMMITTED2 becomes xmin 10 and xmax
    // 11. The infomask is stored last and as given, which leaves the header with exactly the flags
    // of the case.
    HeapTupleHeaderData Row(Who xmin, Who xmax, uint16 infomask, CommandId cmin = 0,
                            CommandId cmax = 0) const
    {
        HeapTupleHeaderData tuple = {};
        HeapTupleHeaderSetXmin(&tuple, Xid(xmin));
        HeapTupleHeaderSetCmin(&tuple, cmin);
        HeapTupleHeaderSetXmax(&tuple, Xid(xmax));
        HeapTupleHeaderSetCmax(&tuple, cmax);
        // For a row moved by VACUUM the xmax role also names the VACUUM's transaction:
        // TUP_MOVED_OFF with COMMITTED2 stores 11 as xvac, whose fate then decides whether the
        // move counts.
        if (infomask & TUP_MOVED)
            HeapTupleHeaderSetXvac(&tuple, Xid(xmax));
        tuple.t_infomask = infomask;
        return tuple;
    }

    TestRelation page_{"rows", 30001};
    Buffer buffer_ = InvalidBuffer;
    TransactionId own_ = InvalidTransactionId;
    TransactionId running_ = InvalidTransactionId;
    pid_t runningPid_ = 0;
    ZqPipe release_;
};

// Selects the function under test; each value has its own branch in the switch of the test below.
enum Rules { NOW, ITSELF, DIRTY, TOAST, SNAPSHOT, UPDATE, VACUUM };

// Each case builds a row, applies one rule to it and checks both the answer and the flags the rule
// added. For "committed deleter" the row has xmin 10 and xmax 11 and no flags; the rule finds both
// committed in the log, answers false and leaves both committed hints.
TEST_F(VisibilityTest, RulesAndTheHintsTheyLeave)
{
    /* Snapshot S: 20 was running when it was taken, 60 came later. */
    TransactionId xip[] = {kAfterS};
    // With xmin 11, xmax 50 and 20 in the list, S treats 10 as finished because it is below xmin,
    // 11 as finished because it is in range but not listed, 20 as running, and 60 as not started
    // because it is not below 50.
    SnapshotData s = {kCommitted2, 50, 1, xip, 1};
    // Lies between 11 and 20: a row deleted by 11 is dead to everybody, while one deleted by 20
    // may still be seen by an old snapshot and is only recently dead.
    constexpr TransactionId oldestXmin = 15;
    constexpr uint16 XI = TUP_XMAX_INVALID;

    struct Case {
        const char *name;
        Rules rules;
        Who xmin, xmax;
        uint16 infomask;
        // Only the UPDATE rules read curcid. With cmax 0, a current command of 0 means that this
        // same command made the change (HeapTupleSelfUpdated), and a current command of 1 means
        // that an earlier one did (HeapTupleInvisible).
        CommandId cmax, curcid;
        // An int, because some rules answer with a bool and the UPDATE and VACUUM rules with a
        // value of their own enums.
        int expected;
        uint16 hints; /* flags set by the test */
    } cases[] = {
        {"aborted inserter", NOW, ABORTED, NOBODY, XI, 0, 0, false, TUP_XMIN_INVALID},
        {"committed, never deleted", NOW, COMMITTED, NOBODY, XI, 0, 0, true, TUP_XMIN_COMMITTED},
        {"committed deleter", NOW, COMMITTED, COMMITTED2, 0, 0, 0, false,
         TUP_XMIN_COMMITTED | TUP_XMAX_COMMITTED},
        {"aborted deleter", NOW, COMMITTED, ABORTED, 0, 0, 0, true, TUP_XMIN_COMMITTED | XI},
        {"finished locker", NOW, COMMITTED, COMMITTED2, TUP_XMAX_EXCL_LOCK, 0, 0, true,
         TUP_XMIN_COMMITTED | XI},
        {"running inserter", NOW, RUNNING, NOBODY, XI, 0, 0, false, 0},
        {"running inserter, dirty", DIRTY, RUNNING, NOBODY, XI, 0, 0, true, 0},
        {"running deleter", NOW, COMMITTED, RUNNING, 0, 0, 0, true, TUP_XMIN_COMMITTED},
        {"own insert, this command", NOW, OWN, NOBODY, XI, 0, 0, false, 0},
        {"own insert, itself", ITSELF, OWN, NOBODY, XI, 0, 0, true, 0},
        {"own insert, deleting subtransaction aborted", ITSELF, OWN, ABORTED, 0, 0, 0, true, XI},
        {"own insert, own delete", ITSELF, OWN, OWN, 0, 0, 0, false, 0},
        {"moved off by a committed VACUUM", TOAST, COMMITTED, COMMITTED2, TUP_MOVED_OFF, 0, 0,
         false, TUP_XMIN_INVALID},
        {"moved in by an aborted VACUUM", TOAST, COMMITTED, ABORTED, TUP_MOVED_IN, 0, 0, false,
         TUP_XMIN_INVALID},
        {"deleted by a transaction running in S", SNAPSHOT, COMMITTED, AFTER_S, 0, 0, 0, true,
         TUP_XMIN_COMMITTED | TUP_XMAX_COMMITTED},
        {"deleted after S", SNAPSHOT, COMMITTED, BEYOND_S, 0, 0, 0, true,
         TUP_XMIN_COMMITTED | TUP_XMAX_COMMITTED},
        {"deleted before S", SNAPSHOT, COMMITTED, COMMITTED2, 0, 0, 0, false,
         TUP_XMIN_COMMITTED | TUP_XMAX_COMMITTED},
        {"inserted by a transaction running in S", SNAPSHOT, AFTER_S, NOBODY, XI, 0, 0, false,
         TUP_XMIN_COMMITTED},
        {"being deleted", UPDATE, COMMITTED, RUNNING, 0, 0, 0, HeapTupleBeingUpdated,
         TUP_XMIN_COMMITTED},
        {"deleted by a committed transaction", UPDATE, COMMITTED, COMMITTED2, 0, 0, 0,
         HeapTupleUpdated, TUP_XMIN_COMMITTED | TUP_XMAX_COMMITTED},
        {"updated by this command", UPDATE, COMMITTED, OWN, 0, 0, 0, HeapTupleSelfUpdated,
         TUP_XMIN_COMMITTED},
        {"updated by an earlier command", UPDATE, COMMITTED, OWN, 0, 0, 1, HeapTupleInvisible,
         TUP_XMIN_COMMITTED},
        {"locked by a finished locker", UPDATE, COMMITTED, COMMITTED2, TUP_XMAX_SHARED_LOCK, 0, 0,
         HeapTupleMayBeUpdated, TUP_XMIN_COMMITTED | XI},
        {"inserted and deleted by one transaction", VACUUM, COMMITTED, COMMITTED, 0, 0, 0,
         HEAPTUPLE_DEAD, TUP_XMIN_COMMITTED | TUP_XMAX_COMMITTED},
        {"an updated version deleted by its inserter", VACUUM, AFTER_S, AFTER_S, TUP_UPDATED, 0, 0,
         HEAPTUPLE_RECENTLY_DEAD, TUP_XMIN_COMMITTED | TUP_XMAX_COMMITTED},
        {"deleted before the oldest xmin", VACUUM, COMMITTED, COMMITTED2, 0, 0, 0, HEAPTUPLE_DEAD,
         TUP_XMIN_COMMITTED | TUP_XMAX_COMMITTED},
        {"insert in progress", VACUUM, RUNNING, NOBODY, XI, 0, 0, HEAPTUPLE_INSERT_IN_PROGRESS, 0},
        {"delete in progress", VACUUM, COMMITTED, RUNNING, 0, 0, 0, HEAPTUPLE_DELETE_IN_PROGRESS,
         TUP_XMIN_COMMITTED},
    };
    for (const Case &c : cases) {
        // Built anew for each case, because the rules write their hints into the header.
        HeapTupleHeaderData tuple = Row(c.xmin, c.xmax, c.infomask, 0, c.cmax);
        int result = -1;
        switch (c.rules) {
        case NOW:
            result = HeapTupleSatisfiesNow(&tuple, buffer_);
            break;
        case ITSELF:
            result = HeapTupleSatisfiesItself(&tuple, buffer_);
            break;
        case DIRTY:
            result = HeapTupleSatisfiesDirty(&tuple, buffer_);
            // This rule also reports who is still inserting the row, through the xmin of
            // SnapshotDirty, so a caller can learn which transaction to wait for.
            EXPECT_EQ(SnapshotDirty->xmin, running_) << c.name;
            break;
        case TOAST:
            result = HeapTupleSatisfiesToast(&tuple, buffer_);
            break;
        case SNAPSHOT:
            result = HeapTupleSatisfiesSnapshot(&tuple, &s, buffer_);
            break;
        case UPDATE:
            result = HeapTupleSatisfiesUpdate(&tuple, c.curcid, buffer_);
            break;
        case VACUUM:
            result = HeapTupleSatisfiesVacuum(&tuple, oldestXmin, buffer_);
            break;
        }
        EXPECT_EQ(result, c.expected) << c.name;
        // Flags the row started with are masked out. A row given TUP_XMAX_INVALID whose inserter
        // aborted is therefore compared with TUP_XMIN_INVALID alone.
        EXPECT_EQ(tuple.t_infomask & ~c.infomask, c.hints) << c.name;
    }
}

TEST_F(VisibilityTest, ScansAnswerAsTheSnapshotRules)
{
    /* Scans test a row through HeapTupleSatisfiesVisibility, which settles
     * rows whose hints already decide them without the rules: for every
     * row it must give the rules' answer and leave the rules' hints.  S is
     * the snapshot of the first case; W one whose range wraps past the
     * largest id, so that only the circular order puts the committed ids
     * after its xmin. */
    TransactionId xip[] = {kAfterS};
    SnapshotData s = {kCommitted2, 50, 1, xip, 1};
    // In circular order 10 lies 266 past this xmin and 250 past this xmax, so W takes it as not
    // yet started. A plain unsigned comparison would put 10 before xmin and call it finished.
    SnapshotData w = {0xFFFFFF00, 0xFFFFFF10, 0, nullptr, 1};
    constexpr uint16 XC = TUP_XMIN_COMMITTED, XI = TUP_XMAX_INVALID;
    // Covers the two permanent ids, which precede every normal id, then ids below, at, inside and
    // beyond the range of S. The last one lies 256 before the xmin of W, so it is old for W as
    // well.
    const TransactionId xmins[] = {BootstrapTransactionId, FrozenTransactionId, kCommitted,
                                   kCommitted2,            kAfterS,             kBeyondS,
                                   0xFFFFFE00};
    const struct {
        uint16 infomask;
        Who xmax;
    } headers[] = {
        {XC | XI, NOBODY},
        {XC | XI | TUP_UPDATED, NOBODY},
        {XI, NOBODY},
        {XC, COMMITTED2},
        {XC, AFTER_S},
        {XC, RUNNING},
        {XC | TUP_XMAX_COMMITTED, COMMITTED2},
        {XC | TUP_XMAX_EXCL_LOCK, RUNNING},
        {XC | TUP_XMAX_IS_MULTI | TUP_XMAX_SHARED_LOCK, RUNNING},
        {TUP_XMIN_INVALID | XI, NOBODY},
        {XC | XI | TUP_MOVED_OFF, COMMITTED2},
    };
    for (Snapshot snapshot : {&s, &w})
        for (TransactionId xmin : xmins)
            for (const auto &h : headers) {
                /* Rows not hinted committed ask the log about their
                 * inserter: keep those to ids the log knows. */
                if (!(h.infomask & XC) && xmin == 0xFFFFFE00)
                    continue;
                // The xmins are raw ids and not all of them have a role, so the header is built
                // without an inserter and the id is stored afterwards.
                HeapTupleHeaderData byRules = Row(NOBODY, h.xmax, h.infomask);
                HeapTupleHeaderSetXmin(&byRules, xmin);
                // Copied before either function runs: both must start from the same flags, and
                // each leaves its hints in its own copy.
                HeapTupleHeaderData byScan = byRules;
                HeapTupleData tuple = {};
                tuple.t_data = &byScan;
                bool expected = HeapTupleSatisfiesSnapshot(&byRules, snapshot, buffer_);
                EXPECT_EQ(HeapTupleSatisfiesVisibility(&tuple, snapshot, buffer_), expected)
                    << "xmin " << xmin << ", infomask " << std::hex << h.infomask
                    << ", snapshot xmin " << std::dec << snapshot->xmin;
                EXPECT_EQ(byScan.t_infomask, byRules.t_infomask)
                    << "xmin " << xmin << ", infomask " << std::hex << h.infomask;
            }
}

TEST_F(VisibilityTest, AHintDecidesWithoutTheLog)
{
    // SetUp gave 30 no outcome, so the test is free to write one and later replace it.
    constexpr TransactionId kLater = 30;
    TransactionIdAbort(kLater);
    HeapTupleHeaderData tuple = {};
    HeapTupleHeaderSetXmin(&tuple, kLater);
    tuple.t_infomask = TUP_XMAX_INVALID;
    // This twin is taken before the first check and so never receives the hint, which makes it the
    // control for the log lookup at the end.
    HeapTupleHeaderData unhinted = tuple;

    EXPECT_FALSE(BufferIsDirty());
    EXPECT_FALSE(HeapTupleSatisfiesNow(&tuple, buffer_));
    EXPECT_TRUE(tuple.t_infomask & TUP_XMIN_INVALID);
    EXPECT_TRUE(BufferIsDirty()) << "the hint must reach the disk with the page";

    /* Rewrite the log behind the hint's back (and push the id out of the
     * status cache): only a test that reads the log can notice. */
    TransactionIdCommit(kLater);
    EXPECT_TRUE(TransactionIdDidCommit(kCommitted));
    EXPECT_FALSE(HeapTupleSatisfiesNow(&tuple, buffer_)) << "decided by the hint";
    EXPECT_TRUE(HeapTupleSatisfiesNow(&unhinted, buffer_)) << "read from the log";
}

TEST_F(VisibilityTest, AShareLockedRowIsBeingUpdatedWhileALockerRuns)
{
    ZqPipe release2;
    TransactionId second;
    pid_t secondPid = StartTransaction(&second, release2);
    MultiXactIdSetOldestMember();
    MultiXactId lockers = MultiXactIdCreate(running_, second);

    HeapTupleHeaderData tuple = {};
    HeapTupleHeaderSetXmin(&tuple, kCommitted);
    HeapTupleHeaderSetXmax(&tuple, lockers);
    tuple.t_infomask = TUP_XMIN_COMMITTED | TUP_XMAX_IS_MULTI | TUP_XMAX_SHARED_LOCK;

    EXPECT_EQ(HeapTupleSatisfiesUpdate(&tuple, 0, buffer_), HeapTupleBeingUpdated);
    EXPECT_TRUE(HeapTupleSatisfiesNow(&tuple, buffer_));
    // The oldest xmin plays no part in this answer: lockers do not delete the row, so it stays
    // live for as long as its inserter is committed.
    EXPECT_EQ(HeapTupleSatisfiesVacuum(&tuple, 5, buffer_), HEAPTUPLE_LIVE);
    // The hint would declare the row unlocked, so it must not appear while a member of the
    // multixact still runs.
    EXPECT_FALSE(tuple.t_infomask & TUP_XMAX_INVALID);

    release_.signal();
    EXPECT_EQ(WaitChild(runningPid_), 0);
    EXPECT_EQ(HeapTupleSatisfiesUpdate(&tuple, 0, buffer_), HeapTupleBeingUpdated)
        << "the second locker still runs";
    release2.signal();
    EXPECT_EQ(WaitChild(secondPid), 0);
    EXPECT_EQ(HeapTupleSatisfiesUpdate(&tuple, 0, buffer_), HeapTupleMayBeUpdated);
    // With both members gone the multixact can no longer matter, and the hint spares later checks
    // from looking its members up.
    EXPECT_TRUE(tuple.t_infomask & TUP_XMAX_INVALID);

    /* TearDown releases a backend that is gone already: start another. */
    runningPid_ = StartTransaction(&running_, release_);
}

TEST_F(VisibilityTest, SerializableTransactionsKeepTheirFirstSnapshot)
{
    EXPECT_ZQ_ERROR(GetLatestSnapshot(), ERRCODE_INTERNAL_ERROR, "no snapshot has been set");

    XactIsoLevel = XACT_SERIALIZABLE;
    Snapshot first = GetTransactionSnapshot();
    EXPECT_EQ(GetTransactionSnapshot(), first);
    // An assertion that stops the test, because the next line reads the first list element. The
    // single entry is the child's id; this process's own transaction is running too but is not
    // listed.
    ASSERT_EQ(first->xcnt, 1u);
    EXPECT_EQ(first->xip[0], running_);
    EXPECT_EQ(MyProc->xmin, own_ < running_ ? own_ : running_) << "its xmin is published";

    Snapshot copy = CopySnapshot(first);
    // The copy has an id list of its own, so it does not depend on what happens to the original.
    EXPECT_NE(copy->xip, first->xip);
    EXPECT_EQ(copy->xip[0], running_);
    FreeSnapshot(copy);

    // Forgets the transaction's snapshot, so that the next request counts as the first one again
    // under the new isolation level.
    FreeXactSnapshot();
    XactIsoLevel = XACT_READ_COMMITTED;
    first = GetTransactionSnapshot();
    Snapshot second = GetTransactionSnapshot();
    EXPECT_NE(second, first) << "read committed takes a fresh one";
    EXPECT_EQ(second, LatestSnapshot);
    // Compares pointers: the latest snapshot is handed out in the same structure each time, so a
    // caller that must keep its contents needs CopySnapshot.
    EXPECT_EQ(GetLatestSnapshot(), LatestSnapshot);
}

} // namespace
