/*
 * Aggregates in queries.
 *
 * An aggregate belongs to the innermost query level whose Vars (or
 * aggregates) occur in its argument; over constants only it belongs to
 * the level where it is written.  parseCheckAggregates then checks one
 * level: no aggregates in WHERE, JOIN conditions or GROUP BY, and outside
 * aggregates only grouped columns (or, when some grouped expression is not
 * a plain Var, whole grouped expressions) of the level.  Join alias Vars
 * are flattened first so that j.x and t.x compare equal.
 */
#include "server/parser/parse_agg.h"

#include "server/catalog/lsyscache.h"
#include "server/foundation/elog.h"
#include "server/nodes/list.h"
#include "server/nodes/makefuncs.h"
#include "server/nodes/nodeFuncs.h"
#include "server/optimizer/clauses.h"
#include "server/optimizer/tlist.h"
#include "server/optimizer/var.h"
#include "server/parser/parse_relation.h"
#include "server/parser/parsetree.h"
#include "server/rewrite/rewriteManip.h"

void transformAggregateCall(ParseState *pstate, Aggref *agg)
{
    int min_varlevel = find_minimum_var_level((Node *)agg->target);

    /* An aggregate of this level inside another is nesting. */
    if (min_varlevel == 0 && checkExprHasAggs((Node *)agg->target))
        ereport(ERROR, (errcode(ERRCODE_GROUPING_ERROR),
                        errmsg("aggregate function calls may not be nested")));
    if (min_varlevel < 0)
        min_varlevel = 0;
    agg->agglevelsup = min_varlevel;

    while (min_varlevel-- > 0)
        pstate = pstate->parentState;
    pstate->hasAggs = true;
}

namespace
{

struct UngroupedColsContext {
    ParseState *pstate;
    List *groupClauses;  /* grouped expressions */
    bool have_non_var_grouping;
    int sublevels_up;
};

[[noreturn]] static void report_ungrouped(UngroupedColsContext *context, Var *var)
{
    /* The entry is found at the Var's own level. */
    ParseState *pstate = context->pstate;
    Index levelsup = var->varlevelsup;
    Assert(levelsup == (Index)context->sublevels_up);
    RangeTblEntry *rte = rt_fetch(var->varno, pstate->rangeTable);
    char *attname = get_rte_attribute_name(rte, var->varattno);
    if (context->sublevels_up == 0)
        ereport(ERROR,
                (errcode(ERRCODE_GROUPING_ERROR),
                 errmsg("column \"%s.%s\" must appear in the GROUP BY clause or be used in an "
                        "aggregate function",
                        rte->eref->aliasname, attname)));
    ereport(ERROR, (errcode(ERRCODE_GROUPING_ERROR),
                    errmsg("subquery uses ungrouped column \"%s.%s\" from outer query",
                           rte->eref->aliasname, attname)));
}

static bool check_ungrouped_columns_walker(Node *node, void *ctx)
{
    auto *context = (UngroupedColsContext *)ctx;
    if (node == nullptr)
        return false;
    if (IsA(node, Const) || IsA(node, Param))
        return false;
    /* An aggregate of the checked level or above: its argument is free. */
    if (IsA(node, Aggref) && (int)((Aggref *)node)->agglevelsup >= context->sublevels_up)
        return false;

    /* A whole grouped expression, when grouping is not by plain Vars. */
    if (context->have_non_var_grouping && context->sublevels_up == 0) {
        ListCell *gl;
        foreach (gl, context->groupClauses)
            if (equal(node, lfirst(gl)))
                return false;
    }

    if (IsA(node, Var)) {
        Var *var = (Var *)node;
        if ((int)var->varlevelsup != context->sublevels_up)
            return false; /* another level's column */
        if (!context->have_non_var_grouping || context->sublevels_up != 0) {
            ListCell *gl;
            foreach (gl, context->groupClauses) {
                Var *gvar = (Var *)lfirst(gl);
                if (IsA(gvar, Var) && gvar->varno == var->varno &&
                    gvar->varattno == var->varattno && gvar->varlevelsup == 0)
                    return false;
            }
        }
        report_ungrouped(context, var);
    }

    if (IsA(node, Query)) {
        context->sublevels_up++;
        bool result = query_tree_walker((Query *)node, check_ungrouped_columns_walker, ctx, 0);
        context->sublevels_up--;
        return result;
    }
    return expression_tree_walker(node, check_ungrouped_columns_walker, ctx);
}

static void check_ungrouped_columns(Node *node, ParseState *pstate, List *groupClauses,
                                    bool have_non_var_grouping)
{
    UngroupedColsContext context{pstate, groupClauses, have_non_var_grouping, 0};
    check_ungrouped_columns_walker(node, &context);
}

static bool has_join_entries(ParseState *pstate)
{
    ListCell *l;
    foreach (l, pstate->rangeTable)
        if (((RangeTblEntry *)lfirst(l))->rtekind == RTE_JOIN)
            return true;
    return false;
}

} // namespace

