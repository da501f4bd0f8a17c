/*
 * Least versions of the Var collectors until the planner's Var helpers
 * exist: Vars are counted at the current level; sub-selects are not
 * entered.
 */
#include "server/optimizer/var.h"

#include "server/nodes/bitmapset.h"
#include "server/nodes/list.h"
#include "server/optimizer/clauses.h"

// Hands the set back through context, the address of the caller's Bitmapset pointer; the pointer
// is stored again on each hit because bms_add_member may return a different set. Returning false
// keeps the walk going, so every Var is seen.
static bool varnos_walker(Node *node, void *context)
{
    if (node == nullptr)
        return false;
    if (IsA(node, Var)) {
        Var *var = (Var *)node;
        if (var->varlevelsup == 0)
            *(Bitmapset **)context = bms_add_member(*(Bitmapset **)context, (int)var->varno);
        return false;
    }
    return expression_tree_walker(node, varnos_walker, context);
}

Bitmapset *pull_varnos(Node *node)
{
    Bitmapset *result = nullptr;
    varnos_walker(node, &result);
    return result;
}

// Unlike the collecting walkers, it returns true at the first Var of the current level, which ends
// the walk. An outer-level Var yields false and the search goes on.
static bool contain_var_walker(Node *node, void *)
{
    if (node == nullptr)
        return false;
    if (IsA(node, Var))
        return ((Var *)node)->varlevelsup == 0;
    return expression_tree_walker(node, contain_var_walker, nullptr);
}

bool contain_var_clause(Node *node)
{
    return contain_var_walker(node, nullptr);
}

struct PullVarContext {
    List *vars;
    bool includeUpperVars;
};

// Appends the node once for each occurrence, so a Var object used twice in the tree appears twice,
// and the list shares its members with the expression.
static bool pull_var_walker(Node *node, void *context)
{
    PullVarContext *cxt = (PullVarContext *)context;
    if (node == nullptr)
        return false;
    if (IsA(node, Var)) {
        if (((Var *)node)->varlevelsup == 0 || cxt->includeUpperVars)
            cxt->vars = lappend(cxt->vars, node);
        return false;
    }
    return expression_tree_walker(node, pull_var_walker, context);
}

List *pull_var_clause(Node *node, bool includeUpperVars)
{
    PullVarContext cxt = {NIL, includeUpperVars};
    pull_var_walker(node, &cxt);
    return cxt.vars;
}
