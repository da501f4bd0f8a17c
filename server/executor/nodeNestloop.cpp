/*
 * The NestLoop node: inner, left and IN joins.  The current outer row is
 * kept in outerSlot and in the expression context; the inner subplan is
 * rescanned with the node's expression context for each new outer row, so
 * an inner index scan can take outer values as run-time keys.  joinqual
 * decides whether the outer row matched; qual must also hold for a row to
 * be returned.  A left join's unmatched outer row is returned once with
 * the all-null inner row; an IN join returns at most one row per outer row.
 */
#include "server/executor/nodeNestloop.h"

#include "server/executor/executor.h"
#include "server/foundation/elog.h"

/* Fetches the next outer row and restarts the inner scan over it; false
 * when the outer input is done. */
static bool NextOuterRow(NestLoopState *node, ExprContext *econtext)
{
    TupleTableSlot *outerTupleSlot = ExecProcNode(node->lefttree);
    if (TupIsNull(outerTupleSlot))
        return false;
    node->outerSlot = outerTupleSlot;
    econtext->ecxt_outertuple = outerTupleSlot;
    node->needNewOuter = false;
    node->matchedOuter = false;
    ExecReScan(node->righttree, econtext);
    return true;
}

TupleTableSlot *ExecNestLoop(NestLoopState *node)
{
    ExprContext *econtext = node->exprContext;
    econtext->ecxt_outertuple = node->outerSlot;
    if (node->tupFromTlist) {
        ExprDoneCond isDone;
        TupleTableSlot *result = ExecProject(node->projInfo, &isDone);
        if (isDone == ExprMultipleResult)
            return result;
        node->tupFromTlist = false;
    }
    if (node->jointype == JOIN_IN && node->matchedOuter)
        node->needNewOuter = true;
    ResetExprContext(econtext);
    for (;;) {
        if (node->needNewOuter && !NextOuterRow(node, econtext))
            return nullptr;
        TupleTableSlot *innerTupleSlot = ExecProcNode(node->righttree);
        econtext->ecxt_innertuple = innerTupleSlot;
        if (TupIsNull(innerTupleSlot)) {
            node->needNewOuter = true;
            if (!node->matchedOuter && node->jointype == JOIN_LEFT) {
                econtext->ecxt_innertuple = node->nullInnerSlot;
                if (ExecQual(node->qual, econtext, false)) {
                    TupleTableSlot *result = ExecProjectNodeRow(node);
                    if (result != nullptr)
                        return result;
                }
            }
            continue;
        }
        if (ExecQual(node->joinqual, econtext, false)) {
            node->matchedOuter = true;
            if (node->qual == NIL || ExecQual(node->qual, econtext, false)) {
                TupleTableSlot *result = ExecProjectNodeRow(node);
                if (result != nullptr)
                    return result;
            }
            if (node->jointype == JOIN_IN)
                node->needNewOuter = true;
        }
        ResetExprContext(econtext);
    }
}

NestLoopState *ExecInitNestLoop(NestLoop *node, ExecutorState *estate)
{
    if (node->jointype != JOIN_INNER && node->jointype != JOIN_LEFT && node->jointype != JOIN_IN)
        elog(ERROR, "unrecognized join type: %d", (int)node->jointype);
    NestLoopState *nlstate = makeNode(NestLoopState);
    nlstate->plan = (Plan *)node;
    nlstate->state = estate;
    ExecAssignExprContext(estate, nlstate);
    nlstate->targetlist = (List *)ExecInitExpr((Expr *)node->targetlist, nlstate);
    nlstate->qual = (List *)ExecInitExpr((Expr *)node->qual, nlstate);
    nlstate->jointype = node->jointype;
    nlstate->joinqual = (List *)ExecInitExpr((Expr *)node->joinqual, nlstate);
    nlstate->lefttree = ExecInitNode(node->lefttree, estate);
    nlstate->righttree = ExecInitNode(node->righttree, estate);
    ExecInitResultTupleSlot(estate, nlstate);
    if (node->jointype == JOIN_LEFT)
        nlstate->nullInnerSlot = ExecInitNullTupleSlot(estate, ExecGetResultType(nlstate->righttree));
    ExecAssignResultTypeFromTL(nlstate);
    ExecAssignProjectionInfo(nlstate);
    nlstate->outerSlot = nullptr;
    nlstate->needNewOuter = true;
    nlstate->matchedOuter = false;
    nlstate->tupFromTlist = false;
    return nlstate;
}

int ExecCountSlotsNestLoop(NestLoop *node)
{
    return ExecCountSlotsNode(node->lefttree) + ExecCountSlotsNode(node->righttree) + 2;
}

void ExecEndNestLoop(NestLoopState *node)
{
    ExecFreeExprContext(node);
    ExecClearTuple(node->resultSlot);
    ExecEndNode(node->lefttree);
    ExecEndNode(node->righttree);
}

void ExecReScanNestLoop(NestLoopState *node, ExprContext *exprCtxt)
{
    /* The inner subplan is rescanned for each new outer row anyway. */
    if (node->lefttree->chgParam == nullptr)
        ExecReScan(node->lefttree, exprCtxt);
    node->outerSlot = nullptr;
    node->tupFromTlist = false;
    node->needNewOuter = true;
    node->matchedOuter = false;
}
