/*
 * The FunctionScan node.  The function runs to completion into a tuple
 * store on the first fetch; rows are then read from the store in either
 * direction.  The row type comes from the function's declared result (a
 * composite type, a scalar as one column, or the query's column definition
 * list for a record); when the function tells the shape of the rows it
 * actually returned, tupledesc_match checks it against that row type.
 * Invariant: tupleStore is null until the first fetch, and again after a
 * rescan with changed parameters (the function is then called again).
 *
 * When nothing could tell the difference, the rows skip the store: each
 * fetch calls the function once (streamCall; see can_stream).
 */
#include "server/executor/nodeFunctionscan.h"

#include "server/access/common/tupdesc.h"
#include "server/executor/executor.h"
#include "server/executor/sort/tuplestore.h"
#include "server/executor/tuptable.h"
#include "server/foundation/elog.h"
#include "server/executor/funcapi.h"
#include "server/catalog/lsyscache.h"
#include "server/foundation/palloc_typed.h"
#include "server/nodes/list.h"
#include "server/nodes/value.h"
#include "server/parser/parsetree.h"
#include "server/types/format_type.h"

/* ERROR 42804 unless the returned row shape is the expected one. */
static void tupledesc_match(TupleDesc dst_tupdesc, TupleDesc src_tupdesc)
{
    if (dst_tupdesc->natts != src_tupdesc->natts)
        ereport(ERROR, (errcode(ERRCODE_DATATYPE_MISMATCH),
                        errmsg("function return row and query-specified return row do not match"),
                        errdetail("Returned row contains %d attributes, but query expects %d.",
                                  src_tupdesc->natts, dst_tupdesc->natts)));
    for (int i = 0; i < dst_tupdesc->natts; i++) {
        Form_zq_attribute dattr = dst_tupdesc->attrs[i];
        Form_zq_attribute sattr = src_tupdesc->attrs[i];
        if (dattr->atttypid == sattr->atttypid)
            continue;
        if (!dattr->attisdropped)
            ereport(ERROR,
                    (errcode(ERRCODE_DATATYPE_MISMATCH),
                     errmsg("function return row and query-specified return row do not match"),
                     errdetail("Returned type %s at ordinal position %d, but query expects %s.",
                               format_type_be(sattr->atttypid), i + 1,
                               format_type_be(dattr->atttypid))));
        if (dattr->attlen != sattr->attlen || dattr->attalign != sattr->attalign)
            ereport(ERROR,
                    (errcode(ERRCODE_DATATYPE_MISMATCH),
                     errmsg("function return row and query-specified return row do not match"),
                     errdetail("Physical storage mismatch on dropped attribute at ordinal position %d.",
                               i + 1)));
    }
}

/*
 * Whether the call's rows can go to the caller one per fetch instead of
 * through the store: the scan is the whole plan of a statement that
 * changes a table (so it is fetched forward once, never rescanned or
 * marked), and the function is a built-in immutable one returning a set of
 * scalars.  Such a function reads no table and has no effect between its
 * calls, and reports its errors at its first call, so calling it between
 * the changes gives the same rows, effects and errors as calling it to the
 * end first.
 */
static bool can_stream(const FunctionScanState *node, const TableFunctionCall *call)
{
    const ExecutorState *estate = node->state;
    if (estate->es_topPlan != node->plan || estate->es_num_result_relations == 0)
        return false;
    if (!call->direct || !call->returnsSet || call->returnsTuple)
        return false;
    const FmgrInfo *func = ((const FuncExprState *)call->funcexpr)->func;
    return fmgr_calls_builtin(func) && func_volatile(func->fn_oid) == 'i';
}

/* The first fetch: the call begins; unless its rows are streamed, the
 * function runs to the end of them into the store. */
static void start_function(FunctionScanState *node)
{
    ExprContext *econtext = node->exprContext;
    TableFunctionCall *call =
        MemoryContextAlloc_object<TableFunctionCall>(econtext->ecxt_per_query_memory);
    BeginTableFunctionCall(call, node->funcExpr, econtext, node->resultDesc);
    if (can_stream(node, call)) {
        node->streamCall = call;
        node->streamDone = call->noCall;
        return;
    }
    TupleDesc funcTupdesc = nullptr;
    node->tupleStore = FinishTableFunctionResult(call, &funcTupdesc);
    pfree(call);
    if (funcTupdesc != nullptr)
        tupledesc_match(node->resultDesc, funcTupdesc);
}

/* The next streamed row: the function's value as a virtual row, a
 * by-reference one in the per-tuple memory (reset here, as the scan loop
 * does not when there is no qual or projection). */
static TupleTableSlot *StreamedNext(FunctionScanState *node)
{
    TupleTableSlot *slot = node->scanSlot;
    if (node->streamDone)
        return ExecClearTuple(slot);
    ExprContext *econtext = node->exprContext;
    ResetExprContext(econtext);
    MemoryContext old = MemoryContextSwitchTo(econtext->ecxt_per_tuple_memory);
    Datum value;
    bool isNull;
    TableFunctionStep step = TableFunctionNext(node->streamCall, &value, &isNull);
    MemoryContextSwitchTo(old);
    if (step == TableFunctionStored) {
        /* It chose to return its rows all at once: read them as stored. */
        TableFunctionCall *call = node->streamCall;
        node->streamCall = nullptr;
        node->tupleStore = (TuplestoreState *)call->rsinfo.setResult;
        if (call->rsinfo.setDesc != nullptr)
            tupledesc_match(node->resultDesc, (TupleDesc)call->rsinfo.setDesc);
        pfree(call);
        return nullptr;
    }
    if (step != TableFunctionRow)
        node->streamDone = true;
    ExecClearTuple(slot);
    if (step == TableFunctionEnd)
        return slot;
    slot->values[0] = value;
    slot->isnull[0] = isNull;
    return ExecStoreVirtualTuple(slot);
}

