/*
 * The heavyweight lock manager (see lock.h).
 *
 * Invariants of a LockObject, under its method's master lock:
 * - granted[m] <= requested[m] for every mode m, and the totals are the sums;
 * - bit m is in grantMask iff granted[m] > 0;
 * - bit m is in waitMask while some queued process waits for m (it is
 *   cleared when granted[m] reaches requested[m]);
 * - the object exists exactly while nRequested > 0.
 * A ProcLock exists while its process holds (holdMask) or awaits some mode
 * of the object, and is linked into the object's and the process's lists.
 * A LocalLock with nLocks > 0 has both addresses set and its owners' counts
 * add up to nLocks; one with nLocks == 0 is a leftover of a request that
 * failed (lack of shared memory, deadlock, cancel) and is never dereferenced.
 */
#include "server/storage/lmgr/lock.h"

#include <cstdio>

#include "server/foundation/elog.h"
#include "server/foundation/memutils.h"
#include "server/foundation/miscadmin.h"
#include "server/foundation/palloc_typed.h"
#include "server/foundation/ps_status.h"
#include "server/storage/lmgr/lock_internal.h"
#include "server/storage/shmem.h"
#include "server/transam/twophase.h"

// Keeps locks at two levels. A process-local LocalLock per tag and mode counts holds by resource
// owner, while the shared LockObject and ProcLock record each mode once per process and change
// under the master lock. LockAcquire settles repeated requests locally; a first request is counted
// in shared memory and then granted, refused or put to sleep. LockRelease goes the other way and
// touches shared memory when the last local hold goes, waking waiters through CleanUpLock. The
// methods must be registered by LockMethodTableInit before any of this works.
int max_locks_per_xact = 64;

// Row m lists the modes that conflict with mode m. The table must stay symmetric, since
// LockAcquire looks at the row of the requested mode and UnGrantLock at the row of the released
// one; a bit set on one side alone would lose wakeups or grant conflicting locks.
constexpr LockMask LockConflicts[MAX_LOCKMODES] = {
    0,
    /* AccessShareLock */
    LOCKBIT_ON(AccessExclusiveLock),
    /* RowShareLock */
    LOCKBIT_ON(ExclusiveLock) | LOCKBIT_ON(AccessExclusiveLock),
    /* RowExclusiveLock */
    LOCKBIT_ON(ShareLock) | LOCKBIT_ON(ShareRowExclusiveLock) | LOCKBIT_ON(ExclusiveLock) |
        LOCKBIT_ON(AccessExclusiveLock),
    /* ShareUpdateExclusiveLock */
    LOCKBIT_ON(ShareUpdateExclusiveLock) | LOCKBIT_ON(ShareLock) |
        LOCKBIT_ON(ShareRowExclusiveLock) | LOCKBIT_ON(ExclusiveLock) |
        LOCKBIT_ON(AccessExclusiveLock),
    /* ShareLock */
    LOCKBIT_ON(RowExclusiveLock) | LOCKBIT_ON(ShareUpdateExclusiveLock) |
        LOCKBIT_ON(ShareRowExclusiveLock) | LOCKBIT_ON(ExclusiveLock) |
        LOCKBIT_ON(AccessExclusiveLock),
    /* ShareRowExclusiveLock */
    LOCKBIT_ON(RowExclusiveLock) | LOCKBIT_ON(ShareUpdateExclusiveLock) | LOCKBIT_ON(ShareLock) |
        LOCKBIT_ON(ShareRowExclusiveLock) | LOCKBIT_ON(ExclusiveLock) |
        LOCKBIT_ON(AccessExclusiveLock),
    /* ExclusiveLock */
    LOCKBIT_ON(RowShareLock) | LOCKBIT_ON(RowExclusiveLock) | LOCKBIT_ON(ShareUpdateExclusiveLock) |
        LOCKBIT_ON(ShareLock) | LOCKBIT_ON(ShareRowExclusiveLock) | LOCKBIT_ON(ExclusiveLock) |
        LOCKBIT_ON(AccessExclusiveLock),
    /* AccessExclusiveLock */
    LOCKBIT_ON(AccessShareLock) | LOCKBIT_ON(RowShareLock) | LOCKBIT_ON(RowExclusiveLock) |
        LOCKBIT_ON(ShareUpdateExclusiveLock) | LOCKBIT_ON(ShareLock) |
        LOCKBIT_ON(ShareRowExclusiveLock) | LOCKBIT_ON(ExclusiveLock) |
        LOCKBIT_ON(AccessExclusiveLock),
    0,
};

static_assert(LockConflicts[AccessShareLock] == 0x100);
static_assert(LockConflicts[RowShareLock] == 0x180);
static_assert(LockConflicts[RowExclusiveLock] == 0x1E0);
static_assert(LockConflicts[ShareUpdateExclusiveLock] == 0x1F0);
// Bit m stands for mode m, so 0x1D8 is bits 3, 4, 6, 7 and 8. Bit 5, ShareLock itself, is absent,
// which lets share holders coexist.
static_assert(LockConflicts[ShareLock] == 0x1D8);
static_assert(LockConflicts[ShareRowExclusiveLock] == 0x1F8);
static_assert(LockConflicts[ExclusiveLock] == 0x1FC);
static_assert(LockConflicts[AccessExclusiveLock] == 0x1FE);

// Indexed by lock method id, like the three hash arrays below. Two ids may point to the same
// method and tables, see LockMethodTableRename.
LockMethod LockMethods[MAX_LOCK_METHODS];
DynaHashTable *LockMethodLockHash[MAX_LOCK_METHODS];
DynaHashTable *LockMethodProcLockHash[MAX_LOCK_METHODS];
DynaHashTable *LockMethodLocalHash[MAX_LOCK_METHODS];
// The next free id, not a plain count: slot 0 stays empty once InitLockTable has started it at 1.
int NumLockMethods = 0;

