/*
 * The Result node.  Without a child it produces exactly one row (unless
 * its constant qualification is false); with one it projects each child
 * row.  The constant qualification is evaluated once per scan.  A target
 * list with set-returning functions may produce several rows per input
 * row: tupFromTlist says more are pending.
 */
#include "server/executor/nodeResult.h"

#include "server/executor/executor.h"
#include "server/nodes/list.h"

TupleTableSlot *ExecResult(ResultState *node)
{
    ExprContext *econtext = node->exprContext;
    ExprDoneCond isDone;
    if (node->checkConstantQual) {
        bool qualResult = ExecQual(node->resconstantqual, econtext, false);
        node->checkConstantQual = false;
        if (!qualResult) {
            node->done = true;
            return nullptr;
        }
    }
    if (node->tupFromTlist) {
        TupleTableSlot *resultSlot = ExecProject(node->projInfo, &isDone);
        if (isDone == ExprMultipleResult)
            return resultSlot;
        node->tupFromTlist = false;
    }
    ResetExprContext(econtext);
    while (!node->done) {
        PlanState *outerPlan = node->lefttree;
        if (outerPlan != nullptr) {
            TupleTableSlot *outerTupleSlot = ExecProcNode(outerPlan);
            if (TupIsNull(outerTupleSlot))
                return nullptr;
            node->outerSlot = outerTupleSlot;
            /* The child's row serves both as outer and as scan row. */
            econtext->ecxt_outertuple = outerTupleSlot;
            econtext->ecxt_scantuple = outerTupleSlot;
        } else {
            node->done = true; /* exactly one row */
        }
        TupleTableSlot *resultSlot = ExecProject(node->projInfo, &isDone);
        if (isDone != ExprEndResult) {
            node->tupFromTlist = (isDone == ExprMultipleResult);
            return resultSlot;
        }
    }
    return nullptr;
}

ResultState *ExecInitResult(Result *node, ExecutorState *estate)
{
    ResultState *resstate = makeNode(ResultState);
    resstate->plan = (Plan *)node;
    resstate->state = estate;
    resstate->done = false;
    resstate->checkConstantQual = node->resconstantqual != nullptr;
    ExecAssignExprContext(estate, resstate);
    ExecInitResultTupleSlot(estate, resstate);
    resstate->targetlist = (List *)ExecInitExpr((Expr *)node->targetlist, resstate);
    resstate->qual = (List *)ExecInitExpr((Expr *)node->qual, resstate);
    resstate->resconstantqual = (List *)ExecInitExpr((Expr *)node->resconstantqual, resstate);
    resstate->lefttree = ExecInitNode(node->lefttree, estate);
    ExecAssignResultTypeFromTL(resstate);
    ExecAssignProjectionInfo(resstate);
    return resstate;
}

int ExecCountSlotsResult(Result *node)
{
    return ExecCountSlotsNode(node->lefttree) + 1;
}

void ExecEndResult(ResultState *node)
{
    ExecFreeExprContext(node);
    ExecClearTuple(node->resultSlot);
    ExecEndNode(node->lefttree);
}

void ExecReScanResult(ResultState *node, ExprContext *exprCtxt)
{
    node->done = false;
    node->tupFromTlist = false;
    node->checkConstantQual = node->resconstantqual != NIL;
    if (node->lefttree != nullptr && node->lefttree->chgParam == nullptr)
        ExecReScan(node->lefttree, exprCtxt);
}
