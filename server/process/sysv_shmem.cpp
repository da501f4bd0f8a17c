/*
 * The System V shared memory segment: creation with recycling of stale
 * segments, the in-use test of the lock-file code, and detaching.  See
 * zq_shmem.h for the design.
 *
 * A key is taken over only from a segment that carries our magic and whose
 * creator is gone (or is this process); a stand-alone process never removes
 * another segment, it just uses the next key.
 */
#include "server/process/zq_shmem.h"

#include <cerrno>
#include <csignal>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <sys/stat.h>
#include <unistd.h>

#include "server/foundation/datadir.h"
#include "server/foundation/elog.h"
#include "server/foundation/miscadmin.h"
#include "server/storage/buffer/bufmgr.h"
#include "server/storage/ipc.h"

void *UsedShmemSegAddr = nullptr;
unsigned long UsedShmemSegID = 0;

namespace {

typedef key_t IpcMemoryKey;
typedef int IpcMemoryId;

constexpr int IPCProtection = 0600;
constexpr int IPCCreateFlags = IPC_CREAT | IPC_EXCL | IPCProtection;

void IpcMemoryDetach(int, Datum shmaddr)
{
    if (shmdt(DatumGetPointer(shmaddr)) < 0)
        elog(LOG, "shmdt(%p) failed: %m", DatumGetPointer(shmaddr));
}

void IpcMemoryDelete(int, Datum shmId)
{
    if (shmctl(DatumGetInt32(shmId), IPC_RMID, nullptr) < 0)
        elog(LOG, "shmctl(%d, %d, 0) failed: %m", DatumGetInt32(shmId), IPC_RMID);
}

/* The hint of a failed shmget, by errno (null for none). */
int shmget_failure_hint(int saved_errno, Size size)
{
    switch (saved_errno) {
    case ENOSPC:
        return errhint("This error does *not* mean that you have run out of disk space. It occurs "
                       "either if all available shared memory IDs have been taken, in which case "
                       "you need to raise the SHMMNI parameter in your kernel, or because the "
                       "system's overall limit for shared memory has been reached.  If you cannot "
                       "increase the shared memory limit, reduce ZequantoDB's shared memory "
                       "request (currently %lu bytes), by reducing its shared_buffers parameter "
                       "(currently %d) and/or its max_connections parameter (currently %d).\n"
                       "The ZequantoDB documentation contains more information about shared "
                       "memory configuration.",
                       (unsigned long)size, NBuffers, MaxBackends);
    case ENOMEM:
        return errhint("This error usually means that ZequantoDB's request for a shared memory "
                       "segment exceeded available memory or swap space. To reduce the request "
                       "size (currently %lu bytes), reduce ZequantoDB's shared_buffers parameter "
                       "(currently %d) and/or its max_connections parameter (currently %d).\n"
                       "The ZequantoDB documentation contains more information about shared "
                       "memory configuration.",
                       (unsigned long)size, NBuffers, MaxBackends);
    case EINVAL:
        return errhint("This error usually means that ZequantoDB's request for a shared memory "
                       "segment exceeded your kernel's SHMMAX parameter.  You can either reduce "
                       "the request size or reconfigure the kernel with larger SHMMAX.  To reduce "
                       "the request size (currently %lu bytes), reduce ZequantoDB's "
                       "shared_buffers parameter (currently %d) and/or its max_connections "
                       "parameter (currently %d).\n"
                       "If the request size is already small, it's possible that it is less than "
                       "your kernel's SHMMIN parameter, in which case raising the request size or "
                       "reconfiguring SHMMIN is called for.\n"
                       "The ZequantoDB documentation contains more information about shared "
                       "memory configuration.",
                       (unsigned long)size, NBuffers, MaxBackends);
    default:
        return 0;
    }
}

/* Creates and attaches a segment under one key; null when the key is taken. */
void *InternalIpcMemoryCreate(IpcMemoryKey memKey, Size size)
{
    IpcMemoryId shmid = shmget(memKey, size, IPCCreateFlags);
    if (shmid < 0) {
        if (errno == EEXIST || errno == EACCES || errno == EIDRM)
            return nullptr;
        int saved_errno = errno;
        ereport(FATAL, (errmsg("could not create shared memory segment: %m"),
                        errdetail("Failed system call was shmget(key=%lu, size=%lu, 0%o).",
                                  (unsigned long)memKey, (unsigned long)size, IPCCreateFlags),
                        shmget_failure_hint(saved_errno, size)));
    }

    /* Registered before attaching, so the segment goes away even if that
     * fails; the callbacks run in reverse: detach first, then remove. */
    on_shmem_exit(IpcMemoryDelete, Int32GetDatum(shmid));

    void *memAddress = shmat(shmid, nullptr, 0);
    if (memAddress == (void *)-1)
        elog(FATAL, "shmat(id=%d) failed: %m", shmid);

    on_shmem_exit(IpcMemoryDetach, PointerGetDatum(memAddress));

    RecordSharedMemoryInLockFile((unsigned long)memKey, (unsigned long)shmid);
    return memAddress;
}

/* Attaches the segment under a key for inspection; null unless it is one of
 * ours.  *shmid gets the segment id (negative when the key is unused). */
ZQSharedMemoryHeader *ZQSharedMemoryAttach(IpcMemoryKey key, IpcMemoryId *shmid)
{
    if ((*shmid = shmget(key, sizeof(ZQSharedMemoryHeader), 0)) < 0)
        return nullptr;
    void *addr = shmat(*shmid, UsedShmemSegAddr, 0);
    if (addr == (void *)-1)
        return nullptr;
    ZQSharedMemoryHeader *hdr = static_cast<ZQSharedMemoryHeader *>(addr);
    if (hdr->magic != ZQShmemMagic) {
        shmdt(addr);
        return nullptr;
    }
    return hdr;
}

/* May the segment found under this key be removed? */
bool segment_is_stale(const ZQSharedMemoryHeader *hdr)
{
    if (hdr->creatorPID == getpid())
        return true;
    return kill(hdr->creatorPID, 0) < 0 && errno == ESRCH;
}

void stamp_header(ZQSharedMemoryHeader *hdr, Size size)
{
    hdr->creatorPID = getpid();
    hdr->magic = ZQShmemMagic;

    struct stat statbuf;
    if (stat(DataDir, &statbuf) < 0)
        ereport(FATAL, (errcode_for_file_access(),
                        errmsg("could not stat data directory \"%s\": %m", DataDir)));
    hdr->device = statbuf.st_dev;
    hdr->inode = statbuf.st_ino;

    hdr->totalsize = size;
    hdr->freeoffset = SHMEM_ALIGN(sizeof(ZQSharedMemoryHeader));
}

} // namespace

