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
#include "server/executor/nodeAgg.h"
#include "server/executor/nodeAppend.h"
#include "server/executor/nodeBitmapHeapscan.h"
#include "server/executor/nodeBitmapIndexscan.h"
#include "server/executor/nodeFunctionscan.h"
#include "server/executor/nodeGroup.h"
#include "server/executor/nodeHash.h"
#include "server/executor/nodeHashjoin.h"
#include "server/executor/nodeIndexscan.h"
#include "server/executor/nodeLimit.h"
#include "server/executor/nodeMaterial.h"
#include "server/executor/nodeMergejoin.h"
#include "server/executor/nodeNestloop.h"
#include "server/executor/nodeResult.h"
#include "server/executor/nodeSeqscan.h"
#include "server/executor/nodeSetOp.h"
#include "server/executor/nodeSort.h"
#include "server/executor/nodeSubqueryscan.h"
#include "server/executor/nodeTidscan.h"
#include "server/executor/nodeUnique.h"
#include "server/executor/nodeSubplan.h"
#include "server/foundation/elog.h"
#include "server/foundation/miscadmin.h"
#include "server/nodes/bitmapset.h"
#include "server/nodes/list.h"

// Raises the error for the tag and does not return. Because of [[noreturn]], a switch whose
// default arm calls this may leave its result variable unset there, and a function that returns a
// value needs no return after the switch. The abort() keeps that promise should control ever come
// back from elog.
[[noreturn]] static void UnrecognizedNode(const void *node)
{
    elog(ERROR, "unrecognized node type: %d", (int)nodeTag(node));
    abort();
}

/* Builds and initialises the states of the plan's init plans and of the
 * sub-plans found in the node's expressions. */
static void InitNodeSubPlans(PlanState *result, Plan *node, ExecutorState *estate)
{
    // Init plans come from the plan as bare SubPlan nodes, so each first gets an expression state
    // with result as its parent, and then its own plan is initialised. The new list keeps the
    // order of node->initPlan.
    List *subps = NIL;
    ListCell *l;
    foreach (l, node->initPlan) {
        SubPlanState *sstate = ExecInitExprInitPlan((SubPlan *)lfirst(l), result);
        ExecInitSubPlan(sstate, estate);
        subps = lappend(subps, sstate);
    }
    result->initPlan = subps;
    // These states already exist: they were gathered in result->subPlan while the node's
    // expressions were initialised. So this function has to run after the kind's own init
    // function, or the list would still be empty and the sub-plans would have no running state.
    foreach (l, result->subPlan)
        ExecInitSubPlan((SubPlanState *)lfirst(l), estate);
}

