/*
 * The shared buffer pool: reading blocks into buffers, pins, dirty marking
 * and content locks (see bufmgr.h and buf_internals.h for the structures
 * and the lock order; the I/O in progress of a buffer is in bufio.cpp).
 *
 * A buffer goes through these states:
 *   free -> being read (BUF_TAG_VALID | BUF_IO_IN_PROGRESS) -> valid
 *   -> dirty -> being written (BUF_IO_IN_PROGRESS) -> valid ...
 * A change while it is being written sets BUF_JUST_DIRTIED again, and the
 * buffer stays dirty after the write.  A failed I/O leaves BUF_IO_ERROR
 * (AbortBufferIO); a failed read leaves the buffer pinned but not valid, and
 * the next reader reads again.
 *
 * A forward heap scan that misses a block reads it together with the
 * following blocks of the scan that are not in the pool, in one system call
 * (read_run): each of those gets a victim buffer and input I/O in progress
 * as a single read would, and ends valid and unpinned with usage 0, ready
 * for the scan's next ReadBuffer calls; one not read whole or with a bad
 * page header is left not valid, and whoever asks for it reads it again.
 *
 * Invariants relied on here:
 * - A pinned buffer keeps its tag; a victim is retagged only when this
 *   backend holds its only pin and it is clean, under the mapping lock.
 * - A victim is written only under a content lock got without waiting, so a
 *   backend never waits for a buffer it did not ask for.
 * - A dirty victim whose file is gone is passed over while the sweep can
 *   find another, so one unwritable page blocks only what must write it
 *   (checkpoints), not every backend.
 */
#include <csignal>

#include "server/foundation/elog.h"
#include "server/foundation/miscadmin.h"
#include "server/foundation/resowner.h"
#include "server/process/zqstat.h"
#include "server/storage/buffer/buf_internals.h"
#include "server/storage/proc.h"

namespace
{
bool PinBuffer(BufferDesc *buf);
} // namespace

long ReadBufferCount = 0;
long BufferHitCount = 0;
long BufferFlushCount = 0;
long ReadLocalBufferCount = 0;
long LocalBufferHitCount = 0;
long LocalBufferFlushCount = 0;
long NDirectFileRead = 0;
long NDirectFileWrite = 0;

/* Blocks next .. end - 1 of a relation that this backend read ahead and
 * its scan has not asked for yet: the scan that finds one counts it as
 * read, not as a hit.  One entry per relation for the last few relations
 * read ahead (scans of several relations may take turns). */
typedef struct ReadAheadRange {
    RelFileNode node;
    BlockNumber next, end;
} ReadAheadRange;
#define READ_AHEAD_RANGES 4
static ReadAheadRange ReadAheadRanges[READ_AHEAD_RANGES];
static int ReadAheadOldest = 0;

/* The buffer this backend waits on as pin-count waiter. */
static BufferDesc *PinCountWaitBuf = nullptr;

