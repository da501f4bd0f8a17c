/*
 * GiST vacuum.
 *
 * The bulk delete walks the whole tree beside concurrent insertions and
 * scans (share locks on inner pages, an exclusive lock on one leaf at a
 * time; pages split after their parent was read are recognised by parent
 * LSN versus split_lsn and their right links visited too) and removes the
 * leaf entries of dead rows.  It never narrows parent keys: a leaf that
 * lost entries is only flagged GIST_TUPLES_DELETED.
 *
 * The cleanup reports page counts and records free pages (deleted ones,
 * and new ones an insertion that failed left behind).  Under VACUUM FULL
 * (an exclusive lock on the index; a page is locked only while it is
 * written) it first rewrites the tree bottom-up: the keys above flagged
 * leaves are recomputed, entries left without a key by crash recovery get
 * their union again, emptied pages lose their parent entries and are then
 * freed (GIST_DELETED), and free pages at the end of the file are cut off.
 * Each page is rewritten from a copy on which its changes were planned,
 * so an error (or a cancel) on the way leaves it as it was.  A change the
 * parent must know of at once waits for the parent's write: a split is
 * committed together with the parent's new entries (gistplan.cpp), and an
 * emptied page is freed only after its parent entry is gone, so an error
 * in between leaves at worst an unreferenced page, never a lost one.
 */
#include "server/access/gist/gist_internal.h"

#include "server/commands/vacuum.h"
#include "server/foundation/elog.h"
#include "server/foundation/fmgrprotos.h"
#include "server/foundation/memutils.h"
#include "server/foundation/miscadmin.h"
#include "server/foundation/palloc_typed.h"
#include "server/storage/freespace/freespace.h"
#include "server/storage/lmgr/lmgr.h"

using namespace zq_gist;

namespace
{

/* Set by a bulk delete that met entries without a key; read and cleared
 * by the cleanup of the same VACUUM. */
bool needFullVacuum = false;

/* The key of the records a VACUUM FULL rewrite commits together (a split
 * with its parent's update); never a heap row's tid. */
ItemPointerData rewrite_key()
{
    ItemPointerData key;
    ItemPointerSet(&key, GIST_ROOT_BLKNO, GIST_TUPLE_VALID);
    return key;
}

/* One page of the bulk delete's work list. */
struct GistVacuumItem {
    XLogRecPtr parentlsn; /* the parent's LSN when queued; 0/0 for the root */
    BlockNumber blkno;
    GistVacuumItem *next;
};

/* The state of the VACUUM FULL pass. */
struct GistVacuum {
    GISTstate giststate;
    Relation index;
    MemoryContext opCtx;
    IndexBulkDeleteStats *result;
};

/* A growable array of T in the current memory context. */
template <typename T> struct Growing {
    T *items = nullptr;
    int n = 0;
    int cap = 0;
    void add(T v, int initial)
    {
        if (n == cap) {
            cap = cap == 0 ? initial : cap * 2;
            items = items == nullptr ? palloc_array(T, cap) : repalloc_array(items, Size(cap));
        }
        items[n++] = v;
    }
    void release()
    {
        if (items != nullptr)
            pfree(items);
        items = nullptr;
        n = cap = 0;
    }
};

bool lsn_is_set(XLogRecPtr lsn)
{
    return lsn.xlogid != 0 || lsn.xrecoff != 0;
}

GistVacuumItem *queue_after(GistVacuumItem *w, BlockNumber blkno, XLogRecPtr parentlsn)
{
    auto *item = palloc_object(GistVacuumItem);
    item->blkno = blkno;
    item->parentlsn = parentlsn;
    item->next = w->next;
    w->next = item;
    return item;
}

/* A page split after its parent was read: its right link is visited too. */
void pushStackIfSplited(Page page, GistVacuumItem *w)
{
    GistPageTrailer *opaque = GistPageGetTrailer(page);
    if (w->blkno != GIST_ROOT_BLKNO && lsn_is_set(w->parentlsn) &&
        XLByteLT(w->parentlsn, opaque->split_lsn) && opaque->right_link != InvalidBlockNumber)
        queue_after(w, opaque->right_link, w->parentlsn);
}

BlockNumber block_count(Relation rel, bool needLock)
{
    if (needLock)
        LockRelationForExtension(&rel->lockInfo, ExclusiveLock);
    BlockNumber n = RelationGetNumberOfBlocks(rel);
    if (needLock)
        UnlockRelationForExtension(&rel->lockInfo, ExclusiveLock);
    return n;
}

/* What visiting a page leaves to its parent: the changes the parent's
 * write commits with it (planned with rewrite_key), and what follows that
 * write. */
struct PendingWork {
    GistPlannedChange *changes = nullptr; /* splits below, lowest first */
    Growing<BlockNumber> emptied;         /* pages to free once their parent entry is gone */

