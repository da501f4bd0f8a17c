/*
 * Expression states: building (ExecInitExpr) and evaluation.
 *
 * Planned expression trees are never interpreted directly: ExecInitExpr
 * builds a parallel tree of states, each holding the evaluation function
 * of its node kind and whatever look-ups it caches (function information
 * at the first call, row descriptors re-looked up only when the type
 * changes, comparison functions).  Evaluators allocate their results in
 * the current (per-tuple) memory context; the caller resets it per row.
 *
 * The done flag: a caller that passes none cannot accept a set, and an
 * expression that would return one raises 0A000.  Function and operator
 * calls are in execCall.cpp.
 */
#include "server/executor/executor.h"

#include "server/access/htup.h"
#include "server/catalog/catalog_oids.h"
#include "server/catalog/lsyscache.h"
#include "server/catalog/typcache.h"
#include "server/commands/typecmds.h"
#include "server/executor/execInternal.h"
#include "server/executor/nodeSubplan.h"
#include "server/foundation/elog.h"
#include "server/foundation/memutils.h"
#include "server/foundation/miscadmin.h"
#include "server/nodes/list.h"
#include "server/nodes/makefuncs.h"
#include "server/nodes/nodeFuncs.h"
#include "server/optimizer/clauses.h"
#include "server/parser/parse_expr.h"
#include "server/types/format_type.h"

using namespace zq_exec;

// Wraps a composite datum in a HeapTupleData so that heap_getattr and heap_deform_tuple can read
// it. Nothing is copied: tmptup points into the value, so it can be used only while that value
// stays in memory. The row id and table id are set to invalid because a composite value has no
// place in a table.
void zq_exec::TupleOverValue(HeapTupleHeader tuple, HeapTupleData *tmptup)
{
    tmptup->t_len = (uint32)HeapTupleHeaderGetDatumLength(tuple);
    ItemPointerSetInvalid(&tmptup->t_self);
    tmptup->t_tableOid = InvalidOid;
    tmptup->t_data = tuple;
}

// Run-time guard for code that reads or writes a column by number. The expression was built
// against a row type as it stood then, while the descriptor shows it as it is now; a dropped or
// retyped column would otherwise make a datum be read as the wrong type. attnum is 1-based and
// must be a user column.
void ExecCheckColumnType(TupleDesc tupdesc, AttrNumber attnum, Oid type)
{
    Assert(attnum > 0);
    // The range test has to come first, because attrs has no entry to look at for a number beyond
    // natts.
    if (attnum > tupdesc->natts || tupdesc->attrs[attnum - 1]->attisdropped)
        ereport(ERROR, (errcode(ERRCODE_UNDEFINED_COLUMN),
                        errmsg("attribute %d of type %s has been dropped", attnum,
                               format_type_be(tupdesc->tdtypeid))));
    Oid stored = tupdesc->attrs[attnum - 1]->atttypid;
    if (stored != type)
        ereport(ERROR, (errcode(ERRCODE_DATATYPE_MISMATCH),
                        errmsg("attribute %d of type %s has wrong type", attnum,
                               format_type_be(tupdesc->tdtypeid)),
                        errdetail("Table has type %s, but query expects %s.",
                                  format_type_be(stored), format_type_be(type))));
}

