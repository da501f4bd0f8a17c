/*
 * Scan positions and open-scan registries of the page-at-a-time index
 * scans (see pagescan.h).
 */
#include "server/access/index/pagescan.h"

#include "server/foundation/memutils.h"
#include "server/foundation/palloc_typed.h"
#include "server/process/zqstat.h"

namespace
{

/* Moves an index position back by one after the entry at offnum of blkno
 * was deleted. */
void adjust_tid(ItemPointer tid, BlockNumber blkno, OffsetNumber offnum)
{
    // An invalid tid means the scan has no such position, so there is nothing to move.
    if (!ItemPointerIsValid(tid) || ItemPointerGetBlockNumber(tid) != blkno)
        return;
    OffsetNumber off = ItemPointerGetOffsetNumber(tid);
    // Only entries behind the deleted one shift: after a delete at 4, offset 7 becomes 6 while 4
    // stays 4, which now names the entry that followed. That is why killtuple in rtget.cpp
    // compares heap tids before it marks anything.
    if (off > offnum)
        ItemPointerSet(tid, blkno, OffsetNumber(off - 1));
}

void adjust_matches(PageScanPosition *pos, BlockNumber blkno, OffsetNumber offnum)
{
    // A null position is accepted.
    if (pos == nullptr || !pos->started || pos->leaf != blkno)
        return;
    for (int i = 0; i < pos->nmatches; i++)
        if (pos->matches[i].offset > offnum)
            pos->matches[i].offset--;
}

} // namespace

// Frees the contents but not pos itself. With started cleared, the next pagescan_next queues the
// root again; a second call finds nothing left to free.
void pagescan_free(PageScanPosition *pos)
{
    while (pos->stack != nullptr) {
        PageScanVisit *e = pos->stack;
        pos->stack = e->next;
        pfree(e);
    }
    if (pos->matches != nullptr)
        pfree(pos->matches);
    pos->matches = nullptr;
    pos->nmatches = pos->lo = pos->hi = 0;
    pos->leaf = InvalidBlockNumber;
    pos->started = false;
}

// dst is emptied first, so it must hold valid or null pointers and must not be src.
void pagescan_replace(PageScanPosition *dst, const PageScanPosition *src, MemoryContext cxt)
{
    pagescan_free(dst);
    MemoryContext oldCxt = MemoryContextSwitchTo(cxt);
    *dst = *src;
    // The struct copy left dst pointing at src's list and array. Both get their own copies,
    // otherwise freeing one position would free the other's memory.
    dst->stack = nullptr;
    // Appending at the tail keeps the visiting order; pushing each copy in front would reverse it.
    PageScanVisit **tail = &dst->stack;
    for (PageScanVisit *e = src->stack; e != nullptr; e = e->next) {
        auto *c = palloc_object(PageScanVisit);
        *c = *e;
        c->next = nullptr;
        *tail = c;
        tail = &c->next;
    }
    dst->matches = nullptr;
    if (src->nmatches > 0) {
        dst->matches = palloc_array(PageScanMatch, src->nmatches);
        memcpy(dst->matches, src->matches, sizeof(PageScanMatch) * Size(src->nmatches));
    }
    MemoryContextSwitchTo(oldCxt);
}

void pagescan_push(PageScanPosition *pos, BlockNumber block, XLogRecPtr parentlsn,
                   MemoryContext cxt)
{
    auto *e = MemoryContextAlloc_object<PageScanVisit>(cxt);
    e->block = block;
    e->parentlsn = parentlsn;
    e->next = pos->stack;
    pos->stack = e;
}

void pagescan_begin_leaf(PageScanPosition *pos, BlockNumber leaf, OffsetNumber maxoff,
                         MemoryContext cxt)
{
    if (pos->matches != nullptr)
        pfree(pos->matches);
    // One slot per entry on the page is enough, as pagescan_add_match does no bounds check. An
    // empty page still gets one slot.
    pos->matches = MemoryContextAlloc_array<PageScanMatch>(cxt, maxoff > 0 ? maxoff : 1);
    pos->nmatches = 0;
    pos->lo = pos->hi = 0;
    pos->leaf = leaf;
}

