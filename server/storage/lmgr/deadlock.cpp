/*
 * Deadlock detection: a search of the waits-for graph for a cycle through
 * the process that has waited deadlock_timeout.
 *
 * Edges are hard (the blocker holds a mode conflicting with the waiter's
 * request) or soft (the blocker is ahead in the same wait queue and requests
 * a conflicting mode).  A cycle with soft edges may be broken by reordering
 * wait queues: the check tries reversing soft edges (constraints "waiter
 * before blocker"), turns each set of constraints into proposed queue orders
 * by a topological sort, and looks for a set under which no cycle through
 * the process remains.  Only when there is none is a deadlock declared, and
 * the checking process is the one that fails.
 *
 * Everything runs under LockManagerLock held exclusive, so the graph is
 * frozen while it is examined.  All work space is allocated once per
 * process (InitDeadLockChecking) and sized by MaxBackends; the search
 * allocates nothing, and when its room runs out it reports a deadlock.
 */
#include "server/foundation/elog.h"
#include "server/foundation/miscadmin.h"
#include "server/foundation/memutils.h"
#include "server/storage/lmgr/lock.h"
#include "server/storage/shmem.h"

namespace
{

/* One edge of the graph: waiter waits for blocker.  pred and link are work
 * fields of the topological sort. */
typedef struct DeadlockEdge {
    ZQPROC *waiter;
    ZQPROC *blocker;
    int pred;
    int link;
} DeadlockEdge;

/* A proposed new order of one lock's wait queue. */
typedef struct WaitOrder {
    LockObject *lock;
    ZQPROC **procs; /* within waitOrderProcs */
    int nProcs;
} WaitOrder;

/* One step of the cycle found last: who waited for what. */
typedef struct DeadlockInfo {
    LockTag locktag;
    LockMode lockmode;
    int pid;
} DeadlockInfo;

/* Processes visited by one cycle search, in visiting order; the same array
 * serves the topological sort as topoProcs. */
ZQPROC **visitedProcs;
int nVisitedProcs;
ZQPROC **topoProcs;
int *beforeConstraints;
int *afterConstraints;

WaitOrder *waitOrders;
int nWaitOrders;
ZQPROC **waitOrderProcs;

/* The soft edges the current hypothesis reverses. */
DeadlockEdge *curConstraints;
int nCurConstraints;
int maxCurConstraints;

/* Stacked lists of soft edges found at each recursion level. */
DeadlockEdge *possibleConstraints;
int nPossibleConstraints;
int maxPossibleConstraints;

DeadlockInfo *deadlockDetails;
int nDeadlockDetails;

/* Holds all of the above. */
MemoryContext deadlockContext = nullptr;

bool FindLockCycleRecurse(ZQPROC *checkProc, int depth, DeadlockEdge *softEdges, int *nSoftEdges);

void set_detail(int depth, const LockObject *lock, const ZQPROC *checkProc)
{
    DeadlockInfo *info = &deadlockDetails[depth];
    info->locktag = lock->tag;
    info->lockmode = checkProc->waitLockMode;
    info->pid = checkProc->pid;
}

/* Hard edges: every other holder of a mode conflicting with the request.
 * One recursion per holder. */
bool FindHardEdgeCycle(ZQPROC *checkProc, LockObject *lock, LockMask conflictMask, int numModes,
                       int depth, DeadlockEdge *softEdges, int *nSoftEdges)
{
    ShmemOffset procOffset = MAKE_OFFSET(checkProc);
    ProcLock *proclock = static_cast<ProcLock *>(
        SHMQueueNext(&lock->procLocks, &lock->procLocks, offsetof(ProcLock, lockLink)));
    for (; proclock != nullptr;
         proclock = static_cast<ProcLock *>(
             SHMQueueNext(&lock->procLocks, &proclock->lockLink, offsetof(ProcLock, lockLink)))) {
        if (proclock->tag.proc == procOffset)
            continue;
        ZQPROC *proc = reinterpret_cast<ZQPROC *>(MAKE_PTR(proclock->tag.proc));
        bool conflicts = false;
        for (int lm = 1; lm <= numModes && !conflicts; lm++)
            conflicts = (proclock->holdMask & LOCKBIT_ON(lm)) && (conflictMask & LOCKBIT_ON(lm));
        if (conflicts && FindLockCycleRecurse(proc, depth + 1, softEdges, nSoftEdges)) {
            set_detail(depth, lock, checkProc);
            return true;
        }
    }
    return false;
}

/* The proposed order of lock's queue, if the current hypothesis has one. */
const WaitOrder *find_wait_order(const LockObject *lock)
{
    for (int i = 0; i < nWaitOrders; i++)
        if (waitOrders[i].lock == lock)
            return &waitOrders[i];
    return nullptr;
}

/* A soft edge to proc (ahead of checkProc in the queue) closes a cycle? */
bool FindSoftEdgeCycleVia(ZQPROC *checkProc, ZQPROC *proc, LockObject *lock, LockMask conflictMask,
                          int depth, DeadlockEdge *softEdges, int *nSoftEdges)
{
    if (!(conflictMask & LOCKBIT_ON(proc->waitLockMode)))
        return false;
    if (!FindLockCycleRecurse(proc, depth + 1, softEdges, nSoftEdges))
        return false;
    set_detail(depth, lock, checkProc);
    softEdges[*nSoftEdges].waiter = checkProc;
    softEdges[*nSoftEdges].blocker = proc;
    (*nSoftEdges)++;
    return true;
}

/* Soft edges: processes ahead of checkProc in the (proposed or real) wait
 * queue that request a conflicting mode. */
bool FindSoftEdgeCycle(ZQPROC *checkProc, LockObject *lock, LockMask conflictMask, int depth,
                       DeadlockEdge *softEdges, int *nSoftEdges)
{
    const WaitOrder *order = find_wait_order(lock);
    if (order != nullptr) {
        for (int i = 0; i < order->nProcs && order->procs[i] != checkProc; i++)
            if (FindSoftEdgeCycleVia(checkProc, order->procs[i], lock, conflictMask, depth,
                                     softEdges, nSoftEdges))
                return true;
        return false;
    }
    ProcQueue *waitQueue = &lock->waitProcs;
    ZQPROC *proc = reinterpret_cast<ZQPROC *>(MAKE_PTR(waitQueue->links.next));
    for (int i = 0; i < waitQueue->size && proc != checkProc; i++) {
        if (FindSoftEdgeCycleVia(checkProc, proc, lock, conflictMask, depth, softEdges, nSoftEdges))
            return true;
        proc = reinterpret_cast<ZQPROC *>(MAKE_PTR(proc->links.next));
    }
    return false;
}

bool FindLockCycleRecurse(ZQPROC *checkProc, int depth, DeadlockEdge *softEdges, int *nSoftEdges)
{
    /* Back at a visited process: a cycle if it is the start, else a cycle
     * not through the start, which is not ours to break. */
    for (int i = 0; i < nVisitedProcs; i++) {
        if (visitedProcs[i] == checkProc) {
            if (i == 0) {
                Assert(depth <= MaxBackends);
                nDeadlockDetails = depth;
                return true;
            }
            return false;
        }
    }
    Assert(nVisitedProcs < MaxBackends);
    visitedProcs[nVisitedProcs++] = checkProc;

    if (checkProc->links.next == INVALID_OFFSET)
        return false;
    LockObject *lock = checkProc->waitLock;
    if (lock == nullptr)
        return false;

    LockMethod lockMethodTable = GetLocksMethodTable(lock);
    LockMask conflictMask = lockMethodTable->conflictTab[checkProc->waitLockMode];

    /* Hard edges first: a process both holding a conflicting mode and ahead
     * in the queue counts as a hard edge. */
    if (FindHardEdgeCycle(checkProc, lock, conflictMask, lockMethodTable->numLockModes, depth,
                          softEdges, nSoftEdges))
        return true;
    return FindSoftEdgeCycle(checkProc, lock, conflictMask, depth, softEdges, nSoftEdges);
}

bool FindLockCycle(ZQPROC *checkProc, DeadlockEdge *softEdges, int *nSoftEdges)
{
    nVisitedProcs = 0;
    nDeadlockDetails = 0;
    *nSoftEdges = 0;
    return FindLockCycleRecurse(checkProc, 0, softEdges, nSoftEdges);
}

/*
 * Orders lock's wait queue to satisfy the constraints that concern it:
 * the current order, except that a constrained waiter goes ahead of its
 * blocker.  False if the constraints form a cycle.
 */
bool TopoSort(LockObject *lock, DeadlockEdge *constraints, int nConstraints, ZQPROC **ordering)
{
    ProcQueue *waitQueue = &lock->waitProcs;
    int queue_size = waitQueue->size;

    ZQPROC *proc = reinterpret_cast<ZQPROC *>(MAKE_PTR(waitQueue->links.next));
    for (int i = 0; i < queue_size; i++) {
        topoProcs[i] = proc;
        proc = reinterpret_cast<ZQPROC *>(MAKE_PTR(proc->links.next));
    }

    memset(beforeConstraints, 0, Size(queue_size) * sizeof(int));
    memset(afterConstraints, 0, Size(queue_size) * sizeof(int));
    for (int i = 0; i < nConstraints; i++) {
        if (constraints[i].waiter->waitLock != lock)
            continue;
        int j = queue_size - 1;
        while (j >= 0 && topoProcs[j] != constraints[i].waiter)
            j--;
        int k = queue_size - 1;
        while (k >= 0 && topoProcs[k] != constraints[i].blocker)
            k--;
        Assert(j >= 0 && k >= 0);
        beforeConstraints[j]++; /* the waiter must come before someone */
        /* Push the constraint on the blocker's list (1-based numbers). */
        constraints[i].pred = j;
        constraints[i].link = afterConstraints[k];
        afterConstraints[k] = i + 1;
    }

    /* Fill from the tail: each time the latest remaining process that need
     * not come before anyone still unplaced. */
    int last = queue_size - 1;
    for (int i = queue_size; --i >= 0;) {
        while (topoProcs[last] == nullptr)
            last--;
        int j = last;
        while (j >= 0 && (topoProcs[j] == nullptr || beforeConstraints[j] != 0))
            j--;
        if (j < 0)
            return false;
        ordering[i] = topoProcs[j];
        topoProcs[j] = nullptr;
        for (int k = afterConstraints[j]; k > 0; k = constraints[k - 1].link)
            beforeConstraints[constraints[k - 1].pred]--;
    }
    return true;
}

/* Proposed queue orders for every lock the constraints touch; false if
 * they contradict each other. */
bool ExpandConstraints(DeadlockEdge *constraints, int nConstraints)
{
    int nWaitOrderProcs = 0;
    nWaitOrders = 0;
    /* Last to first: the newest constraint is the likeliest to fail. */
    for (int i = nConstraints; --i >= 0;) {
        LockObject *lock = constraints[i].waiter->waitLock;
        if (find_wait_order(lock) != nullptr)
            continue;
        WaitOrder *order = &waitOrders[nWaitOrders];
        order->lock = lock;
        order->procs = waitOrderProcs + nWaitOrderProcs;
        order->nProcs = lock->waitProcs.size;
        nWaitOrderProcs += lock->waitProcs.size;
        Assert(nWaitOrderProcs <= MaxBackends);
        if (!TopoSort(lock, constraints, i + 1, order->procs))
            return false;
        nWaitOrders++;
    }
    return true;
}

/*
 * Looks for cycles under the current constraints: -1 for a hard cycle (or
 * inconsistent constraints, or no room left), 0 for none, else the number
 * of soft edges of the last cycle found (written at
 * possibleConstraints[nPossibleConstraints]).
 */
int TestConfiguration(ZQPROC *startProc)
{
    if (nPossibleConstraints + MaxBackends > maxPossibleConstraints)
        return -1;
    if (!ExpandConstraints(curConstraints, nCurConstraints))
        return -1;

    DeadlockEdge *softEdges = possibleConstraints + nPossibleConstraints;
    int softFound = 0;
    int nSoftEdges;
    auto check = [&](ZQPROC *proc) {
        if (!FindLockCycle(proc, softEdges, &nSoftEdges))
            return true;
        if (nSoftEdges == 0)
            return false; /* a hard cycle: no reordering helps */
        softFound = nSoftEdges;
        return true;
    };
    for (int i = 0; i < nCurConstraints; i++) {
        if (!check(curConstraints[i].waiter) || !check(curConstraints[i].blocker))
            return -1;
    }
    /* Last, so that a soft cycle through the process is the one kept. */
    if (!check(startProc))
        return -1;
    return softFound;
}

/* True if no arrangement of the queues is free of cycles through proc. */
bool DeadLockCheckRecurse(ZQPROC *proc)
{
    int nEdges = TestConfiguration(proc);
    if (nEdges < 0)
        return true;
    if (nEdges == 0)
        return false;
    if (nCurConstraints >= maxCurConstraints)
        return true;

    /* Keep the soft edges found if there is room, else regenerate them
     * before each trial. */
    int oldPossibleConstraints = nPossibleConstraints;
    bool savedList = nPossibleConstraints + nEdges + MaxBackends <= maxPossibleConstraints;
    if (savedList)
        nPossibleConstraints += nEdges;

    for (int i = 0; i < nEdges; i++) {
        if (!savedList && i > 0 && nEdges != TestConfiguration(proc))
            elog(FATAL, "inconsistent results during deadlock check");
        curConstraints[nCurConstraints] = possibleConstraints[oldPossibleConstraints + i];
        nCurConstraints++;
        if (!DeadLockCheckRecurse(proc))
            return false; /* solution found: constraints left in place */
        nCurConstraints--;
    }
    nPossibleConstraints = oldPossibleConstraints;
    return true;
}

/* Applies the proposed orders, waking what a new order makes grantable. */
void apply_wait_orders(void)
{
    for (int i = 0; i < nWaitOrders; i++) {
        LockObject *lock = waitOrders[i].lock;
        ZQPROC **procs = waitOrders[i].procs;
        int nProcs = waitOrders[i].nProcs;
        ProcQueue *waitQueue = &lock->waitProcs;
        Assert(nProcs == waitQueue->size);

        ProcQueueInit(waitQueue);
        for (int j = 0; j < nProcs; j++) {
            SHMQueueElemInit(&procs[j]->links);
            SHMQueueInsertBefore(&waitQueue->links, &procs[j]->links);
            waitQueue->size++;
        }
        ProcLockWakeup(GetLocksMethodTable(lock), lock);
    }
}

} // namespace