namespace
{

/* ---- variables, constants, parameters ---- */

Datum ExecEvalVar(ExprState *exprstate, ExprContext *econtext, bool *isNull, ExprDoneCond *isDone)
{
    // ExecInitExpr picks this evaluator only for a nonzero varattno. Negative numbers fail the
    // attnum > 0 test below and so go through slot_getattr, as do columns not yet extracted.
    const Var *variable = (const Var *)exprstate->expr;
    if (isDone)
        *isDone = ExprSingleResult;
    TupleTableSlot *slot = ExecVarSlot(variable, econtext);
    AttrNumber attnum = variable->varattno;
    /* Columns already taken apart are read in place (the common case once
     * one Var of the row ran); the rest goes through slot_getattr. */
    if (attnum > 0 && attnum <= slot->nvalid) {
        *isNull = slot->isnull[attnum - 1];
        // nvalid counts the leading columns already extracted: with nvalid 4, columns 1 to 4 are
        // read from array positions 0 to 3, while column 5 takes the slower path.
        return slot->values[attnum - 1];
    }
    return slot_getattr(slot, attnum, isNull);
}

// Builds a composite datum from the whole current row, for a Var with varattno 0. Unlike
// ExecEvalVar it does not choose a slot from the Var but reads the scan tuple. The result is never
// null itself, even when its columns all are.
Datum ExecEvalWholeRowVar(ExprState *exprstate, ExprContext *econtext, bool *isNull,
                          ExprDoneCond *isDone)
{
    const Var *variable = (const Var *)exprstate->expr;
    TupleTableSlot *slot = econtext->ecxt_scantuple;
    if (isDone)
        *isDone = ExprSingleResult;
    *isNull = false;
    HeapTuple tuple = ExecFetchSlotTuple(slot);
    Oid typeId = variable->vartype;
    int32 typmod = variable->vartypmod;
    // A Var declared as plain RECORD says nothing about its columns, so the type identity is taken
    // from the slot's descriptor. An anonymous descriptor without a type modifier is given one
    // first, so that whoever receives the datum can look the descriptor up again from the ids in
    // its header.
    if (typeId == RECORDOID) {
        TupleDesc tupdesc = slot->tupleDesc;
        if (tupdesc->tdtypeid == RECORDOID && tupdesc->tdtypmod < 0)
            assign_record_type_typmod(tupdesc);
        typeId = tupdesc->tdtypeid;
        typmod = tupdesc->tdtypmod;
    }
    return heap_copy_tuple_as_datum(tuple, typeId, typmod);
}

// Returns the datum held in the plan node itself, not a copy, so a by-reference constant must not
// be modified by whoever receives it.
Datum ExecEvalConst(ExprState *exprstate, ExprContext *, bool *isNull, ExprDoneCond *isDone)
{
    const Const *con = (const Const *)exprstate->expr;
    if (isDone)
        *isDone = ExprSingleResult;
    *isNull = con->constisnull;
    return con->constvalue;
}

// Reads a parameter from one of two places: the executor's own array, indexed by paramid, for
// PARAM_EXEC, or the parameter list of the context for the other kinds.
Datum ExecEvalParam(ExprState *exprstate, ExprContext *econtext, bool *isNull,
                    ExprDoneCond *isDone)
{
    const Param *expression = (const Param *)exprstate->expr;
    if (isDone)
        *isDone = ExprSingleResult;
    // Internal parameters are computed lazily. A non-null execPlan means the init plan has not run
    // yet for this value, so the first reader runs it and later readers find the stored value.
    if (expression->paramkind == PARAM_EXEC) {
        ExecParamValue *prm = &econtext->ecxt_param_exec_vals[expression->paramid];
        if (prm->execPlan != nullptr) {
            /* The init plan fills the entry and clears execPlan. */
            ExecSetParamPlan((SubPlanState *)prm->execPlan, econtext);
            Assert(prm->execPlan == nullptr);
        }
        *isNull = prm->isnull;
        return prm->value;
    }
    // The entry is used below without a null test, so this relies on lookupParam not returning
    // null here.
    ParamListInfo paramInfo =
        lookupParam(econtext->ecxt_param_list_info, expression->paramkind,
                    expression->paramname, expression->paramid, false);
    *isNull = paramInfo->isnull;
    return paramInfo->value;
}

// Reads the test value that an enclosing evaluator left in the context. Three evaluators place one
// there: ExecEvalCase for its operand, ExecEvalFieldStore for the old field value, and
// ExecEvalOrSharedOperand for the common left operand. Each saves the previous value and puts it
// back, so nested uses do not disturb each other.
Datum ExecEvalCaseTestExpr(ExprState *, ExprContext *econtext, bool *isNull,
                           ExprDoneCond *isDone)
{
    if (isDone)
        *isDone = ExprSingleResult;
    *isNull = econtext->caseValue_isNull;
    return econtext->caseValue_datum;
}

// Stands for the value under test inside a domain's check expression. ExecEvalCoerceToDomain sets
// it just before it runs the check.
Datum ExecEvalCoerceToDomainValue(ExprState *, ExprContext *econtext, bool *isNull,
                                  ExprDoneCond *isDone)
{
    if (isDone)
        *isDone = ExprSingleResult;
    *isNull = econtext->domainValue_isNull;
    return econtext->domainValue_datum;
}

// Does no aggregation: it fetches a finished result by aggno from arrays that must have been
// filled before the expression runs. InitAggref enters the state in the Agg node's list but does
// not set aggno, so the number has to be assigned between building and the first evaluation.
Datum ExecEvalAggref(ExprState *exprstate, ExprContext *econtext, bool *isNull,
                     ExprDoneCond *isDone)
{
    AggrefExprState *aggref = (AggrefExprState *)exprstate;
    if (isDone)
        *isDone = ExprSingleResult;
    // A context without these arrays does not belong to an aggregation, and aggno would index
    // nothing.
    if (econtext->ecxt_aggvalues == nullptr)
        elog(ERROR, "no aggregates in this expression context");
    *isNull = econtext->ecxt_aggnulls[aggref->aggno];
    return econtext->ecxt_aggvalues[aggref->aggno];
}

/* ---- boolean operators ---- */

Datum ExecEvalNot(ExprState *exprstate, ExprContext *econtext, bool *isNull,
                  ExprDoneCond *isDone)
{
    if (isDone)
        *isDone = ExprSingleResult;
    ExprState *clause = (ExprState *)linitial(((BoolExprState *)exprstate)->args);
    Datum expr_value = ExecEvalExpr(clause, econtext, isNull, nullptr);
    // NOT of null is null: the flag is already set by the operand, so the datum that goes with it
    // has no meaning.
    if (*isNull)
        return expr_value;
    return BoolGetDatum(!DatumGetBool(expr_value));
}

/* AND and OR over the operands from first on: stop at the deciding value;
 * else null when any was null. */
Datum EvalAndOrFrom(ListCell *first, ExprContext *econtext, bool *isNull, bool deciding)
{
    // A null does not end the scan, because a later operand may still decide. With deciding true
    // (OR), the operands false, null, true give true, while false, null give null. With deciding
    // false (AND), true, null, false give false. If no operand is null or deciding, or the list is
    // empty, the result is the opposite of deciding.
    bool AnyNull = false;
    for (ListCell *clause = first; clause != nullptr; clause = lnext(clause)) {
        Datum clause_value =
            ExecEvalExpr((ExprState *)lfirst(clause), econtext, isNull, nullptr);
        if (*isNull)
            AnyNull = true;
        else if (DatumGetBool(clause_value) == deciding)
            return clause_value;
    }
    *isNull = AnyNull;
    return BoolGetDatum(!deciding);
}

// Runs the whole operand list. ExecEvalOrSharedOperand calls EvalAndOrFrom directly instead,
// because its first list element is not an operand of the OR.
Datum EvalAndOr(ExprState *exprstate, ExprContext *econtext, bool *isNull, bool deciding)
{
    return EvalAndOrFrom(list_head(((BoolExprState *)exprstate)->args), econtext, isNull, deciding);
}

/*
 * An OR whose every arm compares the same expression (x = 'a' OR x = 'b'
 * ...; SharedLeftOperand): the first operand state is that expression,
 * evaluated once and handed to the arms, whose left operand reads it as
 * the CASE test value does.  The arms then run as in any OR.
 */
Datum ExecEvalOrSharedOperand(ExprState *exprstate, ExprContext *econtext, bool *isNull,
                              ExprDoneCond *isDone)
{
    if (isDone)
        *isDone = ExprSingleResult;
    List *args = ((BoolExprState *)exprstate)->args;
    // The outer test value is saved before the operand's result overwrites it. An OR inside a WHEN
    // condition would otherwise destroy the value that the following WHEN conditions compare with.
    Datum save_datum = econtext->caseValue_datum;
    bool save_isNull = econtext->caseValue_isNull;
    econtext->caseValue_datum = ExecEvalExpr((ExprState *)linitial(args), econtext,
                                             &econtext->caseValue_isNull, nullptr);
    /* isNull may be the CASE test value's own flag (an OR as a CASE
     * operand): set it after the test value is back. */
    bool resultIsNull;
    // The arms begin at the second element; InitOrSharedOperand puts the shared operand in front
    // of them. A null shared operand still goes to the arms, and their operators decide what it
    // yields.
    Datum result = EvalAndOrFrom(lnext(list_head(args)), econtext, &resultIsNull, true);
    econtext->caseValue_datum = save_datum;
    econtext->caseValue_isNull = save_isNull;
    *isNull = resultIsNull;
    return result;
}

Datum ExecEvalOr(ExprState *exprstate, ExprContext *econtext, bool *isNull, ExprDoneCond *isDone)
{
    if (isDone)
        *isDone = ExprSingleResult;
    return EvalAndOr(exprstate, econtext, isNull, true);
}

Datum ExecEvalAnd(ExprState *exprstate, ExprContext *econtext, bool *isNull,
                  ExprDoneCond *isDone)
{
    if (isDone)
        *isDone = ExprSingleResult;
    return EvalAndOr(exprstate, econtext, isNull, false);
}

/* ---- CASE, COALESCE, GREATEST/LEAST ---- */

Datum ExecEvalCase(ExprState *exprstate, ExprContext *econtext, bool *isNull,
                   ExprDoneCond *isDone)
{
    // Serves both forms of CASE. With an operand, its value is placed in the context once and the
    // conditions read it through ExecEvalCaseTestExpr; without one, the conditions stand alone.
    // Conditions run in order up to the first that is true, and a null condition counts as not
    // true. Only the chosen result is evaluated, so an expression in a branch not taken cannot
    // raise an error.
    CaseExprState *caseExpr = (CaseExprState *)exprstate;
    Datum save_datum = econtext->caseValue_datum;
    bool save_isNull = econtext->caseValue_isNull;
    if (caseExpr->arg != nullptr)
        econtext->caseValue_datum = ExecEvalExpr(caseExpr->arg, econtext,
                                                 &econtext->caseValue_isNull, nullptr);
    ListCell *clause;
    foreach (clause, caseExpr->args) {
        CaseWhenState *wclause = (CaseWhenState *)lfirst(clause);
        bool clause_isNull;
        Datum clause_value = ExecEvalExpr(wclause->cond, econtext, &clause_isNull, nullptr);
        if (DatumGetBool(clause_value) && !clause_isNull) {
            // The outer test value comes back before the result is evaluated, for two reasons. The
            // result belongs to the surrounding expression and may itself refer to the outer test
            // value. And isNull may point at econtext->caseValue_isNull, when this CASE is the
            // operand of another, so restoring afterwards would overwrite the flag just returned.
            econtext->caseValue_datum = save_datum;
            econtext->caseValue_isNull = save_isNull;
            // isDone is handed on, so a result branch may return a set, whereas the operand and
            // the conditions are evaluated without it and may not.
            return ExecEvalExpr(wclause->result, econtext, isNull, isDone);
        }
    }
    econtext->caseValue_datum = save_datum;
    econtext->caseValue_isNull = save_isNull;
    // No condition held. Without an ELSE the build step leaves defresult null, and the CASE yields
    // a null.
    if (caseExpr->defresult != nullptr)
        return ExecEvalExpr(caseExpr->defresult, econtext, isNull, isDone);
    if (isDone)
        *isDone = ExprSingleResult;
    *isNull = true;
    return (Datum)0;
}

Datum ExecEvalCoalesce(ExprState *exprstate, ExprContext *econtext, bool *isNull,
                       ExprDoneCond *isDone)
{
    if (isDone)
        *isDone = ExprSingleResult;
    ListCell *arg;
    // Arguments after the first non-null one are not evaluated, so their side effects and errors
    // do not occur.
    foreach (arg, ((CoalesceExprState *)exprstate)->args) {
        Datum value = ExecEvalExpr((ExprState *)lfirst(arg), econtext, isNull, nullptr);
        if (!*isNull)
            return value;
    }
    *isNull = true;
    return (Datum)0;
}

// Keeps a running best value and compares each further non-null argument with it. Nulls are
// skipped, so the result is null only if all arguments are: GREATEST(3, null, 7) takes 3, passes
// over the null, finds the comparison of 3 with 7 negative and moves to 7.
Datum ExecEvalMinMax(ExprState *exprstate, ExprContext *econtext, bool *isNull,
                     ExprDoneCond *isDone)
{
    MinMaxExprState *minmax = (MinMaxExprState *)exprstate;
    MinMaxOp op = ((MinMaxExpr *)exprstate->expr)->op;
    Datum result = (Datum)0;
    if (isDone)
        *isDone = ExprSingleResult;
    *isNull = true;
    FunctionCallInfoData locfcinfo;
    // One call frame is reused for all comparisons. The null flags of its arguments can be cleared
    // once, because null values are skipped before they reach it.
    InitFunctionCallInfoData(locfcinfo, minmax->cfunc, 2, nullptr, nullptr);
    locfcinfo.argnull[0] = false;
    locfcinfo.argnull[1] = false;
    ListCell *arg;
    foreach (arg, minmax->args) {
        bool valueIsNull;
        Datum value = ExecEvalExpr((ExprState *)lfirst(arg), econtext, &valueIsNull, nullptr);
        if (valueIsNull)
            continue;
        // While *isNull is still true no value has been seen, so the first non-null argument is
        // taken without a comparison.
        if (*isNull) {
            result = value;
            *isNull = false;
            continue;
        }
        locfcinfo.arg[0] = result;
        locfcinfo.arg[1] = value;
        // Must be cleared before each call, since a function normally sets this flag only when it
        // returns null, and a value left from an earlier call would be taken for this one.
        locfcinfo.isnull = false;
        int32 cmpresult = DatumGetInt32(FunctionCallInvoke(&locfcinfo));
        if (locfcinfo.isnull)
            continue;
        // The comparison is of the best so far with the new value, so a positive number means the
        // new one is smaller. On zero neither branch applies and the earlier argument is kept.
        if (cmpresult > 0 && op == IS_LEAST)
            result = value;
        else if (cmpresult < 0 && op == IS_GREATEST)
            result = value;
    }
    return result;
}

/* ---- NULLIF, IS DISTINCT FROM ---- */

/* Prepares the operator of a NULLIF or IS DISTINCT FROM and evaluates its
 * two arguments; the equality call is then made by the caller. */
void PrepareBinaryOp(FuncExprState *fcache, ExprContext *econtext, FunctionCallInfoData *fcinfo,
                     const char *setError)
{
    OpExpr *op = (OpExpr *)fcache->expr;
    // InitFuncLike allocates func zeroed, so an invalid fn_oid means the function has not been
    // looked up yet. The look-up goes into per-query memory because it must outlast the per-tuple
    // reset.
    if (fcache->func->fn_oid == InvalidOid)
        init_fcache(op->opfuncid, fcache, econtext->ecxt_per_query_memory);
    // The frame starts with no arguments; ExecEvalFuncArgs is expected to fill in both values,
    // their null flags and the count, which the assertion below checks.
    InitFunctionCallInfoData(*fcinfo, fcache->func, 0, nullptr, nullptr);
    if (ExecEvalFuncArgs(fcinfo, fcache->args, econtext) != ExprSingleResult)
        ereport(ERROR, (errcode(ERRCODE_DATATYPE_MISMATCH), errmsg("%s", setError)));
    Assert(fcinfo->nargs == 2);
}

// Computes IS DISTINCT FROM by calling the equality operator and inverting its answer. Nulls are
// settled before the call, since the operator cannot treat them as comparable values: null against
// null is not distinct, and null against 5 is distinct.
Datum ExecEvalDistinct(ExprState *exprstate, ExprContext *econtext, bool *isNull,
                       ExprDoneCond *isDone)
{
    FunctionCallInfoData fcinfo;
    if (isDone)
        *isDone = ExprSingleResult;
    PrepareBinaryOp((FuncExprState *)exprstate, econtext, &fcinfo,
                    "IS DISTINCT FROM does not support set arguments");
    if (fcinfo.argnull[0] && fcinfo.argnull[1]) {
        *isNull = false;
        return BoolGetDatum(false);
    }
    if (fcinfo.argnull[0] || fcinfo.argnull[1]) {
        *isNull = false;
        return BoolGetDatum(true);
    }
    fcinfo.isnull = false;
    // Here both arguments are non-null. If the operator nevertheless returns null, that null is
    // passed on through the flag.
    Datum result = FunctionCallInvoke(&fcinfo);
    *isNull = fcinfo.isnull;
    return BoolGetDatum(!DatumGetBool(result));
}

// Returns null if the two arguments are equal and otherwise the first argument unchanged, with its
// own null flag. When either argument is null the operator is not called: NULLIF(5, null) gives 5
// and NULLIF(null, 5) gives null.
Datum ExecEvalNullIf(ExprState *exprstate, ExprContext *econtext, bool *isNull,
                     ExprDoneCond *isDone)
{
    FunctionCallInfoData fcinfo;
    if (isDone)
        *isDone = ExprSingleResult;
    PrepareBinaryOp((FuncExprState *)exprstate, econtext, &fcinfo,
                    "NULLIF does not support set arguments");
    if (!fcinfo.argnull[0] && !fcinfo.argnull[1]) {
        fcinfo.isnull = false;
        Datum result = FunctionCallInvoke(&fcinfo);
        // A null answer from the operator counts as not equal, so the first argument is returned.
        if (!fcinfo.isnull && DatumGetBool(result)) {
            *isNull = true;
            return (Datum)0;
        }
    }
    *isNull = fcinfo.argnull[0];
    return fcinfo.arg[0];
}

/* ---- NULL and boolean tests ---- */

Datum ExecEvalNullTest(ExprState *exprstate, ExprContext *econtext, bool *isNull,
                       ExprDoneCond *isDone)
{
    GenericExprState *nstate = (GenericExprState *)exprstate;
    NullTest *ntest = (NullTest *)exprstate->expr;
    // isDone is passed down, so a set-returning argument is tested row by row. At the end of the
    // set there is no row to test, and the function returns before it interprets the null flag.
    Datum result = ExecEvalExpr(nstate->arg, econtext, isNull, isDone);
    if (isDone && *isDone == ExprEndResult)
        return result;
    // The argument's flag is kept aside because *isNull is about to describe the result, and a
    // null test itself never yields null.
    bool argIsNull = *isNull;
    *isNull = false;
    switch (ntest->nulltesttype) {
    case IS_NULL: return BoolGetDatum(argIsNull);
    case IS_NOT_NULL: return BoolGetDatum(!argIsNull);
    default: elog(ERROR, "unrecognized nulltesttype: %d", (int)ntest->nulltesttype);
    }
    return (Datum)0;
}

// Turns a three-valued boolean into a plain true or false. For a null argument IS_NOT_TRUE,
// IS_NOT_FALSE and IS_UNKNOWN give true, and the other three tests give false.
Datum ExecEvalBooleanTest(ExprState *exprstate, ExprContext *econtext, bool *isNull,
                          ExprDoneCond *isDone)
{
    GenericExprState *bstate = (GenericExprState *)exprstate;
    BooleanTest *btest = (BooleanTest *)exprstate->expr;
    Datum result = ExecEvalExpr(bstate->arg, econtext, isNull, isDone);
    if (isDone && *isDone == ExprEndResult)
        return result;
    bool argIsNull = *isNull;
    // A null argument gives false here without its datum being looked at; the cases below then
    // take argIsNull into account where it matters.
    bool value = !argIsNull && DatumGetBool(result);
    *isNull = false;
    switch (btest->booltesttype) {
    case IS_TRUE: return BoolGetDatum(!argIsNull && value);
    case IS_NOT_TRUE: return BoolGetDatum(argIsNull || !value);
    case IS_FALSE: return BoolGetDatum(!argIsNull && !value);
    case IS_NOT_FALSE: return BoolGetDatum(argIsNull || value);
    case IS_UNKNOWN: return BoolGetDatum(argIsNull);
    case IS_NOT_UNKNOWN: return BoolGetDatum(!argIsNull);
    default: elog(ERROR, "unrecognized booltesttype: %d", (int)btest->booltesttype);
    }
    return (Datum)0;
}

/* ---- domains ---- */

Datum ExecEvalCoerceToDomain(ExprState *exprstate, ExprContext *econtext, bool *isNull,
                             ExprDoneCond *isDone)
{
    CoerceToDomainState *cstate = (CoerceToDomainState *)exprstate;
    CoerceToDomain *ctest = (CoerceToDomain *)exprstate->expr;
    Datum result = ExecEvalExpr(cstate->arg, econtext, isNull, isDone);
    if (isDone && *isDone == ExprEndResult)
        return result;
    ListCell *l;
    foreach (l, cstate->constraints) {
        DomainConstraintState *con = (DomainConstraintState *)lfirst(l);
        switch (con->constrainttype) {
        // Constraint type 0 forbids nulls. It looks only at the null flag, so the datum does not
        // matter.
        case 0:
            if (*isNull)
                ereport(ERROR, (errcode(ERRCODE_NOT_NULL_VIOLATION),
                                errmsg("domain %s does not allow null values",
                                       format_type_be(ctest->resulttype))));
            break;
        // Constraint type 1 is a check expression. It reads the value through
        // ExecEvalCoerceToDomainValue, and the previous domain value is saved because this
        // coercion may itself run inside the check expression of another domain.
        case 1: {
            Datum save_datum = econtext->domainValue_datum;
            bool save_isNull = econtext->domainValue_isNull;
            econtext->domainValue_datum = result;
            econtext->domainValue_isNull = *isNull;
            bool conIsNull;
            Datum conResult = ExecEvalExpr(con->check_expr, econtext, &conIsNull, nullptr);
            // Only a result of false is a violation. A null result passes, as SQL defines for
            // check constraints: a check of VALUE > 0 lets a null through unless a type 0
            // constraint also applies.
            if (!conIsNull && !DatumGetBool(conResult))
                ereport(ERROR, (errcode(ERRCODE_CHECK_VIOLATION),
                                errmsg("value for domain %s violates check constraint \"%s\"",
                                       format_type_be(ctest->resulttype), con->name)));
            econtext->domainValue_datum = save_datum;
            econtext->domainValue_isNull = save_isNull;
            break;
        }
        default: elog(ERROR, "unrecognized constraint type: %d", con->constrainttype);
        }
    }
    return result;
}

/* ---- composite values ---- */

Datum ExecEvalRelabelType(ExprState *exprstate, ExprContext *econtext, bool *isNull,
                          ExprDoneCond *isDone)
{
    // The two types share the same representation, so the argument's datum, null flag and set
    // status are handed back as they are; only the type recorded in the expression tree differs.
    return ExecEvalExpr(((GenericExprState *)exprstate)->arg, econtext, isNull, isDone);
}

/* The cached descriptor of a row type, re-looked up when the type changes. */
TupleDesc CachedRowDesc(TupleDesc *cache, Oid typeId, int32 typmod, bool keyOnType,
                        ExprContext *econtext)
{
    // With keyOnType the type modifier is left out of the comparison, for a caller that always
    // asks for one named type with modifier -1. Without it the modifier counts as well, because
    // anonymous row types all have type RECORDOID and differ only there.
    TupleDesc cached = *cache;
    if (cached == nullptr || cached->tdtypeid != typeId ||
        (!keyOnType && cached->tdtypmod != typmod)) {
        // The look-up may raise an error, so it comes before the old copy is touched, and the
        // cache is left as it was in that case.
        TupleDesc tupDesc = lookup_rowtype_tupdesc(typeId, typmod);
        // The copy is kept in the expression state across rows, so it needs per-query memory; in
        // the per-tuple context it would be gone at the next reset.
        MemoryContext old = MemoryContextSwitchTo(econtext->ecxt_per_query_memory);
        TupleDesc copy = CreateTupleDescCopy(tupDesc);
        // The ids are set explicitly because they are what the comparison above looks at on the
        // next call; a mismatch would force a new look-up for each row.
        copy->tdtypeid = tupDesc->tdtypeid;
        copy->tdtypmod = tupDesc->tdtypmod;
        MemoryContextSwitchTo(old);
        if (cached != nullptr)
            FreeTupleDesc(cached);
        *cache = copy;
    }
    return *cache;
}

Datum ExecEvalFieldSelect(ExprState *exprstate, ExprContext *econtext, bool *isNull,
                          ExprDoneCond *isDone)
{
    FieldSelectState *fstate = (FieldSelectState *)exprstate;
    FieldSelect *fselect = (FieldSelect *)exprstate->expr;
    Datum tupDatum = ExecEvalExpr(fstate->arg, econtext, isNull, isDone);
    // A field of a null row is null, which *isNull already says.
    if (*isNull || (isDone && *isDone == ExprEndResult))
        return tupDatum;
    HeapTupleHeader tuple = (HeapTupleHeader)ZQ_DETOAST_DATUM(tupDatum);
    // The type is taken from the value's own header rather than from the plan, since an argument
    // of type RECORD may bring rows of a different shape from one call to the next.
    TupleDesc tupDesc =
        CachedRowDesc((TupleDesc *)&fstate->argdesc, HeapTupleHeaderGetTypeId(tuple),
                      HeapTupleHeaderGetTypMod(tuple), false, econtext);
    // fieldnum and resulttype were fixed when the expression was planned, so they are checked
    // against the descriptor before the field is fetched by position.
    ExecCheckColumnType(tupDesc, fselect->fieldnum, fselect->resulttype);
    HeapTupleData tmptup;
    TupleOverValue(tuple, &tmptup);
    return heap_getattr(&tmptup, fselect->fieldnum, tupDesc, isNull);
}

// Makes a new row from an existing one with some fields replaced: the row is split into arrays,
// the new values are put in by field number, and a fresh tuple is formed. The input row is not
// changed.
Datum ExecEvalFieldStore(ExprState *exprstate, ExprContext *econtext, bool *isNull,
                         ExprDoneCond *isDone)
{
    FieldStoreState *fstate = (FieldStoreState *)exprstate;
    FieldStore *fstore = (FieldStore *)exprstate->expr;
    Datum tupDatum = ExecEvalExpr(fstate->arg, econtext, isNull, isDone);
    if (isDone && *isDone == ExprEndResult)
        return tupDatum;
    // The target type is fixed by the plan node and asked for with modifier -1, so the cache needs
    // to compare only the type id.
    TupleDesc tupDesc = CachedRowDesc((TupleDesc *)&fstate->argdesc, fstore->resulttype, -1,
                                      true, econtext);
    int natts = tupDesc->natts;
    Datum *values = palloc_array(Datum, Max(natts, 1));
    bool *isnull = palloc_array(bool, Max(natts, 1));
    if (!*isNull) {
        HeapTupleHeader tuphdr = (HeapTupleHeader)ZQ_DETOAST_DATUM(tupDatum);
        HeapTupleData tmptup;
        TupleOverValue(tuphdr, &tmptup);
        heap_deform_tuple(&tmptup, tupDesc, values, isnull);
    } else {
        // Storing into a null row starts from a row whose columns are all null, so the result is a
        // non-null row in which only the assigned fields can have values.
        for (int i = 0; i < natts; i++) {
            values[i] = (Datum)0;
            isnull[i] = true;
        }
    }
    Datum save_datum = econtext->caseValue_datum;
    bool save_isNull = econtext->caseValue_isNull;
    // fieldnums runs in step with newvals: the nth number names the column for the nth value, so
    // both lists must have the same length.
    ListCell *l2 = list_head(fstore->fieldnums);
    ListCell *l1;
    foreach (l1, fstate->newvals) {
        ExprState *newval = (ExprState *)lfirst(l1);
        AttrNumber fieldnum = (AttrNumber)lfirst_int(l2);
        ExecCheckColumnType(tupDesc, fieldnum, exprType((Node *)newval->expr));
        /* The new value may refer to the old one as the CASE test value. */
        econtext->caseValue_datum = values[fieldnum - 1];
        // Set again for each field, as each new value refers to its own column. If two entries
        // name the same column, the second sees what the first stored, because the arrays are
        // updated as the loop goes.
        econtext->caseValue_isNull = isnull[fieldnum - 1];
        values[fieldnum - 1] = ExecEvalExpr(newval, econtext, &isnull[fieldnum - 1], nullptr);
        l2 = lnext(l2);
    }
    econtext->caseValue_datum = save_datum;
    econtext->caseValue_isNull = save_isNull;
    HeapTuple tuple = heap_form_tuple(tupDesc, values, isnull);
    pfree(values);
    pfree(isnull);
    *isNull = false;
    return heap_copy_tuple_as_datum(tuple, tupDesc->tdtypeid, tupDesc->tdtypmod);
}

// Rearranges a row of one named type into the column order of another, using the map
// InitConvertRowtype made by column name. No value is converted: datums are only moved, which is
// why the build step insists on identical column types. The work arrays live in the state and are
// reused for each row.
Datum ExecEvalConvertRowtype(ExprState *exprstate, ExprContext *econtext, bool *isNull,
                             ExprDoneCond *isDone)
{
    ConvertRowtypeExprState *cstate = (ConvertRowtypeExprState *)exprstate;
    Datum tupDatum = ExecEvalExpr(cstate->arg, econtext, isNull, isDone);
    if (*isNull || (isDone && *isDone == ExprEndResult))
        return tupDatum;
    HeapTupleHeader tuple = (HeapTupleHeader)ZQ_DETOAST_DATUM(tupDatum);
    HeapTupleData tmptup;
    TupleOverValue(tuple, &tmptup);
    /* Position 0 of the input arrays is a null for dropped output columns. */
    heap_deform_tuple(&tmptup, cstate->indesc, cstate->invalues + 1, cstate->inisnull + 1);
    int outnatts = cstate->outdesc->natts;
    for (int i = 0; i < outnatts; i++) {
        // Map entries are 1-based input positions, and 0 selects the null at the front. With input
        // columns (a, b) and output columns (b, dropped, a), the map is 2, 0, 1, so the input (10,
        // 20) becomes (20, null, 10).
        int j = cstate->attrMap[i];
        cstate->outvalues[i] = cstate->invalues[j];
        cstate->outisnull[i] = cstate->inisnull[j];
    }
    HeapTuple result = heap_form_tuple(cstate->outdesc, cstate->outvalues, cstate->outisnull);
    return heap_copy_tuple_as_datum(result, cstate->outdesc->tdtypeid, cstate->outdesc->tdtypmod);
}

// Forms a composite value from the argument expressions, with the descriptor InitRowExpr prepared.
// The row itself is not null even if every field is.
Datum ExecEvalRow(ExprState *exprstate, ExprContext *econtext, bool *isNull,
                  ExprDoneCond *isDone)
{
    RowExprState *rstate = (RowExprState *)exprstate;
    if (isDone)
        *isDone = ExprSingleResult;
    *isNull = false;
    int natts = rstate->tupdesc->natts;
    Datum *values = palloc0_array(Datum, Max(natts, 1));
    bool *isnull = palloc_array(bool, Max(natts, 1));
    // All columns start as null, so those without an argument stay null: a row type of three
    // columns given two arguments has a null third column.
    memset(isnull, true, Max(natts, 1) * sizeof(bool));
    int i = 0;
    ListCell *arg;
    foreach (arg, rstate->args) {
        values[i] = ExecEvalExpr((ExprState *)lfirst(arg), econtext, &isnull[i], nullptr);
        i++;
    }
    HeapTuple tuple = heap_form_tuple(rstate->tupdesc, values, isnull);
    pfree(values);
    pfree(isnull);
    return heap_copy_tuple_as_datum(tuple, rstate->tupdesc->tdtypeid, rstate->tupdesc->tdtypmod);
}

/* ---- building ---- */

template <typename T> T *MakeState(Expr *node, ExprStateEvalFunc evalfunc)
{
    T *state = makeNode(T);
    state->expr = node;
    state->evalfunc = evalfunc;
    return state;
}

ExprState *InitRowExpr(RowExpr *rowexpr, PlanState *parent)
{
    RowExprState *rstate = MakeState<RowExprState>((Expr *)rowexpr, ExecEvalRow);
    if (rowexpr->row_typeid == RECORDOID) {
        // A ROW() without a named type gets a descriptor made from its arguments. Blessing
        // registers it, so that the ids stamped on each result can later be turned back into the
        // descriptor.
        rstate->tupdesc = BlessTupleDesc(ExecTypeFromExprList(rowexpr->args));
    } else {
        TupleDesc desc = lookup_rowtype_tupdesc(rowexpr->row_typeid, -1);
        // A private copy, because the state keeps using the descriptor for as long as it exists.
        rstate->tupdesc = CreateTupleDescCopy(desc);
        rstate->tupdesc->tdtypeid = desc->tdtypeid;
        rstate->tupdesc->tdtypmod = desc->tdtypmod;
    }
    Form_zq_attribute *attrs = rstate->tupdesc->attrs;
    int i = 0;
    ListCell *l;
    foreach (l, rowexpr->args) {
        Expr *e = (Expr *)lfirst(l);
        // Arguments are matched to columns by position, dropped columns included. The type check
        // is made here, once, so ExecEvalRow can store the values without checking them for each
        // row.
        if (i < rstate->tupdesc->natts && attrs[i]->attisdropped) {
            /* A dropped column gets a null of any type; int4 will do. */
            e = (Expr *)makeNullConst(INT4OID);
        } else if (i < rstate->tupdesc->natts && exprType((Node *)e) != attrs[i]->atttypid) {
            ereport(ERROR, (errcode(ERRCODE_DATATYPE_MISMATCH),
                            errmsg("ROW() column has type %s instead of type %s",
                                   format_type_be(exprType((Node *)e)),
                                   format_type_be(attrs[i]->atttypid))));
        }
        rstate->args = lappend(rstate->args, ExecInitExpr(e, parent));
        i++;
    }
    return (ExprState *)rstate;
}

// Prepares the map and work arrays that ExecEvalConvertRowtype uses. Each live output column must
// have a live input column of the same name, type and type modifier, or building fails. Extra
// input columns are ignored.
ExprState *InitConvertRowtype(ConvertRowtypeExpr *convert, PlanState *parent)
{
    ConvertRowtypeExprState *cstate =
        MakeState<ConvertRowtypeExprState>((Expr *)convert, ExecEvalConvertRowtype);
    cstate->arg = ExecInitExpr(convert->arg, parent);
    Oid intype = exprType((Node *)convert->arg);
    cstate->indesc = CreateTupleDescCopy(lookup_rowtype_tupdesc(intype, -1));
    cstate->outdesc = CreateTupleDescCopy(lookup_rowtype_tupdesc(convert->resulttype, -1));
    // ExecEvalConvertRowtype stamps these ids on its results, so they must name the target type.
    cstate->outdesc->tdtypeid = convert->resulttype;
    cstate->outdesc->tdtypmod = -1;
    int innatts = cstate->indesc->natts, outnatts = cstate->outdesc->natts;
    // Zeroed memory matters here: the loop skips dropped output columns, and their entries must
    // stay 0 to select the null.
    cstate->attrMap = palloc0_array(AttrNumber, Max(outnatts, 1));
    for (int i = 0; i < outnatts; i++) {
        Form_zq_attribute att = cstate->outdesc->attrs[i];
        if (att->attisdropped)
            continue;
        const char *attname = NameStr(att->attname);
        int j = 0;
        for (; j < innatts; j++) {
            Form_zq_attribute inatt = cstate->indesc->attrs[j];
            if (inatt->attisdropped || strcmp(attname, NameStr(inatt->attname)) != 0)
                continue;
            if (att->atttypid != inatt->atttypid || att->atttypmod != inatt->atttypmod)
                elog(ERROR, "attribute \"%s\" of type %s does not match corresponding attribute of type %s",
                     attname, format_type_be(intype), format_type_be(convert->resulttype));
            cstate->attrMap[i] = (AttrNumber)(j + 1);
            break;
        }
        // The inner loop leaves by break when it finds the column, so j reaches innatts only if no
        // input column matched.
        if (j >= innatts)
            elog(ERROR, "attribute \"%s\" of type %s does not exist", attname,
                 format_type_be(intype));
    }
    // One element more than the input has columns: position 0 holds the permanent null, set once
    // here, and evaluation writes only from position 1 on.
    cstate->invalues = palloc_array(Datum, innatts + 1);
    cstate->inisnull = palloc_array(bool, innatts + 1);
    cstate->invalues[0] = (Datum)0;
    cstate->inisnull[0] = true;
    cstate->outvalues = palloc_array(Datum, Max(outnatts, 1));
    cstate->outisnull = palloc_array(bool, Max(outnatts, 1));
    return (ExprState *)cstate;
}

ExprState *InitAggref(Aggref *aggref, PlanState *parent)
{
    AggrefExprState *astate = MakeState<AggrefExprState>((Expr *)aggref, ExecEvalAggref);
    // The state is about to be entered in the Agg node's list, so the cast below is valid only for
    // an AggState parent.
    if (parent == nullptr || !IsA(parent, AggState))
        elog(ERROR, "aggref found in non-Agg plan node");
    AggState *aggstate = (AggState *)parent;
    aggstate->aggs = lcons(astate, aggstate->aggs);
    // The count is also the test for nesting. If building the argument meets another aggregate,
    // that one raises numaggs too: the outer one notes 1, the inner makes it 2, and the comparison
    // below fails. Aggregates side by side pass, as each is finished before the next begins.
    int naggs = ++aggstate->numaggs;
    astate->target = ExecInitExpr(aggref->target, parent);
    if (naggs != aggstate->numaggs)
        ereport(ERROR, (errcode(ERRCODE_GROUPING_ERROR),
                        errmsg("aggregate function calls may not be nested")));
    return (ExprState *)astate;
}

ExprState *InitSubPlan(SubPlan *subplan, PlanState *parent)
{
    if (parent == nullptr)
        elog(ERROR, "SubPlan found with no parent plan");
    SubPlanState *sstate = MakeState<SubPlanState>((Expr *)subplan, ExecSubPlan);
    // The state is entered in the parent's list while the tree is being built, so the parent node
    // holds all sub-plans found in its expressions. This is why a parent is required.
    parent->subPlan = lcons(sstate, parent->subPlan);
    // ExecInitExpr given a list returns a list of states, hence the casts here and in the other
    // builders.
    sstate->exprs = (List *)ExecInitExpr((Expr *)subplan->exprs, parent);
    sstate->args = (List *)ExecInitExpr((Expr *)subplan->args, parent);
    return (ExprState *)sstate;
}

// Tree-walker callback: returning true ends the walk at once, so the result says whether a
// CaseTestExpr occurs anywhere the walker goes.
bool ContainsCaseTest(Node *node, void *)
{
    if (node == nullptr)
        return false;
    if (IsA(node, CaseTestExpr))
        return true;
    return expression_tree_walker(node, ContainsCaseTest, nullptr);
}

/*
 * The left operand every arm of an OR compares, when it is worth reading
 * once: each arm a two-operand operator whose left operands are all equal,
 * that operand more than a column or constant, with no volatile function,
 * set or sub-plan in it, and no arm using a CASE test value (which the
 * shared operand takes the place of).  Null otherwise.
 */
Expr *SharedLeftOperand(List *arms)
{
    Expr *common = nullptr;
    ListCell *l;
    foreach (l, arms) {
        Node *arm = (Node *)lfirst(l);
        if (!IsA(arm, OpExpr) || list_length(((OpExpr *)arm)->args) != 2)
            return nullptr;
        // Only the left operands have to be equal. The operators may differ, so lower(x) = 'a' OR
        // lower(x) > 'm' can share lower(x) too.
        Expr *left = (Expr *)linitial(((OpExpr *)arm)->args);
        if (common == nullptr)
            common = left;
        else if (!equal(common, left))
            return nullptr;
        // The whole arm is searched, the right operand included. During evaluation the shared
        // operand occupies the test value slot, and a CaseTestExpr already in the arm would read
        // it instead of its own value.
        if (ContainsCaseTest(arm, nullptr))
            return nullptr;
    }
    // Having equal operands is not enough. For a plain column, constant or parameter a single read
    // saves nothing. A volatile function may give a different value at each call, so evaluating it
    // once would change the result. An empty arms list leaves common null and ends here as well.
    Node *c = (Node *)common;
    if (c == nullptr || IsA(c, Var) || IsA(c, Const) || IsA(c, Param) ||
        (IsA(c, RelabelType) && IsA(((RelabelType *)c)->arg, Var)) ||
        contain_volatile_functions(c) || expression_returns_set(c) || contain_subplans(c))
        return nullptr;
    return common;
}

/* The state of an OR whose arms share their left operand common. */
ExprState *InitOrSharedOperand(BoolExpr *node, Expr *common, PlanState *parent)
{
    // One placeholder node stands in for the left operand in all arms. It carries the type and
    // modifier of the real operand, so that type look-ups on the rewritten arms still give the
    // same answer.
    CaseTestExpr *shared = makeNode(CaseTestExpr);
    shared->typeId = exprType((Node *)common);
    shared->typeMod = exprTypmod((Node *)common);
    List *arms = NIL;
    ListCell *l;
    foreach (l, node->args) {
        // The arms are changed only in copies. The planned tree must stay as it is, and node,
        // which the state still refers to, keeps its original arms.
        OpExpr *arm = (OpExpr *)copyObject(lfirst(l));
        arm->args = list_make2(shared, lsecond(arm->args));
        arms = lappend(arms, arm);
    }
    BoolExprState *bstate = MakeState<BoolExprState>((Expr *)node, ExecEvalOrSharedOperand);
    // The state list is the shared operand followed by the arms in their original order, so two
    // arms give three elements. ExecEvalOrSharedOperand depends on this layout, which differs from
    // that of an ordinary BoolExprState.
    bstate->args = lcons(ExecInitExpr(common, parent), (List *)ExecInitExpr((Expr *)arms, parent));
    return (ExprState *)bstate;
}

// Builds the state for function and operator calls and for the two comparisons that use
// PrepareBinaryOp. The function is not looked up here but at the first evaluation, so an
// expression that is never reached costs no look-up.
ExprState *InitFuncLike(Expr *node, List *args, ExprStateEvalFunc evalfunc, PlanState *parent)
{
    FuncExprState *fstate = MakeState<FuncExprState>(node, evalfunc);
    fstate->args = (List *)ExecInitExpr((Expr *)args, parent);
    // Must be zeroed: PrepareBinaryOp takes an invalid fn_oid as the sign that the look-up is
    // still to be done.
    fstate->func = palloc0_object(FmgrInfo);
    return (ExprState *)fstate;
}

ExprState *InitCase(CaseExpr *caseexpr, PlanState *parent)
{
    CaseExprState *cstate = MakeState<CaseExprState>((Expr *)caseexpr, ExecEvalCase);
    cstate->arg = ExecInitExpr(caseexpr->arg, parent);
    ListCell *l;
    foreach (l, caseexpr->args) {
        CaseWhen *when = (CaseWhen *)lfirst(l);
        // A WHEN arm is never evaluated as an expression of its own, so it has no evaluator;
        // ExecEvalCase reads its cond and result directly.
        CaseWhenState *wstate = MakeState<CaseWhenState>((Expr *)when, nullptr);
        wstate->cond = ExecInitExpr(when->expr, parent);
        wstate->result = ExecInitExpr(when->result, parent);
        cstate->args = lappend(cstate->args, wstate);
    }
    cstate->defresult = ExecInitExpr(caseexpr->defresult, parent);
    return (ExprState *)cstate;
}

// Finds the comparison function of the common argument type once, at build time, so a type that
// has no ordering is refused before any row is processed.
ExprState *InitMinMax(MinMaxExpr *minmaxexpr, PlanState *parent)
{
    MinMaxExprState *mstate = MakeState<MinMaxExprState>((Expr *)minmaxexpr, ExecEvalMinMax);
    mstate->args = (List *)ExecInitExpr((Expr *)minmaxexpr->args, parent);
    TypeCacheEntry *typentry =
        lookup_type_cache(minmaxexpr->minmaxtype, TYPECACHE_WANT_CMP_INFO);
    if (!OidIsValid(typentry->cmpProcInfo.fn_oid))
        ereport(ERROR, (errcode(ERRCODE_UNDEFINED_FUNCTION),
                        errmsg("could not identify a comparison function for type %s",
                               format_type_be(minmaxexpr->minmaxtype))));
    // This points into the type cache entry instead of copying it, so the entry must stay in place
    // for as long as the state is used.
    mstate->cfunc = &typentry->cmpProcInfo;
    return (ExprState *)mstate;
}

// For nodes with a single argument whose evaluator needs nothing beyond the argument's state and
// the node itself.
ExprState *InitGeneric(Expr *node, Expr *arg, ExprStateEvalFunc evalfunc, PlanState *parent)
{
    GenericExprState *gstate = MakeState<GenericExprState>(node, evalfunc);
    gstate->arg = ExecInitExpr(arg, parent);
    return (ExprState *)gstate;
}

} // namespace

