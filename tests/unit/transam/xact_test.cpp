/*
 * Tests of the transaction state machine: transaction blocks and savepoints
 * driven as the backend's main loop drives them (a transaction command
 * around each statement, abort after an error), transaction ids of
 * subtransactions, the command counter, the statement guards, callbacks,
 * and the rule that an error inside the abort code ends the process.
 */
#include <string>
#include <vector>

#include "server/foundation/elog.h"
#include "server/foundation/memutils.h"
#include "server/foundation/palloc_typed.h"
#include "server/nodes/makefuncs.h"
#include "server/nodes/parsenodes.h"
#include "server/nodes/value.h"
#include "server/process/libzq_be.h"
#include "server/storage/lmgr/lmgr.h"
#include "server/storage/proc.h"
#include "server/transam/transam.h"
#include "server/storage/sinval.h"
#include "server/transam/xact.h"
#include "server/transam/xact_internal.h"
#include "tests/support/cluster_fixture.h"

namespace
{

// Fixture that turns statement texts into calls of the transaction code. Run wraps each statement
// in a transaction command and handles errors, Execute maps the text to a function, and the block
// state left behind carries over to the next Run, so a sequence of calls acts like one client
// session.
class XactTest : public ZqClusterTest
{
  protected:
    void SetUp() override
    {
        ZqClusterTest::SetUp();
        StartBackend();
        savedVerbosity_ = Log_error_verbosity;
        // The expected texts contain the SQLSTATE, as in "WARNING:  25P01: ...", which the log
        // only shows at this verbosity. The setting is global, hence the saved value that TearDown
        // puts back.
        Log_error_verbosity = 2; /* SQLSTATEs in the log */
    }
    void TearDown() override
    {
        Log_error_verbosity = savedVerbosity_;
        ZqClusterTest::TearDown();
    }

    /* Runs one statement as the main loop does; returns what the client
     * would see besides the status: a warning or error line, or "tag
     * ROLLBACK" for a COMMIT that rolled back. */
    std::string Run(const std::string &stmt)
    {
        std::string outcome;
        // The capture encloses the error handling as well as the statement, so warnings raised
        // while aborting are collected too and do not leak into the test's output.
        std::string log = zq_capture_stderr([&] {
            ErrorData *err = zq_catch_error([&] {
                StartTransactionCommand();
                // False is not an error. The transaction command below still has to run, since
                // that is what carries out the rollback that the COMMIT turned into.
                if (!Execute(stmt))
                    outcome = "tag ROLLBACK";
                // Block statements only change the state of the block; the actual start, commit or
                // rollback of a level happens here. An error above skips this call.
                CommitTransactionCommand();
            });
            if (err != nullptr) {
                // Gives the same layout as a logged line, for example "ERROR:  3B001: no such
                // savepoint", so that errors and warnings can be compared alike.
                outcome = "ERROR:  " + zq_sqlstate_text(err->sqlerrcode) + ": " + err->message;
                FreeErrorData(err);
                // Inside a block this leaves the block open but failed (status E); outside one it
                // ends the transaction at once (status I).
                AbortCurrentTransaction();
            }
        });
        // Errors and the rollback tag take precedence over the log. Only the first line is kept,
        // because this verbosity may add further lines after the message.
        if (outcome.empty() && !log.empty())
            outcome = log.substr(0, log.find('\n'));
        return outcome;
    }

