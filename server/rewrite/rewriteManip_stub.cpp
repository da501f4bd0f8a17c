/*
 * Least version of the rewriter's tree manipulation until the rewriter
 * exists: IncrementVarSublevelsUp, complete, because join-alias flattening
 * needs it; ChangeVarNodes over expression trees (what the planner's catalog
 * information renumbers: index expressions, predicates and constraints).
 */
#include "server/rewrite/rewriteManip.h"

#include "server/nodes/nodeFuncs.h"

namespace
{

struct IncrementContext {
    int delta_sublevels_up;
    // Lowest level to be raised, relative to the query the walk is in.
    int min_sublevels_up;
};

// Edits levels in place and never stops early. With delta 2 and min 1, a level 0 Var stays and a
// level 1 Var becomes 3.
bool increment_varsublevelsup_walker(Node *node, void *ctx)
{
    auto *context = (IncrementContext *)ctx;
    if (node == nullptr)
        return false;
    if (IsA(node, Var)) {
        Var *var = (Var *)node;
        if ((int)var->varlevelsup >= context->min_sublevels_up)
            var->varlevelsup += context->delta_sublevels_up;
        return false;
    }
    if (IsA(node, Aggref)) {
        Aggref *agg = (Aggref *)node;
        if ((int)agg->agglevelsup >= context->min_sublevels_up)
            agg->agglevelsup += context->delta_sublevels_up;
        /* the argument may hold references too */
    }
    if (IsA(node, Query)) {
        // One level deeper, one more level is local; lowered again for the nodes that follow.
        context->min_sublevels_up++;
        bool result = query_tree_walker((Query *)node, increment_varsublevelsup_walker, ctx, 0);
        context->min_sublevels_up--;
        return result;
    }
    return expression_tree_walker(node, increment_varsublevelsup_walker, ctx);
}

} // namespace

// Has the same signature as the function in rewriteManip.cpp, as does ChangeVarNodes below, so a
// program can link only one of the two files.
void IncrementVarSublevelsUp(Node *node, int delta_sublevels_up, int min_sublevels_up)
{
    IncrementContext context{delta_sublevels_up, min_sublevels_up};
    (void)query_or_expression_tree_walker(node, increment_varsublevelsup_walker, &context, 0);
}

namespace {

struct ChangeVarNodesContext {
    int rt_index;
    int new_index;
    // Stays fixed for the whole walk, as the walker has no step that changes it.
    int sublevels_up;
};

// Renumbers Vars only; join-tree nodes and sub-queries get no treatment of their own, so it is
// meant for plain expressions.
bool change_varnodes_walker(Node *node, void *ctx)
{
    auto *context = (ChangeVarNodesContext *)ctx;
    if (node == nullptr)
        return false;
    if (IsA(node, Var)) {
        Var *var = (Var *)node;
        if ((int)var->varlevelsup == context->sublevels_up && (int)var->varno == context->rt_index) {
            var->varno = context->new_index;
            var->varnoold = context->new_index;
        }
        return false;
    }
    return expression_tree_walker(node, change_varnodes_walker, ctx);
}

} // namespace

// Calls the walker on the node itself, so a tree that is a single Var is changed too, and null
// does nothing.
void ChangeVarNodes(Node *node, int rt_index, int new_index, int sublevels_up)
{
    ChangeVarNodesContext context = {rt_index, new_index, sublevels_up};
    change_varnodes_walker(node, &context);
}