    void add_change(GistPlannedChange *c)
    {
        GistPlannedChange **link = &changes;
        while (*link != nullptr)
            link = &(*link)->next;
        *link = c;
    }
    void absorb(PendingWork &other)
    {
        if (other.changes != nullptr)
            add_change(other.changes);
        for (int i = 0; i < other.emptied.n; i++)
            emptied.add(other.emptied.items[i], 16);
        other.emptied.release();
    }
};

/* What visiting a page gives its parent. */
struct ArrayTuple {
    IndexTuple *itup = nullptr; /* entries replacing the page's parent entry, or none */
    int ituplen = 0;
    bool emptypage = false; /* the page is emptied: its parent entry goes */
    PendingWork pending;
};

/* Offsets deleted in ascending order, as positions at their own deletion
 * (the form the WAL record and its replay use). */
OffsetNumber *deletion_positions(const OffsetNumber *offsets, int n)
{
    OffsetNumber *pos = palloc_array(OffsetNumber, n > 0 ? n : 1);
    for (int i = 0; i < n; i++)
        pos[i] = OffsetNumber(offsets[i] - i);
    return pos;
}

/* Frees a page whose parent entry is gone: emptied and marked deleted,
 * for the cleanup to record in the free space map. */
void free_emptied_page(GistVacuum *gv, BlockNumber blkno)
{
    Relation index = gv->index;
    Buffer buffer = ReadBuffer(index, blkno);
    LockBuffer(buffer, BUF_EXCLUSIVE);
    Page image = static_cast<Page>(palloc(BLCKSZ));
    memcpy(image, BufferGetPage(buffer), BLCKSZ);
    while (!PageIsEmpty(image))
        PageIndexTupleDelete(image, FirstOffsetNumber);
    GistPageGetTrailer(image)->flags |= GIST_DELETED;
    GistPlannedChange *c = plan_update(index, buffer, image, nullptr, 0, true, nullptr, 0, nullptr);
    commit_changes(index, c, nullptr);
    finish_changes(index, c);
    ReleaseBuffer(buffer);
    pfree(image);
    gv->result->pages_deleted++;
}

/* Commits the pending changes and the page's own (planned with
 * rewrite_key when there are pending ones or it is a split, else alone),
 * then frees the pages whose parent entries are gone now. */
void commit_with_pending(GistVacuum *gv, PendingWork *pending, GistPlannedChange *own)
{
    Relation index = gv->index;
    bool alone = pending->changes == nullptr && own->info != XLOG_GIST_PAGE_SPLIT;
    pending->add_change(own);
    ItemPointerData key = rewrite_key();
    commit_changes(index, pending->changes, alone ? nullptr : &key);
    finish_changes(index, pending->changes);
    pending->changes = nullptr;
    for (int i = 0; i < pending->emptied.n; i++)
        free_emptied_page(gv, pending->emptied.items[i]);
    pending->emptied.release();
}

/* The union of the page's entries as its parent entry. */
IndexTuple *union_entry(GistVacuum *gv, BlockNumber blkno, Page work)
{
    int len = PageGetMaxOffsetNumber(work);
    IndexTuple *vec = palloc_array(IndexTuple, len);
    for (int k = 0; k < len; k++)
        vec[k] = GistPageGetItem(work, OffsetNumber(k + 1));
    MemoryContext oldCxt = MemoryContextSwitchTo(gv->opCtx);
    IndexTuple u = gistunion(gv->index, vec, len, &gv->giststate);
    MemoryContextSwitchTo(oldCxt);
    IndexTuple *res = palloc_array(IndexTuple, 1);
    res[0] = CopyIndexTuple(u);
    ItemPointerSet(&res[0]->t_tid, blkno, GIST_TUPLE_VALID);
    pfree(vec);
    MemoryContextReset(gv->opCtx);
    return res;
}

/* Rewrites one page after its children (VACUUM FULL). */
ArrayTuple gistVacuumUpdate(GistVacuum *gv, BlockNumber blkno, bool needunion)
{
    Relation index = gv->index;
    ArrayTuple res;
    Buffer buffer = ReadBuffer(index, blkno);
    Page page = BufferGetPage(buffer);
    Page work = static_cast<Page>(palloc(BLCKSZ));
    memcpy(work, page, BLCKSZ);
    GistPageTrailer *wopaque = GistPageGetTrailer(work);
    bool needwrite = false;
    bool split = false;
    Growing<OffsetNumber> todelete;
    Growing<IndexTuple> addon;

    if (GistPageIsLeaf(page)) {
        if (wopaque->flags & GIST_TUPLES_DELETED) {
            needunion = needwrite = true;
            wopaque->flags &= ~uint32(GIST_TUPLES_DELETED);
        }
    } else {
        OffsetNumber maxoff = PageGetMaxOffsetNumber(page);
        for (OffsetNumber i = FirstOffsetNumber; i <= maxoff; i++) {
            IndexTuple itup = GistPageGetItem(page, i);
            BlockNumber child = ItemPointerGetBlockNumber(&itup->t_tid);
            bool invalid = GistTupleIsInvalid(itup);
            if (invalid)
                elog(DEBUG2, "gistVacuumUpdate: need union for block %u", child);
            ArrayTuple chld = gistVacuumUpdate(gv, child, invalid);
            res.pending.absorb(chld.pending);
            if (chld.ituplen == 0 && !chld.emptypage)
                continue;
            todelete.add(i, 16);
            needwrite = needunion = true;
            for (int k = 0; k < chld.ituplen; k++)
                addon.add(chld.itup[k], 4);
            if (chld.itup != nullptr)
                pfree(chld.itup);
        }
        for (int k = todelete.n - 1; k >= 0; k--)
            PageIndexTupleDelete(work, todelete.items[k]);

        if (addon.n > 0 && gistnospace(work, addon.items, addon.n)) {
            /* Split over the remaining entries and the new ones; the
             * parent's write (or, at the root, this one) commits it. */
            split = true;
            int len = PageGetMaxOffsetNumber(work);
            IndexTuple *vec = palloc_array(IndexTuple, len + addon.n);
            for (int k = 0; k < len; k++)
                vec[k] = GistPageGetItem(work, OffsetNumber(k + 1));
            memcpy(vec + len, addon.items, sizeof(IndexTuple) * Size(addon.n));
            len += addon.n;
            LockBuffer(buffer, BUF_EXCLUSIVE);
            ItemPointerData key = rewrite_key();
            GistPlannedChange *c =
                plan_split(index, buffer, vec, len, &key, &gv->giststate, &res.itup, &res.ituplen);
            if (blkno == GIST_ROOT_BLKNO) {
                commit_with_pending(gv, &res.pending, c);
                ReleaseBuffer(buffer);
            } else {
                /* The page's pin and lock go with the change. */
                for (GistSplitPage *sp = c->pages; sp != nullptr; sp = sp->next)
                    if (sp->buffer == buffer)
                        sp->ownsPin = true;
                res.pending.add_change(c);
            }
            needwrite = needunion = false;
        } else if (addon.n > 0) {
            gistfillbuffer(index, work, addon.items, addon.n, InvalidOffsetNumber);
        }
    }

    bool emptied = false;
    if (needunion) {
        if (!PageIsEmpty(work)) {
            res.itup = union_entry(gv, blkno, work);
            res.ituplen = 1;
        } else if (blkno == GIST_ROOT_BLKNO) {
            wopaque->flags |= GIST_LEAF;
            emptied = true;
        } else {
            /* Freed once the parent's entry for it is gone. */
            res.emptypage = true;
            res.pending.emptied.add(blkno, 16);
            needwrite = false;
        }
    }

    if (needwrite) {
        LockBuffer(buffer, BUF_EXCLUSIVE);
        OffsetNumber *positions = deletion_positions(todelete.items, todelete.n);
        ItemPointerData key = rewrite_key();
        ItemPointer ownkey = res.pending.changes != nullptr ? &key : nullptr;
        GistPlannedChange *own =
            emptied ? plan_update(index, buffer, work, nullptr, 0, true, nullptr, 0, ownkey)
                    : plan_update(index, buffer, work, positions, todelete.n, false, addon.items,
                                  addon.n, ownkey);
        commit_with_pending(gv, &res.pending, own);
    }
    if (!split)
        ReleaseBuffer(buffer);

    /* Planned changes hold copies of the entries and the page. */
    for (int k = 0; k < addon.n; k++)
        pfree(addon.items[k]);
    addon.release();
    todelete.release();
    pfree(work);
    return res;
}

} // namespace

