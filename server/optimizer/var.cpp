/*
 * Var collectors and join-alias flattening.
 *
 * Each collector is a walker whose context carries the number of sub-Query
 * levels entered so far (sublevels_up): a Var "of the current level" is one
 * whose varlevelsup equals it.  pull_var_clause returns the Var nodes of the
 * tree themselves; flatten_join_alias_vars is a mutator and leaves its
 * input unchanged.
 */
#include "server/optimizer/var.h"

#include "server/foundation/elog.h"
#include "server/nodes/bitmapset.h"
#include "server/nodes/list.h"
#include "server/nodes/nodeFuncs.h"
#include "server/optimizer/prep.h"
#include "server/parser/parsetree.h"
#include "server/rewrite/rewriteManip.h"

namespace
{

// Searches expression and query trees for Var nodes and replaces references to join columns by
// what they stand for. The public functions at the end set up a context on the stack and start a
// walker, which returns true to stop the whole walk and false to go on; collectors return false to
// see the full tree. Walkers that enter sub-Queries do so through walk_query_deeper, which keeps
// the depth in the context right. Flattening instead runs as a mutator that recurses between
// flatten_join_var, flatten_alias_expr and itself.
struct PullVarnosContext {
    Bitmapset *varnos;
    int sublevels_up;
};

struct VarReferenceContext {
    int varno;
    int varattno;
    int sublevels_up;
};

// min_varlevel is -1 until a reference is recorded, then the lowest level seen so far, counted
// outwards from the query where the walk began.
struct LevelContext {
    int min_varlevel;
    int sublevels_up;
};

struct PullVarContext {
    List *varlist;
    bool includeUpperVars;
};

struct FlattenContext {
    PlannerInfo *root;
    int sublevels_up;
};

/* Walks a sub-Query one level deeper (levels counted in *sublevels_up). */
static bool walk_query_deeper(Query *query, tree_walker_fn walker, void *context, int *sublevels_up)
{
    (*sublevels_up)++;
    // The result is held back until the depth is restored, so the count is right again even when
    // the walk stops early.
    bool result = query_tree_walker(query, walker, context, 0);
    (*sublevels_up)--;
    return result;
}

static bool pull_varnos_walker(Node *node, void *ctx)
{
    auto *context = (PullVarnosContext *)ctx;
    if (node == nullptr)
        return false;
    if (IsA(node, Var)) {
        Var *var = (Var *)node;
        // One sub-Query down, sublevels_up is 1: a Var with varlevelsup 1 belongs to the starting
        // query and is collected, while one with 0 indexes the sub-Query's own range table and is
        // skipped.
        if ((int)var->varlevelsup == context->sublevels_up)
            context->varnos = bms_add_member(context->varnos, var->varno);
        return false;
    }
    if (IsA(node, Query))
        return walk_query_deeper((Query *)node, pull_varnos_walker, ctx, &context->sublevels_up);
    return expression_tree_walker(node, pull_varnos_walker, ctx);
}

static bool contain_var_reference_walker(Node *node, void *ctx)
{
    auto *context = (VarReferenceContext *)ctx;
    if (node == nullptr)
        return false;
    if (IsA(node, Var)) {
        Var *var = (Var *)node;
        return (int)var->varno == context->varno && var->varattno == context->varattno &&
               (int)var->varlevelsup == context->sublevels_up;
    }
    if (IsA(node, Query))
        return walk_query_deeper((Query *)node, contain_var_reference_walker, ctx,
                                 &context->sublevels_up);
    return expression_tree_walker(node, contain_var_reference_walker, ctx);
}

static bool contain_var_clause_walker(Node *node, void *ctx)
{
    if (node == nullptr)
        return false;
    // Compares with level 0 and keeps no depth, so the context is unused and may be null.
    if (IsA(node, Var))
        return ((Var *)node)->varlevelsup == 0;
    return expression_tree_walker(node, contain_var_clause_walker, ctx);
}

static bool contain_vars_of_level_walker(Node *node, void *ctx)
{
    int *sublevels_up = (int *)ctx;
    if (node == nullptr)
        return false;
    if (IsA(node, Var))
        return (int)((Var *)node)->varlevelsup == *sublevels_up;
    if (IsA(node, Query))
        return walk_query_deeper((Query *)node, contain_vars_of_level_walker, ctx, sublevels_up);
    return expression_tree_walker(node, contain_vars_of_level_walker, ctx);
}

static bool contain_vars_above_level_walker(Node *node, void *ctx)
{
    int *sublevels_up = (int *)ctx;
    if (node == nullptr)
        return false;
    // Strictly greater: starting from 0 and one sub-Query down, varlevelsup 2 points beyond the
    // starting query and counts, while 1 points at that query and does not.
    if (IsA(node, Var))
        return (int)((Var *)node)->varlevelsup > *sublevels_up;
    if (IsA(node, Query))
        return walk_query_deeper((Query *)node, contain_vars_above_level_walker, ctx, sublevels_up);
    return expression_tree_walker(node, contain_vars_above_level_walker, ctx);
}

/* Records a reference levelsup levels out of the current walk depth;
 * true once level 0 is found, which no other can beat. */
static bool note_level(LevelContext *context, int levelsup)
{
    // At depth 1, levelsup 2 gives level 1, while levelsup 0 gives -1, a reference local to the
    // sub-Query that says nothing about the outer levels.
    int level = levelsup - context->sublevels_up;
    if (level < 0)
        return false;
    // A negative minimum means nothing has been recorded, so the first reference is taken whatever
    // its level.
    if (context->min_varlevel < 0 || level < context->min_varlevel)
        context->min_varlevel = level;
    return context->min_varlevel == 0;
}

static bool find_minimum_var_level_walker(Node *node, void *ctx)
{
    auto *context = (LevelContext *)ctx;
    if (node == nullptr)
        return false;
    if (IsA(node, Var))
        return note_level(context, (int)((Var *)node)->varlevelsup);
    // An aggregate counts by its own level, since one like count(*) has no Var inside to reveal
    // it.
    if (IsA(node, Aggref) && note_level(context, (int)((Aggref *)node)->agglevelsup))
        return true; /* else go on into the aggregate's argument */
    if (IsA(node, Query))
        return walk_query_deeper((Query *)node, find_minimum_var_level_walker, ctx,
                                 &context->sublevels_up);
    return expression_tree_walker(node, find_minimum_var_level_walker, ctx);
}

static bool pull_var_clause_walker(Node *node, void *ctx)
{
    auto *context = (PullVarContext *)ctx;
    if (node == nullptr)
        return false;
    if (IsA(node, Var)) {
        // Nodes are appended in walk order and repeats are kept, so a column used twice appears
        // twice.
        if (((Var *)node)->varlevelsup == 0 || context->includeUpperVars)
            context->varlist = lappend(context->varlist, node);
        return false;
    }
    return expression_tree_walker(node, pull_var_clause_walker, ctx);
}

/* The base relations under each join among relids. */
static Bitmapset *alias_relid_set(PlannerInfo *root, Bitmapset *relids)
{
    Bitmapset *result = nullptr;
    // bms_first_member removes each member it returns, so the loop consumes a copy and leaves the
    // caller's set alone. With {3, 5}, where 5 is a join of 1 and 2, the result is {1, 2, 3}.
    Bitmapset *tmprelids = bms_copy(relids);
    int rtindex;
    while ((rtindex = bms_first_member(tmprelids)) >= 0) {
        RangeTblEntry *rte = rt_fetch(rtindex, root->parse->rtable);
        if (rte->rtekind == RTE_JOIN)
            result = bms_join(result, get_relids_for_join(root, rtindex));
        else
            result = bms_add_member(result, rtindex);
    }
    bms_free(tmprelids);
    return result;
}

static Node *flatten_join_alias_vars_mutator(Node *node, void *ctx);

/* A copy of a join alias expression taken at the current depth, itself
 * flattened (it may name another join). */
static Node *flatten_alias_expr(Node *aliasexpr, FlattenContext *context)
{
    // The copy comes first because the level shift below changes Vars in place, and the expression
    // still belongs to the range table entry.
    Node *expr = (Node *)copyObject(aliasexpr);
    // Alias expressions are written for the join's own query. Used two sub-Queries down, their
    // level 0 Vars must become level 2. This has to precede the recursive call, which would
    // otherwise take them for Vars of another level and leave a nested join unflattened.
    if (context->sublevels_up != 0)
        IncrementVarSublevelsUp(expr, context->sublevels_up, 0);
    return flatten_join_alias_vars_mutator(expr, context);
}

static Node *flatten_join_var(Var *var, FlattenContext *context)
{
    // The top query's range table is right at any depth, because the mutator passes on just those
    // Vars whose varlevelsup leads back to that query.
    RangeTblEntry *rte = rt_fetch(var->varno, context->root->parse->rtable);
    if (rte->rtekind != RTE_JOIN)
        return (Node *)copyObject(var);
    // Attribute numbers start at 1 and list positions at 0, so column 3 is entry 2.
    if (var->varattno != 0) {
        Assert(var->varattno > 0 && var->varattno <= list_length(rte->joinaliasvars));
        return flatten_alias_expr((Node *)list_nth(rte->joinaliasvars, var->varattno - 1), context);
    }
    /* A whole-row reference: a ROW of the join's columns; a dropped column
     * appears among the aliases as a constant and is left out. */
    List *fields = NIL;
    ListCell *lc;
    foreach (lc, rte->joinaliasvars) {
        Node *aliasexpr = (Node *)lfirst(lc);
        if (IsA(aliasexpr, Const))
            continue;
        fields = lappend(fields, flatten_alias_expr(aliasexpr, context));
    }
    RowExpr *rowexpr = makeNode(RowExpr);
    rowexpr->args = fields;
    // The row keeps the Var's type, so the expressions around it still see the type they were
    // built for.
    rowexpr->row_typeid = var->vartype;
    rowexpr->row_format = COERCE_IMPLICIT_CAST;
    return (Node *)rowexpr;
}

static Node *flatten_join_alias_vars_mutator(Node *node, void *ctx)
{
    auto *context = (FlattenContext *)ctx;
    if (node == nullptr)
        return nullptr;
    if (IsA(node, Var)) {
        Var *var = (Var *)node;
        if ((int)var->varlevelsup != context->sublevels_up)
            return (Node *)copyObject(var);
        return flatten_join_var(var, context);
    }
    if (IsA(node, InClauseInfo)) {
        auto *ininfo =
            (InClauseInfo *)expression_tree_mutator(node, flatten_join_alias_vars_mutator, ctx);
        // The relid sets are plain range table indexes that the expression mutator does not
        // translate. At depth 0 they refer to root's range table, so join indexes are replaced by
        // their base relations to agree with the flattened expressions.
        if (context->sublevels_up == 0) {
            ininfo->lefthand = alias_relid_set(context->root, ininfo->lefthand);
            ininfo->righthand = alias_relid_set(context->root, ininfo->righthand);
        }
        return (Node *)ininfo;
    }
    if (IsA(node, Query)) {
        // The flag skips the sub-Query's own join alias lists. Its other expressions are still
        // visited, as they may refer to joins of the outer query.
        context->sublevels_up++;
        Query *newnode = query_tree_mutator((Query *)node, flatten_join_alias_vars_mutator, ctx,
                                            QTW_IGNORE_JOINALIASES);
        context->sublevels_up--;
        return (Node *)newnode;
    }
    Assert(!IsA(node, SubPlan)); /* planned sub-selects are not expected here */
    return expression_tree_mutator(node, flatten_join_alias_vars_mutator, ctx);
}

} // namespace