static TupleTableSlot *FunctionNext(ScanState *scan)
{
    FunctionScanState *node = (FunctionScanState *)scan;
    bool forward = node->state->es_direction == ForwardScanDirection;
    if (node->tupleStore == nullptr) {
        if (node->streamCall == nullptr)
            start_function(node);
        if (node->streamCall != nullptr) {
            Assert(forward);
            TupleTableSlot *slot = StreamedNext(node);
            if (slot != nullptr)
                return slot;
        }
    }
    TupleTableSlot *slot = node->scanSlot;
    bool should_free;
    HeapTuple heapTuple = tuplestore_gettuple(node->tupleStore, forward, &should_free);
    if (heapTuple == nullptr)
        return ExecClearTuple(slot);
    return ExecStoreTuple(heapTuple, slot, InvalidBuffer, should_free);
}

TupleTableSlot *ExecFunctionScan(FunctionScanState *node)
{
    return ExecScan(node, FunctionNext);
}

/* The row type of the function's result for this range-table entry. */
static TupleDesc FunctionResultDesc(RangeTblEntry *rte)
{
    Oid funcrettype;
    TupleDesc tupdesc = nullptr;
    TypeFuncClass functypclass = get_expr_result_type(rte->funcexpr, &funcrettype, &tupdesc);
    switch (functypclass) {
    case TypeFuncComposite:
        Assert(tupdesc != nullptr);
        return CreateTupleDescCopy(tupdesc);
    case TypeFuncScalar: {
        const char *attname = strVal(linitial(rte->eref->colnames));
        tupdesc = CreateTemplateTupleDesc(1, false);
        TupleDescInitEntry(tupdesc, 1, attname, funcrettype, -1, 0);
        return tupdesc;
    }
    case TypeFuncRecord:
        /* The column definition list carries the OIDs analysis resolved. */
        return BuildDescForRelation(rte->coldeflist);
    default: elog(ERROR, "function in FROM has unsupported return type");
    }
    return nullptr;
}

FunctionScanState *ExecInitFunctionScan(FunctionScan *node, ExecutorState *estate)
{
    Assert(node->lefttree == nullptr && node->righttree == nullptr);
    FunctionScanState *scanstate = makeNode(FunctionScanState);
    scanstate->plan = (Plan *)node;
    scanstate->state = estate;
    ExecAssignExprContext(estate, scanstate);
    ExecInitResultTupleSlot(estate, scanstate);
    ExecInitScanTupleSlot(estate, scanstate);
    RangeTblEntry *rte = rt_fetch(node->scanrelid, estate->es_range_table);
    Assert(rte->rtekind == RTE_FUNCTION);
    TupleDesc tupdesc = BlessTupleDesc(FunctionResultDesc(rte));
    scanstate->resultDesc = tupdesc;
    ExecAssignScanType(scanstate, tupdesc, false);
    scanstate->targetlist = (List *)ExecInitExpr((Expr *)node->targetlist, scanstate);
    scanstate->qual = (List *)ExecInitExpr((Expr *)node->qual, scanstate);
    scanstate->funcExpr = ExecInitExpr((Expr *)rte->funcexpr, scanstate);
    scanstate->tupleStore = nullptr;
    scanstate->streamCall = nullptr;
    scanstate->streamDone = false;
    ExecAssignResultTypeFromTL(scanstate);
    ExecAssignScanProjectionInfo(scanstate);
    return scanstate;
}

int ExecCountSlotsFunctionScan(FunctionScan *node)
{
    return ExecCountSlotsNode(node->lefttree) + ExecCountSlotsNode(node->righttree) + 2;
}

void ExecEndFunctionScan(FunctionScanState *node)
{
    ExecFreeExprContext(node);
    ExecClearTuple(node->resultSlot);
    ExecClearTuple(node->scanSlot);
    if (node->tupleStore != nullptr)
        tuplestore_end(node->tupleStore);
    node->tupleStore = nullptr;
    node->streamCall = nullptr; /* in the per-query memory */
}

void ExecFunctionReScan(FunctionScanState *node, ExprContext *)
{
    /* A streamed scan is a whole plan, which is never scanned again. */
    Assert(node->streamCall == nullptr);
    ExecClearTuple(node->resultSlot);
    if (node->tupleStore == nullptr)
        return;
    if (node->chgParam != nullptr) {
        /* New arguments: call the function again. */
        tuplestore_end(node->tupleStore);
        node->tupleStore = nullptr;
    } else {
        tuplestore_rescan(node->tupleStore);
    }
}

void ExecFunctionMarkPos(FunctionScanState *node)
{
    if (node->tupleStore != nullptr)
        tuplestore_markpos(node->tupleStore);
}

void ExecFunctionRestrPos(FunctionScanState *node)
{
    if (node->tupleStore != nullptr)
        tuplestore_restorepos(node->tupleStore);
}