Datum gistbulkdelete(ZQ_FUNCTION_ARGS)
{
    auto rel = (Relation)ZQ_GETARG_POINTER(0);
    auto callback = (IndexBulkDeleteCallback)ZQ_GETARG_POINTER(1);
    void *callback_state = ZQ_GETARG_POINTER(2);

    auto *stats = palloc0_object(IndexBulkDeleteStats);
    needFullVacuum = false;
    auto *stack = palloc0_object(GistVacuumItem);
    stack->blkno = GIST_ROOT_BLKNO;

    while (stack != nullptr) {
        GistVacuumItem *w = stack;
        Buffer buffer = ReadBuffer(rel, w->blkno);
        LockBuffer(buffer, BUF_SHARE);
        Page page = BufferGetPage(buffer);

        if (GistPageIsLeaf(page)) {
            LockBuffer(buffer, BUF_UNLOCK);
            LockBuffer(buffer, BUF_EXCLUSIVE);
            if (w->blkno == GIST_ROOT_BLKNO && !GistPageIsLeaf(page)) {
                /* The root was split in between: read it again. */
                LockBuffer(buffer, BUF_UNLOCK);
                ReleaseBuffer(buffer);
                continue;
            }
            pushStackIfSplited(page, w);

            OffsetNumber maxoff = PageGetMaxOffsetNumber(page);
            OffsetNumber *todelete = palloc_array(OffsetNumber, maxoff > 0 ? maxoff : 1);
            int ntodelete = 0;
            for (OffsetNumber i = FirstOffsetNumber; i <= maxoff; i++) {
                if (callback(&GistPageGetItem(page, i)->t_tid, callback_state)) {
                    todelete[ntodelete++] = i;
                    stats->tuples_removed += 1;
                } else {
                    stats->num_index_tuples += 1;
                }
            }
            if (ntodelete > 0) {
                Assert(BufferIsLockedByMe(buffer, BUF_EXCLUSIVE));
                OffsetNumber *positions = deletion_positions(todelete, ntodelete);
                XLogDataPiece *rdata =
                    needs_wal(rel) ? formUpdateRdata(rel->node, w->blkno, positions, ntodelete,
                                                     false, nullptr, 0, nullptr, buffer)
                                   : nullptr;
                START_CRIT_SECTION();
                for (int i = 0; i < ntodelete; i++)
                    PageIndexTupleDelete(page, positions[i]);
                GistPageGetTrailer(page)->flags |= GIST_TUPLES_DELETED;
                if (rdata != nullptr)
                    stamp_page(page, insert_record(XLOG_GIST_ENTRY_UPDATE, rdata));
                else
                    stamp_temp_page(page);
                END_CRIT_SECTION();
                WriteNoReleaseBuffer(buffer);
                pfree(positions);
            }
            pfree(todelete);
        } else {
            pushStackIfSplited(page, w);
            XLogRecPtr lsn = PageGetLSN(page);
            OffsetNumber maxoff = PageGetMaxOffsetNumber(page);
            for (OffsetNumber i = FirstOffsetNumber; i <= maxoff; i++) {
                IndexTuple itup = GistPageGetItem(page, i);
                queue_after(w, ItemPointerGetBlockNumber(&itup->t_tid), lsn);
                if (GistTupleIsInvalid(itup))
                    needFullVacuum = true;
            }
        }
        LockBuffer(buffer, BUF_UNLOCK);
        ReleaseBuffer(buffer);
        stack = w->next;
        pfree(w);
        vacuum_delay_point();
    }

    stats->num_pages = block_count(rel, !is_local_index(rel));
    ZQ_RETURN_POINTER(stats);
}

