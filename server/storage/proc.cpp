/*
 * Process records: the pool, taking and returning a record, heavyweight-lock
 * waits, the generic sleep/wake pair, and the interval timer (see proc.h).
 *
 * Invariants: a record is on the free list, or owned by exactly one live
 * process (MyProc there), never both; ProcStructLock guards the free list,
 * the dummy records' pid fields and the shared spin estimate.  A record is
 * in at most one lock's wait queue, and is in one exactly while its
 * waitLock is set; queue membership, waitStatus and waitLock change only
 * under LockManagerLock.  Of the timer state, only SigAlarmPending is
 * touched by the signal handler.
 */
#include "server/storage/proc.h"

#include <cerrno>
#include <sys/time.h>
#include <unistd.h>

#include "server/foundation/elog.h"
#include "server/foundation/miscadmin.h"
#include "server/storage/ipc.h"
#include "server/storage/lmgr/lock.h"
#include "server/storage/lmgr/lmgr.h"
#include "server/storage/lwlock.h"
#include "server/storage/procarray.h"

ZQPROC *MyProc = nullptr;
int DeadlockTimeout = 1000;
bool cancel_from_timeout = false;
volatile sig_atomic_t SigAlarmPending = 0;

namespace {

PROC_HDR *ProcGlobal = nullptr;
ZQPROC *DummyProcs = nullptr;
SpinLock *ProcStructLock = nullptr;

/* Set while this process sleeps in ProcSleep (and until LockWaitCancel
 * cleans up after an error there). */
bool waitingForLock = false;

/* Timer state; normal code only. */
bool deadlock_timeout_active = false;
bool statement_timeout_active = false;
struct timeval statement_fin_time;

/* Fields of a record taken for a new owner; the pid is the caller's. */
void init_proc_fields(ZQPROC *proc)
{
    SHMQueueElemInit(&proc->links);
    proc->waitStatus = STATUS_OK;
    __atomic_store_n(&proc->xid, InvalidTransactionId, __ATOMIC_RELAXED);
    __atomic_store_n(&proc->xmin, InvalidTransactionId, __ATOMIC_RELAXED);
    proc->databaseId = MyDatabaseId;
    proc->roleId = InvalidOid;
    __atomic_store_n(&proc->lwWaiting, false, __ATOMIC_RELAXED);
    proc->lwExclusive = false;
    proc->lwWaitOnly = false;
    proc->lwWaitLink = nullptr;
    proc->waitLock = nullptr;
    proc->waitProcLock = nullptr;
    proc->waitLockMode = 0;
    proc->heldLocks = 0;
    SHMQueueInit(&proc->procLocks);
    __atomic_store_n(&proc->subxids.overflowed, false, __ATOMIC_RELAXED);
    __atomic_store_n(&proc->subxids.nxids, 0, __ATOMIC_RELAXED);
}

/*
 * Gives back the heavyweight locks a process still holds when it leaves
 * shared memory (normally its transaction's end released them already), so
 * that a record never returns to the free list with locks or a place in a
 * wait queue.  The xid left the process array first, so a waiter woken here
 * sees the transaction ended.
 */
void release_heavyweight_locks(void)
{
    for (int id = DEFAULT_LOCKMETHOD; id < NumLockMethods; id++)
        LockReleaseAll(LockMethodId(id), true);
}

void ProcKill(int, Datum)
{
    Assert(MyProc != nullptr);
    LWLockReleaseAll();
    (void)LockWaitCancel();
    ProcArrayRemove(MyProc);
    release_heavyweight_locks();
    EndDeadLockChecking();

    SpinLockAcquire(ProcStructLock);
    MyProc->links.next = ProcGlobal->freeProcs;
    ProcGlobal->freeProcs = MAKE_OFFSET(MyProc);
    MyProc = nullptr;
    ProcGlobal->spins_per_delay = update_spins_per_delay(ProcGlobal->spins_per_delay);
    SpinLockRelease(ProcStructLock);
}

void DummyProcKill(int, Datum arg)
{
    int proctype = DatumGetInt32(arg);
    Assert(proctype >= 0 && proctype < NUM_DUMMY_PROCS);
    Assert(MyProc == &DummyProcs[proctype]);
    LWLockReleaseAll();
    (void)LockWaitCancel();
    release_heavyweight_locks();

    SpinLockAcquire(ProcStructLock);
    MyProc->pid = 0;
    MyProc = nullptr;
    ProcGlobal->spins_per_delay = update_spins_per_delay(ProcGlobal->spins_per_delay);
    SpinLockRelease(ProcStructLock);
}

/* The common checks of InitProcess and InitDummyProcess. */
void check_can_take_record(void)
{
    if (ProcGlobal == nullptr || DummyProcs == nullptr)
        elog(PANIC, "proc header uninitialized");
    if (MyProc != nullptr)
        elog(ERROR, "you already exist");
}

bool arm_timer(long sec, long usec)
{
    struct itimerval timeval;
    memset(&timeval, 0, sizeof(timeval));
    timeval.it_value.tv_sec = sec;
    timeval.it_value.tv_usec = usec;
    return setitimer(ITIMER_REAL, &timeval, nullptr) == 0;
}

bool time_reached(const struct timeval &now, const struct timeval &fin)
{
    return now.tv_sec > fin.tv_sec || (now.tv_sec == fin.tv_sec && now.tv_usec >= fin.tv_usec);
}

/*
 * The statement timer: raises the cancel when the finish time is reached,
 * else re-arms the timer for the rest.  The cancel is the one a user's
 * request would raise, with cancel_from_timeout telling them apart.
 */
bool CheckStatementTimeout(void)
{
    if (!statement_timeout_active)
        return true;

    struct timeval now;
    gettimeofday(&now, nullptr);
    if (time_reached(now, statement_fin_time)) {
        statement_timeout_active = false;
        cancel_from_timeout = true;
        if (!proc_exit_inprogress) {
            QueryCancelPending = true;
            InterruptPending = true;
        }
        return true;
    }

    long sec = statement_fin_time.tv_sec - now.tv_sec;
    long usec = statement_fin_time.tv_usec - now.tv_usec;
    if (usec < 0) {
        sec--;
        usec += 1000000;
    }
    return arm_timer(sec, usec);
}

} // namespace