// Builds the state tree from the top down by calling itself for each child, in the current memory
// context, which must therefore live as long as the states are used. parent is needed for
// aggregates and sub-plans, which enter themselves in it; an expression without them can be built
// with a null parent.
ExprState *ExecInitExpr(Expr *node, PlanState *parent)
{
    // A null expression gives a null state. Callers rely on this for optional parts such as the
    // operand and the ELSE of a CASE, and for empty lists.
    if (node == nullptr)
        return nullptr;
    // The recursion is as deep as the expression, so a deeply nested one must end in an ordinary
    // error and not in a stack overflow.
    check_stack_depth();
    switch (nodeTag(node)) {
    case T_Var:
        // The choice between a column and the whole row is made once here, so that ExecEvalVar
        // need not test for it on each row.
        return MakeState<ExprState>(node, ((Var *)node)->varattno == 0 ? ExecEvalWholeRowVar
                                                                       : ExecEvalVar);
    case T_Const: return MakeState<ExprState>(node, ExecEvalConst);
    case T_Param: return MakeState<ExprState>(node, ExecEvalParam);
    case T_CaseTestExpr: return MakeState<ExprState>(node, ExecEvalCaseTestExpr);
    case T_CoerceToDomainValue: return MakeState<ExprState>(node, ExecEvalCoerceToDomainValue);
    case T_Aggref: return InitAggref((Aggref *)node, parent);
    case T_ArrayRef: return InitArrayRef((ArrayRef *)node, parent);
    case T_ArrayExpr: return InitArrayExpr((ArrayExpr *)node, parent);
    case T_ScalarArrayOpExpr: return InitScalarArrayOp((ScalarArrayOpExpr *)node, parent);
    case T_FuncExpr: return InitFuncLike(node, ((FuncExpr *)node)->args, ExecEvalFunc, parent);
    case T_OpExpr: return InitFuncLike(node, ((OpExpr *)node)->args, ExecEvalOper, parent);
    case T_DistinctExpr:
        return InitFuncLike(node, ((OpExpr *)node)->args, ExecEvalDistinct, parent);
    case T_NullIfExpr: return InitFuncLike(node, ((OpExpr *)node)->args, ExecEvalNullIf, parent);
    case T_BoolExpr: {
        BoolExpr *boolexpr = (BoolExpr *)node;
        // An OR is first tried in the shared form. If its arms do not qualify, it goes on to the
        // ordinary evaluator chosen below.
        if (boolexpr->boolop == OR_EXPR)
            if (Expr *common = SharedLeftOperand(boolexpr->args))
                return InitOrSharedOperand(boolexpr, common, parent);
        ExprStateEvalFunc evalfunc = nullptr;
        switch (boolexpr->boolop) {
        case AND_EXPR: evalfunc = ExecEvalAnd; break;
        case OR_EXPR: evalfunc = ExecEvalOr; break;
        case NOT_EXPR: evalfunc = ExecEvalNot; break;
        default: elog(ERROR, "unrecognized boolop: %d", (int)boolexpr->boolop);
        }
        BoolExprState *bstate = MakeState<BoolExprState>(node, evalfunc);
        bstate->args = (List *)ExecInitExpr((Expr *)boolexpr->args, parent);
        return (ExprState *)bstate;
    }
    case T_SubPlan: return InitSubPlan((SubPlan *)node, parent);
    case T_FieldSelect: {
        FieldSelectState *fstate = MakeState<FieldSelectState>(node, ExecEvalFieldSelect);
        fstate->arg = ExecInitExpr(((FieldSelect *)node)->arg, parent);
        return (ExprState *)fstate;
    }
    case T_FieldStore: {
        FieldStoreState *fstate = MakeState<FieldStoreState>(node, ExecEvalFieldStore);
        fstate->arg = ExecInitExpr(((FieldStore *)node)->arg, parent);
        fstate->newvals = (List *)ExecInitExpr((Expr *)((FieldStore *)node)->newvals, parent);
        return (ExprState *)fstate;
    }
    case T_RelabelType:
        return InitGeneric(node, ((RelabelType *)node)->arg, ExecEvalRelabelType, parent);
    case T_ConvertRowtypeExpr: return InitConvertRowtype((ConvertRowtypeExpr *)node, parent);
    case T_CaseExpr: return InitCase((CaseExpr *)node, parent);
    case T_RowExpr: return InitRowExpr((RowExpr *)node, parent);
    case T_CoalesceExpr: {
        CoalesceExprState *cstate = MakeState<CoalesceExprState>(node, ExecEvalCoalesce);
        cstate->args = (List *)ExecInitExpr((Expr *)((CoalesceExpr *)node)->args, parent);
        return (ExprState *)cstate;
    }
    case T_MinMaxExpr: return InitMinMax((MinMaxExpr *)node, parent);
    case T_NullTest: return InitGeneric(node, ((NullTest *)node)->arg, ExecEvalNullTest, parent);
    case T_BooleanTest:
        return InitGeneric(node, ((BooleanTest *)node)->arg, ExecEvalBooleanTest, parent);
    case T_CoerceToDomain: {
        CoerceToDomain *ctest = (CoerceToDomain *)node;
        CoerceToDomainState *cstate = MakeState<CoerceToDomainState>(node, ExecEvalCoerceToDomain);
        cstate->arg = ExecInitExpr(ctest->arg, parent);
        // The constraints are fetched once, when the state is built, and the same list serves all
        // evaluations of it.
        cstate->constraints = GetDomainConstraints(ctest->resulttype);
        return (ExprState *)cstate;
    }
    // A target entry has no evaluator. The projection code takes the node's resno for the output
    // position and evaluates the arg state itself.
    case T_TargetEntry: return InitGeneric(node, ((TargetEntry *)node)->expr, nullptr, parent);
    // A list becomes a plain list of states in the same order, not a state node. The cast only
    // fits the return type: the result must be cast back to List and never passed to ExecEvalExpr.
    case T_List: {
        List *outlist = NIL;
        ListCell *l;
        foreach (l, (List *)node)
            outlist = lappend(outlist, ExecInitExpr((Expr *)lfirst(l), parent));
        return (ExprState *)outlist;
    }
    default: elog(ERROR, "unrecognized node type: %d", (int)nodeTag(node));
    }
    return nullptr;
}

