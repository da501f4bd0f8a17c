/*
 * Sub-selects inside expressions.
 *
 * Each SubLink is planned as a query level of its own and replaced by:
 *  - a join, when it is an IN (= ANY) at the top of WHERE whose sub-select
 *    does not read the enclosing level (convert_IN_to_join: the sub-select
 *    becomes a FROM entry and an InClauseInfo keeps the join from
 *    returning an outer row twice);
 *  - an executor parameter computed once by an init-plan, when nothing in
 *    the sub-select depends on the current level's row (EXISTS, scalar,
 *    ARRAY and row-comparison sub-selects);
 *  - a SubPlan node that the executor runs per outer row otherwise.
 *
 * Executor parameters (Param of kind PARAM_EXEC) are numbered by their
 * position in PlannerParamList, whose items say what each one stands for
 * and at which absolute query level it is valid: a Var or Aggref of an
 * outer level read by a lower level, or (a Param item) the output of a
 * sub-plan made at that level.  The list only grows during one planner
 * call, so numbers are stable for the statement.
 *
 * SS_finalize_plan, run once a level's plan is finished, fills every
 * node's extParam (parameters of outer levels read at or below it) and
 * allParam (every parameter read at or below it, including the outputs
 * of this level's init-plans); the executor rescans a node when one of its
 * allParam members changes.  It then hangs the level's init-plans on the
 * top node.
 */
#include "server/optimizer/subselect.h"

#include <cstring>

#include "server/catalog/catalog_oids.h"
#include "server/catalog/catalog_structs.h"
#include "server/catalog/lsyscache.h"
#include "server/catalog/syscache.h"
#include "server/foundation/elog.h"
#include "server/foundation/miscadmin.h"
#include "server/nodes/makefuncs.h"
#include "server/nodes/nodeFuncs.h"
#include "server/optimizer/clauses.h"
#include "server/optimizer/planmain.h"
#include "server/optimizer/planner.h"
#include "server/optimizer/var.h"
#include "server/parser/parse_expr.h"
#include "server/parser/parse_node.h"
#include "server/parser/parse_oper.h"
#include "server/parser/parse_relation.h"
#include "server/parser/parsetree.h"
#include "server/rewrite/rewriteManip.h"
#include "server/types/format_type.h"