namespace
{

bool buffer_is_pinned(Buffer buffer)
{
    if (BufferIsLocal(buffer))
        return LocalRefCount[-buffer - 1] > 0;
    return PrivateRefCount[buffer - 1] > 0;
}

[[noreturn]] void bad_buffer_id(Buffer buffer)
{
    elog(ERROR, "bad buffer id: %d", buffer);
}

/* Marks a pinned shared buffer dirty (and dirtied since any write in
 * progress started). */
void mark_shared_dirty(BufferDesc *bufHdr)
{
    LockBufHdr(bufHdr);
    Assert(bufHdr->pins > 0);
    if (!(bufHdr->flags & BUF_DIRTY) && VacuumCostActive)
        VacuumCostBalance += VacuumCostPageDirty;
    BufSetFlags(bufHdr, BUF_DIRTY | BUF_JUST_DIRTIED);
    UnlockBufHdr(bufHdr);
}

/*
 * Marks dirty a shared buffer whose content lock this backend has just
 * taken exclusively.  Only a write clears the two flags (BUF_JUST_DIRTIED
 * when it starts, BUF_DIRTY when it ends unless the first was set again),
 * and a write holds the content lock shared from before the first clear to
 * after the second.  So while the exclusive lock is held no clear can
 * happen, and the lock's acquisition made every earlier clear visible:
 * when both flags read set they stay set until the lock is released, and
 * the header spinlock (one locked update per row of a bulk insertion) is
 * not needed.
 */
void mark_locked_dirty(BufferDesc *buf)
{
    unsigned flags = __atomic_load_n(&buf->flags, __ATOMIC_RELAXED);
    if ((flags & (BUF_DIRTY | BUF_JUST_DIRTIED)) == (BUF_DIRTY | BUF_JUST_DIRTIED))
        return;
    LockBufHdr(buf);
    BufSetFlags(buf, BUF_DIRTY | BUF_JUST_DIRTIED);
    UnlockBufHdr(buf);
}

/* The shared buffer a caller marks dirty; a local one is marked (and
 * released when asked) here, and null returned. */
BufferDesc *buffer_to_dirty(Buffer buffer, bool release)
{
    if (!BufferIsValid(buffer))
        bad_buffer_id(buffer);
    if (BufferIsLocal(buffer)) {
        WriteLocalBuffer(buffer, release);
        return nullptr;
    }
    Assert(PrivateRefCount[buffer - 1] > 0);
    return &BufferDescriptors[buffer - 1];
}

/* Local buffers: one pin less; the last one raises the usage count. */
void unpin_local(Buffer buffer)
{
    int b = -buffer - 1;
    Assert(LocalRefCount[b] > 0);
    BufferDesc *bufHdr = &LocalBufferDescriptors[b];
    LocalRefCount[b]--;
    if (LocalRefCount[b] == 0 && bufHdr->use_count < BUF_MAX_USAGE_COUNT)
        bufHdr->use_count++;
}

/* The block is in the pool: pin it and start a read if it is not valid
 * yet (an earlier read failed or was never done).  Entered holding the
 * mapping lock, which is released once the pin is taken. */
BufferDesc *pin_found_buffer(int buf_id, bool *foundPtr)
{
    BufferDesc *buf = &BufferDescriptors[buf_id];
    bool valid = PinBuffer(buf);
    LWLockRelease(BufferMappingLock);
    *foundPtr = true;
    if (!valid && StartBufferIO(buf))
        *foundPtr = false; /* read it again ourselves */
    return buf;
}

/* The dirty victims one allocation passed over because their file is
 * gone, and the last such file. */
struct UnwritableVictims {
    long count = 0;
    RelFileNode last_gone = {InvalidOid, InvalidOid, InvalidOid};
};

/*
 * Whether to pass over a dirty victim (pinned and share-locked) because its
 * file is gone: such a page cannot be written, and stays dirty until its
 * file is back or its database is dropped, so that it fails what must
 * write it (a checkpoint) but not every backend that needs a buffer.  The
 * sweep offers such a page again at each turn, and a turn may only lower
 * the usage counts of the others; after as many turns as a usage count can
 * take, no more is passed over, and the write of the next one raises its
 * error.
 */
bool pass_over_unwritable(const BufferDesc *buf, UnwritableVictims *seen)
{
    if (seen->count >= long(BUF_MAX_USAGE_COUNT + 1) * NBuffers)
        return false;
    const RelFileNode &node = buf->tag.rnode;
    if (!RelFileNodeEquals(node, seen->last_gone) && smgrexists(smgropen(node)))
        return false;
    seen->last_gone = node;
    seen->count++;
    return true;
}

/*
 * Gives an unpinned buffer (written first if dirty) to block newTag and
 * returns it pinned, not valid, with no I/O started and no lock held.  When
 * the block came into the pool meanwhile, returns null still holding the
 * mapping lock, with *found_id the block's buffer.  For read-ahead
 * (!mustGet), a pool with every buffer pinned gives null with no lock held
 * and *found_id -1 instead of the error.
 */
BufferDesc *take_victim(const BufferTag *newTag, bool mustGet, int *found_id)
{
    BufferDesc *buf;
    UnwritableVictims unwritable;
    for (;;) {
        /* Returned with the free-list lock and its header spinlock held. */
        buf = StrategyGetBuffer(mustGet);
        if (buf == nullptr) {
            *found_id = -1;
            return nullptr;
        }
        Assert(buf->pins == 0);
        unsigned oldFlags = buf->flags;
        PinBuffer_Locked(buf);
        LWLockRelease(BufferFreeListLock);

        if (oldFlags & BUF_DIRTY) {
            /* Someone may have pinned and locked it since: never wait for a
             * victim's content lock (two backends could deadlock). */
            if (!LWLockConditionalAcquire(buf->content_lock, LW_SHARED)) {
                UnpinBuffer(buf, true, false);
                continue;
            }
            if (pass_over_unwritable(buf, &unwritable)) {
                LWLockRelease(buf->content_lock);
                UnpinBuffer(buf, true, false);
                continue;
            }
            FlushVictimRun(buf);
            LWLockRelease(buf->content_lock);
        }

        /* The new tag goes in while the old one is still there. */
        LWLockAcquire(BufferMappingLock, LW_EXCLUSIVE);
        int buf_id = BufTableInsert(newTag, buf->id);
        if (buf_id >= 0) {
            /* Another backend loaded the block meanwhile: use its buffer.
             * The victim does not go to the free list (that would take the
             * free-list lock under the mapping lock). */
            UnpinBuffer(buf, true, false);
            *found_id = buf_id;
            return nullptr;
        }

        LockBufHdr(buf);
        if (buf->pins == 1 && !(buf->flags & BUF_DIRTY))
            break; /* ours alone and clean: retag it */

        /* Pinned or dirtied again meanwhile: undo and try another. */
        UnlockBufHdr(buf);
        BufTableDelete(newTag);
        LWLockRelease(BufferMappingLock);
        UnpinBuffer(buf, true, false);
    }

    BufferTag oldTag = buf->tag;
    unsigned oldFlags = buf->flags;
    buf->tag = *newTag;
    BufClearFlags(buf, BUF_VALID | BUF_DIRTY | BUF_JUST_DIRTIED | BUF_IO_ERROR);
    BufSetFlags(buf, BUF_TAG_VALID);
    buf->use_count = 0;
    UnlockBufHdr(buf);
    if (oldFlags & BUF_TAG_VALID)
        BufTableDelete(&oldTag);
    LWLockRelease(BufferMappingLock);
    return buf;
}

/*
 * Finds or allocates the shared buffer for a block and returns it pinned.
 * *foundPtr false: the page is not valid and this backend has input I/O in
 * progress on it (the caller reads it).  No lock is held on return.
 */
BufferDesc *BufferAlloc(Relation reln, BlockNumber blockNum, bool *foundPtr)
{
    BufferTag newTag;
    InitBufferTag(&newTag, reln->node, blockNum);

    LWLockAcquire(BufferMappingLock, LW_SHARED);
    int buf_id = BufTableLookup(&newTag);
    if (buf_id >= 0)
        return pin_found_buffer(buf_id, foundPtr);
    LWLockRelease(BufferMappingLock);

    BufferDesc *buf = take_victim(&newTag, true, &buf_id);
    if (buf == nullptr)
        return pin_found_buffer(buf_id, foundPtr);
    /* False: someone read the page in meanwhile. */
    *foundPtr = !StartBufferIO(buf);
    return buf;
}

/*
 * A buffer for block blkno of the read-ahead run being built: pinned, with
 * our input I/O in progress, in the run.  Null (and nothing held) when the
 * block is in the pool or being read already, or no buffer is free: the run
 * ends there.
 */
BufferDesc *run_buffer(const RelFileNode &node, BlockNumber blkno)
{
    BufferTag tag;
    InitBufferTag(&tag, node, blkno);
    LWLockAcquire(BufferMappingLock, LW_SHARED);
    bool present = BufTableLookup(&tag) >= 0;
    LWLockRelease(BufferMappingLock);
    if (present)
        return nullptr;

    ResourceOwnerEnlargeBuffers(CurrentResourceOwner);
    int found_id;
    BufferDesc *buf = take_victim(&tag, false, &found_id);
    if (buf == nullptr) {
        if (found_id >= 0)
            LWLockRelease(BufferMappingLock);
        return nullptr;
    }
    if (!JoinReadRun(buf)) {
        UnpinBuffer(buf, true, false);
        return nullptr;
    }
    return buf;
}

/* Raises the error for a page read with a bad header, or, with
 * zero_damaged_pages, warns and zeroes it. */
void check_page_header(Relation reln, BlockNumber blockNum, char *bufBlock)
{
    if (PageHeaderIsValid(reinterpret_cast<PageHeader>(bufBlock)))
        return;
    if (zero_damaged_pages || InRecovery) {
        ereport(WARNING,
                (errcode(ERRCODE_DATA_CORRUPTED),
                 errmsg("invalid page header in block %u of relation \"%s\"; zeroing out page",
                        blockNum, RelationGetRelationName(reln))));
        memset(bufBlock, 0, BLCKSZ);
    } else {
        ereport(ERROR, (errcode(ERRCODE_DATA_CORRUPTED),
                        errmsg("invalid page header in block %u of relation \"%s\"", blockNum,
                               RelationGetRelationName(reln))));
    }
}

/* Reads (or, extending, zero-fills and appends) the page of a buffer that
 * is allocated but not valid. */
void fill_buffer(Relation reln, BlockNumber blockNum, bool isExtend, char *bufBlock)
{
    if (isExtend) {
        memset(bufBlock, 0, BLCKSZ);
        smgrextend(reln->smgr, blockNum, bufBlock, reln->isTemp);
        return;
    }
    smgrread(reln->smgr, blockNum, bufBlock);
    check_page_header(reln, blockNum, bufBlock);
}

} // namespace

