/*
 * The Sort node.  The first call reads the whole subplan into a heap-row
 * sort (random access, so the sorted output can be read backward, marked,
 * restored and rewound) and sorts it; each call then returns the next row
 * in the caller's direction.  Invariant: sortState is set exactly when the
 * input has been read and sorted (sortDone).
 */
#include "server/executor/nodeSort.h"

#include "server/executor/executor.h"
#include "server/executor/sort/tuplesort.h"
#include "server/foundation/miscadmin.h"

/* Reads the subplan to its end into a new sort and sorts it. */
static void SortInput(SortState *node)
{
    ExecutorState *estate = node->state;
    Sort *plannode = (Sort *)node->plan;
    PlanState *outerNode = node->lefttree;
    ScanDirection dir = (ScanDirection)estate->es_direction;
    /* The subplan is always read forward. */
    estate->es_direction = ForwardScanDirection;
    TupleDesc tupDesc = ExecGetResultType(outerNode);
    TuplesortState *tuplesortstate =
        tuplesort_begin_heap(tupDesc, plannode->numCols, plannode->sortOperators,
                             plannode->sortColIdx, work_mem, true);
    node->sortState = tuplesortstate;
    for (;;) {
        TupleTableSlot *slot = ExecProcNode(outerNode);
        if (TupIsNull(slot))
            break;
        tuplesort_puttuple(tuplesortstate, ExecFetchSlotTuple(slot));
    }
    tuplesort_performsort(tuplesortstate);
    estate->es_direction = dir;
    node->sortDone = true;
}

TupleTableSlot *ExecSort(SortState *node)
{
    if (!node->sortDone)
        SortInput(node);
    Assert(node->sortState != nullptr);
    bool forward = node->state->es_direction == ForwardScanDirection;
    bool should_free;
    HeapTuple tuple = tuplesort_getheaptuple(node->sortState, forward, &should_free);
    TupleTableSlot *slot = node->resultSlot;
    if (tuple == nullptr)
        return ExecClearTuple(slot);
    return ExecStoreTuple(tuple, slot, InvalidBuffer, should_free);
}

SortState *ExecInitSort(Sort *node, ExecutorState *estate)
{
    SortState *sortstate = makeNode(SortState);
    sortstate->plan = (Plan *)node;
    sortstate->state = estate;
    sortstate->sortDone = false;
    sortstate->sortState = nullptr;
    ExecInitResultTupleSlot(estate, sortstate);
    ExecInitScanTupleSlot(estate, sortstate);
    sortstate->lefttree = ExecInitNode(node->lefttree, estate);
    ExecAssignResultTypeFromTL(sortstate);
    ExecAssignScanTypeFromOuterPlan(sortstate);
    sortstate->projInfo = nullptr;
    return sortstate;
}

int ExecCountSlotsSort(Sort *node)
{
    return ExecCountSlotsNode(node->lefttree) + ExecCountSlotsNode(node->righttree) + 2;
}

void ExecEndSort(SortState *node)
{
    ExecClearTuple(node->scanSlot);
    ExecClearTuple(node->resultSlot);
    if (node->sortState != nullptr)
        tuplesort_end(node->sortState);
    node->sortState = nullptr;
    ExecEndNode(node->lefttree);
}

void ExecReScanSort(SortState *node, ExprContext *)
{
    if (!node->sortDone)
        return;
    ExecClearTuple(node->resultSlot);
    if (node->lefttree->chgParam != nullptr) {
        /* The input changes: read it again on the next call. */
        tuplesort_end(node->sortState);
        node->sortState = nullptr;
        node->sortDone = false;
    } else {
        tuplesort_rescan(node->sortState);
    }
}

void ExecSortMarkPos(SortState *node)
{
    if (node->sortDone)
        tuplesort_markpos(node->sortState);
}

void ExecSortRestrPos(SortState *node)
{
    if (node->sortDone)
        tuplesort_restorepos(node->sortState);
}
