/*
 * Lightweight locks (see lwlock.h).
 *
 * Invariants of a lock, guarded by its mutex, and asserted where they can
 * break: exclusive is 0 or 1; when it is 1, shared is 0 (checked after each
 * grant and before each release); a releaser takes waiters off the queue
 * only when the lock is free; a queued process has lwWaiting set until a
 * releaser takes it off the queue, so a process with the flag set is never
 * queued again; lwWaitLink chains the queue from head to tail.  These
 * checks look at the lock and the process only, never along the queue.
 * held_lwlocks lists this process's locks in acquisition order.
 *
 * A waiter sleeps until a releaser clears its lwWaiting flag; a semaphore
 * post that finds the flag still set was meant for another kind of wait (a
 * heavyweight-lock grant, a signal) and is given back once the lock is ours,
 * so no wake-up is lost.
 */
#include "server/storage/buffer/bufmgr.h"
#include "server/storage/lwlock.h"

#include "server/foundation/elog.h"
#include "server/storage/proc.h"
#include "server/storage/shmem.h"

namespace {

typedef struct LWLock {
    SpinLock mutex;
    bool releaseOK;    /* may a releaser wake waiters? */
    uint8 exclusive;   /* 0 or 1 */
    int shared;        /* number of shared holders */
    ZQPROC *head;      /* first waiter */
    ZQPROC *tail;      /* last waiter; undefined when head is null */
} LWLock;

/* The array, and the two counters stored just in front of it: the next id
 * to assign and the number of locks. */
LWLock *LWLockArray = nullptr;
int *LWLockCounter = nullptr;

int num_held_lwlocks = 0;
LWLockId held_lwlocks[MAX_SIMUL_LWLOCKS];

/* The holders a lock may have: one exclusive, or any number shared, never
 * both.  The caller holds the mutex. */
inline bool holders_allowed(const volatile LWLock *lock)
{
    return lock->exclusive == 0 ? lock->shared >= 0 : lock->exclusive == 1 && lock->shared == 0;
}

/*
 * Try to take the lock in mode; the caller holds its mutex.  The fields are
 * read one by one (volatile): a wider load merged by the compiler would
 * overlap the mutex byte just written by the exchange and stall until that
 * store has left the core.  The exclusive grant counts up, so that a second
 * exclusive holder would show in the check that follows it.
 */
inline bool take_if_free(volatile LWLock *lock, LWLockMode mode)
{
    if (mode == LW_EXCLUSIVE) {
        if (lock->exclusive == 0 && lock->shared == 0) {
            lock->exclusive = lock->exclusive + 1;
            Assert(holders_allowed(lock));
            return true;
        }
    } else if (lock->exclusive == 0) {
        lock->shared = lock->shared + 1;
        Assert(holders_allowed(lock));
        return true;
    }
    return false;
}

inline LWLock *get_lock(LWLockId lockid)
{
    Assert(uint32(lockid) < uint32(LWLockCounter[1]));
    return &LWLockArray[lockid];
}

inline bool is_waiting(const ZQPROC *proc)
{
    return __atomic_load_n(&proc->lwWaiting, __ATOMIC_ACQUIRE);
}

/* Append the process to the lock's queue; the caller holds the mutex.  A
 * process that waits only for the release queues as a non-exclusive
 * waiter, so it is woken with the run of shared waiters it stands in. */
void enqueue_waiter(LWLock *lock, ZQPROC *proc, LWLockMode mode, bool waitOnly)
{
    /* Queued twice, the process would link the queue into a loop. */
    Assert(!is_waiting(proc));
    __atomic_store_n(&proc->lwWaiting, true, __ATOMIC_RELAXED);
    proc->lwExclusive = !waitOnly && mode == LW_EXCLUSIVE;
    proc->lwWaitOnly = waitOnly;
    proc->lwWaitLink = nullptr;
    if (lock->head == nullptr)
        lock->head = proc;
    else
        lock->tail->lwWaitLink = proc;
    lock->tail = proc;
}

/*
 * Cuts the waiters to wake off the queue: the first one if it wants
 * exclusive mode, else the run of non-exclusive waiters at the head (shared
 * ones and those that only wait for the release).  A run of release-only
 * waiters alone takes the exclusive waiter behind it along: they never take
 * the lock, so without it nobody would be left to release it again.  The
 * caller holds the mutex and has found the lock free.
 *
 * Woken waiters that compete for the lock stop further releases from waking
 * anyone until one of them retries; a run of release-only waiters (with
 * nobody behind it) leaves releases free to wake.
 */
ZQPROC *dequeue_wakeable(LWLock *lock)
{
    Assert(lock->head != nullptr && lock->releaseOK);
    Assert(lock->exclusive == 0 && lock->shared == 0);
    ZQPROC *head = lock->head;
    ZQPROC *last = head;
    bool competes = !head->lwWaitOnly;
    if (!head->lwExclusive) {
        while (last->lwWaitLink != nullptr && !last->lwWaitLink->lwExclusive) {
            last = last->lwWaitLink;
            competes = competes || !last->lwWaitOnly;
        }
        if (!competes && last->lwWaitLink != nullptr) {
            last = last->lwWaitLink;
            competes = true;
        }
    }
    lock->head = last->lwWaitLink;
    last->lwWaitLink = nullptr;
    if (competes)
        lock->releaseOK = false;
    return head;
}

/* Sleeps until a releaser takes the process off a queue; returns the number
 * of semaphore posts absorbed that were meant for other waits. */
int sleep_until_dequeued(ZQPROC *proc)
{
    int extraWaits = 0;
    for (;;) {
        ZQSemaphoreLock(&proc->sem, false);
        if (!is_waiting(proc))
            return extraWaits;
        extraWaits++;
    }
}

/* ERROR when this process holds as many locks as it can; checked before
 * anything is touched, so the error leaves every lock as it was. */
void check_room_for_lock(void)
{
    if (num_held_lwlocks >= MAX_SIMUL_LWLOCKS)
        elog(ERROR, "too many LWLocks taken");
}

/* Gives back the semaphore posts a sleep absorbed that were meant for
 * someone else's wait. */
void give_back_posts(int extraWaits)
{
    while (extraWaits-- > 0)
        ZQSemaphoreUnlock(&MyProc->sem);
}

/* FATAL for a process that cannot sleep; the caller holds the mutex. */
void check_can_wait(LWLock *lock)
{
    if (MyProc == nullptr) {
        S_UNLOCK(&lock->mutex);
        elog(FATAL, "cannot wait without a ZQPROC structure");
    }
}

/*
 * The slow path of LWLockAcquire, entered holding the mutex of a lock that
 * is not free: queue up, sleep until a releaser takes us off the queue, and
 * compete again, until the lock is ours.  Returns holding the mutex, with the
 * number of semaphore posts absorbed that were meant for other waits.
 */
__attribute__((noinline)) int wait_for_lock(LWLock *lock, LWLockMode mode)
{
    ZQPROC *proc = MyProc;
    int extraWaits = 0;
    do {
        check_can_wait(lock);
        enqueue_waiter(lock, proc, mode, false);
        S_UNLOCK(&lock->mutex);

        extraWaits += sleep_until_dequeued(proc);

        S_LOCK(&lock->mutex);
        /* A woken waiter competing again lets releasers wake others. */
        lock->releaseOK = true;
    } while (!take_if_free(lock, mode));
    return extraWaits;
}

/* Wakes the waiters cut off the queue by a release, outside the mutex: each
 * flag is cleared before the posts, which go out a batch at a time. */
__attribute__((noinline)) void wake_waiters(ZQPROC *head)
{
    constexpr int batch = 32;
    ZQSemaphore *semas[batch];
    while (head != nullptr) {
        int n = 0;
        while (head != nullptr && n < batch) {
            ZQPROC *proc = head;
            head = proc->lwWaitLink;
            proc->lwWaitLink = nullptr;
            __atomic_store_n(&proc->lwWaiting, false, __ATOMIC_RELEASE);
            semas[n++] = &proc->sem;
        }
        ZQSemaphoreUnlockAll(semas, n);
    }
}

} // namespace