// Turns a plan node into its state node. A null plan gives a null state, so a caller can pass a
// missing child without testing for it. The input carries plan tags, while the functions that
// later run, rescan or end the result switch on state tags.
PlanState *ExecInitNode(Plan *node, ExecutorState *estate)
{
    if (node == nullptr)
        return nullptr;
    PlanState *result;
    switch (nodeTag(node)) {
    case T_Result: result = ExecInitResult((Result *)node, estate); break;
    case T_Append: result = ExecInitAppend((Append *)node, estate); break;
    case T_SeqScan: result = ExecInitSeqScan((SeqScan *)node, estate); break;
    case T_IndexScan: result = ExecInitIndexScan((IndexScan *)node, estate); break;
    case T_BitmapAnd: result = ExecInitBitmapAnd((BitmapAnd *)node, estate); break;
    case T_BitmapOr: result = ExecInitBitmapOr((BitmapOr *)node, estate); break;
    case T_BitmapIndexScan: result = ExecInitBitmapIndexScan((BitmapIndexScan *)node, estate); break;
    case T_BitmapHeapScan: result = ExecInitBitmapHeapScan((BitmapHeapScan *)node, estate); break;
    case T_TidScan: result = ExecInitTidScan((TidScan *)node, estate); break;
    case T_SubqueryScan: result = ExecInitSubqueryScan((SubqueryScan *)node, estate); break;
    case T_FunctionScan: result = ExecInitFunctionScan((FunctionScan *)node, estate); break;
    case T_NestLoop: result = ExecInitNestLoop((NestLoop *)node, estate); break;
    case T_MergeJoin: result = ExecInitMergeJoin((MergeJoin *)node, estate); break;
    case T_HashJoin: result = ExecInitHashJoin((HashJoin *)node, estate); break;
    case T_Hash: result = ExecInitHash((Hash *)node, estate); break;
    case T_Material: result = ExecInitMaterial((Material *)node, estate); break;
    case T_Group: result = ExecInitGroup((Group *)node, estate); break;
    case T_Agg: result = ExecInitAgg((Agg *)node, estate); break;
    case T_Sort: result = ExecInitSort((Sort *)node, estate); break;
    case T_Unique: result = ExecInitUnique((Unique *)node, estate); break;
    case T_SetOp: result = ExecInitSetOp((SetOp *)node, estate); break;
    case T_Limit: result = ExecInitLimit((Limit *)node, estate); break;
    default: UnrecognizedNode(node);
    }
    // Needs the finished state from the switch above, both as the parent of the init plans and for
    // its list of sub-plans.
    InitNodeSubPlans(result, node, estate);
    // Counters are allocated just when the executor state asks for them; elsewhere a null
    // instrument pointer means that nothing is measured.
    if (estate->es_instrument)
        result->instrument = InstrAlloc(1);
    return result;
}

// Fetches the next row of a node; an empty slot means that there are no more. Interrupts are
// checked first, so a long query can be cancelled between rows at whatever level of the tree is
// running.
TupleTableSlot *ExecProcNode(PlanState *node)
{
    CHECK_FOR_INTERRUPTS();
    // A non-null chgParam means that parameters changed since the last scan, so the node restarts
    // before it gives another row. ExecReScan clears the set, so the following call simply goes
    // on. This comes before InstrStartNode because ExecReScan closes the current measuring loop,
    // which must not happen while the timer runs.
    if (node->chgParam != nullptr)
        ExecReScan(node, nullptr);
    if (node->instrument)
        InstrStartNode(node->instrument);
    TupleTableSlot *result;
    // BitmapAnd, BitmapOr and BitmapIndexScan states have no arm here: they hand over a whole
    // result through MultiExecProcNode, and asking them for a row is an error.
    switch (nodeTag(node)) {
    case T_ResultState: result = ExecResult((ResultState *)node); break;
    case T_AppendState: result = ExecAppend((AppendState *)node); break;
    case T_SeqScanState: result = ExecSeqScan((SeqScanState *)node); break;
    case T_IndexScanState: result = ExecIndexScan((IndexScanState *)node); break;
    case T_BitmapHeapScanState: result = ExecBitmapHeapScan((BitmapHeapScanState *)node); break;
    case T_TidScanState: result = ExecTidScan((TidScanState *)node); break;
    case T_SubqueryScanState: result = ExecSubqueryScan((SubqueryScanState *)node); break;
    case T_FunctionScanState: result = ExecFunctionScan((FunctionScanState *)node); break;
    case T_NestLoopState: result = ExecNestLoop((NestLoopState *)node); break;
    case T_MergeJoinState: result = ExecMergeJoin((MergeJoinState *)node); break;
    case T_HashJoinState: result = ExecHashJoin((HashJoinState *)node); break;
    case T_HashState: result = ExecHash((HashState *)node); break;
    case T_MaterialState: result = ExecMaterial((MaterialState *)node); break;
    case T_GroupState: result = ExecGroup((GroupState *)node); break;
    case T_AggState: result = ExecAgg((AggState *)node); break;
    case T_SortState: result = ExecSort((SortState *)node); break;
    case T_UniqueState: result = ExecUnique((UniqueState *)node); break;
    case T_SetOpState: result = ExecSetOp((SetOpState *)node); break;
    case T_LimitState: result = ExecLimit((LimitState *)node); break;
    default: UnrecognizedNode(node);
    }
    // The flag tells whether this call gave a row. A scan of 3 rows is called 4 times: three calls
    // pass true and the last, with an empty slot, passes false, so the time of the last call
    // counts but no fourth row does.
    if (node->instrument)
        InstrStopNode(node->instrument, !TupIsNull(result));
    return result;
}

