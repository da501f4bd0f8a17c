/*
 * Function and operator calls in expressions, and set-returning functions.
 *
 * A FuncExprState looks its function up at its first evaluation (EXECUTE
 * privilege, argument limit, FmgrInfo kept in the per-query context).
 * The general call handles sets: value per call, with the call record
 * saved between calls while the function says more results follow; a
 * shut-down callback in the ExprContext forgets a set abandoned by a
 * rescan.  Once a call has shown that neither the function nor any
 * argument returns a set, the state switches to the fast call.
 *
 * Table functions (FROM-clause calls) run to completion into a tuple
 * store, in value-per-call or materialize mode.
 */
#include "server/access/heap/heapam.h"
#include "server/catalog/aclchk.h"
#include "server/catalog/catalog_oids.h"
#include "server/catalog/lsyscache.h"
#include "server/catalog/typcache.h"
#include "server/executor/execInternal.h"
#include "server/executor/sort/tuplestore.h"
#include "server/foundation/elog.h"
#include "server/foundation/fmgrprotos.h"
#include "server/foundation/memutils.h"
#include "server/foundation/miscadmin.h"
#include "server/foundation/palloc_typed.h"
#include "server/nodes/list.h"
#include "server/parser/parse_expr.h"
#include "server/types/numutils.h"


namespace zq_exec
{

void SetNotAccepted()
{
    ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                    errmsg("set-valued function called in context that cannot accept a set")));
    abort();
}

void init_fcache(Oid foid, FuncExprState *fcache, MemoryContext fcacheCxt)
{
    AclResult aclresult = zq_proc_aclcheck(foid, GetUserId(), ACL_EXECUTE);
    if (aclresult != ACLCHECK_OK)
        aclcheck_error(aclresult, ACL_KIND_PROC, get_func_name(foid));
    if (list_length(fcache->args) > FUNC_MAX_ARGS)
        ereport(ERROR, (errcode(ERRCODE_TOO_MANY_ARGUMENTS),
                        errmsg("cannot pass more than %d arguments to a function",
                               FUNC_MAX_ARGS)));
    fmgr_info_cxt(foid, fcache->func, fcacheCxt);
    fcache->func->fn_expr = (Node *)fcache->expr;
    fcache->setArgsValid = false;
    fcache->shutdown_reg = false;
}

ExprDoneCond ExecEvalFuncArgs(FunctionCallInfo fcinfo, List *argList, ExprContext *econtext)
{
    ExprDoneCond argIsDone = ExprSingleResult;
    int i = 0;
    ListCell *arg;
    foreach (arg, argList) {
        ExprDoneCond thisArgIsDone;
        fcinfo->arg[i] =
            ExecEvalExpr((ExprState *)lfirst(arg), econtext, &fcinfo->argnull[i], &thisArgIsDone);
        if (thisArgIsDone != ExprSingleResult) {
            if (argIsDone != ExprSingleResult)
                ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                                errmsg("functions and operators can take at most one set argument")));
            argIsDone = thisArgIsDone;
        }
        i++;
    }
    fcinfo->nargs = (int16)i;
    return argIsDone;
}

} // namespace zq_exec

using namespace zq_exec;