BlockNumber ReadAheadRunEnd(BlockNumber blockNum, BlockNumber scanEnd)
{
    BlockNumber end = blockNum + Min(BlockNumber(READ_AHEAD_BLOCKS), BlockNumber(NBuffers / 4));
    /* One system call reads within one segment file. */
    end = Min(end, (blockNum / RELSEG_SIZE + 1) * RELSEG_SIZE);
    return Max(Min(end, scanEnd), blockNum + 1);
}

namespace
{

/* Notes blocks next .. end - 1 of the relation as read ahead. */
void remember_read_ahead(Relation reln, BlockNumber next, BlockNumber end)
{
    ReadAheadRange *slot = nullptr;
    for (ReadAheadRange &r : ReadAheadRanges)
        if (RelFileNodeEquals(reln->node, r.node))
            slot = &r;
    if (slot == nullptr) {
        slot = &ReadAheadRanges[ReadAheadOldest];
        ReadAheadOldest = (ReadAheadOldest + 1) % READ_AHEAD_RANGES;
    }
    *slot = {reln->node, next, end};
}

/*
 * Reads block blockNum, whose buffer first is pinned with our input I/O in
 * progress, together with the following blocks below scanEnd that are not
 * in the pool, in one call.  The later blocks end unpinned, valid when read
 * whole with a sound page header; the first is checked as fill_buffer does
 * and left to the caller with its I/O in progress, as after fill_buffer.
 */
void read_run(Relation reln, BlockNumber blockNum, BlockNumber scanEnd, BufferDesc *first)
{
    StartReadRun(first);
    BlockNumber end = ReadAheadRunEnd(blockNum, scanEnd);
    for (BlockNumber b = blockNum + 1; b < end; b++)
        if (run_buffer(reln->node, b) == nullptr)
            break;

    int count = ReadBufferRun(reln->smgr);
    if (count > 1)
        remember_read_ahead(reln, blockNum + 1, blockNum + BlockNumber(count));
    check_page_header(reln, blockNum, BufHdrGetBlock(first));
}

/* Whether block blockNum, found valid in the pool by a scan, was read ahead
 * by this backend for it and not asked for since. */
bool read_ahead_for_us(Relation reln, BlockNumber blockNum)
{
    for (ReadAheadRange &r : ReadAheadRanges) {
        if (blockNum >= r.next && blockNum < r.end && RelFileNodeEquals(reln->node, r.node)) {
            r.next = blockNum + 1;
            return true;
        }
    }
    return false;
}

/* ReadBuffer; a forward scan of the blocks below scanEnd (0: none) reads
 * ahead on a miss. */
Buffer read_buffer(Relation reln, BlockNumber blockNum, BlockNumber scanEnd)
{
    ResourceOwnerEnlargeBuffers(CurrentResourceOwner);

    bool isExtend = (blockNum == P_NEW);
    bool isLocalBuf = reln->isTemp;

    RelationOpenSmgr(reln);
    if (isExtend)
        blockNum = smgrnblocks(reln->smgr);
    if (zqstat_collect_blocklevel)
        zqstat_count_buffer_read(reln);

    BufferDesc *bufHdr;
    bool found;
    if (isLocalBuf) {
        ReadLocalBufferCount++;
        bufHdr = LocalBufferAlloc(reln, blockNum, &found);
        if (found)
            LocalBufferHitCount++;
    } else {
        ReadBufferCount++;
        bufHdr = BufferAlloc(reln, blockNum, &found);
        if (found && scanEnd != 0 && read_ahead_for_us(reln, blockNum)) {
            /* Counted as the read it was. */
            if (VacuumCostActive)
                VacuumCostBalance += VacuumCostPageMiss;
            return BufferDescriptorGetBuffer(bufHdr);
        }
        if (found)
            BufferHitCount++;
    }

    if (found) {
        if (!isExtend) {
            if (zqstat_collect_blocklevel)
                zqstat_count_buffer_hit(reln);
            if (VacuumCostActive)
                VacuumCostBalance += VacuumCostPageHit;
            return BufferDescriptorGetBuffer(bufHdr);
        }
        /* A valid buffer for the block just past the end (a read beyond the
         * end gave a zero page): the file must still be extended, or the
         * next P_NEW would get the same block. */
        if (isLocalBuf) {
            BufClearFlags(bufHdr, BUF_VALID);
        } else {
            do {
                LockBufHdr(bufHdr);
                BufClearFlags(bufHdr, BUF_VALID);
                UnlockBufHdr(bufHdr);
            } while (!StartBufferIO(bufHdr));
        }
    }

    /* Allocated, not valid, and (shared) our input I/O in progress.  An
     * error below leaves it so; the next reader tries again. */
    Assert(!(bufHdr->flags & BUF_VALID));
    char *bufBlock = isLocalBuf ? LocalBufHdrGetBlock(bufHdr) : BufHdrGetBlock(bufHdr);
    if (!isLocalBuf && !isExtend && scanEnd > blockNum + 1)
        read_run(reln, blockNum, scanEnd, bufHdr);
    else
        fill_buffer(reln, blockNum, isExtend, bufBlock);

    if (isLocalBuf)
        BufSetFlags(bufHdr, BUF_VALID);
    else
        TerminateBufferIO(bufHdr, false, BUF_VALID);

    if (VacuumCostActive)
        VacuumCostBalance += VacuumCostPageMiss;
    return BufferDescriptorGetBuffer(bufHdr);
}

} // namespace

