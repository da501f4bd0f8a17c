/*
 * GiST scans: start, rescan, end, mark and restore, and the per-backend
 * registry of open scans (the positions and the registry are the
 * page-at-a-time scans' of pagescan.h).  Mark and restore copy the
 * position; the registry lets the backend's own changes to an index keep
 * its scans' positions right (gistadjscans).
 */
#include "server/access/gist/gist_internal.h"

#include "server/foundation/elog.h"
#include "server/foundation/fmgrprotos.h"
#include "server/foundation/memutils.h"

namespace
{

PageScanListEntry *GISTScans = nullptr;

GistScanState *scan_state(IndexScanDescriptor scan)
{
    return static_cast<GistScanState *>(scan->opaque);
}

void gistdropscan(IndexScanDescriptor scan)
{
    if (!pagescan_unregister(&GISTScans, scan))
        elog(ERROR, "GiST scan list corrupted -- could not find 0x%p", (void *)scan);
}

} // namespace

Datum gistbeginscan(ZQ_FUNCTION_ARGS)
{
    auto r = (Relation)ZQ_GETARG_POINTER(0);
    int nkeys = ZQ_GETARG_INT32(1);
    auto key = (ScanKey)ZQ_GETARG_POINTER(2);
    IndexScanDescriptor scan = RelationGetIndexScan(r, nkeys, key);
    pagescan_register(&GISTScans, scan);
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
        pagescan_free(&so->cur);
        pagescan_free(&so->mark);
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
    pagescan_replace(&scan_state(scan)->mark, &scan_state(scan)->cur, scan_state(scan)->scanCxt);
    ZQ_RETURN_VOID();
}

Datum gistrestrpos(ZQ_FUNCTION_ARGS)
{
    auto scan = (IndexScanDescriptor)ZQ_GETARG_POINTER(0);
    scan->currentItemData = scan->currentMarkData;
    pagescan_replace(&scan_state(scan)->cur, &scan_state(scan)->mark, scan_state(scan)->scanCxt);
    ZQ_RETURN_VOID();
}

Datum gistendscan(ZQ_FUNCTION_ARGS)
{
    auto scan = (IndexScanDescriptor)ZQ_GETARG_POINTER(0);
    GistScanState *so = scan_state(scan);
    if (so != nullptr) {
        pagescan_free(&so->cur);
        pagescan_free(&so->mark);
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
    pagescan_release_owner(&GISTScans);
}

void gistadjscans(Relation r, int op, BlockNumber blkno, OffsetNumber offnum, XLogRecPtr newlsn,
                  XLogRecPtr oldlsn)
{
    if ((newlsn.xlogid == 0 && newlsn.xrecoff == 0) || (oldlsn.xlogid == 0 && oldlsn.xrecoff == 0))
        return;
    Oid relid = RelationGetRelid(r);
    for (PageScanListEntry *l = GISTScans; l != nullptr; l = l->next) {
        IndexScanDescriptor scan = l->scan;
        if (RelationGetRelid(scan->indexRelation) != relid)
            continue;
        if (op != GISTOP_DEL)
            elog(ERROR, "unrecognized GiST scan adjust operation: %d", op);
        GistScanState *so = scan_state(scan);
        pagescan_adjust_delete(scan, so != nullptr ? &so->cur : nullptr,
                               so != nullptr ? &so->mark : nullptr, blkno, offnum);
    }
}

namespace zq_gist
{

int registered_scan_count(void)
{
    return pagescan_count(GISTScans);
}

} // namespace zq_gist
