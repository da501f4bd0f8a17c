/*
 * The B-tree method's procedures, named in its zq_am row (access method
 * 403) and called through the function manager by the generic index
 * interface: build, insert, scans returning one heap tid at a time or
 * batches, mark and restore, and VACUUM's bulk delete and cleanup.
 *
 * Between calls a scan keeps a pin, but no lock, on the page of its
 * current item and remembers that item's heap tid; the next call locks the
 * page again and finds the item by heap tid (it can only have moved right,
 * through splits, since vacuum's cleanup lock waits for our pin).  A mark
 * keeps a pin of its own.
 *
 * A scan under an MVCC snapshot also copies, under the lock that found its
 * current item, the heap tids of the matching entries after it on the page
 * (the batch), and hands them out on the next calls without locking the
 * page again.  Entries that arrive on the page meanwhile belong to
 * transactions the snapshot does not see.  When the batch is used up, the
 * scan finds its last entry again by heap tid, as above, and steps on from
 * there: a split of the page in between moves entries right, and those
 * after the last entry handed out are the ones still to come, so none is
 * lost or read twice.  A mark set inside the batch is restored inside it.
 */
#include "server/access/btree/nbtree.h"

#include <algorithm>

#include "server/access/index/bufscan.h"

#include "server/catalog/index.h"
#include "server/commands/vacuum.h"
#include "server/foundation/elog.h"
#include "server/foundation/fmgrprotos.h"
#include "server/foundation/memutils.h"
#include "server/foundation/miscadmin.h"
#include "server/foundation/palloc_typed.h"
#include "server/storage/freespace/freespace.h"
#include "server/storage/lmgr/lmgr.h"
#include "server/transam/snapshot.h"

using namespace zq_btree;

bool FastBuild = true;

