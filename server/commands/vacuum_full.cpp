/*
 * VACUUM FULL of one table under AccessExclusiveLock: the heap scan that
 * classifies every row version and builds the page lists, the index passes,
 * page cleaning and the free space map.  Moving rows down and truncating
 * the emptied tail is repair_frag (vacuum_move.cpp).
 *
 * Two lists of VacPageInfo come out of the scan, in block order: the pages
 * to clean (with their unused and dead line pointers) and the pages that
 * can take moved rows (with their free space after cleaning).  The index
 * entries of dead rows are removed before any heap slot is freed.
 */
#include <algorithm>
#include <cstddef>

#include "port/zq_sort.h"
#include "server/access/heap/heapam.h"
#include "server/access/heap/heapxlog.h"
#include "server/catalog/lsyscache.h"
#include "server/commands/vacuum.h"
#include "server/commands/vacuum_internal.h"
#include "server/foundation/elog.h"
#include "server/foundation/miscadmin.h"
#include "server/foundation/palloc_typed.h"
#include "server/foundation/ps_status.h"
#include "server/nodes/parsenodes.h"
#include "server/process/zqstat.h"
#include "server/storage/buffer/bufmgr.h"
#include "server/storage/freespace/freespace.h"
#include "server/storage/page/bufpage.h"
#include "server/transam/transam.h"
#include "server/transam/visibility.h"
#include "server/transam/xlog.h"

// Works through one heap in phases driven by full_vacuum_rel: scan_heap fills two lists of page
// entries and the row totals, index_bulk_delete then asks tid_reaped about index entries using the
// first list, and afterwards either repair_frag or vacuum_heap changes the heap. The page entries
// are shared between the lists, and their ascending block and offset order is what the binary
// searches, the tail arithmetic and the free space pass depend on. The verbosity level and the two
// transaction limits are file-level state, so they must be set before the scan starts.
int zq_vacuum::full_elevel = -1;
// Cutoff handed to HeapTupleSatisfiesVacuum; full_vacuum_rel sets it anew for each table, before
// scan_heap reads it.
TransactionId zq_vacuum::full_OldestXmin;

using namespace zq_vacuum;

