/*
 * The TidScan node.  The tuple-id expressions are evaluated on the first
 * fetch after init or rescan into tidList, in expression order; tidPtr is
 * the position in it (-1 before the start).  A tid repeated in the list
 * yields its row once: a fetched row whose tid also stands at a lower
 * position was returned already.  Tids that are null, invalid, or whose
 * block lies at or past the table's end name no row and are dropped, so a
 * read never touches storage past the table's end.
 */
#include "server/executor/nodeTidscan.h"

#include "server/access/heap/heapam.h"
#include "server/executor/executor.h"
#include "server/nodes/list.h"
#include "server/storage/buffer/bufmgr.h"
#include "server/storage/itemptr.h"
#include "server/storage/lmgr/lock.h"

static void TidListCreate(TidScanState *tidstate)
{
    ExprContext *econtext = tidstate->exprContext;
    BlockNumber nblocks = RelationGetNumberOfBlocks(tidstate->currentRelation);
    ItemPointerData *tidList = palloc_array<ItemPointerData>(list_length(tidstate->tideval));
    int numTids = 0;
    ListCell *l;
    foreach (l, tidstate->tideval) {
        bool isNull;
        Datum value = ExecEvalExprSwitchContext((ExprState *)lfirst(l), econtext, &isNull, nullptr);
        if (isNull)
            continue;
        ItemPointer itemptr = (ItemPointer)DatumGetPointer(value);
        if (itemptr != nullptr && ItemPointerIsValid(itemptr) &&
            ItemPointerGetBlockNumber(itemptr) < nblocks)
            tidList[numTids++] = *itemptr;
    }
    tidstate->tidList = tidList;
    tidstate->numTids = numTids;
    tidstate->tidPtr = -1;
}

/* The recheck row of the relation, when one is set: returned once. */
static bool RecheckRow(TidScanState *node, TupleTableSlot **result)
{
    ExecutorState *estate = node->state;
    Index scanrelid = ((TidScan *)node->plan)->scanrelid;
    if (estate->es_evTuple == nullptr || estate->es_evTuple[scanrelid - 1] == nullptr)
        return false;
    TupleTableSlot *slot = node->scanSlot;
    ExecClearTuple(slot);
    if (!estate->es_evTupleNull[scanrelid - 1]) {
        ExecStoreTuple(estate->es_evTuple[scanrelid - 1], slot, InvalidBuffer, false);
        estate->es_evTupleNull[scanrelid - 1] = true;
    }
    *result = slot;
    return true;
}

/* True when the tid at a position before `upto` equals tid. */
static bool ReturnedBefore(const TidScanState *node, int upto, const ItemPointerData *tid)
{
    for (int i = 0; i < upto; i++)
        if (ItemPointerEquals(&node->tidList[i], tid))
            return true;
    return false;
}

static TupleTableSlot *TidNext(ScanState *scan)
{
    TidScanState *node = (TidScanState *)scan;
    TupleTableSlot *slot;
    if (RecheckRow(node, &slot))
        return slot;
    ExecutorState *estate = node->state;
    bool bBackward = estate->es_direction == BackwardScanDirection;
    Relation heapRelation = node->currentRelation;
    slot = node->scanSlot;
    if (node->tidList == nullptr)
        TidListCreate(node);
    int numTids = node->numTids;
    int consumed;
    if (bBackward) {
        /* From past the end, start at the last tid; from before the start
         * (position -1) everything is consumed. */
        consumed = numTids - node->tidPtr - 1;
        if (consumed < 0) {
            consumed = 0;
            node->tidPtr = numTids - 1;
        }
    } else {
        if (node->tidPtr < 0)
            node->tidPtr = 0;
        consumed = node->tidPtr;
    }
    HeapTuple tuple = node->tidTuple;
    for (; consumed < numTids; consumed++) {
        tuple->t_self = node->tidList[node->tidPtr];
        Buffer buffer;
        bool found = heap_fetch(heapRelation, estate->es_snapshot, tuple, &buffer, false, nullptr);
        if (found) {
            /* The slot takes its own pin; drop the fetch's. */
            ExecStoreTuple(tuple, slot, buffer, false);
            ReleaseBuffer(buffer);
            if (ReturnedBefore(node, node->tidPtr, &tuple->t_self))
                ExecClearTuple(slot);
        }
        node->tidPtr += bBackward ? -1 : 1;
        if (found && !TupIsNull(slot))
            return slot;
    }
    return ExecClearTuple(slot);
}

TupleTableSlot *ExecTidScan(TidScanState *node)
{
    return ExecScan(node, TidNext);
}

TidScanState *ExecInitTidScan(TidScan *node, ExecutorState *estate)
{
    TidScanState *tidstate = makeNode(TidScanState);
    tidstate->plan = (Plan *)node;
    tidstate->state = estate;
    ExecAssignExprContext(estate, tidstate);
    tidstate->targetlist = (List *)ExecInitExpr((Expr *)node->targetlist, tidstate);
    tidstate->qual = (List *)ExecInitExpr((Expr *)node->qual, tidstate);
    tidstate->tideval = (List *)ExecInitExpr((Expr *)node->tideval, tidstate);
    ExecInitResultTupleSlot(estate, tidstate);
    ExecInitScanTupleSlot(estate, tidstate);
    tidstate->tidPtr = -1;
    tidstate->markTidPtr = -1;
    tidstate->numTids = 0;
    tidstate->tidList = nullptr;
    tidstate->tidTuple = palloc0_array<HeapTupleData>(1);
    RangeTblEntry *rte = (RangeTblEntry *)list_nth(estate->es_range_table, (int)node->scanrelid - 1);
    Relation currentRelation = heap_open(rte->relid, AccessShareLock);
    tidstate->currentRelation = currentRelation;
    tidstate->currentScanDesc = nullptr; /* rows are fetched one by one */
    ExecAssignScanType(tidstate, RelationGetDescr(currentRelation), false);
    ExecAssignResultTypeFromTL(tidstate);
    ExecAssignScanProjectionInfo(tidstate);
    return tidstate;
}

int ExecCountSlotsTidScan(TidScan *node)
{
    return ExecCountSlotsNode(node->lefttree) + ExecCountSlotsNode(node->righttree) + 2;
}

void ExecEndTidScan(TidScanState *node)
{
    ExecFreeExprContext(node);
    ExecClearTuple(node->resultSlot);
    ExecClearTuple(node->scanSlot);
    /* The lock is kept to transaction end. */
    heap_close(node->currentRelation, NoLock);
}

void ExecTidReScan(TidScanState *node, ExprContext *exprCtxt)
{
    ExecutorState *estate = node->state;
    Index scanrelid = ((TidScan *)node->plan)->scanrelid;
    if (exprCtxt != nullptr)
        node->exprContext->ecxt_outertuple = exprCtxt->ecxt_outertuple;
    if (estate->es_evTuple != nullptr && estate->es_evTuple[scanrelid - 1] != nullptr) {
        estate->es_evTupleNull[scanrelid - 1] = false;
        return;
    }
    if (node->tidList != nullptr)
        pfree(node->tidList);
    node->tidList = nullptr;
    node->numTids = 0;
    node->tidPtr = -1;
}

void ExecTidMarkPos(TidScanState *node)
{
    node->markTidPtr = node->tidPtr;
}

void ExecTidRestrPos(TidScanState *node)
{
    node->tidPtr = node->markTidPtr;
}
