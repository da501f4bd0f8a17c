/*
 * The Unique node.  The input is sorted on the compared columns, so equal
 * rows are adjacent: the result slot holds a copy of the row returned last,
 * and an input row is returned only when it differs from it.  Reading
 * forward gives the first row of each group, backward the last.  The
 * comparisons run in the node's short-lived "Unique" context.
 */
#include "server/executor/nodeUnique.h"

#include "server/executor/executor.h"
#include "server/foundation/memutils.h"

TupleTableSlot *ExecUnique(UniqueState *node)
{
    Unique *plannode = (Unique *)node->plan;
    TupleTableSlot *resultTupleSlot = node->resultSlot;
    TupleTableSlot *slot;
    for (;;) {
        slot = ExecProcNode(node->lefttree);
        if (TupIsNull(slot)) {
            /* A change of direction then starts a new first row. */
            ExecClearTuple(resultTupleSlot);
            return nullptr;
        }
        if (TupIsNull(resultTupleSlot))
            break;
        if (!execTuplesMatch(slot, resultTupleSlot, plannode->numCols, plannode->uniqColIdx,
                             (FmgrInfo *)node->eqFunctions, node->tempContext))
            break;
    }
    return ExecCopySlot(resultTupleSlot, slot);
}

UniqueState *ExecInitUnique(Unique *node, ExecutorState *estate)
{
    UniqueState *uniquestate = makeNode(UniqueState);
    uniquestate->plan = (Plan *)node;
    uniquestate->state = estate;
    uniquestate->tempContext =
        AllocSetContextCreate(CurrentMemoryContext, "Unique", ALLOCSET_DEFAULT_MINSIZE,
                              ALLOCSET_DEFAULT_INITSIZE, ALLOCSET_DEFAULT_MAXSIZE);
    ExecInitResultTupleSlot(estate, uniquestate);
    uniquestate->lefttree = ExecInitNode(node->lefttree, estate);
    ExecAssignResultTypeFromTL(uniquestate);
    uniquestate->projInfo = nullptr;
    uniquestate->eqFunctions =
        execTuplesMatchPrepare(ExecGetResultType(uniquestate), node->numCols, node->uniqColIdx);
    return uniquestate;
}

int ExecCountSlotsUnique(Unique *node)
{
    return ExecCountSlotsNode(node->lefttree) + ExecCountSlotsNode(node->righttree) + 1;
}

void ExecEndUnique(UniqueState *node)
{
    ExecClearTuple(node->resultSlot);
    MemoryContextDelete(node->tempContext);
    ExecEndNode(node->lefttree);
}

void ExecReScanUnique(UniqueState *node, ExprContext *exprCtxt)
{
    ExecClearTuple(node->resultSlot);
    if (node->lefttree->chgParam == nullptr)
        ExecReScan(node->lefttree, exprCtxt);
}