namespace zq_lockmgr
{

LockMethod lock_method_or_error(LockMethodId lockmethodid)
{
    if (lockmethodid >= MAX_LOCK_METHODS || LockMethods[lockmethodid] == nullptr)
        elog(ERROR, "unrecognized lock method: %d", int(lockmethodid));
    return LockMethods[lockmethodid];
}

namespace
{

/* Releases the master lock and raises "out of shared memory". */
[[noreturn]] void out_of_lock_memory(LWLockId masterLock)
{
    // Has to come before ereport, which does not return.
    LWLockRelease(masterLock);
    ereport(ERROR, (errcode(ERRCODE_OUT_OF_MEMORY), errmsg("out of shared memory"),
                    errhint("You may need to increase max_locks_per_transaction.")));
}

/* Removes a process-local entry (and frees its owner array). */
void RemoveLocalLock(LocalLock *locallock)
{
    if (locallock->lockOwners != nullptr)
        pfree(locallock->lockOwners);
    locallock->lockOwners = nullptr;
    // A missing entry is a WARNING here because the table is private to the process; for the
    // shared tables the same finding is a PANIC.
    if (hash_search(LockMethodLocalHash[LOCALLOCK_LOCKMETHOD(*locallock)], &locallock->tag,
                    HASHACTION_REMOVE, nullptr) == nullptr)
        elog(WARNING, "locallock table corrupted");
}

/* Finds or makes the LockObject of the tag; null when shared memory is
 * exhausted.  Caller holds the master lock. */
LockObject *find_or_make_lock(LockMethodId lockmethodid, const LockTag *locktag)
{
    bool found;
    // HASHACTION_ENTER_NULL gives null on a full table instead of raising, so that the caller can
    // first undo its work and let go of the master lock.
    LockObject *lock = static_cast<LockObject *>(
        hash_search(LockMethodLockHash[lockmethodid], locktag, HASHACTION_ENTER_NULL, &found));
    // An object that was found carries live counts and queues and must not be reset. A new one
    // starts with nRequested 0, by which CountLockRequest recognises it if the next step fails.
    if (lock != nullptr && !found) {
        lock->grantMask = 0;
        lock->waitMask = 0;
        SHMQueueInit(&lock->procLocks);
        ProcQueueInit(&lock->waitProcs);
        lock->nRequested = 0;
        lock->nGranted = 0;
        memset(lock->requested, 0, sizeof(lock->requested));
        memset(lock->granted, 0, sizeof(lock->granted));
    }
    return lock;
}

} // namespace

/* Finds or makes proc's ProcLock on lock; null when shared memory is
 * exhausted.  Caller holds the master lock. */
ProcLock *find_or_make_proclock(LockMethodId lockmethodid, LockObject *lock, ZQPROC *proc)
{
    ProcLockTag proclocktag;
    // The key is hashed and compared as raw bytes, so any padding has to be zero as well.
    memset(&proclocktag, 0, sizeof(proclocktag));
    proclocktag.lock = MAKE_OFFSET(lock);
    proclocktag.proc = MAKE_OFFSET(proc);
    bool found;
    ProcLock *proclock = static_cast<ProcLock *>(hash_search(
        LockMethodProcLockHash[lockmethodid], &proclocktag, HASHACTION_ENTER_NULL, &found));
    if (proclock != nullptr && !found) {
        proclock->holdMask = 0;
        proclock->releaseMask = 0;
        SHMQueueElemInit(&proclock->lockLink);
        SHMQueueElemInit(&proclock->procLink);
        // The entry now sits in two lists, the object's and the process's; remove_proclock has to
        // take it out of both.
        SHMQueueInsertBefore(&lock->procLocks, &proclock->lockLink);
        SHMQueueInsertBefore(&proc->procLocks, &proclock->procLink);
    }
    return proclock;
}

void remove_proclock(LockMethodId lockmethodid, ProcLock *proclock)
{
    // Unlinking comes first, because the links live inside the entry that the hash removal gives
    // back.
    SHMQueueDelete(&proclock->lockLink);
    SHMQueueDelete(&proclock->procLink);
    if (hash_search(LockMethodProcLockHash[lockmethodid], &proclock->tag, HASHACTION_REMOVE,
                    nullptr) == nullptr)
        elog(PANIC, "proclock table corrupted");
}

namespace
{

void remove_lock(LockMethodId lockmethodid, LockObject *lock)
{
    // The object goes last: the ProcLocks in its list must have been removed before.
    Assert(SHMQueueEmpty(&lock->procLocks));
    if (hash_search(LockMethodLockHash[lockmethodid], &lock->tag, HASHACTION_REMOVE, nullptr) ==
        nullptr)
        elog(PANIC, "lock table corrupted");
}

} // namespace

/* Takes back one grant of lockmode; returns whether a waiter may now be
 * grantable. */
bool UnGrantLock(LockObject *lock, LockMode lockmode, ProcLock *proclock,
                 LockMethod lockMethodTable)
{
    Assert(lock->nRequested > 0 && lock->requested[lockmode] > 0);
    Assert(lock->nGranted > 0 && lock->granted[lockmode] > 0);
    // A granted request is counted in both pairs of totals, so both go down. With 3 requested and
    // 2 granted, a release leaves 2 and 1: the waiter is still counted.
    lock->nRequested--;
    lock->requested[lockmode]--;
    lock->nGranted--;
    lock->granted[lockmode]--;
    if (lock->granted[lockmode] == 0)
        lock->grantMask &= LOCKBIT_OFF(lockmode);
    // The bit can simply be cleared because a process holds a mode at most once in shared memory;
    // repeated holds exist in its LocalLock alone.
    proclock->holdMask &= LOCKBIT_OFF(lockmode);
    // Releasing ShareLock (row 0x1D8) while someone waits for RowExclusiveLock (bit 0x08) gives
    // true; if the waiters want ShareLock (bit 0x20) the release cannot help them and the result
    // is false.
    return (lockMethodTable->conflictTab[lockmode] & lock->waitMask) != 0;
}

/* Removes what is no longer needed after a release or withdrawal, or
 * wakes the waiters that may now be granted. */
void CleanUpLock(LockMethodId lockmethodid, LockObject *lock, ProcLock *proclock, bool wakeupNeeded)
{
    // The ProcLock goes first because remove_lock expects an empty list. After this call the
    // caller must not use either pointer, as both entries may be gone.
    if (proclock->holdMask == 0)
        remove_proclock(lockmethodid, proclock);
    if (lock->nRequested == 0)
        remove_lock(lockmethodid, lock);
    else if (wakeupNeeded)
        ProcLockWakeup(LockMethods[lockmethodid], lock);
}

// Finds or makes the shared entries and counts the request, whether or not it can be granted. On
// failure it does not return: the master lock is released and an ERROR raised, with the counts
// unchanged.
ProcLock *CountLockRequest(LockMethodId lockmethodid, const LockTag *locktag, LockMode lockmode,
                           ZQPROC *proc, LWLockId masterLock)
{
    LockObject *lock = find_or_make_lock(lockmethodid, locktag);
    if (lock == nullptr)
        out_of_lock_memory(masterLock);

    ProcLock *proclock = find_or_make_proclock(lockmethodid, lock, proc);
    if (proclock == nullptr) {
        /* Undo the object made for this request alone. */
        if (lock->nRequested == 0)
            remove_lock(lockmethodid, lock);
        out_of_lock_memory(masterLock);
    }

    if (proclock->holdMask & LOCKBIT_ON(lockmode)) {
        /* The holds lost track of each other: refuse before counting the
         * request, so the shared counts stay right. */
        LWLockRelease(masterLock);
        elog(ERROR, "lock %s on object %u/%u/%u is already held", GetLockmodeName(lockmode),
             lock->tag.locktag_field1, lock->tag.locktag_field2, lock->tag.locktag_field3);
    }
    // From here on the request is part of the totals, so a path that does not end in a grant must
    // subtract it again, as LockAcquire does for dontWait and RemoveFromWaitQueue for a sleeper.
    lock->nRequested++;
    lock->requested[lockmode]++;
    return proclock;
}

/* Step 2 of LockReleaseAll (and of PostPrepare_Locks): drops the local entries of the method, marking
 * in each ProcLock the modes to release; session holds survive unless
 * allLocks. */
void release_local_entries(LockMethodId lockmethodid, bool allLocks)
{
    DynaHashSeqStatus status;
    hash_seq_init(&status, LockMethodLocalHash[lockmethodid]);
    LocalLock *locallock;
    while ((locallock = static_cast<LocalLock *>(hash_seq_search(&status))) != nullptr) {
        /* Shared memory ran out while this request was being set up. */
        if (locallock->proclock == nullptr || locallock->lock == nullptr) {
            Assert(locallock->nLocks == 0);
            RemoveLocalLock(locallock);
            continue;
        }
        // The default and user-lock methods share one local table, so the scan meets entries of
        // both.
        if (LOCALLOCK_LOCKMETHOD(*locallock) != lockmethodid)
            continue;

        if (!allLocks) {
            LocalLockOwner *lockOwners = locallock->lockOwners;
            // The session's entry has a null owner. It is copied over slot 0, whose owner is being
            // dropped anyway; if it is there already, the loop finds nothing and the test below
            // still matches. Owners {A:2, B:1, null:3} with nLocks 6 end as {null:3} with nLocks
            // 3.
            for (int i = locallock->numLockOwners - 1; i > 0; i--) {
                if (lockOwners[i].owner == nullptr) {
                    lockOwners[0] = lockOwners[i];
                    break;
                }
            }
            if (locallock->numLockOwners > 0 && lockOwners[0].owner == nullptr &&
                lockOwners[0].nLocks > 0) {
                /* Keep just the session holds. */
                locallock->nLocks = lockOwners[0].nLocks;
                locallock->numLockOwners = 1;
                // No bit is set in releaseMask, and this is what keeps the shared lock held.
                continue;
            }
        }

        // The count must be checked before the pointer is followed: an entry left by a failed
        // request can still carry the address of a ProcLock that is gone.
        if (locallock->nLocks > 0)
            locallock->proclock->releaseMask |= LOCKBIT_ON(locallock->tag.mode);
        RemoveLocalLock(locallock);
    }
}

} // namespace zq_lockmgr