namespace
{

BTScanState *scan_state(IndexScanDescriptor scan)
{
    return static_cast<BTScanState *>(scan->opaque);
}

/* The state of one build. */
struct BTBuildContext {
    bool use_bottom_up;
    bool is_unique;
    bool saw_dead;
    Relation heap;
    BTBuildSpool *spool;
    BTBuildSpool *dead_spool;
    double index_tuple_count;
};

void btbuildCallback(Relation index, HeapTuple htup, Datum *values, bool *isnull, bool tupleIsAlive,
                     void *state)
{
    auto *buildstate = static_cast<BTBuildContext *>(state);
    buildstate->index_tuple_count += 1;
    if (buildstate->use_bottom_up) {
        /* The sort forms the entry, where it needs one. */
        if (tupleIsAlive || buildstate->dead_spool == nullptr) {
            _bt_spool_values(&htup->t_self, values, isnull, buildstate->spool);
        } else {
            buildstate->saw_dead = true;
            _bt_spool_values(&htup->t_self, values, isnull, buildstate->dead_spool);
        }
        return;
    }
    IndexTuple itup = index_form_tuple(RelationGetDescr(index), values, isnull);
    itup->t_tid = htup->t_self;
    _bt_doinsert(index, itup, buildstate->is_unique, buildstate->heap);
    pfree(itup);
}

/*
 * Finds the scan's current item again after the page was unlocked: by
 * heap tid from the remembered slot on, then on the pages to the right.
 * Leaves the current page share-locked.
 */
void _bt_restscan(IndexScanDescriptor scan)
{
    Relation rel = scan->indexRelation;
    BTScanState *so = scan_state(scan);
    Buffer buf = so->current_buffer;
    LockBuffer(buf, BT_READ);
    ItemPointer current = &scan->currentItemData;
    Page page = BufferGetPage(buf);
    BTPageTrailer *opaque = BTPageGetTrailer(page);
    if (!ItemPointerIsValid(&so->current_heap_tid)) {
        /* Nothing returned yet: the next forward step lands on the first
         * data item. */
        current->ip_posid = OffsetNumber(P_FIRSTDATAKEY(opaque) - 1);
        return;
    }
    OffsetNumber offnum = ItemPointerGetOffsetNumber(current);
    for (;;) {
        OffsetNumber maxoff = PageGetMaxOffsetNumber(page);
        for (; offnum <= maxoff; offnum++) {
            if (ItemPointerEquals(&BTPageGetItem(page, offnum)->t_tid, &so->current_heap_tid)) {
                so->current_buffer = buf;
                ItemPointerSet(current, BufferGetBlockNumber(buf), offnum);
                return;
            }
        }
        /* Moved right by splits: the next live page, locked before this
         * one is let go. */
        if (P_RIGHTMOST(opaque))
            elog(ERROR, "failed to re-find previous key in \"%s\"", RelationGetRelationName(rel));
        Buffer nextbuf = _bt_getbuf(rel, opaque->right_link, BT_READ);
        BTPageTrailer *nopaque = BTPageGetTrailer(BufferGetPage(nextbuf));
        while (P_IGNORE(nopaque)) {
            if (P_RIGHTMOST(nopaque))
                elog(ERROR, "fell off the end of \"%s\"", RelationGetRelationName(rel));
            nextbuf = _bt_relandgetbuf(rel, nextbuf, nopaque->right_link, BT_READ);
            nopaque = BTPageGetTrailer(BufferGetPage(nextbuf));
        }
        _bt_relbuf(rel, buf);
        buf = nextbuf;
        so->current_buffer = buf;
        page = BufferGetPage(buf);
        opaque = nopaque;
        offnum = P_FIRSTDATAKEY(opaque);
    }
}

/* Steps on past items marked dead when the scan ignores them. */
bool skip_killed(IndexScanDescriptor scan, bool res, ScanDirection dir)
{
    if (scan->ignore_killed_tuples)
        while (res &&
               bufscan_item_is_dead(scan_state(scan)->current_buffer, &scan->currentItemData))
            res = _bt_next(scan, dir);
    return res;
}

/* The current item's heap tid is remembered, and its page unlocked. */
void keep_position(IndexScanDescriptor scan)
{
    BTScanState *so = scan_state(scan);
    so->current_heap_tid = scan->xs_ctup.t_self;
    LockBuffer(so->current_buffer, BUF_UNLOCK);
}

void drop_batch(BTScanState *so)
{
    so->batch_count = so->batch_next = 0;
    so->batch_ends = false;
    so->batch_seq++;
}

/* Whether the scan reads batches: its snapshot's verdicts do not change
 * while it runs, and it goes on after the row it found (a scan whose keys
 * match one row at most stops there). */
bool reads_batches(IndexScanDescriptor scan, ScanDirection dir)
{
    return IsMVCCSnapshot(scan->xs_snapshot) && !scan->keys_are_unique &&
           (dir == ForwardScanDirection || dir == BackwardScanDirection);
}

/* Reads the batch: the current item's page is share-locked and the item
 * matched.  The entries after it in direction dir that match the keys
 * (skipping those marked dead when the scan ignores them) up to the page's
 * end, or up to the first one whose keys end the scan. */
void read_batch(IndexScanDescriptor scan, ScanDirection dir)
{
    BTScanState *so = scan_state(scan);
    Page page = BufferGetPage(so->current_buffer);
    OffsetNumber first = P_FIRSTDATAKEY(BTPageGetTrailer(page));
    OffsetNumber maxoff = PageGetMaxOffsetNumber(page);
    OffsetNumber off = ItemPointerGetOffsetNumber(&scan->currentItemData);
    bool forward = dir == ForwardScanDirection;
    drop_batch(so);
    so->batch_dir = dir;
    int left = forward ? maxoff - off : off - first;
    if (left <= 0)
        return;
    if (left > so->batch_room) {
        int room = std::max(left, 2 * so->batch_room);
        so->batch = so->batch == nullptr
                        ? MemoryContextAlloc_array<BTBatchItem>(GetMemoryChunkContext(so), room)
                        : repalloc_array(so->batch, room);
        so->batch_room = room;
    }
    while (left-- > 0) {
        off = forward ? OffsetNumber(off + 1) : OffsetNumber(off - 1);
        IndexTuple itup = BTPageGetItem(page, off);
        bool continuescan;
        if (_bt_checkkeys(scan, itup, dir, &continuescan)) {
            if (scan->ignore_killed_tuples && ItemIdDeleted(PageGetItemId(page, off)))
                continue;
            BTBatchItem &item = so->batch[so->batch_count++];
            item.heap_tid = itup->t_tid;
            item.offset = off;
        } else if (!continuescan) {
            so->batch_ends = true;
            return;
        }
    }
}

/* Marks the entry handed out last dead for everybody, found by heap tid on
 * the current page from where it was (a hint: when a split moved it
 * right, it stays unmarked). */
void kill_batch_item(IndexScanDescriptor scan)
{
    BTScanState *so = scan_state(scan);
    Buffer buf = so->current_buffer;
    LockBuffer(buf, BT_READ);
    Page page = BufferGetPage(buf);
    OffsetNumber maxoff = PageGetMaxOffsetNumber(page);
    for (OffsetNumber off = ItemPointerGetOffsetNumber(&scan->currentItemData); off <= maxoff;
         off++) {
        if (ItemPointerEquals(&BTPageGetItem(page, off)->t_tid, &so->current_heap_tid)) {
            ItemPointerSet(&scan->currentItemData, BufferGetBlockNumber(buf), off);
            bufscan_kill_item(buf, &scan->currentItemData);
            break;
        }
    }
    LockBuffer(buf, BUF_UNLOCK);
}

/* The next call of a scan in direction dir served from its batch: true
 * with *res set when it was (the next entry, or the end the keys set). */
bool next_from_batch(IndexScanDescriptor scan, ScanDirection dir, bool *res)
{
    BTScanState *so = scan_state(scan);
    if (!ItemPointerIsValid(&scan->currentItemData) || dir != so->batch_dir ||
        (so->batch_next >= so->batch_count && !so->batch_ends))
        return false;
    if (scan->kill_prior_tuple)
        kill_batch_item(scan);
    if (so->batch_next < so->batch_count) {
        const BTBatchItem &item = so->batch[so->batch_next++];
        scan->currentItemData.ip_posid = item.offset; /* on the same page */
        scan->xs_ctup.t_self = item.heap_tid;
        so->current_heap_tid = item.heap_tid;
        *res = true;
        return true;
    }
    /* The end: as when the step past the last entry finds it. */
    drop_batch(so);
    bufscan_release_pin(&so->current_buffer);
    ItemPointerSetInvalid(&scan->currentItemData);
    *res = false;
    return true;
}

} // namespace

