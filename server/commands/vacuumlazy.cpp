/*
 * Lazy VACUUM: removes dead row versions of one table while other sessions
 * keep reading and writing it (ShareUpdateExclusiveLock).
 *
 * One pass over the heap collects the tids of dead rows in an array
 * bounded by maintenance_work_mem; each time it is nearly full, every
 * index drops its entries for those tids (one bulk delete per index) and
 * only then are the heap slots freed.  So a heap slot is never reused
 * while an index entry still points at it.  The pass also freezes old
 * xmins, gives the pages' free space to the free space map, and cuts off
 * an empty tail when an exclusive lock can be had without waiting.
 *
 * Invariant: the dead-tuple array is filled in scan order, so it is sorted
 * by (block, offset): lazy_tid_reaped looks among the tids of the entry's
 * block through a table of where each block's tids start (or
 * binary-searches the array when that table would be larger than it).
 */
#include <algorithm>
#include <cmath>

#include "port/zq_sort.h"
#include "server/access/heap/heapam.h"
#include "server/access/heap/heapxlog.h"
#include "server/catalog/lsyscache.h"
#include "server/commands/vacuum.h"
#include "server/commands/vacuum_internal.h"
#include "server/foundation/elog.h"
#include "server/foundation/memutils.h"
#include "server/foundation/miscadmin.h"
#include "server/foundation/ps_status.h"
#include "server/nodes/parsenodes.h"
#include "server/process/zqstat.h"
#include "server/storage/buffer/bufmgr.h"
#include "server/storage/freespace/freespace.h"
#include "server/storage/lmgr/lmgr.h"
#include "server/storage/page/bufpage.h"
#include "server/transam/transam.h"
#include "server/transam/visibility.h"
#include "server/transam/xlog.h"