    /* The statement's effect; false when COMMIT reports a rollback. */
    bool Execute(const std::string &stmt)
    {
        // The name is copied with pstrdup because the substring is a temporary that is gone when
        // the lambda returns.
        auto arg = [&](const char *prefix) { return pstrdup(stmt.substr(strlen(prefix)).c_str()); };
        // "ROLLBACK" is matched as a whole and "ROLLBACK TO " as a prefix, so the two cannot be
        // confused. FAIL does not return: its error travels up to the handler in Run. SELECT
        // matches no branch and does nothing, which makes it the neutral statement.
        if (stmt == "BEGIN")
            BeginTransactionBlock();
        else if (stmt == "COMMIT")
            return EndTransactionBlock();
        else if (stmt == "ROLLBACK")
            UserAbortTransactionBlock();
        else if (stmt.starts_with("SAVEPOINT "))
            DefineSavepoint(arg("SAVEPOINT "));
        else if (stmt.starts_with("RELEASE "))
            ReleaseSavepoint(SavepointOptions(arg("RELEASE ")));
        else if (stmt.starts_with("ROLLBACK TO "))
            RollbackToSavepoint(SavepointOptions(arg("ROLLBACK TO ")));
        else if (stmt == "WRITE")
            WriteTransactionalRecord();
        else if (stmt == "FAIL")
            elog(ERROR, "boom");
        else if (stmt != "SELECT")
            ADD_FAILURE() << "unknown statement " << stmt;
        return true;
    }