/* ---- Build and insert ---- */

Datum btbuild(ZQ_FUNCTION_ARGS)
{
    auto heap = (Relation)ZQ_GETARG_POINTER(0);
    auto index = (Relation)ZQ_GETARG_POINTER(1);
    auto *indexInfo = (IndexInfo *)ZQ_GETARG_POINTER(2);

    if (RelationGetNumberOfBlocks(index) != 0)
        elog(ERROR, "index \"%s\" already contains data", RelationGetRelationName(index));

    BTBuildContext buildstate;
    buildstate.use_bottom_up = FastBuild && IsNormalProcessingMode();
    buildstate.is_unique = indexInfo->ii_Unique;
    buildstate.saw_dead = false;
    buildstate.heap = heap;
    buildstate.spool = nullptr;
    buildstate.dead_spool = nullptr;
    buildstate.index_tuple_count = 0;
    if (buildstate.use_bottom_up) {
        buildstate.spool = _bt_spoolinit(index, buildstate.is_unique, false);
        /* Entries of dead rows must not take part in the uniqueness check. */
        if (buildstate.is_unique)
            buildstate.dead_spool = _bt_spoolinit(index, false, true);
    } else {
        _bt_metapinit(index);
    }

    double reltuples = IndexBuildHeapScan(heap, index, indexInfo, btbuildCallback, &buildstate);

    if (buildstate.dead_spool != nullptr && !buildstate.saw_dead) {
        _bt_spooldestroy(buildstate.dead_spool);
        buildstate.dead_spool = nullptr;
    }
    if (buildstate.use_bottom_up) {
        _bt_leafbuild(buildstate.spool, buildstate.dead_spool);
        _bt_spooldestroy(buildstate.spool);
        if (buildstate.dead_spool != nullptr)
            _bt_spooldestroy(buildstate.dead_spool);
    }
    IndexCloseAndUpdateStats(heap, reltuples, index, buildstate.index_tuple_count);
    ZQ_RETURN_VOID();
}