/* ---- Reading ---- */

Buffer ReadBuffer(Relation reln, BlockNumber blockNum)
{
    return read_buffer(reln, blockNum, 0);
}

/* ---- Pins ---- */

namespace
{

bool PinBuffer(BufferDesc *buf)
{
    int b = buf->id;
    bool result = true;
    if (PrivateRefCount[b] == 0) {
        PrivateUsedItemsBelow[b] = 0;
        LockBufHdr(buf);
        buf->pins++;
        result = (buf->flags & BUF_VALID) != 0;
        UnlockBufHdr(buf);
    }
    PrivateRefCount[b]++;
    ResourceOwnerRememberBuffer(CurrentResourceOwner, BufferDescriptorGetBuffer(buf));
    return result;
}

} // namespace

void PinBuffer_Locked(BufferDesc *buf)
{
    int b = buf->id;
    if (PrivateRefCount[b] == 0) {
        PrivateUsedItemsBelow[b] = 0;
        buf->pins++;
    }
    /* Interrupts stay held (taken with the spinlock) until the pin is
     * recorded, so a cancel cannot come between pinning and recording. */
    S_UNLOCK(&buf->hdr_lock);
    PrivateRefCount[b]++;
    ResourceOwnerRememberBuffer(CurrentResourceOwner, BufferDescriptorGetBuffer(buf));
    RESUME_INTERRUPTS();
}