namespace
{

/* Forgets a set in progress when the ExprContext is rescanned or freed. */
void ShutdownFuncExpr(Datum arg)
{
    FuncExprState *fcache = (FuncExprState *)DatumGetPointer(arg);
    fcache->setArgsValid = false;
    fcache->shutdown_reg = false;
}

bool AnyArgNull(const FunctionCallInfoData *fcinfo)
{
    for (int i = 0; i < fcinfo->nargs; i++)
        if (fcinfo->argnull[i])
            return true;
    return false;
}

/* Keeps the call record for the next call of a set in progress. */
void SaveSetCall(FuncExprState *fcache, const FunctionCallInfoData *fcinfo, bool hasSetArg,
                 ExprContext *econtext)
{
    if (fcache->setArgs == nullptr)
        fcache->setArgs =
            MemoryContextAlloc_object<FunctionCallInfoData>(econtext->ecxt_per_query_memory);
    memcpy(fcache->setArgs, fcinfo, sizeof(FunctionCallInfoData));
    fcache->setHasSetArg = hasSetArg;
    fcache->setArgsValid = true;
    if (!fcache->shutdown_reg) {
        RegisterExprContextCallback(econtext, ShutdownFuncExpr, PointerGetDatum(fcache));
        fcache->shutdown_reg = true;
    }
}

/* The int4 comparisons a direct call computes in place. */
enum Int4Cmp { Int4CmpEq, Int4CmpNe, Int4CmpLt, Int4CmpLe, Int4CmpGt, Int4CmpGe };

/* A column or constant, read in place by ExecEvalPlain. */
bool IsPlainArg(const ExprState *argstate)
{
    const Node *expr = (const Node *)argstate->expr;
    return (IsA(expr, Var) && ((const Var *)expr)->varattno > 0) || IsA(expr, Const);
}

/* Evaluates one argument of a call known to involve no set. */
inline void EvalNoSetArg(ExprState *argstate, ExprContext *econtext, Datum *value, bool *isNull)
{
    if (!ExecEvalPlain(argstate, econtext, value, isNull))
        *value = ExecEvalExpr(argstate, econtext, isNull, nullptr);
}

/* Both int4 arguments of a strict two-argument call, each evaluated as the
 * general call evaluates it; false, with a null result, when either is
 * null. */
inline bool EvalInt4Args(ExprState *state, ExprContext *econtext, bool *isNull,
                         ExprDoneCond *isDone, int32 *a, int32 *b)
{
    FuncExprState *fcache = (FuncExprState *)state;
    if (isDone)
        *isDone = ExprSingleResult;
    Datum left = 0, right = 0;
    bool leftNull = true, rightNull = true;
    EvalNoSetArg((ExprState *)linitial(fcache->args), econtext, &left, &leftNull);
    EvalNoSetArg((ExprState *)lsecond(fcache->args), econtext, &right, &rightNull);
    *isNull = leftNull || rightNull;
    *a = DatumGetInt32(left);
    *b = DatumGetInt32(right);
    return !*isNull;
}

/*
 * A built-in int4 comparison of two columns or constants (a filter's usual
 * `column op constant`): the arguments read in place and compared without
 * a call record.  The comparison functions are strict, never fail and set
 * no result null, so the answer is the one the call would give.
 */
template <Int4Cmp Op>
Datum ExecEvalInt4Compare(ExprState *state, ExprContext *econtext, bool *isNull,
                          ExprDoneCond *isDone)
{
    int32 a, b;
    if (!EvalInt4Args(state, econtext, isNull, isDone, &a, &b))
        return (Datum)0;
    switch (Op) {
    case Int4CmpEq: return BoolGetDatum(a == b);
    case Int4CmpNe: return BoolGetDatum(a != b);
    case Int4CmpLt: return BoolGetDatum(a < b);
    case Int4CmpLe: return BoolGetDatum(a <= b);
    case Int4CmpGt: return BoolGetDatum(a > b);
    case Int4CmpGe: return BoolGetDatum(a >= b);
    }
    return (Datum)0;
}

/* The int4 arithmetic a direct call computes in place. */
enum Int4Arith { Int4Add, Int4Sub, Int4Mul, Int4Div, Int4Mod };

/*
 * A built-in int4 +, -, *, / or % (the select list's usual arithmetic):
 * both arguments evaluated as the general call evaluates them, then the
 * operator's own checked arithmetic done without a call record, so the
 * result and the errors (overflow, division by zero) are the call's.  The
 * functions are strict and never return null.
 */
template <Int4Arith Op>
Datum ExecEvalInt4Arith(ExprState *state, ExprContext *econtext, bool *isNull,
                        ExprDoneCond *isDone)
{
    check_stack_depth();
    int32 a, b;
    if (!EvalInt4Args(state, econtext, isNull, isDone, &a, &b))
        return (Datum)0;
    switch (Op) {
    case Int4Add: return Int32GetDatum(int_checked_add<int32>(a, b, int4_out_of_range));
    case Int4Sub: return Int32GetDatum(int_checked_sub<int32>(a, b, int4_out_of_range));
    case Int4Mul: return Int32GetDatum(int_checked_mul<int32>(a, b, int4_out_of_range));
    case Int4Div: return Int32GetDatum(int_checked_div<int32>(a, b, int4_out_of_range));
    case Int4Mod: return Int32GetDatum(int_checked_mod<int32>(a, b));
    }
    return (Datum)0;
}

const struct {
    ZQFunction fn;
    ExprStateEvalFunc eval;
} kInt4Arithmetic[] = {
    {int4pl, ExecEvalInt4Arith<Int4Add>},  {int4mi, ExecEvalInt4Arith<Int4Sub>},
    {int4mul, ExecEvalInt4Arith<Int4Mul>}, {int4div, ExecEvalInt4Arith<Int4Div>},
    {int4mod, ExecEvalInt4Arith<Int4Mod>},
};

/* The built-in comparison functions and their in-place evaluations. */
const struct {
    ZQFunction fn;
    ExprStateEvalFunc eval;
} kInt4Comparisons[] = {
    {int4eq, ExecEvalInt4Compare<Int4CmpEq>}, {int4ne, ExecEvalInt4Compare<Int4CmpNe>},
    {int4lt, ExecEvalInt4Compare<Int4CmpLt>}, {int4le, ExecEvalInt4Compare<Int4CmpLe>},
    {int4gt, ExecEvalInt4Compare<Int4CmpGt>}, {int4ge, ExecEvalInt4Compare<Int4CmpGe>},
};

/* The evaluation function of a call known to involve no set. */
ExprStateEvalFunc ChooseFastCall(FuncExprState *fcache)
{
    const FmgrInfo *func = fcache->func;
    if (func->fn_strict && list_length(fcache->args) == 2 &&
        IsPlainArg((ExprState *)linitial(fcache->args)) &&
        IsPlainArg((ExprState *)lsecond(fcache->args))) {
        for (const auto &cmp : kInt4Comparisons)
            if (func->fn_addr == cmp.fn)
                return cmp.eval;
    }
    if (func->fn_strict && list_length(fcache->args) == 2) {
        for (const auto &op : kInt4Arithmetic)
            if (func->fn_addr == op.fn)
                return op.eval;
    }
    return ExecMakeFunctionResultNoSets;
}

/* The general call of a set-returning function or with a set argument. */
Datum CallWithSets(FuncExprState *fcache, FunctionCallInfoData *fcinfo, bool hasSetArg,
                   ExprContext *econtext, bool *isNull, ExprDoneCond *isDone)
{
    SetResultInfo *rsinfo = (SetResultInfo *)fcinfo->resultinfo;
    for (;;) {
        Datum result = (Datum)0;
        bool callit = !(fcache->func->fn_strict && AnyArgNull(fcinfo));
        if (callit) {
            fcinfo->isnull = false;
            if (rsinfo != nullptr)
                rsinfo->isDone = ExprSingleResult;
            result = FunctionCallInvoke(fcinfo);
            *isNull = fcinfo->isnull;
            *isDone = rsinfo != nullptr ? (ExprDoneCond)rsinfo->isDone : ExprSingleResult;
        } else {
            result = (Datum)0;
            *isNull = true;
            *isDone = ExprEndResult;
        }
        if (*isDone != ExprEndResult) {
            if (fcache->func->fn_retset && *isDone == ExprMultipleResult)
                SaveSetCall(fcache, fcinfo, hasSetArg, econtext);
            /* A set argument means more results may follow regardless. */
            if (hasSetArg)
                *isDone = ExprMultipleResult;
            return result;
        }
        if (!hasSetArg)
            return result;
        /* The function is done with this argument value: take the next. */
        ExprDoneCond argDone = ExecEvalFuncArgs(fcinfo, fcache->args, econtext);
        if (argDone != ExprMultipleResult) {
            *isNull = true;
            *isDone = ExprEndResult;
            return (Datum)0;
        }
    }
}

} // namespace