Datum btinsert(ZQ_FUNCTION_ARGS)
{
    auto rel = (Relation)ZQ_GETARG_POINTER(0);
    auto *values = (Datum *)ZQ_GETARG_POINTER(1);
    auto *isnull = (bool *)ZQ_GETARG_POINTER(2);
    auto ht_ctid = (ItemPointer)ZQ_GETARG_POINTER(3);
    auto heapRel = (Relation)ZQ_GETARG_POINTER(4);
    bool checkUnique = ZQ_GETARG_BOOL(5);

    IndexTuple itup = index_form_tuple(RelationGetDescr(rel), values, isnull);
    itup->t_tid = *ht_ctid;
    _bt_doinsert(rel, itup, checkUnique, heapRel);
    pfree(itup);
    ZQ_RETURN_BOOL(true);
}

/* ---- Scans ---- */

Datum btbeginscan(ZQ_FUNCTION_ARGS)
{
    auto rel = (Relation)ZQ_GETARG_POINTER(0);
    int keysz = ZQ_GETARG_INT32(1);
    auto scankey = (ScanKey)ZQ_GETARG_POINTER(2);
    ZQ_RETURN_POINTER(RelationGetIndexScan(rel, keysz, scankey));
}

Datum btrescan(ZQ_FUNCTION_ARGS)
{
    auto scan = (IndexScanDescriptor)ZQ_GETARG_POINTER(0);
    auto scankey = (ScanKey)ZQ_GETARG_POINTER(1);
    BTScanState *so = scan_state(scan);
    if (so == nullptr) {
        so = palloc_object(BTScanState);
        so->current_buffer = so->mark_buffer = InvalidBuffer;
        ItemPointerSetInvalid(&so->current_heap_tid);
        ItemPointerSetInvalid(&so->mark_heap_tid);
        so->keys = scan->numberOfKeys > 0 ? palloc_array(ScanKeyData, scan->numberOfKeys) : nullptr;
        so->batch = nullptr;
        so->batch_room = 0;
        so->batch_seq = 0;
        so->mark_batch_seq = 0;
        so->mark_batch_next = 0;
        so->batch_dir = NoMovementScanDirection;
        scan->opaque = so;
    }
    drop_batch(so);
    bufscan_release_pin(&so->current_buffer);
    bufscan_release_pin(&so->mark_buffer);
    ItemPointerSetInvalid(&scan->currentItemData);
    ItemPointerSetInvalid(&scan->currentMarkData);
    ItemPointerSetInvalid(&so->current_heap_tid);
    ItemPointerSetInvalid(&so->mark_heap_tid);
    if (scankey != nullptr && scan->numberOfKeys > 0)
        memmove(scan->keyData, scankey, scan->numberOfKeys * sizeof(ScanKeyData));
    so->keys_satisfiable = true;
    so->key_count = 0;
    so->required_key_count = 0;
    ZQ_RETURN_VOID();
}

Datum btgettuple(ZQ_FUNCTION_ARGS)
{
    auto scan = (IndexScanDescriptor)ZQ_GETARG_POINTER(0);
    auto dir = (ScanDirection)ZQ_GETARG_INT32(1);
    BTScanState *so = scan_state(scan);
    bool res;
    if (next_from_batch(scan, dir, &res))
        ZQ_RETURN_BOOL(res);
    drop_batch(so);
    if (ItemPointerIsValid(&scan->currentItemData)) {
        _bt_restscan(scan);
        if (scan->kill_prior_tuple) {
            /* The row it points to is dead for everybody. */
            bufscan_kill_item(so->current_buffer, &scan->currentItemData);
        }
        res = _bt_next(scan, dir);
    } else {
        res = _bt_first(scan, dir);
    }
    res = skip_killed(scan, res, dir);
    if (res) {
        if (reads_batches(scan, dir))
            read_batch(scan, dir);
        keep_position(scan);
    }
    ZQ_RETURN_BOOL(res);
}

