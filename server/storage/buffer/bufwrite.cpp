/*
 * Writing buffers back and throwing them away: FlushBuffer (one shared
 * buffer, under the WAL rule), a dirty victim with the dirty buffers of the
 * blocks after it in one write (FlushVictimRun), writing all buffers of a
 * relation, the
 * checkpoint's full scan, the background writer's two bounded scans,
 * dropping the buffers of removed or truncated relations and of a dropped
 * database, and the per-backend clean-up at transaction end and exit.
 *
 * The WAL rule: no data page reaches disk before the WAL that describes its
 * changes, so a write flushes the WAL up to the page's LSN first (for a
 * run of pages, up to the latest of theirs).
 * Writers hold a pin and a share content lock, so a page may get hint-bit
 * changes while it is written; BUF_JUST_DIRTIED (cleared when the write
 * starts) tells, and such a page stays dirty.  Scans take each header
 * spinlock briefly and never two at once.  The writes themselves, with
 * the I/O in progress of their buffers, are in bufio.cpp.
 */
#include "server/foundation/elog.h"
#include "server/foundation/miscadmin.h"
#include "server/foundation/resowner.h"
#include "server/process/bgwriter.h"
#include "server/storage/buffer/buf_internals.h"

namespace
{
void InvalidateBuffer(BufferDesc *buf);
void FlushBuffer(BufferDesc *buf, SMgrRelation reln);
} // namespace

/* The background writer's all-buffers scan position, kept between cycles. */
static int bgwriter_all_position = 0;

namespace
{

void buffer_write_error_callback(void *arg)
{
    const BufferDesc *bufHdr = static_cast<const BufferDesc *>(arg);
    if (bufHdr != nullptr)
        errcontext("writing block %u of relation %u/%u/%u", bufHdr->tag.blockNum,
                   bufHdr->tag.rnode.spcNode, bufHdr->tag.rnode.dbNode, bufHdr->tag.rnode.relNode);
}

/*
 * Writes buffer buf_id if it is valid and dirty (with skip_busy, only if it
 * is also unpinned with usage 0: the next victims).  Returns whether it was
 * taken for writing.
 */
bool SyncOneBuffer(int buf_id, bool skip_busy)
{
    BufferDesc *bufHdr = &BufferDescriptors[buf_id];
    LockBufHdr(bufHdr);
    if (!(bufHdr->flags & BUF_VALID) || !(bufHdr->flags & BUF_DIRTY) ||
        (skip_busy && (bufHdr->pins != 0 || bufHdr->use_count != 0))) {
        UnlockBufHdr(bufHdr);
        return false;
    }
    PinBuffer_Locked(bufHdr);
    LWLockAcquire(bufHdr->content_lock, LW_SHARED);
    FlushBuffer(bufHdr, nullptr);
    LWLockRelease(bufHdr->content_lock);
    /* Not a normal access: usage and free list stay as they were. */
    UnpinBuffer(bufHdr, true, false);
    return true;
}

/* Buffers to look at per cycle: the integer part of (NBuffers * percent +
 * 99) / 100, so any positive percentage looks at one at least. */
int scan_count(double percent)
{
    return int((NBuffers * percent + 99) / 100);
}

/* Discards (without writing) every shared buffer whose tag matches;
 * returns how many matched. */
template <typename Match> int invalidate_matching(Match match)
{
    int matched = 0;
    for (int i = 0; i < NBuffers; i++) {
        BufferDesc *bufHdr = &BufferDescriptors[i];
        LockBufHdr(bufHdr);
        if (match(bufHdr->tag)) {
            matched++;
            InvalidateBuffer(bufHdr); /* releases the spinlock */
        } else {
            UnlockBufHdr(bufHdr);
        }
    }
    return matched;
}

void flush_local_relation_buffers(Relation rel)
{
    for (int i = 0; i < NLocBuffer; i++) {
        BufferDesc *bufHdr = &LocalBufferDescriptors[i];
        if (!RelFileNodeEquals(bufHdr->tag.rnode, rel->node) || !(bufHdr->flags & BUF_VALID) ||
            !(bufHdr->flags & BUF_DIRTY))
            continue;
        ErrorContextFrame errcallback = {error_context_stack, buffer_write_error_callback, bufHdr};
        error_context_stack = &errcallback;
        smgrwrite(rel->smgr, bufHdr->tag.blockNum, LocalBufHdrGetBlock(bufHdr), true);
        BufClearFlags(bufHdr, BUF_DIRTY | BUF_JUST_DIRTIED);
        error_context_stack = errcallback.previous;
    }
}

/* Writes one shared buffer (pinned and share-locked by the caller) if it
 * still needs it; reln null: the buffer's own relation. */
void FlushBuffer(BufferDesc *buf, SMgrRelation reln)
{
    /* Someone else may have written it meanwhile. */
    if (!StartBufferWrite(buf, true))
        return;

    ErrorContextFrame errcallback = {error_context_stack, buffer_write_error_callback, buf};
    error_context_stack = &errcallback;
    WriteBufferRun(reln != nullptr ? reln : smgropen(buf->tag.rnode));
    error_context_stack = errcallback.previous;
}

/* The buffer of block blkno of the relation, when it is valid, dirty,
 * unpinned and free of I/O: pinned and share-locked (neither waited for),
 * the next member of the write run.  Null, with nothing held, when it is
 * not. */
BufferDesc *join_victim_run(const RelFileNode &node, BlockNumber blkno)
{
    BufferTag tag;
    InitBufferTag(&tag, node, blkno);
    LWLockAcquire(BufferMappingLock, LW_SHARED);
    int buf_id = BufTableLookup(&tag);
    LWLockRelease(BufferMappingLock);
    if (buf_id < 0)
        return nullptr;

    BufferDesc *buf = &BufferDescriptors[buf_id];
    ResourceOwnerEnlargeBuffers(CurrentResourceOwner);
    LockBufHdr(buf);
    if (!BufferTagsEqual(buf->tag, tag) || buf->pins != 0 ||
        (buf->flags & (BUF_VALID | BUF_DIRTY | BUF_IO_IN_PROGRESS)) != (BUF_VALID | BUF_DIRTY)) {
        UnlockBufHdr(buf);
        return nullptr;
    }
    PinBuffer_Locked(buf);
    if (LWLockConditionalAcquire(buf->content_lock, LW_SHARED)) {
        if (StartBufferWrite(buf, false))
            return buf;
        LWLockRelease(buf->content_lock);
    }
    /* Not a normal access: usage and free list stay as they were. */
    UnpinBuffer(buf, true, false);
    return nullptr;
}

} // namespace