using namespace zq_lockmgr;

namespace
{

const char *const lock_mode_names[] = {
    "INVALID",
    "AccessShareLock",
    "RowShareLock",
    "RowExclusiveLock",
    "ShareUpdateExclusiveLock",
    "ShareLock",
    "ShareRowExclusiveLock",
    "ExclusiveLock",
    "AccessExclusiveLock",
};

/* The wait in progress, for GrantAwaitedLock. */
LocalLock *awaitedLock = nullptr;
// Remembered at the time of the request, so the hold is credited to that owner whichever is
// current when the grant is counted.
ResourceOwner awaitedOwner = nullptr;

constexpr int LOCAL_LOCK_TABLE_SIZE = 128;
// A starting size: local_lock_for_request doubles the array when it is full, 8 to 16 to 32.
constexpr int INITIAL_LOCK_OWNERS = 8;

/* Entries of each shared table: max_locks_per_transaction per process
 * record that can hold locks. */
int32 NLockEnts(void)
{
    // With 64 locks per transaction, 100 backends and 5 prepared transactions this gives 64 * 105
    // = 6720 entries. It is a pool for all, not a quota: nothing here stops one process from using
    // more than 64.
    Size n =
        mul_size(Size(max_locks_per_xact), add_size(Size(MaxBackends), Size(max_prepared_xacts)));
    if (n > Size(INT32_MAX / 2))
        ereport(ERROR, (errcode(ERRCODE_PROGRAM_LIMIT_EXCEEDED),
                        errmsg("requested shared memory size overflows size_t")));
    return int32(n);
}

void make_local_tag(LocalLockTag *localtag, const LockTag *locktag, LockMode lockmode)
{
    // Cleared first because the key is hashed with its padding. As the mode is part of the key,
    // two modes held on one object are two entries.
    memset(localtag, 0, sizeof(LocalLockTag));
    localtag->lock = *locktag;
    localtag->mode = lockmode;
}

/* The owner a new hold is counted for: none for session and user locks. */
ResourceOwner hold_owner(LockMethodId lockmethodid, bool sessionLock)
{
    // A null owner hides the hold from LockReleaseCurrentOwner and LockReassignCurrentOwner, which
    // search for the current resource owner. Acquire and release both call this, so they agree on
    // which entry to count.
    return (sessionLock || lockmethodid != DEFAULT_LOCKMETHOD) ? nullptr : CurrentResourceOwner;
}

/* Counts one more hold of the lock for owner. */
void GrantLockLocal(LocalLock *locallock, ResourceOwner owner)
{
    LocalLockOwner *lockOwners = locallock->lockOwners;
    int i;
    // local_lock_for_request made the room beforehand, so counting a grant allocates nothing and
    // cannot fail halfway.
    Assert(locallock->numLockOwners < locallock->maxLockOwners);
    for (i = 0; i < locallock->numLockOwners; i++) {
        if (lockOwners[i].owner == owner) {
            lockOwners[i].nLocks++;
            break;
        }
    }
    // No entry matched, so i is the first free slot. Requests by A, A and B give {A:2, B:1} with
    // nLocks 3.
    if (i >= locallock->numLockOwners) {
        lockOwners[i].owner = owner;
        lockOwners[i].nLocks = 1;
        locallock->numLockOwners++;
    }
    locallock->nLocks++;
}

/* Removes owner entry i, moving the last entry into its place. */
void remove_lock_owner(LocalLock *locallock, int i)
{
    // The order of the entries is not kept, so an index found earlier may be stale after this
    // call.
    locallock->numLockOwners--;
    if (i < locallock->numLockOwners)
        locallock->lockOwners[i] = locallock->lockOwners[locallock->numLockOwners];
}

/* Index of owner's entry, searching from the newest, or -1. */
int find_lock_owner(const LocalLock *locallock, ResourceOwner owner)
{
    for (int i = locallock->numLockOwners - 1; i >= 0; i--)
        if (locallock->lockOwners[i].owner == owner)
            return i;
    return -1;
}

/* Calls fn for each of this process's LocalLocks of the method; fn may
 * remove the entry it is given. */
template <typename Fn> void for_each_local_lock(LockMethodId lockmethodid, Fn fn)
{
    (void)lock_method_or_error(lockmethodid);
    DynaHashSeqStatus status;
    hash_seq_init(&status, LockMethodLocalHash[lockmethodid]);
    LocalLock *locallock;
    while ((locallock = static_cast<LocalLock *>(hash_seq_search(&status))) != nullptr)
        if (LOCALLOCK_LOCKMETHOD(*locallock) == lockmethodid)
            fn(locallock);
}

/* The LocalLock of (tag, mode), made if missing, with room for one more
 * owner entry. */
LocalLock *local_lock_for_request(LockMethodId lockmethodid, const LockTag *locktag,
                                  LockMode lockmode, bool isTempObject)
{
    LocalLockTag localtag;
    make_local_tag(&localtag, locktag, lockmode);
    bool found;
    LocalLock *locallock = static_cast<LocalLock *>(
        hash_search(LockMethodLocalHash[lockmethodid], &localtag, HASHACTION_ENTER, &found));
    if (!found) {
        locallock->lock = nullptr;
        locallock->proclock = nullptr;
        locallock->isTempObject = isTempObject;
        locallock->nLocks = 0;
        locallock->numLockOwners = 0;
        locallock->maxLockOwners = INITIAL_LOCK_OWNERS;
        locallock->lockOwners =
            MemoryContextAlloc_array<LocalLockOwner>(TopMemoryContext, INITIAL_LOCK_OWNERS);
    } else if (locallock->numLockOwners >= locallock->maxLockOwners) {
        // The array grows before LockAcquire takes the master lock, and maxLockOwners changes once
        // the larger array exists.
        int newsize = locallock->maxLockOwners * 2;
        locallock->lockOwners = repalloc_array(locallock->lockOwners, Size(newsize));
        locallock->maxLockOwners = newsize;
    }
    return locallock;
}

/* Sleeps until the lock is granted; a deadlock is raised here, after the
 * request was withdrawn and the master lock released. */
void WaitOnLock(LockMethodId lockmethodid, LocalLock *locallock, ResourceOwner owner)
{
    LockMethod lockMethodTable = LockMethods[lockmethodid];
    int len;
    const char *old_status = get_ps_display(&len);
    // Nine extra bytes: eight for " waiting" and one for the terminator.
    char *new_status = static_cast<char *>(palloc(Size(len) + 9));
    memcpy(new_status, old_status, Size(len));
    strcpy(new_status + len, " waiting");
    set_ps_display(new_status);
    new_status[len] = '\0'; /* the title to restore */

    // Set before sleeping, because GrantAwaitedLock counts the grant in whatever entry is recorded
    // here.
    awaitedLock = locallock;
    awaitedOwner = owner;
    if (ProcSleep(lockMethodTable, locallock->tag.mode, locallock->lock, locallock->proclock) !=
        STATUS_OK) {
        // DeadLockReport raises the ERROR and does not come back, so the wait must be forgotten
        // and the master lock let go first. The local entry stays behind with nLocks 0.
        awaitedLock = nullptr;
        LWLockRelease(lockMethodTable->masterLock);
        DeadLockReport();
    }
    awaitedLock = nullptr;
    set_ps_display(new_status);
    pfree(new_status);
}

/* The table "tabName (what)": shared with init_size of max_size entries, or
 * process-local (max_size -1) with init_size entries. */
DynaHashTable *make_lock_hash(const char *tabName, const char *what, Size keysize, Size entrysize,
                              int32 init_size, int32 max_size)
{
    char name[SHMEM_INDEX_KEYSIZE + 32];
    snprintf(name, sizeof(name), "%s (%s)", tabName, what);
    DynaHashParams info;
    memset(&info, 0, sizeof(info));
    info.keysize = keysize;
    info.entrysize = entrysize;
    // tag_hash works on the key's bytes, which is why the tag builders zero their structures.
    info.hash = tag_hash;
    if (max_size < 0)
        return hash_create(name, init_size, &info, HASHFLAG_ELEM | HASHFLAG_FUNCTION);
    DynaHashTable *table =
        ShmemInitHash(name, init_size, max_size, &info, HASHFLAG_ELEM | HASHFLAG_FUNCTION);
    if (table == nullptr)
        elog(FATAL, "could not initialize lock table \"%s\"", tabName);
    return table;
}

} // namespace

