/*
 * The IndexScan node.  Index conditions come as "column op value" clauses;
 * constant values go into the scan keys once, other values (parameters,
 * outer columns) are run-time keys evaluated at each rescan in a context
 * of their own, so a parameterised inner scan of a nested loop gets the
 * current outer row's values.  The index returns heap rows, which the
 * scan loop qualifies and projects.
 */
#include "server/executor/nodeIndexscan.h"

#include "server/access/heap/heapam.h"
#include "server/access/index/genam.h"
#include "server/executor/executor.h"
#include "server/foundation/elog.h"
#include "server/nodes/list.h"
#include "server/nodes/makefuncs.h"
#include "server/parser/parsetree.h"
#include "server/storage/lmgr/lock.h"

/* The operand without one type relabelling. */
static Node *StripRelabel(Node *operand)
{
    // Only the outermost relabel is removed, so a second one nested beneath it stays. A null
    // operand passes through for the caller to test.
    if (operand != nullptr && IsA(operand, RelabelType))
        return (Node *)((RelabelType *)operand)->arg;
    return operand;
}

// Walks the three lists in step, with the length of quals as the loop count, so strategies and
// subtypes need an entry for each clause. For "a = 5 AND b > $1", key 0 holds 5 and run_keys[0]
// stays null, while key 1 holds a placeholder, run_keys[1] holds the prepared expression, and the
// result is true.
bool ExecIndexBuildScanKeys(PlanState *planstate, List *quals, List *strategies, List *subtypes,
                            ExprState ***runtimeKeyInfo, ScanKey *scanKeys, int *numScanKeys)
{
    int n_keys = list_length(quals);
    ScanKey scan_keys = n_keys > 0 ? palloc0_array<ScanKeyData>(n_keys) : nullptr;
    ExprState **run_keys = n_keys > 0 ? palloc0_array<ExprState *>(n_keys) : nullptr;
    bool have_runtime_keys = false;
    ListCell *qual_cell = list_head(quals);
    ListCell *strategy_cell = list_head(strategies);
    ListCell *subtype_cell = list_head(subtypes);
    for (int j = 0; j < n_keys; j++) {
        OpExpr *clause = (OpExpr *)lfirst(qual_cell);
        qual_cell = lnext(qual_cell);
        StrategyNumber strategy = (StrategyNumber)lfirst_int(strategy_cell);
        strategy_cell = lnext(strategy_cell);
        Oid subtype = lfirst_oid(subtype_cell);
        subtype_cell = lnext(subtype_cell);
        if (!IsA(clause, OpExpr))
            elog(ERROR, "indexqual is not an OpExpr");
        Node *leftop = StripRelabel((Node *)linitial(clause->args));
        if (!(leftop != nullptr && IsA(leftop, Var) && var_is_rel((Var *)leftop)))
            elog(ERROR, "indexqual doesn't have key on left side");
        AttrNumber varattno = ((Var *)leftop)->varattno;
        Node *rightop = StripRelabel((Node *)lsecond(clause->args));
        int flags = 0;
        // For a run-time key this 0 is just a placeholder; ExecIndexEvalRuntimeKeys must replace
        // it before the index is read.
        Datum scanvalue = 0;
        if (IsA(rightop, Const)) {
            scanvalue = ((Const *)rightop)->constvalue;
            if (((Const *)rightop)->constisnull)
                flags |= SK_ISNULL;
        } else {
            have_runtime_keys = true;
            run_keys[j] = ExecInitExpr((Expr *)rightop, planstate);
        }
        ScanKeyEntryInitialize(&scan_keys[j], flags, varattno, strategy, subtype, clause->opfuncid,
                               scanvalue);
    }
    // Callers test the array pointer itself to learn whether run-time keys exist, so an array of
    // nothing but nulls is not handed out.
    if (!have_runtime_keys && run_keys != nullptr) {
        pfree(run_keys);
        run_keys = nullptr;
    }
    *runtimeKeyInfo = run_keys;
    *scanKeys = scan_keys;
    *numScanKeys = n_keys;
    return have_runtime_keys;
}

