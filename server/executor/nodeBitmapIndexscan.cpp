/*
 * BitmapIndexScan, BitmapAnd and BitmapOr.  An index scan adds its
 * matches, fetched 1024 tuple ids at a time, into a bitmap of work_mem
 * bytes (which turns pages lossy rather than grow past it).  Under a
 * BitmapOr an index scan adds straight into the Or's running bitmap
 * instead of building its own.  The table is neither opened nor locked
 * here: the BitmapHeapScan above holds it.
 */
#include "server/executor/nodeBitmapIndexscan.h"

#include "server/access/index/genam.h"
#include "server/executor/executor.h"
#include "server/executor/instrument.h"
#include "server/executor/nodeIndexscan.h"
#include "server/foundation/elog.h"
#include "server/foundation/miscadmin.h"
#include "server/nodes/list.h"
#include "server/nodes/tidbitmap.h"
#include "server/storage/itemptr.h"

/* Tuple ids fetched from the index per call. */
constexpr int MAX_TIDS = 1024;

// Multiplying by 1024 turns work_mem into a byte limit, so a work_mem of 4096 gives 4194304 bytes.
// The cast makes the product a long rather than an int.
static TIDBitmap *NewBitmap()
{
    return tbm_create((long)work_mem * 1024L);
}

// Drains the whole index scan into one bitmap and returns it. This node keeps no pointer to it
// afterwards: the bitmap belongs to the caller, which must free it.
Node *MultiExecBitmapIndexScan(BitmapIndexScanState *node)
{
    if (node->instrument)
        InstrStartNode(node->instrument);
    // Run-time keys have no values until a rescan evaluates them, so a first run without one does
    // it here. After an explicit rescan the flag is already set and the keys are not computed
    // twice. The null context leaves the outer row as it was.
    if (node->biss_RuntimeKeyInfo != nullptr && !node->biss_RuntimeKeysReady)
        ExecReScan(node, nullptr);
    TIDBitmap *tbm = node->biss_result;
    // The pointer is taken and cleared, so a later run cannot add to a bitmap already given away.
    // A BitmapOr sets it again before each run.
    if (tbm != nullptr)
        node->biss_result = nullptr; /* handed down by a BitmapOr */
    else
        tbm = NewBitmap();
    ItemPointerData tids[MAX_TIDS];
    double nTuples = 0;
    // The last batch can still carry ids when more comes back false, so the ids are added before
    // the loop tests it. With full batches, 2500 matches arrive as 1024, 1024 and 452.
    for (bool more = true; more;) {
        int32 ntids;
        more = index_getmulti(node->biss_ScanDesc, tids, MAX_TIDS, &ntids);
        if (ntids > 0) {
            tbm_add_tuples(tbm, tids, ntids);
            nTuples += ntids;
        }
        CHECK_FOR_INTERRUPTS();
    }
    // The count is of ids fetched, so one already present in a bitmap handed down by a BitmapOr is
    // counted as well.
    if (node->instrument)
        InstrStopNodeMulti(node->instrument, nTuples);
    return (Node *)tbm;
}

// The order matters: the outer row is set first because the key expressions may read it, the reset
// drops what the previous evaluation left in the context, then the keys are computed, and only
// then does the index scan restart with them. Without run-time keys only the restart happens.
void ExecBitmapIndexReScan(BitmapIndexScanState *node, ExprContext *exprCtxt)
{
    ExprContext *econtext = node->biss_RuntimeContext;
    if (econtext != nullptr) {
        if (exprCtxt != nullptr)
            econtext->ecxt_outertuple = exprCtxt->ecxt_outertuple;
        ResetExprContext(econtext);
    }
    if (node->biss_RuntimeKeyInfo != nullptr) {
        ExecIndexEvalRuntimeKeys(econtext, node->biss_RuntimeKeyInfo, node->biss_ScanKeys,
                                 node->biss_NumScanKeys);
        node->biss_RuntimeKeysReady = true;
    }
    index_rescan(node->biss_ScanDesc, node->biss_ScanKeys);
}