void UnpinBuffer(BufferDesc *buf, bool fixOwner, bool normalAccess)
{
    int b = buf->id;
    if (fixOwner)
        ResourceOwnerForgetBuffer(CurrentResourceOwner, BufferDescriptorGetBuffer(buf));

    Assert(PrivateRefCount[b] > 0);
    PrivateRefCount[b]--;
    if (PrivateRefCount[b] > 0)
        return;

    /* This backend's last pin: no lock of it may still be held. */
    Assert(!LWLockHeldByMe(buf->content_lock));
    Assert(!LWLockHeldByMe(buf->io_lock));

    bool immed_free_buffer = false;
    LockBufHdr(buf);
    Assert(buf->pins > 0);
    buf->pins--;
    if (normalAccess) {
        if (!strategy_hint_vacuum) {
            if (buf->use_count < BUF_MAX_USAGE_COUNT)
                buf->use_count++;
        } else if (buf->pins == 0 && buf->use_count == 0) {
            /* A page only VACUUM wanted goes straight back. */
            immed_free_buffer = true;
        }
    }
    if ((buf->flags & BUF_PIN_WAITER) && buf->pins == 1) {
        /* Only the waiter's pin is left. */
        int wait_backend_pid = buf->waiter_pid;
        BufClearFlags(buf, BUF_PIN_WAITER);
        UnlockBufHdr(buf);
        ProcSendSignal(wait_backend_pid);
    } else {
        UnlockBufHdr(buf);
    }

    if (immed_free_buffer)
        StrategyFreeBuffer(buf, false);
}

