/*
 * Least versions of the planner's expression utilities until the planner
 * exists: no constant is folded, conditions stay as written, operator nodes
 * keep the function OIDs they carry and coercions their display forms.
 * make_ands_implicit is complete.
 */
#include "server/optimizer/clauses.h"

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

void fix_opfuncids(Node *) {}

void set_coercionform_dontcare(Node *) {}

List *make_ands_implicit(Expr *clause)
{
    if (clause == nullptr)
        return NIL;
    if (IsA(clause, BoolExpr) && ((BoolExpr *)clause)->boolop == AND_EXPR)
        return ((BoolExpr *)clause)->args;
    return list_make1(clause);
}
