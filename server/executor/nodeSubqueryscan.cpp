/*
 * The SubqueryScan node.  The sub-select's plan runs in an executor state
 * of its own (its own range table and tuple table), sharing the outer
 * state's snapshots and parameters.  The sub-plan's result slot is used as
 * the node's scan slot without a copy: the row is valid until the next
 * call, which is all the scan loop needs.
 */
#include "server/executor/nodeSubqueryscan.h"

#include "server/executor/executor.h"
#include "server/executor/tuptable.h"
#include "server/foundation/memutils.h"
#include "server/nodes/list.h"
#include "server/parser/parsetree.h"

static TupleTableSlot *SubqueryNext(ScanState *scan)
{
    SubqueryScanState *node = (SubqueryScanState *)scan;
    ExecutorState *sub_estate = node->subExecutorState;
    sub_estate->es_direction = node->state->es_direction;
    MemoryContext oldcontext = MemoryContextSwitchTo(sub_estate->es_query_cxt);
    TupleTableSlot *slot = ExecProcNode(node->subplanState);
    MemoryContextSwitchTo(oldcontext);
    node->scanSlot = slot;
    return slot;
}

TupleTableSlot *ExecSubqueryScan(SubqueryScanState *node)
{
    return ExecScan(node, SubqueryNext);
}

SubqueryScanState *ExecInitSubqueryScan(SubqueryScan *node, ExecutorState *estate)
{
    Assert(node->lefttree == nullptr && node->righttree == nullptr);
    SubqueryScanState *subquerystate = makeNode(SubqueryScanState);
    subquerystate->plan = (Plan *)node;
    subquerystate->state = estate;
    ExecAssignExprContext(estate, subquerystate);
    subquerystate->targetlist = (List *)ExecInitExpr((Expr *)node->targetlist, subquerystate);
    subquerystate->qual = (List *)ExecInitExpr((Expr *)node->qual, subquerystate);
    ExecInitResultTupleSlot(estate, subquerystate);

    RangeTblEntry *rte = rt_fetch(node->scanrelid, estate->es_range_table);
    Assert(rte->rtekind == RTE_SUBQUERY);
    ExecCheckRTPerms(rte->subquery->rtable);

    ExecutorState *sp_estate = CreateExecutorState();
    subquerystate->subExecutorState = sp_estate;
    MemoryContext oldcontext = MemoryContextSwitchTo(sp_estate->es_query_cxt);
    sp_estate->es_range_table = rte->subquery->rtable;
    sp_estate->es_param_list_info = estate->es_param_list_info;
    sp_estate->es_param_exec_vals = estate->es_param_exec_vals;
    sp_estate->es_tupleTable = ExecCreateTupleTable(ExecCountSlotsNode(node->subplan) + 10);
    sp_estate->es_snapshot = estate->es_snapshot;
    sp_estate->es_crosscheck_snapshot = estate->es_crosscheck_snapshot;
    sp_estate->es_instrument = estate->es_instrument;
    subquerystate->subplanState = ExecInitNode(node->subplan, sp_estate);
    MemoryContextSwitchTo(oldcontext);

    subquerystate->scanSlot = nullptr;
    ExecAssignResultTypeFromTL(subquerystate);
    ExecAssignProjectionInfo(subquerystate);
    return subquerystate;
}

int ExecCountSlotsSubqueryScan(SubqueryScan *node)
{
    /* The sub-plan's slots live in the sub-query's own tuple table. */
    return ExecCountSlotsNode(node->lefttree) + ExecCountSlotsNode(node->righttree) + 2;
}

void ExecEndSubqueryScan(SubqueryScanState *node)
{
    ExecFreeExprContext(node);
    ExecClearTuple(node->resultSlot);
    /* The scan slot is the sub-plan's: it goes with the sub-plan. */
    node->scanSlot = nullptr;
    ExecutorState *sub_estate = node->subExecutorState;
    MemoryContext oldcontext = MemoryContextSwitchTo(sub_estate->es_query_cxt);
    ExecEndPlan(node->subplanState, sub_estate);
    MemoryContextSwitchTo(oldcontext);
    FreeExecutorState(sub_estate);
}

void ExecSubqueryReScan(SubqueryScanState *node, ExprContext *)
{
    ExecutorState *sub_estate = node->subExecutorState;
    MemoryContext oldcontext = MemoryContextSwitchTo(sub_estate->es_query_cxt);
    if (node->chgParam != nullptr)
        UpdateChangedParamSet(node->subplanState, node->chgParam);
    /* With changed parameters the sub-plan rescans itself on its next run. */
    if (node->subplanState->chgParam == nullptr)
        ExecReScan(node->subplanState, nullptr);
    MemoryContextSwitchTo(oldcontext);
    node->scanSlot = nullptr;
}
