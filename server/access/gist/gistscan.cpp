/*
 * GiST scans: start, rescan, end, mark and restore, and the per-backend
 * registry of open scans.
 *
 * A scan's position is the list of pages still to visit and the matching
 * entries of the leaf it read last that were not handed out yet; it holds
 * no pin between calls.  Mark and restore copy that position.
 *
 * The registry lists every open scan of the backend with the resource
 * owner current when it began, so that the backend's own changes to an
 * index can keep its scans' positions right (gistadjscans), and so that
 * an abort (which never calls the scan's end) forgets the scans of the
 * owner it releases.  Its records live in TopMemoryContext: they must
 * outlive the memory of an aborted query until the owner is released.
 */
#include "server/access/gist/gist_internal.h"

#include "server/foundation/elog.h"
#include "server/foundation/fmgrprotos.h"
#include "server/foundation/memutils.h"
#include "server/foundation/resowner.h"

namespace
{

struct GistScanListEntry {
    IndexScanDescriptor scan;
    ResourceOwner owner;
    GistScanListEntry *next;
};

GistScanListEntry *GISTScans = nullptr;

GistScanState *scan_state(IndexScanDescriptor scan)
{
    return static_cast<GistScanState *>(scan->opaque);
}

void gistregscan(IndexScanDescriptor scan)
{
    auto *l = static_cast<GistScanListEntry *>(
        MemoryContextAlloc(TopMemoryContext, sizeof(GistScanListEntry)));
    l->scan = scan;
    l->owner = CurrentResourceOwner;
    l->next = GISTScans;
    GISTScans = l;
}

void gistdropscan(IndexScanDescriptor scan)
{
    for (GistScanListEntry **link = &GISTScans; *link != nullptr; link = &(*link)->next) {
        if ((*link)->scan == scan) {
            GistScanListEntry *l = *link;
            *link = l->next;
            pfree(l);
            return;
        }
    }
    elog(ERROR, "GiST scan list corrupted -- could not find 0x%p", (void *)scan);
}

/* A copy of a position, in the current memory context. */
void copy_position(GistScanPosition *dst, const GistScanPosition *src)
{
    *dst = *src;
    dst->stack = nullptr;
    GistSearchEntry **tail = &dst->stack;
    for (GistSearchEntry *e = src->stack; e != nullptr; e = e->next) {
        auto *c = palloc_object(GistSearchEntry);
        *c = *e;
        c->next = nullptr;
        *tail = c;
        tail = &c->next;
    }
    dst->matches = nullptr;
    if (src->nmatches > 0) {
        dst->matches = palloc_array(GistScanMatch, src->nmatches);
        memcpy(dst->matches, src->matches, sizeof(GistScanMatch) * Size(src->nmatches));
    }
}

/* dst becomes a copy of src, in the scan's context. */
void replace_position(GistScanState *so, GistScanPosition *dst, const GistScanPosition *src)
{
    gistfreeposition(dst);
    MemoryContext oldCxt = MemoryContextSwitchTo(so->scanCxt);
    copy_position(dst, src);
    MemoryContextSwitchTo(oldCxt);
}

/* Moves an index position back by one after the entry at offnum of blkno
 * was deleted. */
void adjust_tid(ItemPointer tid, BlockNumber blkno, OffsetNumber offnum)
{
    if (!ItemPointerIsValid(tid) || ItemPointerGetBlockNumber(tid) != blkno)
        return;
    OffsetNumber off = ItemPointerGetOffsetNumber(tid);
    if (off > offnum)
        ItemPointerSet(tid, blkno, OffsetNumber(off - 1));
}

void adjust_matches(GistScanPosition *pos, BlockNumber blkno, OffsetNumber offnum)
{
    if (!pos->started || pos->leaf != blkno)
        return;
    for (int i = 0; i < pos->nmatches; i++)
        if (pos->matches[i].offset > offnum)
            pos->matches[i].offset--;
}

} // namespace

