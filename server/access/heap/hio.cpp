/*
 * Choosing the page of a new row version, and placing it there.
 *
 * Candidates in order: the relation's target block (where the last row
 * went), then, when the free space map may be used, a page it recommends
 * (or the last page when it knows none); each rejected page's real free
 * space is reported back while the next candidate is asked for.  Without a
 * candidate with room the relation grows by one page, under the relation
 * extension lock unless only this backend can see the relation.
 *
 * Two buffers are always locked in ascending block order, so that two
 * updaters moving rows between the same pages cannot deadlock.
 */
#include "server/access/heap/hio.h"

#include "server/foundation/elog.h"
#include "server/storage/buffer/bufmgr.h"
#include "server/storage/freespace/freespace.h"

/* Pins block targetBlock (reusing otherBuffer when it is the same block) and
 * locks it and otherBuffer exclusively, the lower block first. */
static Buffer lock_candidate(Relation relation, BlockNumber targetBlock, Buffer otherBuffer,
                             BlockNumber otherBlock)
{
    if (otherBuffer == InvalidBuffer) {
        Buffer buffer = ReadBuffer(relation, targetBlock);
        LockBuffer(buffer, BUF_EXCLUSIVE);
        return buffer;
    }
    if (otherBlock == targetBlock) {
        LockBuffer(otherBuffer, BUF_EXCLUSIVE);
        return otherBuffer;
    }
    Buffer buffer = ReadBuffer(relation, targetBlock);
    if (otherBlock < targetBlock) {
        LockBuffer(otherBuffer, BUF_EXCLUSIVE);
        LockBuffer(buffer, BUF_EXCLUSIVE);
    } else {
        LockBuffer(buffer, BUF_EXCLUSIVE);
        LockBuffer(otherBuffer, BUF_EXCLUSIVE);
    }
    return buffer;
}

/* Lets a rejected candidate go again, keeping otherBuffer's pin. */
static void release_candidate(Buffer buffer, Buffer otherBuffer)
{
    LockBuffer(buffer, BUF_UNLOCK);
    if (buffer == otherBuffer)
        return;
    ReleaseBuffer(buffer);
    if (otherBuffer != InvalidBuffer)
        LockBuffer(otherBuffer, BUF_UNLOCK);
}

/* Whether other backends may add pages to the relation concurrently. */
static bool needs_extension_lock(Relation relation)
{
    return !relation->isTemp && relation->createSubid == InvalidSubTransactionId;
}

/* A new, initialised page at the end, locked with otherBuffer. */
static Buffer extend_relation(Relation relation, Size len, Buffer otherBuffer)
{
    bool needLock = needs_extension_lock(relation);
    if (needLock)
        LockRelationForExtension(&relation->lockInfo, ExclusiveLock);
    Buffer buffer = ReadBuffer(relation, P_NEW);
    /* The new block is necessarily above the other one. */
    if (otherBuffer != InvalidBuffer)
        LockBuffer(otherBuffer, BUF_EXCLUSIVE);
    LockBuffer(buffer, BUF_EXCLUSIVE);
    if (needLock)
        UnlockRelationForExtension(&relation->lockInfo, ExclusiveLock);

    Page page = BufferGetPage(buffer);
    if (!PageIsNew(page))
        elog(ERROR, "page %u of relation \"%s\" should be empty but is not",
             BufferGetBlockNumber(buffer), RelationGetRelationName(relation));
    PageInit(page, BLCKSZ, 0);
    if (len > PageGetFreeSpace(page))
        elog(PANIC, "tuple is too big: size %lu", (unsigned long)len);
    relation->targetBlock = BufferGetBlockNumber(buffer);
    return buffer;
}

/* The kept page when it is block targetBlock of the relation, pinned once
 * more and locked, else InvalidBuffer. */
static Buffer lock_kept(Relation relation, BlockNumber targetBlock, const Buffer *keep)
{
    if (keep == nullptr || !BufferIsValid(*keep) || BufferGetBlockNumber(*keep) != targetBlock)
        return InvalidBuffer;
    RelFileNode node = BufferGetFileNode(*keep);
    if (!RelFileNodeEquals(node, relation->node))
        return InvalidBuffer;
    IncrBufferRefCount(*keep);
    LockBuffer(*keep, BUF_EXCLUSIVE);
    return *keep;
}

