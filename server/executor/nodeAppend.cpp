/*
 * The Append node.  Subplans first..last are run in turn (in reverse when
 * reading backward); their rows are returned in their own slots.  When the
 * subplans are the target relations of an inherited UPDATE or DELETE,
 * selecting subplan i also makes result relation i (and its junk filter)
 * the executor's current one; during a recheck of a concurrently updated
 * row only the subplan of the current result relation is run.
 * Invariant: first <= current <= last whenever a subplan is selected.
 */
#include "server/executor/nodeAppend.h"

#include "server/executor/executor.h"
#include "server/nodes/list.h"

/* Selects subplan `current`; false when it is outside first..last. */
static bool exec_append_initialize_next(AppendState *appendstate)
{
    ExecutorState *estate = appendstate->state;
    int whichplan = appendstate->current;
    if (whichplan < appendstate->first) {
        appendstate->current = appendstate->first;
        return false;
    }
    if (whichplan > appendstate->last) {
        appendstate->current = appendstate->last;
        return false;
    }
    if (((Append *)appendstate->plan)->isTarget) {
        estate->es_result_relation_info = estate->es_result_relations + whichplan;
        estate->es_junkFilter = estate->es_result_relation_info->ri_junkFilter;
    }
    return true;
}

AppendState *ExecInitAppend(Append *node, ExecutorState *estate)
{
    AppendState *appendstate = makeNode(AppendState);
    int nplans = list_length(node->appendplans);
    appendstate->plan = (Plan *)node;
    appendstate->state = estate;
    appendstate->childStates = palloc0_array<PlanState *>(nplans);
    appendstate->numChildren = nplans;
    if (node->isTarget && estate->es_evTuple != nullptr) {
        /* A recheck runs only the current result relation's subplan. */
        int tplan = (int)(estate->es_result_relation_info - estate->es_result_relations);
        Assert(tplan >= 0 && tplan < nplans);
        appendstate->first = appendstate->last = tplan;
    } else {
        appendstate->first = 0;
        appendstate->last = nplans - 1;
    }
    ExecInitResultTupleSlot(estate, appendstate);
    for (int i = appendstate->first; i <= appendstate->last; i++) {
        appendstate->current = i;
        exec_append_initialize_next(appendstate);
        appendstate->childStates[i] = ExecInitNode((Plan *)list_nth(node->appendplans, i), estate);
    }
    ExecAssignResultTypeFromTL(appendstate);
    appendstate->projInfo = nullptr;
    appendstate->current = appendstate->first;
    exec_append_initialize_next(appendstate);
    return appendstate;
}

int ExecCountSlotsAppend(Append *node)
{
    int nSlots = 0;
    ListCell *plan;
    foreach (plan, node->appendplans)
        nSlots += ExecCountSlotsNode((Plan *)lfirst(plan));
    return nSlots + 1;
}

TupleTableSlot *ExecAppend(AppendState *node)
{
    if (node->first > node->last)
        return ExecClearTuple(node->resultSlot); /* no subplans */
    for (;;) {
        PlanState *subnode = node->childStates[node->current];
        TupleTableSlot *result = ExecProcNode(subnode);
        if (!TupIsNull(result))
            return result;
        if (node->state->es_direction == ForwardScanDirection)
            node->current++;
        else
            node->current--;
        if (!exec_append_initialize_next(node))
            return ExecClearTuple(node->resultSlot);
    }
}

void ExecEndAppend(AppendState *node)
{
    for (int i = 0; i < node->numChildren; i++)
        if (node->childStates[i] != nullptr)
            ExecEndNode(node->childStates[i]);
}

void ExecReScanAppend(AppendState *node, ExprContext *exprCtxt)
{
    for (int i = node->first; i <= node->last; i++) {
        PlanState *subnode = node->childStates[i];
        if (node->chgParam != nullptr)
            UpdateChangedParamSet(subnode, node->chgParam);
        if (subnode->chgParam == nullptr) {
            node->current = i;
            exec_append_initialize_next(node);
            ExecReScan(subnode, exprCtxt);
        }
    }
    node->current = node->first;
    exec_append_initialize_next(node);
}
