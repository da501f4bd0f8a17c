/*
 * Qual distribution: before path search, the join tree is walked to build
 * a base relation for every relation in it, to mark the columns needed
 * above each relation, and to attach every WHERE and JOIN/ON condition as
 * a RestrictInfo where it must be checked.
 *
 * The walk is bottom-up: children first, then this level's conditions,
 * then the marking of an outer join's nullable side.  So a join's own
 * conditions are subject to the outer joins below it but not to itself,
 * and conditions above see it.  A condition that mentions a relation on
 * the nullable side of an outer join is delayed to that join (it would
 * otherwise remove rows the join must null-extend), and such conditions
 * never seed equivalences.
 */
#include "server/optimizer/planmain.h"

#include <algorithm>

#include "server/catalog/catalog_oids.h"
#include "server/catalog/lsyscache.h"
#include "server/foundation/elog.h"
#include "server/nodes/bitmapset.h"
#include "server/nodes/value.h"
#include "server/optimizer/clauses.h"
#include "server/optimizer/cost.h"
#include "server/optimizer/pathnode.h"
#include "server/optimizer/plancat.h"
#include "server/optimizer/paths.h"
#include "server/optimizer/restrictinfo.h"
#include "server/optimizer/var.h"
#include "server/parser/parse_expr.h"
#include "server/parser/parse_oper.h"
#include "server/types/format_type.h"

static void add_vars_to_targetlist(PlannerInfo *root, List *vars, Bitmapset *where_needed);

void add_base_rels_to_query(PlannerInfo *root, Node *jtnode)
{
    if (jtnode == nullptr)
        return;
    if (IsA(jtnode, RangeTblRef)) {
        build_base_rel(root, ((RangeTblRef *)jtnode)->rtindex);
    } else if (IsA(jtnode, FromExpr)) {
        ListCell *l;
        foreach (l, ((FromExpr *)jtnode)->fromlist)
            add_base_rels_to_query(root, (Node *)lfirst(l));
    } else if (IsA(jtnode, JoinExpr)) {
        add_base_rels_to_query(root, ((JoinExpr *)jtnode)->larg);
        add_base_rels_to_query(root, ((JoinExpr *)jtnode)->rarg);
    } else {
        elog(ERROR, "unrecognized node type: %d", (int)nodeTag(jtnode));
    }
}

void build_base_rel_tlists(PlannerInfo *root, List *final_tlist)
{
    List *tlist_vars = pull_var_clause((Node *)final_tlist, false);
    if (tlist_vars != NIL) {
        /* relid 0 stands for the final target list */
        add_vars_to_targetlist(root, tlist_vars, bms_make_singleton(0));
        list_free(tlist_vars);
    }
}

static void add_vars_to_targetlist(PlannerInfo *root, List *vars, Bitmapset *where_needed)
{
    Assert(!bms_is_empty(where_needed));
    ListCell *temp;
    foreach (temp, vars) {
        Var *var = (Var *)lfirst(temp);
        RelOptInfo *rel = find_base_rel(root, (int)var->varno);
        int attrno = var->varattno;
        Assert(attrno >= rel->min_attr && attrno <= rel->max_attr);
        attrno -= rel->min_attr;
        if (bms_is_empty(rel->attrNeeded[attrno]))
            rel->reltargetlist = lappend(rel->reltargetlist, copyObject(var));
        rel->attrNeeded[attrno] = bms_add_members(rel->attrNeeded[attrno], where_needed);
    }
}

/* Records the merge-join operator and sort operators of a merge-joinable
 * two-operand clause without volatile functions. */
static void check_mergejoinable(RestrictInfo *restrictinfo)
{
    Expr *clause = restrictinfo->clause;
    if (!is_opclause(clause) || list_length(((OpExpr *)clause)->args) != 2)
        return;
    if (contain_volatile_functions((Node *)clause))
        return;
    Oid opno = ((OpExpr *)clause)->opno;
    Oid leftOp, rightOp;
    if (op_mergejoinable(opno, &leftOp, &rightOp)) {
        restrictinfo->mergejoinoperator = opno;
        restrictinfo->left_sortop = leftOp;
        restrictinfo->right_sortop = rightOp;
    }
}

static void check_hashjoinable(RestrictInfo *restrictinfo)
{
    Expr *clause = restrictinfo->clause;
    if (!is_opclause(clause) || list_length(((OpExpr *)clause)->args) != 2)
        return;
    if (contain_volatile_functions((Node *)clause))
        return;
    Oid opno = ((OpExpr *)clause)->opno;
    if (op_hashjoinable(opno))
        restrictinfo->hashjoinoperator = opno;
}