Datum ExecMakeFunctionResult(ExprState *state, ExprContext *econtext, bool *isNull,
                             ExprDoneCond *isDone)
{
    FuncExprState *fcache = (FuncExprState *)state;
    FunctionCallInfoData fcinfo_data;
    FunctionCallInfoData *fcinfo = &fcinfo_data;
    SetResultInfo rsinfo;
    bool hasSetArg;
    check_stack_depth();

    if (fcache->setArgsValid) {
        memcpy(fcinfo, fcache->setArgs, sizeof(FunctionCallInfoData));
        hasSetArg = fcache->setHasSetArg;
        fcache->setArgsValid = false;
    } else {
        InitFunctionCallInfoData(*fcinfo, fcache->func, 0, nullptr, nullptr);
        ExprDoneCond argDone = ExecEvalFuncArgs(fcinfo, fcache->args, econtext);
        if (argDone == ExprEndResult) {
            /* An argument is an empty set: so is the result. */
            *isNull = true;
            if (isDone == nullptr)
                SetNotAccepted();
            *isDone = ExprEndResult;
            return (Datum)0;
        }
        hasSetArg = (argDone != ExprSingleResult);
    }

    if (fcache->func->fn_retset) {
        rsinfo.type = T_SetResultInfo;
        rsinfo.econtext = econtext;
        rsinfo.expectedDesc = nullptr;
        rsinfo.allowedModes = 1; /* value per call */
        rsinfo.returnMode = 1;
        rsinfo.isDone = ExprSingleResult;
        rsinfo.setResult = nullptr;
        rsinfo.setDesc = nullptr;
        fcinfo->resultinfo = (Node *)&rsinfo;
    } else {
        fcinfo->resultinfo = nullptr;
    }

    if (fcache->func->fn_retset || hasSetArg) {
        if (isDone == nullptr)
            SetNotAccepted();
        Datum result = CallWithSets(fcache, fcinfo, hasSetArg, econtext, isNull, isDone);
        /* The saved record must not point at this frame's rsinfo. */
        if (fcache->setArgsValid)
            fcache->setArgs->resultinfo = nullptr;
        return result;
    }

    /* No set anywhere: later evaluations take the fast call. */
    fcache->evalfunc = ChooseFastCall(fcache);
    if (isDone)
        *isDone = ExprSingleResult;
    if (fcache->func->fn_strict && AnyArgNull(fcinfo)) {
        *isNull = true;
        return (Datum)0;
    }
    fcinfo->isnull = false;
    Datum result = FunctionCallInvoke(fcinfo);
    *isNull = fcinfo->isnull;
    return result;
}