void ReleaseBuffer(Buffer buffer)
{
    if (!BufferIsValid(buffer))
        bad_buffer_id(buffer);
    ResourceOwnerForgetBuffer(CurrentResourceOwner, buffer);
    if (BufferIsLocal(buffer)) {
        unpin_local(buffer);
        return;
    }
    Assert(PrivateRefCount[buffer - 1] > 0);
    if (PrivateRefCount[buffer - 1] > 1)
        PrivateRefCount[buffer - 1]--;
    else
        UnpinBuffer(&BufferDescriptors[buffer - 1], false, true);
}

void IncrBufferRefCount(Buffer buffer)
{
    Assert(BufferIsValid(buffer) && buffer_is_pinned(buffer));
    ResourceOwnerEnlargeBuffers(CurrentResourceOwner);
    if (BufferIsLocal(buffer))
        LocalRefCount[-buffer - 1]++;
    else
        PrivateRefCount[buffer - 1]++;
    ResourceOwnerRememberBuffer(CurrentResourceOwner, buffer);
}

namespace
{

Buffer release_and_read(Buffer buffer, Relation relation, BlockNumber blockNum, BlockNumber scanEnd)
{
    if (BufferIsValid(buffer)) {
        Assert(buffer_is_pinned(buffer));
        /* Pinned, so the tag can be read without the spinlock. */
        BufferDesc *bufHdr = BufferIsLocal(buffer) ? &LocalBufferDescriptors[-buffer - 1]
                                                   : &BufferDescriptors[buffer - 1];
        if (bufHdr->tag.blockNum == blockNum &&
            RelFileNodeEquals(bufHdr->tag.rnode, relation->node))
            return buffer;
        if (BufferIsLocal(buffer)) {
            ResourceOwnerForgetBuffer(CurrentResourceOwner, buffer);
            unpin_local(buffer);
        } else {
            UnpinBuffer(bufHdr, true, true);
        }
    }
    return read_buffer(relation, blockNum, scanEnd);
}

} // namespace