ZQSharedMemoryHeader *ZQSharedMemoryCreate(Size size, bool makePrivate, int port)
{
    Assert(size > SHMEM_ALIGN(sizeof(ZQSharedMemoryHeader)));
    UsedShmemSegAddr = nullptr;

    void *memAddress = nullptr;
    IpcMemoryKey NextShmemSegID = IpcMemoryKey(port) * 1000;
    for (NextShmemSegID++;; NextShmemSegID++) {
        memAddress = InternalIpcMemoryCreate(NextShmemSegID, size);
        if (memAddress != nullptr)
            break;

        /* A stand-alone process never removes another segment. */
        if (makePrivate)
            continue;

        IpcMemoryId shmid;
        ZQSharedMemoryHeader *hdr = ZQSharedMemoryAttach(NextShmemSegID, &shmid);
        if (hdr == nullptr)
            continue;
        bool stale = segment_is_stale(hdr);
        shmdt(hdr);
        if (!stale)
            continue;

        if (shmctl(shmid, IPC_RMID, nullptr) < 0)
            continue;
        memAddress = InternalIpcMemoryCreate(NextShmemSegID, size);
        if (memAddress != nullptr)
            break;
    }

    ZQSharedMemoryHeader *hdr = static_cast<ZQSharedMemoryHeader *>(memAddress);
    stamp_header(hdr, size);

    UsedShmemSegAddr = memAddress;
    UsedShmemSegID = (unsigned long)NextShmemSegID;
    return hdr;
}

bool ZQSharedMemoryIsInUse(unsigned long, unsigned long id2)
{
    IpcMemoryId shmId = (IpcMemoryId)id2;
    struct shmid_ds shmStat;

    /* Gone, or another user's (so not ours): not in use.  Any other failure
     * means we cannot tell, so assume it is. */
    if (shmctl(shmId, IPC_STAT, &shmStat) < 0)
        return !(errno == EINVAL || errno == EACCES);
    if (shmStat.shm_nattch == 0)
        return false;

    struct stat statbuf;
    if (stat(DataDir, &statbuf) < 0)
        return true;

    void *addr = shmat(shmId, nullptr, 0);
    if (addr == (void *)-1)
        return true;
    const ZQSharedMemoryHeader *hdr = static_cast<const ZQSharedMemoryHeader *>(addr);
    bool ours = hdr->magic == ZQShmemMagic && hdr->device == statbuf.st_dev &&
                hdr->inode == statbuf.st_ino;
    shmdt(addr);
    return ours;
}

void ZQSharedMemoryDetach(void)
{
    if (UsedShmemSegAddr != nullptr) {
        if (shmdt(UsedShmemSegAddr) < 0)
            elog(LOG, "shmdt(%p) failed: %m", UsedShmemSegAddr);
        UsedShmemSegAddr = nullptr;
    }
}