Size LockShmemSize(void)
{
    int32 max_table_size = NLockEnts();
    Size size = mul_size(MAX_LOCK_METHODS, MAXALIGN(sizeof(LockMethodData)));
    // One pair of tables is counted although there are two methods: the user-lock method shares
    // those of the default one.
    size = add_size(size, hash_estimate_size(max_table_size, sizeof(LockObject)));
    size = add_size(size, hash_estimate_size(max_table_size, sizeof(ProcLock)));
    /* Room for the tables' bookkeeping beyond the estimate. */
    return add_size(size, size / 10);
}

void InitLocks(void) {}

// Creates the method and its tables, or attaches to them when they exist already, and registers
// them under the next id. Ids follow the order of calls, so processes must register their methods
// in the same order to agree on them.
LockMethodId LockMethodTableInit(const char *tabName, const LockMask *conflictsP, int numModes)
{
    if (numModes >= MAX_LOCKMODES)
        elog(ERROR, "too many lock types %d (limit is %d)", numModes, MAX_LOCKMODES - 1);
    Assert(NumLockMethods < MAX_LOCK_METHODS);

    int32 max_table_size = NLockEnts();
    int32 init_table_size = max_table_size / 2;
    char shmemName[SHMEM_INDEX_KEYSIZE + 32];

    snprintf(shmemName, sizeof(shmemName), "%s (lock method table)", tabName);
    bool found;
    LockMethod newLockMethod =
        static_cast<LockMethod>(ShmemInitStruct(shmemName, sizeof(LockMethodData), &found));
    if (newLockMethod == nullptr)
        elog(FATAL, "could not initialize lock table \"%s\"", tabName);
    // The process that creates the structure fills it; later ones find it complete and must leave
    // it alone.
    if (!found) {
        memset(newLockMethod, 0, sizeof(LockMethodData));
        newLockMethod->masterLock = LockManagerLock;
        newLockMethod->numLockModes = numModes;
        // Includes slot 0, the unused mode: for 8 modes it copies nine rows, and so numModes has
        // to be below MAX_LOCKMODES.
        for (int i = 0; i <= numModes; i++)
            newLockMethod->conflictTab[i] = conflictsP[i];
    }

    LockMethodId lockmethodid = LockMethodId(NumLockMethods++);
    LockMethods[lockmethodid] = newLockMethod;

    LockMethodLockHash[lockmethodid] = make_lock_hash(
        tabName, "lock hash", sizeof(LockTag), sizeof(LockObject), init_table_size, max_table_size);
    LockMethodProcLockHash[lockmethodid] =
        make_lock_hash(tabName, "proclock hash", sizeof(ProcLockTag), sizeof(ProcLock),
                       init_table_size, max_table_size);
    /* The local table is process-private: children inherit it empty. */
    if (LockMethodLocalHash[lockmethodid] != nullptr)
        hash_destroy(LockMethodLocalHash[lockmethodid]);
    LockMethodLocalHash[lockmethodid] =
        make_lock_hash(tabName, "locallock hash", sizeof(LocalLockTag), sizeof(LocalLock),
                       LOCAL_LOCK_TABLE_SIZE, -1);
    return lockmethodid;
}