Datum ExecMakeFunctionResultNoSets(ExprState *state, ExprContext *econtext, bool *isNull,
                                   ExprDoneCond *isDone)
{
    FuncExprState *fcache = (FuncExprState *)state;
    FunctionCallInfoData fcinfo;
    check_stack_depth();
    if (isDone)
        *isDone = ExprSingleResult;
    InitFunctionCallInfoData(fcinfo, fcache->func, 0, nullptr, nullptr);
    int i = 0;
    bool anyNull = false;
    ListCell *arg;
    foreach (arg, fcache->args) {
        ExprState *argstate = (ExprState *)lfirst(arg);
        if (!ExecEvalPlain(argstate, econtext, &fcinfo.arg[i], &fcinfo.argnull[i]))
            fcinfo.arg[i] = ExecEvalExpr(argstate, econtext, &fcinfo.argnull[i], nullptr);
        anyNull |= fcinfo.argnull[i];
        i++;
    }
    fcinfo.nargs = (int16)i;
    if (anyNull && fcache->func->fn_strict) {
        *isNull = true;
        return (Datum)0;
    }
    Datum result = FunctionCallInvoke(&fcinfo);
    *isNull = fcinfo.isnull;
    return result;
}

Datum ExecEvalFunc(ExprState *state, ExprContext *econtext, bool *isNull, ExprDoneCond *isDone)
{
    FuncExprState *fcache = (FuncExprState *)state;
    init_fcache(((FuncExpr *)state->expr)->funcid, fcache, econtext->ecxt_per_query_memory);
    fcache->evalfunc = ExecMakeFunctionResult;
    return ExecMakeFunctionResult(state, econtext, isNull, isDone);
}

Datum ExecEvalOper(ExprState *state, ExprContext *econtext, bool *isNull, ExprDoneCond *isDone)
{
    FuncExprState *fcache = (FuncExprState *)state;
    init_fcache(((OpExpr *)state->expr)->opfuncid, fcache, econtext->ecxt_per_query_memory);
    fcache->evalfunc = ExecMakeFunctionResult;
    return ExecMakeFunctionResult(state, econtext, isNull, isDone);
}