// The scan keys are built before the index scan begins, since the scan is started with them.
// Run-time keys have no values yet at that point; the first run or a rescan supplies them.
BitmapIndexScanState *ExecInitBitmapIndexScan(BitmapIndexScan *node, ExecutorState *estate)
{
    BitmapIndexScanState *indexstate = makeNode(BitmapIndexScanState);
    indexstate->plan = (Plan *)node;
    indexstate->state = estate;
    indexstate->biss_result = nullptr;
    indexstate->biss_RuntimeKeysReady = false;
    /* The keys' run-time expressions live in a context of their own. */
    ExecAssignExprContext(estate, indexstate);
    if (ExecIndexBuildScanKeys(indexstate, node->indexqual, node->indexstrategy,
                               node->indexsubtype, &indexstate->biss_RuntimeKeyInfo,
                               &indexstate->biss_ScanKeys, &indexstate->biss_NumScanKeys))
        indexstate->biss_RuntimeContext = CreateExprContext(estate);
    else
        indexstate->biss_RuntimeContext = nullptr;
    indexstate->biss_RelationDesc = index_open(node->indexid);
    indexstate->biss_ScanDesc =
        index_beginscan_multi(indexstate->biss_RelationDesc, estate->es_snapshot,
                              indexstate->biss_NumScanKeys, indexstate->biss_ScanKeys);
    return indexstate;
}

// This node adds no slots of its own, because it returns a bitmap and its initialisation creates
// none.
int ExecCountSlotsBitmapIndexScan(BitmapIndexScan *node)
{
    return ExecCountSlotsNode(node->lefttree) + ExecCountSlotsNode(node->righttree);
}

// The scan is ended before the index it reads is closed. No bitmap is freed here, since each
// finished run has passed its own to the caller.
void ExecEndBitmapIndexScan(BitmapIndexScanState *node)
{
    index_endscan(node->biss_ScanDesc);
    index_close(node->biss_RelationDesc);
}

/* ---- BitmapAnd and BitmapOr ---- */

/* The subplan states of a bitmap combination, initialised in list order. */
static PlanState **InitBitmapInputs(List *plans, ExecutorState *estate, int *nplans)
{
    *nplans = list_length(plans);
    // The array starts zeroed, so an entry not yet filled reads as null, which the end functions
    // test for.
    PlanState **states = palloc0_array<PlanState *>(*nplans);
    int i = 0;
    ListCell *l;
    foreach (l, plans)
        states[i++] = ExecInitNode((Plan *)lfirst(l), estate);
    return states;
}

static int CountBitmapInputSlots(List *plans)
{
    int nSlots = 0;
    ListCell *l;
    foreach (l, plans)
        nSlots += ExecCountSlotsNode((Plan *)lfirst(l));
    return nSlots;
}

// Runs one input and checks that it really produced a bitmap before the cast result is used. The
// caller takes over the bitmap.
static TIDBitmap *RunBitmapInput(PlanState *subnode)
{
    TIDBitmap *subresult = (TIDBitmap *)MultiExecProcNode(subnode);
    if (subresult == nullptr || !IsA(subresult, TIDBitmap))
        elog(ERROR, "unrecognized result from subplan");
    return subresult;
}

/* Every input rescanned at once, so an outer row reaches all their keys. */
static void ReScanBitmapInputs(PlanState *node, PlanState **inputs, int ninputs,
                               ExprContext *exprCtxt)
{
    for (int i = 0; i < ninputs; i++) {
        // Changed parameters are passed down before the rescan, so that each input already knows
        // of them when it restarts.
        if (node->chgParam != nullptr)
            UpdateChangedParamSet(inputs[i], node->chgParam);
        ExecReScan(inputs[i], exprCtxt);
    }
}

BitmapAndState *ExecInitBitmapAnd(BitmapAnd *node, ExecutorState *estate)
{
    BitmapAndState *andstate = makeNode(BitmapAndState);
    andstate->plan = (Plan *)node;
    andstate->state = estate;
    andstate->childStates = InitBitmapInputs(node->bitmapplans, estate, &andstate->numChildren);
    return andstate;
}

int ExecCountSlotsBitmapAnd(BitmapAnd *node)
{
    return CountBitmapInputSlots(node->bitmapplans);
}