// Gives an existing method a second id on the same tables. Locks under the two ids still never
// meet, because the id is part of the tag. With no free slot, or an unregistered source, it
// returns INVALID_LOCKMETHOD and uses up no id.
LockMethodId LockMethodTableRename(LockMethodId lockmethodid)
{
    if (NumLockMethods >= MAX_LOCK_METHODS)
        return INVALID_LOCKMETHOD;
    if (LockMethods[lockmethodid] == nullptr)
        return INVALID_LOCKMETHOD;

    LockMethodId newLockMethodId = LockMethodId(NumLockMethods++);
    LockMethods[newLockMethodId] = LockMethods[lockmethodid];
    LockMethodLockHash[newLockMethodId] = LockMethodLockHash[lockmethodid];
    LockMethodProcLockHash[newLockMethodId] = LockMethodProcLockHash[lockmethodid];
    LockMethodLocalHash[newLockMethodId] = LockMethodLocalHash[lockmethodid];
    return newLockMethodId;
}

LockMethod GetLocksMethodTable(const LockObject *lock)
{
    // LockAcquire stamped this id into the tag before the object was made, so the object itself
    // tells which method it belongs to.
    LockMethodId lockmethodid = lock->tag.locktag_lockmethodid;
    Assert(lockmethodid > 0 && lockmethodid < NumLockMethods);
    return LockMethods[lockmethodid];
}