/* Makes the chosen page the kept one. */
static Buffer keep_page(Buffer buffer, Buffer *keep)
{
    if (keep != nullptr && *keep != buffer) {
        ReleaseBulkInsertBuffer(keep);
        IncrBufferRefCount(buffer);
        *keep = buffer;
    }
    return buffer;
}

void ReleaseBulkInsertBuffer(Buffer *keep)
{
    if (BufferIsValid(*keep))
        ReleaseBuffer(*keep);
    *keep = InvalidBuffer;
}

Buffer RelationGetBufferForTuple(Relation relation, Size len, Buffer otherBuffer, bool use_fsm,
                                 Buffer *keep)
{
    Assert(keep == nullptr || otherBuffer == InvalidBuffer);
    len = MAXALIGN(len);
    if (len > MaxHeapTupleSize)
        ereport(ERROR, (errcode(ERRCODE_PROGRAM_LIMIT_EXCEEDED),
                        errmsg("row is too big: size %lu, maximum size %lu", (unsigned long)len,
                               (unsigned long)MaxHeapTupleSize)));

    BlockNumber otherBlock =
        otherBuffer != InvalidBuffer ? BufferGetBlockNumber(otherBuffer) : InvalidBlockNumber;
    BlockNumber targetBlock = relation->targetBlock;
    if (targetBlock == InvalidBlockNumber && use_fsm) {
        targetBlock = GetPageWithFreeSpace(&relation->node, len);
        if (targetBlock == InvalidBlockNumber) {
            BlockNumber nblocks = RelationGetNumberOfBlocks(relation);
            if (nblocks > 0)
                targetBlock = nblocks - 1;
        }
    }

    while (targetBlock != InvalidBlockNumber) {
        Buffer buffer = lock_kept(relation, targetBlock, keep);
        if (buffer == InvalidBuffer)
            buffer = lock_candidate(relation, targetBlock, otherBuffer, otherBlock);
        Size pageFreeSpace = PageGetFreeSpace(BufferGetPage(buffer));
        if (len <= pageFreeSpace) {
            relation->targetBlock = targetBlock;
            return keep_page(buffer, keep);
        }
        release_candidate(buffer, otherBuffer);
        if (!use_fsm)
            break;
        targetBlock =
            RecordAndGetPageWithFreeSpace(&relation->node, targetBlock, pageFreeSpace, len);
    }
    return keep_page(extend_relation(relation, len, otherBuffer), keep);
}

HeapTupleHeader RelationReserveHeapTuple(Relation relation, Buffer buffer,
                                         const HeapTupleHeaderData *item, Size len, ItemPointer tid)
{
    (void)relation;
    Page page = BufferGetPage(buffer);
    /* The line pointers this backend found in use on the page, while its
     * pin has lasted, are not looked at again. */
    OffsetNumber *usedBelow = BufferIsLocal(buffer) ? nullptr : &PrivateUsedItemsBelow[buffer - 1];
    OffsetNumber offnum = PageAddItemAfterUsed(
        page, (Item)item, len, ITEM_USED, usedBelow != nullptr ? *usedBelow : InvalidOffsetNumber);
    if (offnum == InvalidOffsetNumber)
        elog(PANIC, "failed to add tuple to page");
    if (usedBelow != nullptr)
        *usedBelow = OffsetNumber(offnum + 1);
    ItemPointerSet(tid, BufferGetBlockNumber(buffer), offnum);
    return (HeapTupleHeader)PageGetItem(page, PageGetItemId(page, offnum));
}

void RelationPutHeapTuple(Relation relation, Buffer buffer, HeapTuple tuple)
{
    HeapTupleHeader item =
        RelationReserveHeapTuple(relation, buffer, tuple->t_data, tuple->t_len, &tuple->t_self);
    item->t_ctid = tuple->t_self;
}
