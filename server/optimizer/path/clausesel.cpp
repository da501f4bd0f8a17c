/*
 * Clause selectivity: the fraction of rows (or row pairs, for join
 * clauses) that satisfy a condition or an implicit-AND list of them.
 *
 * Single operators are estimated by their restriction or join estimator
 * (plancat.cpp); boolean structure is combined assuming independence.
 * The one refinement is range pairs: x > a AND x < b on the same
 * expression is estimated as one range, high + low - 1 (plus the nulls
 * both halves counted as failing), instead of the product of the halves.
 * A RestrictInfo caches its selectivity for the join types under which it
 * does not vary.
 */
#include "server/optimizer/cost.h"

#include "server/catalog/catalog_oids.h"
#include "server/catalog/lsyscache.h"
#include "server/nodes/bitmapset.h"
#include "server/nodes/makefuncs.h"
#include "server/optimizer/clauses.h"
#include "server/optimizer/plancat.h"
#include "server/optimizer/var.h"
#include "server/types/selfuncs.h"

/* The boolean equality operator. */
constexpr Oid BooleanEqualOperator = 91;

/* Selectivity of a range pair whose halves contradict each other. */
constexpr Selectivity kContradictoryRangeSel = 0.005;
constexpr Selectivity kTinyRangeSel = 1.0e-10;
/* What a plain function call used as a condition passes. */
constexpr Selectivity kFunctionCallSel = 0.3333333;

/* One expression compared against constants from below and above. */
struct RangeQueryClause {
    RangeQueryClause *next;
    Node *var;        /* the expression compared */
    bool have_lobound;
    bool have_hibound;
    Selectivity lobound; /* selectivity of expr > constant */
    Selectivity hibound; /* selectivity of expr < constant */
};

static void addRangeClause(RangeQueryClause **rqlist, Node *clause, bool varonleft, bool isLTsel,
                           Selectivity s2)
{
    Node *var = varonleft ? get_leftop((Expr *)clause) : get_rightop((Expr *)clause);
    /* expr > const and const < expr are low bounds. */
    bool is_lobound = varonleft ? !isLTsel : isLTsel;

    for (RangeQueryClause *rqelem = *rqlist; rqelem != nullptr; rqelem = rqelem->next) {
        if (!equal(var, rqelem->var))
            continue;
        /* A second bound of the same kind: keep the more restrictive. */
        if (is_lobound) {
            if (!rqelem->have_lobound || s2 < rqelem->lobound) {
                rqelem->have_lobound = true;
                rqelem->lobound = s2;
            }
        } else {
            if (!rqelem->have_hibound || s2 < rqelem->hibound) {
                rqelem->have_hibound = true;
                rqelem->hibound = s2;
            }
        }
        return;
    }

    RangeQueryClause *rqelem = palloc_object(RangeQueryClause);
    rqelem->var = var;
    rqelem->have_lobound = is_lobound;
    rqelem->have_hibound = !is_lobound;
    rqelem->lobound = is_lobound ? s2 : 0;
    rqelem->hibound = is_lobound ? 0 : s2;
    rqelem->next = *rqlist;
    *rqlist = rqelem;
}

/* Whether the clause is a one-relation comparison of an expression with a
 * pseudo-constant whose estimator is a range estimator; *varonleft and
 * *isLTsel tell the form. */
static bool is_range_clause(Node *clause, RestrictInfo *rinfo, bool *varonleft, bool *isLTsel)
{
    if (!is_opclause(clause) || list_length(((OpExpr *)clause)->args) != 2)
        return false;
    OpExpr *expr = (OpExpr *)clause;
    if (rinfo != nullptr) {
        *varonleft = is_pseudo_constant_clause_relids(get_rightop((Expr *)expr),
                                                       rinfo->right_relids);
        if (!*varonleft &&
            !is_pseudo_constant_clause_relids(get_leftop((Expr *)expr), rinfo->left_relids))
            return false;
        if (bms_membership(rinfo->clause_relids) != BMS_SINGLETON)
            return false;
    } else {
        *varonleft = is_pseudo_constant_clause(get_rightop((Expr *)expr));
        if (!*varonleft && !is_pseudo_constant_clause(get_leftop((Expr *)expr)))
            return false;
        if (NumRelids(clause) != 1)
            return false;
    }
    RegProcedure oprrest = get_oprrest(expr->opno);
    if (oprrest != F_SCALARLTSEL && oprrest != F_SCALARGTSEL)
        return false;
    *isLTsel = oprrest == F_SCALARLTSEL;
    return true;
}

static Selectivity range_pair_selectivity(PlannerInfo *root, RangeQueryClause *rqlist,
                                          int varRelid)
{
    if (!rqlist->have_lobound)
        return rqlist->hibound;
    if (!rqlist->have_hibound)
        return rqlist->lobound;
    /* A half estimated without statistics makes the sum meaningless. */
    if (rqlist->hibound == DEFAULT_INEQ_SEL || rqlist->lobound == DEFAULT_INEQ_SEL)
        return kContradictoryRangeSel;
    /* Nulls fail both halves, so both estimates excluded them once. */
    Selectivity s2 = rqlist->hibound + rqlist->lobound - 1.0;
    s2 += nulltestsel(root, IS_NULL, rqlist->var, varRelid);
    if (s2 <= 0.0)
        s2 = s2 < -0.01 ? kContradictoryRangeSel : kTinyRangeSel;
    return s2;
}