void InitDeadLockChecking(void)
{
    /* A forked process may carry its parent's; it is not ours to use. */
    EndDeadLockChecking();
    deadlockContext = AllocSetContextCreate(TopMemoryContext, "Deadlock Checking",
                                            ALLOCSET_SMALL_MINSIZE, ALLOCSET_SMALL_INITSIZE,
                                            ALLOCSET_DEFAULT_MAXSIZE);
    MemoryContext oldcxt = MemoryContextSwitchTo(deadlockContext);
    Size maxBackends = Size(MaxBackends);

    visitedProcs = palloc_array(ZQPROC *, maxBackends);
    topoProcs = visitedProcs; /* never used at the same time */
    beforeConstraints = palloc_array(int, maxBackends);
    afterConstraints = palloc_array(int, maxBackends);

    /* Each proposed order covers a queue of at least two processes. */
    waitOrders = palloc_array(WaitOrder, Max(maxBackends / 2, Size(1)));
    waitOrderProcs = palloc_array(ZQPROC *, maxBackends);

    maxCurConstraints = MaxBackends;
    curConstraints = palloc_array(DeadlockEdge, Size(maxCurConstraints));
    maxPossibleConstraints = MaxBackends * 4;
    possibleConstraints = palloc_array(DeadlockEdge, Size(maxPossibleConstraints));
    deadlockDetails = palloc_array(DeadlockInfo, maxBackends);

    MemoryContextSwitchTo(oldcxt);
}