  private:
    int savedVerbosity_ = 0;
};

struct Step {
    const char *stmt;
    char status;         /* ReadyForQuery letter after the statement */
    // 0 outside a transaction, 1 at the top level, and one more for each open savepoint.
    int nestLevel;       /* nesting level after it */
    const char *outcome; /* warning, error or tag; "" for none */
};

// Checks result, status and level after each statement. With savepoints a, b, a at levels 2, 3 and
// 4, the first RELEASE a ends the inner a and leaves level 3; the second finds the outer a, takes
// b along and leaves level 1; the third finds none and fails the block.
TEST_F(XactTest, TransactionBlocks)
{
    const char *noTransaction = "WARNING:  25P01: there is no transaction in progress";
    const char *alreadyInProgress = "WARNING:  25001: there is already a transaction in progress";
    const char *noSuchSavepoint = "ERROR:  3B001: no such savepoint";
    const char *boom = "ERROR:  XX000: boom";
    const struct {
        const char *name;
        std::vector<Step> steps;
    } cases[] = {
        {"COMMIT outside a block warns and succeeds", {{"COMMIT", 'I', 0, noTransaction}}},
        {"ROLLBACK outside a block warns", {{"ROLLBACK", 'I', 0, noTransaction}}},
        {"BEGIN inside a block only warns",
         {{"BEGIN", 'T', 1, ""}, {"BEGIN", 'T', 1, alreadyInProgress}, {"COMMIT", 'I', 0, ""}}},
        {"COMMIT of a failed block rolls back",
         {{"BEGIN", 'T', 1, ""},
          {"WRITE", 'T', 1, ""},
          {"FAIL", 'E', 1, boom},
          {"SELECT", 'E', 1, ""},
          {"COMMIT", 'I', 0, "tag ROLLBACK"}}},
        {"ROLLBACK of a failed block",
         {{"BEGIN", 'T', 1, ""}, {"FAIL", 'E', 1, boom}, {"ROLLBACK", 'I', 0, ""}}},
        {"RELEASE without savepoints",
         {{"BEGIN", 'T', 1, ""}, {"RELEASE a", 'E', 1, noSuchSavepoint}, {"ROLLBACK", 'I', 0, ""}}},
        {"ROLLBACK TO in a failed block without savepoints",
         {{"BEGIN", 'T', 1, ""},
          {"FAIL", 'E', 1, boom},
          {"ROLLBACK TO a", 'E', 1, noSuchSavepoint},
          {"ROLLBACK", 'I', 0, ""}}},
        {"RELEASE of an unknown name",
         {{"BEGIN", 'T', 1, ""},
          {"SAVEPOINT a", 'T', 2, ""},
          {"RELEASE b", 'E', 2, noSuchSavepoint},
          {"ROLLBACK", 'I', 0, ""}}},
        {"ROLLBACK TO revives a failed savepoint, which can be rolled back to again",
         {{"BEGIN", 'T', 1, ""},
          {"SAVEPOINT a", 'T', 2, ""},
          {"FAIL", 'E', 2, boom},
          {"ROLLBACK TO a", 'T', 2, ""},
          {"WRITE", 'T', 2, ""},
          {"ROLLBACK TO a", 'T', 2, ""},
          {"RELEASE a", 'T', 1, ""},
          {"COMMIT", 'I', 0, ""}}},
        {"SAVEPOINT a twice: RELEASE a releases the inner one",
         {{"BEGIN", 'T', 1, ""},
          {"SAVEPOINT a", 'T', 2, ""},
          {"SAVEPOINT b", 'T', 3, ""},
          {"SAVEPOINT a", 'T', 4, ""},
          {"RELEASE a", 'T', 3, ""},
          {"RELEASE a", 'T', 1, ""},
          {"RELEASE a", 'E', 1, noSuchSavepoint},
          {"COMMIT", 'I', 0, "tag ROLLBACK"}}},
        {"ROLLBACK TO an outer savepoint removes the inner ones",
         {{"BEGIN", 'T', 1, ""},
          {"SAVEPOINT a", 'T', 2, ""},
          {"SAVEPOINT b", 'T', 3, ""},
          {"FAIL", 'E', 3, boom},
          {"ROLLBACK TO a", 'T', 2, ""},
          {"RELEASE b", 'E', 2, noSuchSavepoint},
          {"ROLLBACK", 'I', 0, ""}}},
        {"COMMIT inside savepoints commits every level",
         {{"BEGIN", 'T', 1, ""},
          {"SAVEPOINT a", 'T', 2, ""},
          {"WRITE", 'T', 2, ""},
          {"SAVEPOINT b", 'T', 3, ""},
          {"COMMIT", 'I', 0, ""}}},
        {"COMMIT inside a failed savepoint rolls back",
         {{"BEGIN", 'T', 1, ""},
          {"SAVEPOINT a", 'T', 2, ""},
          {"SAVEPOINT b", 'T', 3, ""},
          {"FAIL", 'E', 3, boom},
          {"COMMIT", 'I', 0, "tag ROLLBACK"}}},
        {"ROLLBACK inside savepoints",
         {{"BEGIN", 'T', 1, ""},
          {"SAVEPOINT a", 'T', 2, ""},
          {"WRITE", 'T', 2, ""},
          {"ROLLBACK", 'I', 0, ""}}},
    };
    for (const auto &c : cases) {
        // Both traces are needed to locate a failure, because the same statements occur in many
        // cases and the expectations are shared.
        SCOPED_TRACE(c.name);
        for (const Step &step : c.steps) {
            SCOPED_TRACE(step.stmt);
            EXPECT_EQ(Run(step.stmt), step.outcome);
            EXPECT_EQ(TransactionBlockStatusCode(), step.status);
            EXPECT_EQ(GetCurrentTransactionNestLevel(), step.nestLevel);
        }
        // The cases end outside a transaction when they pass. This call matters after a mismatch,
        // when an open block would otherwise spoil the cases that follow.
        AbortOutOfAnyTransaction();
    }
}

/* Transaction ids of the levels as the statements see them. */
TEST_F(XactTest, SubtransactionsGetIdsOnlyWhenTheyWrite)
{
    Run("BEGIN");
    // Direct calls into the transaction code need a transaction command around them just as
    // statements do; between two commands the block is open but no command is running.
    StartTransactionCommand();
    TransactionId top = GetTopTransactionId();
    EXPECT_TRUE(TransactionIdIsNormal(top));
    CommitTransactionCommand();

    Run("SAVEPOINT quiet");
    Run("SAVEPOINT writer");
    StartTransactionCommand();
    // Opening a savepoint does not assign an id, so both levels are still without one here.
    EXPECT_EQ(GetCurrentTransactionIdIfAny(), InvalidTransactionId);
    /* Writing gives the level an id, and its parent one before it. */
    WriteTransactionalRecord();
    TransactionId writer = GetCurrentTransactionIdIfAny();
    CommitTransactionCommand();
    Run("RELEASE writer");

    StartTransactionCommand();
    // The level never wrote anything itself; it has an id because its child needed one, and the
    // released child has made it the current level again.
    TransactionId quiet = GetCurrentTransactionIdIfAny();
    EXPECT_TRUE(TransactionIdPrecedes(top, quiet));
    // Ids are assigned from the outside in, so a parent always precedes its child: top, then
    // quiet, then writer.
    EXPECT_TRUE(TransactionIdPrecedes(quiet, writer));
    EXPECT_TRUE(TransactionIdIsCurrentTransactionId(writer)); /* committed child */
    CommitTransactionCommand();

    Run("SAVEPOINT doomed");
    StartTransactionCommand();
    WriteTransactionalRecord();
    TransactionId doomed = GetCurrentTransactionIdIfAny();
    CommitTransactionCommand();
    Run("ROLLBACK TO doomed");

    StartTransactionCommand();
    // A rolled back level is no longer part of the transaction, although the transaction itself
    // goes on and its other ids still count.
    EXPECT_FALSE(TransactionIdIsCurrentTransactionId(doomed));
    EXPECT_TRUE(TransactionIdIsCurrentTransactionId(quiet));
    EXPECT_TRUE(TransactionIdIsCurrentTransactionId(top));
    EXPECT_FALSE(TransactionIdIsCurrentTransactionId(BootstrapTransactionId));
    /* The restarted savepoint is a new level without an id. */
    EXPECT_EQ(GetCurrentTransactionIdIfAny(), InvalidTransactionId);
    CommitTransactionCommand();

    // Commits the levels still open together with the top one. The outcome checked next was
    // recorded for the whole family of ids, apart from the one rolled back earlier.
    Run("COMMIT");
    EXPECT_TRUE(TransactionIdDidCommit(top));
    EXPECT_TRUE(TransactionIdDidCommit(quiet));
    EXPECT_TRUE(TransactionIdDidCommit(writer));
    EXPECT_TRUE(TransactionIdDidAbort(doomed));
    EXPECT_FALSE(TransactionIdIsCurrentTransactionId(top));
}

TEST_F(XactTest, ReadOnlyTransactionLeavesNoTrace)
{
    StartTransactionCommand();
    TransactionId xid = GetTopTransactionId();
    CommitTransactionCommand();
    /* Nothing written: neither committed nor aborted in the commit log. */
    EXPECT_FALSE(TransactionIdDidCommit(xid));
    // Both answers are false because the log holds no outcome for this id, so a false from one
    // function does not imply a true from the other.
    EXPECT_FALSE(TransactionIdDidAbort(xid));
}

/* A subtransaction's context is kept past its commit only when it holds
 * something; an aborted one's always goes. */
TEST_F(XactTest, SubtransactionContextsOutliveCommitOnlyWithData)
{
    StartTransactionCommand();
    // Counts only direct children of the top transaction's context, which is where the contexts of
    // first-level subtransactions hang. The comparison adds 1 for each matching name.
    auto subContexts = [] {
        int n = 0;
        for (MemoryContext c = TopTransactionContext->firstchild; c != nullptr; c = c->nextchild)
            n += strcmp(c->name, "CurTransactionContext") == 0;
        return n;
    };
    BeginInternalSubTransaction(nullptr);
    ReleaseCurrentSubTransaction();
    EXPECT_EQ(subContexts(), 0);

    BeginInternalSubTransaction(nullptr);
    // One allocation is enough to make the context worth keeping, since the data must live until
    // the top-level transaction ends.
    char *kept = static_cast<char *>(MemoryContextAlloc(CurTransactionContext, 16));
    ReleaseCurrentSubTransaction();
    EXPECT_EQ(subContexts(), 1);
    // Finds the context through the chunk itself, which shows that the memory allocated in the
    // subtransaction is still there after its commit.
    EXPECT_EQ(GetMemoryChunkContext(kept)->parent, TopTransactionContext);

    BeginInternalSubTransaction(nullptr);
    (void)MemoryContextAlloc(CurTransactionContext, 16);
    RollbackAndReleaseCurrentSubTransaction();
    // Still 1: the context kept from the earlier commit remains, while the aborted one is gone
    // although it held data.
    EXPECT_EQ(subContexts(), 1);
    CommitTransactionCommand();
}

/* %x of the log line prefix: the top-level transaction's id, 0 outside. */
TEST_F(XactTest, LogLinePrefixShowsTheTopTransaction)
{
    Port port = {};
    char prefix[] = "[%x] ";
    // The globals point at local variables, so they have to be cleared before the test returns.
    MyProcPort = &port;
    Log_line_prefix = prefix;
    // Undoes the fixture's verbose setting for this test, as the expected line has no SQLSTATE.
    Log_error_verbosity = ZQERROR_DEFAULT;
    auto line = [] {
        std::string log = zq_capture_stderr([] { elog(WARNING, "here"); });
        return log.substr(0, log.find('\n'));
    };

    EXPECT_EQ(line(), "[0] WARNING:  here");
    StartTransactionCommand();
    std::string top = std::to_string(GetTopTransactionId());
    BeginInternalSubTransaction(nullptr);
    WriteTransactionalRecord(); /* the subtransaction's own xid */
    // Makes sure that the two ids differ; otherwise the next check could not tell which of them
    // the prefix shows.
    EXPECT_NE(std::to_string(GetCurrentTransactionId()), top);
    EXPECT_EQ(line(), "[" + top + "] WARNING:  here");
    RollbackAndReleaseCurrentSubTransaction();
    CommitTransactionCommand();
    EXPECT_EQ(line(), "[0] WARNING:  here");

    Log_line_prefix = nullptr;
    MyProcPort = nullptr;
}

TEST_F(XactTest, CountersStopAtTheirLimits)
{
    StartTransactionCommand();
    // Set directly, since counting this far would take too long. One increment reaches 0xFFFFFFFF,
    // and another would wrap to 0, so that one has to fail.
    zq_xact::currentCommandId = 0xFFFFFFFE;
    CommandCounterIncrement();
    EXPECT_EQ(GetCurrentCommandId(), 0xFFFFFFFFu);
    EXPECT_ZQ_ERROR(CommandCounterIncrement(), ERRCODE_PROGRAM_LIMIT_EXCEEDED,
                    "cannot have more than 2^32-1 commands in a transaction");
    // The refused increment leaves the counter at its limit and does not let it wrap to 0.
    EXPECT_EQ(GetCurrentCommandId(), 0xFFFFFFFFu);

    zq_xact::currentSubTransactionId = 0xFFFFFFFF;
    EXPECT_ZQ_ERROR(BeginInternalSubTransaction(nullptr), ERRCODE_PROGRAM_LIMIT_EXCEEDED,
                    "cannot have more than 2^32-1 subtransactions in a transaction");
    EXPECT_EQ(zq_xact::currentSubTransactionId, 0xFFFFFFFFu);
    // The error comes before a new level is in place, so the transaction is still at its top level
    // and a plain abort is enough to end it.
    EXPECT_EQ(GetCurrentTransactionNestLevel(), 1);
    AbortCurrentTransaction();
    EXPECT_FALSE(IsTransactionOrTransactionBlock());
}

TEST_F(XactTest, StatementGuards)
{
    MemoryContext savedQuery = QueryContext;
    // The guards tell a client's statement from one issued inside a function by the memory it lies
    // in. stmt is allocated in this context and passes as the client's; fromFunction is allocated
    // elsewhere and does not.
    QueryContext = CurrentMemoryContext; /* statements of the current query */
    Node *stmt = reinterpret_cast<Node *>(makeNode<TransactionStmt>());
    // Allocated with the full size of the statement because a bare Node is smaller, and in a
    // context that does not go away with the transactions below.
    Node *fromFunction =
        MemoryContextAllocZero_sized<Node>(TopMemoryContext, sizeof(TransactionStmt));

    StartTransactionCommand();
    PreventTransactionChain(stmt, "VACUUM"); /* implicit transaction: fine */
    EXPECT_ZQ_ERROR(PreventTransactionChain(fromFunction, "VACUUM"), ERRCODE_ACTIVE_SQL_TRANSACTION,
                    "VACUUM cannot be executed from a function");
    EXPECT_ZQ_ERROR(RequireTransactionChain(stmt, "SAVEPOINT"), ERRCODE_NO_ACTIVE_SQL_TRANSACTION,
                    "SAVEPOINT may only be used in transaction blocks");
    // Returns without an error: a function is already running inside a larger statement, which is
    // treated like being in a block.
    RequireTransactionChain(fromFunction, "SAVEPOINT");
    EXPECT_FALSE(IsInTransactionChain(stmt));
    EXPECT_TRUE(IsInTransactionChain(fromFunction));

    /* A subtransaction counts as a block. */
    BeginInternalSubTransaction(nullptr);
    EXPECT_ZQ_ERROR(PreventTransactionChain(stmt, "VACUUM"), ERRCODE_ACTIVE_SQL_TRANSACTION,
                    "VACUUM cannot run inside a transaction block");
    ReleaseCurrentSubTransaction();
    BeginTransactionBlock();
    // The block takes effect when this command ends, so the guard is tried again in a fresh
    // command after it.
    CommitTransactionCommand();

    StartTransactionCommand();
    EXPECT_ZQ_ERROR(PreventTransactionChain(stmt, "VACUUM"), ERRCODE_ACTIVE_SQL_TRANSACTION,
                    "VACUUM cannot run inside a transaction block");
    EXPECT_TRUE(IsInTransactionChain(stmt));
    AbortOutOfAnyTransaction();

    // Nothing else frees memory in the top context, so the statement has to be released by hand.
    pfree(fromFunction);
    QueryContext = savedQuery;
}

// Passed to both callbacks as their argument, so that top-level and subtransaction events end up
// in one list in the order they happen.
struct CallbackLog {
    std::vector<std::string> events;
};

void RecordXactEvent(XactCallbackEvent event, void *arg)
{
    static const char *const names[] = {"commit", "abort", "prepare"};
    // The event is used as an index, so the names must stay in the order of the enum's values.
    static_cast<CallbackLog *>(arg)->events.push_back(names[event]);
}

// Records the id and its parent's id: "sub start 3/2" is the start of subtransaction 3 under level
// 2.
void RecordSubXactEvent(SubXactCallbackEvent event, SubTransactionId mySubid,
                        SubTransactionId parentSubid, void *arg)
{
    static const char *const names[] = {"sub start", "sub commit", "sub abort"};
    static_cast<CallbackLog *>(arg)->events.push_back(std::string(names[event]) + " " +
                                                      std::to_string(mySubid) + "/" +
                                                      std::to_string(parentSubid));
}

TEST_F(XactTest, CallbacksSeeEveryEnd)
{
    CallbackLog log, other;
    RegisterXactCallback(RecordXactEvent, &log);
    RegisterSubXactCallback(RecordSubXactEvent, &log);
    /* Another argument: unregistering with it removes nothing. */
    UnregisterXactCallback(RecordXactEvent, &other);

    Run("BEGIN");
    Run("SAVEPOINT a");
    Run("SAVEPOINT b");
    // Aborts subtransaction 3 and starts a replacement under the same name with the new id 4.
    // RELEASE a then commits 4 before its parent 2.
    Run("ROLLBACK TO b");
    Run("RELEASE a");
    Run("COMMIT");
    // Fails outside a block, so its implicit transaction aborts as a whole and yields a single
    // top-level event.
    Run("FAIL");

    // The log is a local variable, so the callbacks must be gone before the test returns. The
    // SELECT after this commits a transaction that must add no event.
    UnregisterXactCallback(RecordXactEvent, &log);
    UnregisterSubXactCallback(RecordSubXactEvent, &log);
    Run("SELECT");

    std::vector<std::string> expected = {"sub start 2/1", "sub start 3/2",  "sub abort 3/2",
                                         "sub start 4/2", "sub commit 4/2", "sub commit 2/1",
                                         "commit",        "abort"};
    EXPECT_EQ(log.events, expected);
}

/* The end of a subtransaction hands its locks to the parent or gives them
 * back, as another backend sees. */
TEST_F(XactTest, SubtransactionLocksPassToParentOrGo)
{
    LockInfoData relData = {{4242, 1}, false};
    LockInfo rel = &relData;
    /* Another backend, started before this one holds anything (a fork
     * would copy the holder's table of its own locks), that tries the lock
     * whenever asked and answers whether it got it. */
    ZqPipe ask;
    int answer[2];
    ASSERT_EQ(pipe(answer), 0);
    pid_t other = ForkChild([&] {
        // Without this the child would itself hold a writing end, and its wait would never see the
        // end of the pipe.
        close(ask.fds[1]); /* the test's end: closing it ends the loop */
        close(answer[0]);
        InitProcess();
        InitBackendSharedInvalidationState();
        while (ask.wait()) {
            // The conditional form answers at once instead of queueing behind the test's lock,
            // which would leave both processes waiting for each other.
            char got = ConditionalLockRelation(rel, AccessExclusiveLock);
            // A lock obtained is given back before answering, so that the probe cannot stand in
            // the way of the test's next LockRelation.
            if (got)
                UnlockRelation(rel, AccessExclusiveLock);
            if (write(answer[1], &got, 1) != 1)
                return 1;
        }
        return 0;
    });
    auto othersCanLock = [&] {
        ask.signal();
        char got = 0;
        // Blocks until the child has answered, so each probe is complete before the test goes on.
        // If the child has died, the read returns 0 and the expectation reports it.
        EXPECT_EQ(read(answer[0], &got, 1), 1);
        return got != 0;
    };

    StartTransactionCommand();
    BeginInternalSubTransaction(nullptr);
    LockRelation(rel, AccessExclusiveLock);
    ReleaseCurrentSubTransaction();
    // The subtransaction committed, but its lock lasts until the top-level transaction ends.
    EXPECT_FALSE(othersCanLock()); /* now the top level's */

    BeginInternalSubTransaction(nullptr);
    LockRelation(rel, RowExclusiveLock);
    RollbackAndReleaseCurrentSubTransaction();
    // The rollback gives back only the RowExclusiveLock taken by the subtransaction; the
    // AccessExclusiveLock inherited earlier is still held.
    EXPECT_FALSE(othersCanLock()); /* the parent's lock stays */
    CommitTransactionCommand();
    EXPECT_TRUE(othersCanLock());

    StartTransactionCommand();
    BeginInternalSubTransaction(nullptr);
    LockRelation(rel, AccessExclusiveLock);
    RollbackAndReleaseCurrentSubTransaction();
    // Checked before the top-level commit, which shows that the rollback of the subtransaction
    // itself released the lock.
    EXPECT_TRUE(othersCanLock());
    CommitTransactionCommand();

    close(ask.fds[1]);
    // Marks the end as closed, so that the pipe object no longer refers to a descriptor that the
    // process may reuse.
    ask.fds[1] = -1;
    EXPECT_EQ(WaitChild(other), 0);
    close(answer[0]);
    close(answer[1]);
}

// Raises its error only for the abort event, so the failure happens while an abort is already
// under way.
void FailInAbort(XactCallbackEvent event, void *)
{
    if (event == XACT_CB_ABORT)
        elog(ERROR, "cleanup failed");
}

TEST_F(XactTest, ErrorDuringAbortIsFatal)
{
    // Runs in a process of its own because the process is expected to end. The ".*" in the pattern
    // leaves room for the SQLSTATE that the fixture's verbosity puts before the message.
    EXPECT_EXIT(
        {
            BecomeChild();
            InitProcess();
            InitBackendSharedInvalidationState();
            IsUnderZequhub = false; /* a stand-alone process exits with 1 */
            RegisterXactCallback(FailInAbort, nullptr);
            StartTransactionCommand();
            AbortCurrentTransaction();
        },
        testing::ExitedWithCode(1), "FATAL:  .*cleanup failed");
}

} // namespace
