/*
 * The System V shared memory segment.
 *
 * All server processes of one data directory share one segment, created by
 * the supervisor (or privately by a stand-alone process) under the first free
 * key port * 1000 + n, n = 1, 2, ...  It begins with a header naming its
 * kind (magic), its creator and its data directory (device and inode), so
 * that a later server can recognise a segment left behind by a crashed one
 * and remove it, and so that the lock-file check can tell whether a segment
 * may still be in use.  Children inherit the attachment across fork, at the
 * same address.  The creator removes the segment through a shared-memory exit
 * callback.  The carving of the segment belongs to shmem.h.
 */
#ifndef ZQ_PROCESS_ZQ_SHMEM_H
#define ZQ_PROCESS_ZQ_SHMEM_H

#include <sys/types.h>

#include "server/foundation/c.h"

#define ZQShmemMagic 679834893

/* Alignment of everything placed in the segment, and the larger one of big
 * allocations (8192 bytes and more), which keeps page buffers on cache-line
 * boundaries. */
#define SHMEM_ALIGNOF 8
#define SHMEM_ALIGN(LEN) TYPEALIGN(SHMEM_ALIGNOF, (LEN))
#define SHMEM_BIG_ALIGNOF 32
#define SHMEM_BIG_ALLOC 8192

/* The header at the start of the segment; process memory only, never
 * written to disk. */
typedef struct ZQSharedMemoryHeader {
    int32 magic;      /* ZQShmemMagic */
    pid_t creatorPID; /* process that created the segment */
    Size totalsize;   /* whole segment, header included */
    Size freeoffset;  /* first unallocated byte (advanced by ShmemAlloc) */
    dev_t device;     /* the data directory's device */
    ino_t inode;      /* and inode */
} ZQSharedMemoryHeader;

/* Where this process has the segment attached (null when not attached) and
 * the key it was created under. */
extern void *UsedShmemSegAddr;
extern unsigned long UsedShmemSegID;

ZQSharedMemoryHeader *ZQSharedMemoryCreate(Size size, bool makePrivate, int port);
bool ZQSharedMemoryIsInUse(unsigned long id1, unsigned long id2);
void ZQSharedMemoryDetach(void);

#endif