Datum btgetmulti(ZQ_FUNCTION_ARGS)
{
    auto scan = (IndexScanDescriptor)ZQ_GETARG_POINTER(0);
    auto tids = (ItemPointer)ZQ_GETARG_POINTER(1);
    int32 max_tids = ZQ_GETARG_INT32(2);
    auto returned_tids = (int32 *)ZQ_GETARG_POINTER(3);
    drop_batch(scan_state(scan));
    bool positioned = ItemPointerIsValid(&scan->currentItemData);
    bool res = positioned;
    if (positioned)
        _bt_restscan(scan);
    int32 ntids = 0;
    while (ntids < max_tids) {
        if (ItemPointerIsValid(&scan->currentItemData))
            res = _bt_next(scan, ForwardScanDirection);
        else
            res = _bt_first(scan, ForwardScanDirection);
        res = skip_killed(scan, res, ForwardScanDirection);
        if (!res)
            break;
        tids[ntids++] = scan->xs_ctup.t_self;
    }
    if (res)
        keep_position(scan);
    *returned_tids = ntids;
    ZQ_RETURN_BOOL(res);
}

Datum btendscan(ZQ_FUNCTION_ARGS)
{
    auto scan = (IndexScanDescriptor)ZQ_GETARG_POINTER(0);
    BTScanState *so = scan_state(scan);
    if (so != nullptr) {
        bufscan_release_pin(&so->current_buffer);
        bufscan_release_pin(&so->mark_buffer);
        if (so->keys != nullptr)
            pfree(so->keys);
        if (so->batch != nullptr)
            pfree(so->batch);
        pfree(so);
        scan->opaque = nullptr;
    }
    ItemPointerSetInvalid(&scan->currentItemData);
    ItemPointerSetInvalid(&scan->currentMarkData);
    ZQ_RETURN_VOID();
}

Datum btmarkpos(ZQ_FUNCTION_ARGS)
{
    auto scan = (IndexScanDescriptor)ZQ_GETARG_POINTER(0);
    BTScanState *so = scan_state(scan);
    if (bufscan_markpos(scan, &so->current_buffer, &so->mark_buffer))
        so->mark_heap_tid = so->current_heap_tid;
    else
        ItemPointerSetInvalid(&so->mark_heap_tid);
    so->mark_batch_seq = so->batch_seq;
    so->mark_batch_next = so->batch_next;
    ZQ_RETURN_VOID();
}

Datum btrestrpos(ZQ_FUNCTION_ARGS)
{
    auto scan = (IndexScanDescriptor)ZQ_GETARG_POINTER(0);
    BTScanState *so = scan_state(scan);
    if (bufscan_restrpos(scan, &so->current_buffer, &so->mark_buffer))
        so->current_heap_tid = so->mark_heap_tid;
    else
        ItemPointerSetInvalid(&so->current_heap_tid);
    /* Inside the batch it was set in, the batch goes on from there. */
    if (so->mark_batch_seq == so->batch_seq && ItemPointerIsValid(&scan->currentItemData))
        so->batch_next = so->mark_batch_next;
    else
        drop_batch(so);
    ZQ_RETURN_VOID();
}

/* ---- Vacuum ---- */

Datum btbulkdelete(ZQ_FUNCTION_ARGS)
{
    auto rel = (Relation)ZQ_GETARG_POINTER(0);
    auto callback = (IndexBulkDeleteCallback)ZQ_GETARG_POINTER(1);
    void *callback_state = ZQ_GETARG_POINTER(2);
    double tuples_removed = 0;
    double num_index_tuples = 0;

    Buffer buf = _bt_get_endpoint(rel, 0, false);
    while (BufferIsValid(buf)) {
        vacuum_delay_point();
        Page page = BufferGetPage(buf);
        BTPageTrailer *opaque = BTPageGetTrailer(page);
        OffsetNumber deletable[MaxOffsetNumber];
        int ndeletable = 0;
        if (P_FIRSTDATAKEY(opaque) <= PageGetMaxOffsetNumber(page) && !P_ISDELETED(opaque)) {
            /* No scan may stand on an item we remove. */
            LockBuffer(buf, BUF_UNLOCK);
            LockBufferForCleanup(buf);
            ndeletable =
                bufscan_deletable_items(page, P_FIRSTDATAKEY(opaque), callback, callback_state,
                                        deletable, &tuples_removed, &num_index_tuples);
        }
        BlockNumber nextpage = opaque->right_link;
        if (ndeletable > 0) {
            _bt_delitems(rel, buf, deletable, ndeletable);
            _bt_wrtbuf(rel, buf);
        } else {
            _bt_relbuf(rel, buf);
        }
        buf = nextpage == P_NONE ? InvalidBuffer : _bt_getbuf(rel, nextpage, BT_READ);
    }

    auto *stats = palloc0_object(IndexBulkDeleteStats);
    stats->num_pages = RelationGetNumberOfBlocks(rel);
    stats->num_index_tuples = num_index_tuples;
    stats->tuples_removed = tuples_removed;
    ZQ_RETURN_POINTER(stats);
}