namespace
{

// Live rows whose normal xmin precedes this id get FrozenTransactionId as xmin in classify_tuple.
TransactionId FreezeLimit;

/* A page whose free space is at least this much takes moved rows even
 * when it is less than the shortest row seen. */
constexpr Size kFragThreshold = BLCKSZ / 10;

/* Binary search that looks at the first and last element before the
 * whole array (most lookups miss the list or hit its ends). */
template <typename T, typename Cmp>
const T *vac_bsearch(const T *key, const T *base, int nelem, Cmp cmp)
{
    // An empty list must be caught here, because base[0] is read next.
    if (nelem <= 0)
        return nullptr;
    int res = cmp(*key, base[0]);
    // A key below the first element cannot be in an ascending array, so one comparison settles it.
    if (res < 0)
        return nullptr;
    if (res == 0)
        return base;
    if (nelem > 1) {
        res = cmp(*key, base[nelem - 1]);
        if (res > 0)
            return nullptr;
        if (res == 0)
            return base + nelem - 1;
        // Both ends have already been compared, so only the inside remains. With 5 elements the
        // loop searches indexes 1 to 3; with 2 elements lo is 1 and hi is 0, and it does not run.
        int lo = 1, hi = nelem - 2;
        while (lo <= hi) {
            int mid = lo + (hi - lo) / 2;
            res = cmp(*key, base[mid]);
            if (res == 0)
                return base + mid;
            if (res < 0)
                hi = mid - 1;
            else
                lo = mid + 1;
        }
    }
    return nullptr;
}

// Callback for index_bulk_delete: true tells it to drop the entry. It looks up the block in the
// page list, then the offset in that page's list. For a page with offsets {2, 5, 9}, an entry for
// offset 5 misses both ends, is found at index 1 and goes, while offset 6 is not found and its
// entry stays. Offsets of unused line pointers are listed too, so entries pointing at those are
// also removed.
bool tid_reaped(ItemPointer itemptr, void *state)
{
    auto vacpagelist = (VacPageList)state;
    BlockNumber blkno = ItemPointerGetBlockNumber(itemptr);
    OffsetNumber ioffno = ItemPointerGetOffsetNumber(itemptr);
    // Only blkno is filled in, since the comparison below reads nothing else of the key.
    VacPageInfoData keypage;
    keypage.blkno = blkno;
    VacPageInfo key = &keypage;
    const VacPageInfo *vpp = vac_bsearch(
        &key, vacpagelist->pagedesc, vacpagelist->num_pages, [](VacPageInfo a, VacPageInfo b) {
            // Block numbers are unsigned, so they are compared rather than subtracted: a
            // difference would wrap instead of turning negative.
            return a->blkno < b->blkno ? -1 : a->blkno > b->blkno ? 1 : 0;
        });
    if (vpp == nullptr)
        return false;
    VacPageInfo vp = *vpp;
    // scan_heap puts a page without offsets into this list only when the page is new or empty, so
    // zero here means that no row exists there, not that nothing was reaped.
    if (vp->offsets_free == 0) /* an empty page: every entry goes */
        return true;
    return vac_bsearch(&ioffno, vp->offsets, vp->offsets_free,
                       [](OffsetNumber a, OffsetNumber b) { return int(a) - int(b); }) != nullptr;
}

// Keeps each entry, which turns index_bulk_delete into a pass that only gathers statistics.
bool dummy_tid_reaped(ItemPointer, void *)
{
    return false;
}

/* The cleanup, the index's statistics, and the warning when the index and
 * the table disagree on the number of rows. */
void finish_index_pass(Relation indrel, IndexBulkDeleteStats *stats, double num_tuples,
                       bool vacuumed, const RusageSnapshot *ru0)
{
    IndexVacuumCleanupInfo vcinfo;
    vcinfo.vacuum_full = true;
    vcinfo.message_level = full_elevel;
    // The result replaces the caller's stats and may be null, in which case there is nothing to
    // record, compare or free.
    stats = index_vacuum_cleanup(indrel, &vcinfo, stats);
    if (stats == nullptr)
        return;
    vac_update_relstats(RelationGetRelid(indrel), stats->num_pages, stats->num_index_tuples, false);
    report_index_stats(indrel, stats, full_elevel, vacuumed, zq_rusage_show(ru0));
    // More entries than rows draws the warning for any index, but fewer only for one that is not
    // partial. With 100 rows, 90 entries are accepted from a partial index, while 110 are reported
    // either way.
    if (stats->num_index_tuples != num_tuples &&
        (stats->num_index_tuples > num_tuples || !vac_is_partial_index(indrel)))
        ereport(WARNING,
                (errmsg("index \"%s\" contains %.0f row versions, but table contains "
                        "%.0f row versions",
                        RelationGetRelationName(indrel), stats->num_index_tuples, num_tuples),
                 errhint("Rebuild the index with REINDEX.")));
    pfree(stats);
}

/* Statistics only: no entry is removed. */
void scan_index(Relation indrel, double num_tuples)
{
    RusageSnapshot ru0;
    zq_rusage_init(&ru0);
    IndexBulkDeleteStats *stats = index_bulk_delete(indrel, dummy_tid_reaped, nullptr);
    finish_index_pass(indrel, stats, num_tuples, false, &ru0);
}

/* Live tuples of one heap page classified by scan_heap. */
struct ScanCounts {
    // One instance accumulates over the whole scan_heap run. num_tuples counts each row that has
    // to stay, including recently dead and in-progress ones; nkeep is the recently dead part of
    // it.
    double num_tuples = 0, tups_vacuumed = 0, nkeep = 0, nunused = 0;
    // The minimum starts at the largest possible size so that the first kept row lowers it;
    // scan_heap zeroes both when no row is kept.
    Size min_tlen = kMaxTupleSize, max_tlen = 0;
    // Cleared by the first in-progress row and not set again during the scan; it decides whether
    // rows may be moved at all.
    bool do_shrinking = true;
    // Used and still free slots of vtlinks; their sum is the allocated length.
    int num_vtlinks = 0, free_vtlinks = 0;
    VacTupleLink vtlinks = nullptr;
};

// Records that an old row version was replaced by a newer one, growing the array when no slot is
// free: 100 entries at first, then 1000 more each time, so the 101st link enlarges it to 1100.
void add_vtlink(ScanCounts *c, const HeapTupleData &tuple)
{
    if (c->free_vtlinks == 0) {
        if (c->vtlinks == nullptr) {
            c->vtlinks = palloc_array(VacTupleLinkData, 100);
            c->free_vtlinks = 100;
        } else {
            // Set before the repalloc because the new size is computed from it.
            c->free_vtlinks = 1000;
            c->vtlinks = (VacTupleLink)repalloc(c->vtlinks, (c->num_vtlinks + c->free_vtlinks) *
                                                                sizeof(VacTupleLinkData));
        }
    }
    VacTupleLink vtlp = c->vtlinks + c->num_vtlinks;
    // t_ctid points to the successor version, t_self is the row's own place; scan_heap later sorts
    // the links by the successor.
    vtlp->new_tid = tuple.t_data->t_ctid;
    vtlp->this_tid = tuple.t_self;
    c->free_vtlinks--;
    c->num_vtlinks++;
}

/* Classifies one used line pointer; true when the row is removable. */
bool classify_tuple(Relation onerel, Buffer buf, HeapTupleData *tuple, bool *pgchanged,
                    ScanCounts *c)
{
    const char *relname = RelationGetRelationName(onerel);
    BlockNumber blkno = ItemPointerGetBlockNumber(&tuple->t_self);
    OffsetNumber offnum = ItemPointerGetOffsetNumber(&tuple->t_self);
    // The caller holds the buffer's exclusive lock, which the freezing below needs because it
    // changes the tuple header in the shared page.
    switch (HeapTupleSatisfiesVacuum(tuple->t_data, full_OldestXmin, buf)) {
    case HEAPTUPLE_DEAD:
        return true;
    case HEAPTUPLE_LIVE: {
        TransactionId xmin = HeapTupleHeaderGetXmin(tuple->t_data);
        // The special transaction ids are excluded first, so a row that is already frozen does not
        // dirty the page again.
        if (TransactionIdIsNormal(xmin) && TransactionIdPrecedes(xmin, FreezeLimit)) {
            HeapTupleHeaderSetXmin(tuple->t_data, FrozenTransactionId);
            *pgchanged = true;
        }
        if (onerel->classRow->relhasoids && HeapTupleGetOid(tuple) == InvalidOid)
            elog(WARNING, "relation \"%s\" TID %u/%u: OID is invalid", relname, blkno, offnum);
        return false;
    }
    case HEAPTUPLE_RECENTLY_DEAD:
        // The row is deleted, but some transaction may still see it, so it stays and counts as
        // nonremovable.
        c->nkeep++;
        // A t_ctid equal to the row's own position means there is no newer version to link to.
        // Once shrinking is ruled out no row will be moved, so links are no longer collected.
        if (c->do_shrinking && !ItemPointerEquals(&tuple->t_self, &tuple->t_data->t_ctid))
            add_vtlink(c, *tuple);
        return false;
    case HEAPTUPLE_INSERT_IN_PROGRESS:
        ereport(NOTICE, (errmsg("relation \"%s\" TID %u/%u: InsertTransactionInProgress %u --- "
                                "can't shrink relation",
                                relname, blkno, offnum, HeapTupleHeaderGetXmin(tuple->t_data))));
        // The row is kept, and the whole table loses tuple moving: scan_heap empties the list of
        // move targets. Dead rows elsewhere can still be cleaned by vacuum_heap.
        c->do_shrinking = false;
        return false;
    case HEAPTUPLE_DELETE_IN_PROGRESS:
        ereport(NOTICE, (errmsg("relation \"%s\" TID %u/%u: DeleteTransactionInProgress %u --- "
                                "can't shrink relation",
                                relname, blkno, offnum, HeapTupleHeaderGetXmax(tuple->t_data))));
        c->do_shrinking = false;
        return false;
    }
    elog(ERROR, "unexpected HeapTupleSatisfiesVacuum result");
    return false;
}

// The gap between the end of the line pointer array and the start of the tuple data. Space held by
// dead rows shows up only after the page, or a copy of it, has been compacted.
Size page_free(Page page)
{
    PageHeader ph = PageGetHeader(page);
    return ph->upper - ph->lower;
}

// Reads the heap once in block order, classifies each line pointer and stores the results in
// vacrelstats and the two lists. Dead rows are only noted here, since index entries still point at
// them; the changes made to the pages themselves are initializing new ones and freezing xmin.
void scan_heap(VacRelStats vacrelstats, Relation onerel, VacPageList vacuum_pages,
               VacPageList fraged_pages)
{
    RusageSnapshot ru0;
    zq_rusage_init(&ru0);
    const char *relname = RelationGetRelationName(onerel);
    ereport(full_elevel, (errmsg("vacuuming \"%s.%s\"",
                                 get_namespace_name(RelationGetNamespace(onerel)), relname)));

    ScanCounts c;
    double free_space = 0, usable_free_space = 0;
    BlockNumber empty_pages = 0, empty_end_pages = 0;
    BlockNumber nblocks = RelationGetNumberOfBlocks(onerel);
    // One work entry with room for the maximum number of offsets is reused for each page; the
    // lists receive trimmed copies of it.
    auto vacpage = (VacPageInfo)palloc(offsetof(VacPageInfoData, offsets) +
                                       MaxOffsetNumber * sizeof(OffsetNumber));

    for (BlockNumber blkno = 0; blkno < nblocks; blkno++) {
        vacuum_delay_point();
        Buffer buf = ReadBuffer(onerel, blkno);
        Page page = BufferGetPage(buf);
        LockBuffer(buf, BUF_EXCLUSIVE);
        vacpage->blkno = blkno;
        vacpage->offsets_used = 0;
        vacpage->offsets_free = 0;

        bool isnew = PageIsNew(page);
        // Such a page has no line pointers, so it joins both lists with no offsets, which
        // tid_reaped reads as a page whose entries all go.
        if (isnew || PageIsEmpty(page)) {
            if (isnew) {
                ereport(WARNING, (errmsg("relation \"%s\" page %u is uninitialized --- fixing",
                                         relname, blkno)));
                PageInit(page, BLCKSZ, 0);
            }
            vacpage->free = page_free(page);
            free_space += vacpage->free;
            empty_pages++;
            empty_end_pages++;
            VacPageInfo vacpagecopy = copy_vac_page(vacpage);
            // Both lists hold the same pointer, so a change made to the entry through one list is
            // seen through the other.
            vpage_insert(vacuum_pages, vacpagecopy);
            vpage_insert(fraged_pages, vacpagecopy);
            LockBuffer(buf, BUF_UNLOCK);
            if (isnew)
                WriteBuffer(buf);
            else
                ReleaseBuffer(buf);
            continue;
        }

        bool pgchanged = false, notup = true;
        Page tempPage = nullptr;
        OffsetNumber maxoff = PageGetMaxOffsetNumber(page);
        for (OffsetNumber offnum = FirstOffsetNumber; offnum <= maxoff; offnum++) {
            ItemId itemid = PageGetItemId(page, offnum);
            if (!ItemIdIsUsed(itemid)) {
                // Already unused pointers are collected together with the dead ones, in ascending
                // offset order, as tid_reaped's search requires.
                vacpage->offsets[vacpage->offsets_free++] = offnum;
                c.nunused++;
                continue;
            }
            HeapTupleData tuple;
            tuple.t_data = (HeapTupleHeader)PageGetItem(page, itemid);
            tuple.t_len = ItemIdGetLength(itemid);
            ItemPointerSet(&tuple.t_self, blkno, offnum);
            if (classify_tuple(onerel, buf, &tuple, &pgchanged, &c)) {
                /* Freed on a private copy only, to measure the space. */
                if (tempPage == nullptr) {
                    // The copy is made at the first dead row only, so pages without dead rows
                    // avoid it.
                    tempPage = (Page)palloc(BLCKSZ);
                    memcpy(tempPage, page, BLCKSZ);
                }
                ItemId lpp = PageGetItemId(tempPage, offnum);
                ItemIdSetFlags(lpp, ItemIdGetFlags(lpp) & ~ITEM_USED);
                vacpage->offsets[vacpage->offsets_free++] = offnum;
                c.tups_vacuumed++;
            } else {
                c.num_tuples++;
                notup = false;
                c.min_tlen = std::min(c.min_tlen, (Size)tuple.t_len);
                c.max_tlen = std::max(c.max_tlen, (Size)tuple.t_len);
            }
        }

        bool do_reap;
        if (tempPage != nullptr) {
            // Compacting the copy shows how much room the page will have once its dead rows are
            // really gone.
            PageRepairFragmentation(tempPage, nullptr);
            vacpage->free = page_free(tempPage);
            pfree(tempPage);
            do_reap = true;
        } else {
            vacpage->free = page_free(page);
            // Without dead rows the page still needs cleaning if it has unused line pointers.
            do_reap = vacpage->offsets_free > 0;
        }
        free_space += vacpage->free;
        // min_tlen is the shortest row kept so far, so the test depends on the scan position. If
        // it is 60, a page with 100 free bytes qualifies; if it is 1200, a page with 900 free
        // bytes still does when BLCKSZ is 8192, as the threshold is then 819.
        bool do_frag = vacpage->free >= c.min_tlen || vacpage->free >= kFragThreshold;
        if (do_reap || do_frag) {
            VacPageInfo vacpagecopy = copy_vac_page(vacpage);
            if (do_reap)
                vpage_insert(vacuum_pages, vacpagecopy);
            if (do_frag)
                vpage_insert(fraged_pages, vacpagecopy);
        }
        if (notup) {
            empty_pages++;
            empty_end_pages++;
        } else {
            // A page with a kept row ends the run, so after the loop the counter holds just the
            // empty tail. For pages full, empty, full, empty, empty it ends at 2, while
            // empty_pages is 3.
            empty_end_pages = 0;
        }
        LockBuffer(buf, BUF_UNLOCK);
        if (pgchanged)
            WriteBuffer(buf);
        else
            ReleaseBuffer(buf);
    }
    pfree(vacpage);

    // With no kept row the minimum would still be its large starting value.
    if (c.num_tuples == 0)
        c.min_tlen = c.max_tlen = 0;
    vacrelstats->rel_tuples = c.num_tuples;
    vacrelstats->rel_pages = nblocks;
    vacrelstats->min_tlen = c.min_tlen;
    vacrelstats->max_tlen = c.max_tlen;
    vacuum_pages->empty_end_pages = empty_end_pages;
    fraged_pages->empty_end_pages = empty_end_pages;

    /* Empty pages at the end are never move targets: they go. */
    if (c.do_shrinking) {
        Assert((BlockNumber)fraged_pages->num_pages >= empty_end_pages);
        // The tail pages were inserted last, so lowering the count drops exactly those: 10 listed
        // pages with a tail of 3 leave 7 targets.
        fraged_pages->num_pages -= empty_end_pages;
        for (int i = 0; i < fraged_pages->num_pages; i++)
            usable_free_space += fraged_pages->pagedesc[i]->free;
    } else {
        // An empty target list makes full_vacuum_rel take the vacuum_heap path, and vac_update_fsm
        // then finds no pages to record.
        fraged_pages->num_pages = 0;
    }
    if (fraged_pages->num_pages > 0 && c.num_vtlinks > 0) {
        // Ordered by the successor's position, so that the link leading to a given newer version
        // can be found by binary search.
        zq_sort_typed(c.vtlinks, (size_t)c.num_vtlinks,
                      [](const VacTupleLinkData &a, const VacTupleLinkData &b) {
                          return compare_tids(&a.new_tid, &b.new_tid);
                      });
        // The array now belongs to vacrelstats; in the other branch it is freed here.
        vacrelstats->vtlinks = c.vtlinks;
        vacrelstats->num_vtlinks = c.num_vtlinks;
    } else {
        vacrelstats->vtlinks = nullptr;
        vacrelstats->num_vtlinks = 0;
        if (c.vtlinks != nullptr)
            pfree(c.vtlinks);
    }

    ereport(full_elevel,
            (errmsg("\"%s\": found %.0f removable, %.0f nonremovable row versions in %u pages",
                    relname, c.tups_vacuumed, c.num_tuples, nblocks),
             errdetail("%.0f dead row versions cannot be removed yet.\n"
                       "Nonremovable row versions range from %lu to %lu bytes long.\n"
                       "There were %.0f unused item pointers.\n"
                       "Total free space (including removable row versions) is %.0f bytes.\n"
                       "%u pages are or will become empty, including %u at the end of the table.\n"
                       "%u pages containing %.0f free bytes are potential move destinations.\n"
                       "%s.",
                       c.nkeep, (unsigned long)c.min_tlen, (unsigned long)c.max_tlen, c.nunused,
                       free_space, empty_pages, empty_end_pages, fraged_pages->num_pages,
                       usable_free_space, zq_rusage_show(&ru0))));
}

/* Cleans the pages of the list without moving rows and cuts off the empty
 * tail. */
void vacuum_heap(VacRelStats vacrelstats, Relation onerel, VacPageList vacuum_pages)
{
    // The empty tail sits at the end of the list and is cut off below, so cleaning it would be
    // wasted work: of 12 listed pages with a tail of 4, the first 8 are visited.
    int nblocks = vacuum_pages->num_pages - (int)vacuum_pages->empty_end_pages;
    for (int i = 0; i < nblocks; i++) {
        VacPageInfo vacpage = vacuum_pages->pagedesc[i];
        vacuum_delay_point();
        // Pages that were empty before the scan have no line pointers to free and need not be
        // read.
        if (vacpage->offsets_free > 0) {
            Buffer buf = ReadBuffer(onerel, vacpage->blkno);
            LockBuffer(buf, BUF_EXCLUSIVE);
            vacuum_page(onerel, buf, vacpage);
            LockBuffer(buf, BUF_UNLOCK);
            WriteBuffer(buf);
        }
    }
    if (vacuum_pages->empty_end_pages > 0) {
        BlockNumber relblocks = vacrelstats->rel_pages - vacuum_pages->empty_end_pages;
        ereport(full_elevel,
                (errmsg("\"%s\": truncated %u to %u pages", RelationGetRelationName(onerel),
                        vacrelstats->rel_pages, relblocks)));
        RelationTruncate(onerel, relblocks);
        // Updated at once, because the free space map and the table's statistics are written from
        // this value afterwards.
        vacrelstats->rel_pages = relblocks;
    }
}

/* The free space of the pages that stay, for later inserts. */
void vac_update_fsm(Relation onerel, VacPageList fraged_pages, BlockNumber rel_pages)
{
    Size threshold = GetAvgFSMRequestSize(&onerel->node);
    int nPages = fraged_pages->num_pages;
    // At least one element is allocated, so an empty list does not ask for zero bytes.
    auto *pageSpaces = palloc_array(PageFreeSpaceInfo, nPages > 0 ? nPages : 1);
    int outPages = 0;
    for (int i = 0; i < nPages; i++) {
        VacPageInfo vp = fraged_pages->pagedesc[i];
        // The list ascends by block, so the first page beyond the table's new end means the rest
        // are gone as well.
        if (vp->blkno >= rel_pages)
            break;
        if (vp->free >= threshold) {
            pageSpaces[outPages].blkno = vp->blkno;
            pageSpaces[outPages].avail = vp->free;
            outPages++;
        }
    }
    // Called even when no page reached the threshold, with a count of zero.
    RecordRelationFreeSpace(&onerel->node, outPages, pageSpaces);
    pfree(pageSpaces);
}

} // namespace

