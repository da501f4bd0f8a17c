/*
 * System V semaphores: the pool of sets made by the creator, and the
 * operations on one semaphore.  See zq_sema.h for the design.
 *
 * Invariants: numSemaSets <= maxSemaSets; sets are only created by the
 * process that called ZQReserveSemaphores, before any child exists, so the
 * pool bookkeeping needs no lock.
 */
#include "server/process/zq_sema.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <sys/ipc.h>
#include <sys/sem.h>
#include <unistd.h>

#include "server/foundation/elog.h"
#include "server/foundation/miscadmin.h"
#include "server/storage/ipc.h"

namespace
{
void ReleaseSemaphores(int status, Datum arg);
} // namespace

namespace {

typedef key_t IpcSemaphoreKey;
typedef int IpcSemaphoreId;

constexpr int IPCProtection = 0600;
/* IPC_CREAT | IPC_EXCL | 0600 as the failure detail prints it. */
constexpr int IPCCreateFlags = IPC_CREAT | IPC_EXCL | IPCProtection;

/* The creator's pool. */
IpcSemaphoreId *mySemaSets = nullptr;
int numSemaSets = 0;
int maxSemaSets = 0;
IpcSemaphoreKey nextSemaKey = 0;
int nextSemaNumber = ZQ_SEMAS_PER_SET;

/* The semaphore a sleep that allows interrupts is waiting on, for
 * ZQSemaphoreInterruptWait. */
ZQSemaphore *volatile interruptibleSema = nullptr;

union semun {
    int val;
    struct semid_ds *buf;
    unsigned short *array;
};

IpcSemaphoreId InternalIpcSemaphoreCreate(IpcSemaphoreKey semKey, int numSems)
{
    int semId = semget(semKey, numSems, IPCCreateFlags);
    if (semId < 0) {
        /* Taken by someone else: the caller tries the next key. */
        if (errno == EEXIST || errno == EACCES || errno == EIDRM)
            return -1;
        int saved_errno = errno;
        ereport(FATAL,
                (errmsg("could not create semaphores: %m"),
                 errdetail("Failed system call was semget(%lu, %d, 0%o).", (unsigned long)semKey,
                           numSems, IPCCreateFlags),
                 (saved_errno == ENOSPC)
                     ? errhint("This error does *not* mean that you have run out of disk space.\n"
                               "It occurs when either the system limit for the maximum number of "
                               "semaphore sets (SEMMNI), or the system wide maximum number of "
                               "semaphores (SEMMNS), would be exceeded.  You need to raise the "
                               "respective kernel parameter.  Alternatively, reduce ZequantoDB's "
                               "consumption of semaphores by reducing its max_connections "
                               "parameter (currently %d).\n"
                               "The ZequantoDB documentation contains more information about "
                               "configuring your system for ZequantoDB.",
                               MaxBackends)
                     : 0));
    }
    return semId;
}

void IpcSemaphoreInitialize(IpcSemaphoreId semId, int semNum, int value)
{
    union semun semun;
    semun.val = value;
    if (semctl(semId, semNum, SETVAL, semun) < 0) {
        int saved_errno = errno;
        ereport(FATAL,
                (errmsg_internal("semctl(%d, %d, SETVAL, %d) failed: %m", semId, semNum, value),
                 (saved_errno == ERANGE)
                     ? errhint("You possibly need to raise your kernel's SEMVMX value to be at "
                               "least %d.  Look into the ZequantoDB documentation for details.",
                               value)
                     : 0));
    }
}

void IpcSemaphoreKill(IpcSemaphoreId semId)
{
    union semun semun;
    semun.val = 0;
    if (semctl(semId, 0, IPC_RMID, semun) < 0)
        elog(LOG, "semctl(%d, 0, IPC_RMID, ...) failed: %m", semId);
}

/* One semop of one operation, retried after EINTR.  Returns false only for
 * a non-blocking decrement that found the value at 0. */
bool sema_op(ZQSemaphore *sema, short delta, short flags)
{
    struct sembuf sops;
    sops.sem_op = delta;
    sops.sem_flg = flags;
    sops.sem_num = (unsigned short)sema->semNum;
    int errStatus;
    do {
        errStatus = semop(sema->semId, &sops, 1);
    } while (errStatus < 0 && errno == EINTR);
    if (errStatus < 0) {
        if ((flags & IPC_NOWAIT) && errno == EAGAIN)
            return false;
        ereport(FATAL, (errmsg_internal("semop(id=%d) failed: %m", sema->semId)));
    }
    return true;
}

/* Is the set under this key a stale one of ours that may be removed? */
bool set_is_stale(IpcSemaphoreId semId, int numSems)
{
    if (IpcSemaphoreGetValue(semId, numSems) != ZQ_SEMA_MAGIC)
        return false; /* not a set of this server kind */
    pid_t creatorPID = IpcSemaphoreGetLastPID(semId, numSems);
    if (creatorPID <= 0)
        return false;
    if (creatorPID != getpid()) {
        if (kill(creatorPID, 0) == 0 || errno != ESRCH)
            return false; /* the creator lives (or we cannot tell) */
    }
    return true;
}

/* Creates one set of numSems usable semaphores plus the marker, under the
 * first free key from nextSemaKey + 1 on, recycling stale sets. */
IpcSemaphoreId IpcSemaphoreCreate(int numSems)
{
    IpcSemaphoreId semId;
    for (nextSemaKey++;; nextSemaKey++) {
        semId = InternalIpcSemaphoreCreate(nextSemaKey, numSems + 1);
        if (semId >= 0)
            break;

        semId = semget(nextSemaKey, numSems + 1, 0);
        if (semId < 0 || !set_is_stale(semId, numSems))
            continue;

        union semun semun;
        semun.val = 0;
        if (semctl(semId, 0, IPC_RMID, semun) < 0)
            continue;
        semId = InternalIpcSemaphoreCreate(nextSemaKey, numSems + 1);
        if (semId >= 0)
            break;
    }

    /* The marker ends at 537 through a post of ours, so its last-operation
     * pid names this process as the creator. */
    IpcSemaphoreInitialize(semId, numSems, ZQ_SEMA_MAGIC - 1);
    ZQSemaphore marker = {semId, numSems};
    ZQSemaphoreUnlock(&marker);
    return semId;
}

} // namespace

