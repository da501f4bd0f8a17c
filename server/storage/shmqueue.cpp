/*
 * Doubly linked lists in shared memory, linked by offsets (see shmem.h).
 *
 * Invariant: an element is either detached (both links INVALID_OFFSET) or
 * in exactly one list, whose links around it point back at it.
 */
#include "server/storage/shmem.h"

// Linking the header to itself lets insertion and deletion work on an empty list without null
// checks.
void SHMQueueInit(SHMQueue *queue)
{
    Assert(ShmemIsValid(queue));
    queue->prev = queue->next = MAKE_OFFSET(queue);
}

void SHMQueueElemInit(SHMQueue *queue)
{
    Assert(ShmemIsValid(queue));
    queue->prev = queue->next = INVALID_OFFSET;
}

bool SHMQueueIsDetached(const SHMQueue *queue)
{
    Assert(ShmemIsValid(queue));
    // Testing one link is enough, because both are set to INVALID_OFFSET together.
    return queue->prev == INVALID_OFFSET;
}

// Passing the list header as queue appends at the tail. With an empty header at offset 64 and elem
// at 200, prevPtr is the header, so elem gets 64 twice and the header 200 twice.
void SHMQueueInsertBefore(SHMQueue *queue, SHMQueue *elem)
{
    Assert(ShmemIsValid(queue) && ShmemIsValid(elem));
    Assert(SHMQueueIsDetached(elem));
    SHMQueue *prevPtr = reinterpret_cast<SHMQueue *>(MAKE_PTR(queue->prev));
    ShmemOffset elemOffset = MAKE_OFFSET(elem);

    elem->next = prevPtr->next;
    elem->prev = queue->prev;
    queue->prev = elemOffset;
    prevPtr->next = elemOffset;
}

void SHMQueueDelete(SHMQueue *queue)
{
    Assert(ShmemIsValid(queue));
    Assert(!SHMQueueIsDetached(queue));
    SHMQueue *nextElem = reinterpret_cast<SHMQueue *>(MAKE_PTR(queue->next));
    SHMQueue *prevElem = reinterpret_cast<SHMQueue *>(MAKE_PTR(queue->prev));

    prevElem->next = queue->next;
    nextElem->prev = queue->prev;
    // A walk that deletes must fetch the successor first, since these links no longer lead
    // anywhere.
    queue->prev = queue->next = INVALID_OFFSET;
}

// Pass the header itself as curElem to get the first record.
void *SHMQueueNext(const SHMQueue *queue, const SHMQueue *curElem, Size linkOffset)
{
    Assert(ShmemIsValid(curElem));
    const SHMQueue *elemPtr = reinterpret_cast<const SHMQueue *>(MAKE_PTR(curElem->next));
    if (elemPtr == queue)
        return nullptr;
    return reinterpret_cast<char *>(const_cast<SHMQueue *>(elemPtr)) - linkOffset;
}

bool SHMQueueEmpty(const SHMQueue *queue)
{
    Assert(ShmemIsValid(queue));
    return queue->prev == MAKE_OFFSET(queue);
}