Datum btvacuumcleanup(ZQ_FUNCTION_ARGS)
{
    auto rel = (Relation)ZQ_GETARG_POINTER(0);
    auto *info = (IndexVacuumCleanupInfo *)ZQ_GETARG_POINTER(1);
    auto *stats = (IndexBulkDeleteStats *)ZQ_GETARG_POINTER(2);
    if (stats == nullptr)
        stats = palloc0_object(IndexBulkDeleteStats);

    bool needLock = !is_local_index(rel);
    if (needLock)
        LockRelationForExtension(&rel->lockInfo, ExclusiveLock);
    BlockNumber num_pages = RelationGetNumberOfBlocks(rel);
    if (needLock)
        UnlockRelationForExtension(&rel->lockInfo, ExclusiveLock);

    BlockNumber maxFreePages = BlockNumber(MaxFSMPages) < num_pages ? MaxFSMPages : num_pages;
    BlockNumber *freePages = palloc_array(BlockNumber, maxFreePages > 0 ? maxFreePages : 1);
    BlockNumber nFreePages = 0;
    BlockNumber pages_deleted = 0;
    MemoryContext pagedelcxt =
        AllocSetContextCreate(CurrentMemoryContext, "_bt_pagedel", ALLOCSET_DEFAULT_MINSIZE,
                              ALLOCSET_DEFAULT_INITSIZE, ALLOCSET_DEFAULT_MAXSIZE);
    for (BlockNumber blkno = BTREE_METAPAGE + 1; blkno < num_pages; blkno++) {
        vacuum_delay_point();
        Buffer buf = _bt_getbuf(rel, blkno, BT_READ);
        Page page = BufferGetPage(buf);
        BTPageTrailer *opaque = BTPageGetTrailer(page);
        if (_bt_page_recyclable(page)) {
            if (nFreePages < maxFreePages)
                freePages[nFreePages++] = blkno;
            pages_deleted++;
        } else if (P_ISDELETED(opaque)) {
            pages_deleted++;
        } else if (P_ISHALFDEAD(opaque) || P_FIRSTDATAKEY(opaque) > PageGetMaxOffsetNumber(page)) {
            MemoryContextReset(pagedelcxt);
            MemoryContext oldcxt = MemoryContextSwitchTo(pagedelcxt);
            int ndel = _bt_pagedel(rel, buf, info->vacuum_full);
            MemoryContextSwitchTo(oldcxt);
            if (ndel > 0) {
                pages_deleted++;
                /* Under VACUUM FULL the page is reusable at once. */
                if (info->vacuum_full && nFreePages < maxFreePages)
                    freePages[nFreePages++] = blkno;
            }
            continue; /* _bt_pagedel released the buffer */
        }
        _bt_relbuf(rel, buf);
    }

    /* VACUUM FULL gives free pages at the end of the file back. */
    if (info->vacuum_full && nFreePages > 0) {
        BlockNumber new_pages = num_pages;
        while (nFreePages > 0 && freePages[nFreePages - 1] == new_pages - 1) {
            new_pages--;
            pages_deleted--;
            nFreePages--;
        }
        if (new_pages != num_pages) {
            RelationTruncate(rel, new_pages);
            stats->pages_removed = num_pages - new_pages;
            num_pages = new_pages;
        }
    }
    RecordIndexFreeSpace(&rel->node, int(nFreePages), freePages);
    pfree(freePages);
    MemoryContextDelete(pagedelcxt);

    stats->num_pages = num_pages;
    stats->pages_deleted = pages_deleted;
    stats->pages_free = nFreePages;
    ZQ_RETURN_POINTER(stats);
}