/* Whether a deduced restriction is implied by the relation's existing
 * merge-joinable restrictions through a chain of equalities. */
static bool qual_is_redundant(PlannerInfo *root, RestrictInfo *restrictinfo, List *restrictlist)
{
    if (bms_is_empty(restrictinfo->left_relids) || bms_is_empty(restrictinfo->right_relids))
        return false;
    cache_mergeclause_pathkeys(root, restrictinfo);
    if (restrictinfo->left_pathkey != restrictinfo->right_pathkey)
        return false;

    List *equalexprs = restrictinfo->left_pathkey;
    List *oldquals = NIL;
    ListCell *olditem;
    foreach (olditem, restrictlist) {
        RestrictInfo *oldrinfo = (RestrictInfo *)lfirst(olditem);
        if (oldrinfo->mergejoinoperator == InvalidOid)
            continue;
        cache_mergeclause_pathkeys(root, oldrinfo);
        if (oldrinfo->left_pathkey == equalexprs && oldrinfo->right_pathkey == equalexprs)
            oldquals = lappend(oldquals, oldrinfo);
    }
    if (oldquals == NIL)
        return false;

    /* Grow the set of expressions known equal to the new clause's left
     * side until its right side turns up or nothing more is added. */
    Node *newleft = get_leftop(restrictinfo->clause);
    Node *newright = get_rightop(restrictinfo->clause);
    List *equalset = list_make1(newleft);
    bool someadded;
    do {
        someadded = false;
        ListCell *next;
        for (olditem = list_head(oldquals); olditem != nullptr; olditem = next) {
            RestrictInfo *oldrinfo = (RestrictInfo *)lfirst(olditem);
            Node *oldleft = get_leftop(oldrinfo->clause);
            Node *oldright = get_rightop(oldrinfo->clause);
            Node *newguy = nullptr;
            next = lnext(olditem);
            if (list_member(equalset, oldleft))
                newguy = oldright;
            else if (list_member(equalset, oldright))
                newguy = oldleft;
            else
                continue;
            if (equal(newguy, newright))
                return true;
            equalset = lappend(equalset, newguy);
            someadded = true;
            oldquals = list_delete_ptr(oldquals, oldrinfo);
        }
    } while (someadded);
    return false;
}

/* Where a condition is checked and what it may be used for. */
struct QualPlacement {
    Bitmapset *relids;      /* relations that must be present */
    bool outerjoin_delayed; /* held up by an outer join */
    bool maybe_equijoin;    /* may seed equivalences */
    bool maybe_outer_join;  /* an outer join's own condition */
};

static QualPlacement place_qual(PlannerInfo *root, Bitmapset *relids, bool is_deduced,
                                bool below_outer_join, Bitmapset *outerjoin_nonnullable,
                                Bitmapset *qualscope)
{
    QualPlacement p = {relids, false, false, false};
    if (is_deduced) {
        /* Deduced from conditions already placed correctly. */
        Assert(bms_is_empty(outerjoin_nonnullable));
        return p;
    }
    if (bms_overlap(relids, outerjoin_nonnullable)) {
        /* Mentions the outer join's preserved side: checked exactly at
         * the join, where failing it null-extends instead of removing. */
        p.relids = bms_copy(qualscope);
        p.outerjoin_delayed = true;
        p.maybe_outer_join = true;
        return p;
    }
    Bitmapset *addrelids = nullptr;
    Bitmapset *tmprelids = bms_copy(relids);
    int relno;
    while ((relno = bms_first_member(tmprelids)) >= 0) {
        RelOptInfo *rel = find_base_rel(root, relno);
        if (rel->outerjoinset != nullptr) {
            addrelids = bms_add_members(addrelids, rel->outerjoinset);
            p.outerjoin_delayed = true;
        }
    }
    bms_free(tmprelids);
    if (bms_is_subset(addrelids, relids)) {
        p.maybe_equijoin = !below_outer_join && outerjoin_nonnullable == nullptr;
    } else {
        p.relids = bms_union(relids, addrelids);
        Assert(bms_is_subset(p.relids, qualscope));
    }
    return p;
}

/* Records a merge-joinable clause as an equivalence or as an outer-join
 * clause for later deductions. */
