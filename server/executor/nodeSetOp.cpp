/*
 * The SetOp node.  Its input holds the rows of both sides sorted together
 * on the compared columns, each carrying a flag column: 0 for a row of the
 * left input, non-zero for the right.  Each group of equal rows is counted
 * per side, and the group's row (kept in the result slot) is returned as
 * many times as the command asks.  inputSlot is a row fetched but not yet
 * counted: the first row of the next group.
 */
#include "server/executor/nodeSetOp.h"

#include "server/executor/executor.h"
#include "server/foundation/elog.h"
#include "server/foundation/memutils.h"

/* The number of copies of a finished group's row. */
static int64 SetOpCopies(SetOpState *node)
{
    int64 left = node->numLeft, right = node->numRight;
    SetOpCmd cmd = ((SetOp *)node->plan)->cmd;
    switch (cmd) {
    case SETOPCMD_INTERSECT: return (left > 0 && right > 0) ? 1 : 0;
    case SETOPCMD_INTERSECT_ALL: return left < right ? left : right;
    case SETOPCMD_EXCEPT: return (left > 0 && right == 0) ? 1 : 0;
    case SETOPCMD_EXCEPT_ALL: return left < right ? 0 : left - right;
    default: elog(ERROR, "unrecognized set op: %d", (int)cmd);
    }
    return 0;
}

/* Counts the pending row on its side and consumes it. */
static void CountInputRow(SetOpState *node)
{
    SetOp *plannode = (SetOp *)node->plan;
    bool isNull;
    Datum flag = slot_getattr(node->inputSlot, plannode->flagColIdx, &isNull);
    Assert(!isNull);
    if (DatumGetInt32(flag) != 0)
        node->numRight++;
    else
        node->numLeft++;
    node->inputSlot = nullptr;
}

TupleTableSlot *ExecSetOp(SetOpState *node)
{
    SetOp *plannode = (SetOp *)node->plan;
    TupleTableSlot *resultTupleSlot = node->resultSlot;
    if (node->numOutput > 0) {
        node->numOutput--;
        return resultTupleSlot;
    }
    ExecClearTuple(resultTupleSlot);
    for (;;) {
        if (node->inputSlot == nullptr && !node->subplan_done) {
            TupleTableSlot *slot = ExecProcNode(node->lefttree);
            if (TupIsNull(slot))
                node->subplan_done = true;
            else
                node->inputSlot = slot;
        }
        bool endOfGroup;
        if (TupIsNull(resultTupleSlot)) {
            if (node->subplan_done)
                return nullptr;
            ExecCopySlot(resultTupleSlot, node->inputSlot);
            node->numLeft = node->numRight = 0;
            endOfGroup = false;
        } else {
            endOfGroup = node->subplan_done ||
                         !execTuplesMatch(node->inputSlot, resultTupleSlot, plannode->numCols,
                                          plannode->dupColIdx, (FmgrInfo *)node->eqFunctions,
                                          node->tempContext);
        }
        if (!endOfGroup) {
            CountInputRow(node);
            continue;
        }
        node->numOutput = SetOpCopies(node);
        if (node->numOutput > 0) {
            node->numOutput--;
            return resultTupleSlot;
        }
        /* Nothing of this group: the pending row starts the next one. */
        ExecClearTuple(resultTupleSlot);
    }
}

SetOpState *ExecInitSetOp(SetOp *node, ExecutorState *estate)
{
    SetOpState *setopstate = makeNode(SetOpState);
    setopstate->plan = (Plan *)node;
    setopstate->state = estate;
    setopstate->inputSlot = nullptr;
    setopstate->subplan_done = false;
    setopstate->numOutput = 0;
    setopstate->tempContext =
        AllocSetContextCreate(CurrentMemoryContext, "SetOp", ALLOCSET_DEFAULT_MINSIZE,
                              ALLOCSET_DEFAULT_INITSIZE, ALLOCSET_DEFAULT_MAXSIZE);
    ExecInitResultTupleSlot(estate, setopstate);
    setopstate->lefttree = ExecInitNode(node->lefttree, estate);
    ExecAssignResultTypeFromTL(setopstate);
    setopstate->projInfo = nullptr;
    setopstate->eqFunctions =
        execTuplesMatchPrepare(ExecGetResultType(setopstate), node->numCols, node->dupColIdx);
    return setopstate;
}

int ExecCountSlotsSetOp(SetOp *node)
{
    return ExecCountSlotsNode(node->lefttree) + ExecCountSlotsNode(node->righttree) + 1;
}

void ExecEndSetOp(SetOpState *node)
{
    ExecClearTuple(node->resultSlot);
    node->inputSlot = nullptr;
    MemoryContextDelete(node->tempContext);
    ExecEndNode(node->lefttree);
}

void ExecReScanSetOp(SetOpState *node, ExprContext *exprCtxt)
{
    ExecClearTuple(node->resultSlot);
    node->inputSlot = nullptr;
    node->subplan_done = false;
    node->numOutput = 0;
    if (node->lefttree->chgParam == nullptr)
        ExecReScan(node->lefttree, exprCtxt);
}