/* ---- table functions ---- */

namespace
{

/* The store and descriptor of a value-per-call table function, made at
 * its first row in the per-query context. */
void BeginTableFunctionStore(SetResultInfo *rsinfo, ExprContext *econtext, bool returnsTuple,
                             Datum result, Oid funcrettype)
{
    MemoryContext old = MemoryContextSwitchTo(econtext->ecxt_per_query_memory);
    TupleDesc tupdesc;
    if (returnsTuple) {
        HeapTupleHeader td = (HeapTupleHeader)ZQ_DETOAST_DATUM(result);
        tupdesc = CreateTupleDescCopy(lookup_rowtype_tupdesc(HeapTupleHeaderGetTypeId(td),
                                                             HeapTupleHeaderGetTypMod(td)));
    } else {
        tupdesc = CreateTemplateTupleDesc(1, false);
        TupleDescInitEntry(tupdesc, 1, "column", funcrettype, -1, 0);
    }
    rsinfo->setDesc = tupdesc;
    rsinfo->setResult = tuplestore_begin_heap(true, false, work_mem);
    MemoryContextSwitchTo(old);
}

/* Appends one row of a value-per-call table function to its store.  The
 * row is formed in the per-tuple memory, which the next call resets; the
 * store keeps its copy in the per-query memory. */
void AppendTableFunctionRow(SetResultInfo *rsinfo, ExprContext *econtext, bool returnsTuple,
                            Datum result, bool isNull)
{
    MemoryContext old = MemoryContextSwitchTo(econtext->ecxt_per_tuple_memory);
    HeapTupleData tmptup;
    HeapTuple tuple;
    if (returnsTuple) {
        TupleOverValue((HeapTupleHeader)ZQ_DETOAST_DATUM(result), &tmptup);
        tuple = &tmptup;
    } else
        tuple = heap_form_tuple((TupleDesc)rsinfo->setDesc, &result, &isNull);
    MemoryContextSwitchTo(econtext->ecxt_per_query_memory);
    tuplestore_puttuple((TuplestoreState *)rsinfo->setResult, tuple);
    MemoryContextSwitchTo(old);
}

} // namespace

void BeginTableFunctionCall(TableFunctionCall *call, ExprState *funcexpr, ExprContext *econtext,
                            TupleDesc expectedDesc)
{
    call->funcexpr = funcexpr;
    call->econtext = econtext;
    call->expectedDesc = expectedDesc;
    call->funcrettype = exprType((Node *)funcexpr->expr);
    call->returnsTuple = call->funcrettype == RECORDOID || get_typtype(call->funcrettype) == 'c';
    call->returnsSet = false;
    call->direct = false;
    call->noCall = false;
    call->first = true;
    SetResultInfo &rsinfo = call->rsinfo;
    rsinfo.type = T_SetResultInfo;
    rsinfo.econtext = econtext;
    rsinfo.expectedDesc = expectedDesc;
    rsinfo.allowedModes = 1 | 2; /* value per call, materialize */
    rsinfo.returnMode = 1;
    rsinfo.isDone = ExprSingleResult;
    rsinfo.setResult = nullptr;
    rsinfo.setDesc = nullptr;

    if (funcexpr != nullptr && IsA(funcexpr, FuncExprState) && IsA(funcexpr->expr, FuncExpr)) {
        FuncExprState *fcache = (FuncExprState *)funcexpr;
        call->direct = true;
        if (fcache->func->fn_oid == InvalidOid)
            init_fcache(((FuncExpr *)fcache->expr)->funcid, fcache,
                        econtext->ecxt_per_query_memory);
        call->returnsSet = fcache->func->fn_retset;
        InitFunctionCallInfoData(call->fcinfo, fcache->func, 0, nullptr, (Node *)&call->rsinfo);
        if (ExecEvalFuncArgs(&call->fcinfo, fcache->args, econtext) != ExprSingleResult)
            SetNotAccepted();
        call->noCall = fcache->func->fn_strict && AnyArgNull(&call->fcinfo);
    }
}