void gistfreeposition(GistScanPosition *pos)
{
    while (pos->stack != nullptr) {
        GistSearchEntry *e = pos->stack;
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

Datum gistbeginscan(ZQ_FUNCTION_ARGS)
{
    auto r = (Relation)ZQ_GETARG_POINTER(0);
    int nkeys = ZQ_GETARG_INT32(1);
    auto key = (ScanKey)ZQ_GETARG_POINTER(2);
    IndexScanDescriptor scan = RelationGetIndexScan(r, nkeys, key);
    gistregscan(scan);
    ZQ_RETURN_POINTER(scan);
}

Datum gistrescan(ZQ_FUNCTION_ARGS)
{
    auto scan = (IndexScanDescriptor)ZQ_GETARG_POINTER(0);
    auto key = (ScanKey)ZQ_GETARG_POINTER(1);

    ItemPointerSetInvalid(&scan->currentItemData);
    ItemPointerSetInvalid(&scan->currentMarkData);
    GistScanState *so = scan_state(scan);
    if (so != nullptr) {
        gistfreeposition(&so->cur);
        gistfreeposition(&so->mark);
    } else {
        so = palloc0_object(GistScanState);
        so->scanCxt = CurrentMemoryContext;
        so->tempCxt = createTempGistContext();
        so->cur.leaf = so->mark.leaf = InvalidBlockNumber;
        initGISTstate(&so->giststate, scan->indexRelation);
        scan->opaque = so;
    }

    if (key != nullptr && scan->numberOfKeys > 0) {
        memmove(scan->keyData, key, sizeof(ScanKeyData) * Size(scan->numberOfKeys));
        /* Each key is tested by its column's consistent procedure, which
         * receives the strategy and subtype itself. */
        for (int i = 0; i < scan->numberOfKeys; i++) {
            ScanKey k = &scan->keyData[i];
            k->sk_func = so->giststate.consistentFn[k->sk_attno - 1];
        }
    }
    ZQ_RETURN_VOID();
}

Datum gistmarkpos(ZQ_FUNCTION_ARGS)
{
    auto scan = (IndexScanDescriptor)ZQ_GETARG_POINTER(0);
    scan->currentMarkData = scan->currentItemData;
    replace_position(scan_state(scan), &scan_state(scan)->mark, &scan_state(scan)->cur);
    ZQ_RETURN_VOID();
}

Datum gistrestrpos(ZQ_FUNCTION_ARGS)
{
    auto scan = (IndexScanDescriptor)ZQ_GETARG_POINTER(0);
    scan->currentItemData = scan->currentMarkData;
    replace_position(scan_state(scan), &scan_state(scan)->cur, &scan_state(scan)->mark);
    ZQ_RETURN_VOID();
}

Datum gistendscan(ZQ_FUNCTION_ARGS)
{
    auto scan = (IndexScanDescriptor)ZQ_GETARG_POINTER(0);
    GistScanState *so = scan_state(scan);
    if (so != nullptr) {
        gistfreeposition(&so->cur);
        gistfreeposition(&so->mark);
        freeGISTstate(&so->giststate);
        MemoryContextDelete(so->tempCxt);
        pfree(so);
        scan->opaque = nullptr;
    }
    gistdropscan(scan);
    ZQ_RETURN_VOID();
}

void ReleaseResources_gist(void)
{
    GistScanListEntry **link = &GISTScans;
    while (*link != nullptr) {
        GistScanListEntry *l = *link;
        if (l->owner == CurrentResourceOwner) {
            *link = l->next;
            pfree(l);
        } else {
            link = &l->next;
        }
    }
}

void gistadjscans(Relation r, int op, BlockNumber blkno, OffsetNumber offnum, XLogRecPtr newlsn,
                  XLogRecPtr oldlsn)
{
    if ((newlsn.xlogid == 0 && newlsn.xrecoff == 0) || (oldlsn.xlogid == 0 && oldlsn.xrecoff == 0))
        return;
    Oid relid = RelationGetRelid(r);
    for (GistScanListEntry *l = GISTScans; l != nullptr; l = l->next) {
        IndexScanDescriptor scan = l->scan;
        if (RelationGetRelid(scan->indexRelation) != relid)
            continue;
        if (op != GISTOP_DEL)
            elog(ERROR, "unrecognized GiST scan adjust operation: %d", op);
        GistScanState *so = scan_state(scan);
        adjust_tid(&scan->currentItemData, blkno, offnum);
        adjust_tid(&scan->currentMarkData, blkno, offnum);
        if (so != nullptr) {
            adjust_matches(&so->cur, blkno, offnum);
            adjust_matches(&so->mark, blkno, offnum);
        }
    }
}

namespace zq_gist
{

int registered_scan_count(void)
{
    int n = 0;
    for (GistScanListEntry *l = GISTScans; l != nullptr; l = l->next)
        n++;
    return n;
}

} // namespace zq_gist
