/*
 * Evaluation of the array expressions: subscripting and assignment of
 * elements and slices (ArrayRef), array constructors (ArrayExpr, flat or
 * nested), and "scalar op ANY/ALL (array)" (ScalarArrayOpExpr).  The states
 * are built by ExecInitExpr through the Init* functions here; element type
 * data is looked up once per state and cached in it.
 */
#include "server/executor/execInternal.h"

#include <cstring>

#include "server/catalog/lsyscache.h"
#include "server/foundation/elog.h"
#include "server/foundation/fmgr.h"
#include "server/foundation/memutils.h"
#include "server/foundation/palloc_typed.h"
#include "server/nodes/list.h"
#include "server/types/array.h"
#include "server/types/format_type.h"

namespace zq_exec
{
namespace
{

[[noreturn]] void too_many_dimensions(int n)
{
    ereport(ERROR, (errcode(ERRCODE_PROGRAM_LIMIT_EXCEEDED),
                    errmsg("number of array dimensions (%d) exceeds the maximum allowed (%d)", n,
                           MAXDIM)));
    abort();
}

/* Evaluates subscript states into out[]; false when one is null. */
bool eval_subscripts(List *states, int *out, int *count, ExprContext *econtext)
{
    int i = 0;
    ListCell *l;
    foreach (l, states) {
        if (i >= MAXDIM)
            too_many_dimensions(list_length(states));
        bool isnull;
        out[i++] = DatumGetInt32(ExecEvalExpr((ExprState *)lfirst(l), econtext, &isnull, nullptr));
        if (isnull)
            return false;
    }
    *count = i;
    return true;
}

Datum ExecEvalArrayRef(ExprState *exprstate, ExprContext *econtext, bool *isNull,
                       ExprDoneCond *isDone)
{
    auto *astate = (ArrayRefExprState *)exprstate;
    auto *aref = (ArrayRef *)exprstate->expr;
    bool assignment = aref->refassgnexpr != nullptr;
    Datum arraydatum = ExecEvalExpr(astate->refexpr, econtext, isNull, isDone);
    ArrayValue *array_source = nullptr;
    if (*isNull) {
        if (isDone && *isDone == ExprEndResult)
            return (Datum)0;
        if (!assignment)
            return (Datum)0;
    } else {
        array_source = DatumGetArrayValueP(arraydatum);
    }

    int upper[MAXDIM], lower[MAXDIM];
    int nupper = 0, nlower = 0;
    if (!eval_subscripts(astate->refupperindexpr, upper, &nupper, econtext) ||
        !eval_subscripts(astate->reflowerindexpr, lower, &nlower, econtext)) {
        /* A null subscript: a fetch gives null, an assignment changes nothing. */
        if (!assignment || array_source == nullptr) {
            *isNull = true;
            return (Datum)0;
        }
        *isNull = false;
        return PointerGetDatum(array_source);
    }
    if (astate->reflowerindexpr != NIL && nlower != nupper)
        elog(ERROR, "upper and lower index lists are not same length");

    if (assignment) {
        bool valnull;
        Datum value = ExecEvalExpr(astate->refassgnexpr, econtext, &valnull, nullptr);
        /* Null elements cannot be stored: the array stays as it was. */
        if (valnull) {
            *isNull = array_source == nullptr;
            return PointerGetDatum(array_source);
        }
        if (array_source == nullptr) {
            if (astate->refattrlength > 0) {
                *isNull = true;
                return (Datum)0;
            }
            array_source = construct_md_array(nullptr, 0, nullptr, nullptr, aref->refelemtype,
                                              astate->refelemlength, astate->refelembyval,
                                              astate->refelemalign);
        }
        *isNull = false;
        ArrayValue *result;
        if (astate->reflowerindexpr == NIL)
            result = array_set(array_source, nupper, upper, value, astate->refattrlength,
                               astate->refelemlength, astate->refelembyval, astate->refelemalign,
                               isNull);
        else
            result = array_set_slice(array_source, nupper, upper, lower,
                                     DatumGetArrayValueP(value), astate->refattrlength,
                                     astate->refelemlength, astate->refelembyval,
                                     astate->refelemalign, isNull);
        return PointerGetDatum(result);
    }
    if (astate->reflowerindexpr == NIL)
        return array_ref(array_source, nupper, upper, astate->refattrlength,
                         astate->refelemlength, astate->refelembyval, astate->refelemalign,
                         isNull);
    ArrayValue *slice =
        array_get_slice(array_source, nupper, upper, lower, astate->refattrlength,
                        astate->refelemlength, astate->refelembyval, astate->refelemalign, isNull);
    return PointerGetDatum(slice);
}

/* ARRAY[...] of arrays: the elements' dimensions must all agree, and the
 * result gets one more dimension in front. */
Datum nested_array(ArrayExprState *astate, ArrayExpr *arrayExpr, ExprContext *econtext,
                   bool *isNull)
{
    int nelems = list_length(astate->elements);
    auto **subs = palloc_array(ArrayValue *, nelems > 0 ? nelems : 1);
    int i = 0, ndims = 0;
    Size ndatabytes = 0;
    ListCell *l;
    foreach (l, astate->elements) {
        bool eisnull;
        Datum d = ExecEvalExpr((ExprState *)lfirst(l), econtext, &eisnull, nullptr);
        if (eisnull) {
            *isNull = true;
            return (Datum)0;
        }
        ArrayValue *sub = DatumGetArrayValueP(d);
        if (ARR_ELEMTYPE(sub) != arrayExpr->element_typeid)
            ereport(ERROR, (errcode(ERRCODE_DATATYPE_MISMATCH),
                            errmsg("cannot merge incompatible arrays"),
                            errdetail("Array with element type %s cannot be included in ARRAY "
                                      "construct with element type %s.",
                                      format_type_be(ARR_ELEMTYPE(sub)),
                                      format_type_be(arrayExpr->element_typeid))));
        if (i == 0) {
            ndims = ARR_NDIM(sub) + 1;
            if (ndims <= 1 || ndims > MAXDIM)
                too_many_dimensions(ndims);
        } else if (ARR_NDIM(sub) != ndims - 1 ||
                   memcmp(ARR_DIMS(sub), ARR_DIMS(subs[0]), sizeof(int) * (ndims - 1)) != 0 ||
                   memcmp(ARR_LBOUND(sub), ARR_LBOUND(subs[0]), sizeof(int) * (ndims - 1)) != 0) {
            ereport(ERROR, (errcode(ERRCODE_ARRAY_SUBSCRIPT_ERROR),
                            errmsg("multidimensional arrays must have array expressions with "
                                   "matching dimensions")));
        }
        ndatabytes += ARR_SIZE(sub) - ARR_OVERHEAD(ARR_NDIM(sub));
        subs[i++] = sub;
    }
    if (nelems == 0) {
        *isNull = true;
        return (Datum)0;
    }
    int dims[MAXDIM], lbs[MAXDIM];
    dims[0] = nelems;
    lbs[0] = 1;
    for (int d = 1; d < ndims; d++) {
        dims[d] = ARR_DIMS(subs[0])[d - 1];
        lbs[d] = ARR_LBOUND(subs[0])[d - 1];
    }
    Size nbytes = ndatabytes + ARR_OVERHEAD(ndims);
    auto *result = palloc0_sized<ArrayValue>(nbytes);
    result->size = (int32)nbytes;
    result->ndim = ndims;
    result->flags = 0;
    result->elemtype = arrayExpr->element_typeid;
    memcpy(ARR_DIMS(result), dims, sizeof(int) * ndims);
    memcpy(ARR_LBOUND(result), lbs, sizeof(int) * ndims);
    char *dat = ARR_DATA_PTR(result);
    for (int k = 0; k < nelems; k++) {
        Size n = ARR_SIZE(subs[k]) - ARR_OVERHEAD(ARR_NDIM(subs[k]));
        memcpy(dat, ARR_DATA_PTR(subs[k]), n);
        dat += n;
    }
    *isNull = false;
    return PointerGetDatum(result);
}

Datum ExecEvalArray(ExprState *exprstate, ExprContext *econtext, bool *isNull,
                    ExprDoneCond *isDone)
{
    auto *astate = (ArrayExprState *)exprstate;
    auto *arrayExpr = (ArrayExpr *)exprstate->expr;
    if (isDone)
        *isDone = ExprSingleResult;
    if (arrayExpr->multidims)
        return nested_array(astate, arrayExpr, econtext, isNull);
    int nelems = list_length(astate->elements);
    if (nelems == 0) {
        *isNull = true;
        return (Datum)0;
    }
    Datum *dvalues = palloc_array(Datum, nelems);
    int i = 0;
    ListCell *l;
    foreach (l, astate->elements) {
        bool eisnull;
        dvalues[i++] = ExecEvalExpr((ExprState *)lfirst(l), econtext, &eisnull, nullptr);
        if (eisnull) {
            *isNull = true;
            return (Datum)0;
        }
    }
    int dims[1] = {nelems};
    int lbs[1] = {1};
    *isNull = false;
    return PointerGetDatum(construct_md_array(dvalues, 1, dims, lbs, arrayExpr->element_typeid,
                                              astate->elemlength, astate->elembyval,
                                              astate->elemalign));
}

Datum ExecEvalScalarArrayOp(ExprState *exprstate, ExprContext *econtext, bool *isNull,
                            ExprDoneCond *isDone)
{
    auto *sstate = (ScalarArrayOpExprState *)exprstate;
    auto *opexpr = (ScalarArrayOpExpr *)exprstate->expr;
    bool useOr = opexpr->useOr;
    if (isDone)
        *isDone = ExprSingleResult;
    if (sstate->func->fn_oid == InvalidOid)
        init_fcache(opexpr->opfuncid, sstate, econtext->ecxt_per_query_memory);
    FunctionCallInfoData fcinfo;
    InitFunctionCallInfoData(fcinfo, sstate->func, 0, nullptr, nullptr);
    if (ExecEvalFuncArgs(&fcinfo, sstate->args, econtext) != ExprSingleResult)
        ereport(ERROR, (errcode(ERRCODE_DATATYPE_MISMATCH),
                        errmsg("op ANY/ALL (array) does not support set arguments")));
    Assert(fcinfo.nargs == 2);
    if (fcinfo.argnull[1]) {
        *isNull = true;
        return (Datum)0;
    }
    ArrayValue *arr = DatumGetArrayValueP(fcinfo.arg[1]);
    int nitems = ArrayGetNItems(ARR_NDIM(arr), ARR_DIMS(arr));
    *isNull = false;
    if (nitems <= 0)
        return BoolGetDatum(!useOr);
    if (fcinfo.argnull[0] && sstate->func->fn_strict) {
        *isNull = true;
        return (Datum)0;
    }
    if (sstate->element_type != ARR_ELEMTYPE(arr)) {
        get_typlenbyvalalign(ARR_ELEMTYPE(arr), &sstate->typlen, &sstate->typbyval,
                             &sstate->typalign);
        sstate->element_type = ARR_ELEMTYPE(arr);
    }
    Datum *elems;
    int nelems;
    deconstruct_array(arr, ARR_ELEMTYPE(arr), sstate->typlen, sstate->typbyval,
                      sstate->typalign, &elems, &nelems);
    bool result = !useOr;
    bool resultnull = false;
    for (int i = 0; i < nelems; i++) {
        fcinfo.arg[1] = elems[i];
        fcinfo.argnull[1] = false;
        fcinfo.isnull = false;
        Datum thisresult = FunctionCallInvoke(&fcinfo);
        if (fcinfo.isnull) {
            resultnull = true;
        } else if (useOr && DatumGetBool(thisresult)) {
            return BoolGetDatum(true);
        } else if (!useOr && !DatumGetBool(thisresult)) {
            return BoolGetDatum(false);
        }
    }
    *isNull = resultnull;
    return BoolGetDatum(result);
}

} // namespace

ExprState *InitArrayRef(ArrayRef *aref, PlanState *parent)
{
    auto *astate = makeNode(ArrayRefExprState);
    astate->expr = (Expr *)aref;
    astate->evalfunc = ExecEvalArrayRef;
    astate->refupperindexpr = (List *)ExecInitExpr((Expr *)aref->refupperindexpr, parent);
    astate->reflowerindexpr = (List *)ExecInitExpr((Expr *)aref->reflowerindexpr, parent);
    astate->refexpr = ExecInitExpr(aref->refexpr, parent);
    astate->refassgnexpr = ExecInitExpr(aref->refassgnexpr, parent);
    astate->refattrlength = get_typlen(aref->refarraytype);
    get_typlenbyvalalign(aref->refelemtype, &astate->refelemlength, &astate->refelembyval,
                         &astate->refelemalign);
    return (ExprState *)astate;
}

ExprState *InitArrayExpr(ArrayExpr *arrayexpr, PlanState *parent)
{
    auto *astate = makeNode(ArrayExprState);
    astate->expr = (Expr *)arrayexpr;
    astate->evalfunc = ExecEvalArray;
    astate->elements = (List *)ExecInitExpr((Expr *)arrayexpr->elements, parent);
    get_typlenbyvalalign(arrayexpr->element_typeid, &astate->elemlength, &astate->elembyval,
                         &astate->elemalign);
    return (ExprState *)astate;
}

ExprState *InitScalarArrayOp(ScalarArrayOpExpr *opexpr, PlanState *parent)
{
    auto *sstate = makeNode(ScalarArrayOpExprState);
    sstate->expr = (Expr *)opexpr;
    sstate->evalfunc = ExecEvalScalarArrayOp;
    sstate->args = (List *)ExecInitExpr((Expr *)opexpr->args, parent);
    sstate->func = palloc0_object(FmgrInfo);
    sstate->element_type = InvalidOid;
    return (ExprState *)sstate;
}

} // namespace zq_exec
