/*
 * R-tree scans: start, rescan, end, mark and restore; the strategy map of
 * inner entries; the per-backend registry of open scans.
 *
 * An inner entry's key is a rectangle covering its subtree, so it is
 * tested with a different operator than a leaf value: to find boxes equal
 * to Q one descends into rectangles that contain Q.  The map gives, per
 * strategy, the class's operator (its strategy number) and whether its
 * result is negated; rescan makes the inner keys from it, with the key
 * form of the built-in overlap operators (use_key_form).
 *
 * The positions and the registry are the page-at-a-time scans' of
 * pagescan.h; mark and restore copy the position.  Writers hold the index
 * exclusively, so only this backend's own changes can meet an open scan:
 * rtadjscans keeps the positions of its registered scans right.
 */
#include "server/access/rtree/rtree_internal.h"

#include "server/access/rtree/rtproc.h"
#include "server/catalog/lsyscache.h"
#include "server/foundation/elog.h"
#include "server/foundation/fmgrprotos.h"
#include "server/foundation/memutils.h"
#include "server/foundation/palloc_typed.h"

namespace
{

/* Indexed by strategy - 1. */
const StrategyNumber RTOperMap[RTNStrategies] = {4, 5, 3, 1, 2, 7, 7, 3, 11, 12, 9, 10};
const bool RTNegateMap[RTNStrategies] = {true,  true,  false, true, true, false,
                                         false, false, true,  true, true, true};

PageScanListEntry *RTScans = nullptr;

RTScanState *scan_state(IndexScanDescriptor scan)
{
    return static_cast<RTScanState *>(scan->opaque);
}

void rtdropscan(IndexScanDescriptor scan)
{
    if (!pagescan_unregister(&RTScans, scan))
        elog(ERROR, "rtree scan list corrupted -- could not find 0x%p", (void *)scan);
}

/* After blkno was split: when the position still has to visit it, it
 * visits the page that took part of its entries too. */
void adjust_for_split(RTScanState *so, PageScanPosition *pos, BlockNumber blkno,
                      BlockNumber newblkno)
{
    for (PageScanVisit *e = pos->stack; e != nullptr; e = e->next) {
        if (e->block == blkno) {
            auto *v = MemoryContextAlloc_object<PageScanVisit>(so->scanCxt);
            v->block = newblkno;
            v->parentlsn = XLogRecPtr{0, 0};
            v->next = e->next;
            e->next = v;
            return;
        }
    }
}

/* The built-in overlap operators do not serve on inner keys: a key
 * reaching Infinity fails them against a query reaching Infinity on the
 * same side (Infinity - Infinity is NaN), while finite boxes beneath pass.
 * Their inner keys are tested with the form for keys instead, which takes
 * the same arguments. */
void use_key_form(ScanKey key)
{
    if (key->sk_flags & SK_NEGATE)
        return;
    if (key->sk_func.fn_addr == box_overlap)
        key->sk_func.fn_addr = rt_box_key_overlap;
    else if (key->sk_func.fn_addr == poly_overlap)
        key->sk_func.fn_addr = rt_poly_key_overlap;
}

} // namespace

StrategyNumber RTMapToInternalOperator(StrategyNumber strategy)
{
    Assert(strategy >= 1 && strategy <= RTNStrategies);
    return RTOperMap[strategy - 1];
}

bool RTMapToInternalNegate(StrategyNumber strategy)
{
    Assert(strategy >= 1 && strategy <= RTNStrategies);
    return RTNegateMap[strategy - 1];
}

Datum rtbeginscan(ZQ_FUNCTION_ARGS)
{
    auto r = (Relation)ZQ_GETARG_POINTER(0);
    int nkeys = ZQ_GETARG_INT32(1);
    auto key = (ScanKey)ZQ_GETARG_POINTER(2);
    IndexScanDescriptor scan = RelationGetIndexScan(r, nkeys, key);
    pagescan_register(&RTScans, scan);
    ZQ_RETURN_POINTER(scan);
}