static void record_mergejoinable_clause(PlannerInfo *root, RestrictInfo *restrictinfo,
                                        const QualPlacement &p,
                                        Bitmapset *outerjoin_nonnullable, Bitmapset *qualscope)
{
    if (restrictinfo->mergejoinoperator == InvalidOid)
        return;
    if (p.maybe_equijoin) {
        add_equijoined_keys(root, restrictinfo);
    } else if (p.maybe_outer_join && restrictinfo->can_join) {
        if (bms_is_subset(restrictinfo->left_relids, outerjoin_nonnullable) &&
            !bms_overlap(restrictinfo->right_relids, outerjoin_nonnullable))
            root->left_join_clauses = lappend(root->left_join_clauses, restrictinfo);
        else if (bms_is_subset(restrictinfo->right_relids, outerjoin_nonnullable) &&
                 !bms_overlap(restrictinfo->left_relids, outerjoin_nonnullable))
            root->right_join_clauses = lappend(root->right_join_clauses, restrictinfo);
        else if (bms_equal(outerjoin_nonnullable, qualscope))
            root->full_join_clauses = lappend(root->full_join_clauses, restrictinfo);
    }
}

static void distribute_qual_to_rels(PlannerInfo *root, Node *clause, bool is_pushed_down,
                                    bool is_deduced, bool below_outer_join,
                                    Bitmapset *outerjoin_nonnullable, Bitmapset *qualscope)
{
    Bitmapset *relids = pull_varnos(clause);
    if (!bms_is_subset(relids, qualscope))
        elog(ERROR, "JOIN qualification may not refer to other relations");
    /* A variable-free condition is checked once the whole scope is there. */
    if (bms_is_empty(relids))
        relids = bms_copy(qualscope);

    QualPlacement p = place_qual(root, relids, is_deduced, below_outer_join,
                                 outerjoin_nonnullable, qualscope);
    relids = p.relids;

    if (!is_pushed_down)
        is_pushed_down = !bms_equal(relids, qualscope);

    RestrictInfo *restrictinfo =
        make_restrictinfo((Expr *)clause, is_pushed_down, p.outerjoin_delayed, relids);

    switch (bms_membership(relids)) {
    case BMS_SINGLETON: {
        check_mergejoinable(restrictinfo);
        RelOptInfo *rel = find_base_rel(root, bms_singleton_member(relids));
        if (is_deduced && qual_is_redundant(root, restrictinfo, rel->baserestrictinfo))
            return;
        rel->baserestrictinfo = lappend(rel->baserestrictinfo, restrictinfo);
        break;
    }
    case BMS_MULTIPLE: {
        check_mergejoinable(restrictinfo);
        if (enable_hashjoin)
            check_hashjoinable(restrictinfo);
        add_join_clause_to_rels(root, restrictinfo, relids);
        List *vars = pull_var_clause(clause, false);
        add_vars_to_targetlist(root, vars, relids);
        list_free(vars);
        break;
    }
    default:
        elog(ERROR, "cannot cope with variable-free clause");
        break;
    }

    record_mergejoinable_clause(root, restrictinfo, p, outerjoin_nonnullable, qualscope);
}

/* Marks the relations of an outer join's nullable side. */
static void mark_baserels_for_outer_join(PlannerInfo *root, Bitmapset *rels,
                                         Bitmapset *outerrels)
{
    Bitmapset *tmprelids = bms_copy(rels);
    int relno;
    while ((relno = bms_first_member(tmprelids)) >= 0) {
        RelOptInfo *rel = find_base_rel(root, relno);
        /* Locking a row that may come out null-extended makes no sense. */
        if (rel->outerjoinset == nullptr && list_member_int(root->parse->rowMarks, relno))
            ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                            errmsg("SELECT FOR UPDATE/SHARE cannot be applied to the nullable "
                                   "side of an outer join")));
        rel->outerjoinset = outerrels;
    }
    bms_free(tmprelids);
}

static void distribute_qual_list(PlannerInfo *root, Node *quals, bool is_pushed_down,
                                 bool below_outer_join, Bitmapset *nonnullable, Bitmapset *scope)
{
    ListCell *qual;
    foreach (qual, (List *)quals)
        distribute_qual_to_rels(root, (Node *)lfirst(qual), is_pushed_down, false,
                                below_outer_join, nonnullable, scope);
}

