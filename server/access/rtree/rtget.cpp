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

namespace
{

RTScanState *scan_state(IndexScanDescriptor scan)
{
    return static_cast<RTScanState *>(scan->opaque);
}

/* Reads the next page of the position: a leaf's matches replace the
 * position's, an inner page's accepted children go first in the queue. */
void visit_next_page(IndexScanDescriptor scan)
{
    RTScanState *so = scan_state(scan);
    PageScanPosition *pos = &so->cur;
    PageScanVisit *top = pos->stack;
    BlockNumber blkno = top->block;
    pos->stack = top->next;
    pfree(top);

    Relation r = scan->indexRelation;
    TupleDesc tupdesc = RelationGetDescr(r);
    Buffer buffer = ReadBuffer(r, blkno);
    Page page = BufferGetPage(buffer);
    OffsetNumber maxoff = PageGetMaxOffsetNumber(page);
    bool leaf = RTPageIsLeaf(page);
    if (leaf)
        pagescan_begin_leaf(pos, blkno, maxoff, so->scanCxt);
    for (OffsetNumber off = FirstOffsetNumber; off <= maxoff; off++) {
        IndexTuple itup = RTPageGetItem(page, off);
        if (leaf) {
            if (index_keytest(itup, tupdesc, scan->numberOfKeys, scan->keyData))
                pagescan_add_match(pos, page, off, itup);
        } else if (index_keytest(itup, tupdesc, so->nInternalKeys, so->internalKeys)) {
            pagescan_push(pos, ItemPointerGetBlockNumber(&itup->t_tid), XLogRecPtr{0, 0},
                          so->scanCxt);
        }
    }
    if (leaf)
        pagescan_end_leaf(pos);
    ReleaseBuffer(buffer);
}

/* Up to maxtids heap tids of matching entries; fewer only at the end. */
int rtnext(IndexScanDescriptor scan, ScanDirection dir, ItemPointer tids, int maxtids,
           bool ignore_killed_tuples)
{
    RTScanState *so = scan_state(scan);
    return pagescan_next(scan, &so->cur, so->scanCxt, dir, tids, maxtids, ignore_killed_tuples,
                         visit_next_page);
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
