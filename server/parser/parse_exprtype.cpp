/*
 * The result type and type modifier of an analysed expression, which every
 * stage after analysis asks, and whether it is a length coercion.
 */
#include "server/parser/parse_expr.h"

#include "server/catalog/catalog_ids.h"
#include "server/catalog/lsyscache.h"
#include "server/foundation/elog.h"
#include "server/foundation/mbutils.h"
#include "server/nodes/list.h"
#include "server/types/format_type.h"

/* The type of a sub-select's first output column. */
static Oid first_column_type(List *targetList)
{
    // Analysis must already have filled the target list, and its first entry has to be a real
    // output column; both are asserted, not reported as user errors.
    Assert(targetList != NIL);
    TargetEntry *tent = (TargetEntry *)linitial(targetList);
    Assert(IsA(tent, TargetEntry) && !tent->resjunk);
    return exprType((Node *)tent->expr);
}

/* Of an expression or ARRAY sub-select: its column type, or that type's
 * array type. */
static Oid sublink_result_type(SubLinkType kind, List *targetList)
{
    // The other kinds are boolean and leave before targetList is read, so a caller may pass NIL
    // for them.
    if (kind != EXPR_SUBLINK && kind != ARRAY_SUBLINK)
        return BOOLOID;
    Oid type = first_column_type(targetList);
    if (kind == EXPR_SUBLINK)
        return type;
    // An ARRAY sub-select over a type that has no array type has no possible result type, so it
    // raises an error here instead of handing InvalidOid on.
    Oid arraytype = get_array_type(type);
    if (!OidIsValid(arraytype))
        ereport(ERROR,
                (errcode(ERRCODE_UNDEFINED_OBJECT),
                 errmsg("could not find array type for data type %s", format_type_be(type))));
    return arraytype;
}

// Reads the type that analysis stored in the node, and recurses into a child where the result
// comes from there. Null gives InvalidOid, but a tag without a case raises an error, so a new
// expression node must be added here; exprTypmod is laxer and answers -1.
Oid exprType(Node *expr)
{
    if (expr == nullptr)
        return InvalidOid;
    switch (nodeTag(expr)) {
    case T_Var:
        return ((Var *)expr)->vartype;
    case T_Const:
        return ((Const *)expr)->consttype;
    case T_Param:
        return ((Param *)expr)->paramtype;
    case T_Aggref:
        return ((Aggref *)expr)->aggtype;
    case T_ArrayRef:
        return ((ArrayRef *)expr)->refrestype;
    case T_FuncExpr:
        return ((FuncExpr *)expr)->funcresulttype;
    case T_OpExpr:
    case T_DistinctExpr:
        // DistinctExpr is read through OpExpr, so both structs must agree in layout up to
        // opresulttype.
        return ((OpExpr *)expr)->opresulttype;
    case T_NullIfExpr:
        // NULLIF yields its first argument or null, so the type is that argument's and not the
        // comparison's.
        return exprType((Node *)linitial(((NullIfExpr *)expr)->args));
    case T_ScalarArrayOpExpr:
    case T_BoolExpr:
    case T_NullTest:
    case T_BooleanTest:
        return BOOLOID;
    case T_SubLink: {
        SubLink *sublink = (SubLink *)expr;
        // Boolean kinds are answered before the subselect is looked at, so they work even when it
        // is not yet a Query.
        if (sublink->subLinkType != EXPR_SUBLINK && sublink->subLinkType != ARRAY_SUBLINK)
            return BOOLOID;
        if (sublink->subselect == nullptr || !IsA(sublink->subselect, Query))
            elog(ERROR, "cannot get type for untransformed sublink");
        return sublink_result_type(sublink->subLinkType, ((Query *)sublink->subselect)->targetList);
    }
    case T_SubPlan: {
        SubPlan *subplan = (SubPlan *)expr;
        // Without a plan the list is NIL, which is enough for boolean kinds; an EXPR or ARRAY
        // subplan needs its plan, or the assertion in first_column_type fails.
        return sublink_result_type(subplan->subLinkType,
                                   subplan->plan != nullptr ? subplan->plan->targetlist : NIL);
    }
    case T_FieldSelect:
        return ((FieldSelect *)expr)->resulttype;
    case T_FieldStore:
        return ((FieldStore *)expr)->resulttype;
    case T_RelabelType:
        return ((RelabelType *)expr)->resulttype;
    case T_ConvertRowtypeExpr:
        return ((ConvertRowtypeExpr *)expr)->resulttype;
    case T_CoerceToDomain:
        return ((CoerceToDomain *)expr)->resulttype;
    case T_CaseExpr:
        return ((CaseExpr *)expr)->casetype;
    case T_CaseWhen:
        return exprType((Node *)((CaseWhen *)expr)->result);
    case T_CaseTestExpr:
        return ((CaseTestExpr *)expr)->typeId;
    case T_CoerceToDomainValue:
        return ((CoerceToDomainValue *)expr)->typeId;
    case T_SetToDefault:
        return ((SetToDefault *)expr)->typeId;
    case T_ArrayExpr:
        return ((ArrayExpr *)expr)->array_typeid;
    case T_RowExpr:
        return ((RowExpr *)expr)->row_typeid;
    case T_CoalesceExpr:
        return ((CoalesceExpr *)expr)->coalescetype;
    case T_MinMaxExpr:
        return ((MinMaxExpr *)expr)->minmaxtype;
    default:
        elog(ERROR, "unrecognized node type: %d", (int)nodeTag(expr));
    }
    return InvalidOid;
}