// Returns with one more hold counted, or LOCKACQUIRE_NOT_AVAIL if dontWait is set and the lock
// would have to be waited for. Other failures raise an ERROR. LOCKACQUIRE_ALREADY_HELD refers to
// this same mode, not to a weaker or stronger one.
LockAcquireResult LockAcquire(LockMethodId lockmethodid, LockTag *locktag, bool isTempObject,
                              LockMode lockmode, bool sessionLock, bool dontWait)
{
    LockMethod lockMethodTable = lock_method_or_error(lockmethodid);
    // Writes into the caller's tag, and must come before the tag is used as a hash key.
    locktag->locktag_lockmethodid = uint8(lockmethodid);
    Assert(lockmode > 0 && lockmode <= lockMethodTable->numLockModes);
    Assert(MyProc != nullptr);

    ResourceOwner owner = hold_owner(lockmethodid, sessionLock);
    // Done before the master lock is taken, so that running out of local memory cannot happen
    // while it is held.
    LocalLock *locallock = local_lock_for_request(lockmethodid, locktag, lockmode, isTempObject);

    /* Held already: count it here, without touching shared memory. */
    if (locallock->nLocks > 0) {
        GrantLockLocal(locallock, owner);
        return LOCKACQUIRE_ALREADY_HELD;
    }

    LWLockId masterLock = lockMethodTable->masterLock;
    LWLockAcquire(masterLock, LW_EXCLUSIVE);

    ProcLock *proclock = CountLockRequest(lockmethodid, locktag, lockmode, MyProc, masterLock);
    LockObject *lock = reinterpret_cast<LockObject *>(MAKE_PTR(proclock->tag.lock));
    // The addresses are stored as soon as the request is counted. If CountLockRequest raised an
    // ERROR, the entry keeps nLocks 0 and the release code skips it.
    locallock->lock = lock;
    locallock->proclock = proclock;

    /* A newcomer never overtakes a waiter whose mode conflicts with it. */
    int status = (lockMethodTable->conflictTab[lockmode] & lock->waitMask)
                     ? STATUS_FOUND
                     : LockCheckConflicts(lockMethodTable, lockmode, lock, proclock, MyProc);
    if (status == STATUS_OK) {
        GrantLock(lock, proclock, lockmode);
        GrantLockLocal(locallock, owner);
        LWLockRelease(masterLock);
        return LOCKACQUIRE_OK;
    }

    if (dontWait) {
        // Removes a ProcLock made for this request alone; one through which the process holds
        // other modes of the object stays.
        if (proclock->holdMask == 0)
            remove_proclock(lockmethodid, proclock);
        lock->nRequested--;
        lock->requested[lockmode]--;
        /* A conflict means someone else still requests the object. */
        Assert(lock->nRequested > 0);
        LWLockRelease(masterLock);
        if (locallock->nLocks == 0)
            RemoveLocalLock(locallock);
        return LOCKACQUIRE_NOT_AVAIL;
    }

    // The modes this process already holds on the object, recorded in its process record before it
    // sleeps.
    MyProc->heldLocks = proclock->holdMask;
    WaitOnLock(lockmethodid, locallock, owner);
    // The granter sets this bit through GrantLock, so waking without it means the lock was not
    // obtained. The local count is not raised here: for a lock that was waited for, that is the
    // task of GrantAwaitedLock.
    if (!(proclock->holdMask & LOCKBIT_ON(lockmode))) {
        LWLockRelease(masterLock);
        elog(ERROR, "LockAcquire failed");
    }
    LWLockRelease(masterLock);
    return LOCKACQUIRE_OK;
}

// Compares the request with what other processes hold and returns STATUS_FOUND on a conflict. It
// knows nothing of the wait queue; LockAcquire tests waitMask separately before it calls this.
int LockCheckConflicts(LockMethod lockMethodTable, LockMode lockmode, LockObject *lock,
                       ProcLock *proclock, ZQPROC *)
{
    LockMask conflictMask = lockMethodTable->conflictTab[lockmode];
    if (!(conflictMask & lock->grantMask))
        return STATUS_OK;

    /* The process's own holds never conflict with its request. */
    LockMask myLocks = proclock->holdMask;
    LockMask otherLocks = 0;
    for (int i = 1; i <= lockMethodTable->numLockModes; i++) {
        // Own holds are subtracted from the count. If this process asks for ExclusiveLock and has
        // the sole ShareLock, granted[5] is 1, not above its own 1, and the request passes. With a
        // second share holder it is 2, bit 0x20 is set, and 0x1FC matches it.
        int myHolding = (myLocks & LOCKBIT_ON(i)) ? 1 : 0;
        if (lock->granted[i] > myHolding)
            otherLocks |= LOCKBIT_ON(i);
    }
    return (conflictMask & otherLocks) ? STATUS_FOUND : STATUS_OK;
}