Selectivity clauselist_selectivity(PlannerInfo *root, List *clauses, int varRelid,
                                   JoinType jointype)
{
    Selectivity s1 = 1.0;
    RangeQueryClause *rqlist = nullptr;
    ListCell *l;

    foreach (l, clauses) {
        Node *clause = (Node *)lfirst(l);
        Selectivity s2 = clause_selectivity(root, clause, varRelid, jointype);

        RestrictInfo *rinfo = nullptr;
        if (IsA(clause, RestrictInfo)) {
            rinfo = (RestrictInfo *)clause;
            clause = (Node *)rinfo->clause;
        }
        bool varonleft, isLTsel;
        if (is_range_clause(clause, rinfo, &varonleft, &isLTsel))
            addRangeClause(&rqlist, clause, varonleft, isLTsel, s2);
        else
            s1 = s1 * s2;
    }

    while (rqlist != nullptr) {
        s1 *= range_pair_selectivity(root, rqlist, varRelid);
        RangeQueryClause *rqnext = rqlist->next;
        pfree(rqlist);
        rqlist = rqnext;
    }
    return s1;
}

/* Whether the clause is judged as a join clause. */
static bool treat_as_join_clause(Node *clause, RestrictInfo *rinfo, int varRelid)
{
    if (varRelid != 0)
        return false; /* everything is a restriction of varRelid */
    if (rinfo != nullptr)
        return bms_membership(rinfo->clause_relids) == BMS_MULTIPLE;
    return NumRelids(clause) > 1;
}

static Selectivity constant_truth(Const *con)
{
    return DatumGetBool(con->constvalue) ? 1.0 : 0.0;
}

Selectivity clause_selectivity(PlannerInfo *root, Node *clause, int varRelid, JoinType jointype)
{
    Selectivity s1 = 1.0;
    RestrictInfo *rinfo = nullptr;
    bool cacheable = false;

    if (clause == nullptr)
        return s1;

    if (IsA(clause, RestrictInfo)) {
        rinfo = (RestrictInfo *)clause;
        /* The estimate varies only with IN-like join types and with
         * estimation for another relation. */
        if ((varRelid == 0 || bms_is_empty(rinfo->clause_relids) ||
             (bms_membership(rinfo->clause_relids) == BMS_SINGLETON &&
              bms_is_member(varRelid, rinfo->clause_relids))) &&
            (jointype == JOIN_INNER || jointype == JOIN_LEFT || jointype == JOIN_FULL ||
             jointype == JOIN_RIGHT)) {
            if (rinfo->cachedSelectivity >= 0)
                return rinfo->cachedSelectivity;
            cacheable = true;
        }
        clause = rinfo->orclause != nullptr ? (Node *)rinfo->orclause : (Node *)rinfo->clause;
    }

    switch (nodeTag(clause)) {
    case T_Var: {
        Var *var = (Var *)clause;
        if (var->varlevelsup == 0 && (varRelid == 0 || varRelid == (int)var->varno)) {
            RangeTblEntry *rte = planner_rt_fetch(var->varno, root);
            if (rte->rtekind == RTE_SUBQUERY)
                s1 = 0.5; /* no statistics to consult */
            else
                s1 = restriction_selectivity(
                    root, BooleanEqualOperator,
                    list_make2(var, makeBoolConst(true, false)), varRelid);
        }
        break;
    }
    case T_Const:
        s1 = constant_truth((Const *)clause);
        break;
    case T_Param: {
        Node *subst = estimate_expression_value(clause);
        s1 = IsA(subst, Const) ? constant_truth((Const *)subst) : 0.5;
        break;
    }
    case T_BoolExpr: {
        BoolExpr *bexpr = (BoolExpr *)clause;
        if (bexpr->boolop == NOT_EXPR) {
            s1 = 1.0 - clause_selectivity(root, (Node *)get_notclausearg((Expr *)clause),
                                          varRelid, jointype);
        } else if (bexpr->boolop == AND_EXPR) {
            s1 = clauselist_selectivity(root, bexpr->args, varRelid, jointype);
        } else {
            /* Independent arms: s1 + s2 - s1 * s2. */
            s1 = 0.0;
            ListCell *arg;
            foreach (arg, bexpr->args) {
                Selectivity s2 =
                    clause_selectivity(root, (Node *)lfirst(arg), varRelid, jointype);
                s1 = s1 + s2 - s1 * s2;
            }
        }
        break;
    }
    case T_OpExpr: {
        OpExpr *opclause = (OpExpr *)clause;
        if (treat_as_join_clause(clause, rinfo, varRelid))
            s1 = join_selectivity(root, opclause->opno, opclause->args, jointype);
        else
            s1 = restriction_selectivity(root, opclause->opno, opclause->args, varRelid);
        break;
    }
    case T_FuncExpr:
        s1 = kFunctionCallSel;
        break;
    case T_SubPlan:
    case T_DistinctExpr:
    case T_ScalarArrayOpExpr:
        s1 = 0.5;
        break;
    case T_NullTest:
        s1 = nulltestsel(root, ((NullTest *)clause)->nulltesttype,
                         (Node *)((NullTest *)clause)->arg, varRelid);
        break;
    case T_BooleanTest:
        s1 = booltestsel(root, ((BooleanTest *)clause)->booltesttype,
                         (Node *)((BooleanTest *)clause)->arg, varRelid, jointype);
        break;
    case T_RelabelType:
        s1 = clause_selectivity(root, (Node *)((RelabelType *)clause)->arg, varRelid, jointype);
        break;
    case T_CoerceToDomain:
        s1 = clause_selectivity(root, (Node *)((CoerceToDomain *)clause)->arg, varRelid,
                                jointype);
        break;
    default:
        break;
    }

    if (cacheable)
        rinfo->cachedSelectivity = s1;
    return s1;
}