// Runs a node to its end and returns the whole result as one Node instead of row by row. Pending
// parameter changes are applied first, as in ExecProcNode, but no timer is started or stopped
// here, so any measuring is left to the kind's own function.
Node *MultiExecProcNode(PlanState *node)
{
    CHECK_FOR_INTERRUPTS();
    if (node->chgParam != nullptr)
        ExecReScan(node, nullptr);
    switch (nodeTag(node)) {
    case T_HashState: return MultiExecHash((HashState *)node);
    case T_BitmapIndexScanState: return MultiExecBitmapIndexScan((BitmapIndexScanState *)node);
    case T_BitmapAndState: return MultiExecBitmapAnd((BitmapAndState *)node);
    case T_BitmapOrState: return MultiExecBitmapOr((BitmapOrState *)node);
    default: UnrecognizedNode(node);
    }
}

// Works on the plan, before any state exists, hence the plan tags. A null plan counts as 0, so a
// node can add the counts of both its children even if one is missing.
int ExecCountSlotsNode(Plan *node)
{
    if (node == nullptr)
        return 0;
    switch (nodeTag(node)) {
    case T_Result: return ExecCountSlotsResult((Result *)node);
    case T_Append: return ExecCountSlotsAppend((Append *)node);
    case T_SeqScan: return ExecCountSlotsSeqScan((SeqScan *)node);
    case T_IndexScan: return ExecCountSlotsIndexScan((IndexScan *)node);
    case T_BitmapAnd: return ExecCountSlotsBitmapAnd((BitmapAnd *)node);
    case T_BitmapOr: return ExecCountSlotsBitmapOr((BitmapOr *)node);
    case T_BitmapIndexScan: return ExecCountSlotsBitmapIndexScan((BitmapIndexScan *)node);
    case T_BitmapHeapScan: return ExecCountSlotsBitmapHeapScan((BitmapHeapScan *)node);
    case T_TidScan: return ExecCountSlotsTidScan((TidScan *)node);
    case T_SubqueryScan: return ExecCountSlotsSubqueryScan((SubqueryScan *)node);
    case T_FunctionScan: return ExecCountSlotsFunctionScan((FunctionScan *)node);
    case T_NestLoop: return ExecCountSlotsNestLoop((NestLoop *)node);
    case T_MergeJoin: return ExecCountSlotsMergeJoin((MergeJoin *)node);
    case T_HashJoin: return ExecCountSlotsHashJoin((HashJoin *)node);
    case T_Hash: return ExecCountSlotsHash((Hash *)node);
    case T_Material: return ExecCountSlotsMaterial((Material *)node);
    case T_Group: return ExecCountSlotsGroup((Group *)node);
    case T_Agg: return ExecCountSlotsAgg((Agg *)node);
    case T_Sort: return ExecCountSlotsSort((Sort *)node);
    case T_Unique: return ExecCountSlotsUnique((Unique *)node);
    case T_SetOp: return ExecCountSlotsSetOp((SetOp *)node);
    case T_Limit: return ExecCountSlotsLimit((Limit *)node);
    default: UnrecognizedNode(node);
    }
}