int ProcGlobalSemas(void)
{
    return MaxBackends + NUM_DUMMY_PROCS;
}

Size ProcGlobalShmemSize(void)
{
    Size size = SHMEM_ALIGN(sizeof(PROC_HDR));
    size = add_size(size, mul_size(NUM_DUMMY_PROCS, sizeof(ZQPROC)));
    size = add_size(size, SHMEM_ALIGN(mul_size(Size(MaxBackends), sizeof(ZQPROC))));
    size = add_size(size, SHMEM_ALIGN(sizeof(SpinLock)));
    return size;
}

void InitProcGlobal(void)
{
    bool foundProcGlobal, foundDummy;
    ProcGlobal = static_cast<PROC_HDR *>(
        ShmemInitStruct("Proc Header", sizeof(PROC_HDR), &foundProcGlobal));
    DummyProcs = static_cast<ZQPROC *>(
        ShmemInitStruct("DummyProcs", NUM_DUMMY_PROCS * sizeof(ZQPROC), &foundDummy));
    if (ProcGlobal == nullptr || DummyProcs == nullptr)
        ereport(FATAL, (errcode(ERRCODE_OUT_OF_MEMORY), errmsg("out of shared memory")));
    if (foundProcGlobal || foundDummy) {
        Assert(foundProcGlobal && foundDummy);
        return;
    }

    ProcGlobal->freeProcs = INVALID_OFFSET;
    ProcGlobal->spins_per_delay = DEFAULT_SPINS_PER_DELAY;

    ZQPROC *procs = static_cast<ZQPROC *>(ShmemAlloc(mul_size(Size(MaxBackends), sizeof(ZQPROC))));
    if (procs == nullptr)
        ereport(FATAL, (errcode(ERRCODE_OUT_OF_MEMORY), errmsg("out of shared memory")));
    memset(procs, 0, Size(MaxBackends) * sizeof(ZQPROC));
    /* Pushed in address order, so the last record is handed out first. */
    for (int i = 0; i < MaxBackends; i++) {
        ZQSemaphoreCreate(&procs[i].sem);
        procs[i].links.next = ProcGlobal->freeProcs;
        ProcGlobal->freeProcs = MAKE_OFFSET(&procs[i]);
    }

    memset(DummyProcs, 0, NUM_DUMMY_PROCS * sizeof(ZQPROC));
    for (int i = 0; i < NUM_DUMMY_PROCS; i++) {
        DummyProcs[i].pid = 0;
        ZQSemaphoreCreate(&DummyProcs[i].sem);
    }

    ProcStructLock = static_cast<SpinLock *>(ShmemAlloc(sizeof(SpinLock)));
    if (ProcStructLock == nullptr)
        ereport(FATAL, (errcode(ERRCODE_OUT_OF_MEMORY), errmsg("out of shared memory")));
    SpinLockInit(ProcStructLock);
}