BlockNumber WriteRunEnd(BlockNumber first)
{
    /* Without the share of the pool, backends writing runs at once could
     * pin every buffer, and the others would find no victim. */
    Assert(MaxBackends > 0);
    BlockNumber end = first + BlockNumber(Max(1, Min(WRITE_RUN_BLOCKS, NBuffers / MaxBackends)));
    return Min(end, (first / RELSEG_SIZE + 1) * RELSEG_SIZE);
}

void FlushVictimRun(BufferDesc *victim)
{
    if (!StartBufferWrite(victim, true))
        return;

    ErrorContextFrame errcallback = {error_context_stack, buffer_write_error_callback, victim};
    error_context_stack = &errcallback;

    RelFileNode node = victim->tag.rnode;
    BlockNumber first = victim->tag.blockNum;
    BlockNumber end = WriteRunEnd(first);
    BufferDesc *joined[WRITE_RUN_BLOCKS];
    int njoined = 0;
    for (BlockNumber b = first + 1; b < end; b++) {
        BufferDesc *buf = join_victim_run(node, b);
        if (buf == nullptr)
            break;
        joined[njoined++] = buf;
    }
    WriteBufferRun(smgropen(node));

    for (int i = 0; i < njoined; i++) {
        LWLockRelease(joined[i]->content_lock);
        UnpinBuffer(joined[i], true, false);
    }
    error_context_stack = errcallback.previous;
}