/* The common typmod of a list of expressions of type, starting from first;
 * -1 unless they all agree. */
static int32 common_typmod(Oid type, int32 first, List *exprs)
{
    // The caller has already checked that first comes from an expression of the given type. A
    // negative value means no typmod, so there is nothing to agree on.
    if (first < 0)
        return -1;
    ListCell *lc;
    foreach (lc, exprs) {
        Node *e = (Node *)lfirst(lc);
        // With first 14, typmods 14 and 14 give 14, while 14 and 24 give -1. A differing type also
        // gives -1, since a typmod has meaning only for its own type.
        if (exprType(e) != type || exprTypmod(e) != first)
            return -1;
    }
    return first;
}

int32 exprTypmod(Node *expr)
{
    if (expr == nullptr)
        return -1;
    switch (nodeTag(expr)) {
    case T_Var:
        return ((Var *)expr)->vartypmod;
    case T_Const: {
        Const *con = (Const *)expr;
        if (con->consttype != BPCHAROID || con->constisnull)
            return -1;
        const char *value = DatumGetPointer(con->constvalue);
        // The typmod counts characters, not bytes, plus VARHDRSZ. In a multibyte encoding a value
        // of 5 bytes holding 3 characters gives 3 + VARHDRSZ; in a single-byte encoding the byte
        // length already is the character count.
        int len = VARSIZE(value) - VARHDRSZ;
        if (zq_database_encoding_max_length() > 1)
            len = zq_mbstrlen_with_len(VARDATA(value), len);
        return len + VARHDRSZ;
    }
    case T_FuncExpr: {
        int32 coercedTypmod;
        if (exprIsLengthCoercion(expr, &coercedTypmod))
            return coercedTypmod;
        return -1;
    }
    case T_FieldSelect:
        return ((FieldSelect *)expr)->resulttypmod;
    case T_RelabelType:
        return ((RelabelType *)expr)->resulttypmod;
    case T_CoerceToDomain:
        return ((CoerceToDomain *)expr)->resulttypmod;
    case T_CaseTestExpr:
        return ((CaseTestExpr *)expr)->typeMod;
    case T_CoerceToDomainValue:
        return ((CoerceToDomainValue *)expr)->typeMod;
    case T_SetToDefault:
        return ((SetToDefault *)expr)->typeMod;
    case T_NullIfExpr:
        return exprTypmod((Node *)linitial(((NullIfExpr *)expr)->args));
    case T_CaseExpr: {
        CaseExpr *cexpr = (CaseExpr *)expr;
        // A missing default result, or one not of the case type, leaves the typmod unknown.
        // Otherwise the default's typmod is the value that each WHEN result must match.
        if (cexpr->defresult == nullptr || exprType((Node *)cexpr->defresult) != cexpr->casetype)
            return -1;
        int32 typmod = exprTypmod((Node *)cexpr->defresult);
        if (typmod < 0)
            return -1;
        ListCell *lc;
        foreach (lc, cexpr->args) {
            CaseWhen *w = (CaseWhen *)lfirst(lc);
            if (exprType((Node *)w->result) != cexpr->casetype ||
                exprTypmod((Node *)w->result) != typmod)
                return -1;
        }
        return typmod;
    }
    case T_CoalesceExpr: {
        CoalesceExpr *cexpr = (CoalesceExpr *)expr;
        Node *first = (Node *)linitial(cexpr->args);
        if (exprType(first) != cexpr->coalescetype)
            return -1;
        return common_typmod(cexpr->coalescetype, exprTypmod(first), cexpr->args);
    }
    case T_MinMaxExpr: {
        MinMaxExpr *mexpr = (MinMaxExpr *)expr;
        Node *first = (Node *)linitial(mexpr->args);
        if (exprType(first) != mexpr->minmaxtype)
            return -1;
        return common_typmod(mexpr->minmaxtype, exprTypmod(first), mexpr->args);
    }
    default:
        return -1;
    }
}

bool exprIsLengthCoercion(Node *expr, int32 *coercedTypmod)
{
    // Set before the tests, so a caller reads -1 after a false return.
    if (coercedTypmod != nullptr)
        *coercedTypmod = -1;
    if (expr == nullptr || !IsA(expr, FuncExpr))
        return false;
    FuncExpr *func = (FuncExpr *)expr;
    // Only functions applied as casts count. Calls that ParseFuncOrColumn builds are marked
    // COERCE_EXPLICIT_CALL, so an integer second argument there is not taken for a length.
    if (func->funcformat != COERCE_EXPLICIT_CAST && func->funcformat != COERCE_IMPLICIT_CAST)
        return false;
    int nargs = list_length(func->args);
    if (nargs < 2 || nargs > 3)
        return false;
    Const *second = (Const *)lsecond(func->args);
    // The typmod must be a non-null int4 constant. A cast function with arguments (x, 14) or (x,
    // 14, true) yields 14; a computed second argument makes this false.
    if (!IsA(second, Const) || second->consttype != INT4OID || second->constisnull)
        return false;
    if (coercedTypmod != nullptr)
        *coercedTypmod = DatumGetInt32(second->constvalue);
    return true;
}