// Like InitSubPlan, but the state is not added to parent->subPlan; the caller gets it back and has
// to keep track of it.
SubPlanState *ExecInitExprInitPlan(SubPlan *node, PlanState *parent)
{
    if (parent == nullptr)
        elog(ERROR, "SubPlan found with no parent plan");
    SubPlanState *sstate = MakeState<SubPlanState>((Expr *)node, ExecSubPlan);
    sstate->exprs = (List *)ExecInitExpr((Expr *)node->exprs, parent);
    sstate->args = (List *)ExecInitExpr((Expr *)node->args, parent);
    return sstate;
}

// Prepares an expression that belongs to no plan node. As there is no parent, aggregates and
// sub-plans in it raise an error.
ExprState *ExecPrepareExpr(Expr *node, ExecutorState *estate)
{
    // The states are built in the query's context so that they outlast the per-tuple resets
    // between evaluations.
    MemoryContext old = MemoryContextSwitchTo(estate->es_query_cxt);
    // Fills in the function ids of operators, which PrepareBinaryOp reads from opfuncid when it
    // first looks up the function. It works on the node passed in, so this must come before the
    // states are built.
    fix_opfuncids((Node *)node);
    ExprState *result = ExecInitExpr(node, nullptr);
    MemoryContextSwitchTo(old);
    return result;
}