void InitProcess(void)
{
    check_can_take_record();

    SpinLockAcquire(ProcStructLock);
    set_spins_per_delay(ProcGlobal->spins_per_delay);
    ShmemOffset myOffset = ProcGlobal->freeProcs;
    if (myOffset == INVALID_OFFSET) {
        SpinLockRelease(ProcStructLock);
        ereport(FATAL,
                (errcode(ERRCODE_TOO_MANY_CONNECTIONS), errmsg("sorry, too many clients already")));
    }
    MyProc = reinterpret_cast<ZQPROC *>(MAKE_PTR(myOffset));
    ProcGlobal->freeProcs = MyProc->links.next;
    SpinLockRelease(ProcStructLock);

    init_proc_fields(MyProc);
    MyProc->pid = MyProcPid;

    ProcArrayAdd(MyProc);
    on_shmem_exit(ProcKill, 0);

    /* The semaphore may carry posts of the record's previous owner. */
    ZQSemaphoreReset(&MyProc->sem);
    InitDeadLockChecking();
}

void InitDummyProcess(int proctype)
{
    Assert(proctype >= 0 && proctype < NUM_DUMMY_PROCS);
    check_can_take_record();

    ZQPROC *dummyproc = &DummyProcs[proctype];
    SpinLockAcquire(ProcStructLock);
    set_spins_per_delay(ProcGlobal->spins_per_delay);
    if (dummyproc->pid != 0) {
        int owner = dummyproc->pid;
        SpinLockRelease(ProcStructLock);
        elog(FATAL, "DummyProc[%d] is in use by PID %d", proctype, owner);
    }
    MyProc = dummyproc;
    MyProc->pid = MyProcPid;
    SpinLockRelease(ProcStructLock);

    init_proc_fields(MyProc);
    on_shmem_exit(DummyProcKill, Int32GetDatum(proctype));
    ZQSemaphoreReset(&MyProc->sem);
}

bool HaveNFreeProcs(int n)
{
    SpinLockAcquire(ProcStructLock);
    ShmemOffset offset = ProcGlobal->freeProcs;
    while (n > 0 && offset != INVALID_OFFSET) {
        offset = reinterpret_cast<ZQPROC *>(MAKE_PTR(offset))->links.next;
        n--;
    }
    SpinLockRelease(ProcStructLock);
    return n <= 0;
}

void ProcQueueInit(ProcQueue *queue)
{
    SHMQueueInit(&queue->links);
    queue->size = 0;
}

/* Is this process still in a lock's wait queue?  Read without the lock
 * after a wake-up: whoever unlinked it posted the semaphore afterwards. */
static bool still_queued(void)
{
    return __atomic_load_n(&MyProc->links.next, __ATOMIC_RELAXED) != INVALID_OFFSET;
}

/*
 * The place in lock's queue for a process that already holds modes on it:
 * in front of the first waiter that waits for one of them.  Returns the
 * queue element to insert before (the queue head itself for the tail); sets
 * *grantNow when the lock can be granted without queueing at all, and
 * *earlyDeadlock when that first waiter also holds a mode we want (a
 * deadlock no wait can resolve).
 */
static SHMQueue *queue_position(LockMethodData *lockMethodTable, LockMode lockmode,
                                LockObject *lock, ProcLock *proclock, bool *grantNow,
                                bool *earlyDeadlock)
{
    ProcQueue *waitQueue = &lock->waitProcs;
    LockMask myHeldLocks = MyProc->heldLocks;
    *grantNow = false;
    *earlyDeadlock = false;
    if (myHeldLocks == 0)
        return &waitQueue->links;

    LockMask aheadRequests = 0;
    ZQPROC *proc = reinterpret_cast<ZQPROC *>(MAKE_PTR(waitQueue->links.next));
    for (int i = 0; i < waitQueue->size; i++) {
        if (lockMethodTable->conflictTab[proc->waitLockMode] & myHeldLocks) {
            /* proc waits for us. */
            if (lockMethodTable->conflictTab[lockmode] & proc->heldLocks) {
                RememberSimpleDeadLock(MyProc, lockmode, lock, proc);
                *earlyDeadlock = true;
            } else if (!(lockMethodTable->conflictTab[lockmode] & aheadRequests) &&
                       LockCheckConflicts(lockMethodTable, lockmode, lock, proclock, MyProc) ==
                           STATUS_OK) {
                *grantNow = true;
            }
            return &proc->links;
        }
        aheadRequests |= LOCKBIT_ON(proc->waitLockMode);
        proc = reinterpret_cast<ZQPROC *>(MAKE_PTR(proc->links.next));
    }
    return &waitQueue->links;
}

