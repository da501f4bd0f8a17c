/*
 * The heavyweight lock manager: locks of transactions (and sessions) on
 * database objects named by a LockTag, in eight modes with a fixed conflict
 * table, held until transaction end unless released earlier.
 *
 * Shared state, per lock method, guarded by the method's master lock
 * (LockManagerLock for both methods):
 * - a LockObject per locked object: which modes are granted and awaited,
 *   the requested and granted count of every mode, its ProcLocks and its
 *   queue of waiting process records;
 * - a ProcLock per (object, process): the modes the process holds; it
 *   exists while the process holds or awaits some mode of the object.
 * Each process also keeps a LocalLock per (tag, mode) it holds or asked for,
 * counting its holds per resource owner, so that a repeated request or a
 * release that leaves other holds touches no shared memory.
 *
 * Conflicting requests queue in shared memory and sleep (ProcSleep in
 * proc.h); a newcomer never overtakes a waiter whose mode conflicts with
 * its own.  A process that has waited deadlock_timeout runs the deadlock
 * check (deadlock.cpp) on itself.  The master lock is never held while a
 * process sleeps.
 */
#ifndef ZQ_STORAGE_LMGR_LOCK_H
#define ZQ_STORAGE_LMGR_LOCK_H

#include "server/foundation/resowner.h"
#include "server/foundation/stringinfo.h"
#include "server/storage/lwlock.h"
#include "server/storage/proc.h"

/* Setting max_locks_per_transaction. */
extern int max_locks_per_xact;

/* Lock modes, 1..8; a set of modes is a mask with bit n for mode n. */
typedef int LockMode;
typedef int LockMask;

#define NoLock 0
#define AccessShareLock 1          /* SELECT */
#define RowShareLock 2             /* SELECT FOR UPDATE/SHARE */
#define RowExclusiveLock 3         /* INSERT, UPDATE, DELETE */
#define ShareUpdateExclusiveLock 4 /* VACUUM (non-full) */
#define ShareLock 5                /* CREATE INDEX */
#define ShareRowExclusiveLock 6    /* like EXCLUSIVE, but allows ROW SHARE */
#define ExclusiveLock 7            /* blocks ROW SHARE, i.e. SELECT FOR UPDATE */
#define AccessExclusiveLock 8      /* ALTER TABLE, DROP TABLE, VACUUM FULL */

#define MAX_LOCKMODES 10
#define LOCKBIT_ON(lockmode) (1 << (lockmode))
#define LOCKBIT_OFF(lockmode) (~(1 << (lockmode)))

/* Lock method ids: 0 invalid, 1 the default method, 2 user locks (a second
 * name for the same tables). */
typedef uint16 LockMethodId;
#define MAX_LOCK_METHODS 3
#define INVALID_LOCKMETHOD 0
#define DEFAULT_LOCKMETHOD 1
#define USER_LOCKMETHOD 2
#define LockMethodIsValid(lockmethodid) ((lockmethodid) != INVALID_LOCKMETHOD)

/* The shared description of a lock method ("%s (lock method table)"). */
typedef struct LockMethodData {
    LWLockId masterLock;
    int32 numLockModes;
    LockMask conflictTab[MAX_LOCKMODES]; /* entry m: the modes m conflicts with */
} LockMethodData;

typedef LockMethodData *LockMethod;

/* The conflict table of the default method. */
extern const LockMask LockConflicts[MAX_LOCKMODES];

/* What is locked: 16 bytes compared byte by byte.  The kinds and their
 * fields are in lmgr.h; the method byte is set by the lock manager. */
typedef struct LockTag {
    uint32 locktag_field1;
    uint32 locktag_field2;
    uint32 locktag_field3;
    uint16 locktag_field4;
    uint8 locktag_type;
    uint8 locktag_lockmethodid;
} LockTag;
static_assert(sizeof(LockTag) == 16);

/* One locked object (shared hash "%s (lock hash)", key = tag). */
typedef struct LockObject {
    LockTag tag;
    LockMask grantMask;             /* modes granted to someone */
    LockMask waitMask;              /* modes some queued process waits for */
    SHMQueue procLocks;             /* its ProcLocks */
    ProcQueue waitProcs;            /* records waiting for it */
    int32 requested[MAX_LOCKMODES]; /* per mode: granted + awaited */
    int32 nRequested;
    int32 granted[MAX_LOCKMODES];
    int32 nGranted;
} LockObject;

/* Key of a ProcLock: the object and the process record, as offsets. */
typedef struct ProcLockTag {
    ShmemOffset lock;
    ShmemOffset proc;
} ProcLockTag;

/* One process's holds on one object (shared hash "%s (proclock hash)"). */
typedef struct ProcLock {
    ProcLockTag tag;
    LockMask holdMask;    /* modes held */
    LockMask releaseMask; /* modes to release (bulk release only) */
    SHMQueue lockLink;    /* in the object's list */
    SHMQueue procLink;    /* in the process's list */
} ProcLock;

