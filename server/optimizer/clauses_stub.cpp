/*
 * Least versions of the planner's constant folding and qual normalisation
 * until the planner builds them: no constant is folded and conditions stay
 * as written.  fix_opfuncids is complete: stored expressions are read back
 * without the function OIDs of their operator nodes, and the executor
 * needs them.
 */
#include "server/optimizer/clauses.h"

#include "server/catalog/lsyscache.h"
#include "server/nodes/nodeFuncs.h"

Node *eval_const_expressions(Node *node)
{
    return node;
}

Expr *canonicalize_qual(Expr *qual)
{
    return qual;
}

static bool fix_opfuncids_walker(Node *node, void *context)
{
    if (node == nullptr)
        return false;
    switch (nodeTag(node)) {
    case T_OpExpr:
    case T_DistinctExpr:
    case T_NullIfExpr: {
        OpExpr *opexpr = (OpExpr *)node;
        if (opexpr->opfuncid == InvalidOid)
            opexpr->opfuncid = get_opcode(opexpr->opno);
        break;
    }
    case T_ScalarArrayOpExpr: {
        ScalarArrayOpExpr *saop = (ScalarArrayOpExpr *)node;
        if (saop->opfuncid == InvalidOid)
            saop->opfuncid = get_opcode(saop->opno);
        break;
    }
    default: break;
    }
    return expression_tree_walker(node, fix_opfuncids_walker, context);
}

void fix_opfuncids(Node *node)
{
    fix_opfuncids_walker(node, nullptr);
}

Node *estimate_expression_value(Node *node)
{
    return node;
}