int ProcSleep(LockMethodData *lockMethodTable, int lockmode, LockObject *lock, ProcLock *proclock)
{
    LWLockId masterLock = lockMethodTable->masterLock;
    bool grantNow, earlyDeadlock;
    SHMQueue *position =
        queue_position(lockMethodTable, lockmode, lock, proclock, &grantNow, &earlyDeadlock);
    if (grantNow) {
        /* Ahead of a waiter that waits for us, nothing conflicts. */
        GrantLock(lock, proclock, lockmode);
        GrantAwaitedLock();
        return STATUS_OK;
    }

    SHMQueueInsertBefore(position, &MyProc->links);
    lock->waitProcs.size++;
    lock->waitMask |= LOCKBIT_ON(lockmode);
    MyProc->waitLock = lock;
    MyProc->waitProcLock = proclock;
    MyProc->waitLockMode = lockmode;
    MyProc->waitStatus = STATUS_ERROR; /* until granted */

    if (earlyDeadlock) {
        RemoveFromWaitQueue(MyProc);
        return STATUS_ERROR;
    }

    waitingForLock = true;
    LWLockRelease(masterLock);
    if (!enable_sig_alarm(DeadlockTimeout, false))
        elog(FATAL, "could not set timer for process wakeup");

    /* The deadlock check runs here, in normal code, when the timer has
     * fired; a cancel serviced inside the sleep leaves the queue first
     * (LockWaitCancel) and does not return. */
    for (;;) {
        if (SigAlarmPending)
            ProcessSigAlarm();
        if (!still_queued())
            break;
        ZQSemaphoreLock(&MyProc->sem, true);
    }

    if (!disable_sig_alarm(false))
        elog(FATAL, "could not disable timer for process wakeup");
    LWLockAcquire(masterLock, LW_EXCLUSIVE);
    waitingForLock = false;
    if (MyProc->waitStatus == STATUS_OK)
        GrantAwaitedLock();
    return MyProc->waitStatus;
}

/* Unlinks a queued process, gives it waitStatus and wakes it; returns the
 * next record of the same queue (or null if it was not queued). */
static ZQPROC *ProcWakeup(ZQPROC *proc, int waitStatus)
{
    if (proc->links.prev == INVALID_OFFSET || proc->links.next == INVALID_OFFSET)
        return nullptr;
    Assert(proc->waitStatus == STATUS_ERROR);

    ZQPROC *retProc = reinterpret_cast<ZQPROC *>(MAKE_PTR(proc->links.next));
    SHMQueueDelete(&proc->links);
    proc->waitLock->waitProcs.size--;
    proc->waitLock = nullptr;
    proc->waitProcLock = nullptr;
    proc->waitStatus = waitStatus;
    ZQSemaphoreUnlock(&proc->sem);
    return retProc;
}

void ProcLockWakeup(LockMethodData *lockMethodTable, LockObject *lock)
{
    ProcQueue *waitQueue = &lock->waitProcs;
    int queue_size = waitQueue->size;
    LockMask aheadRequests = 0;

    ZQPROC *proc = reinterpret_cast<ZQPROC *>(MAKE_PTR(waitQueue->links.next));
    while (queue_size-- > 0) {
        LockMode lockmode = proc->waitLockMode;
        /* Never past an earlier waiter whose request conflicts. */
        if (!(lockMethodTable->conflictTab[lockmode] & aheadRequests) &&
            LockCheckConflicts(lockMethodTable, lockmode, lock, proc->waitProcLock, proc) ==
                STATUS_OK) {
            GrantLock(lock, proc->waitProcLock, lockmode);
            proc = ProcWakeup(proc, STATUS_OK);
        } else {
            aheadRequests |= LOCKBIT_ON(lockmode);
            proc = reinterpret_cast<ZQPROC *>(MAKE_PTR(proc->links.next));
        }
    }
}