Buffer ReleaseAndReadBuffer(Buffer buffer, Relation relation, BlockNumber blockNum)
{
    return release_and_read(buffer, relation, blockNum, 0);
}

Buffer ReleaseAndReadBufferAhead(Buffer buffer, Relation relation, BlockNumber blockNum,
                                 BlockNumber scanEnd)
{
    return release_and_read(buffer, relation, blockNum, scanEnd);
}

BlockNumber BufferGetBlockNumber(Buffer buffer)
{
    Assert(BufferIsValid(buffer) && buffer_is_pinned(buffer));
    if (BufferIsLocal(buffer))
        return LocalBufferDescriptors[-buffer - 1].tag.blockNum;
    return BufferDescriptors[buffer - 1].tag.blockNum;
}

RelFileNode BufferGetFileNode(Buffer buffer)
{
    Assert(BufferIsValid(buffer) && buffer_is_pinned(buffer));
    if (BufferIsLocal(buffer))
        return LocalBufferDescriptors[-buffer - 1].tag.rnode;
    return BufferDescriptors[buffer - 1].tag.rnode;
}

BlockNumber RelationGetNumberOfBlocks(Relation relation)
{
    RelationOpenSmgr(relation);
    return smgrnblocks(relation->smgr);
}

void RelationTruncate(Relation rel, BlockNumber nblocks)
{
    RelationOpenSmgr(rel);
    /* The insertion target may lie beyond the new end. */
    rel->targetBlock = InvalidBlockNumber;
    smgrtruncate(rel->smgr, nblocks, rel->isTemp);
}

/* ---- Dirty marking ---- */

void WriteBuffer(Buffer buffer)
{
    BufferDesc *bufHdr = buffer_to_dirty(buffer, true);
    if (bufHdr != nullptr) {
        mark_shared_dirty(bufHdr);
        UnpinBuffer(bufHdr, true, true);
    }
}

void WriteNoReleaseBuffer(Buffer buffer)
{
    BufferDesc *bufHdr = buffer_to_dirty(buffer, false);
    if (bufHdr != nullptr)
        mark_shared_dirty(bufHdr);
}

void SetBufferCommitInfoNeedsSave(Buffer buffer)
{
    BufferDesc *bufHdr = buffer_to_dirty(buffer, false);
    if (bufHdr == nullptr)
        return;
    /* Hint-bit changes are frequent: skip the spinlock when both bits are
     * set already (a stale read only costs one needless locked update). */
    unsigned flags = __atomic_load_n(&bufHdr->flags, __ATOMIC_RELAXED);
    if ((flags & (BUF_DIRTY | BUF_JUST_DIRTIED)) != (BUF_DIRTY | BUF_JUST_DIRTIED)) {
        LockBufHdr(bufHdr);
        Assert(bufHdr->pins > 0);
        BufSetFlags(bufHdr, BUF_DIRTY | BUF_JUST_DIRTIED);
        UnlockBufHdr(bufHdr);
    }
}

/* ---- Content locks ---- */

