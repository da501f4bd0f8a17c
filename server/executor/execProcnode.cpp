/*
 * Plan node dispatch: the one place where a plan or plan-state node is
 * sent by its tag to the operation of its kind (build, next row, whole
 * result, slot count, end, rescan, mark and restore), plus the planning
 * questions about kinds (mark/restore, backward scans, raw rows).
 * Plan-state tags are the plan tags plus 100.  Kinds not built yet fall to
 * the "unrecognized node type" error like any unknown tag.
 */
#include "server/executor/executor.h"

#include "server/executor/instrument.h"
#include "server/executor/nodeResult.h"
#include "server/executor/nodeSeqscan.h"
#include "server/executor/nodeSubplan.h"
#include "server/foundation/elog.h"
#include "server/foundation/miscadmin.h"
#include "server/nodes/bitmapset.h"
#include "server/nodes/list.h"

[[noreturn]] static void UnrecognizedNode(const void *node)
{
    elog(ERROR, "unrecognized node type: %d", (int)nodeTag(node));
    abort();
}

/* A plan kind the planner can make whose executor node is not built yet
 * gets a clear error at query start instead of an internal one. */
static void CheckPlanKindBuilt(const Plan *node)
{
    static const char *const kPlanKinds[] = {
        "Plan",      "Result",         "Append",          "BitmapAnd",   "BitmapOr",
        "Scan",      "SeqScan",        "IndexScan",       "BitmapIndexScan",
        "BitmapHeapScan", "TidScan",   "SubqueryScan",    "FunctionScan", "Join",
        "NestLoop",  "MergeJoin",      "HashJoin",        "Material",    "Sort",
        "Group",     "Agg",            "Unique",          "Hash",        "SetOp",
        "Limit"};
    static_assert(lengthof(kPlanKinds) == T_Limit - T_Plan + 1);
    NodeTag tag = nodeTag(node);
    if (tag >= T_Plan && tag <= T_Limit)
        ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                        errmsg("%s plans are not available yet", kPlanKinds[tag - T_Plan])));
}

/* Builds and initialises the states of the plan's init plans and of the
 * sub-plans found in the node's expressions. */
static void InitNodeSubPlans(PlanState *result, Plan *node, ExecutorState *estate)
{
    List *subps = NIL;
    ListCell *l;
    foreach (l, node->initPlan) {
        SubPlanState *sstate = ExecInitExprInitPlan((SubPlan *)lfirst(l), result);
        ExecInitSubPlan(sstate, estate);
        subps = lappend(subps, sstate);
    }
    result->initPlan = subps;
    foreach (l, result->subPlan)
        ExecInitSubPlan((SubPlanState *)lfirst(l), estate);
}

PlanState *ExecInitNode(Plan *node, ExecutorState *estate)
{
    if (node == nullptr)
        return nullptr;
    PlanState *result;
    switch (nodeTag(node)) {
    case T_Result: result = ExecInitResult((Result *)node, estate); break;
    case T_SeqScan: result = ExecInitSeqScan((SeqScan *)node, estate); break;
    default: CheckPlanKindBuilt(node); UnrecognizedNode(node);
    }
    InitNodeSubPlans(result, node, estate);
    if (estate->es_instrument)
        result->instrument = InstrAlloc(1);
    return result;
}

TupleTableSlot *ExecProcNode(PlanState *node)
{
    CHECK_FOR_INTERRUPTS();
    if (node->chgParam != nullptr)
        ExecReScan(node, nullptr);
    if (node->instrument)
        InstrStartNode(node->instrument);
    TupleTableSlot *result;
    switch (nodeTag(node)) {
    case T_ResultState: result = ExecResult((ResultState *)node); break;
    case T_SeqScanState: result = ExecSeqScan((SeqScanState *)node); break;
    default: UnrecognizedNode(node);
    }
    if (node->instrument)
        InstrStopNode(node->instrument, !TupIsNull(result));
    return result;
}

Node *MultiExecProcNode(PlanState *node)
{
    CHECK_FOR_INTERRUPTS();
    if (node->chgParam != nullptr)
        ExecReScan(node, nullptr);
    /* The bitmap kinds and Hash come with their nodes. */
    UnrecognizedNode(node);
}

int ExecCountSlotsNode(Plan *node)
{
    if (node == nullptr)
        return 0;
    switch (nodeTag(node)) {
    case T_Result: return ExecCountSlotsResult((Result *)node);
    case T_SeqScan: return ExecCountSlotsSeqScan((SeqScan *)node);
    default: CheckPlanKindBuilt(node); UnrecognizedNode(node);
    }
}