// Shuts down a node; null is accepted, so missing children need no test by the caller. The
// attached init plans and sub-plans are ended first, while the node's own state is still whole,
// and the kind's function comes last. The state node itself is not freed here.
void ExecEndNode(PlanState *node)
{
    if (node == nullptr)
        return;
    ListCell *subp;
    foreach (subp, node->initPlan)
        ExecEndSubPlan((SubPlanState *)lfirst(subp));
    foreach (subp, node->subPlan)
        ExecEndSubPlan((SubPlanState *)lfirst(subp));
    // A node may be ended with a rescan still pending. The changed set is then dropped without
    // being applied.
    if (node->chgParam != nullptr) {
        bms_free(node->chgParam);
        node->chgParam = nullptr;
    }
    switch (nodeTag(node)) {
    case T_ResultState: ExecEndResult((ResultState *)node); break;
    case T_AppendState: ExecEndAppend((AppendState *)node); break;
    case T_SeqScanState: ExecEndSeqScan((SeqScanState *)node); break;
    case T_IndexScanState: ExecEndIndexScan((IndexScanState *)node); break;
    case T_BitmapAndState: ExecEndBitmapAnd((BitmapAndState *)node); break;
    case T_BitmapOrState: ExecEndBitmapOr((BitmapOrState *)node); break;
    case T_BitmapIndexScanState: ExecEndBitmapIndexScan((BitmapIndexScanState *)node); break;
    case T_BitmapHeapScanState: ExecEndBitmapHeapScan((BitmapHeapScanState *)node); break;
    case T_TidScanState: ExecEndTidScan((TidScanState *)node); break;
    case T_SubqueryScanState: ExecEndSubqueryScan((SubqueryScanState *)node); break;
    case T_FunctionScanState: ExecEndFunctionScan((FunctionScanState *)node); break;
    case T_NestLoopState: ExecEndNestLoop((NestLoopState *)node); break;
    case T_MergeJoinState: ExecEndMergeJoin((MergeJoinState *)node); break;
    case T_HashJoinState: ExecEndHashJoin((HashJoinState *)node); break;
    case T_HashState: ExecEndHash((HashState *)node); break;
    case T_MaterialState: ExecEndMaterial((MaterialState *)node); break;
    case T_GroupState: ExecEndGroup((GroupState *)node); break;
    case T_AggState: ExecEndAgg((AggState *)node); break;
    case T_SortState: ExecEndSort((SortState *)node); break;
    case T_UniqueState: ExecEndUnique((UniqueState *)node); break;
    case T_SetOpState: ExecEndSetOp((SetOpState *)node); break;
    case T_LimitState: ExecEndLimit((LimitState *)node); break;
    default: UnrecognizedNode(node);
    }
}

/* Passes the node's changed parameters to its init plans, sub-plans and
 * children. */
static void PropagateChangedParams(PlanState *node)
{
    ListCell *l;
    // Init plans go first because ExecReScanSetParamPlan is handed the node itself: whatever it
    // adds to node->chgParam is seen by the steps below, which read the field afresh each time.
    // Keep this order, and do not cache the set in a local variable.
    foreach (l, node->initPlan) {
        SubPlanState *sstate = (SubPlanState *)lfirst(l);
        PlanState *splan = sstate->planstate;
        // A null extParam means that the init plan depends on no parameter from outside, so a
        // change in the node's parameters cannot affect it.
        if (splan->plan->extParam != nullptr)
            UpdateChangedParamSet(splan, node->chgParam);
        // Tests the init plan's own set, not the node's: its result is out of date just when a
        // parameter it uses has changed, whether by the call above or earlier.
        if (splan->chgParam != nullptr)
            ExecReScanSetParamPlan(sstate, node);
    }
    // Sub-plans are merely told what changed. Their rescan waits until they are next asked for
    // rows, when ExecProcNode finds the set.
    foreach (l, node->subPlan) {
        PlanState *splan = ((SubPlanState *)lfirst(l))->planstate;
        if (splan->plan->extParam != nullptr)
            UpdateChangedParamSet(splan, node->chgParam);
    }
    // Reaches the left and right children alone. A kind that keeps its inputs elsewhere, as Append
    // does in childStates, has to pass the changes on in its own rescan function.
    if (node->lefttree != nullptr)
        UpdateChangedParamSet(node->lefttree, node->chgParam);
    if (node->righttree != nullptr)
        UpdateChangedParamSet(node->righttree, node->chgParam);
}