namespace
{

void InvalidateBuffer(BufferDesc *buf)
{
    BufferTag oldTag = buf->tag;
    UnlockBufHdr(buf);

    for (;;) {
        LWLockAcquire(BufferMappingLock, LW_EXCLUSIVE);
        LockBufHdr(buf);
        if (!BufferTagsEqual(buf->tag, oldTag)) {
            /* Reused for another block meanwhile: nothing to drop. */
            UnlockBufHdr(buf);
            LWLockRelease(BufferMappingLock);
            return;
        }
        if (buf->pins == 0)
            break;
        /* Pinned: someone else is writing it out.  Wait and look again. */
        UnlockBufHdr(buf);
        LWLockRelease(BufferMappingLock);
        if (PrivateRefCount[buf->id] != 0)
            elog(ERROR, "buffer is pinned in InvalidateBuffer");
        WaitIO(buf);
    }

    unsigned oldFlags = buf->flags;
    ClearBufferTag(&buf->tag);
    __atomic_store_n(&buf->flags, uint16(0), __ATOMIC_RELAXED);
    buf->use_count = 0;
    UnlockBufHdr(buf);
    if (oldFlags & BUF_TAG_VALID)
        BufTableDelete(&oldTag);

    /* A cancel here would leave the buffer free but outside the free list. */
    HOLD_INTERRUPTS();
    LWLockRelease(BufferMappingLock);
    StrategyFreeBuffer(buf, true);
    RESUME_INTERRUPTS();
}

} // namespace

void FlushRelationBuffers(Relation rel)
{
    RelationOpenSmgr(rel);
    if (rel->isTemp) {
        flush_local_relation_buffers(rel);
        return;
    }

    ResourceOwnerEnlargeBuffers(CurrentResourceOwner);
    for (int i = 0; i < NBuffers; i++) {
        BufferDesc *bufHdr = &BufferDescriptors[i];
        LockBufHdr(bufHdr);
        if (RelFileNodeEquals(bufHdr->tag.rnode, rel->node) && (bufHdr->flags & BUF_VALID) &&
            (bufHdr->flags & BUF_DIRTY)) {
            PinBuffer_Locked(bufHdr);
            LWLockAcquire(bufHdr->content_lock, LW_SHARED);
            FlushBuffer(bufHdr, rel->smgr);
            LWLockRelease(bufHdr->content_lock);
            UnpinBuffer(bufHdr, true, false);
        } else {
            UnlockBufHdr(bufHdr);
        }
    }
}

void DropRelFileNodeBuffers(RelFileNode rnode, bool istemp, BlockNumber firstDelBlock)
{
    if (istemp) {
        DropRelFileNodeLocalBuffers(rnode, firstDelBlock);
        return;
    }
    invalidate_matching([&](const BufferTag &tag) {
        return RelFileNodeEquals(tag.rnode, rnode) && tag.blockNum >= firstDelBlock;
    });
}

void DropBuffers(Oid dbid)
{
    invalidate_matching([&](const BufferTag &tag) { return tag.rnode.dbNode == dbid; });
}

int DropBuffersInTablespaces(Oid dbid, const Oid *spcids, int nspcids)
{
    return invalidate_matching([&](const BufferTag &tag) {
        if (tag.rnode.dbNode != dbid)
            return false;
        for (int i = 0; i < nspcids; i++)
            if (tag.rnode.spcNode == spcids[i])
                return true;
        return false;
    });
}

void BufferSync(void)
{
    int buf_id = StrategySyncStart();
    ResourceOwnerEnlargeBuffers(CurrentResourceOwner);
    for (int num_to_scan = NBuffers; num_to_scan > 0; num_to_scan--) {
        SyncOneBuffer(buf_id, false);
        if (++buf_id >= NBuffers)
            buf_id = 0;
    }
}