// For callers that are not already in the per-tuple context. A by-reference result lies in that
// context, so it must be used or copied before the next reset.
Datum ExecEvalExprSwitchContext(ExprState *expression, ExprContext *econtext, bool *isNull,
                                ExprDoneCond *isDone)
{
    MemoryContext old = MemoryContextSwitchTo(econtext->ecxt_per_tuple_memory);
    Datum retDatum = ExecEvalExpr(expression, econtext, isNull, isDone);
    MemoryContextSwitchTo(old);
    return retDatum;
}

// Treats the list as conditions joined by AND and stops at the first that fails; an empty list is
// satisfied. resultForNull decides what a null counts as: false rejects the row, as a WHERE clause
// does, and true accepts it, as a check constraint does. The per-tuple context is used but not
// reset here.
bool ExecQual(List *qual, ExprContext *econtext, bool resultForNull)
{
    MemoryContext old = MemoryContextSwitchTo(econtext->ecxt_per_tuple_memory);
    bool result = true;
    ListCell *l;
    foreach (l, qual) {
        bool isNull;
        Datum expr_value = ExecEvalExpr((ExprState *)lfirst(l), econtext, &isNull, nullptr);
        if (isNull ? !resultForNull : !DatumGetBool(expr_value)) {
            result = false;
            break;
        }
    }
    MemoryContextSwitchTo(old);
    return result;
}