void pagescan_add_match(PageScanPosition *pos, Page page, OffsetNumber off, IndexTuple itup)
{
    PageScanMatch &m = pos->matches[pos->nmatches++];
    m.heap_tid = itup->t_tid;
    m.offset = off;
    // The flag is as of this read; an entry marked dead later is still handed out from here.
    m.dead = ItemIdDeleted(PageGetItemId(page, off));
}

void pagescan_end_leaf(PageScanPosition *pos)
{
    pos->lo = 0;
    pos->hi = pos->nmatches;
}

int pagescan_next(IndexScanDescriptor scan, PageScanPosition *pos, MemoryContext cxt,
                  ScanDirection dir, ItemPointer tids, int maxtids, bool ignore_killed_tuples,
                  void (*visit)(IndexScanDescriptor scan))
{
    if (!pos->started) {
        pos->started = true;
        pagescan_push(pos, BlockNumber(0), XLogRecPtr{0, 0}, cxt);
        if (zqstat_collect_tuplelevel && scan->xs_pgstat_info != nullptr)
            scan->xs_pgstat_info->numscans++;
    }
    int ntids = 0;
    for (;;) {
        // The window shrinks from either end: with lo 0 and hi 3, forward takes 0, 1, 2 and
        // backward 2, 1, 0. A change of direction therefore never hands out a match of this leaf
        // twice.
        while (pos->lo < pos->hi && ntids < maxtids) {
            const PageScanMatch &m =
                dir == BackwardScanDirection ? pos->matches[--pos->hi] : pos->matches[pos->lo++];
            // Skipped entries do not count towards maxtids.
            if (ignore_killed_tuples && m.dead)
                continue;
            // The index position is kept beside the heap tid so that a later call can find this
            // entry again to mark it dead. After a batch, both describe its last entry.
            ItemPointerSet(&scan->currentItemData, pos->leaf, m.offset);
            scan->xs_ctup.t_self = m.heap_tid;
            tids[ntids++] = m.heap_tid;
        }
        // A full batch returns before another page is read. If it took the very last match, the
        // next call returns 0.
        if (ntids == maxtids || pos->stack == nullptr)
            return ntids;
        // visit must take a page off the stack, or this loop would not end. An inner page leaves
        // the window empty, so the loop goes straight on to the next page.
        visit(scan);
    }
}

void pagescan_adjust_delete(IndexScanDescriptor scan, PageScanPosition *cur, PageScanPosition *mark,
                            BlockNumber blkno, OffsetNumber offnum)
{
    adjust_tid(&scan->currentItemData, blkno, offnum);
    adjust_tid(&scan->currentMarkData, blkno, offnum);
    adjust_matches(cur, blkno, offnum);
    adjust_matches(mark, blkno, offnum);
}

void pagescan_register(PageScanListEntry **list, IndexScanDescriptor scan)
{
    auto *l = MemoryContextAlloc_object<PageScanListEntry>(TopMemoryContext);
    l->scan = scan;
    l->owner = CurrentResourceOwner;
    l->next = *list;
    *list = l;
}

bool pagescan_unregister(PageScanListEntry **list, IndexScanDescriptor scan)
{
    // Walking the links rather than the records lets the head be removed like any other record.
    for (PageScanListEntry **link = list; *link != nullptr; link = &(*link)->next) {
        if ((*link)->scan == scan) {
            PageScanListEntry *l = *link;
            *link = l->next;
            pfree(l);
            return true;
        }
    }
    return false;
}

void pagescan_release_owner(PageScanListEntry **list)
{
    PageScanListEntry **link = list;
    while (*link != nullptr) {
        PageScanListEntry *l = *link;
        // After a removal link stays put, since it already points at the following record. Only
        // the record is freed; the scan itself is not touched.
        if (l->owner == CurrentResourceOwner) {
            *link = l->next;
            pfree(l);
        } else {
            link = &l->next;
        }
    }
}

int pagescan_count(const PageScanListEntry *list)
{
    int n = 0;
    for (; list != nullptr; list = list->next)
        n++;
    return n;
}
