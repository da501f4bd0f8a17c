/*
 * Shared memory allocation, the shared index and shared queues.
 *
 * The segment (zq_shmem.h) is carved by a bump allocator (ShmemAlloc):
 * space is handed out once, at start-up and as shared hash tables grow to
 * their limits, and never freed; the whole segment is rebuilt only when the
 * supervisor resets after a crash.  Every shared structure is found or
 * created by name through the shared index "ShmemIndex" (ShmemInitStruct,
 * ShmemInitHash), so any process can find it; because children inherit the
 * segment at the same address, plain pointers into it are valid in every
 * process, but links stored inside shared memory are offsets from its base
 * (ShmemOffset, -1 for none).
 *
 * Allocations are 8-aligned; one of 8192 bytes or more starts on a 32-byte
 * boundary.  ShmemLock (a spinlock) guards the free offset; ShmemIndexLock
 * guards the index.  Every module's size function combines its terms with the
 * overflow-checked add_size and mul_size.
 */
#ifndef ZQ_STORAGE_SHMEM_H
#define ZQ_STORAGE_SHMEM_H

#include "server/foundation/hsearch.h"
#include "server/process/zq_shmem.h"
#include "server/storage/spin.h"

/* Offset of a shared object from ShmemBase. */
typedef int64 ShmemOffset;
#define INVALID_OFFSET ((ShmemOffset)-1)

extern ZQSharedMemoryHeader *ShmemSegHdr;
extern char *ShmemBase;
extern char *ShmemEnd;
extern SpinLock *ShmemLock;
extern SpinLock *ShmemIndexLock;

#define MAKE_OFFSET(xx_ptr) ((ShmemOffset)(((char *)(xx_ptr)) - ShmemBase))
#define MAKE_PTR(xx_offs) (ShmemBase + (xx_offs))
#define SHM_OFFSET_VALID(xx_offs) ((xx_offs) != 0 && (xx_offs) != INVALID_OFFSET)

/* Entry of the shared index: the name (at most 47 characters stay
 * distinct), where the structure is and the size it was created with. */
#define SHMEM_INDEX_KEYSIZE 48
#define SHMEM_INDEX_SIZE 32
typedef struct ShmemIndexEnt {
    char key[SHMEM_INDEX_KEYSIZE];
    ShmemOffset location;
    Size size;
} ShmemIndexEnt;

void InitShmemAllocation(ZQSharedMemoryHeader *seghdr, bool init);
void InitShmemIndex(void);
void *ShmemAlloc(Size size);
bool ShmemIsValid(const void *addr);
void *ShmemInitStruct(const char *name, Size size, bool *foundPtr);
DynaHashTable *ShmemInitHash(const char *name, int32 init_size, int32 max_size,
                             DynaHashParams *infoP, int hash_flags);

/* Sum and product of sizes; ERROR "requested shared memory size overflows
 * size_t" (54000) when the result does not fit. */
Size add_size(Size s1, Size s2);
Size mul_size(Size s1, Size s2);

/*
 * Doubly linked lists inside shared memory.  A list header is itself an
 * SHMQueue; an empty list's header points at itself both ways, and a
 * detached element has both links INVALID_OFFSET.  Links point at the
 * SHMQueue field of the neighbour, so a record is found by subtracting that
 * field's position.  No function takes a lock: the caller holds whatever
 * guards the list.
 */
typedef struct SHMQueue {
    ShmemOffset prev;
    ShmemOffset next;
} SHMQueue;

void SHMQueueInit(SHMQueue *queue);
void SHMQueueElemInit(SHMQueue *queue);
bool SHMQueueIsDetached(const SHMQueue *queue);
void SHMQueueInsertBefore(SHMQueue *queue, SHMQueue *elem);
void SHMQueueDelete(SHMQueue *queue);
/* The record after curElem (null at the end); linkOffset is the position of
 * the SHMQueue field within the records. */
void *SHMQueueNext(const SHMQueue *queue, const SHMQueue *curElem, Size linkOffset);
bool SHMQueueEmpty(const SHMQueue *queue);

#endif
