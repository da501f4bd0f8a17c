/*
 * Operator function look-up for finished trees: operator nodes made by the
 * parser or read from the catalogs carry their operator's OID but may carry
 * function OID 0 (the text form never stores it); the executor and the
 * constant folder fill it in before calling.  Only nodes whose function OID
 * is still 0 are looked up, so a tree can be fixed more than once.
 */
#include "server/optimizer/clauses.h"

#include "server/catalog/lsyscache.h"
#include "server/nodes/nodeFuncs.h"

void set_opfuncid(OpExpr *opexpr)
{
    if (opexpr->opfuncid == InvalidOid)
        opexpr->opfuncid = get_opcode(opexpr->opno);
}

static bool fix_opfuncids_walker(Node *node, void *context)
{
    if (node == nullptr)
        return false;
    switch (nodeTag(node)) {
    case T_OpExpr:
    case T_DistinctExpr:
    case T_NullIfExpr:
        set_opfuncid((OpExpr *)node);
        break;
    case T_ScalarArrayOpExpr: {
        auto *saop = (ScalarArrayOpExpr *)node;
        if (saop->opfuncid == InvalidOid)
            saop->opfuncid = get_opcode(saop->opno);
        break;
    }
    default:
        break;
    }
    return expression_tree_walker(node, fix_opfuncids_walker, context);
}

void fix_opfuncids(Node *node)
{
    fix_opfuncids_walker(node, nullptr);
}