namespace
{

/* One entry of PlannerParamList. */
struct PlannerParamItem {
    Node *item;     /* a Var or Aggref with level 0, or a Param */
    Index abslevel; /* the query level at which item is valid */
};

PlannerParamItem *NthItem(int paramid)
{
    return (PlannerParamItem *)list_nth(PlannerParamList, paramid);
}

Param *MakeExecParam(int paramid, Oid paramtype)
{
    Param *retval = makeNode(Param);
    retval->paramkind = PARAM_EXEC;
    retval->paramid = paramid;
    retval->paramtype = paramtype;
    return retval;
}

int AppendItem(Node *item, Index abslevel)
{
    auto *pitem = palloc_object(PlannerParamItem);
    pitem->item = item;
    pitem->abslevel = abslevel;
    PlannerParamList = lappend(PlannerParamList, pitem);
    return list_length(PlannerParamList) - 1;
}

/* An outer-level Var as a parameter; references to the same column share
 * one parameter. */
Param *replace_outer_var(Var *var)
{
    Assert(var->varlevelsup > 0 && (int)var->varlevelsup < PlannerQueryLevel);
    Index abslevel = PlannerQueryLevel - var->varlevelsup;
    int i = 0;
    ListCell *l;
    foreach (l, PlannerParamList) {
        auto *pitem = (PlannerParamItem *)lfirst(l);
        if (pitem->abslevel == abslevel && IsA(pitem->item, Var)) {
            Var *pvar = (Var *)pitem->item;
            if (pvar->varno == var->varno && pvar->varattno == var->varattno &&
                pvar->vartype == var->vartype && pvar->vartypmod == var->vartypmod)
                return MakeExecParam(i, var->vartype);
        }
        i++;
    }
    Var *copy = (Var *)copyObject(var);
    copy->varlevelsup = 0;
    return MakeExecParam(AppendItem((Node *)copy, abslevel), var->vartype);
}

/* An outer-level aggregate as a parameter.  Aggregates are never shared:
 * two equal-looking ones may sit in different sub-plans. */
Param *replace_outer_agg(Aggref *agg)
{
    Assert(agg->agglevelsup > 0 && (int)agg->agglevelsup < PlannerQueryLevel);
    Index abslevel = PlannerQueryLevel - agg->agglevelsup;
    Aggref *copy = (Aggref *)copyObject(agg);
    IncrementVarSublevelsUp((Node *)copy, -((int)copy->agglevelsup), 0);
    Assert(copy->agglevelsup == 0);
    return MakeExecParam(AppendItem((Node *)copy, abslevel), agg->aggtype);
}

/* A parameter of this level carrying a sub-plan's output value. */
Param *generate_new_param(Oid paramtype)
{
    Param *retval = MakeExecParam(list_length(PlannerParamList), paramtype);
    (void)AppendItem((Node *)retval, PlannerQueryLevel);
    return retval;
}

/* The members of a plan's extParam that stand for values of the current
 * level's row, in increasing order. */
List *CurrentLevelParams(Plan *plan)
{
    List *result = NIL;
    Bitmapset *tmpset = bms_copy(plan->extParam);
    int paramid;
    while ((paramid = bms_first_member(tmpset)) >= 0) {
        if (NthItem(paramid)->abslevel == (Index)PlannerQueryLevel)
            result = lappend_int(result, paramid);
    }
    bms_free(tmpset);
    return result;
}

/* The operator's catalog row; the caller releases it. */
HeapTuple OperatorRow(Oid opid)
{
    HeapTuple tup = SearchSysCache(CACHE_OPER_BY_OID, ObjectIdGetDatum(opid), 0, 0, 0);
    if (!HeapTupleIsValid(tup))
        elog(ERROR, "cache lookup failed for operator %u", opid);
    return tup;
}

/*
 * The comparisons of a sub-link: each left expression against the
 * matching output column of the sub-select, which is a Var of range-table
 * entry rtindex (its copies collected in *righthandIds' list) or, with
 * rtindex 0, a new parameter (its number collected).
 */
List *convert_sublink_opers(List *lefthand, List *operOids, List *targetlist, int rtindex,
                            List **righthandIds)
{
    List *result = NIL;
    ListCell *lefthand_item = list_head(lefthand);
    ListCell *tlist_item = list_head(targetlist);
    ListCell *l;
    foreach (l, operOids) {
        Oid opid = lfirst_oid(l);
        Node *leftop = (Node *)lfirst(lefthand_item);
        TargetEntry *te = (TargetEntry *)lfirst(tlist_item);
        Assert(!te->resjunk);
        Node *rightop;
        if (rtindex != 0) {
            rightop = (Node *)makeVar(rtindex, te->resno, exprType((Node *)te->expr),
                                      exprTypmod((Node *)te->expr), 0);
            *righthandIds = lappend(*righthandIds, copyObject(rightop));
        } else {
            Param *prm = generate_new_param(exprType((Node *)te->expr));
            *righthandIds = lappend_int(*righthandIds, prm->paramid);
            rightop = (Node *)prm;
        }
        HeapTuple tup = OperatorRow(opid);
        /* make_op_expr adds the implicit coercions from the operand types
         * to the operator's input types. */
        Expr *opexpr =
            make_op_expr(nullptr, tup, leftop, rightop, exprType(leftop), exprType(rightop));
        ReleaseSysCache(tup);
        result = lappend(result, opexpr);
        lefthand_item = lnext(lefthand_item);
        tlist_item = lnext(tlist_item);
    }
    return result;
}

/* The sub-link is IN (= ANY) under the one unqualified operator "=". */
bool IsPlainIn(SubLink *slink)
{
    return slink->subLinkType == ANY_SUBLINK && list_length(slink->operName) == 1 &&
           strcmp(strVal(linitial(slink->operName)), "=") == 0;
}

/*
 * Whether an IN sub-plan may keep the sub-select's rows in a hash table:
 * uncorrelated, small enough by the estimate, and every comparison a
 * strict, self-commutative, hash-joinable operator.
 */
bool subplan_is_hashable(SubLink *slink, SubPlan *node)
{
    if (!IsPlainIn(slink) || node->parParam != NIL)
        return false;
    Plan *plan = node->plan;
    double subquery_size = plan->plan_rows * (((plan->plan_width + 3) & ~3) + 24);
    if (subquery_size > work_mem * 1024.0)
        return false;
    ListCell *l;
    foreach (l, slink->operOids) {
        Oid opid = lfirst_oid(l);
        HeapTuple tup = OperatorRow(opid);
        auto *optup = (Form_zq_operator)GETSTRUCT(tup);
        bool ok = optup->oprcanhash && optup->oprcom == opid && func_strict(optup->oprcode);
        ReleaseSysCache(tup);
        if (!ok)
            return false;
    }
    return true;
}

/* An init-plan setting one new parameter of the given type, which
 * replaces the sub-link. */
Node *MakeInitPlanParam(SubPlan *node, Oid resulttype)
{
    Param *prm = generate_new_param(resulttype);
    node->setParam = list_make1_int(prm->paramid);
    PlannerInitPlan = lappend(PlannerInitPlan, node);
    return (Node *)prm;
}

/* Combines a row comparison's per-column tests. */
Node *CombineTests(List *tests, bool useOr)
{
    if (list_length(tests) == 1)
        return (Node *)linitial(tests);
    return useOr ? (Node *)make_orclause(tests) : (Node *)make_andclause(tests);
}

Node *make_subplan(SubLink *slink, List *lefthand, bool isTopQual)
{
    /* The parser may share the sub-select with other trees. */
    Query *subquery = (Query *)copyObject(slink->subselect);
    double tuple_fraction = 0.0;
    if (slink->subLinkType == EXISTS_SUBLINK)
        tuple_fraction = 1.0; /* its first row decides */
    else if (slink->subLinkType == ALL_SUBLINK || slink->subLinkType == ANY_SUBLINK)
        tuple_fraction = 0.5;

    SubPlan *node = makeNode(SubPlan);
    node->plan = subquery_planner(subquery, tuple_fraction, nullptr);
    node->plan_id = PlannerPlanId++;
    node->rtable = subquery->rtable;
    node->subLinkType = slink->subLinkType;
    node->useOr = slink->useOr;
    node->unknownEqFalse = isTopQual;

    Plan *plan = node->plan;
    node->parParam = CurrentLevelParams(plan);

    if (node->parParam == NIL) {
        switch (slink->subLinkType) {
        case EXISTS_SUBLINK:
            return MakeInitPlanParam(node, BOOLOID);
        case EXPR_SUBLINK: {
            TargetEntry *te = (TargetEntry *)linitial(plan->targetlist);
            return MakeInitPlanParam(node, exprType((Node *)te->expr));
        }
        case ARRAY_SUBLINK: {
            TargetEntry *te = (TargetEntry *)linitial(plan->targetlist);
            Oid elemtype = exprType((Node *)te->expr);
            Oid arraytype = get_array_type(elemtype);
            if (!OidIsValid(arraytype))
                elog(ERROR, "could not find array type for datatype %s", format_type_be(elemtype));
            return MakeInitPlanParam(node, arraytype);
        }
        case MULTIEXPR_SUBLINK: {
            List *tests = convert_sublink_opers(lefthand, slink->operOids, plan->targetlist, 0,
                                                &node->paramIds);
            node->setParam = list_copy(node->paramIds);
            PlannerInitPlan = lappend(PlannerInitPlan, node);
            return CombineTests(tests, node->useOr);
        }
        default:
            break; /* ALL and ANY are run per row */
        }
    }

    if (subplan_is_hashable(slink, node)) {
        node->useHashTable = true;
    } else if (node->parParam == NIL && !IsA(plan, Material) && !IsA(plan, FunctionScan) &&
               !IsA(plan, Sort)) {
        /* Re-read for every outer row: keep its rows instead of running
         * it again. */
        node->plan = materialize_finished_plan(plan);
    }
    node->exprs =
        convert_sublink_opers(lefthand, slink->operOids, plan->targetlist, 0, &node->paramIds);
    ListCell *l;
    foreach (l, node->parParam)
        node->args = lappend(node->args, copyObject(NthItem(lfirst_int(l))->item));
    return (Node *)node;
}

/* Lists under an AND (OR) that are themselves ANDs (ORs) are merged into
 * the parent's argument list. */
List *FlattenInto(List *args, Node *arg, bool isAnd)
{
    if (isAnd ? and_clause(arg) : or_clause(arg))
        return list_concat(args, ((BoolExpr *)arg)->args);
    return lappend(args, arg);
}

struct ProcessSublinksContext {
    bool isTopQual;
};

Node *process_sublinks_mutator(Node *node, void *ctx)
{
    auto *context = (ProcessSublinksContext *)ctx;
    bool isTopQual = context->isTopQual;
    if (node == nullptr)
        return nullptr;
    if (IsA(node, SubLink)) {
        SubLink *sublink = (SubLink *)node;
        context->isTopQual = false;
        List *lefthand = (List *)process_sublinks_mutator((Node *)sublink->lefthand, ctx);
        context->isTopQual = isTopQual;
        return make_subplan(sublink, lefthand, isTopQual);
    }
    /* Nothing here may be planned twice. */
    Assert(!IsA(node, SubPlan) && !IsA(node, Query));
    if (and_clause(node) || or_clause(node)) {
        bool isAnd = and_clause(node);
        /* Under an OR, UNKNOWN and FALSE are no longer the same. */
        if (!isAnd)
            context->isTopQual = false;
        List *newargs = NIL;
        ListCell *l;
        foreach (l, ((BoolExpr *)node)->args) {
            Node *newarg = process_sublinks_mutator((Node *)lfirst(l), ctx);
            newargs = FlattenInto(newargs, newarg, isAnd);
        }
        context->isTopQual = isTopQual;
        return isAnd ? (Node *)make_andclause(newargs) : (Node *)make_orclause(newargs);
    }
    context->isTopQual = false;
    Node *result = expression_tree_mutator(node, process_sublinks_mutator, ctx);
    context->isTopQual = isTopQual;
    return result;
}

Node *replace_correlation_vars_mutator(Node *node, void *ctx)
{
    if (node == nullptr)
        return nullptr;
    if (IsA(node, Var) && ((Var *)node)->varlevelsup > 0)
        return (Node *)replace_outer_var((Var *)node);
    if (IsA(node, Aggref) && ((Aggref *)node)->agglevelsup > 0)
        return (Node *)replace_outer_agg((Aggref *)node);
    return expression_tree_mutator(node, replace_correlation_vars_mutator, ctx);
}

struct FinalizePrimnodeContext {
    Bitmapset *paramids;     /* parameters found so far */
    Bitmapset *outer_params; /* parameters of outer levels */
};

bool finalize_primnode(Node *node, void *ctx)
{
    auto *context = (FinalizePrimnodeContext *)ctx;
    if (node == nullptr)
        return false;
    if (IsA(node, Param)) {
        if (((Param *)node)->paramkind == PARAM_EXEC)
            context->paramids = bms_add_member(context->paramids, ((Param *)node)->paramid);
        return false;
    }
    if (IsA(node, SubPlan)) {
        /* The sub-plan's own parameters were settled at its level: only
         * what it takes from levels outside ours counts here. */
        SubPlan *subplan = (SubPlan *)node;
        Bitmapset *subparams = bms_intersect(subplan->plan->extParam, context->outer_params);
        context->paramids = bms_join(context->paramids, subparams);
    }
    return expression_tree_walker(node, finalize_primnode, ctx);
}

Bitmapset *finalize_plan(Plan *plan, List *rtable, Bitmapset *outer_params,
                         Bitmapset *valid_params);

/* The node's own expressions, by kind. */
void FinalizeNodeExprs(Plan *plan, List *rtable, FinalizePrimnodeContext *context,
                       Bitmapset *valid_params)
{
    auto walk = [context](void *expr) { (void)finalize_primnode((Node *)expr, context); };
    ListCell *l;
    switch (nodeTag(plan)) {
    case T_Result:
        walk(((Result *)plan)->resconstantqual);
        break;
    case T_IndexScan:
        walk(((IndexScan *)plan)->indexqual);
        break;
    case T_BitmapIndexScan:
        walk(((BitmapIndexScan *)plan)->indexqual);
        break;
    case T_BitmapHeapScan:
        walk(((BitmapHeapScan *)plan)->bitmapqualorig);
        break;
    case T_TidScan:
        walk(((TidScan *)plan)->tideval);
        break;
    case T_SubqueryScan:
        /* The sub-select was finalised at its own level; its extParam is
         * what it needs from here and further out. */
        context->paramids =
            bms_add_members(context->paramids, ((SubqueryScan *)plan)->subplan->extParam);
        break;
    case T_FunctionScan: {
        RangeTblEntry *rte = rt_fetch(((Scan *)plan)->scanrelid, rtable);
        Assert(rte->rtekind == RTE_FUNCTION);
        walk(rte->funcexpr);
        break;
    }
    case T_Append:
        foreach (l, ((Append *)plan)->appendplans)
            context->paramids = bms_add_members(
                context->paramids,
                finalize_plan((Plan *)lfirst(l), rtable, context->outer_params, valid_params));
        break;
    case T_BitmapAnd:
        foreach (l, ((BitmapAnd *)plan)->bitmapplans)
            context->paramids = bms_add_members(
                context->paramids,
                finalize_plan((Plan *)lfirst(l), rtable, context->outer_params, valid_params));
        break;
    case T_BitmapOr:
        foreach (l, ((BitmapOr *)plan)->bitmapplans)
            context->paramids = bms_add_members(
                context->paramids,
                finalize_plan((Plan *)lfirst(l), rtable, context->outer_params, valid_params));
        break;
    case T_NestLoop:
        walk(((Join *)plan)->joinqual);
        break;
    case T_MergeJoin:
        walk(((Join *)plan)->joinqual);
        walk(((MergeJoin *)plan)->mergeclauses);
        break;
    case T_HashJoin:
        walk(((Join *)plan)->joinqual);
        walk(((HashJoin *)plan)->hashclauses);
        break;
    case T_Limit:
        walk(((Limit *)plan)->limitOffset);
        walk(((Limit *)plan)->limitCount);
        break;
    case T_SeqScan:
    case T_Material:
    case T_Sort:
    case T_Group:
    case T_Agg:
    case T_Unique:
    case T_Hash:
    case T_SetOp:
        break;
    default:
        elog(ERROR, "unrecognized node type: %d", (int)nodeTag(plan));
    }
}

/* Fills extParam and allParam of the tree under plan; returns allParam. */
Bitmapset *finalize_plan(Plan *plan, List *rtable, Bitmapset *outer_params, Bitmapset *valid_params)
{
    if (plan == nullptr)
        return nullptr;
    FinalizePrimnodeContext context{nullptr, outer_params};
    (void)finalize_primnode((Node *)plan->targetlist, &context);
    (void)finalize_primnode((Node *)plan->qual, &context);
    FinalizeNodeExprs(plan, rtable, &context, valid_params);

    context.paramids = bms_add_members(
        context.paramids, finalize_plan(plan->lefttree, rtable, outer_params, valid_params));
    context.paramids = bms_add_members(
        context.paramids, finalize_plan(plan->righttree, rtable, outer_params, valid_params));

    if (!bms_is_subset(context.paramids, valid_params))
        elog(ERROR, "plan should not reference subplan's variable");

    plan->extParam = bms_intersect(context.paramids, outer_params);
    plan->allParam = context.paramids;
    /* Empty sets are stored as null. */
    if (bms_is_empty(plan->extParam)) {
        bms_free(plan->extParam);
        plan->extParam = nullptr;
    }
    if (bms_is_empty(plan->allParam)) {
        bms_free(plan->allParam);
        plan->allParam = nullptr;
    }
    return plan->allParam;
}

} // namespace