Datum gistvacuumcleanup(ZQ_FUNCTION_ARGS)
{
    auto rel = (Relation)ZQ_GETARG_POINTER(0);
    auto *info = (IndexVacuumCleanupInfo *)ZQ_GETARG_POINTER(1);
    auto *stats = (IndexBulkDeleteStats *)ZQ_GETARG_POINTER(2);
    if (stats == nullptr)
        stats = palloc0_object(IndexBulkDeleteStats);

    if (info->vacuum_full) {
        LockRelation(&rel->lockInfo, AccessExclusiveLock);
        GistVacuum gv;
        gv.index = rel;
        gv.result = stats;
        initGISTstate(&gv.giststate, rel);
        gv.opCtx = createTempGistContext();
        ArrayTuple res = gistVacuumUpdate(&gv, GIST_ROOT_BLKNO, false);
        /* The root commits whatever waited for it. */
        Assert(res.pending.changes == nullptr && res.pending.emptied.n == 0);
        for (int i = 0; i < res.ituplen; i++)
            pfree(res.itup[i]);
        if (res.itup != nullptr)
            pfree(res.itup);
        freeGISTstate(&gv.giststate);
        MemoryContextDelete(gv.opCtx);
    } else if (needFullVacuum) {
        ereport(NOTICE, (errmsg("index \"%s\" needs VACUUM FULL or REINDEX to finish crash "
                                "recovery",
                                RelationGetRelationName(rel))));
    }
    needFullVacuum = false;

    bool needLock = !info->vacuum_full && !is_local_index(rel);
    BlockNumber npages = block_count(rel, needLock);
    BlockNumber maxFreePages =
        BlockNumber(MaxFSMPages) < npages ? BlockNumber(MaxFSMPages) : npages;
    BlockNumber *freePages = palloc_array(BlockNumber, maxFreePages > 0 ? maxFreePages : 1);
    BlockNumber nFreePages = 0;
    BlockNumber lastFilledBlock = GIST_ROOT_BLKNO;
    for (BlockNumber blkno = GIST_ROOT_BLKNO + 1; blkno < npages; blkno++) {
        Buffer buffer = ReadBuffer(rel, blkno);
        LockBuffer(buffer, BUF_SHARE);
        Page page = BufferGetPage(buffer);
        /* A new page is one an insertion took and then failed to use (a
         * page being filled is locked until it is written). */
        if (PageIsNew(page) || GistPageIsDeleted(page)) {
            if (nFreePages < maxFreePages)
                freePages[nFreePages++] = blkno;
        } else {
            lastFilledBlock = blkno;
        }
        LockBuffer(buffer, BUF_UNLOCK);
        ReleaseBuffer(buffer);
    }
    BlockNumber lastBlock = npages > 0 ? npages - 1 : 0;

    if (info->vacuum_full && nFreePages > 0) {
        /* Free pages at the end of the file go back. */
        for (BlockNumber i = 0; i < nFreePages; i++) {
            if (freePages[i] >= lastFilledBlock) {
                nFreePages = i;
                break;
            }
        }
        if (lastBlock > lastFilledBlock) {
            RelationTruncate(rel, lastFilledBlock + 1);
            stats->pages_removed = lastBlock - lastFilledBlock;
        }
    }
    RecordIndexFreeSpace(&rel->node, int(nFreePages), freePages);
    pfree(freePages);
    stats->pages_free = nFreePages;
    stats->num_pages = block_count(rel, needLock);

    if (info->vacuum_full)
        UnlockRelation(&rel->lockInfo, AccessExclusiveLock);
    ZQ_RETURN_POINTER(stats);
}
