// The process array: snapshots, in-progress tests and backend counts over
// transaction ids published by other processes.
#include <unistd.h>

#include "server/foundation/miscadmin.h"
#include "server/storage/procarray.h"
#include "server/transam/varsup.h"
#include "server/transam/xact.h"
#include "tests/support/ipc_fixture.h"

namespace
{

// Forks backends that publish chosen transaction ids in their shared process records, then asks
// the process array from the test process what is running. The forked backends block on a pipe
// while the parent queries, so their records hold still, and they leave once released. Each test
// creates the segment before any fork, so that parent and children look at the same records. The
// second test turns the roles round: the parent fills the subtransaction cache of its own record
// and a child looks it up.
class ProcArrayTest : public ZqIpcTest
{
  protected:
    /* A backend of database db that publishes xid (and xmin) and waits. */
    pid_t StartBackend(TransactionId xid, TransactionId xmin, Oid db, ZqPipe &ready,
                       ZqPipe &release)
    {
        return ForkChild([=, &ready, &release] {
            // The database is set before the record is taken, here as in the test process; the
            // counts per database rely on that order.
            MyDatabaseId = db;
            InitProcess();
            __atomic_store_n(&MyProc->xid, xid, __ATOMIC_RELAXED);
            __atomic_store_n(&MyProc->xmin, xmin, __ATOMIC_RELAXED);
            MyProc->roleId = 10;
            // Signalled after the ids are stored, so a caller that has waited on ready can count
            // on seeing them.
            ready.signal();
            return release.wait() ? 0 : 1;
        });
    }
};

TEST_F(ProcArrayTest, SnapshotsListOtherBackendsRunningXids)
{
    CreateSharedMemory();
    ShmemVariableCache->nextXid = 120;
    ZqPipe ready, release;
    pid_t a = StartBackend(100, 90, 1, ready, release);
    ASSERT_TRUE(ready.wait());
    pid_t b = StartBackend(110, 0, 2, ready, release);
    ASSERT_TRUE(ready.wait());
    pid_t idle = StartBackend(0, 0, 1, ready, release);
    ASSERT_TRUE(ready.wait());

    // This backend's own transaction gets the next xid.
    MyDatabaseId = 1;
    InitProcess();
    // Lowered for a single allocation, so that this transaction's xid falls among the others'
    // range, then raised to 120 again, which becomes the snapshot's xmax.
    ShmemVariableCache->nextXid = 115;
    BeginTestTransaction();
    ASSERT_EQ(GetTopTransactionId(), 115u);
    ShmemVariableCache->nextXid = 120;

    SnapshotData snap = {};
    GetSnapshotData(&snap, true);
    EXPECT_EQ(snap.xmin, 100u);
    EXPECT_EQ(snap.xmax, 120u);
    // Two entries, 100 and 110: the own xid 115 is left out, and the idle backend has none to
    // list.
    ASSERT_EQ(snap.xcnt, 2u);
    EXPECT_EQ(std::min(snap.xip[0], snap.xip[1]), 100u);
    EXPECT_EQ(std::max(snap.xip[0], snap.xip[1]), 110u);
    EXPECT_EQ(RecentXmin, 100u);
    EXPECT_EQ(RecentGlobalXmin, 90u) << "a's xmin is older than every running xid";
    EXPECT_EQ(MyProc->xmin, 100u) << "serializable snapshots publish their xmin";

    struct {
        // 105 lies between xmin and xmax but nobody publishes it, so it must count as finished;
        // 115 is this backend's own.
        TransactionId xid;
        bool inProgress;
    } cases[] = {{100, true}, {110, true}, {115, true}, {105, false}, {50, false}};
    for (const auto &c : cases)
        EXPECT_EQ(TransactionIdIsInProgress(c.xid), c.inProgress) << c.xid;
    EXPECT_TRUE(TransactionIdIsActive(110));
    EXPECT_EQ(BackendXidGetPid(100), a);
    // The idle backend's record holds xid 0, yet 0 must not match it.
    EXPECT_EQ(BackendXidGetPid(0), 0);
    EXPECT_TRUE(IsBackendPid(b));
    // Database 1 has a, idle and this process; role 10 has the three children, which set it
    // themselves.
    EXPECT_EQ(CountDBBackends(1), 3);
    EXPECT_EQ(CountUserBackends(10), 3);
    EXPECT_EQ(CountActiveBackends(), 2) << "backends with a transaction, other than us";
    EXPECT_TRUE(DatabaseHasActiveBackends(2, true));
    EXPECT_FALSE(DatabaseHasActiveBackends(3, false));
    EXPECT_EQ(GetOldestXmin(false), 90u) << "database 1 only: a and its xmin";
    EXPECT_EQ(GetOldestXmin(true), 90u);

    // All three children read the same pipe, one signal each. Which child takes which signal is
    // open, so all must be released before any is waited for.
    for (int i = 0; i < 3; i++)
        release.signal();
    EXPECT_EQ(WaitChild(a), 0);
    EXPECT_EQ(WaitChild(b), 0);
    EXPECT_EQ(WaitChild(idle), 0);
    EXPECT_FALSE(IsBackendPid(a)) << "removed at exit";

    // Alone: xmin is the own xid, nothing listed, xmax the next xid.
    GetSnapshotData(&snap, false);
    EXPECT_EQ(snap.xmin, 115u);
    EXPECT_EQ(snap.xmax, 120u);
    EXPECT_EQ(snap.xcnt, 0u);
    EXPECT_FALSE(TransactionIdIsInProgress(100));
    free(snap.xip);
    EndTestTransaction();
}

TEST_F(ProcArrayTest, SubtransactionCache)
{
    CreateSharedMemory();
    InitProcess();
    MyProc->xid = 200;
    XidCache *cache = &MyProc->subxids;
    const TransactionId subs[] = {201, 202, 203};
    for (TransactionId x : subs)
        cache->xids[cache->nxids++] = x;
    // A child asks, so the answer has to come from another process's record: 202 is found in the
    // cache behind xid 200, 204 nowhere.
    pid_t child = ForkChild([] {
        InitProcess();
        return (TransactionIdIsInProgress(202) && !TransactionIdIsInProgress(204)) ? 0 : 1;
    });
    EXPECT_EQ(WaitChild(child), 0);

    // 203 aborts with its committed child 202; 201 stays.
    const TransactionId children[] = {202};
    XidCacheRemoveRunningXids(203, 1, children);
    ASSERT_EQ(cache->nxids, 1);
    EXPECT_EQ(cache->xids[0], 201u);
    // 203 has already gone, so removing it again finds nothing and logs a complaint.
    std::string log = zq_capture_stderr([&] { XidCacheRemoveRunningXids(203, 0, nullptr); });
    EXPECT_NE(log.find("did not find subXID 203 in MyProc"), std::string::npos) << log;
    cache->overflowed = true;
    log = zq_capture_stderr([&] { XidCacheRemoveRunningXids(203, 0, nullptr); });
    EXPECT_EQ(log, "") << "an overflowed cache may lack it";
}

} // namespace