// Turns a request that CountLockRequest has already counted into a hold, so the requested totals
// stay as they are. The local count and the wait queue are left to the caller.
void GrantLock(LockObject *lock, ProcLock *proclock, LockMode lockmode)
{
    lock->nGranted++;
    lock->granted[lockmode]++;
    lock->grantMask |= LOCKBIT_ON(lockmode);
    // Equal counts mean nobody is still waiting for this mode. With 3 requested and 2 granted one
    // waiter remains, and the bit has to stay.
    if (lock->granted[lockmode] == lock->requested[lockmode])
        lock->waitMask &= LOCKBIT_OFF(lockmode);
    proclock->holdMask |= LOCKBIT_ON(lockmode);
    Assert(lock->nGranted <= lock->nRequested &&
           lock->granted[lockmode] <= lock->requested[lockmode]);
}

// Counts a lock granted to this process while it waited, for the owner WaitOnLock noted. It must
// run once per grant, while awaitedLock is still set.
void GrantAwaitedLock(void)
{
    Assert(awaitedLock != nullptr);
    GrantLockLocal(awaitedLock, awaitedOwner);
}

// Withdraws a sleeping process's request. The fields are copied first because they are cleared
// below, and CleanUpLock may then remove the ProcLock. The caller must hold the master lock.
void RemoveFromWaitQueue(ZQPROC *proc)
{
    LockObject *waitLock = proc->waitLock;
    ProcLock *proclock = proc->waitProcLock;
    LockMode lockmode = proc->waitLockMode;
    LockMethodId lockmethodid = waitLock->tag.locktag_lockmethodid;

    Assert(proc->links.next != INVALID_OFFSET);
    Assert(waitLock->waitProcs.size > 0);

    SHMQueueDelete(&proc->links);
    waitLock->waitProcs.size--;
    waitLock->nRequested--;
    waitLock->requested[lockmode]--;
    // The withdrawn request may have been the last one waiting for this mode; a stale bit would go
    // on turning newcomers away.
    if (waitLock->granted[lockmode] == waitLock->requested[lockmode])
        waitLock->waitMask &= LOCKBIT_OFF(lockmode);
    proc->waitLock = nullptr;
    proc->waitProcLock = nullptr;

    /* Waiters queued behind it may be grantable now. */
    CleanUpLock(lockmethodid, waitLock, proclock, true);
}

// Looks at the local table alone, so it needs no lock and speaks for this process and this exact
// mode.
bool LockHeldByMe(LockMethodId lockmethodid, LockTag *locktag, LockMode lockmode)
{
    locktag->locktag_lockmethodid = uint8(lockmethodid);
    LocalLockTag localtag;
    make_local_tag(&localtag, locktag, lockmode);
    const auto *locallock = static_cast<const LocalLock *>(
        hash_search(LockMethodLocalHash[lockmethodid], &localtag, HASHACTION_FIND, nullptr));
    // An entry left by a failed request exists with nLocks 0 and must not count as held.
    return locallock != nullptr && locallock->nLocks > 0;
}

// Gives back one hold. If the owner has none it returns false with a WARNING and changes nothing,
// so a surplus release does not become an error.
bool LockRelease(LockMethodId lockmethodid, LockTag *locktag, LockMode lockmode, bool sessionLock)
{
    LockMethod lockMethodTable = lock_method_or_error(lockmethodid);
    locktag->locktag_lockmethodid = uint8(lockmethodid);

    LocalLockTag localtag;
    make_local_tag(&localtag, locktag, lockmode);
    LocalLock *locallock = static_cast<LocalLock *>(
        hash_search(LockMethodLocalHash[lockmethodid], &localtag, HASHACTION_FIND, nullptr));
    if (locallock == nullptr || locallock->nLocks <= 0) {
        elog(WARNING, "you don't own a lock of type %s", GetLockmodeName(lockmode));
        return false;
    }

    /* Only the owner's own holds are released, never another owner's. */
    int i = find_lock_owner(locallock, hold_owner(lockmethodid, sessionLock));
    if (i < 0) {
        elog(WARNING, "you don't own a lock of type %s", GetLockmodeName(lockmode));
        return false;
    }
    Assert(locallock->lockOwners[i].nLocks > 0);
    if (--locallock->lockOwners[i].nLocks == 0)
        remove_lock_owner(locallock, i);
    // Other holds remain, of this owner or another, so shared memory does not change. Going from 3
    // to 2 stops here; going from 1 to 0 carries on below.
    if (--locallock->nLocks > 0)
        return true;

    LWLockId masterLock = lockMethodTable->masterLock;
    LWLockAcquire(masterLock, LW_EXCLUSIVE);
    LockObject *lock = locallock->lock;
    ProcLock *proclock = locallock->proclock;
    // The local count and the shared state disagree. The shared side is believed and the local
    // entry dropped.
    if (!(proclock->holdMask & LOCKBIT_ON(lockmode))) {
        LWLockRelease(masterLock);
        elog(WARNING, "you don't own a lock of type %s", GetLockmodeName(lockmode));
        RemoveLocalLock(locallock);
        return false;
    }
    bool wakeupNeeded = UnGrantLock(lock, lockmode, proclock, lockMethodTable);
    CleanUpLock(lockmethodid, lock, proclock, wakeupNeeded);
    LWLockRelease(masterLock);

    // Comes last because locktag may point into this very entry, as it does when
    // LockReleaseCurrentOwner calls; it must not be read afterwards.
    RemoveLocalLock(locallock);
    return true;
}