void BgBufferSync(void)
{
    ResourceOwnerEnlargeBuffers(CurrentResourceOwner);

    /* All buffers, a slice per cycle, so checkpoints find little to do.
     * The position advances before the write: a buffer whose write keeps
     * failing does not stop the scan. */
    if (bgwriter_all_percent > 0.0 && bgwriter_all_maxpages > 0) {
        int num_written = 0;
        for (int n = scan_count(bgwriter_all_percent); n > 0; n--) {
            if (++bgwriter_all_position >= NBuffers)
                bgwriter_all_position = 0;
            if (SyncOneBuffer(bgwriter_all_position, false) &&
                ++num_written >= bgwriter_all_maxpages)
                break;
        }
    }

    /* The buffers just ahead of the clock hand: the next victims. */
    if (bgwriter_lru_percent > 0.0 && bgwriter_lru_maxpages > 0) {
        int buf_id = StrategySyncStart();
        int num_written = 0;
        for (int n = scan_count(bgwriter_lru_percent); n > 0; n--) {
            if (SyncOneBuffer(buf_id, true) && ++num_written >= bgwriter_lru_maxpages)
                break;
            if (++buf_id >= NBuffers)
                buf_id = 0;
        }
    }
}

void FlushBufferPool(void)
{
    BufferSync();
    smgrsync();
}

void BufmgrCommit(void)
{
    smgrcommit();
}

/* ---- Transaction end, process exit, reports ---- */

void AtEOXact_Buffers(bool isCommit)
{
    AtEOXact_LocalBuffers(isCommit);
    /* A VACUUM that failed must not leave the hint set. */
    StrategyHintVacuum(false);
}

void AtProcExit_Buffers(int, Datum)
{
    /* Nothing of this process may hold a lightweight lock any more, and
     * ending an unfinished I/O takes the buffer's io_lock again. */
    LWLockReleaseAll();
    AbortBufferIO();
    UnlockBuffers();

    /* Pins that escaped the resource owners: give the shared pin back. */
    for (int i = 0; i < NBuffers; i++) {
        if (PrivateRefCount != nullptr && PrivateRefCount[i] != 0) {
            PrivateRefCount[i] = 1;
            UnpinBuffer(&BufferDescriptors[i], false, false);
            Assert(PrivateRefCount[i] == 0);
        }
    }
    AtProcExit_LocalBuffers();
}

void PrintBufferLeakWarning(Buffer buffer)
{
    Assert(BufferIsValid(buffer));
    const BufferDesc *buf;
    int32 loccount;
    if (BufferIsLocal(buffer)) {
        buf = &LocalBufferDescriptors[-buffer - 1];
        loccount = LocalRefCount[-buffer - 1];
    } else {
        buf = &BufferDescriptors[buffer - 1];
        loccount = PrivateRefCount[buffer - 1];
    }
    elog(WARNING,
         "buffer refcount leak: [%03d] (rel=%u/%u/%u, blockNum=%u, flags=0x%x, refcount=%u %d)",
         buffer, buf->tag.rnode.spcNode, buf->tag.rnode.dbNode, buf->tag.rnode.relNode,
         buf->tag.blockNum, unsigned(buf->flags), buf->pins, loccount);
}

char *ShowBufferUsage(void)
{
    /* Rates in single precision; 0 when nothing was asked. */
    float hitrate =
        ReadBufferCount == 0 ? 0.0f : float(BufferHitCount) * 100.0f / float(ReadBufferCount);
    float localhitrate = ReadLocalBufferCount == 0
                             ? 0.0f
                             : float(LocalBufferHitCount) * 100.0f / float(ReadLocalBufferCount);
    StringInfoData str;
    initStringInfo(&str);
    appendStringInfo(&str,
                     "!\tShared blocks: %10ld read, %10ld written, buffer hit rate = %.2f%%\n",
                     ReadBufferCount - BufferHitCount, BufferFlushCount, double(hitrate));
    appendStringInfo(
        &str, "!\tLocal  blocks: %10ld read, %10ld written, buffer hit rate = %.2f%%\n",
        ReadLocalBufferCount - LocalBufferHitCount, LocalBufferFlushCount, double(localhitrate));
    appendStringInfo(&str, "!\tDirect blocks: %10ld read, %10ld written\n", NDirectFileRead,
                     NDirectFileWrite);
    return str.data;
}

void ResetBufferUsage(void)
{
    ReadBufferCount = 0;
    BufferHitCount = 0;
    BufferFlushCount = 0;
    ReadLocalBufferCount = 0;
    LocalBufferHitCount = 0;
    LocalBufferFlushCount = 0;
    NDirectFileRead = 0;
    NDirectFileWrite = 0;
}
