/*
 * The shared memory allocator and the shared index (see shmem.h).
 *
 * Invariants: ShmemSegHdr->freeoffset only grows and never exceeds
 * totalsize; it changes only under ShmemLock.  An index entry's location and
 * size are set once, under ShmemIndexLock, and never change.  No report is
 * raised while ShmemLock is held.
 */
#include "server/storage/shmem.h"

#include "server/foundation/elog.h"
#include "server/transam/varsup.h"

ZQSharedMemoryHeader *ShmemSegHdr = nullptr;
char *ShmemBase = nullptr;
char *ShmemEnd = nullptr;
SpinLock *ShmemLock = nullptr;
SpinLock *ShmemIndexLock = nullptr;
VariableCache ShmemVariableCache = nullptr;

namespace {

/* This process's handle on the index, and the index's own header while it
 * is being created. */
DynaHashTable *ShmemIndex = nullptr;
void *ShmemIndexAlloc = nullptr;

/* Takes the next spinlock-sized slot at the start of the free space. */
SpinLock *take_spinlock_slot(void)
{
    SpinLock *lock = reinterpret_cast<SpinLock *>(ShmemBase + ShmemSegHdr->freeoffset);
    ShmemSegHdr->freeoffset += SHMEM_ALIGN(sizeof(SpinLock));
    SpinLockInit(lock);
    return lock;
}

/* The index key: at most 48 characters of the name, zero padded (and one
 * more zero so string hashing stops). */
void make_index_key(char (&key)[SHMEM_INDEX_KEYSIZE + 1], const char *name)
{
    memset(key, 0, sizeof(key));
    strncpy(key, name, SHMEM_INDEX_KEYSIZE);
}

} // namespace

void InitShmemAllocation(ZQSharedMemoryHeader *seghdr, bool init)
{
    ShmemSegHdr = seghdr;
    ShmemBase = reinterpret_cast<char *>(seghdr);
    ShmemEnd = ShmemBase + seghdr->totalsize;
    if (!init)
        return;

    ShmemLock = take_spinlock_slot();
    ShmemIndexLock = take_spinlock_slot();
    ShmemIndex = nullptr;
    ShmemIndexAlloc = nullptr;

    ShmemVariableCache = static_cast<VariableCache>(ShmemAlloc(sizeof(VariableCacheData)));
    if (ShmemVariableCache == nullptr)
        ereport(FATAL, (errcode(ERRCODE_OUT_OF_MEMORY), errmsg("out of shared memory")));
    memset(ShmemVariableCache, 0, sizeof(VariableCacheData));
}

void *ShmemAlloc(Size size)
{
    Assert(ShmemSegHdr != nullptr);
    Size rounded = SHMEM_ALIGN(size);
    if (rounded < size)
        rounded = SIZE_MAX; /* cannot fit anyway */

    void *result = nullptr;
    SpinLockAcquire(ShmemLock);
    Size start = ShmemSegHdr->freeoffset;
    if (rounded >= SHMEM_BIG_ALLOC)
        start = TYPEALIGN(SHMEM_BIG_ALIGNOF, start);
    if (start <= ShmemSegHdr->totalsize && rounded <= ShmemSegHdr->totalsize - start) {
        ShmemSegHdr->freeoffset = start + rounded;
        result = ShmemBase + start;
    }
    SpinLockRelease(ShmemLock);

    if (result == nullptr)
        ereport(WARNING, (errcode(ERRCODE_OUT_OF_MEMORY), errmsg("out of shared memory")));
    return result;
}

bool ShmemIsValid(const void *addr)
{
    const char *p = static_cast<const char *>(addr);
    return p >= ShmemBase && p < ShmemEnd;
}

void InitShmemIndex(void)
{
    DynaHashParams info;
    memset(&info, 0, sizeof(info));
    info.keysize = SHMEM_INDEX_KEYSIZE;
    info.entrysize = sizeof(ShmemIndexEnt);

    /* The first ShmemInitStruct finds no index, allocates the index's own
     * header and directory and returns holding ShmemIndexLock, which is
     * released below once the index is complete. */
    ShmemIndex = ShmemInitHash("ShmemIndex", SHMEM_INDEX_SIZE, SHMEM_INDEX_SIZE, &info,
                               HASHFLAG_ELEM);
    if (ShmemIndex == nullptr)
        ereport(FATAL, (errmsg("could not initialize Shmem Index")));

    char key[SHMEM_INDEX_KEYSIZE + 1];
    make_index_key(key, "ShmemIndex");
    bool found;
    ShmemIndexEnt *result =
        static_cast<ShmemIndexEnt *>(hash_search(ShmemIndex, key, HASHACTION_ENTER, &found));
    if (!found) {
        result->location = MAKE_OFFSET(ShmemIndex->hctl);
        result->size = hash_get_shared_size(&info, HASHFLAG_ELEM | HASHFLAG_DIRSIZE);
    }
    SpinLockRelease(ShmemIndexLock);
}