int IpcSemaphoreGetValue(int semId, int semNum)
{
    union semun semun;
    semun.val = 0;
    return semctl(semId, semNum, GETVAL, semun);
}

pid_t IpcSemaphoreGetLastPID(int semId, int semNum)
{
    union semun semun;
    semun.val = 0;
    return semctl(semId, semNum, GETPID, semun);
}

void ZQReserveSemaphores(int maxSemas, int port)
{
    maxSemaSets = (maxSemas + ZQ_SEMAS_PER_SET - 1) / ZQ_SEMAS_PER_SET;
    mySemaSets = static_cast<IpcSemaphoreId *>(malloc(Max(maxSemaSets, 1) * sizeof(IpcSemaphoreId)));
    if (mySemaSets == nullptr)
        elog(PANIC, "out of memory");
    numSemaSets = 0;
    nextSemaKey = IpcSemaphoreKey(port) * 1000;
    nextSemaNumber = ZQ_SEMAS_PER_SET;
    on_shmem_exit(ReleaseSemaphores, 0);
}

namespace
{

/* Shared-memory exit callback of the creator: removes every set it made. */
void ReleaseSemaphores(int, Datum)
{
    for (int i = 0; i < numSemaSets; i++)
        IpcSemaphoreKill(mySemaSets[i]);
    free(mySemaSets);
    mySemaSets = nullptr;
    numSemaSets = 0;
    maxSemaSets = 0;
}

} // namespace

void ZQSemaphoreCreate(ZQSemaphore *sema)
{
    if (nextSemaNumber >= ZQ_SEMAS_PER_SET) {
        if (numSemaSets >= maxSemaSets)
            elog(PANIC, "too many semaphores created");
        mySemaSets[numSemaSets] = IpcSemaphoreCreate(ZQ_SEMAS_PER_SET);
        numSemaSets++;
        nextSemaNumber = 0;
    }
    sema->semId = mySemaSets[numSemaSets - 1];
    sema->semNum = nextSemaNumber++;
    IpcSemaphoreInitialize(sema->semId, sema->semNum, 1);
}

void ZQSemaphoreReset(ZQSemaphore *sema)
{
    IpcSemaphoreInitialize(sema->semId, sema->semNum, 0);
}

void ZQSemaphoreLock(ZQSemaphore *sema, bool interruptOK)
{
    struct sembuf sops;
    sops.sem_op = -1;
    sops.sem_flg = 0;
    sops.sem_num = (unsigned short)sema->semNum;

    int errStatus;
    do {
        /*
         * A handler that runs from here on posts this semaphore while
         * ImmediateInterruptOK is set, so a flag raised after the check
         * below still ends the sleep.  ProcessInterrupts clears
         * ImmediateInterruptOK before it raises an error, which makes the
         * pointer left behind by such an exit harmless.
         */
        interruptibleSema = interruptOK ? sema : nullptr;
        ImmediateInterruptOK = interruptOK;
        CHECK_FOR_INTERRUPTS();
        /* Servicing may itself have slept (the deadlock check waits for a
         * lightweight lock), which leaves both cleared: set them again and
         * look at the flags once more before sleeping. */
        if (interruptOK && !ImmediateInterruptOK) {
            errStatus = -1;
            errno = EINTR;
            continue;
        }
        errStatus = semop(sema->semId, &sops, 1);
        ImmediateInterruptOK = false;
        interruptibleSema = nullptr;
    } while (errStatus < 0 && errno == EINTR);

    if (errStatus < 0)
        ereport(FATAL, (errmsg_internal("semop(id=%d) failed: %m", sema->semId)));
}

void ZQSemaphoreUnlock(ZQSemaphore *sema)
{
    sema_op(sema, 1, 0);
}

void ZQSemaphoreUnlockAll(ZQSemaphore *const *semas, int n)
{
    struct sembuf sops[ZQ_SEMAS_PER_SET];
    int i = 0;
    while (i < n) {
        int semId = semas[i]->semId;
        int nsops = 0;
        for (; i < n && semas[i]->semId == semId && nsops < ZQ_SEMAS_PER_SET; i++) {
            sops[nsops].sem_op = 1;
            sops[nsops].sem_flg = 0;
            sops[nsops].sem_num = (unsigned short)semas[i]->semNum;
            nsops++;
        }
        int errStatus;
        do {
            errStatus = semop(semId, sops, size_t(nsops));
        } while (errStatus < 0 && errno == EINTR);
        if (errStatus < 0)
            ereport(FATAL, (errmsg_internal("semop(id=%d) failed: %m", semId)));
    }
}

bool ZQSemaphoreTryLock(ZQSemaphore *sema)
{
    return sema_op(sema, -1, IPC_NOWAIT);
}

void ZQSemaphoreInterruptWait(void)
{
    ZQSemaphore *sema = interruptibleSema;
    if (sema == nullptr || !ImmediateInterruptOK)
        return;
    int save_errno = errno;
    struct sembuf sops;
    sops.sem_op = 1;
    sops.sem_flg = 0;
    sops.sem_num = (unsigned short)sema->semNum;
    (void)semop(sema->semId, &sops, 1);
    errno = save_errno;
}
