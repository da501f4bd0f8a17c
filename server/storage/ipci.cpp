/*
 * Creation of shared memory and semaphores.
 *
 * shmem_modules is the one list of the modules that live in shared memory,
 * in the order they are initialised: a module may use the ones above it
 * (everything after the lightweight locks may take a lightweight lock,
 * everything after the index may find structures by name).  A new shared
 * module adds one line here, with its size function (or null when the slack
 * covers it) and its initialisation function.  Modules that do not exist yet
 * contribute size 0 and a no-op init from stand-ins in their own folders.
 *
 * Only the supervisor or a stand-alone process creates shared memory;
 * children use the segment they inherited.
 */
#include "server/storage/ipci.h"

#include "server/foundation/elog.h"
#include "server/foundation/miscadmin.h"
#include "server/process/bgwriter.h"
#include "server/process/zq_sema.h"
#include "server/process/zq_shmem.h"
#include "server/storage/buffer/bufmgr.h"
#include "server/storage/freespace/freespace.h"
#include "server/storage/ipc.h"
#include "server/storage/lmgr/lmgr.h"
#include "server/storage/lwlock.h"
#include "server/storage/proc.h"
#include "server/storage/procarray.h"
#include "server/storage/shmem.h"
#include "server/storage/sinval.h"
#include "server/transam/clog.h"
#include "server/transam/multixact.h"
#include "server/transam/subtrans.h"
#include "server/transam/twophase.h"
#include "server/transam/xlog.h"

namespace {

/* Room for what is allocated without a size function of its own (the
 * supervisor-signal flags, alignment, shared hash tables growing). */
constexpr Size SHMEM_SLACK = 100000;
constexpr Size SHMEM_SEGMENT_ROUNDING = 8192;

Size ShmemIndexShmemSize(void)
{
    return hash_estimate_size(SHMEM_INDEX_SIZE, sizeof(ShmemIndexEnt));
}

void InitLockManager(void)
{
    InitLocks();
    InitLockTable();
}

typedef struct ShmemModule {
    const char *name;
    Size (*size)(void); /* null: covered by the slack */
    void (*init)(void);
} ShmemModule;

const ShmemModule shmem_modules[] = {
    {"lightweight locks", LWLockShmemSize, CreateLWLocks},
    {"shared memory index", ShmemIndexShmemSize, InitShmemIndex},
    {"write-ahead log", XLOGShmemSize, XLOGShmemInit},
    {"commit log", CLOGShmemSize, CLOGShmemInit},
    {"subtransaction parents", SUBTRANSShmemSize, SUBTRANSShmemInit},
    {"prepared transactions", TwoPhaseShmemSize, TwoPhaseShmemInit},
    {"multixacts", MultiXactShmemSize, MultiXactShmemInit},
    {"buffer pool", BufferShmemSize, InitBufferPool},
    {"lock manager", LockShmemSize, InitLockManager},
    {"process records", ProcGlobalShmemSize, InitProcGlobal},
    {"process array", ProcArrayShmemSize, CreateSharedProcArray},
    {"invalidation queue", SInvalShmemSize, CreateSharedInvalidationState},
    {"free space map", FreeSpaceShmemSize, InitFreeSpaceMap},
    {"supervisor signals", nullptr, ZHSignalInit},
    {"background writer", BgWriterShmemSize, BgWriterShmemInit},
};

} // namespace

namespace
{

/* The sum of every module's needs, slack included. */
Size CalculateShmemSize(void)
{
    Size size = SHMEM_SLACK;
    for (const ShmemModule &module : shmem_modules)
        if (module.size != nullptr)
            size = add_size(size, module.size());
    return size;
}

} // namespace

Size ShmemSegmentSize(Size needed)
{
    return add_size(needed, SHMEM_SEGMENT_ROUNDING - needed % SHMEM_SEGMENT_ROUNDING);
}

void CreateSharedMemoryAndSemaphores(bool makePrivate, int port)
{
    /* Children inherit the segment; re-creating it there would orphan every
     * other process's view of shared state. */
    if (IsUnderZequhub)
        elog(PANIC, "should be attached to shared memory already");

    Size size = ShmemSegmentSize(CalculateShmemSize());
    elog(DEBUG3, "invoking IpcMemoryCreate(size=%lu)", (unsigned long)size);
    ZQSharedMemoryHeader *seghdr = ZQSharedMemoryCreate(size, makePrivate, port);
    ZQReserveSemaphores(ProcGlobalSemas() + SpinlockSemas(), port);

    InitShmemAllocation(seghdr, true);
    for (const ShmemModule &module : shmem_modules)
        module.init();
}