// Restarts a node so that its next row is the first again. exprCtxt is handed on to the kind's
// function as it came; it is null when the rescan was set off by changed parameters in
// ExecProcNode or MultiExecProcNode.
void ExecReScan(PlanState *node, ExprContext *exprCtxt)
{
    if (node->instrument)
        InstrEndLoop(node->instrument);
    // Done before the kind's function, which can then see from a child's chgParam that the child
    // will restart by itself at its next fetch and need not be rescanned at once.
    if (node->chgParam != nullptr)
        PropagateChangedParams(node);
    /* Ends any set-returning function in the middle of the target list. */
    if (node->exprContext)
        ReScanExprContext(node->exprContext);
    switch (nodeTag(node)) {
    case T_ResultState: ExecReScanResult((ResultState *)node, exprCtxt); break;
    case T_AppendState: ExecReScanAppend((AppendState *)node, exprCtxt); break;
    case T_SeqScanState: ExecSeqReScan((SeqScanState *)node, exprCtxt); break;
    case T_IndexScanState: ExecIndexReScan((IndexScanState *)node, exprCtxt); break;
    case T_BitmapAndState: ExecReScanBitmapAnd((BitmapAndState *)node, exprCtxt); break;
    case T_BitmapOrState: ExecReScanBitmapOr((BitmapOrState *)node, exprCtxt); break;
    case T_BitmapIndexScanState:
        ExecBitmapIndexReScan((BitmapIndexScanState *)node, exprCtxt);
        break;
    case T_BitmapHeapScanState: ExecBitmapHeapReScan((BitmapHeapScanState *)node, exprCtxt); break;
    case T_TidScanState: ExecTidReScan((TidScanState *)node, exprCtxt); break;
    case T_SubqueryScanState: ExecSubqueryReScan((SubqueryScanState *)node, exprCtxt); break;
    case T_FunctionScanState: ExecFunctionReScan((FunctionScanState *)node, exprCtxt); break;
    case T_NestLoopState: ExecReScanNestLoop((NestLoopState *)node, exprCtxt); break;
    case T_MergeJoinState: ExecReScanMergeJoin((MergeJoinState *)node, exprCtxt); break;
    case T_HashJoinState: ExecReScanHashJoin((HashJoinState *)node, exprCtxt); break;
    case T_HashState: ExecReScanHash((HashState *)node, exprCtxt); break;
    case T_MaterialState: ExecMaterialReScan((MaterialState *)node, exprCtxt); break;
    case T_GroupState: ExecReScanGroup((GroupState *)node, exprCtxt); break;
    case T_AggState: ExecReScanAgg((AggState *)node, exprCtxt); break;
    case T_SortState: ExecReScanSort((SortState *)node, exprCtxt); break;
    case T_UniqueState: ExecReScanUnique((UniqueState *)node, exprCtxt); break;
    case T_SetOpState: ExecReScanSetOp((SetOpState *)node, exprCtxt); break;
    case T_LimitState: ExecReScanLimit((LimitState *)node, exprCtxt); break;
    default: UnrecognizedNode(node);
    }
    // Cleared last, so that the kind's function can still see whether parameters changed. If the
    // set stayed, each later ExecProcNode call would rescan again and the node would give its
    // first row over and over.
    if (node->chgParam != nullptr) {
        bms_free(node->chgParam);
        node->chgParam = nullptr;
    }
}

// Remembers the current position of a scan for a later ExecRestrPos. The kinds handled here, in
// ExecRestrPos and in ExecSupportsMarkRestore must stay the same set.
void ExecMarkPos(PlanState *node)
{
    switch (nodeTag(node)) {
    case T_SeqScanState: ExecSeqMarkPos((SeqScanState *)node); break;
    case T_IndexScanState: ExecIndexMarkPos((IndexScanState *)node); break;
    case T_TidScanState: ExecTidMarkPos((TidScanState *)node); break;
    case T_FunctionScanState: ExecFunctionMarkPos((FunctionScanState *)node); break;
    case T_MaterialState: ExecMaterialMarkPos((MaterialState *)node); break;
    case T_SortState: ExecSortMarkPos((SortState *)node); break;
    // Marking a kind that cannot do it is just logged, since the mark does no harm unless someone
    // tries to go back to it; ExecRestrPos then raises the error.
    default: elog(DEBUG2, "unrecognized node type: %d", (int)nodeTag(node)); break;
    }
}

