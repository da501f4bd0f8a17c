/*
 * R-tree scans: start, rescan, end, mark and restore; the strategy map of
 * inner entries; the per-backend registry of open scans.
 *
 * An inner entry's key is a rectangle covering its subtree, so it is
 * tested with a different operator than a leaf value: to find boxes equal
 * to Q one descends into rectangles that contain Q.  The map gives, per
 * strategy, the class's operator (its strategy number) and whether its
 * result is negated; rescan makes the inner keys from it.
 *
 * A scan's position is the list of pages still to visit and the matches
 * of the leaf it read last that were not handed out yet; it holds no pin
 * between calls.  Mark and restore copy that position.
 *
 * Writers hold the index exclusively, so only this backend's own changes
 * can meet an open scan.  The registry lists every open scan with the
 * resource owner current when it began, so that those changes keep the
 * positions right (rtadjscans) and an abort (which never calls the scan's
 * end) forgets the scans of the owner it releases.  Its records live in
 * TopMemoryContext: they must outlive the memory of an aborted query until
 * the owner is released.
 */
#include "server/access/rtree/rtree_internal.h"

#include "server/catalog/lsyscache.h"
#include "server/foundation/elog.h"
#include "server/foundation/fmgrprotos.h"
#include "server/foundation/memutils.h"
#include "server/foundation/resowner.h"