void parseCheckAggregates(ParseState *pstate, Query *qry)
{
    Assert(pstate->hasAggs || qry->groupClause || qry->havingQual);

    if (checkExprHasAggs(qry->jointree->quals))
        ereport(ERROR, (errcode(ERRCODE_GROUPING_ERROR),
                        errmsg("aggregates not allowed in WHERE clause")));
    if (checkExprHasAggs((Node *)qry->jointree->fromlist))
        ereport(ERROR, (errcode(ERRCODE_GROUPING_ERROR),
                        errmsg("aggregates not allowed in JOIN conditions")));

    List *groupClauses = NIL;
    ListCell *l;
    foreach (l, qry->groupClause) {
        auto *grpcl = (GroupClause *)lfirst(l);
        Node *expr = get_sortgroupclause_expr((SortClause *)grpcl, qry->targetList);
        if (expr == nullptr)
            continue;
        if (checkExprHasAggs(expr))
            ereport(ERROR, (errcode(ERRCODE_GROUPING_ERROR),
                            errmsg("aggregates not allowed in GROUP BY clause")));
        groupClauses = lcons(expr, groupClauses);
    }

    /* Join alias Vars are compared as the columns they stand for. */
    PlannerInfo *root = nullptr;
    if (has_join_entries(pstate)) {
        root = makeNode(PlannerInfo);
        root->parse = qry;
        root->hasJoinRTEs = true;
        groupClauses = (List *)flatten_join_alias_vars(root, (Node *)groupClauses);
    }

    bool have_non_var_grouping = false;
    foreach (l, groupClauses)
        if (!IsA((Node *)lfirst(l), Var)) {
            have_non_var_grouping = true;
            break;
        }

    Node *clause = (Node *)qry->targetList;
    if (root != nullptr)
        clause = flatten_join_alias_vars(root, clause);
    check_ungrouped_columns(clause, pstate, groupClauses, have_non_var_grouping);

    clause = qry->havingQual;
    if (root != nullptr)
        clause = flatten_join_alias_vars(root, clause);
    check_ungrouped_columns(clause, pstate, groupClauses, have_non_var_grouping);
}

/* A placeholder argument the support functions can ask the type of. */
static Param *make_agg_arg(Oid argtype)
{
    Param *argp = makeNode(Param);
    argp->paramkind = PARAM_EXEC;
    argp->paramid = -1;
    argp->paramtype = argtype;
    return argp;
}

void build_aggregate_fnexprs(Oid agg_input_type, Oid agg_state_type, Oid agg_result_type,
                             Oid transfn_oid, Oid finalfn_oid, Expr **transfnexpr,
                             Expr **finalfnexpr)
{
    int transfn_nargs = get_func_nargs(transfn_oid);
    List *args = list_make1(make_agg_arg(agg_state_type));
    if (transfn_nargs == 2)
        args = lappend(args, make_agg_arg(agg_input_type));
    *transfnexpr =
        (Expr *)makeFuncExpr(transfn_oid, agg_state_type, args, COERCE_DONTCARE);

    if (!OidIsValid(finalfn_oid)) {
        *finalfnexpr = nullptr;
        return;
    }
    args = list_make1(make_agg_arg(agg_state_type));
    *finalfnexpr = (Expr *)makeFuncExpr(finalfn_oid, agg_result_type, args, COERCE_DONTCARE);
}
