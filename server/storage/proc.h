/*
 * Process records, sleeping and the interval timer.
 *
 * Every backend owns one ZQPROC in shared memory from InitProcess until its
 * shared-memory exit (ProcKill); through it other processes see its
 * transaction id and snapshot horizon (the process array), the lock it waits
 * for (the lock manager), and wake it by posting its semaphore.  The records
 * are made once by InitProcGlobal and kept on a free list; two more
 * ("DummyProcs") serve the auxiliary processes and are never in the process
 * array.
 *
 * Fields that other processes read without a lock (xid, xmin, the
 * subtransaction cache, lwWaiting) are written and read with relaxed atomic
 * stores and loads of single 32-bit words.
 *
 * Heavyweight-lock waits: a process that must wait is queued in the lock's
 * wait queue (its own record is the queue element) by ProcSleep, under the
 * lock method's master lock, and sleeps without it.  Whoever grants it the
 * lock (ProcLockWakeup, ProcWakeup) unlinks it, sets its wait status and
 * the lock's grant state, and then posts its semaphore, so the woken process
 * finds everything done.  The sleep is a loop: a post that finds the
 * process still queued was meant for something else, and it sleeps again.
 *
 * One real-time interval timer serves both the deadlock check of a lock wait
 * and the statement timeout.  Its signal handler only raises SigAlarmPending
 * (and InterruptPending, and ends an interruptible semaphore sleep); the work
 * runs in normal code in ProcessSigAlarm, which ProcessInterrupts calls and
 * which lock waits call themselves when they wake with the flag raised.  A
 * cancel or termination request serviced while waiting for a lock leaves the
 * wait first (LockWaitCancel).
 */
#ifndef ZQ_STORAGE_PROC_H
#define ZQ_STORAGE_PROC_H

#include <csignal>

#include "server/process/zq_sema.h"
#include "server/storage/shmem.h"

struct LockMethodData;
struct LockObject;
struct ProcLock;

/* Subtransaction ids a backend publishes beyond its top-level xid. */
#define ZQPROC_MAX_CACHED_SUBXIDS 64

typedef struct XidCache {
    bool overflowed; /* some running subtransaction ids are not listed */
    int nxids;
    TransactionId xids[ZQPROC_MAX_CACHED_SUBXIDS];
} XidCache;

/* Results of a heavyweight-lock wait. */
#define STATUS_OK 0
#define STATUS_WAITING (-1)
#define STATUS_ERROR (-1)
#define STATUS_FOUND 1

typedef struct ZQPROC {
    /* Must be first: a lock's wait queue links the records themselves; the
     * next link also chains the free list. */
    SHMQueue links;
    ZQSemaphore sem;        /* the one semaphore this process sleeps on */
    int waitStatus;         /* STATUS_OK or STATUS_WAITING/ERROR */
    TransactionId xid;      /* top-level transaction, 0 when none */
    TransactionId xmin;     /* oldest xid running at its first snapshot */
    int pid;                /* 0 for a free dummy record */
    Oid databaseId;
    Oid roleId;
    bool lwWaiting;         /* queued for a lightweight lock */
    bool lwExclusive;       /* wants it in exclusive mode */
    bool lwWaitOnly;        /* waits only for its release (LWLockAcquireOrWait) */
    struct ZQPROC *lwWaitLink;
    struct LockObject *waitLock;   /* heavyweight lock waited for, or null */
    struct ProcLock *waitProcLock; /* its per-process entry */
    int waitLockMode;              /* mode waited for */
    int heldLocks;                 /* modes already held on waitLock */
    SHMQueue procLocks;            /* this process's ProcLocks */
    XidCache subxids;
} ZQPROC;

/* The header "Proc Header". */
typedef struct PROC_HDR {
    ShmemOffset freeProcs;  /* first free record, INVALID_OFFSET if none */
    int spins_per_delay;    /* shared spin-count estimate */
} PROC_HDR;

/* A wait queue inside a heavyweight lock. */
typedef struct ProcQueue {
    SHMQueue links;
    int size;
} ProcQueue;

#define NUM_DUMMY_PROCS 2
#define DUMMY_PROC_DEFAULT 0  /* startup and other bootstrap-mode processes */
#define DUMMY_PROC_BGWRITER 1 /* background writer */

extern ZQPROC *MyProc;

/* Settings: deadlock_timeout (ms). */
extern int DeadlockTimeout;

/* Set when the statement timer (not a user) asked for the cancel in
 * progress; read by ProcessInterrupts. */
extern bool cancel_from_timeout;

/* Raised by handle_sig_alarm; cleared by ProcessSigAlarm. */
extern volatile sig_atomic_t SigAlarmPending;

int ProcGlobalSemas(void);
Size ProcGlobalShmemSize(void);
void InitProcGlobal(void);
void InitProcess(void);
void InitDummyProcess(int proctype);
bool HaveNFreeProcs(int n);
void ProcQueueInit(ProcQueue *queue);

void ProcWaitForSignal(void);
void ProcCancelWaitForSignal(void);
void ProcSendSignal(int pid);

/* Heavyweight-lock waits; the caller holds the lock method's master lock,
 * which ProcSleep releases while asleep and holds again on return.
 * ProcSleep returns STATUS_OK when granted, STATUS_ERROR on a deadlock. */
int ProcSleep(struct LockMethodData *lockMethodTable, int lockmode, struct LockObject *lock,
              struct ProcLock *proclock);
/* Grants, in queue order, what can be granted of the lock's wait queue. */
void ProcLockWakeup(struct LockMethodData *lockMethodTable, struct LockObject *lock);
/* Leaves a lock wait after an error or cancel; false if not waiting. */
bool LockWaitCancel(void);
/* At transaction end: every lock, session locks too unless isCommit. */
void ProcReleaseLocks(bool isCommit);

bool enable_sig_alarm(int delayms, bool is_statement_timeout);
bool disable_sig_alarm(bool is_statement_timeout);
void handle_sig_alarm(int signo);
/* The normal-code half of the timer: runs the deadlock check when the
 * deadlock timer was due and tests the statement timeout (which, when
 * reached, raises a query cancel with cancel_from_timeout set). */
void ProcessSigAlarm(void);

#endif
