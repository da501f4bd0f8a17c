/*
 * The walk of an R-tree scan.
 *
 * Depth first from the root.  Each page is read whole in one visit: an
 * inner page queues the children whose keys pass the inner keys, a leaf
 * keeps its entries that pass the scan's keys in the scan's position, from
 * which they are handed out.  So a change this backend makes to the index
 * while the scan is open never shows an entry twice: a page already read
 * is done with, and a page still to visit that is split has the page that
 * took part of its entries queued too (rtadjscans).
 *
 * No page lock is taken: writers hold the index exclusively.
 *
 * Dead entries: when the executor reports that the row last returned is
 * dead for everybody, its entry is found again by its heap tid on the leaf
 * it came from and its line pointer is marked, a hint that needs no WAL.
 */
#include "server/access/rtree/rtree_internal.h"

#include "server/foundation/elog.h"
#include "server/foundation/fmgrprotos.h"
#include "server/foundation/memutils.h"
#include "server/process/zqstat.h"

namespace
{

RTScanState *scan_state(IndexScanDescriptor scan)
{
    return static_cast<RTScanState *>(scan->opaque);
}

void push_page(RTScanState *so, RTScanPosition *pos, BlockNumber block)
{
    auto *e = static_cast<RTVisit *>(MemoryContextAlloc(so->scanCxt, sizeof(RTVisit)));
    e->block = block;
    e->next = pos->stack;
    pos->stack = e;
}

/* Reads the next page of the position: a leaf's matches replace the
 * position's, an inner page's accepted children go first in the queue. */
void visit_next_page(IndexScanDescriptor scan)
{
    RTScanState *so = scan_state(scan);
    RTScanPosition *pos = &so->cur;
    RTVisit *top = pos->stack;
    BlockNumber blkno = top->block;
    pos->stack = top->next;
    pfree(top);

    Relation r = scan->indexRelation;
    TupleDesc tupdesc = RelationGetDescr(r);
    Buffer buffer = ReadBuffer(r, blkno);
    Page page = BufferGetPage(buffer);
    OffsetNumber maxoff = PageGetMaxOffsetNumber(page);
    if (RTPageIsLeaf(page)) {
        if (pos->matches != nullptr)
            pfree(pos->matches);
        pos->matches = static_cast<RTScanMatch *>(
            MemoryContextAlloc(so->scanCxt, sizeof(RTScanMatch) * (maxoff > 0 ? maxoff : 1)));
        pos->nmatches = 0;
        pos->leaf = blkno;
        for (OffsetNumber off = FirstOffsetNumber; off <= maxoff; off++) {
            IndexTuple itup = RTPageGetItem(page, off);
            if (!index_keytest(itup, tupdesc, scan->numberOfKeys, scan->keyData))
                continue;
            RTScanMatch &m = pos->matches[pos->nmatches++];
            m.heap_tid = itup->t_tid;
            m.offset = off;
            m.dead = ItemIdDeleted(PageGetItemId(page, off));
        }
        pos->lo = 0;
        pos->hi = pos->nmatches;
    } else {
        for (OffsetNumber off = FirstOffsetNumber; off <= maxoff; off++) {
            IndexTuple itup = RTPageGetItem(page, off);
            if (index_keytest(itup, tupdesc, so->nInternalKeys, so->internalKeys))
                push_page(so, pos, ItemPointerGetBlockNumber(&itup->t_tid));
        }
    }
    ReleaseBuffer(buffer);
}

/* Up to maxtids heap tids of matching entries; fewer only at the end. */
int rtnext(IndexScanDescriptor scan, ScanDirection dir, ItemPointer tids, int maxtids,
           bool ignore_killed_tuples)
{
    RTScanState *so = scan_state(scan);
    RTScanPosition *pos = &so->cur;
    if (!pos->started) {
        pos->started = true;
        push_page(so, pos, RT_ROOT_BLKNO);
        if (zqstat_collect_tuplelevel && scan->xs_pgstat_info != nullptr)
            scan->xs_pgstat_info->numscans++;
    }
    int ntids = 0;
    for (;;) {
        while (pos->lo < pos->hi && ntids < maxtids) {
            const RTScanMatch &m =
                dir == BackwardScanDirection ? pos->matches[--pos->hi] : pos->matches[pos->lo++];
            if (ignore_killed_tuples && m.dead)
                continue;
            ItemPointerSet(&scan->currentItemData, pos->leaf, m.offset);
            scan->xs_ctup.t_self = m.heap_tid;
            tids[ntids++] = m.heap_tid;
        }
        if (ntids == maxtids || pos->stack == nullptr)
            return ntids;
        visit_next_page(scan);
    }
}

/* Marks the entry of the row last returned dead, if it is still on the
 * leaf it came from. */
void killtuple(IndexScanDescriptor scan)
{
    Buffer buffer =
        ReadBuffer(scan->indexRelation, ItemPointerGetBlockNumber(&scan->currentItemData));
    LockBuffer(buffer, BUF_SHARE);
    Page page = BufferGetPage(buffer);
    if (RTPageIsLeaf(page)) {
        OffsetNumber maxoff = PageGetMaxOffsetNumber(page);
        OffsetNumber hint = ItemPointerGetOffsetNumber(&scan->currentItemData);
        /* At its offset unless entries moved since. */
        for (OffsetNumber k = 0; k <= maxoff; k++) {
            OffsetNumber off = k == 0 ? hint : k;
            if (off < FirstOffsetNumber || off > maxoff ||
                !ItemPointerEquals(&RTPageGetItem(page, off)->t_tid, &scan->xs_ctup.t_self))
                continue;
            ItemId iid = PageGetItemId(page, off);
            ItemIdSetFlags(iid, ItemIdGetFlags(iid) | ITEM_DELETE_PENDING);
            SetBufferCommitInfoNeedsSave(buffer);
            break;
        }
    }
    LockBuffer(buffer, BUF_UNLOCK);
    ReleaseBuffer(buffer);
}

} // namespace

Datum rtgettuple(ZQ_FUNCTION_ARGS)
{
    auto scan = (IndexScanDescriptor)ZQ_GETARG_POINTER(0);
    auto dir = (ScanDirection)ZQ_GETARG_INT32(1);
    if (scan->kill_prior_tuple && ItemPointerIsValid(&scan->currentItemData))
        killtuple(scan);
    ItemPointerData tid;
    ZQ_RETURN_BOOL(rtnext(scan, dir, &tid, 1, scan->ignore_killed_tuples) == 1);
}

Datum rtgetmulti(ZQ_FUNCTION_ARGS)
{
    auto scan = (IndexScanDescriptor)ZQ_GETARG_POINTER(0);
    auto tids = (ItemPointer)ZQ_GETARG_POINTER(1);
    int32 max_tids = ZQ_GETARG_INT32(2);
    auto returned_tids = (int32 *)ZQ_GETARG_POINTER(3);
    int32 ntids = rtnext(scan, ForwardScanDirection, tids, max_tids, scan->ignore_killed_tuples);
    *returned_tids = ntids;
    ZQ_RETURN_BOOL(ntids == max_tids);
}