void ExecEndNode(PlanState *node)
{
    if (node == nullptr)
        return;
    ListCell *subp;
    foreach (subp, node->initPlan)
        ExecEndSubPlan((SubPlanState *)lfirst(subp));
    foreach (subp, node->subPlan)
        ExecEndSubPlan((SubPlanState *)lfirst(subp));
    if (node->chgParam != nullptr) {
        bms_free(node->chgParam);
        node->chgParam = nullptr;
    }
    switch (nodeTag(node)) {
    case T_ResultState: ExecEndResult((ResultState *)node); break;
    case T_SeqScanState: ExecEndSeqScan((SeqScanState *)node); break;
    default: UnrecognizedNode(node);
    }
}

/* Passes the node's changed parameters to its init plans, sub-plans and
 * children. */
static void PropagateChangedParams(PlanState *node)
{
    ListCell *l;
    foreach (l, node->initPlan) {
        SubPlanState *sstate = (SubPlanState *)lfirst(l);
        PlanState *splan = sstate->planstate;
        if (splan->plan->extParam != nullptr)
            UpdateChangedParamSet(splan, node->chgParam);
        if (splan->chgParam != nullptr)
            ExecReScanSetParamPlan(sstate, node);
    }
    foreach (l, node->subPlan) {
        PlanState *splan = ((SubPlanState *)lfirst(l))->planstate;
        if (splan->plan->extParam != nullptr)
            UpdateChangedParamSet(splan, node->chgParam);
    }
    if (node->lefttree != nullptr)
        UpdateChangedParamSet(node->lefttree, node->chgParam);
    if (node->righttree != nullptr)
        UpdateChangedParamSet(node->righttree, node->chgParam);
}

void ExecReScan(PlanState *node, ExprContext *exprCtxt)
{
    if (node->instrument)
        InstrEndLoop(node->instrument);
    if (node->chgParam != nullptr)
        PropagateChangedParams(node);
    /* Ends any set-returning function in the middle of the target list. */
    if (node->exprContext)
        ReScanExprContext(node->exprContext);
    switch (nodeTag(node)) {
    case T_ResultState: ExecReScanResult((ResultState *)node, exprCtxt); break;
    case T_SeqScanState: ExecSeqReScan((SeqScanState *)node, exprCtxt); break;
    default: UnrecognizedNode(node);
    }
    if (node->chgParam != nullptr) {
        bms_free(node->chgParam);
        node->chgParam = nullptr;
    }
}

void ExecMarkPos(PlanState *node)
{
    switch (nodeTag(node)) {
    case T_SeqScanState: ExecSeqMarkPos((SeqScanState *)node); break;
    default: elog(DEBUG2, "unrecognized node type: %d", (int)nodeTag(node)); break;
    }
}

void ExecRestrPos(PlanState *node)
{
    switch (nodeTag(node)) {
    case T_SeqScanState: ExecSeqRestrPos((SeqScanState *)node); break;
    default: UnrecognizedNode(node);
    }
}

bool ExecSupportsMarkRestore(NodeTag plantype)
{
    switch (plantype) {
    case T_SeqScan:
    case T_IndexScan:
    case T_TidScan:
    case T_FunctionScan:
    case T_Material:
    case T_Sort: return true;
    default: return false;
    }
}

bool ExecSupportsBackwardScan(Plan *node)
{
    if (node == nullptr)
        return false;
    /* The kinds that can mark and restore can also run backward. */
    if (ExecSupportsMarkRestore(nodeTag(node)))
        return true;
    switch (nodeTag(node)) {
    case T_Result:
        return node->lefttree != nullptr && ExecSupportsBackwardScan(node->lefttree);
    case T_Append: {
        ListCell *l;
        foreach (l, ((Append *)node)->appendplans)
            if (!ExecSupportsBackwardScan((Plan *)lfirst(l)))
                return false;
        return true;
    }
    case T_SubqueryScan: return ExecSupportsBackwardScan(((SubqueryScan *)node)->subplan);
    case T_Unique:
    case T_Limit: return ExecSupportsBackwardScan(node->lefttree);
    default: return false;
    }
}

bool ExecMayReturnRawTuples(PlanState *node)
{
    switch (nodeTag(node)) {
    case T_SeqScanState:
    case T_IndexScanState:
    case T_BitmapHeapScanState:
    case T_TidScanState:
    case T_SubqueryScanState:
    case T_FunctionScanState: return node->projInfo == nullptr;
    case T_HashState:
    case T_MaterialState:
    case T_UniqueState:
    case T_LimitState: return ExecMayReturnRawTuples(node->lefttree);
    case T_AppendState: {
        AppendState *appendstate = (AppendState *)node;
        for (int j = 0; j < appendstate->numChildren; j++)
            if (ExecMayReturnRawTuples(appendstate->childStates[j]))
                return true;
        return false;
    }
    default: return false;
    }
}