Bitmapset *distribute_quals_to_rels(PlannerInfo *root, Node *jtnode, bool below_outer_join)
{
    Bitmapset *result = nullptr;
    if (jtnode == nullptr)
        return result;

    if (IsA(jtnode, RangeTblRef)) {
        return bms_make_singleton(((RangeTblRef *)jtnode)->rtindex);
    }
    if (IsA(jtnode, FromExpr)) {
        FromExpr *f = (FromExpr *)jtnode;
        ListCell *l;
        foreach (l, f->fromlist)
            result = bms_add_members(
                result, distribute_quals_to_rels(root, (Node *)lfirst(l), below_outer_join));
        distribute_qual_list(root, f->quals, true, below_outer_join, nullptr, result);
        return result;
    }
    if (IsA(jtnode, JoinExpr)) {
        JoinExpr *j = (JoinExpr *)jtnode;
        Bitmapset *leftids, *rightids, *nonnullable_rels, *nullable_rels;
        switch (j->jointype) {
        case JOIN_INNER:
            leftids = distribute_quals_to_rels(root, j->larg, below_outer_join);
            rightids = distribute_quals_to_rels(root, j->rarg, below_outer_join);
            result = bms_union(leftids, rightids);
            nonnullable_rels = nullable_rels = nullptr;
            break;
        case JOIN_LEFT:
            leftids = distribute_quals_to_rels(root, j->larg, below_outer_join);
            rightids = distribute_quals_to_rels(root, j->rarg, true);
            result = bms_union(leftids, rightids);
            nonnullable_rels = leftids;
            nullable_rels = rightids;
            break;
        case JOIN_FULL:
            leftids = distribute_quals_to_rels(root, j->larg, true);
            rightids = distribute_quals_to_rels(root, j->rarg, true);
            result = bms_union(leftids, rightids);
            nonnullable_rels = nullable_rels = result;
            break;
        case JOIN_RIGHT:
            leftids = distribute_quals_to_rels(root, j->larg, true);
            rightids = distribute_quals_to_rels(root, j->rarg, below_outer_join);
            result = bms_union(leftids, rightids);
            nonnullable_rels = rightids;
            nullable_rels = leftids;
            break;
        case JOIN_UNION:
            ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                            errmsg("UNION JOIN is not implemented")));
            return nullptr;
        default:
            elog(ERROR, "unrecognized join type: %d", (int)j->jointype);
            return nullptr;
        }
        distribute_qual_list(root, j->quals, false, below_outer_join, nonnullable_rels, result);
        if (nullable_rels != nullptr)
            mark_baserels_for_outer_join(root, nullable_rels, result);
        return result;
    }
    elog(ERROR, "unrecognized node type: %d", (int)nodeTag(jtnode));
    return nullptr;
}

/*
 * A condition on one relation that runs a sub-plan per row (a correlated
 * EXISTS, IN or scalar sub-select) costs as much as the rows it meets.
 * At the relation's scan it meets every row the relation's other
 * conditions pass; after the joins, only the rows they let through.  When
 * the joins of all the query's relations are estimated to return fewer
 * rows than the relation alone, such conditions become conditions of the
 * whole join, checked once the last relation is joined.  Only for plain
 * tables joined by inner joins alone, where a condition may be checked at
 * any level and every relation's size is known before the path search;
 * and never a condition with a volatile function, whose calls would change.
 */
namespace {

bool movable_relation(PlannerInfo *root, RelOptInfo *rel)
{
    if (rel->reloptkind != RELOPT_BASEREL || rel->rtekind != RTE_RELATION)
        return false;
    RangeTblEntry *rte = planner_rt_fetch(rel->relid, root);
    return !rte->inh || !has_subclass(rte->relid);
}

/* Rows the relation's conditions without a sub-plan pass; its
 * sub-plan conditions are added to *subplan_quals. */
double rows_before_subplans(PlannerInfo *root, RelOptInfo *rel, List **subplan_quals)
{
    List *cheap = NIL;
    ListCell *l;
    foreach (l, rel->baserestrictinfo) {
        RestrictInfo *rinfo = (RestrictInfo *)lfirst(l);
        if (contain_subplans((Node *)rinfo->clause) &&
            !contain_volatile_functions((Node *)rinfo->clause))
            *subplan_quals = lappend(*subplan_quals, rinfo);
        else
            cheap = lappend(cheap, rinfo);
    }
    double rows = rel->tuples * clauselist_selectivity(root, cheap, 0, JOIN_INNER);
    list_free(cheap);
    return std::max(rows, 1.0);
}

} // namespace