int ExecTargetListLength(List *targetlist)
{
    return list_length(targetlist);
}

// Counts only the columns the final result shows. Entries marked resjunk are working columns, so a
// list of three entries with one of them junk gives 2.
int ExecCleanTargetListLength(List *targetlist)
{
    int len = 0;
    ListCell *tl;
    foreach (tl, targetlist) {
        TargetEntry *curTle = (TargetEntry *)lfirst(tl);
        Assert(IsA(curTle, TargetEntry));
        if (!curTle->resjunk)
            len++;
    }
    return len;
}

/* ---- projection ---- */

/* Evaluates one target-list entry into its output position. */
static void EvalTargetEntry(GenericExprState *gstate, ExprContext *econtext, Datum *values,
                            bool *isnull, ExprDoneCond *itemIsDone, bool acceptSets)
{
    // The output position comes from resno, which is 1-based, and not from the entry's place in
    // the list.
    int resind = ((TargetEntry *)gstate->expr)->resno - 1;
    values[resind] = ExecEvalExpr(gstate->arg, econtext, &isnull[resind], &itemIsDone[resind]);
    // The evaluator is always given a done flag, so it does not object to a set itself; the
    // refusal has to happen here. ExecTargetList writes through its isDone when an item is not a
    // single value, so a caller that passed null must not get past this point.
    if (itemIsDone[resind] != ExprSingleResult && !acceptSets)
        SetNotAccepted();
}