namespace
{

using zq_vacuum::kMaxHeapTuplesPerPage;

/* Truncation is tried when at least this many pages, or a sixteenth of
 * the table, could go. */
constexpr BlockNumber REL_TRUNCATE_MINIMUM = 1000;
constexpr BlockNumber REL_TRUNCATE_FRACTION = 16;

typedef struct LazyVacRelStats {
    BlockNumber rel_pages;
    double rel_tuples;
    BlockNumber pages_removed;
    double tuples_deleted;
    BlockNumber nonempty_pages; /* last page with a row, plus one */
    Size threshold;             /* least free space worth recording */
    int num_dead_tuples;
    int max_dead_tuples;
    ItemPointer dead_tuples;
    /* During index passes, for lazy_tid_reaped: block_start[b - first_dead_block]
     * is the index of block b's first dead tid (its end is the next
     * entry), for the blocks from the first dead tid's to the last's; null
     * when that range has more blocks than there are dead tids. */
    BlockNumber first_dead_block;
    BlockNumber dead_blocks;
    int *block_start;
    bool fs_is_heap; /* free pages are a min-heap on avail */
    int num_free_pages;
    int max_free_pages;
    PageFreeSpaceInfo *free_pages;
} LazyVacRelStats;

/* Defers the marking of hints set on a buffer's rows (DeferHintDirtying)
 * for the scan of one page; ends the deferral on an error too. */
struct HintDeferral {
    explicit HintDeferral(Buffer buffer) { DeferHintDirtying(buffer); }
    ~HintDeferral() { (void)EndHintDirtyingDeferral(); }
    HintDeferral(const HintDeferral &) = delete;
    HintDeferral &operator=(const HintDeferral &) = delete;
    /* Ends it; whether hints were set meanwhile. */
    bool end() { return EndHintDirtyingDeferral(); }
};

int elevel = -1;
TransactionId OldestXmin;
TransactionId FreezeLimit;

/* The dead-tuple capacity for maintenance_work_mem, capped so that the
 * array is one legal allocation and VACUUM runs more index passes instead
 * of failing; at least one page's worth. */
long dead_tuple_capacity(void)
{
    long maxtuples = (long)maintenance_work_mem * 1024L / (long)sizeof(ItemPointerData);
    maxtuples = std::min(maxtuples, (long)(MaxAllocSize / sizeof(ItemPointerData)));
    return std::max(maxtuples, (long)kMaxHeapTuplesPerPage);
}

void lazy_space_alloc(LazyVacRelStats *vacrelstats, BlockNumber relblocks)
{
    long maxtuples = dead_tuple_capacity();
    vacrelstats->num_dead_tuples = 0;
    vacrelstats->block_start = nullptr;
    vacrelstats->max_dead_tuples = (int)maxtuples;
    vacrelstats->dead_tuples = (ItemPointer)palloc(maxtuples * sizeof(ItemPointerData));

    int maxpages = std::min((long)MaxFSMPages, (long)relblocks);
    maxpages = std::max(maxpages, 1);
    vacrelstats->fs_is_heap = false;
    vacrelstats->num_free_pages = 0;
    vacrelstats->max_free_pages = maxpages;
    vacrelstats->free_pages = palloc_array(PageFreeSpaceInfo, maxpages);
}

void lazy_record_dead_tuple(LazyVacRelStats *vacrelstats, ItemPointer itemptr)
{
    /* The reserve kept by lazy_scan_heap leaves room for a whole page. */
    Assert(vacrelstats->num_dead_tuples < vacrelstats->max_dead_tuples);
    vacrelstats->dead_tuples[vacrelstats->num_dead_tuples++] = *itemptr;
}

/* Moves the entry at i down the min-heap of n entries. */
void sift_down_free(PageFreeSpaceInfo *pages, int n, int i)
{
    PageFreeSpaceInfo item = pages[i];
    for (;;) {
        int j = 2 * i + 1;
        if (j >= n)
            break;
        if (j + 1 < n && pages[j + 1].avail < pages[j].avail)
            j++;
        if (item.avail <= pages[j].avail)
            break;
        pages[i] = pages[j];
        i = j;
    }
    pages[i] = item;
}

/* Keeps the pages with the most free space once the array is full. */
void lazy_record_free_space(LazyVacRelStats *vacrelstats, BlockNumber page, Size avail)
{
    if (avail < vacrelstats->threshold)
        return;
    PageFreeSpaceInfo *pages = vacrelstats->free_pages;
    int n = vacrelstats->max_free_pages;
    if (vacrelstats->num_free_pages < n) {
        pages[vacrelstats->num_free_pages].blkno = page;
        pages[vacrelstats->num_free_pages].avail = avail;
        vacrelstats->num_free_pages++;
        return;
    }
    if (!vacrelstats->fs_is_heap) {
        for (int l = n / 2 - 1; l >= 0; l--)
            sift_down_free(pages, n, l);
        vacrelstats->fs_is_heap = true;
    }
    if (avail > pages[0].avail) {
        pages[0].blkno = page;
        pages[0].avail = avail;
        sift_down_free(pages, n, 0);
    }
}

/* Fills block_start for the dead tids gathered (see LazyVacRelStats). */
void index_dead_blocks(LazyVacRelStats *vacrelstats)
{
    vacrelstats->block_start = nullptr;
    int n = vacrelstats->num_dead_tuples;
    if (n == 0)
        return;
    BlockNumber first = ItemPointerGetBlockNumber(&vacrelstats->dead_tuples[0]);
    BlockNumber last = ItemPointerGetBlockNumber(&vacrelstats->dead_tuples[n - 1]);
    BlockNumber nblocks = last - first + 1;
    if (nblocks > BlockNumber(n))
        return;
    int *start = palloc_array(int, nblocks + 1);
    int i = 0;
    for (BlockNumber b = 0; b < nblocks; b++) {
        start[b] = i;
        while (i < n && ItemPointerGetBlockNumber(&vacrelstats->dead_tuples[i]) == first + b)
            i++;
    }
    start[nblocks] = n;
    vacrelstats->first_dead_block = first;
    vacrelstats->dead_blocks = nblocks;
    vacrelstats->block_start = start;
}

bool lazy_tid_reaped(ItemPointer itemptr, void *state)
{
    auto *vacrelstats = (LazyVacRelStats *)state;
    int lo = 0, hi = vacrelstats->num_dead_tuples - 1;
    if (vacrelstats->block_start != nullptr) {
        /* Only the tids of the row's own block are searched. */
        BlockNumber b = ItemPointerGetBlockNumber(itemptr) - vacrelstats->first_dead_block;
        if (b >= vacrelstats->dead_blocks)
            return false;
        lo = vacrelstats->block_start[b];
        hi = vacrelstats->block_start[b + 1] - 1;
        OffsetNumber off = ItemPointerGetOffsetNumber(itemptr);
        for (int i = lo; i <= hi; i++)
            if (ItemPointerGetOffsetNumber(&vacrelstats->dead_tuples[i]) == off)
                return true;
        return false;
    }
    while (lo <= hi) {
        int mid = lo + (hi - lo) / 2;
        int c = zq_vacuum::compare_tids(itemptr, &vacrelstats->dead_tuples[mid]);
        if (c == 0)
            return true;
        if (c < 0)
            hi = mid - 1;
        else
            lo = mid + 1;
    }
    return false;
}

bool dummy_tid_reaped(ItemPointer, void *)
{
    return false;
}

LockMode index_pass_lock(Relation indrel)
{
    return indrel->accessMethod->amconcurrentok ? RowExclusiveLock : AccessExclusiveLock;
}

/* One bulk delete of the dead tids (or a statistics-only pass when
 * vacrelstats is null), the cleanup, and the index's statistics. */
void lazy_index_pass(Relation indrel, LazyVacRelStats *vacrelstats)
{
    RusageSnapshot ru0;
    zq_rusage_init(&ru0);
    LockMode lmode = index_pass_lock(indrel);
    LockRelation(&indrel->lockInfo, lmode);
    IndexBulkDeleteStats *stats = vacrelstats != nullptr
                                      ? index_bulk_delete(indrel, lazy_tid_reaped, vacrelstats)
                                      : index_bulk_delete(indrel, dummy_tid_reaped, nullptr);
    IndexVacuumCleanupInfo vcinfo;
    vcinfo.vacuum_full = false;
    vcinfo.message_level = elevel;
    stats = index_vacuum_cleanup(indrel, &vcinfo, stats);
    UnlockRelation(&indrel->lockInfo, lmode);
    if (stats == nullptr)
        return;
    vac_update_relstats(RelationGetRelid(indrel), stats->num_pages, stats->num_index_tuples, false);
    zq_vacuum::report_index_stats(indrel, stats, elevel, vacrelstats != nullptr,
                                  zq_rusage_show(&ru0));
    pfree(stats);
}

/* Frees the line pointers of the dead tids dead_tuples[first .. end-1],
 * all of block blkno, and compacts the page. */
void lazy_vacuum_page(Relation onerel, Buffer buffer, int first, int end,
                      LazyVacRelStats *vacrelstats)
{
    OffsetNumber offsets[MaxOffsetNumber];
    int noffsets = 0;
    for (int i = first; i < end; i++) {
        Assert(noffsets < MaxOffsetNumber);
        offsets[noffsets++] = ItemPointerGetOffsetNumber(&vacrelstats->dead_tuples[i]);
    }
    /* The first pass left the hints of this page unmarked (see
     * lazy_scan_heap), so its copy may have been evicted without them: set
     * them again on the rows that stay, for this write to keep. */
    Page page = BufferGetPage(buffer);
    OffsetNumber maxoff = PageGetMaxOffsetNumber(page);
    int next_dead = 0;
    for (OffsetNumber offnum = FirstOffsetNumber; offnum <= maxoff; offnum++) {
        if (next_dead < noffsets && offsets[next_dead] == offnum) {
            next_dead++;
            continue;
        }
        ItemId itemid = PageGetItemId(page, offnum);
        if (ItemIdIsUsed(itemid))
            (void)HeapTupleSatisfiesVacuum((HeapTupleHeader)PageGetItem(page, itemid), OldestXmin,
                                           buffer);
    }
    zq_vacuum::clean_heap_page(onerel, buffer, offsets, noffsets);
}

/*
 * The second heap pass: frees the dead tids' line pointers block by block,
 * from the last block back to the first.  The first pass read the blocks
 * forward, so its last ones are the likeliest to be still in the buffer
 * pool; going backward meets them before the reads of older blocks evict
 * them.  The free space of the cleaned pages is recorded afterwards in
 * block order, as a forward pass records it.
 */
void lazy_vacuum_heap(Relation onerel, LazyVacRelStats *vacrelstats)
{
    RusageSnapshot ru0;
    zq_rusage_init(&ru0);
    int ntids = vacrelstats->num_dead_tuples;
    /* Each cleaned block's free space, filled from the end. */
    int nblocks = 0;
    for (int i = 0; i < ntids; i++)
        if (i == 0 || ItemPointerGetBlockNumber(&vacrelstats->dead_tuples[i]) !=
                          ItemPointerGetBlockNumber(&vacrelstats->dead_tuples[i - 1]))
            nblocks++;
    PageFreeSpaceInfo *cleaned = palloc_array(PageFreeSpaceInfo, size_t(std::max(nblocks, 1)));
    int npages = 0;
    int end = ntids;
    while (end > 0) {
        vacuum_delay_point();
        BlockNumber tblk = ItemPointerGetBlockNumber(&vacrelstats->dead_tuples[end - 1]);
        int first = end - 1;
        while (first > 0 && ItemPointerGetBlockNumber(&vacrelstats->dead_tuples[first - 1]) == tblk)
            first--;
        Buffer buf = ReadBuffer(onerel, tblk);
        LockBufferForCleanup(buf);
        lazy_vacuum_page(onerel, buf, first, end, vacrelstats);
        npages++;
        Assert(npages <= nblocks);
        cleaned[nblocks - npages].blkno = tblk;
        cleaned[nblocks - npages].avail = PageGetFreeSpace(BufferGetPage(buf));
        LockBuffer(buf, BUF_UNLOCK);
        WriteBuffer(buf);
        end = first;
    }
    for (int i = 0; i < npages; i++)
        lazy_record_free_space(vacrelstats, cleaned[i].blkno, cleaned[i].avail);
    pfree(cleaned);
    ereport(elevel, (errmsg("\"%s\": removed %d row versions in %d pages",
                            RelationGetRelationName(onerel), ntids, npages),
                     errdetail("%s.", zq_rusage_show(&ru0))));
}

/* A page left all zeros by an extension that never finished. */
void lazy_fix_new_page(Relation onerel, Buffer buf, BlockNumber blkno, LazyVacRelStats *vacrelstats,
                       double *empty_pages)
{
    Page page = BufferGetPage(buf);
    LockBuffer(buf, BUF_UNLOCK);
    /* Waits out a backend that has added the page but not initialised it. */
    LockRelationForExtension(&onerel->lockInfo, ExclusiveLock);
    UnlockRelationForExtension(&onerel->lockInfo, ExclusiveLock);
    LockBuffer(buf, BUF_EXCLUSIVE);
    if (PageIsNew(page)) {
        ereport(WARNING, (errmsg("relation \"%s\" page %u is uninitialized --- fixing",
                                 RelationGetRelationName(onerel), blkno)));
        PageInit(page, BLCKSZ, 0);
        (*empty_pages)++;
        lazy_record_free_space(vacrelstats, blkno, PageGetFreeSpace(page));
    }
    LockBuffer(buf, BUF_UNLOCK);
    WriteBuffer(buf);
}

void vacuum_indexes(Relation *Irel, int nindexes, LazyVacRelStats *vacrelstats)
{
    if (vacrelstats != nullptr)
        index_dead_blocks(vacrelstats);
    for (int i = 0; i < nindexes; i++)
        lazy_index_pass(Irel[i], vacrelstats);
    if (vacrelstats != nullptr && vacrelstats->block_start != nullptr) {
        pfree(vacrelstats->block_start);
        vacrelstats->block_start = nullptr;
    }
}

void lazy_scan_heap(Relation onerel, LazyVacRelStats *vacrelstats, Relation *Irel, int nindexes)
{
    RusageSnapshot ru0;
    zq_rusage_init(&ru0);
    const char *relname = RelationGetRelationName(onerel);
    ereport(elevel, (errmsg("vacuuming \"%s.%s\"", get_namespace_name(RelationGetNamespace(onerel)),
                            relname)));

    double empty_pages = 0, num_tuples = 0, tups_vacuumed = 0, nkeep = 0, nunused = 0;
    bool did_vacuum_index = false;
    BlockNumber nblocks = RelationGetNumberOfBlocks(onerel);
    vacrelstats->rel_pages = nblocks;
    vacrelstats->nonempty_pages = 0;
    lazy_space_alloc(vacrelstats, nblocks);

    for (BlockNumber blkno = 0; blkno < nblocks; blkno++) {
        vacuum_delay_point();

        /* Flush the dead tids before the array could overflow on this page. */
        if (vacrelstats->max_dead_tuples - vacrelstats->num_dead_tuples < kMaxHeapTuplesPerPage &&
            vacrelstats->num_dead_tuples > 0) {
            vacuum_indexes(Irel, nindexes, vacrelstats);
            did_vacuum_index = true;
            lazy_vacuum_heap(onerel, vacrelstats);
            vacrelstats->num_dead_tuples = 0;
        }

        Buffer buf = ReadBuffer(onerel, blkno);
        LockBuffer(buf, BUF_SHARE);
        Page page = BufferGetPage(buf);
        if (PageIsNew(page)) {
            lazy_fix_new_page(onerel, buf, blkno, vacrelstats, &empty_pages);
            continue;
        }
        if (PageIsEmpty(page)) {
            empty_pages++;
            lazy_record_free_space(vacrelstats, blkno, PageGetFreeSpace(page));
            LockBuffer(buf, BUF_UNLOCK);
            ReleaseBuffer(buf);
            continue;
        }

        bool pgchanged = false, hastup = false;
        int prev_dead_count = vacrelstats->num_dead_tuples;
        OffsetNumber maxoff = PageGetMaxOffsetNumber(page);
        /* A page with dead rows is written by the second pass, which sets
         * the hints again: until then its copy may be evicted without a
         * write.  The others are marked below if they got hints. */
        HintDeferral deferral(buf);
        for (OffsetNumber offnum = FirstOffsetNumber; offnum <= maxoff; offnum++) {
            ItemId itemid = PageGetItemId(page, offnum);
            if (!ItemIdIsUsed(itemid)) {
                nunused++;
                continue;
            }
            HeapTupleData tuple;
            tuple.t_data = (HeapTupleHeader)PageGetItem(page, itemid);
            tuple.t_len = ItemIdGetLength(itemid);
            ItemPointerSet(&tuple.t_self, blkno, offnum);
            bool tupgone = false;
            switch (HeapTupleSatisfiesVacuum(tuple.t_data, OldestXmin, buf)) {
            case HEAPTUPLE_DEAD:
                tupgone = true;
                break;
            case HEAPTUPLE_LIVE: {
                TransactionId xmin = HeapTupleHeaderGetXmin(tuple.t_data);
                if (TransactionIdIsNormal(xmin) && TransactionIdPrecedes(xmin, FreezeLimit)) {
                    /* Safe under the shared lock: no one else changes xmin
                     * of a committed row. */
                    HeapTupleHeaderSetXmin(tuple.t_data, FrozenTransactionId);
                    pgchanged = true;
                }
                if (onerel->classRow->relhasoids && HeapTupleGetOid(&tuple) == InvalidOid)
                    elog(WARNING, "relation \"%s\" TID %u/%u: OID is invalid", relname, blkno,
                         offnum);
                break;
            }
            case HEAPTUPLE_RECENTLY_DEAD:
                nkeep++;
                break;
            case HEAPTUPLE_INSERT_IN_PROGRESS:
            case HEAPTUPLE_DELETE_IN_PROGRESS:
                break;
            default:
                elog(ERROR, "unexpected HeapTupleSatisfiesVacuum result");
            }
            if (tupgone) {
                lazy_record_dead_tuple(vacrelstats, &tuple.t_self);
                tups_vacuumed++;
            } else {
                num_tuples++;
                hastup = true;
            }
        }

        /* Pages with dead tuples are recorded after their cleaning. */
        if (vacrelstats->num_dead_tuples == prev_dead_count)
            lazy_record_free_space(vacrelstats, blkno, PageGetFreeSpace(page));
        if (hastup)
            vacrelstats->nonempty_pages = blkno + 1;
        if (deferral.end() && vacrelstats->num_dead_tuples == prev_dead_count)
            SetBufferCommitInfoNeedsSave(buf);
        LockBuffer(buf, BUF_UNLOCK);
        if (pgchanged)
            WriteBuffer(buf);
        else
            ReleaseBuffer(buf);
    }

    vacrelstats->rel_tuples = num_tuples;
    vacrelstats->tuples_deleted = tups_vacuumed;
    if (vacrelstats->num_dead_tuples > 0) {
        vacuum_indexes(Irel, nindexes, vacrelstats);
        lazy_vacuum_heap(onerel, vacrelstats);
    } else if (!did_vacuum_index) {
        vacuum_indexes(Irel, nindexes, nullptr);
    }

    ereport(elevel, (errmsg("\"%s\": found %.0f removable, %.0f nonremovable row versions in %u "
                            "pages",
                            relname, tups_vacuumed, num_tuples, nblocks),
                     errdetail("%.0f dead row versions cannot be removed yet.\n"
                               "There were %.0f unused item pointers.\n"
                               "%u pages are entirely empty.\n"
                               "%s.",
                               nkeep, nunused, (BlockNumber)empty_pages, zq_rusage_show(&ru0))));
}

/* The new length of the table: the empty tail re-checked backwards under
 * the exclusive lock (rows may have arrived since the scan). */
BlockNumber count_nondeletable_pages(Relation onerel, LazyVacRelStats *vacrelstats)
{
    BlockNumber blkno = vacrelstats->rel_pages;
    while (blkno > vacrelstats->nonempty_pages) {
        vacuum_delay_point();
        blkno--;
        Buffer buf = ReadBuffer(onerel, blkno);
        LockBuffer(buf, BUF_SHARE);
        Page page = BufferGetPage(buf);
        bool hastup = false;
        if (!PageIsNew(page) && !PageIsEmpty(page)) {
            OffsetNumber maxoff = PageGetMaxOffsetNumber(page);
            for (OffsetNumber offnum = FirstOffsetNumber; offnum <= maxoff && !hastup; offnum++) {
                ItemId itemid = PageGetItemId(page, offnum);
                if (!ItemIdIsUsed(itemid))
                    continue;
                auto tup = (HeapTupleHeader)PageGetItem(page, itemid);
                switch (HeapTupleSatisfiesVacuum(tup, OldestXmin, buf)) {
                case HEAPTUPLE_DEAD:
                    break;
                case HEAPTUPLE_LIVE:
                case HEAPTUPLE_RECENTLY_DEAD:
                case HEAPTUPLE_INSERT_IN_PROGRESS:
                case HEAPTUPLE_DELETE_IN_PROGRESS:
                    hastup = true;
                    break;
                default:
                    elog(ERROR, "unexpected HeapTupleSatisfiesVacuum result");
                }
            }
        }
        LockBuffer(buf, BUF_UNLOCK);
        ReleaseBuffer(buf);
        if (hastup)
            return blkno + 1;
    }
    return vacrelstats->nonempty_pages;
}

void lazy_truncate_heap(Relation onerel, LazyVacRelStats *vacrelstats)
{
    BlockNumber old_rel_pages = vacrelstats->rel_pages;
    RusageSnapshot ru0;
    zq_rusage_init(&ru0);
    if (!ConditionalLockRelation(&onerel->lockInfo, AccessExclusiveLock))
        return;
    BlockNumber new_rel_pages = RelationGetNumberOfBlocks(onerel);
    if (new_rel_pages != old_rel_pages) {
        vacrelstats->rel_pages = new_rel_pages;
        UnlockRelation(&onerel->lockInfo, AccessExclusiveLock);
        return;
    }
    new_rel_pages = count_nondeletable_pages(onerel, vacrelstats);
    if (new_rel_pages >= old_rel_pages) {
        UnlockRelation(&onerel->lockInfo, AccessExclusiveLock);
        return;
    }
    RelationTruncate(onerel, new_rel_pages);

    /* Drop the free-space entries of the cut pages, keeping their order. */
    PageFreeSpaceInfo *pages = vacrelstats->free_pages;
    int n = 0;
    for (int i = 0; i < vacrelstats->num_free_pages; i++)
        if (pages[i].blkno < new_rel_pages)
            pages[n++] = pages[i];
    vacrelstats->num_free_pages = n;
    vacrelstats->fs_is_heap = false;
    vacrelstats->rel_pages = new_rel_pages;
    vacrelstats->pages_removed = old_rel_pages - new_rel_pages;
    /* The exclusive lock is kept until commit. */
    ereport(elevel, (errmsg("\"%s\": truncated %u to %u pages", RelationGetRelationName(onerel),
                            old_rel_pages, new_rel_pages),
                     errdetail("%s.", zq_rusage_show(&ru0))));
}

void lazy_update_fsm(Relation onerel, LazyVacRelStats *vacrelstats)
{
    PageFreeSpaceInfo *pages = vacrelstats->free_pages;
    int n = vacrelstats->num_free_pages;
    if (n > 1)
        zq_sort_typed(pages, (size_t)n, [](const PageFreeSpaceInfo &a, const PageFreeSpaceInfo &b) {
            return a.blkno < b.blkno ? -1 : a.blkno > b.blkno ? 1 : 0;
        });
    RecordRelationFreeSpace(&onerel->node, n, pages);
}

} // namespace