void EndDeadLockChecking(void)
{
    if (deadlockContext != nullptr)
        MemoryContextDelete(deadlockContext);
    deadlockContext = nullptr;
}

bool DeadLockCheck(ZQPROC *proc)
{
    nCurConstraints = 0;
    nPossibleConstraints = 0;
    nWaitOrders = 0;

    if (DeadLockCheckRecurse(proc)) {
        /* Record the details of a cycle on the unchanged graph. */
        int nSoftEdges;
        nWaitOrders = 0;
        if (!FindLockCycle(proc, possibleConstraints, &nSoftEdges))
            elog(FATAL, "deadlock seems to have disappeared");
        return true;
    }
    apply_wait_orders();
    return false;
}

void RememberSimpleDeadLock(ZQPROC *proc1, LockMode lockmode, LockObject *lock, ZQPROC *proc2)
{
    DeadlockInfo *info = &deadlockDetails[0];
    info->locktag = lock->tag;
    info->lockmode = lockmode;
    info->pid = proc1->pid;

    info = &deadlockDetails[1];
    info->locktag = proc2->waitLock->tag;
    info->lockmode = proc2->waitLockMode;
    info->pid = proc2->pid;
    nDeadlockDetails = 2;
}

void DeadLockReport(void)
{
    StringInfoData buf;
    initStringInfo(&buf);
    for (int i = 0; i < nDeadlockDetails; i++) {
        const DeadlockInfo *info = &deadlockDetails[i];
        int nextpid =
            i < nDeadlockDetails - 1 ? deadlockDetails[i + 1].pid : deadlockDetails[0].pid;
        if (i > 0)
            appendStringInfoChar(&buf, '\n');
        appendStringInfo(&buf, "Process %d waits for %s on ", info->pid,
                         GetLockmodeName(info->lockmode));
        DescribeLockTag(&buf, &info->locktag);
        appendStringInfo(&buf, "; blocked by process %d.", nextpid);
    }
    ereport(ERROR, (errcode(ERRCODE_T_R_DEADLOCK_DETECTED), errmsg("deadlock detected"),
                    errdetail("%s", buf.data)));
}
