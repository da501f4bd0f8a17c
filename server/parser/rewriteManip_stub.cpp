/*
 * Least version of ChangeVarNodes until the rewriter exists: it renumbers
 * the Vars of expression trees at the given level and leaves range-table
 * references, join trees and sub-selects alone.
 */
#include "server/parser/rewriteManip.h"

#include "server/optimizer/clauses.h"

struct ChangeVarNodesContext {
    int rt_index;
    int new_index;
    int sublevels_up;
};

static bool change_varnodes_walker(Node *node, void *context)
{
    ChangeVarNodesContext *cxt = (ChangeVarNodesContext *)context;
    if (node == nullptr)
        return false;
    if (IsA(node, Var)) {
        Var *var = (Var *)node;
        if ((int)var->varlevelsup == cxt->sublevels_up && (int)var->varno == cxt->rt_index) {
            var->varno = cxt->new_index;
            var->varnoold = cxt->new_index;
        }
        return false;
    }
    return expression_tree_walker(node, change_varnodes_walker, context);
}

void ChangeVarNodes(Node *node, int rt_index, int new_index, int sublevels_up)
{
    ChangeVarNodesContext cxt = {rt_index, new_index, sublevels_up};
    change_varnodes_walker(node, &cxt);
}