void ExecIndexEvalRuntimeKeys(ExprContext *econtext, ExprState **run_keys, ScanKey scan_keys,
                              int n_keys)
{
    for (int j = 0; j < n_keys; j++) {
        // A null entry marks a constant key, whose argument was set when the keys were built.
        if (run_keys[j] == nullptr)
            continue;
        bool isNull;
        Datum scanvalue = ExecEvalExprSwitchContext(run_keys[j], econtext, &isNull, nullptr);
        scan_keys[j].sk_argument = scanvalue;
        // The flag is set or cleared on each evaluation because the key array is reused: if one
        // outer row gives null and the next gives 7, a flag left over from the first would make 7
        // count as null.
        if (isNull)
            scan_keys[j].sk_flags |= SK_ISNULL;
        else
            scan_keys[j].sk_flags &= ~SK_ISNULL;
    }
}

/* The recheck row of the relation, when one is set: returned once, and
 * only when the index conditions hold for it. */
static bool RecheckRow(IndexScanState *node, TupleTableSlot **result)
{
    ExecutorState *estate = node->state;
    Index scanrelid = ((IndexScan *)node->plan)->scanrelid;
    // Range table indexes start at 1 and these arrays at 0, hence the subtraction.
    if (estate->es_evTuple == nullptr || estate->es_evTuple[scanrelid - 1] == nullptr)
        return false;
    TupleTableSlot *slot = node->scanSlot;
    ExecClearTuple(slot);
    // False here means the recheck row is still to be returned. Once it is true, the slot stays
    // cleared, which ends the scan.
    if (!estate->es_evTupleNull[scanrelid - 1]) {
        ExecStoreTuple(estate->es_evTuple[scanrelid - 1], slot, InvalidBuffer, false);
        ExprContext *econtext = node->exprContext;
        econtext->ecxt_scantuple = slot;
        ResetExprContext(econtext);
        // This row did not come through the index, so nothing has applied the index conditions to
        // it yet.
        if (!ExecQual(node->indexqualorig, econtext, false))
            ExecClearTuple(slot);
        // Set even when the conditions fail, so the next call reports the end instead of testing
        // the row again.
        estate->es_evTupleNull[scanrelid - 1] = true;
    }
    *result = slot;
    // True even with an empty slot: the recheck row stands in for the whole relation, and
    // IndexNext must not go on to the index.
    return true;
}

static TupleTableSlot *IndexNext(ScanState *scan)
{
    IndexScanState *node = (IndexScanState *)scan;
    TupleTableSlot *slot;
    if (RecheckRow(node, &slot))
        return slot;
    ScanDirection direction = (ScanDirection)node->state->es_direction;
    // The plan's order and the executor's direction combine: a backward index order read forward
    // runs backward, and read backward it runs forward. Any other direction value is left alone.
    if (((IndexScan *)node->plan)->indexorderdir == BackwardScanDirection) {
        if (direction == ForwardScanDirection)
            direction = BackwardScanDirection;
        else if (direction == BackwardScanDirection)
            direction = ForwardScanDirection;
    }
    IndexScanDescriptor scandesc = node->iss_ScanDesc;
    slot = node->scanSlot;
    HeapTuple tuple = index_getnext(scandesc, direction);
    if (tuple == nullptr)
        return ExecClearTuple(slot);
    // The tuple lies in a buffer page, so the slot is given the buffer to keep it pinned and is
    // told not to free the tuple.
    return ExecStoreTuple(tuple, slot, scandesc->xs_cbuf, false);
}

TupleTableSlot *ExecIndexScan(IndexScanState *node)
{
    // Before the first fetch the run-time arguments are still placeholders. A rescan evaluates
    // them, unless the parent node has already caused one.
    if (node->iss_RuntimeKeyInfo != nullptr && !node->iss_RuntimeKeysReady)
        ExecReScan(node, nullptr);
    return ExecScan(node, IndexNext);
}