Node *convert_IN_to_join(PlannerInfo *root, SubLink *sublink)
{
    Query *parse = root->parse;
    Query *subselect = (Query *)sublink->subselect;
    if (!IsPlainIn(sublink))
        return nullptr;
    /* A sub-select reading the row of this level stays a sub-plan. */
    if (contain_vars_of_level((Node *)subselect, 1))
        return nullptr;
    /* The left side must use this level's relations (else the IN is a
     * constant test, better done once). */
    Bitmapset *left_varnos = pull_varnos((Node *)sublink->lefthand);
    if (bms_is_empty(left_varnos))
        return nullptr;
    /* Turning the test into a join may evaluate the left side a
     * different number of times. */
    if (contain_volatile_functions((Node *)sublink->lefthand))
        return nullptr;

    ParseState *pstate = make_parsestate(nullptr);
    pstate->rangeTable = parse->rtable;
    RangeTblEntry *rte =
        addRangeTableEntryForSubquery(pstate, subselect, makeAlias("IN_subquery", NIL), false);
    parse->rtable = pstate->rangeTable;
    int rtindex = list_length(parse->rtable);
    Assert(rt_fetch(rtindex, parse->rtable) == rte);

    RangeTblRef *rtr = makeNode(RangeTblRef);
    rtr->rtindex = rtindex;
    parse->jointree->fromlist = lappend(parse->jointree->fromlist, rtr);

    InClauseInfo *ininfo = makeNode(InClauseInfo);
    ininfo->lefthand = left_varnos;
    ininfo->righthand = bms_make_singleton(rtindex);
    root->in_info_list = lappend(root->in_info_list, ininfo);

    List *exprs = convert_sublink_opers(sublink->lefthand, sublink->operOids, subselect->targetList,
                                        rtindex, &ininfo->sub_targetlist);
    return (Node *)make_ands_explicit(exprs);
}