/* Target-list evaluation with set-returning functions: runs until every
 * set is exhausted at the same call; false when no row results. */
static bool ExecTargetList(List *targetlist, ExprContext *econtext, Datum *values, bool *isnull,
                           ExprDoneCond *itemIsDone, ExprDoneCond *isDone)
{
    // Each call yields one output row, with all entries evaluated afresh, plain ones included.
    // Shorter sets start over while longer ones go on: sets of 2 and 3 rows give 6 rows, and on
    // the seventh call both report their end together, which finishes the input row.
    MemoryContext old = MemoryContextSwitchTo(econtext->ecxt_per_tuple_memory);
    bool haveDoneSets = false;
    if (isDone)
        *isDone = ExprSingleResult;
    ListCell *tl;
    foreach (tl, targetlist) {
        GenericExprState *gstate = (GenericExprState *)lfirst(tl);
        int resind = ((TargetEntry *)gstate->expr)->resno - 1;
        EvalTargetEntry(gstate, econtext, values, isnull, itemIsDone, isDone != nullptr);
        // isDone is not null here, because EvalTargetEntry refuses sets otherwise. One set that
        // still delivers is enough to mark the row as having successors.
        if (itemIsDone[resind] == ExprMultipleResult)
            *isDone = ExprMultipleResult;
        else if (itemIsDone[resind] == ExprEndResult)
            haveDoneSets = true;
    }
    if (haveDoneSets) {
        // Some set has ended and none delivered a row in this pass, since that would have set
        // ExprMultipleResult.
        if (*isDone == ExprSingleResult) {
            /* Every set was exhausted at once: no row. */
            *isDone = ExprEndResult;
            MemoryContextSwitchTo(old);
            return false;
        }
        /* Restart the exhausted sets. */
        foreach (tl, targetlist) {
            GenericExprState *gstate = (GenericExprState *)lfirst(tl);
            int resind = ((TargetEntry *)gstate->expr)->resno - 1;
            if (itemIsDone[resind] != ExprEndResult)
                continue;
            // Evaluating an exhausted set once more starts it from its first row, which fills the
            // gap in the current output row.
            values[resind] =
                ExecEvalExpr(gstate->arg, econtext, &isnull[resind], &itemIsDone[resind]);
            if (itemIsDone[resind] == ExprEndResult) {
                /* An empty set: no row at all.  Run the other sets out so
                 * that they release their resources. */
                *isDone = ExprEndResult;
                break;
            }
        }
        if (*isDone == ExprEndResult) {
            foreach (tl, targetlist) {
                GenericExprState *gstate = (GenericExprState *)lfirst(tl);
                int resind = ((TargetEntry *)gstate->expr)->resno - 1;
                // This covers sets still under way as well as those restarted a moment ago. The
                // values fetched are thrown away.
                while (itemIsDone[resind] == ExprMultipleResult)
                    values[resind] = ExecEvalExpr(gstate->arg, econtext, &isnull[resind],
                                                  &itemIsDone[resind]);
            }
            MemoryContextSwitchTo(old);
            return false;
        }
    }
    MemoryContextSwitchTo(old);
    return true;
}