DynaHashTable *ShmemInitHash(const char *name, int32 init_size, int32 max_size,
                             DynaHashParams *infoP, int hash_flags)
{
    /* The directory of a shared table can never grow: size it for the
     * maximum now. */
    infoP->dsize = infoP->max_dsize = hash_select_dirsize(max_size);
    infoP->alloc = ShmemAlloc;
    hash_flags |= HASHFLAG_SHARED_MEM | HASHFLAG_ALLOC | HASHFLAG_DIRSIZE;

    bool found;
    void *location = ShmemInitStruct(name, hash_get_shared_size(infoP, hash_flags), &found);
    if (location == nullptr)
        return nullptr;
    if (found)
        hash_flags |= HASHFLAG_ATTACH;

    infoP->hctl = static_cast<DynaHashHeader *>(location);
    infoP->dir = reinterpret_cast<HashSegment *>(static_cast<char *>(location) +
                                                 HASH_ENTRY_ALIGNED(sizeof(DynaHashHeader)));
    return hash_create(name, init_size, infoP, hash_flags);
}

void *ShmemInitStruct(const char *name, Size size, bool *foundPtr)
{
    char key[SHMEM_INDEX_KEYSIZE + 1];
    make_index_key(key, name);

    SpinLockAcquire(ShmemIndexLock);

    if (ShmemIndex == nullptr) {
        /* Creating the index itself: keep the lock, InitShmemIndex releases
         * it when the index is complete. */
        Assert(strcmp(name, "ShmemIndex") == 0);
        *foundPtr = false;
        ShmemIndexAlloc = ShmemAlloc(size);
        return ShmemIndexAlloc;
    }

    ShmemIndexEnt *result =
        static_cast<ShmemIndexEnt *>(hash_search(ShmemIndex, key, HASHACTION_ENTER_NULL, foundPtr));
    if (result == nullptr) {
        SpinLockRelease(ShmemIndexLock);
        ereport(ERROR, (errcode(ERRCODE_OUT_OF_MEMORY), errmsg("out of shared memory")));
    }

    void *structPtr;
    if (*foundPtr) {
        /* Asking for another size means two modules disagree about one
         * structure: refuse rather than hand out too little. */
        if (result->size != size) {
            SpinLockRelease(ShmemIndexLock);
            elog(WARNING, "ShmemIndex entry size is wrong");
            return nullptr;
        }
        structPtr = MAKE_PTR(result->location);
    } else {
        structPtr = ShmemAlloc(size);
        if (structPtr == nullptr) {
            hash_search(ShmemIndex, key, HASHACTION_REMOVE, nullptr);
            SpinLockRelease(ShmemIndexLock);
            ereport(WARNING, (errcode(ERRCODE_OUT_OF_MEMORY),
                              errmsg("could not allocate shared memory segment \"%s\"", name)));
            *foundPtr = false;
            return nullptr;
        }
        result->size = size;
        result->location = MAKE_OFFSET(structPtr);
    }
    Assert(ShmemIsValid(structPtr));
    SpinLockRelease(ShmemIndexLock);
    return structPtr;
}

Size add_size(Size s1, Size s2)
{
    Size result = s1 + s2;
    if (result < s1 || result < s2)
        ereport(ERROR, (errcode(ERRCODE_PROGRAM_LIMIT_EXCEEDED),
                        errmsg("requested shared memory size overflows size_t")));
    return result;
}

Size mul_size(Size s1, Size s2)
{
    if (s1 == 0 || s2 == 0)
        return 0;
    Size result = s1 * s2;
    if (result / s2 != s1)
        ereport(ERROR, (errcode(ERRCODE_PROGRAM_LIMIT_EXCEEDED),
                        errmsg("requested shared memory size overflows size_t")));
    return result;
}