void ExecIndexReScan(IndexScanState *node, ExprContext *exprCtxt)
{
    ExecutorState *estate = node->state;
    ExprContext *econtext = node->iss_RuntimeContext;
    if (econtext != nullptr) {
        /* The caller's outer row feeds the run-time keys (a nested loop). */
        if (exprCtxt != nullptr) {
            // Both contexts need the outer row: the run-time one to compute the keys, the node's
            // own for expressions evaluated per scanned row.
            econtext->ecxt_outertuple = exprCtxt->ecxt_outertuple;
            node->exprContext->ecxt_outertuple = exprCtxt->ecxt_outertuple;
        }
        // Frees the previous key values, so it has to come before the new ones are evaluated into
        // the same context.
        ResetExprContext(econtext);
    }
    if (node->iss_RuntimeKeyInfo != nullptr) {
        ExecIndexEvalRuntimeKeys(econtext, node->iss_RuntimeKeyInfo, node->iss_ScanKeys,
                                 node->iss_NumScanKeys);
        node->iss_RuntimeKeysReady = true;
    }
    Index scanrelid = ((IndexScan *)node->plan)->scanrelid;
    if (estate->es_evTuple != nullptr && estate->es_evTuple[scanrelid - 1] != nullptr) {
        // Makes the recheck row available again. The index scan is not restarted, since IndexNext
        // does not reach it while such a row is set.
        estate->es_evTupleNull[scanrelid - 1] = false;
        return;
    }
    // Must follow the key evaluation above, so that the restarted scan gets the new arguments.
    index_rescan(node->iss_ScanDesc, node->iss_ScanKeys);
}

IndexScanState *ExecInitIndexScan(IndexScan *node, ExecutorState *estate)
{
    IndexScanState *indexstate = makeNode(IndexScanState);
    indexstate->plan = (Plan *)node;
    indexstate->state = estate;
    ExecAssignExprContext(estate, indexstate);
    indexstate->targetlist = (List *)ExecInitExpr((Expr *)node->targetlist, indexstate);
    indexstate->qual = (List *)ExecInitExpr((Expr *)node->qual, indexstate);
    indexstate->indexqualorig = (List *)ExecInitExpr((Expr *)node->indexqualorig, indexstate);
    ExecInitResultTupleSlot(estate, indexstate);
    ExecInitScanTupleSlot(estate, indexstate);
    indexstate->iss_RuntimeKeysReady = false;
    // The keys are built before index_beginscan, which takes their array and count. The extra
    // context is created only for run-time keys, whose values must outlive the per-row resets of
    // the node's main context.
    if (ExecIndexBuildScanKeys(indexstate, node->indexqual, node->indexstrategy,
                               node->indexsubtype, &indexstate->iss_RuntimeKeyInfo,
                               &indexstate->iss_ScanKeys, &indexstate->iss_NumScanKeys))
        indexstate->iss_RuntimeContext = CreateExprContext(estate);
    else
        indexstate->iss_RuntimeContext = nullptr;
    RangeTblEntry *rte = rt_fetch(node->scanrelid, estate->es_range_table);
    Relation currentRelation = heap_open(rte->relid, AccessShareLock);
    indexstate->currentRelation = currentRelation;
    indexstate->currentScanDesc = nullptr;
    ExecAssignScanType(indexstate, RelationGetDescr(currentRelation), false);
    indexstate->iss_RelationDesc = index_open(node->indexid);
    indexstate->iss_ScanDesc =
        index_beginscan(currentRelation, indexstate->iss_RelationDesc, estate->es_snapshot,
                        indexstate->iss_NumScanKeys, indexstate->iss_ScanKeys);
    ExecAssignResultTypeFromTL(indexstate);
    ExecAssignScanProjectionInfo(indexstate);
    return indexstate;
}

int ExecCountSlotsIndexScan(IndexScan *node)
{
    // The 2 covers the result and scan slots made in ExecInitIndexScan; the two numbers must
    // change together.
    return ExecCountSlotsNode(node->lefttree) + ExecCountSlotsNode(node->righttree) + 2;
}

void ExecEndIndexScan(IndexScanState *node)
{
    /* The expression contexts go with the executor state. */
    ExecClearTuple(node->resultSlot);
    // Emptying the slot drops its pin on a heap page before the scan and relations are closed.
    ExecClearTuple(node->scanSlot);
    // The scan uses both the index and the table, so it ends before either is closed.
    index_endscan(node->iss_ScanDesc);
    index_close(node->iss_RelationDesc);
    /* The lock is kept to transaction end. */
    heap_close(node->currentRelation, NoLock);
}

void ExecIndexMarkPos(IndexScanState *node)
{
    // Only the index position is saved, not the row in scanSlot; a merge join keeps the marked row
    // in a slot of its own.
    index_markpos(node->iss_ScanDesc);
}

void ExecIndexRestrPos(IndexScanState *node)
{
    // scanSlot keeps its present row after this; the next fetch continues from the restored
    // position.
    index_restrpos(node->iss_ScanDesc);
}
