/*
 * The walk of a GiST scan.
 *
 * Depth first from the root: an inner page queues the children whose keys
 * the consistent procedure accepts; a leaf is read once, under one share
 * lock, and all its matching entries are kept in the scan's position and
 * handed out from there, so no entry comes twice even when the leaf
 * changes between calls.  A page split by another backend after the scan
 * read its parent is recognised by the parent's LSN recorded when the page
 * was queued being older than the page's split_lsn: its right_link is
 * then queued too, and visited after the page's own subtree.
 *
 * Dead entries: when the executor reports that the row last returned is
 * dead for everybody, the entry is found again by its heap tid on the leaf
 * it came from (or, after a split, on the pages to its right) and its line
 * pointer is marked, a hint that needs no WAL.
 */
#include "server/access/gist/gist_internal.h"

#include "server/foundation/elog.h"
#include "server/foundation/fmgrprotos.h"
#include "server/foundation/memutils.h"
#include "server/process/zqstat.h"

namespace
{

GistScanState *scan_state(IndexScanDescriptor scan)
{
    return static_cast<GistScanState *>(scan->opaque);
}

bool lsn_is_set(XLogRecPtr lsn)
{
    return lsn.xlogid != 0 || lsn.xrecoff != 0;
}

/* Whether the entry at offset of the page passes every scan key. */
bool gistindex_keytest(IndexScanDescriptor scan, Page page, OffsetNumber offset)
{
    GistScanState *so = scan_state(scan);
    IndexTuple tuple = GistPageGetItem(page, offset);
    /* An entry without a key (left by crash recovery) is always followed. */
    if (!GistPageIsLeaf(page) && GistTupleIsInvalid(tuple))
        return true;
    for (int i = 0; i < scan->numberOfKeys; i++) {
        ScanKey key = &scan->keyData[i];
        bool isnull;
        Datum datum = index_getattr(tuple, key->sk_attno, so->giststate.tupdesc, &isnull);
        if (isnull || (key->sk_flags & SK_ISNULL))
            return false;
        GistEntry de;
        gistdentryinit(&so->giststate, key->sk_attno - 1, &de, datum, scan->indexRelation, page,
                       offset, int(IndexTupleSize(tuple) - sizeof(IndexTupleData)), false, false);
        Datum test =
            FunctionCall4(&key->sk_func, PointerGetDatum(&de), key->sk_argument,
                          Int32GetDatum(key->sk_strategy), ObjectIdGetDatum(key->sk_subtype));
        if (!DatumGetBool(test))
            return false;
    }
    return true;
}

void push_page(GistScanPosition *pos, BlockNumber block, XLogRecPtr parentlsn)
{
    auto *e = palloc_object(GistSearchEntry);
    e->block = block;
    e->parentlsn = parentlsn;
    e->next = pos->stack;
    pos->stack = e;
}

/* Reads the next page of the position: a leaf's matches replace the
 * position's, an inner page's accepted children go first in the queue. */
void visit_next_page(IndexScanDescriptor scan)
{
    GistScanState *so = scan_state(scan);
    GistScanPosition *pos = &so->cur;
    GistSearchEntry top = *pos->stack;
    pfree(pos->stack);
    pos->stack = top.next;

    Relation r = scan->indexRelation;
    Buffer buffer = ReadBuffer(r, top.block);
    LockBuffer(buffer, BUF_SHARE);
    Page page = BufferGetPage(buffer);
    XLogRecPtr lsn = PageGetLSN(page);
    GistPageTrailer *opaque = GistPageGetTrailer(page);

    MemoryContext oldCxt = MemoryContextSwitchTo(so->scanCxt);
    /* Split after the parent was read: the new pages follow the subtree. */
    if (lsn_is_set(top.parentlsn) && XLByteLT(top.parentlsn, opaque->split_lsn) &&
        opaque->right_link != InvalidBlockNumber)
        push_page(pos, opaque->right_link, top.parentlsn);

    OffsetNumber maxoff = PageGetMaxOffsetNumber(page);
    if (GistPageIsLeaf(page)) {
        if (pos->matches != nullptr)
            pfree(pos->matches);
        pos->matches = palloc_array(GistScanMatch, maxoff > 0 ? maxoff : 1);
        pos->nmatches = 0;
        pos->leaf = top.block;
    }
    MemoryContextSwitchTo(so->tempCxt);
    for (OffsetNumber off = FirstOffsetNumber; off <= maxoff; off++) {
        if (!gistindex_keytest(scan, page, off))
            continue;
        IndexTuple itup = GistPageGetItem(page, off);
        if (GistPageIsLeaf(page)) {
            GistScanMatch &m = pos->matches[pos->nmatches++];
            m.heap_tid = itup->t_tid;
            m.offset = off;
            m.dead = ItemIdDeleted(PageGetItemId(page, off));
        } else {
            MemoryContextSwitchTo(so->scanCxt);
            push_page(pos, ItemPointerGetBlockNumber(&itup->t_tid), lsn);
            MemoryContextSwitchTo(so->tempCxt);
        }
    }
    if (GistPageIsLeaf(page)) {
        pos->lo = 0;
        pos->hi = pos->nmatches;
    }
    MemoryContextSwitchTo(oldCxt);
    MemoryContextReset(so->tempCxt);
    LockBuffer(buffer, BUF_UNLOCK);
    ReleaseBuffer(buffer);
}

/* Up to maxtids heap tids of matching entries; fewer only at the end. */
int gistnext(IndexScanDescriptor scan, ScanDirection dir, ItemPointer tids, int maxtids,
             bool ignore_killed_tuples)
{
    GistScanState *so = scan_state(scan);
    GistScanPosition *pos = &so->cur;
    if (!pos->started) {
        pos->started = true;
        MemoryContext oldCxt = MemoryContextSwitchTo(so->scanCxt);
        push_page(pos, GIST_ROOT_BLKNO, XLogRecPtr{0, 0});
        MemoryContextSwitchTo(oldCxt);
        if (zqstat_collect_tuplelevel && scan->xs_pgstat_info != nullptr)
            scan->xs_pgstat_info->numscans++;
    }
    int ntids = 0;
    for (;;) {
        while (pos->lo < pos->hi && ntids < maxtids) {
            const GistScanMatch &m =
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

/* Marks the entry of the row last returned dead: found again by its heap
 * tid on its leaf, or on the pages split off it since. */
void killtuple(IndexScanDescriptor scan)
{
    Relation r = scan->indexRelation;
    BlockNumber blkno = ItemPointerGetBlockNumber(&scan->currentItemData);
    while (blkno != InvalidBlockNumber) {
        Buffer buffer = ReadBuffer(r, blkno);
        LockBuffer(buffer, BUF_SHARE);
        Page page = BufferGetPage(buffer);
        if (GistPageIsLeaf(page)) {
            OffsetNumber maxoff = PageGetMaxOffsetNumber(page);
            for (OffsetNumber off = FirstOffsetNumber; off <= maxoff; off++) {
                if (ItemPointerEquals(&GistPageGetItem(page, off)->t_tid, &scan->xs_ctup.t_self)) {
                    ItemId iid = PageGetItemId(page, off);
                    ItemIdSetFlags(iid, ItemIdGetFlags(iid) | ITEM_DELETE_PENDING);
                    SetBufferCommitInfoNeedsSave(buffer);
                    LockBuffer(buffer, BUF_UNLOCK);
                    ReleaseBuffer(buffer);
                    return;
                }
            }
        }
        blkno = GistPageIsLeaf(page) ? GistPageGetTrailer(page)->right_link : InvalidBlockNumber;
        LockBuffer(buffer, BUF_UNLOCK);
        ReleaseBuffer(buffer);
    }
}

} // namespace

Datum gistgettuple(ZQ_FUNCTION_ARGS)
{
    auto scan = (IndexScanDescriptor)ZQ_GETARG_POINTER(0);
    auto dir = (ScanDirection)ZQ_GETARG_INT32(1);
    if (scan->kill_prior_tuple && ItemPointerIsValid(&scan->currentItemData))
        killtuple(scan);
    ItemPointerData tid;
    ZQ_RETURN_BOOL(gistnext(scan, dir, &tid, 1, scan->ignore_killed_tuples) == 1);
}

Datum gistgetmulti(ZQ_FUNCTION_ARGS)
{
    auto scan = (IndexScanDescriptor)ZQ_GETARG_POINTER(0);
    auto tids = (ItemPointer)ZQ_GETARG_POINTER(1);
    int32 max_tids = ZQ_GETARG_INT32(2);
    auto returned_tids = (int32 *)ZQ_GETARG_POINTER(3);
    int32 ntids = gistnext(scan, ForwardScanDirection, tids, max_tids, false);
    *returned_tids = ntids;
    ZQ_RETURN_BOOL(ntids == max_tids);
}
