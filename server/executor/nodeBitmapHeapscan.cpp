/*
 * The BitmapHeapScan node.  The first fetch runs the bitmap subplan and
 * iterates its pages in block order; each page is pinned once for all its
 * rows.  An exact page lists its offsets; a lossy page names only the
 * block, so every line pointer of it is tried and the index conditions
 * (bitmapqualorig) are rechecked on each row.  Pages at or past the
 * table's size when the scan began are skipped.  The heap scan descriptor
 * serves only for its snapshot, buffer, size and tuple record.
 */
#include "server/executor/nodeBitmapHeapscan.h"

#include "server/access/heap/heapam.h"
#include "server/executor/executor.h"
#include "server/foundation/elog.h"
#include "server/nodes/list.h"
#include "server/nodes/tidbitmap.h"
#include "server/parser/parsetree.h"
#include "server/storage/buffer/bufmgr.h"
#include "server/storage/lmgr/lock.h"
#include "server/storage/page/bufpage.h"

/* The recheck row of the relation, when one is set: returned once, and
 * only when the index conditions hold for it. */
static bool RecheckRow(BitmapHeapScanState *node, TupleTableSlot **result)
{
    ExecutorState *estate = node->state;
    Index scanrelid = ((BitmapHeapScan *)node->plan)->scanrelid;
    if (estate->es_evTuple == nullptr || estate->es_evTuple[scanrelid - 1] == nullptr)
        return false;
    TupleTableSlot *slot = node->scanSlot;
    if (!estate->es_evTupleNull[scanrelid - 1]) {
        ExecStoreTuple(estate->es_evTuple[scanrelid - 1], slot, InvalidBuffer, false);
        ExprContext *econtext = node->exprContext;
        econtext->ecxt_scantuple = slot;
        ResetExprContext(econtext);
        if (!ExecQual(node->bitmapqualorig, econtext, false))
            ExecClearTuple(slot);
        estate->es_evTupleNull[scanrelid - 1] = true;
    }
    *result = slot;
    return true;
}

/* Moves to the next page worth reading; false when the bitmap is done. */
static bool NextPage(BitmapHeapScanState *node, HeapScanDescriptor scan)
{
    for (;;) {
        TbmPageResult *tbmres = tbm_iterate(node->tbm);
        node->tbmres = tbmres;
        if (tbmres == nullptr)
            return false;
        if (tbmres->block >= scan->rs_nblocks)
            continue; /* added after the scan began: not ours to see */
        scan->rs_cbuf = ReleaseAndReadBuffer(scan->rs_cbuf, scan->rs_rd, tbmres->block);
        if (tbmres->count >= 0) {
            node->minslot = 0;
            node->maxslot = tbmres->count - 1;
        } else {
            LockBuffer(scan->rs_cbuf, BUF_SHARE);
            node->minslot = FirstOffsetNumber;
            node->maxslot = PageGetMaxOffsetNumber(BufferGetPage(scan->rs_cbuf));
            LockBuffer(scan->rs_cbuf, BUF_UNLOCK);
        }
        node->curslot = node->minslot;
        return true;
    }
}

static TupleTableSlot *BitmapHeapNext(ScanState *scanstate)
{
    BitmapHeapScanState *node = (BitmapHeapScanState *)scanstate;
    ExprContext *econtext = node->exprContext;
    HeapScanDescriptor scan = (HeapScanDescriptor)node->currentScanDesc;
    TupleTableSlot *slot = node->scanSlot;
    ExecClearTuple(slot);
    TupleTableSlot *recheck;
    if (RecheckRow(node, &recheck))
        return recheck;
    if (node->tbm == nullptr) {
        Node *result = MultiExecProcNode(node->lefttree);
        if (result == nullptr || !IsA(result, TIDBitmap))
            elog(ERROR, "unrecognized result from subplan");
        node->tbm = (TIDBitmap *)result;
        tbm_begin_iterate(node->tbm);
    }
    for (;;) {
        CHECK_FOR_INTERRUPTS();
        if (node->tbmres == nullptr) {
            if (!NextPage(node, scan))
                return ExecClearTuple(slot);
        } else {
            node->curslot++;
        }
        TbmPageResult *tbmres = node->tbmres;
        if (node->curslot < node->minslot || node->curslot > node->maxslot) {
            node->tbmres = nullptr; /* this page is done */
            continue;
        }
        OffsetNumber targoffset = tbmres->count >= 0 ? tbmres->offsets[node->curslot]
                                                     : (OffsetNumber)node->curslot;
        ItemPointerSet(&scan->rs_ctup.t_self, tbmres->block, targoffset);
        if (!heap_release_fetch(scan->rs_rd, scan->rs_snapshot, &scan->rs_ctup, &scan->rs_cbuf,
                                true, scan->rs_stats))
            continue; /* not visible to us */
        ExecStoreTuple(&scan->rs_ctup, slot, scan->rs_cbuf, false);
        if (tbmres->count < 0) {
            /* A lossy page: the row must pass the index conditions itself. */
            econtext->ecxt_scantuple = slot;
            ResetExprContext(econtext);
            if (!ExecQual(node->bitmapqualorig, econtext, false)) {
                ExecClearTuple(slot);
                continue;
            }
        }
        return slot;
    }
}