Bitmapset *pull_varnos(Node *node)
{
    // With no matching Var the result stays null, the empty set; make_restrictinfo_internal relies
    // on this to recognize an operand without relations.
    PullVarnosContext context{nullptr, 0};
    (void)query_or_expression_tree_walker(node, pull_varnos_walker, &context, 0);
    return context.varnos;
}

bool contain_var_reference(Node *node, int varno, int varattno, int levelsup)
{
    // Starting the depth at levelsup shifts the whole search: with levelsup 1, a match has
    // varlevelsup 1 at the top and 2 inside one sub-Query.
    VarReferenceContext context{varno, varattno, levelsup};
    return query_or_expression_tree_walker(node, contain_var_reference_walker, &context, 0);
}

bool contain_var_clause(Node *node)
{
    return contain_var_clause_walker(node, nullptr);
}

bool contain_vars_of_level(Node *node, int levelsup)
{
    int sublevels_up = levelsup;
    return query_or_expression_tree_walker(node, contain_vars_of_level_walker, &sublevels_up, 0);
}

bool contain_vars_above_level(Node *node, int levelsup)
{
    int sublevels_up = levelsup;
    return query_or_expression_tree_walker(node, contain_vars_above_level_walker, &sublevels_up, 0);
}

// Returns -1 when the tree refers to no level at or above the starting query, 0 when it uses that
// query itself, and a higher number when its nearest reference is further out.
int find_minimum_var_level(Node *node)
{
    LevelContext context{-1, 0};
    (void)query_or_expression_tree_walker(node, find_minimum_var_level_walker, &context, 0);
    return context.min_varlevel;
}

List *pull_var_clause(Node *node, bool includeUpperVars)
{
    PullVarContext context{NIL, includeUpperVars};
    (void)pull_var_clause_walker(node, &context);
    return context.varlist;
}

Node *flatten_join_alias_vars(PlannerInfo *root, Node *node)
{
    // The mutator is called directly, so node should be an expression of root's query. A Query
    // passed here would itself count as one level down.
    FlattenContext context{root, 0};
    return flatten_join_alias_vars_mutator(node, &context);
}