void lazy_vacuum_rel(Relation onerel, VacuumStmt *vacstmt)
{
    elevel = vacstmt->isVerbose ? INFO : DEBUG2;
    vacuum_set_xid_limits(vacstmt, onerel->classRow->relisshared, &OldestXmin, &FreezeLimit);

    auto *vacrelstats = palloc0_object(LazyVacRelStats);
    vacrelstats->threshold = GetAvgFSMRequestSize(&onerel->node);

    int nindexes;
    Relation *Irel;
    vac_open_indexes(onerel, ShareUpdateExclusiveLock, &nindexes, &Irel);
    bool hasindex = nindexes > 0;
    lazy_scan_heap(onerel, vacrelstats, Irel, nindexes);
    vac_close_indexes(nindexes, Irel, NoLock);

    BlockNumber possibly_freeable = vacrelstats->rel_pages - vacrelstats->nonempty_pages;
    if (possibly_freeable >= REL_TRUNCATE_MINIMUM ||
        possibly_freeable >= vacrelstats->rel_pages / REL_TRUNCATE_FRACTION)
        lazy_truncate_heap(onerel, vacrelstats);

    lazy_update_fsm(onerel, vacrelstats);
    vac_update_relstats(RelationGetRelid(onerel), vacrelstats->rel_pages, vacrelstats->rel_tuples,
                        hasindex);
    zqstat_report_vacuum(RelationGetRelid(onerel), onerel->classRow->relisshared,
                         vacstmt->doAnalyze, vacrelstats->rel_tuples);
}