namespace
{

/* Indexed by strategy - 1. */
const StrategyNumber RTOperMap[RTNStrategies] = {4, 5, 3, 1, 2, 7, 7, 3, 11, 12, 9, 10};
const bool RTNegateMap[RTNStrategies] = {true,  true,  false, true, true, false,
                                         false, false, true,  true, true, true};

struct RTScanListEntry {
    IndexScanDescriptor scan;
    ResourceOwner owner;
    RTScanListEntry *next;
};

RTScanListEntry *RTScans = nullptr;

RTScanState *scan_state(IndexScanDescriptor scan)
{
    return static_cast<RTScanState *>(scan->opaque);
}

void rtregscan(IndexScanDescriptor scan)
{
    auto *l = static_cast<RTScanListEntry *>(
        MemoryContextAlloc(TopMemoryContext, sizeof(RTScanListEntry)));
    l->scan = scan;
    l->owner = CurrentResourceOwner;
    l->next = RTScans;
    RTScans = l;
}

void rtdropscan(IndexScanDescriptor scan)
{
    for (RTScanListEntry **link = &RTScans; *link != nullptr; link = &(*link)->next) {
        if ((*link)->scan == scan) {
            RTScanListEntry *l = *link;
            *link = l->next;
            pfree(l);
            return;
        }
    }
    elog(ERROR, "rtree scan list corrupted -- could not find 0x%p", (void *)scan);
}

/* A copy of a position, in the current memory context. */
void copy_position(RTScanPosition *dst, const RTScanPosition *src)
{
    *dst = *src;
    dst->stack = nullptr;
    RTVisit **tail = &dst->stack;
    for (RTVisit *e = src->stack; e != nullptr; e = e->next) {
        auto *c = palloc_object(RTVisit);
        *c = *e;
        c->next = nullptr;
        *tail = c;
        tail = &c->next;
    }
    dst->matches = nullptr;
    if (src->nmatches > 0) {
        dst->matches = palloc_array(RTScanMatch, src->nmatches);
        memcpy(dst->matches, src->matches, sizeof(RTScanMatch) * Size(src->nmatches));
    }
}

void replace_position(RTScanState *so, RTScanPosition *dst, const RTScanPosition *src)
{
    rtfreeposition(dst);
    MemoryContext oldCxt = MemoryContextSwitchTo(so->scanCxt);
    copy_position(dst, src);
    MemoryContextSwitchTo(oldCxt);
}

/* After the entry at offnum of blkno was deleted: positions after it on
 * that page move back by one. */
void adjust_tid(ItemPointer tid, BlockNumber blkno, OffsetNumber offnum)
{
    if (!ItemPointerIsValid(tid) || ItemPointerGetBlockNumber(tid) != blkno)
        return;
    OffsetNumber off = ItemPointerGetOffsetNumber(tid);
    if (off > offnum)
        ItemPointerSet(tid, blkno, OffsetNumber(off - 1));
}

void adjust_matches(RTScanPosition *pos, BlockNumber blkno, OffsetNumber offnum)
{
    if (!pos->started || pos->leaf != blkno)
        return;
    for (int i = 0; i < pos->nmatches; i++)
        if (pos->matches[i].offset > offnum)
            pos->matches[i].offset--;
}

/* After blkno was split: when the position still has to visit it, it
 * visits the page that took part of its entries too. */
void adjust_for_split(RTScanState *so, RTScanPosition *pos, BlockNumber blkno, BlockNumber newblkno)
{
    for (RTVisit *e = pos->stack; e != nullptr; e = e->next) {
        if (e->block == blkno) {
            MemoryContext oldCxt = MemoryContextSwitchTo(so->scanCxt);
            auto *v = palloc_object(RTVisit);
            MemoryContextSwitchTo(oldCxt);
            v->block = newblkno;
            v->next = e->next;
            e->next = v;
            return;
        }
    }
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

void rtfreeposition(RTScanPosition *pos)
{
    while (pos->stack != nullptr) {
        RTVisit *e = pos->stack;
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

Datum rtbeginscan(ZQ_FUNCTION_ARGS)
{
    auto r = (Relation)ZQ_GETARG_POINTER(0);
    int nkeys = ZQ_GETARG_INT32(1);
    auto key = (ScanKey)ZQ_GETARG_POINTER(2);
    IndexScanDescriptor scan = RelationGetIndexScan(r, nkeys, key);
    rtregscan(scan);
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
        rtfreeposition(&so->cur);
        rtfreeposition(&so->mark);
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
        }
        MemoryContextSwitchTo(oldCxt);
    }
    ZQ_RETURN_VOID();
}

Datum rtmarkpos(ZQ_FUNCTION_ARGS)
{
    auto scan = (IndexScanDescriptor)ZQ_GETARG_POINTER(0);
    scan->currentMarkData = scan->currentItemData;
    replace_position(scan_state(scan), &scan_state(scan)->mark, &scan_state(scan)->cur);
    ZQ_RETURN_VOID();
}

Datum rtrestrpos(ZQ_FUNCTION_ARGS)
{
    auto scan = (IndexScanDescriptor)ZQ_GETARG_POINTER(0);
    scan->currentItemData = scan->currentMarkData;
    replace_position(scan_state(scan), &scan_state(scan)->cur, &scan_state(scan)->mark);
    ZQ_RETURN_VOID();
}

Datum rtendscan(ZQ_FUNCTION_ARGS)
{
    auto scan = (IndexScanDescriptor)ZQ_GETARG_POINTER(0);
    RTScanState *so = scan_state(scan);
    if (so != nullptr) {
        rtfreeposition(&so->cur);
        rtfreeposition(&so->mark);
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
    RTScanListEntry **link = &RTScans;
    while (*link != nullptr) {
        RTScanListEntry *l = *link;
        if (l->owner == CurrentResourceOwner) {
            *link = l->next;
            pfree(l);
        } else {
            link = &l->next;
        }
    }
}

void rtadjscans(Relation r, int op, BlockNumber blkno, OffsetNumber offnum, BlockNumber newblkno)
{
    if (op != RTOP_DEL && op != RTOP_SPLIT)
        elog(ERROR, "unrecognized operation in rtree scan adjust: %d", op);
    Oid relid = RelationGetRelid(r);
    for (RTScanListEntry *l = RTScans; l != nullptr; l = l->next) {
        IndexScanDescriptor scan = l->scan;
        RTScanState *so = scan_state(scan);
        if (RelationGetRelid(scan->indexRelation) != relid || so == nullptr)
            continue;
        if (op == RTOP_DEL) {
            adjust_tid(&scan->currentItemData, blkno, offnum);
            adjust_tid(&scan->currentMarkData, blkno, offnum);
            adjust_matches(&so->cur, blkno, offnum);
            adjust_matches(&so->mark, blkno, offnum);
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
    for (RTScanListEntry *l = RTScans; l != nullptr; l = l->next)
        n++;
    return n;
}

} // namespace zq_rtree