/* Key of a LocalLock: zeroed before it is filled (compared byte by byte). */
typedef struct LocalLockTag {
    LockTag lock;
    LockMode mode;
} LocalLockTag;

/* Holds of one resource owner (null: a session lock). */
typedef struct LocalLockOwner {
    ResourceOwner owner;
    int32 nLocks;
} LocalLockOwner;

/* This process's holds of one (tag, mode) (local hash "%s (locallock hash)"). */
typedef struct LocalLock {
    LocalLockTag tag;
    LockObject *lock;   /* null until known */
    ProcLock *proclock; /* null until known */
    bool isTempObject;
    int32 nLocks; /* holds of all owners */
    int32 numLockOwners;
    int32 maxLockOwners;
    LocalLockOwner *lockOwners; /* in TopMemoryContext */
} LocalLock;

#define LOCALLOCK_LOCKMETHOD(llock) ((llock).tag.lock.locktag_lockmethodid)

typedef enum LockAcquireResult {
    LOCKACQUIRE_NOT_AVAIL = 0, /* only when told not to wait */
    LOCKACQUIRE_OK = 1,
    LOCKACQUIRE_ALREADY_HELD = 2 /* counted locally */
} LockAcquireResult;

/* A snapshot of the proclock table, for the lock status view. */
typedef struct LockData {
    int nelements;
    ShmemOffset *proclockaddrs;
    ProcLock *proclocks;
    ZQPROC *procs;
    LockObject *locks;
} LockData;

/* Process-local tables, indexed by lock method id. */
extern LockMethod LockMethods[MAX_LOCK_METHODS];
extern DynaHashTable *LockMethodLockHash[MAX_LOCK_METHODS];
extern DynaHashTable *LockMethodProcLockHash[MAX_LOCK_METHODS];
extern DynaHashTable *LockMethodLocalHash[MAX_LOCK_METHODS];
extern int NumLockMethods;

Size LockShmemSize(void);
void InitLocks(void);
LockMethodId LockMethodTableInit(const char *tabName, const LockMask *conflictsP, int numModes);
LockMethodId LockMethodTableRename(LockMethodId lockmethodid);
LockMethod GetLocksMethodTable(const LockObject *lock);

LockAcquireResult LockAcquire(LockMethodId lockmethodid, LockTag *locktag, bool isTempObject,
                              LockMode lockmode, bool sessionLock, bool dontWait);
bool LockRelease(LockMethodId lockmethodid, LockTag *locktag, LockMode lockmode, bool sessionLock);
/* Whether this process holds the lock in the mode (for assertions). */
bool LockHeldByMe(LockMethodId lockmethodid, LockTag *locktag, LockMode lockmode);
/* Every lock of the method; with allLocks false session locks survive. */
void LockReleaseAll(LockMethodId lockmethodid, bool allLocks);
/* Resource owner release: at subtransaction abort and commit. */
void LockReleaseCurrentOwner(void);
void LockReassignCurrentOwner(void);

/* Used by the lock waits (proc.cpp) and the deadlock check; the caller
 * holds the master lock. */
int LockCheckConflicts(LockMethod lockMethodTable, LockMode lockmode, LockObject *lock,
                       ProcLock *proclock, ZQPROC *proc);
void GrantLock(LockObject *lock, ProcLock *proclock, LockMode lockmode);
void GrantAwaitedLock(void);
void RemoveFromWaitQueue(ZQPROC *proc);

/* Two-phase commit hooks (lock_twophase.cpp): PREPARE hands the locks to
 * the prepared transaction's process record; the state file's records take
 * them again at start-up and release them when it is finished. */
void AtPrepare_Locks(void);
void PostPrepare_Locks(TransactionId xid);
void lock_twophase_recover(TransactionId xid, uint16 info, void *recdata, uint32 len);
void lock_twophase_postcommit(TransactionId xid, uint16 info, void *recdata, uint32 len);
void lock_twophase_postabort(TransactionId xid, uint16 info, void *recdata, uint32 len);

LockData *GetLockStatusData(void);
const char *GetLockmodeName(LockMode mode);

/* Deadlock detection (deadlock.cpp). */
/* Work space of the check, made once per process record owner
 * (InitProcess) and given back when it leaves shared memory (ProcKill). */
void InitDeadLockChecking(void);
void EndDeadLockChecking(void);
/* True: a deadlock through proc exists (the caller fails the wait); false:
 * none, possibly after reordering wait queues and waking processes.  The
 * caller holds LockManagerLock exclusive. */
bool DeadLockCheck(ZQPROC *proc);
/* Raises "deadlock detected" for the cycle recorded last. */
[[noreturn]] void DeadLockReport(void);
void RememberSimpleDeadLock(ZQPROC *proc1, LockMode lockmode, LockObject *lock, ZQPROC *proc2);
/* Appends the report text of a tag ("relation %u of database %u", ...). */
void DescribeLockTag(StringInfo buf, const LockTag *locktag);

#endif