// Copies the header and just the offsets in use: with offsets_free at 3, three offsets follow it.
// The copy has no room for more offsets; it is palloc'd and belongs to the caller.
VacPageInfo zq_vacuum::copy_vac_page(VacPageInfo vacpage)
{
    Size size = offsetof(VacPageInfoData, offsets) + vacpage->offsets_free * sizeof(OffsetNumber);
    auto newvacpage = (VacPageInfo)palloc(size);
    memcpy(newvacpage, vacpage, size);
    return newvacpage;
}

// Appends the pointer, not a copy, so the entry must live as long as the list. Capacity starts at
// 1024 and doubles when full. Nothing is sorted here: callers have to insert in ascending block
// order, or the searches and the tail handling break.
void zq_vacuum::vpage_insert(VacPageList vacpagelist, VacPageInfo vpnew)
{
    if (vacpagelist->num_allocated_pages == 0) {
        vacpagelist->num_allocated_pages = 1024;
        vacpagelist->pagedesc = palloc_array(VacPageInfo, 1024);
    } else if (vacpagelist->num_pages >= vacpagelist->num_allocated_pages) {
        vacpagelist->num_allocated_pages *= 2;
        vacpagelist->pagedesc =
            repalloc_array(vacpagelist->pagedesc, vacpagelist->num_allocated_pages);
    }
    vacpagelist->pagedesc[vacpagelist->num_pages++] = vpnew;
}