Datum rtrescan(ZQ_FUNCTION_ARGS)
{
    auto scan = (IndexScanDescriptor)ZQ_GETARG_POINTER(0);
    auto key = (ScanKey)ZQ_GETARG_POINTER(1);

    ItemPointerSetInvalid(&scan->currentItemData);
    ItemPointerSetInvalid(&scan->currentMarkData);
    RTScanState *so = scan_state(scan);
    if (so != nullptr) {
        pagescan_free(&so->cur);
        pagescan_free(&so->mark);
    } else {
        so = palloc0_object(RTScanState);
        so->scanCxt = CurrentMemoryContext;
        so->cur.leaf = so->mark.leaf = InvalidBlockNumber;
        so->nInternalKeys = scan->numberOfKeys;
        so->internalKeys =
            scan->numberOfKeys > 0 ? palloc_array(ScanKeyData, scan->numberOfKeys) : nullptr;
        scan->opaque = so;
    }

    if (key != nullptr && scan->numberOfKeys > 0) {
        memmove(scan->keyData, key, sizeof(ScanKeyData) * Size(scan->numberOfKeys));
        MemoryContext oldCxt = MemoryContextSwitchTo(so->scanCxt);
        for (int i = 0; i < scan->numberOfKeys; i++) {
            ScanKey k = &scan->keyData[i];
            Oid opclass = scan->indexRelation->indexClasses->values[k->sk_attno - 1];
            StrategyNumber strategy = RTMapToInternalOperator(k->sk_strategy);
            Oid op = get_opclass_member(opclass, k->sk_subtype, int16(strategy));
            if (!OidIsValid(op))
                elog(ERROR, "missing operator %d for operator class %u", int(strategy), opclass);
            int flags = k->sk_flags;
            if (RTMapToInternalNegate(k->sk_strategy))
                flags |= SK_NEGATE;
            ScanKeyEntryInitialize(&so->internalKeys[i], flags, k->sk_attno, strategy,
                                   k->sk_subtype, get_opcode(op), k->sk_argument);
            use_key_form(&so->internalKeys[i]);
        }
        MemoryContextSwitchTo(oldCxt);
    }
    ZQ_RETURN_VOID();
}

Datum rtmarkpos(ZQ_FUNCTION_ARGS)
{
    auto scan = (IndexScanDescriptor)ZQ_GETARG_POINTER(0);
    scan->currentMarkData = scan->currentItemData;
    pagescan_replace(&scan_state(scan)->mark, &scan_state(scan)->cur, scan_state(scan)->scanCxt);
    ZQ_RETURN_VOID();
}

Datum rtrestrpos(ZQ_FUNCTION_ARGS)
{
    auto scan = (IndexScanDescriptor)ZQ_GETARG_POINTER(0);
    scan->currentItemData = scan->currentMarkData;
    pagescan_replace(&scan_state(scan)->cur, &scan_state(scan)->mark, scan_state(scan)->scanCxt);
    ZQ_RETURN_VOID();
}

Datum rtendscan(ZQ_FUNCTION_ARGS)
{
    auto scan = (IndexScanDescriptor)ZQ_GETARG_POINTER(0);
    RTScanState *so = scan_state(scan);
    if (so != nullptr) {
        pagescan_free(&so->cur);
        pagescan_free(&so->mark);
        if (so->internalKeys != nullptr)
            pfree(so->internalKeys);
        pfree(so);
        scan->opaque = nullptr;
    }
    rtdropscan(scan);
    ZQ_RETURN_VOID();
}

void ReleaseResources_rtree(void)
{
    pagescan_release_owner(&RTScans);
}

void rtadjscans(Relation r, int op, BlockNumber blkno, OffsetNumber offnum, BlockNumber newblkno)
{
    if (op != RTOP_DEL && op != RTOP_SPLIT)
        elog(ERROR, "unrecognized operation in rtree scan adjust: %d", op);
    Oid relid = RelationGetRelid(r);
    for (PageScanListEntry *l = RTScans; l != nullptr; l = l->next) {
        IndexScanDescriptor scan = l->scan;
        RTScanState *so = scan_state(scan);
        if (RelationGetRelid(scan->indexRelation) != relid || so == nullptr)
            continue;
        if (op == RTOP_DEL) {
            pagescan_adjust_delete(scan, &so->cur, &so->mark, blkno, offnum);
        } else {
            adjust_for_split(so, &so->cur, blkno, newblkno);
            adjust_for_split(so, &so->mark, blkno, newblkno);
        }
    }
}

namespace zq_rtree
{

int registered_scan_count(void)
{
    int n = 0;
    for (PageScanListEntry *l = RTScans; l != nullptr; l = l->next)
        n++;
    return n;
}

} // namespace zq_rtree