int NumLWLocks(void)
{
    /* The fixed ids, two per shared buffer, one per buffer of the four simple
     * LRU caches (8 each), and 4 spare. */
    return NumFixedLWLocks + 2 * NBuffers + 4 * 8 + 4;
}

Size LWLockShmemSize(void)
{
    /* Room for the two counters and for starting the array on a 16-byte
     * boundary. */
    return add_size(mul_size(Size(NumLWLocks()), sizeof(LWLock)), 24);
}

void CreateLWLocks(void)
{
    int numLocks = NumLWLocks();
    char *ptr = static_cast<char *>(ShmemAlloc(LWLockShmemSize()));
    if (ptr == nullptr)
        ereport(FATAL, (errcode(ERRCODE_OUT_OF_MEMORY), errmsg("out of shared memory")));

    /* A 16-byte boundary 12 to 24 bytes in, leaving the counters in front. */
    LWLockArray = reinterpret_cast<LWLock *>(TYPEALIGN_DOWN(16, ptr + 8) + 16);
    LWLockCounter = reinterpret_cast<int *>(LWLockArray) - 2;

    for (int id = 0; id < numLocks; id++) {
        LWLock *lock = &LWLockArray[id];
        SpinLockInit(&lock->mutex);
        lock->releaseOK = true;
        lock->exclusive = 0;
        lock->shared = 0;
        lock->head = nullptr;
        lock->tail = nullptr;
    }
    LWLockCounter[0] = NumFixedLWLocks;
    LWLockCounter[1] = numLocks;
    num_held_lwlocks = 0;
}

