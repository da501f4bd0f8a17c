/*
 * Least version of exprType and exprTypmod: every expression kind the
 * planner hands the executor except sub-links and sub-plans; the type
 * modifier only where a node carries one.
 */
#include "server/parser/parse_expr.h"

#include "server/catalog/catalog_oids.h"
#include "server/foundation/elog.h"
#include "server/nodes/list.h"
#include "server/nodes/primnodes.h"

// Most arms read a type already stored in the node, so the answer is only as good as what analysis
// put there. NullIf and CaseWhen recurse instead: a NullIf node's opresulttype describes its
// comparison, while the expression yields its first argument or null, so NULLIF(int4col, 0)
// reports int4, not boolean.
Oid exprType(const Node *expr)
{
    if (expr == nullptr)
        return InvalidOid;
    // The casts are unchecked, so each tag must be paired with its own struct. DistinctExpr and
    // NullIfExpr are read as OpExpr and depend on sharing its layout.
    switch (nodeTag(expr)) {
    case T_Var: return ((const Var *)expr)->vartype;
    case T_Const: return ((const Const *)expr)->consttype;
    case T_Param: return ((const Param *)expr)->paramtype;
    case T_Aggref: return ((const Aggref *)expr)->aggtype;
    case T_ArrayRef: return ((const ArrayRef *)expr)->refrestype;
    case T_FuncExpr: return ((const FuncExpr *)expr)->funcresulttype;
    case T_OpExpr:
    case T_DistinctExpr: return ((const OpExpr *)expr)->opresulttype;
    case T_NullIfExpr: return exprType((const Node *)linitial(((const OpExpr *)expr)->args));
    case T_ScalarArrayOpExpr:
    case T_BoolExpr:
    case T_NullTest:
    case T_BooleanTest: return BOOLOID;
    case T_FieldSelect: return ((const FieldSelect *)expr)->resulttype;
    case T_FieldStore: return ((const FieldStore *)expr)->resulttype;
    case T_RelabelType: return ((const RelabelType *)expr)->resulttype;
    case T_ConvertRowtypeExpr: return ((const ConvertRowtypeExpr *)expr)->resulttype;
    case T_CoerceToDomain: return ((const CoerceToDomain *)expr)->resulttype;
    case T_CaseExpr: return ((const CaseExpr *)expr)->casetype;
    case T_CaseWhen: return exprType((const Node *)((const CaseWhen *)expr)->result);
    case T_CaseTestExpr: return ((const CaseTestExpr *)expr)->typeId;
    case T_CoerceToDomainValue: return ((const CoerceToDomainValue *)expr)->typeId;
    case T_SetToDefault: return ((const SetToDefault *)expr)->typeId;
    case T_ArrayExpr: return ((const ArrayExpr *)expr)->array_typeid;
    case T_RowExpr: return ((const RowExpr *)expr)->row_typeid;
    case T_CoalesceExpr: return ((const CoalesceExpr *)expr)->coalescetype;
    case T_MinMaxExpr: return ((const MinMaxExpr *)expr)->minmaxtype;
    default: elog(ERROR, "unrecognized node type: %d", (int)nodeTag(expr));
    }
    // Every case returns, so control could get here only by coming back from the elog in the
    // default arm.
    return InvalidOid;
}

// Unlike exprType, an unlisted tag is no error here: -1 tells the caller that no modifier is
// known, not that the node is invalid.
int32 exprTypmod(const Node *expr)
{
    if (expr == nullptr)
        return -1;
    switch (nodeTag(expr)) {
    case T_Var: return ((const Var *)expr)->vartypmod;
    case T_FieldSelect: return ((const FieldSelect *)expr)->resulttypmod;
    case T_RelabelType: return ((const RelabelType *)expr)->resulttypmod;
    case T_CoerceToDomain: return ((const CoerceToDomain *)expr)->resulttypmod;
    case T_CaseTestExpr: return ((const CaseTestExpr *)expr)->typeMod;
    case T_CoerceToDomainValue: return ((const CoerceToDomainValue *)expr)->typeMod;
    case T_SetToDefault: return ((const SetToDefault *)expr)->typeMod;
    // The result is the first argument or null, so that argument's modifier holds: for a
    // varchar(10) column as Var, vartypmod 14 comes back. args must not be empty.
    case T_NullIfExpr: return exprTypmod((const Node *)linitial(((const OpExpr *)expr)->args));
    // Function calls land here too, even ones that coerce to a set length.
    default: return -1;
    }
}
