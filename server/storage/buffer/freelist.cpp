/*
 * The buffer replacement strategy: which buffer to give up when a block
 * is not in the pool.
 *
 * Buffers known to be free wait in a free list chained through their
 * descriptors' free_next (-1 ends it, -2 marks a buffer outside it); at
 * start every buffer is in it, in index order.  When it is empty a clock
 * sweep passes over all buffers, lowering each usage count (raised by one,
 * up to 5, on every normal unpin) until it finds an unpinned buffer with
 * count 0.  Every decrement restarts the sweep's patience, so the error
 * "no unpinned buffers available" comes only after NBuffers consecutive
 * buffers were all pinned with usage 0.
 *
 * BufferFreeListLock guards the free list, the clock hand and every
 * free_next; a descriptor's other fields need its header spinlock, taken
 * after the free-list lock.
 */
#include "server/foundation/elog.h"
#include "server/storage/buffer/buf_internals.h"
#include "server/storage/shmem.h"

/* "Buffer Strategy Status". */
typedef struct BufferStrategyControl {
    int next_victim; /* the clock hand */
    int first_free;  /* head of the free list, -1 when empty */
    int last_free;   /* tail; undefined while the list is empty */
} BufferStrategyControl;

static BufferStrategyControl *StrategyControl = nullptr;

bool strategy_hint_vacuum = false;

BufferDesc *StrategyGetBuffer(bool noneIsError)
{
    LWLockAcquire(BufferFreeListLock, LW_EXCLUSIVE);

    /* Buffers freed by VACUUM may have been used again since: check. */
    while (StrategyControl->first_free >= 0) {
        BufferDesc *buf = &BufferDescriptors[StrategyControl->first_free];
        Assert(buf->free_next != FREENEXT_NOT_IN_LIST);
        StrategyControl->first_free = buf->free_next;
        buf->free_next = FREENEXT_NOT_IN_LIST;

        LockBufHdr(buf);
        if (buf->pins == 0 && buf->use_count == 0)
            return buf; /* both locks held */
        UnlockBufHdr(buf);
    }

    int trycounter = NBuffers;
    for (;;) {
        BufferDesc *buf = &BufferDescriptors[StrategyControl->next_victim];
        if (++StrategyControl->next_victim >= NBuffers)
            StrategyControl->next_victim = 0;

        LockBufHdr(buf);
        if (buf->pins == 0 && buf->use_count == 0)
            return buf; /* both locks held */
        if (buf->use_count > 0) {
            /* Pinned buffers age too. */
            buf->use_count--;
            trycounter = NBuffers;
        } else if (--trycounter == 0) {
            UnlockBufHdr(buf);
            if (!noneIsError) {
                LWLockRelease(BufferFreeListLock);
                return nullptr;
            }
            /* The free-list lock is released by error recovery. */
            elog(ERROR, "no unpinned buffers available");
        }
        UnlockBufHdr(buf);
    }
}

void StrategyFreeBuffer(BufferDesc *buf, bool at_head)
{
    LWLockAcquire(BufferFreeListLock, LW_EXCLUSIVE);
    /* A buffer already listed stays where it is. */
    if (buf->free_next == FREENEXT_NOT_IN_LIST) {
        if (at_head) {
            buf->free_next = StrategyControl->first_free;
            if (StrategyControl->first_free < 0)
                StrategyControl->last_free = buf->id;
            StrategyControl->first_free = buf->id;
        } else {
            buf->free_next = FREENEXT_END_OF_LIST;
            if (StrategyControl->first_free < 0)
                StrategyControl->first_free = buf->id;
            else
                BufferDescriptors[StrategyControl->last_free].free_next = buf->id;
            StrategyControl->last_free = buf->id;
        }
    }
    LWLockRelease(BufferFreeListLock);
}

int StrategySyncStart(void)
{
    LWLockAcquire(BufferFreeListLock, LW_EXCLUSIVE);
    int result = StrategyControl->next_victim;
    LWLockRelease(BufferFreeListLock);
    return result;
}

void StrategyHintVacuum(bool inVacuum)
{
    strategy_hint_vacuum = inVacuum;
}

Size StrategyShmemSize(void)
{
    return add_size(BufTableShmemSize(NBuffers), MAXALIGN(sizeof(BufferStrategyControl)));
}

void StrategyInitialize(bool init)
{
    InitBufTable(NBuffers);

    bool found;
    StrategyControl = static_cast<BufferStrategyControl *>(
        ShmemInitStruct("Buffer Strategy Status", sizeof(BufferStrategyControl), &found));
    if (!found) {
        Assert(init);
        /* The descriptors were chained 0, 1, ... by InitBufferPool. */
        StrategyControl->first_free = 0;
        StrategyControl->last_free = NBuffers - 1;
        StrategyControl->next_victim = 0;
    } else {
        Assert(!init);
    }
}