// The first input's bitmap becomes the running result; each later one is intersected into it and
// freed. With inputs {1,2}, {3} and {2,3}, the result is empty after the second, so the third is
// never run. An empty bitmap is still returned, not null.
Node *MultiExecBitmapAnd(BitmapAndState *node)
{
    if (node->instrument)
        InstrStartNode(node->instrument);
    if (node->numChildren == 0)
        elog(ERROR, "BitmapAnd doesn't support zero inputs");
    TIDBitmap *result = nullptr;
    for (int i = 0; i < node->numChildren; i++) {
        TIDBitmap *subresult = RunBitmapInput(node->childStates[i]);
        if (result == nullptr) {
            result = subresult;
        } else {
            tbm_intersect(result, subresult);
            tbm_free(subresult);
        }
        /* Nothing can survive an empty intersection: skip the rest. */
        if (tbm_is_empty(result))
            break;
    }
    // The combination does not count its ids, so it reports zero rows here; BitmapOr does the
    // same.
    if (node->instrument)
        InstrStopNodeMulti(node->instrument, 0);
    return (Node *)result;
}

// Every input was initialised, so all are ended, including those an empty intersection kept from
// running.
void ExecEndBitmapAnd(BitmapAndState *node)
{
    for (int i = 0; i < node->numChildren; i++)
        if (node->childStates[i] != nullptr)
            ExecEndNode(node->childStates[i]);
}

void ExecReScanBitmapAnd(BitmapAndState *node, ExprContext *exprCtxt)
{
    ReScanBitmapInputs(node, node->childStates, node->numChildren, exprCtxt);
}

BitmapOrState *ExecInitBitmapOr(BitmapOr *node, ExecutorState *estate)
{
    BitmapOrState *orstate = makeNode(BitmapOrState);
    orstate->plan = (Plan *)node;
    orstate->state = estate;
    orstate->childStates = InitBitmapInputs(node->bitmapplans, estate, &orstate->numChildren);
    return orstate;
}

int ExecCountSlotsBitmapOr(BitmapOr *node)
{
    return CountBitmapInputSlots(node->bitmapplans);
}

// Unites the inputs in one running bitmap, whichever kind comes first. For an index scan, a
// BitmapAnd and another index scan, the first fills a new bitmap, the And's bitmap is united into
// it and freed, and the last adds to it directly. Unlike BitmapAnd there is no early exit, as any
// input may add ids.
Node *MultiExecBitmapOr(BitmapOrState *node)
{
    if (node->instrument)
        InstrStartNode(node->instrument);
    if (node->numChildren == 0)
        elog(ERROR, "BitmapOr doesn't support zero inputs");
    TIDBitmap *result = nullptr;
    for (int i = 0; i < node->numChildren; i++) {
        PlanState *subnode = node->childStates[i];
        if (IsA(subnode, BitmapIndexScanState)) {
            /* The index scan adds straight into the running result. */
            if (result == nullptr)
                result = NewBitmap();
            ((BitmapIndexScanState *)subnode)->biss_result = result;
            TIDBitmap *subresult = RunBitmapInput(subnode);
            // The same pointer must come back, which shows that the input filled the bitmap it was
            // handed. It must not be united or freed here, being the result itself.
            if (subresult != result)
                elog(ERROR, "unrecognized result from subplan");
        } else {
            TIDBitmap *subresult = RunBitmapInput(subnode);
            if (result == nullptr) {
                result = subresult;
            } else {
                tbm_union(result, subresult);
                tbm_free(subresult);
            }
        }
    }
    if (node->instrument)
        InstrStopNodeMulti(node->instrument, 0);
    return (Node *)result;
}

void ExecEndBitmapOr(BitmapOrState *node)
{
    for (int i = 0; i < node->numChildren; i++)
        if (node->childStates[i] != nullptr)
            ExecEndNode(node->childStates[i]);
}

void ExecReScanBitmapOr(BitmapOrState *node, ExprContext *exprCtxt)
{
    ReScanBitmapInputs(node, node->childStates, node->numChildren, exprCtxt);
}