void ExecRestrPos(PlanState *node)
{
    switch (nodeTag(node)) {
    case T_SeqScanState: ExecSeqRestrPos((SeqScanState *)node); break;
    case T_IndexScanState: ExecIndexRestrPos((IndexScanState *)node); break;
    case T_TidScanState: ExecTidRestrPos((TidScanState *)node); break;
    case T_FunctionScanState: ExecFunctionRestrPos((FunctionScanState *)node); break;
    case T_MaterialState: ExecMaterialRestrPos((MaterialState *)node); break;
    case T_SortState: ExecSortRestrPos((SortState *)node); break;
    // An error here, unlike in ExecMarkPos: going on without moving back would give rows from the
    // wrong position.
    default: UnrecognizedNode(node);
    }
}

// Takes a plan tag, not a state tag, so it can be asked before any state is built.
// ExecSupportsBackwardScan relies on it too, so a kind added here is also taken to run backward.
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

// Answers for a whole plan tree by walking down through the kinds that merely pass on their input.
// For a Limit over a Sort, the Limit arm asks about the Sort, which gives true; for a Limit over a
// HashJoin the answer is false.
bool ExecSupportsBackwardScan(Plan *node)
{
    if (node == nullptr)
        return false;
    /* The kinds that can mark and restore can also run backward. */
    if (ExecSupportsMarkRestore(nodeTag(node)))
        return true;
    switch (nodeTag(node)) {
    // A Result without a child computes its row by itself and gives false; with a child it can do
    // what the child can.
    case T_Result:
        return node->lefttree != nullptr && ExecSupportsBackwardScan(node->lefttree);
    case T_Append: {
        ListCell *l;
        // One input that cannot run backward rules out the whole Append, since a backward scan
        // would have to pass through it. An empty list gives true.
        foreach (l, ((Append *)node)->appendplans)
            if (!ExecSupportsBackwardScan((Plan *)lfirst(l)))
                return false;
        return true;
    }
    case T_SubqueryScan: return ExecSupportsBackwardScan(((SubqueryScan *)node)->subplan);
    case T_Unique:
    case T_Limit: return ExecSupportsBackwardScan(node->lefttree);
    // Joins, aggregates and the other kinds left give false, even when their inputs could run
    // backward. A Material on top makes the answer true, because its own tag is accepted above
    // without a look at its child.
    default: return false;
    }
}

// Tells whether the node may hand out rows just as they came from its source, not newly formed by
// a projection. The node must not be null, and neither may the child of a kind that passes the
// question down.
bool ExecMayReturnRawTuples(PlanState *node)
{
    switch (nodeTag(node)) {
    case T_SeqScanState:
    case T_IndexScanState:
    case T_BitmapHeapScanState:
    case T_TidScanState:
    case T_SubqueryScanState:
    // Without projection info the scan returns the row it read as it is; with it, each row is
    // built anew from the target list.
    case T_FunctionScanState: return node->projInfo == nullptr;
    case T_HashState:
    case T_MaterialState:
    case T_UniqueState:
    // These kinds pass on their child's rows without projecting, so the answer is the child's.
    case T_LimitState: return ExecMayReturnRawTuples(node->lefttree);
    case T_AppendState: {
        AppendState *appendstate = (AppendState *)node;
        // One child is enough for true, as its rows come out of the Append unchanged: with one
        // projecting scan and one plain scan the answer is true. This is the reverse of the
        // backward scan test, where every child has to agree.
        for (int j = 0; j < appendstate->numChildren; j++)
            if (ExecMayReturnRawTuples(appendstate->childStates[j]))
                return true;
        return false;
    }
    default: return false;
    }
}