Node *SS_process_sublinks(Node *expr, bool isQual)
{
    ProcessSublinksContext context{isQual};
    return process_sublinks_mutator(expr, &context);
}

Node *SS_replace_correlation_vars(Node *expr)
{
    return replace_correlation_vars_mutator(expr, nullptr);
}

void SS_finalize_plan(Plan *plan, List *rtable)
{
    /* Parameters of outer levels, and those valid at this level: the
     * outer ones plus the outputs of this level's sub-plans. */
    Bitmapset *outer_params = nullptr;
    Bitmapset *valid_params = nullptr;
    int paramid = 0;
    ListCell *l;
    foreach (l, PlannerParamList) {
        auto *pitem = (PlannerParamItem *)lfirst(l);
        if (pitem->abslevel < (Index)PlannerQueryLevel) {
            outer_params = bms_add_member(outer_params, paramid);
            valid_params = bms_add_member(valid_params, paramid);
        } else if (pitem->abslevel == (Index)PlannerQueryLevel && IsA(pitem->item, Param)) {
            valid_params = bms_add_member(valid_params, paramid);
        }
        paramid++;
    }

    (void)finalize_plan(plan, rtable, outer_params, valid_params);

    /* The level's init-plans hang on the top node; their cost is paid
     * before its first row. */
    Assert(plan->initPlan == NIL);
    plan->initPlan = PlannerInitPlan;
    PlannerInitPlan = NIL;
    Cost initplan_cost = 0;
    foreach (l, plan->initPlan) {
        SubPlan *initplan = (SubPlan *)lfirst(l);
        plan->extParam = bms_add_members(plan->extParam, initplan->plan->extParam);
        initplan_cost += initplan->plan->total_cost;
    }
    plan->allParam = bms_add_members(plan->allParam, plan->extParam);
    plan->startup_cost += initplan_cost;
    plan->total_cost += initplan_cost;
}

Param *SS_make_initplan_from_plan(PlannerInfo *root, Plan *plan, Oid resulttype)
{
    /* The plan is finalised as a level below the current one. */
    PlannerQueryLevel++;
    List *saved_initplan = PlannerInitPlan;
    PlannerInitPlan = NIL;
    SS_finalize_plan(plan, root->parse->rtable);
    PlannerQueryLevel--;
    PlannerInitPlan = saved_initplan;

    SubPlan *node = makeNode(SubPlan);
    node->subLinkType = EXPR_SUBLINK;
    node->plan = plan;
    node->plan_id = PlannerPlanId++;
    node->rtable = root->parse->rtable;
    node->parParam = CurrentLevelParams(plan);
    PlannerInitPlan = lappend(PlannerInitPlan, node);
    Param *prm = generate_new_param(resulttype);
    node->setParam = list_make1_int(prm->paramid);
    return prm;
}
