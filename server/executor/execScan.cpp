/*
 * The scan loop every scan node runs: fetch the next raw row with the
 * node's access function, test the qualification, project.  A target list
 * with set-returning functions may yield several rows (or none) per scan
 * row; the node's tupFromTlist flag says that more rows of the current
 * scan row are pending.
 */
#include "server/executor/executor.h"

#include "server/foundation/miscadmin.h"

TupleTableSlot *ExecScan(ScanState *node, ExecScanAccessMtd accessMtd)
{
    List *qual = node->qual;
    ProjectionInfo *projInfo = node->projInfo;
    if (qual == NIL && projInfo == nullptr)
        return accessMtd(node);

    ExprContext *econtext = node->exprContext;
    ExprDoneCond isDone;
    if (node->tupFromTlist) {
        Assert(projInfo != nullptr);
        TupleTableSlot *resultSlot = ExecProject(projInfo, &isDone);
        if (isDone == ExprMultipleResult)
            return resultSlot;
        node->tupFromTlist = false;
    }

    for (;;) {
        ResetExprContext(econtext);
        CHECK_FOR_INTERRUPTS();
        TupleTableSlot *slot = accessMtd(node);
        if (TupIsNull(slot)) {
            /* The projection's empty slot carries the node's result type. */
            if (projInfo != nullptr)
                return ExecClearTuple(projInfo->pi_slot);
            return slot;
        }
        econtext->ecxt_scantuple = slot;
        if (qual != NIL && !ExecQual(qual, econtext, false))
            continue;
        if (projInfo == nullptr)
            return slot;
        TupleTableSlot *resultSlot = ExecProject(projInfo, &isDone);
        if (isDone != ExprEndResult) {
            node->tupFromTlist = (isDone == ExprMultipleResult);
            return resultSlot;
        }
    }
}