LWLockId LWLockAssign(void)
{
    SpinLockAcquire(ShmemLock);
    if (LWLockCounter[0] >= LWLockCounter[1]) {
        SpinLockRelease(ShmemLock);
        elog(ERROR, "no more LWLockIds available");
    }
    LWLockId result = LWLockId(LWLockCounter[0]++);
    SpinLockRelease(ShmemLock);
    return result;
}

void LWLockAcquire(LWLockId lockid, LWLockMode mode)
{
    LWLock *lock = get_lock(lockid);
    check_room_for_lock();

    /* Held off until the matching release. */
    HOLD_INTERRUPTS();

    S_LOCK(&lock->mutex);
    int extraWaits = take_if_free(lock, mode) ? 0 : wait_for_lock(lock, mode);
    S_UNLOCK(&lock->mutex);

    held_lwlocks[num_held_lwlocks++] = lockid;
    give_back_posts(extraWaits);
}

bool LWLockAcquireOrWait(LWLockId lockid, LWLockMode mode)
{
    LWLock *lock = get_lock(lockid);
    check_room_for_lock();

    HOLD_INTERRUPTS();
    S_LOCK(&lock->mutex);
    if (take_if_free(lock, mode)) {
        S_UNLOCK(&lock->mutex);
        held_lwlocks[num_held_lwlocks++] = lockid;
        return true;
    }
    check_can_wait(lock);
    enqueue_waiter(lock, MyProc, mode, true);
    S_UNLOCK(&lock->mutex);

    give_back_posts(sleep_until_dequeued(MyProc));
    RESUME_INTERRUPTS();
    return false;
}

bool LWLockConditionalAcquire(LWLockId lockid, LWLockMode mode)
{
    LWLock *lock = get_lock(lockid);
    check_room_for_lock();

    HOLD_INTERRUPTS();
    S_LOCK(&lock->mutex);
    bool taken = take_if_free(lock, mode);
    S_UNLOCK(&lock->mutex);

    if (!taken) {
        RESUME_INTERRUPTS();
        return false;
    }
    held_lwlocks[num_held_lwlocks++] = lockid;
    return true;
}

void LWLockRelease(LWLockId lockid)
{
    LWLock *lock = get_lock(lockid);

    /* Most likely the most recently taken one; else close the gap. */
    if (num_held_lwlocks > 0 && held_lwlocks[num_held_lwlocks - 1] == lockid) {
        num_held_lwlocks--;
    } else {
        int i;
        for (i = num_held_lwlocks; --i >= 0;)
            if (held_lwlocks[i] == lockid)
                break;
        if (i < 0)
            elog(ERROR, "lock %d is not held", int(lockid));
        num_held_lwlocks--;
        for (; i < num_held_lwlocks; i++)
            held_lwlocks[i] = held_lwlocks[i + 1];
    }

    S_LOCK(&lock->mutex);
    Assert(holders_allowed(lock));
    if (lock->exclusive > 0) {
        lock->exclusive = 0;
    } else {
        Assert(lock->shared > 0);
        lock->shared--;
    }
    ZQPROC *head = nullptr;
    if (lock->head != nullptr && lock->exclusive == 0 && lock->shared == 0 && lock->releaseOK)
        head = dequeue_wakeable(lock);
    S_UNLOCK(&lock->mutex);

    if (head != nullptr)
        wake_waiters(head);

    RESUME_INTERRUPTS();
}

void LWLockReleaseAll(void)
{
    while (num_held_lwlocks > 0) {
        /* Balances the resume of LWLockRelease: each acquisition already
         * held interrupts off once. */
        HOLD_INTERRUPTS();
        LWLockRelease(held_lwlocks[num_held_lwlocks - 1]);
    }
}

bool LWLockHeldByMe(LWLockId lockid)
{
    /* From the most recently taken: the lock an assertion asks about is
     * most often the last one its caller took. */
    for (int i = num_held_lwlocks; --i >= 0;)
        if (held_lwlocks[i] == lockid)
            return true;
    return false;
}

bool LWLockHeldByMeInMode(LWLockId lockid, LWLockMode mode)
{
    if (!LWLockHeldByMe(lockid))
        return false;
    /* While we hold the lock nobody else changes its exclusive flag: it is
     * 1 exactly when our hold is exclusive. */
    const volatile LWLock *lock = get_lock(lockid);
    return (lock->exclusive != 0) == (mode == LW_EXCLUSIVE);
}