// Frees the listed line pointers of one page. Locking and writing the buffer are left to the
// caller, as vacuum_heap shows, and index entries for these slots must be gone already, or they
// could lead to an unrelated row stored there later.
void zq_vacuum::vacuum_page(Relation onerel, Buffer buffer, VacPageInfo vacpage)
{
    clean_heap_page(onerel, buffer, vacpage->offsets, vacpage->offsets_free);
}

// Removes the index entries that tid_reaped finds in the list, then checks the remaining count.
// keep_tuples is added to the expected number for callers whose num_tuples leaves out rows that
// still have entries; full_vacuum_rel passes 0 because rel_tuples already includes the recently
// dead rows.
void zq_vacuum::vacuum_index(VacPageList vacpagelist, Relation indrel, double num_tuples,
                             int keep_tuples)
{
    RusageSnapshot ru0;
    zq_rusage_init(&ru0);
    IndexBulkDeleteStats *stats = index_bulk_delete(indrel, tid_reaped, vacpagelist);
    finish_index_pass(indrel, stats, num_tuples + keep_tuples, true, &ru0);
}

// Runs the phases in the order they depend on: limits, heap scan, index passes, heap changes, then
// free space map and statistics. The last two come at the end because moving rows or truncating
// can change rel_pages.
void full_vacuum_rel(Relation onerel, VacuumStmt *vacstmt)
{
    full_elevel = vacstmt->isVerbose ? INFO : DEBUG2;
    vacuum_set_xid_limits(vacstmt, onerel->classRow->relisshared, &full_OldestXmin, &FreezeLimit);

    auto vacrelstats = (VacRelStats)palloc0(sizeof(VacRelStatsData));
    // A zero allocated count with a null array is the empty state that vpage_insert expects.
    VacPageListData vacuum_pages = {0, 0, 0, nullptr};
    VacPageListData fraged_pages = {0, 0, 0, nullptr};
    scan_heap(vacrelstats, onerel, &vacuum_pages, &fraged_pages);

    int nindexes;
    Relation *Irel;
    vac_open_indexes(onerel, AccessExclusiveLock, &nindexes, &Irel);
    vacrelstats->hasindex = nindexes > 0;
    /* Entries of dead rows go before their heap slots are freed. */
    for (int i = 0; i < nindexes; i++) {
        // With nothing to reap, each index is still scanned, so its statistics and the comparison
        // with the row count are brought up to date.
        if (vacuum_pages.num_pages > 0)
            vacuum_index(&vacuum_pages, Irel[i], vacrelstats->rel_tuples, 0);
        else
            scan_index(Irel[i], vacrelstats->rel_tuples);
    }

    // Targets exist only if shrinking is allowed and a page before the empty tail has enough room.
    // Otherwise the pages are cleaned in place and the tail is cut off.
    if (fraged_pages.num_pages > 0) {
        repair_frag(vacrelstats, onerel, &vacuum_pages, &fraged_pages, nindexes, Irel);
        // NoLock closes the indexes without releasing their locks, which then last until the
        // transaction ends.
        vac_close_indexes(nindexes, Irel, NoLock);
    } else {
        vac_close_indexes(nindexes, Irel, NoLock);
        if (vacuum_pages.num_pages > 0)
            vacuum_heap(vacrelstats, onerel, &vacuum_pages);
    }

    vac_update_fsm(onerel, &fraged_pages, vacrelstats->rel_pages);
    vac_update_relstats(RelationGetRelid(onerel), vacrelstats->rel_pages, vacrelstats->rel_tuples,
                        vacrelstats->hasindex);
    // Reported last, with the same row count that went into the table's statistics.
    zqstat_report_vacuum(RelationGetRelid(onerel), onerel->classRow->relisshared,
                         vacstmt->doAnalyze, vacrelstats->rel_tuples);
}