void LockBuffer(Buffer buffer, int mode)
{
    Assert(BufferIsValid(buffer));
    if (BufferIsLocal(buffer))
        return;

    BufferDesc *buf = &BufferDescriptors[buffer - 1];
    if (mode == BUF_UNLOCK) {
        LWLockRelease(buf->content_lock);
    } else if (mode == BUF_SHARE) {
        LWLockAcquire(buf->content_lock, LW_SHARED);
    } else if (mode == BUF_EXCLUSIVE) {
        LWLockAcquire(buf->content_lock, LW_EXCLUSIVE);
        /* Marked dirty before the change is WAL-logged, so a checkpoint
         * that starts meanwhile writes the page. */
        mark_locked_dirty(buf);
    } else {
        elog(ERROR, "unrecognized buffer lock mode: %d", mode);
    }
}

bool BufferIsLockedByMe(Buffer buffer, int mode)
{
    Assert(BufferIsValid(buffer));
    Assert(mode == BUF_SHARE || mode == BUF_EXCLUSIVE);
    if (BufferIsLocal(buffer))
        return true;
    return LWLockHeldByMeInMode(BufferDescriptors[buffer - 1].content_lock,
                                mode == BUF_EXCLUSIVE ? LW_EXCLUSIVE : LW_SHARED);
}

bool ConditionalLockBuffer(Buffer buffer)
{
    Assert(BufferIsValid(buffer));
    if (BufferIsLocal(buffer))
        return true;

    BufferDesc *buf = &BufferDescriptors[buffer - 1];
    if (!LWLockConditionalAcquire(buf->content_lock, LW_EXCLUSIVE))
        return false;
    mark_locked_dirty(buf);
    return true;
}

void LockBufferForCleanup(Buffer buffer)
{
    Assert(BufferIsValid(buffer));
    Assert(PinCountWaitBuf == nullptr);

    if (BufferIsLocal(buffer)) {
        if (LocalRefCount[-buffer - 1] != 1)
            elog(ERROR, "incorrect local pin count: %d", LocalRefCount[-buffer - 1]);
        return; /* nobody else to wait for */
    }
    if (PrivateRefCount[buffer - 1] != 1)
        elog(ERROR, "incorrect local pin count: %d", PrivateRefCount[buffer - 1]);

    BufferDesc *bufHdr = &BufferDescriptors[buffer - 1];
    for (;;) {
        LockBuffer(buffer, BUF_EXCLUSIVE);
        LockBufHdr(bufHdr);
        Assert(bufHdr->pins > 0);
        if (bufHdr->pins == 1) {
            UnlockBufHdr(bufHdr);
            return; /* exclusive lock and the only pin */
        }
        if (bufHdr->flags & BUF_PIN_WAITER) {
            UnlockBufHdr(bufHdr);
            LockBuffer(buffer, BUF_UNLOCK);
            elog(ERROR, "multiple backends attempting to wait for pincount 1");
        }
        bufHdr->waiter_pid = MyProcPid;
        BufSetFlags(bufHdr, BUF_PIN_WAITER);
        PinCountWaitBuf = bufHdr;
        UnlockBufHdr(bufHdr);
        LockBuffer(buffer, BUF_UNLOCK);

        /* Woken by the unpin that leaves only our pin. */
        ProcWaitForSignal();
        PinCountWaitBuf = nullptr;
    }
}

void UnlockBuffers(void)
{
    BufferDesc *buf = PinCountWaitBuf;
    if (buf == nullptr)
        return;

    HOLD_INTERRUPTS();
    LockBufHdr(buf);
    /* The flag may be gone already: cleared by the unpin whose wake-up a
     * cancel came before. */
    if ((buf->flags & BUF_PIN_WAITER) != 0 && buf->waiter_pid == MyProcPid)
        BufClearFlags(buf, BUF_PIN_WAITER);
    UnlockBufHdr(buf);
    ProcCancelWaitForSignal();
    PinCountWaitBuf = nullptr;
    RESUME_INTERRUPTS();
}
