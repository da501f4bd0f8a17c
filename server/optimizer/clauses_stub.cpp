/*
 * Least versions of the planner's expression utilities until the planner
 * exists: no constant is folded, conditions stay as written and coercions
 * keep their display forms.  fix_opfuncids fills the function OIDs of
 * operator nodes (stored expressions are read back without them) with a
 * walk of its own over the expression kinds until the generic walkers
 * exist; make_ands_implicit is complete.
 */
#include "server/optimizer/clauses.h"

#include "server/catalog/lsyscache.h"
#include "server/foundation/miscadmin.h"
#include "server/nodes/list.h"
#include "server/nodes/primnodes.h"

Node *eval_const_expressions(Node *node)
{
    return node;
}

Expr *canonicalize_qual(Expr *qual)
{
    return qual;
}

static void set_opfuncid(OpExpr *opexpr)
{
    if (opexpr->opfuncid == InvalidOid)
        opexpr->opfuncid = get_opcode(opexpr->opno);
}

void fix_opfuncids(Node *node)
{
    if (node == nullptr)
        return;
    check_stack_depth();
    switch (nodeTag(node)) {
    case T_List: {
        ListCell *l;
        foreach (l, (List *)node)
            fix_opfuncids((Node *)lfirst(l));
        return;
    }
    case T_OpExpr:
    case T_DistinctExpr:
    case T_NullIfExpr:
        set_opfuncid((OpExpr *)node);
        fix_opfuncids((Node *)((OpExpr *)node)->args);
        return;
    case T_ScalarArrayOpExpr: {
        ScalarArrayOpExpr *saop = (ScalarArrayOpExpr *)node;
        if (saop->opfuncid == InvalidOid)
            saop->opfuncid = get_opcode(saop->opno);
        fix_opfuncids((Node *)saop->args);
        return;
    }
    case T_FuncExpr: fix_opfuncids((Node *)((FuncExpr *)node)->args); return;
    case T_BoolExpr: fix_opfuncids((Node *)((BoolExpr *)node)->args); return;
    case T_Aggref: fix_opfuncids((Node *)((Aggref *)node)->target); return;
    case T_ArrayRef: {
        ArrayRef *aref = (ArrayRef *)node;
        fix_opfuncids((Node *)aref->refupperindexpr);
        fix_opfuncids((Node *)aref->reflowerindexpr);
        fix_opfuncids((Node *)aref->refexpr);
        fix_opfuncids((Node *)aref->refassgnexpr);
        return;
    }
    case T_FieldSelect: fix_opfuncids((Node *)((FieldSelect *)node)->arg); return;
    case T_FieldStore:
        fix_opfuncids((Node *)((FieldStore *)node)->arg);
        fix_opfuncids((Node *)((FieldStore *)node)->newvals);
        return;
    case T_RelabelType: fix_opfuncids((Node *)((RelabelType *)node)->arg); return;
    case T_ConvertRowtypeExpr: fix_opfuncids((Node *)((ConvertRowtypeExpr *)node)->arg); return;
    case T_CaseExpr: {
        CaseExpr *c = (CaseExpr *)node;
        fix_opfuncids((Node *)c->arg);
        fix_opfuncids((Node *)c->args);
        fix_opfuncids((Node *)c->defresult);
        return;
    }
    case T_CaseWhen:
        fix_opfuncids((Node *)((CaseWhen *)node)->expr);
        fix_opfuncids((Node *)((CaseWhen *)node)->result);
        return;
    case T_ArrayExpr: fix_opfuncids((Node *)((ArrayExpr *)node)->elements); return;
    case T_RowExpr: fix_opfuncids((Node *)((RowExpr *)node)->args); return;
    case T_CoalesceExpr: fix_opfuncids((Node *)((CoalesceExpr *)node)->args); return;
    case T_MinMaxExpr: fix_opfuncids((Node *)((MinMaxExpr *)node)->args); return;
    case T_NullTest: fix_opfuncids((Node *)((NullTest *)node)->arg); return;
    case T_BooleanTest: fix_opfuncids((Node *)((BooleanTest *)node)->arg); return;
    case T_CoerceToDomain: fix_opfuncids((Node *)((CoerceToDomain *)node)->arg); return;
    case T_TargetEntry: fix_opfuncids((Node *)((TargetEntry *)node)->expr); return;
    case T_SubPlan: fix_opfuncids((Node *)((SubPlan *)node)->exprs); fix_opfuncids((Node *)((SubPlan *)node)->args); return;
    default: return; /* leaves: Var, Const, Param, CaseTestExpr, ... */
    }
}

void set_coercionform_dontcare(Node *) {}

List *make_ands_implicit(Expr *clause)
{
    if (clause == nullptr)
        return NIL;
    if (IsA(clause, BoolExpr) && ((BoolExpr *)clause)->boolop == AND_EXPR)
        return ((BoolExpr *)clause)->args;
    return list_make1(clause);
}