// Works in two steps: the local entries are dropped and leave their modes in releaseMask, then the
// process's own ProcLocks are walked once under the master lock. With allLocks session holds go
// too; otherwise they stay.
void LockReleaseAll(LockMethodId lockmethodid, bool allLocks)
{
    LockMethod lockMethodTable = lock_method_or_error(lockmethodid);
    release_local_entries(lockmethodid, allLocks);

    LWLockId masterLock = lockMethodTable->masterLock;
    LWLockAcquire(masterLock, LW_EXCLUSIVE);
    for_each_own_proclock(lockmethodid, [&](ProcLock *proclock, LockObject *lock) {
        // Takes the modes from shared memory rather than from the marks, so a hold without a local
        // entry is released as well.
        if (allLocks)
            proclock->releaseMask = proclock->holdMask;
        else
            Assert((proclock->releaseMask & ~proclock->holdMask) == 0);
        // Skips a ProcLock that keeps its holds. One that holds nothing at all is let through, so
        // that CleanUpLock removes it.
        if (proclock->releaseMask == 0 && proclock->holdMask != 0)
            return;
        bool wakeupNeeded = false;
        for (int i = 1; i <= lockMethodTable->numLockModes; i++)
            if (proclock->releaseMask & LOCKBIT_ON(i))
                wakeupNeeded |= UnGrantLock(lock, i, proclock, lockMethodTable);
        // Cleared before CleanUpLock, which may free the entry. If session holds keep it alive, a
        // leftover bit would be released again by the next call.
        proclock->releaseMask = 0;
        CleanUpLock(lockmethodid, lock, proclock, wakeupNeeded);
    });
    LWLockRelease(masterLock);
}

void LockReleaseCurrentOwner(void)
{
    for_each_local_lock(DEFAULT_LOCKMETHOD, [](LocalLock *locallock) {
        int i = find_lock_owner(locallock, CurrentResourceOwner);
        if (i < 0)
            return;
        LocalLockOwner *lockOwners = locallock->lockOwners;
        Assert(lockOwners[i].nLocks > 0);
        // With 5 holds in total and 2 of this owner, 3 remain and the shared lock is not touched.
        if (lockOwners[i].nLocks < locallock->nLocks) {
            /* Other owners keep the lock. */
            locallock->nLocks -= lockOwners[i].nLocks;
            remove_lock_owner(locallock, i);
            return;
        }
        Assert(lockOwners[i].nLocks == locallock->nLocks);
        // Folds the owner's holds into one, so that a single LockRelease call reaches zero and
        // takes the full path through shared memory.
        lockOwners[i].nLocks = 1;
        locallock->nLocks = 1;
        if (!LockRelease(DEFAULT_LOCKMETHOD, &locallock->tag.lock, locallock->tag.mode, false))
            elog(WARNING, "LockReleaseCurrentOwner: failed??");
    });
}

// Hands the current owner's holds to its parent. The number of holds does not change, so neither
// nLocks nor shared memory needs an update.
void LockReassignCurrentOwner(void)
{
    ResourceOwner parent = ResourceOwnerGetParent(CurrentResourceOwner);
    Assert(parent != nullptr);
    for_each_local_lock(DEFAULT_LOCKMETHOD, [parent](LocalLock *locallock) {
        int ic = find_lock_owner(locallock, CurrentResourceOwner);
        if (ic < 0)
            return;
        int ip = find_lock_owner(locallock, parent);
        if (ip < 0) {
            locallock->lockOwners[ic].owner = parent;
        } else {
            // Added before the removal, because remove_lock_owner may move the parent's entry to
            // another index. A parent with 1 hold and a child with 2 end as one entry with 3.
            locallock->lockOwners[ip].nLocks += locallock->lockOwners[ic].nLocks;
            remove_lock_owner(locallock, ic);
        }
    });
}

// Takes a palloc'd snapshot: element i of each array belongs to the same ProcLock. It covers user
// locks too, as they live in the same table.
LockData *GetLockStatusData(void)
{
    LockData *data = palloc_object(LockData);
    LWLockAcquire(LockManagerLock, LW_EXCLUSIVE);

    DynaHashTable *proclockTable = LockMethodProcLockHash[DEFAULT_LOCKMETHOD];
    // Read under the lock, which keeps the table from changing until the copy is done; otherwise
    // the arrays could be too small.
    int n = proclockTable->hctl->nentries;
    data->nelements = n;
    data->proclockaddrs = palloc_array(ShmemOffset, Size(Max(n, 1)));
    data->proclocks = palloc_array(ProcLock, Size(Max(n, 1)));
    data->procs = palloc_array(ZQPROC, Size(Max(n, 1)));
    data->locks = palloc_array(LockObject, Size(Max(n, 1)));

    DynaHashSeqStatus status;
    hash_seq_init(&status, proclockTable);
    ProcLock *proclock;
    int el = 0;
    while ((proclock = static_cast<ProcLock *>(hash_seq_search(&status))) != nullptr) {
        // Keeps where the original was, as the copy has a different address. Links and offsets
        // inside the copies still refer to shared memory, which may have changed once the lock is
        // released.
        data->proclockaddrs[el] = MAKE_OFFSET(proclock);
        memcpy(&data->proclocks[el], proclock, sizeof(ProcLock));
        memcpy(&data->procs[el], MAKE_PTR(proclock->tag.proc), sizeof(ZQPROC));
        memcpy(&data->locks[el], MAKE_PTR(proclock->tag.lock), sizeof(LockObject));
        el++;
    }
    LWLockRelease(LockManagerLock);
    Assert(el == data->nelements);
    return data;
}

const char *GetLockmodeName(LockMode mode)
{
    // Any mode outside 0 to 8, negative ones included, gives "INVALID", so messages can be built
    // from a bad mode without reading past the array.
    if (mode < 0 || mode >= int(lengthof(lock_mode_names)))
        return lock_mode_names[0];
    return lock_mode_names[mode];
}