void move_subplan_quals_to_join(PlannerInfo *root)
{
    if (root->hasOuterJoins || root->in_info_list != NIL)
        return;
    Bitmapset *all_relids = nullptr;
    for (int i = 1; i < root->baseRelArraySize; i++) {
        RelOptInfo *rel = root->baseRelArray[i];
        if (rel == nullptr)
            continue;
        if (!movable_relation(root, rel))
            return;
        all_relids = bms_add_member(all_relids, i);
    }
    if (bms_membership(all_relids) != BMS_MULTIPLE)
        return;

    /* The joins' estimate is the same in any join order: every relation's
     * rows times the selectivity of every join condition. */
    int nrels = root->baseRelArraySize;
    double *rel_rows = palloc_array<double>((size_t)nrels);
    List **rel_subplan_quals = palloc0_array<List *>((size_t)nrels);
    double join_rows = 1.0;
    bool any = false;
    List *join_clauses = NIL;
    for (int i = 1; i < nrels; i++) {
        RelOptInfo *rel = root->baseRelArray[i];
        if (rel == nullptr)
            continue;
        rel_rows[i] = rows_before_subplans(root, rel, &rel_subplan_quals[i]);
        any = any || rel_subplan_quals[i] != NIL;
        join_rows *= rel_rows[i];
        join_clauses = list_concat_unique_ptr(join_clauses, list_copy(rel->joininfo));
    }
    if (!any)
        return;
    join_rows *= clauselist_selectivity(root, join_clauses, 0, JOIN_INNER);

    for (int i = 1; i < nrels; i++) {
        if (rel_subplan_quals[i] == NIL || join_rows >= rel_rows[i])
            continue;
        RelOptInfo *rel = root->baseRelArray[i];
        ListCell *l;
        foreach (l, rel_subplan_quals[i]) {
            RestrictInfo *old = (RestrictInfo *)lfirst(l);
            rel->baserestrictinfo = list_delete_ptr(rel->baserestrictinfo, old);
            RestrictInfo *rinfo = make_restrictinfo(old->clause, true, false, bms_copy(all_relids));
            add_join_clause_to_rels(root, rinfo, all_relids);
            List *vars = pull_var_clause((Node *)old->clause, false);
            add_vars_to_targetlist(root, vars, all_relids);
            list_free(vars);
        }
    }
}

/* The known merge-joinable clause item1 = item2 (either order) among the
 * list, or null. */
static RestrictInfo *find_equality_clause(List *restrictlist, Node *item1, Node *item2)
{
    ListCell *itm;
    foreach (itm, restrictlist) {
        RestrictInfo *restrictinfo = (RestrictInfo *)lfirst(itm);
        if (restrictinfo->mergejoinoperator == InvalidOid)
            continue;
        Node *left = get_leftop(restrictinfo->clause);
        Node *right = get_rightop(restrictinfo->clause);
        if ((equal(left, item1) && equal(right, item2)) ||
            (equal(left, item2) && equal(right, item1)))
            return restrictinfo;
    }
    return nullptr;
}

void process_implied_equality(PlannerInfo *root, Node *item1, Node *item2, Oid sortop1,
                              Oid sortop2, Bitmapset *item1_relids, Bitmapset *item2_relids,
                              bool delete_it)
{
    Bitmapset *relids = bms_union(item1_relids, item2_relids);
    BMS_Membership membership = bms_membership(relids);
    if (membership == BMS_EMPTY_SET)
        return; /* constant = constant: nothing to attach */

    RelOptInfo *rel1 = find_base_rel(root, bms_first_member(bms_copy(relids)));
    List *restrictlist = membership == BMS_SINGLETON ? rel1->baserestrictinfo : rel1->joininfo;

    RestrictInfo *known = find_equality_clause(restrictlist, item1, item2);
    if (known != nullptr) {
        if (delete_it) {
            if (membership == BMS_SINGLETON)
                rel1->baserestrictinfo = list_delete_ptr(rel1->baserestrictinfo, known);
            else
                remove_join_clause_from_rels(root, known, known->required_relids);
        }
        return;
    }
    if (delete_it)
        return;

    Oid ltype = exprType(item1);
    Oid rtype = exprType(item2);
    Oid opno = compatible_oper_opid(list_make1(makeString(pstrdup("="))), ltype, rtype, true);
    if (opno == InvalidOid)
        ereport(ERROR, (errcode(ERRCODE_UNDEFINED_FUNCTION),
                        errmsg("could not identify an equality operator for types %s and %s",
                               format_type_be(ltype), format_type_be(rtype))));
    Oid leftOp = InvalidOid, rightOp = InvalidOid;
    op_mergejoinable(opno, &leftOp, &rightOp);
    Oid lefttype, righttype;
    op_input_types(opno, &lefttype, &righttype);
    if (leftOp != sortop1 || rightOp != sortop2 || get_func_rettype(get_opcode(opno)) != BOOLOID)
        ereport(ERROR,
                (errcode(ERRCODE_INVALID_FUNCTION_DEFINITION),
                 errmsg("equality operator for types %s and %s should be merge-joinable, but "
                        "isn't",
                        format_type_be(ltype), format_type_be(rtype))));

    Expr *clause = make_opclause(opno, BOOLOID, false, (Expr *)copyObject(item1),
                                 (Expr *)copyObject(item2));
    distribute_qual_to_rels(root, (Node *)clause, true, true, false, nullptr, relids);
}