TupleTableSlot *ExecBitmapHeapScan(BitmapHeapScanState *node)
{
    return ExecScan(node, BitmapHeapNext);
}

void ExecBitmapHeapReScan(BitmapHeapScanState *node, ExprContext *exprCtxt)
{
    ExecutorState *estate = node->state;
    Index scanrelid = ((BitmapHeapScan *)node->plan)->scanrelid;
    if (exprCtxt != nullptr)
        node->exprContext->ecxt_outertuple = exprCtxt->ecxt_outertuple;
    if (estate->es_evTuple != nullptr && estate->es_evTuple[scanrelid - 1] != nullptr)
        estate->es_evTupleNull[scanrelid - 1] = false;
    /* Restarting the heap scan drops the pinned page. */
    heap_rescan((HeapScanDescriptor)node->currentScanDesc, nullptr);
    if (node->tbm != nullptr)
        tbm_free(node->tbm);
    node->tbm = nullptr;
    node->tbmres = nullptr;
    ExecReScan(node->lefttree, exprCtxt);
}

BitmapHeapScanState *ExecInitBitmapHeapScan(BitmapHeapScan *node, ExecutorState *estate)
{
    BitmapHeapScanState *scanstate = makeNode(BitmapHeapScanState);
    scanstate->plan = (Plan *)node;
    scanstate->state = estate;
    scanstate->tbm = nullptr;
    scanstate->tbmres = nullptr;
    ExecAssignExprContext(estate, scanstate);
    scanstate->targetlist = (List *)ExecInitExpr((Expr *)node->targetlist, scanstate);
    scanstate->qual = (List *)ExecInitExpr((Expr *)node->qual, scanstate);
    scanstate->bitmapqualorig = (List *)ExecInitExpr((Expr *)node->bitmapqualorig, scanstate);
    ExecInitResultTupleSlot(estate, scanstate);
    ExecInitScanTupleSlot(estate, scanstate);
    RangeTblEntry *rte = rt_fetch(node->scanrelid, estate->es_range_table);
    Relation currentRelation = heap_open(rte->relid, AccessShareLock);
    scanstate->currentRelation = currentRelation;
    scanstate->currentScanDesc = heap_beginscan(currentRelation, estate->es_snapshot, 0, nullptr);
    ExecAssignScanType(scanstate, RelationGetDescr(currentRelation), false);
    ExecAssignResultTypeFromTL(scanstate);
    ExecAssignScanProjectionInfo(scanstate);
    /* The bitmap subplan relies on the table being open and locked. */
    scanstate->lefttree = ExecInitNode(node->lefttree, estate);
    return scanstate;
}

int ExecCountSlotsBitmapHeapScan(BitmapHeapScan *node)
{
    return ExecCountSlotsNode(node->lefttree) + ExecCountSlotsNode(node->righttree) + 2;
}

void ExecEndBitmapHeapScan(BitmapHeapScanState *node)
{
    ExecFreeExprContext(node);
    ExecClearTuple(node->resultSlot);
    ExecClearTuple(node->scanSlot);
    ExecEndNode(node->lefttree);
    if (node->tbm != nullptr)
        tbm_free(node->tbm);
    heap_endscan((HeapScanDescriptor)node->currentScanDesc);
    /* The lock is kept to transaction end. */
    heap_close(node->currentRelation, NoLock);
}
