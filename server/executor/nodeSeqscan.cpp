/*
 * The sequential scan node.  SeqNext stores each heap row in the scan
 * slot together with the scan's current buffer (the slot keeps one more
 * pin; the row is never copied); the scan loop of execScan qualifies and
 * projects.  During a recheck of a concurrently updated row the node
 * returns the substituted row of its relation once instead of scanning.
 */
#include "server/executor/nodeSeqscan.h"

#include "server/access/heap/heapam.h"
#include "server/executor/executor.h"
#include "server/nodes/list.h"
#include "server/storage/lmgr/lock.h"

/* The substituted row of a recheck, when one is set for this relation:
 * returned once (then the slot comes back empty). */
static bool RecheckRow(ScanState *node, Index scanrelid, TupleTableSlot **result)
{
    ExecutorState *estate = node->state;
    TupleTableSlot *slot = node->scanSlot;
    if (estate->es_evTuple == nullptr || estate->es_evTuple[scanrelid - 1] == nullptr)
        return false;
    ExecClearTuple(slot);
    if (!estate->es_evTupleNull[scanrelid - 1]) {
        ExecStoreTuple(estate->es_evTuple[scanrelid - 1], slot, InvalidBuffer, false);
        estate->es_evTupleNull[scanrelid - 1] = true;
    }
    *result = slot;
    return true;
}

static TupleTableSlot *SeqNext(ScanState *node)
{
    TupleTableSlot *slot;
    if (RecheckRow(node, ((Scan *)node->plan)->scanrelid, &slot))
        return slot;
    HeapScanDescriptor scandesc = (HeapScanDescriptor)node->currentScanDesc;
    slot = node->scanSlot;
    /* The slot keeps its row (and pin) until the next one is stored, so
     * that rows of one page share a pin. */
    HeapTuple tuple = heap_getnext(scandesc, (ScanDirection)node->state->es_direction);
    if (tuple != nullptr)
        ExecStoreTuple(tuple, slot, scandesc->rs_cbuf, false);
    else
        ExecClearTuple(slot);
    return slot;
}

TupleTableSlot *ExecSeqScan(SeqScanState *node)
{
    return ExecScan(node, SeqNext);
}

bool ExecSeqScanCanCount(SeqScanState *node)
{
    ExecutorState *estate = node->state;
    return node->qual == NIL && node->projInfo == nullptr && node->instrument == nullptr &&
           estate->es_evTuple == nullptr && estate->es_direction == ForwardScanDirection;
}

int64 ExecSeqScanCountRest(SeqScanState *node)
{
    Assert(ExecSeqScanCanCount(node));
    /* The slot's row would point at the scan's moving current row. */
    ExecClearTuple(node->scanSlot);
    return heap_count_rest((HeapScanDescriptor)node->currentScanDesc);
}

/* Opens the scanned relation and starts its heap scan. */
static void InitScanRelation(SeqScanState *node, ExecutorState *estate)
{
    Index scanrelid = ((SeqScan *)node->plan)->scanrelid;
    RangeTblEntry *rte = (RangeTblEntry *)list_nth(estate->es_range_table, (int)scanrelid - 1);
    Relation currentRelation = heap_open(rte->relid, AccessShareLock);
    node->currentRelation = currentRelation;
    node->currentScanDesc = heap_beginscan(currentRelation, estate->es_snapshot, 0, nullptr);
    ExecAssignScanType(node, RelationGetDescr(currentRelation), false);
}

SeqScanState *ExecInitSeqScan(SeqScan *node, ExecutorState *estate)
{
    Assert(node->lefttree == nullptr && node->righttree == nullptr);
    SeqScanState *scanstate = makeNode(SeqScanState);
    scanstate->plan = (Plan *)node;
    scanstate->state = estate;
    ExecAssignExprContext(estate, scanstate);
    scanstate->targetlist = (List *)ExecInitExpr((Expr *)node->targetlist, scanstate);
    scanstate->qual = (List *)ExecInitExpr((Expr *)node->qual, scanstate);
    ExecInitResultTupleSlot(estate, scanstate);
    ExecInitScanTupleSlot(estate, scanstate);
    InitScanRelation(scanstate, estate);
    ExecAssignResultTypeFromTL(scanstate);
    ExecAssignScanProjectionInfo(scanstate);
    return scanstate;
}

int ExecCountSlotsSeqScan(SeqScan *node)
{
    return ExecCountSlotsNode(node->lefttree) + ExecCountSlotsNode(node->righttree) + 2;
}

void ExecEndSeqScan(SeqScanState *node)
{
    Relation relation = node->currentRelation;
    HeapScanDescriptor scanDesc = (HeapScanDescriptor)node->currentScanDesc;
    ExecFreeExprContext(node);
    ExecClearTuple(node->resultSlot);
    ExecClearTuple(node->scanSlot);
    heap_endscan(scanDesc);
    /* The lock is kept to transaction end. */
    heap_close(relation, NoLock);
}

void ExecSeqReScan(SeqScanState *node, ExprContext *)
{
    ExecutorState *estate = node->state;
    Index scanrelid = ((SeqScan *)node->plan)->scanrelid;
    if (estate->es_evTuple != nullptr && estate->es_evTuple[scanrelid - 1] != nullptr) {
        estate->es_evTupleNull[scanrelid - 1] = false;
        return;
    }
    heap_rescan((HeapScanDescriptor)node->currentScanDesc, nullptr);
}

void ExecSeqMarkPos(SeqScanState *node)
{
    heap_markpos((HeapScanDescriptor)node->currentScanDesc);
}

void ExecSeqRestrPos(SeqScanState *node)
{
    /* Drop the slot's pin before the scan moves to another page. */
    ExecClearTuple(node->scanSlot);
    heap_restrpos((HeapScanDescriptor)node->currentScanDesc);
}