/* The deadlock check of a lock wait whose timer ran out. */
static void CheckDeadLock(void)
{
    if (MyProc == nullptr)
        return;
    LWLockAcquire(LockManagerLock, LW_EXCLUSIVE);
    /* Granted meanwhile (perhaps by a reordering another check made)? */
    if (MyProc->links.prev == INVALID_OFFSET || MyProc->links.next == INVALID_OFFSET) {
        LWLockRelease(LockManagerLock);
        return;
    }
    if (DeadLockCheck(MyProc)) {
        /* Withdraw the request and end the own sleep: ProcSleep returns
         * STATUS_ERROR and the lock manager raises the error after letting
         * go of LockManagerLock. */
        RemoveFromWaitQueue(MyProc);
        MyProc->waitStatus = STATUS_ERROR;
        ZQSemaphoreUnlock(&MyProc->sem);
    }
    LWLockRelease(LockManagerLock);
}

bool LockWaitCancel(void)
{
    if (!waitingForLock)
        return false;
    (void)disable_sig_alarm(false);

    LWLockAcquire(LockManagerLock, LW_EXCLUSIVE);
    if (MyProc->links.next != INVALID_OFFSET)
        RemoveFromWaitQueue(MyProc);
    else if (MyProc->waitStatus == STATUS_OK)
        GrantAwaitedLock(); /* granted meanwhile: record it, to release it later */
    waitingForLock = false;
    LWLockRelease(LockManagerLock);

    /* A late post must not satisfy a later wait. */
    ZQSemaphoreReset(&MyProc->sem);
    return true;
}

void ProcReleaseLocks(bool isCommit)
{
    if (MyProc == nullptr)
        return;
    (void)LockWaitCancel();
    LockReleaseAll(DEFAULT_LOCKMETHOD, !isCommit);
}

void ProcWaitForSignal(void)
{
    ZQSemaphoreLock(&MyProc->sem, true);
}

void ProcCancelWaitForSignal(void)
{
    ZQSemaphoreReset(&MyProc->sem);
}

void ProcSendSignal(int pid)
{
    ZQPROC *proc = BackendPidGetProc(pid);
    if (proc != nullptr)
        ZQSemaphoreUnlock(&proc->sem);
}

bool enable_sig_alarm(int delayms, bool is_statement_timeout)
{
    struct timeval fin_time = {0, 0};
    if (is_statement_timeout || statement_timeout_active) {
        gettimeofday(&fin_time, nullptr);
        fin_time.tv_sec += delayms / 1000;
        fin_time.tv_usec += (delayms % 1000) * 1000;
        if (fin_time.tv_usec >= 1000000) {
            fin_time.tv_sec++;
            fin_time.tv_usec -= 1000000;
        }
    }

    if (is_statement_timeout) {
        statement_fin_time = fin_time;
        cancel_from_timeout = false;
        statement_timeout_active = true;
    } else {
        deadlock_timeout_active = true;
        /* The statement timer fires first; the deadlock check then runs
         * along with it. */
        if (statement_timeout_active && time_reached(fin_time, statement_fin_time))
            return true;
    }
    return arm_timer(delayms / 1000, (delayms % 1000) * 1000L);
}

bool disable_sig_alarm(bool is_statement_timeout)
{
    if (statement_timeout_active || deadlock_timeout_active) {
        if (!arm_timer(0, 0)) {
            statement_timeout_active = false;
            cancel_from_timeout = false;
            deadlock_timeout_active = false;
            return false;
        }
    }

    deadlock_timeout_active = false;
    if (is_statement_timeout) {
        statement_timeout_active = false;
        cancel_from_timeout = false;
    } else if (statement_timeout_active) {
        /* The deadlock timer replaced the statement timer: put it back. */
        return CheckStatementTimeout();
    }
    return true;
}

void handle_sig_alarm(int)
{
    int save_errno = errno;
    SigAlarmPending = 1;
    InterruptPending = true;
    ZQSemaphoreInterruptWait();
    errno = save_errno;
}

void ProcessSigAlarm(void)
{
    if (!SigAlarmPending)
        return;
    SigAlarmPending = 0;
    if (deadlock_timeout_active) {
        deadlock_timeout_active = false;
        CheckDeadLock();
    }
    if (statement_timeout_active)
        (void)CheckStatementTimeout();
}