// Projects one output row for a plan node. A null return means the current input row gives
// nothing, and the node should go on to the next one.
TupleTableSlot *ExecProjectNodeRow(PlanState *node)
{
    ExprDoneCond isDone;
    TupleTableSlot *result = ExecProject(node->projInfo, &isDone);
    if (isDone == ExprEndResult)
        return nullptr;
    // True while the same input row can still give more output, so the node has to project again
    // before it fetches new input. The flag is not touched when null is returned.
    node->tupFromTlist = (isDone == ExprMultipleResult);
    return result;
}

// Two ways to fill the result slot: a direct copy when the target list is only plain columns, and
// ExecTargetList for everything else. When a set ends without a row, the slot comes back cleared
// and isDone says ExprEndResult.
TupleTableSlot *ExecProject(ProjectionInfo *projInfo, ExprDoneCond *isDone)
{
    TupleTableSlot *slot = projInfo->pi_slot;
    ExecClearTuple(slot);
    if (projInfo->pi_isVarList) {
        ExprContext *econtext = projInfo->pi_exprContext;
        if (isDone)
            *isDone = ExprSingleResult;
        // The order is fixed by pi_varSlotOffsets, in which 0 means scan, 1 inner and 2 outer.
        TupleTableSlot *slots[3] = {econtext->ecxt_scantuple, econtext->ecxt_innertuple,
                                    econtext->ecxt_outertuple};
        // Each source row is taken apart once, up to the highest column needed, so the loop below
        // can read the arrays without further checks. A last column of 0 means the source is not
        // used, and its slot may then be absent.
        if (projInfo->pi_lastScanVar > 0)
            slot_getsomeattrs(slots[0], projInfo->pi_lastScanVar);
        if (projInfo->pi_lastInnerVar > 0)
            slot_getsomeattrs(slots[1], projInfo->pi_lastInnerVar);
        if (projInfo->pi_lastOuterVar > 0)
            slot_getsomeattrs(slots[2], projInfo->pi_lastOuterVar);
        int numSimpleVars = list_length(projInfo->pi_targetlist);
        for (int i = 0; i < numSimpleVars; i++) {
            // With offsets 2, 0 and column numbers 3, 1, the first output is column 3 of the outer
            // row and the second is column 1 of the scan row. Only datums are copied, so
            // by-reference values still point into the source rows, which must stay in place while
            // the result is used.
            TupleTableSlot *varSlot = slots[projInfo->pi_varSlotOffsets[i]];
            int varNumber = projInfo->pi_varNumbers[i] - 1;
            slot->values[i] = varSlot->values[varNumber];
            slot->isnull[i] = varSlot->isnull[varNumber];
        }
        return ExecStoreVirtualTuple(slot);
    }
    if (ExecTargetList(projInfo->pi_targetlist, projInfo->pi_exprContext, slot->values,
                       slot->isnull, projInfo->pi_itemIsDone, isDone))
        ExecStoreVirtualTuple(slot);
    return slot;
}

/* ---- columns of composite values, for C functions ---- */

static TupleDesc DescOfValue(HeapTupleHeader tuple, HeapTupleData *tmptup)
{
    TupleDesc tupDesc =
        lookup_rowtype_tupdesc(HeapTupleHeaderGetTypeId(tuple), HeapTupleHeaderGetTypMod(tuple));
    TupleOverValue(tuple, tmptup);
    return tupDesc;
}

// Fetches one column of a composite argument by position. A null tuple pointer stands for a null
// row, and its columns read as null without error.
Datum GetAttributeByNum(HeapTupleHeaderData *tuple, AttrNumber attrno, bool *isNull)
{
    if (isNull == nullptr)
        elog(ERROR, "a NULL isNull pointer was passed");
    if (attrno == InvalidAttrNumber)
        elog(ERROR, "invalid attribute number %d", attrno);
    if (tuple == nullptr) {
        *isNull = true;
        return (Datum)0;
    }
    HeapTupleData tmptup;
    TupleDesc tupDesc = DescOfValue(tuple, &tmptup);
    if (attrno > tupDesc->natts)
        elog(ERROR, "invalid attribute number %d", attrno);
    /* Columns beyond the value's stored count read as null (heap_getattr). */
    return heap_getattr(&tmptup, attrno, tupDesc, isNull);
}

// Like GetAttributeByNum, but finds the column by name first. The match is exact, including case,
// and a name not found raises an error. The names are searched on each call, so a function that
// reads many rows does less work with the number.
Datum GetAttributeByName(HeapTupleHeaderData *tuple, const char *attname, bool *isNull)
{
    if (attname == nullptr)
        elog(ERROR, "invalid attribute name");
    if (isNull == nullptr)
        elog(ERROR, "a NULL isNull pointer was passed");
    if (tuple == nullptr) {
        *isNull = true;
        return (Datum)0;
    }
    HeapTupleData tmptup;
    TupleDesc tupDesc = DescOfValue(tuple, &tmptup);
    AttrNumber attrno = InvalidAttrNumber;
    for (int i = 0; i < tupDesc->natts; i++) {
        if (strcmp(attname, NameStr(tupDesc->attrs[i]->attname)) == 0) {
            // attnum is the 1-based number heap_getattr expects, whereas i counts from 0. The
            // first column with the name is taken.
            attrno = tupDesc->attrs[i]->attnum;
            break;
        }
    }
    if (attrno == InvalidAttrNumber)
        elog(ERROR, "attribute \"%s\" does not exist", attname);
    return heap_getattr(&tmptup, attrno, tupDesc, isNull);
}
