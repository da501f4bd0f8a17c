/*
 * The Group node.  The scan slot holds a copy of the current group's first
 * row; rows equal to it on the grouping columns are skipped, and the first
 * differing row starts the next group.  The qualification (HAVING) and the
 * projection read the group's first row.
 */
#include "server/executor/nodeGroup.h"

#include "server/executor/executor.h"

/* The group's row projected, when the qualification holds. */
static TupleTableSlot *ProjectGroupRow(GroupState *node)
{
    ExprContext *econtext = node->exprContext;
    econtext->ecxt_scantuple = node->scanSlot;
    // A null return means the group failed the qualification, not that the input ended; ExecGroup
    // then goes on to the next group.
    if (!ExecQual(node->qual, econtext, false))
        return nullptr;
    return ExecProject(node->projInfo, nullptr);
}

// Returns one row per call. Only neighbouring rows are compared, so the input must bring equal
// rows together: keys 1, 1, 2, 1 would yield the groups 1, 2 and 1.
TupleTableSlot *ExecGroup(GroupState *node)
{
    Group *plan = (Group *)node->plan;
    ExprContext *econtext = node->exprContext;
    TupleTableSlot *firsttupleslot = node->scanSlot;
    if (node->groupDone)
        return nullptr;
    ResetExprContext(econtext);
    // An empty scan slot marks the first call since the start or a rescan. That first row opens a
    // group without any comparison.
    if (TupIsNull(firsttupleslot)) {
        TupleTableSlot *outerslot = ExecProcNode(node->lefttree);
        if (TupIsNull(outerslot)) {
            node->groupDone = true;
            return nullptr;
        }
        // A copy is needed because the group's row must outlast further fetches from the subplan.
        ExecCopySlot(firsttupleslot, outerslot);
        TupleTableSlot *result = ProjectGroupRow(node);
        if (result != nullptr)
            return result;
    }
    for (;;) {
        TupleTableSlot *outerslot;
        // The slot still holds the group handled last, so its remaining rows are skipped first.
        // For keys 1, 1, 2 the second call passes over the second 1 and stops at 2.
        do {
            outerslot = ExecProcNode(node->lefttree);
            if (TupIsNull(outerslot)) {
                node->groupDone = true;
                return nullptr;
            }
        } while (execTuplesMatch(firsttupleslot, outerslot, plan->numCols, plan->grpColIdx,
                                 (FmgrInfo *)node->eqFunctions, econtext->ecxt_per_tuple_memory));
        ExecCopySlot(firsttupleslot, outerslot);
        // Frees what the comparisons allocated before the qualification and projection use the
        // same context.
        ResetExprContext(econtext);
        TupleTableSlot *result = ProjectGroupRow(node);
        if (result != nullptr)
            return result;
    }
}

GroupState *ExecInitGroup(Group *node, ExecutorState *estate)
{
    GroupState *grpstate = makeNode(GroupState);
    grpstate->plan = (Plan *)node;
    grpstate->state = estate;
    grpstate->groupDone = false;
    ExecAssignExprContext(estate, grpstate);
    ExecInitScanTupleSlot(estate, grpstate);
    ExecInitResultTupleSlot(estate, grpstate);
    grpstate->targetlist = (List *)ExecInitExpr((Expr *)node->targetlist, grpstate);
    grpstate->qual = (List *)ExecInitExpr((Expr *)node->qual, grpstate);
    // The subplan comes first because the scan slot takes its row type, and the equality functions
    // are then chosen from that type.
    grpstate->lefttree = ExecInitNode(node->lefttree, estate);
    ExecAssignScanTypeFromOuterPlan(grpstate);
    ExecAssignResultTypeFromTL(grpstate);
    ExecAssignProjectionInfo(grpstate);
    grpstate->eqFunctions =
        execTuplesMatchPrepare(ExecGetScanType(grpstate), node->numCols, node->grpColIdx);
    return grpstate;
}

int ExecCountSlotsGroup(Group *node)
{
    return ExecCountSlotsNode(node->lefttree) + 2;
}

void ExecEndGroup(GroupState *node)
{
    ExecFreeExprContext(node);
    ExecClearTuple(node->scanSlot);
    ExecEndNode(node->lefttree);
}

// Emptying the slot makes the next ExecGroup call start afresh with a first row. A subplan with
// changed parameters is not rescanned here.
void ExecReScanGroup(GroupState *node, ExprContext *exprCtxt)
{
    node->groupDone = false;
    ExecClearTuple(node->scanSlot);
    if (node->lefttree->chgParam == nullptr)
        ExecReScan(node->lefttree, exprCtxt);
}
