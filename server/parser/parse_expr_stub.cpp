/*
 * Least versions of exprType and exprTypmod until parse analysis exists:
 * the expression kinds the planner builds or reads (columns, constants,
 * parameters, calls, boolean tests, relabels, CASE, COALESCE and target
 * entries).  Sub-links and other kinds answer an internal error.
 */
#include "server/parser/parse_expr.h"

#include "server/catalog/catalog_oids.h"
#include "server/foundation/elog.h"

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
    case T_NullIfExpr:
        return ((OpExpr *)expr)->opresulttype;
    case T_DistinctExpr:
    case T_ScalarArrayOpExpr:
    case T_BoolExpr:
    case T_NullTest:
    case T_BooleanTest:
        return BOOLOID;
    case T_FieldSelect:
        return ((FieldSelect *)expr)->resulttype;
    case T_FieldStore:
        return ((FieldStore *)expr)->resulttype;
    case T_RelabelType:
        return ((RelabelType *)expr)->resulttype;
    case T_ConvertRowtypeExpr:
        return ((ConvertRowtypeExpr *)expr)->resulttype;
    case T_CaseExpr:
        return ((CaseExpr *)expr)->casetype;
    case T_CaseWhen:
        return exprType((Node *)((CaseWhen *)expr)->result);
    case T_ArrayExpr:
        return ((ArrayExpr *)expr)->array_typeid;
    case T_RowExpr:
        return ((RowExpr *)expr)->row_typeid;
    case T_CoalesceExpr:
        return ((CoalesceExpr *)expr)->coalescetype;
    case T_MinMaxExpr:
        return ((MinMaxExpr *)expr)->minmaxtype;
    case T_CoerceToDomain:
        return ((CoerceToDomain *)expr)->resulttype;
    case T_TargetEntry:
        return exprType((Node *)((TargetEntry *)expr)->expr);
    default:
        elog(ERROR, "unrecognized node type: %d", (int)nodeTag(expr));
    }
    return InvalidOid;
}

int32 exprTypmod(Node *expr)
{
    if (expr == nullptr)
        return -1;
    switch (nodeTag(expr)) {
    case T_Var:
        return ((Var *)expr)->vartypmod;
    case T_FieldSelect:
        return ((FieldSelect *)expr)->resulttypmod;
    case T_RelabelType:
        return ((RelabelType *)expr)->resulttypmod;
    case T_CoerceToDomain:
        return ((CoerceToDomain *)expr)->resulttypmod;
    case T_TargetEntry:
        return exprTypmod((Node *)((TargetEntry *)expr)->expr);
    default:
        return -1;
    }
}