TableFunctionStep TableFunctionNext(TableFunctionCall *call, Datum *result, bool *isNull)
{
    bool first = call->first;
    call->first = false;
    SetResultInfo &rsinfo = call->rsinfo;
    ExprDoneCond isDone;
    if (call->direct) {
        call->fcinfo.isnull = false;
        rsinfo.isDone = ExprSingleResult;
        *result = FunctionCallInvoke(&call->fcinfo);
        *isNull = call->fcinfo.isnull;
        isDone = (ExprDoneCond)rsinfo.isDone;
    } else {
        *result = ExecEvalExpr(call->funcexpr, call->econtext, isNull, &isDone);
    }

    if (rsinfo.returnMode == 1) {
        if (isDone == ExprEndResult)
            return TableFunctionEnd;
        if (call->returnsTuple && *isNull) {
            if (!call->returnsSet)
                return TableFunctionEnd;
            ereport(ERROR, (errcode(ERRCODE_NULL_VALUE_NOT_ALLOWED),
                            errmsg("function returning set of rows cannot return null value")));
        }
        return isDone == ExprMultipleResult ? TableFunctionRow : TableFunctionLastRow;
    }
    if (rsinfo.returnMode == 2) {
        if (!first || rsinfo.isDone != ExprSingleResult)
            ereport(ERROR, (errcode(ERRCODE_E_R_I_E_SRF_PROTOCOL_VIOLATED),
                            errmsg("table-function protocol for materialize mode was not followed")));
        return TableFunctionStored;
    }
    ereport(ERROR, (errcode(ERRCODE_E_R_I_E_SRF_PROTOCOL_VIOLATED),
                    errmsg("unrecognized table-function returnMode: %d", rsinfo.returnMode)));
    return TableFunctionEnd;
}

TuplestoreState *FinishTableFunctionResult(TableFunctionCall *call, TupleDesc *returnDesc)
{
    MemoryContext callerContext = CurrentMemoryContext;
    ExprContext *econtext = call->econtext;
    SetResultInfo &rsinfo = call->rsinfo;

    MemoryContextSwitchTo(econtext->ecxt_per_tuple_memory);
    while (!call->noCall) {
        /* A set can be long: a cancel must not wait until it is all stored. */
        CHECK_FOR_INTERRUPTS();
        ResetExprContext(econtext);
        Datum result;
        bool isNull;
        TableFunctionStep step = TableFunctionNext(call, &result, &isNull);
        if (step == TableFunctionEnd || step == TableFunctionStored)
            break;
        if (rsinfo.setResult == nullptr)
            BeginTableFunctionStore(&rsinfo, econtext, call->returnsTuple, result,
                                    call->funcrettype);
        AppendTableFunctionRow(&rsinfo, econtext, call->returnsTuple, result, isNull);
        if (step == TableFunctionLastRow)
            break;
    }

    if (rsinfo.setResult == nullptr) {
        MemoryContextSwitchTo(econtext->ecxt_per_query_memory);
        rsinfo.setResult = tuplestore_begin_heap(true, false, work_mem);
        if (!call->returnsSet) {
            /* A non-set function gives exactly one row, all null here. */
            TupleDesc expectedDesc = call->expectedDesc;
            int natts = expectedDesc->natts;
            MemoryContextSwitchTo(econtext->ecxt_per_tuple_memory);
            Datum *nulldatums = palloc0_array(Datum, Max(natts, 1));
            bool *nullflags = palloc_array(bool, Max(natts, 1));
            memset(nullflags, true, Max(natts, 1) * sizeof(bool));
            HeapTuple tuple = heap_form_tuple(expectedDesc, nulldatums, nullflags);
            MemoryContextSwitchTo(econtext->ecxt_per_query_memory);
            tuplestore_puttuple((TuplestoreState *)rsinfo.setResult, tuple);
        }
    }
    MemoryContextSwitchTo(callerContext);
    *returnDesc = (TupleDesc)rsinfo.setDesc;
    return (TuplestoreState *)rsinfo.setResult;
}

TuplestoreState *ExecMakeTableFunctionResult(ExprState *funcexpr, ExprContext *econtext,
                                             TupleDesc expectedDesc, TupleDesc *returnDesc)
{
    TableFunctionCall call;
    BeginTableFunctionCall(&call, funcexpr, econtext, expectedDesc);
    return FinishTableFunctionResult(&call, returnDesc);
}
