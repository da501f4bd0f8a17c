/*
 * Creation of the shared buffer pool and each backend's access to it.
 *
 * Shared: "Buffer Descriptors" (NBuffers descriptors), "Buffer Blocks"
 * (NBuffers pages; page i at i * BLCKSZ), and the strategy's lookup table
 * and status.  At start every buffer is free, with a cleared tag, and
 * chained into the free list in index order; each gets two lightweight
 * locks, its I/O lock first, then its content lock.
 *
 * Per backend: PrivateRefCount, this backend's pin count of each shared
 * buffer, allocated with malloc (not in a memory context: it lives as long
 * as the process), and the exit callback that releases leftover pins.
 */
#include <cstdlib>

#include "server/foundation/elog.h"
#include "server/storage/buffer/buf_internals.h"
#include "server/storage/ipc.h"
#include "server/storage/shmem.h"

int NBuffers = 1000;
bool zero_damaged_pages = false;

BufferDesc *BufferDescriptors = nullptr;
char *BufferBlocks = nullptr;
int32 *PrivateRefCount = nullptr;
OffsetNumber *PrivateUsedItemsBelow = nullptr;

void InitBufferPool(void)
{
    bool foundDescs, foundBufs;
    BufferDescriptors = static_cast<BufferDesc *>(ShmemInitStruct(
        "Buffer Descriptors", mul_size(Size(NBuffers), sizeof(BufferDesc)), &foundDescs));
    BufferBlocks = static_cast<char *>(
        ShmemInitStruct("Buffer Blocks", mul_size(Size(NBuffers), BLCKSZ), &foundBufs));

    if (foundDescs || foundBufs) {
        /* Both exist already (attaching), or something is badly wrong. */
        Assert(foundDescs && foundBufs);
    } else {
        for (int i = 0; i < NBuffers; i++) {
            BufferDesc *buf = &BufferDescriptors[i];
            ClearBufferTag(&buf->tag);
            buf->flags = 0;
            buf->use_count = 0;
            buf->pins = 0;
            buf->waiter_pid = 0;
            SpinLockInit(&buf->hdr_lock);
            buf->id = i;
            buf->free_next = i + 1;
            buf->io_lock = LWLockAssign();
            buf->content_lock = LWLockAssign();
        }
        BufferDescriptors[NBuffers - 1].free_next = FREENEXT_END_OF_LIST;
    }

    StrategyInitialize(!foundDescs);
}

void InitBufferPoolAccess(void)
{
    PrivateRefCount = static_cast<int32 *>(calloc(Size(NBuffers), sizeof(int32)));
    PrivateUsedItemsBelow = static_cast<OffsetNumber *>(calloc(Size(NBuffers), sizeof(OffsetNumber)));
    if (PrivateRefCount == nullptr || PrivateUsedItemsBelow == nullptr)
        ereport(FATAL, (errcode(ERRCODE_OUT_OF_MEMORY), errmsg("out of memory")));
}

void InitBufferPoolBackend(void)
{
    on_shmem_exit(AtProcExit_Buffers, 0);
}

Size BufferShmemSize(void)
{
    Size size = mul_size(Size(NBuffers), sizeof(BufferDesc));
    /* Alignment padding of the page array. */
    size = add_size(size, 32);
    size = add_size(size, mul_size(Size(NBuffers), BLCKSZ));
    return add_size(size, StrategyShmemSize());
}
