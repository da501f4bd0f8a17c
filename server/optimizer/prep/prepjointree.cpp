/*
 * Join-tree preparation, run on each query level before it is planned:
 *
 *  - IN sub-selects at the top of WHERE become joins (pull_up_IN_clauses);
 *  - simple sub-selects in FROM are merged into the parent query: their
 *    range tables appended, their outputs substituted for the references
 *    to them (pull_up_subqueries).  A sub-select on the nullable side of
 *    an outer join is merged only when each output goes NULL with its row,
 *    since a constant output would otherwise survive the null-extension;
 *  - outer joins that a strict condition above makes equivalent to inner
 *    joins (or a full join to a one-sided one) are changed in place
 *    (reduce_outer_joins);
 *  - nested FROM lists and inner JOINs are flattened into one FROM list
 *    while the collapse limits allow (simplify_jointree).  What is left
 *    nested fixes the join order the search may use.
 *
 * Conditions are implicit-AND lists by the time simplify_jointree runs,
 * so merging FROM lists concatenates them.
 */
#include "server/optimizer/prep.h"

#include <initializer_list>

#include "server/catalog/lsyscache.h"
#include "server/foundation/elog.h"
#include "server/nodes/makefuncs.h"
#include "server/optimizer/clauses.h"
#include "server/optimizer/planmain.h"
#include "server/optimizer/subselect.h"
#include "server/optimizer/var.h"
#include "server/parser/parsetree.h"
#include "server/rewrite/rewriteManip.h"

namespace
{
// Rewrites the join tree of one query level through root->parse, which the entry points share
// along with root->in_info_list and the range table. pull_up_IN_clauses, pull_up_subqueries and
// simplify_jointree can return a different node from the one passed in, so the caller must store
// the result; reduce_outer_joins edits nodes in place. Reduction has to come before
// simplify_jointree, because only joins already marked inner are flattened there. Merging a
// sub-select first runs the IN and sub-select steps on that sub-select, then renumbers it into the
// parent's range table. get_relids_for_join looks for a JoinExpr that is still in the tree, so it
// raises an error for a join that has been flattened away.
Bitmapset *get_relids_in_jointree(Node *jtnode);
} // namespace

namespace
{

// Decides whether the sub-select is a plain select-from-where whose rows can be joined directly by
// the parent. Grouping, sorting, DISTINCT, LIMIT and set operations work on the sub-select's whole
// result, so dissolving it into the parent's joins would change what they apply to.
bool IsSimpleSubquery(Query *subquery)
{
    // A sub-select in FROM must be a plain SELECT with no target; anything else is a broken tree
    // and raises an error instead of merely declining the merge.
    if (!IsA(subquery, Query) || subquery->commandType != CMD_SELECT ||
        subquery->resultRelation != 0 || subquery->into != nullptr)
        elog(ERROR, "subquery is bogus");
    if (subquery->setOperations != nullptr || subquery->hasAggs ||
        subquery->groupClause != NIL || subquery->havingQual != nullptr ||
        subquery->sortClause != NIL || subquery->distinctClause != NIL ||
        subquery->limitOffset != nullptr || subquery->limitCount != nullptr)
        return false;
    // Outputs are copied to wherever the parent refers to them, including WHERE and join
    // conditions, where a set-returning function cannot be evaluated.
    if (expression_returns_set((Node *)subquery->targetList))
        return false;
    // A sub-select without FROM items has no relations to stand in for varno, so FixInClauseRelids
    // would replace it with an empty set.
    if (subquery->jointree->fromlist == NIL)
        return false;
    return true;
}

/* Every output goes NULL when the sub-select's row is null-extended. */
bool HasNullableTargetlist(Query *subquery)
{
    ListCell *l;
    foreach (l, subquery->targetList) {
        TargetEntry *tle = (TargetEntry *)lfirst(l);
        // Junk columns are not visible to the parent, so no reference to them can be substituted.
        if (tle->resjunk)
            continue;
        // An output without a column of this level, such as the constant 1, would stay 1 on a
        // null-extended row where the parent expects NULL.
        if (!contain_vars_of_level((Node *)tle->expr, 0))
            return false;
        // The column's NULL must also reach the top of the expression: x + 1 turns NULL with x,
        // but COALESCE(x, 0) would give 0.
        if (contain_nonstrict_functions((Node *)tle->expr))
            return false;
    }
    return true;
}

// Used twice for each candidate: by pull_up_subqueries before the sub-select is copied, and by
// PullUpSimpleSubquery after the copy's own join tree has been processed.
bool CanPullUp(Query *subquery, bool below_outer_join)
{
    return IsSimpleSubquery(subquery) && (!below_outer_join || HasNullableTargetlist(subquery));
}

// Substitutes subtlist's expressions for Vars of this query level (sublevel 0) that refer to
// varno.
Node *Resolve(Node *node, int varno, RangeTblEntry *rte, List *subtlist)
{
    return ResolveNew(node, varno, 0, rte, subtlist, CMD_SELECT, 0);
}

/* Replaces the references to varno in every condition of the join tree,
 * leaving its shape alone. */
void ResolvenewInJointree(Node *jtnode, int varno, RangeTblEntry *rte, List *subtlist)
{
    // A RangeTblRef carries no condition. The one for varno itself is still in the tree at this
    // point; pull_up_subqueries swaps it out after PullUpSimpleSubquery returns.
    if (jtnode == nullptr || IsA(jtnode, RangeTblRef))
        return;
    if (IsA(jtnode, FromExpr)) {
        FromExpr *f = (FromExpr *)jtnode;
        ListCell *l;
        foreach (l, f->fromlist)
            ResolvenewInJointree((Node *)lfirst(l), varno, rte, subtlist);
        f->quals = Resolve(f->quals, varno, rte, subtlist);
    } else if (IsA(jtnode, JoinExpr)) {
        JoinExpr *j = (JoinExpr *)jtnode;
        ResolvenewInJointree(j->larg, varno, rte, subtlist);
        ResolvenewInJointree(j->rarg, varno, rte, subtlist);
        j->quals = Resolve(j->quals, varno, rte, subtlist);
    } else {
        elog(ERROR, "unrecognized node type: %d", (int)nodeTag(jtnode));
    }
}

/* Replaces varno by the given relation set in the IN clauses' sets. */
void FixInClauseRelids(List *in_info_list, int varno, Bitmapset *subrelids)
{
    ListCell *l;
    foreach (l, in_info_list) {
        InClauseInfo *ininfo = (InClauseInfo *)lfirst(l);
        if (bms_is_member(varno, ininfo->lefthand)) {
            // The bms calls may change or reallocate their first argument, so the result is stored
            // back; subrelids is only read and can serve each clause in turn.
            ininfo->lefthand = bms_del_member(ininfo->lefthand, varno);
            ininfo->lefthand = bms_add_members(ininfo->lefthand, subrelids);
        }
        if (bms_is_member(varno, ininfo->righthand)) {
            ininfo->righthand = bms_del_member(ininfo->righthand, varno);
            ininfo->righthand = bms_add_members(ininfo->righthand, subrelids);
        }
    }
}

// A query has one forUpdate and one rowNoWait flag for its whole rowMarks list, so two non-empty
// lists can be joined only if their flags agree.
void MergeRowMarks(Query *parse, Query *subquery)
{
    if (parse->rowMarks != NIL && subquery->rowMarks != NIL) {
        if (parse->forUpdate != subquery->forUpdate)
            ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                            errmsg("cannot use both FOR UPDATE and FOR SHARE in one query")));
        if (parse->rowNoWait != subquery->rowNoWait)
            ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                            errmsg("cannot use both wait and NOWAIT in one query")));
    }
    parse->rowMarks = list_concat(parse->rowMarks, subquery->rowMarks);
    // The flags are taken over only when the sub-select locks something; otherwise its unset flags
    // would overwrite the parent's.
    if (subquery->rowMarks != NIL) {
        parse->forUpdate = subquery->forUpdate;
        parse->rowNoWait = subquery->rowNoWait;
    }
}

/* Merges the sub-select of range-table entry varno into the parent and
 * returns its join tree, or null when it turns out not to be simple. */
Node *PullUpSimpleSubquery(PlannerInfo *root, int varno, RangeTblEntry *rte,
                           bool below_outer_join)
{
    Query *parse = root->parse;
    // Work is done on a copy, so giving up below leaves the range-table entry's sub-select as it
    // was.
    Query *subquery = (Query *)copyObject(rte->subquery);

    /* Plan the sub-select's own join tree first, as its own level. */
    PlannerInfo *subroot = makeNode(PlannerInfo);
    subroot->parse = subquery;
    subroot->in_info_list = NIL;
    if (subquery->hasSubLinks)
        subquery->jointree->quals =
            pull_up_IN_clauses(subroot, subquery->jointree->quals);
    // Passing a FromExpr to pull_up_subqueries returns that same node, which makes the cast valid.
    // The flag is false because nullability is judged here relative to the sub-select alone; its
    // place in the parent is checked next.
    subquery->jointree = (FromExpr *)pull_up_subqueries(subroot, (Node *)subquery->jointree,
                                                        false);
    // Merging inner sub-selects may have changed the outputs. An output that was a bare column x
    // can now read COALESCE(b, 0), which passed the first check but must not be merged below an
    // outer join.
    if (!CanPullUp(subquery, below_outer_join))
        return nullptr;

    // Taken before the range tables are joined: with 3 parent entries, the sub-select's entry 1
    // becomes 4, which is where list_concat puts it.
    int rtoffset = list_length(parse->rtable);
    // Shifting comes before the level change. A reference to the parent has level 1 here and is
    // skipped by the shift; had it been lowered to 0 first, it would be shifted too and point at
    // the wrong entry.
    OffsetVarNodes((Node *)subquery, rtoffset, 0);
    OffsetVarNodes((Node *)subroot->in_info_list, rtoffset, 0);
    // The sub-select's level disappears, so references that reach outside it, at level 1 or more,
    // come one level closer: 1 becomes 0, the parent itself.
    IncrementVarSublevelsUp((Node *)subquery, -1, 1);
    IncrementVarSublevelsUp((Node *)subroot->in_info_list, -1, 1);

    List *subtlist = subquery->targetList;
    parse->targetList = (List *)Resolve((Node *)parse->targetList, varno, rte, subtlist);
    // The sub-select's own join tree is not attached yet and holds no reference to varno, so only
    // the parent's conditions are walked.
    ResolvenewInJointree((Node *)parse->jointree, varno, rte, subtlist);
    Assert(parse->setOperations == nullptr);
    parse->havingQual = Resolve(parse->havingQual, varno, rte, subtlist);
    root->in_info_list = (List *)Resolve((Node *)root->in_info_list, varno, rte, subtlist);
    ListCell *rt;
    // Join entries list the expressions behind their columns, and those may refer to varno as
    // well. The loop runs before the sub-select's entries are appended, so it sees only the
    // parent's.
    foreach (rt, parse->rtable) {
        RangeTblEntry *otherrte = (RangeTblEntry *)lfirst(rt);
        if (otherrte->rtekind == RTE_JOIN)
            otherrte->joinaliasvars =
                (List *)Resolve((Node *)otherrte->joinaliasvars, varno, rte, subtlist);
    }

    parse->rtable = list_concat(parse->rtable, subquery->rtable);
    MergeRowMarks(parse, subquery);

    if (root->in_info_list != NIL) {
        // The join tree was shifted above, so these are already the parent's range-table numbers.
        Bitmapset *subrelids = get_relids_in_jointree((Node *)subquery->jointree);
        FixInClauseRelids(root->in_info_list, varno, subrelids);
    }
    // The sub-select's IN clauses were renumbered together with it and can be appended as they
    // are.
    root->in_info_list = list_concat(root->in_info_list, subroot->in_info_list);
    parse->hasSubLinks |= subquery->hasSubLinks;
    // The returned FromExpr keeps the sub-select's WHERE at the place of the old reference, so
    // below an outer join it still filters rows before null-extension.
    return (Node *)subquery->jointree;
}

/* ---- outer-join reduction ---- */

struct ReduceState {
    Bitmapset *relids;  /* base relations at or below this node */
    bool contains_outer; /* an outer join lies at or below it */
    // One state for each child, in fromlist order, or left then right for a join; pass 2 pairs
    // them with the children by position.
    List *sub_states;    /* the children's states */
};

// Pass 1 walks bottom-up and records which relations and outer joins each subtree holds, so that
// pass 2 can test a join's sides without searching them and can skip subtrees with nothing to
// reduce.
ReduceState *ReduceOuterJoinsPass1(Node *jtnode)
{
    ReduceState *state = palloc0_array<ReduceState>(1);
    // The zeroed state means no relations and no outer join, so pass 2 does not descend into an
    // empty child.
    if (jtnode == nullptr)
        return state;
    if (IsA(jtnode, RangeTblRef)) {
        state->relids = bms_make_singleton(((RangeTblRef *)jtnode)->rtindex);
    } else if (IsA(jtnode, FromExpr)) {
        ListCell *l;
        foreach (l, ((FromExpr *)jtnode)->fromlist) {
            ReduceState *sub = ReduceOuterJoinsPass1((Node *)lfirst(l));
            // bms_add_members leaves the child's set intact, whereas bms_join would consume it;
            // pass 2 still reads the sets of a join's sides.
            state->relids = bms_add_members(state->relids, sub->relids);
            state->contains_outer |= sub->contains_outer;
            state->sub_states = lappend(state->sub_states, sub);
        }
    } else if (IsA(jtnode, JoinExpr)) {
        JoinExpr *j = (JoinExpr *)jtnode;
        if (j->jointype != JOIN_INNER)
            state->contains_outer = true;
        for (Node *side : {j->larg, j->rarg}) {
            ReduceState *sub = ReduceOuterJoinsPass1(side);
            state->relids = bms_add_members(state->relids, sub->relids);
            state->contains_outer |= sub->contains_outer;
            state->sub_states = lappend(state->sub_states, sub);
        }
    } else {
        elog(ERROR, "unrecognized node type: %d", (int)nodeTag(jtnode));
    }
    return state;
}

Bitmapset *FindNonnullableRels(Node *node, bool top_level);

// The union holds for both uses. In a top-level condition list each member must be true, and among
// a strict function's arguments a single NULL is enough to make the result NULL.
Bitmapset *NonnullableOfArgs(List *args, bool top_level)
{
    Bitmapset *result = nullptr;
    ListCell *l;
    // The sets being joined are freshly built by the recursion, so bms_join may recycle them.
    foreach (l, args)
        result = bms_join(result, FindNonnullableRels((Node *)lfirst(l), top_level));
    return result;
}

// Returns the relations whose columns being all NULL would keep the expression from succeeding.
// With top_level set, "not true" is enough, since WHERE drops both false and NULL; without it the
// expression itself must come out NULL. An unrecognised node proves nothing and gives the empty
// set, which only forgoes a reduction.
Bitmapset *FindNonnullableRels(Node *node, bool top_level)
{
    if (node == nullptr)
        return nullptr;
    switch (nodeTag(node)) {
    case T_Var: {
        Var *var = (Var *)node;
        // A Var from an outer query level numbers its relation in another range table, so its
        // varno means nothing here.
        return var->varlevelsup == 0 ? bms_make_singleton(var->varno) : nullptr;
    }
    case T_List:
        return NonnullableOfArgs((List *)node, top_level);
    case T_FuncExpr: {
        FuncExpr *expr = (FuncExpr *)node;
        // The arguments lose top_level: a strict function returns NULL for a NULL argument, but an
        // argument that is merely false does not force that.
        return func_strict(expr->funcid) ? NonnullableOfArgs(expr->args, false) : nullptr;
    }
    case T_OpExpr: {
        OpExpr *expr = (OpExpr *)node;
        set_opfuncid(expr);
        return func_strict(expr->opfuncid) ? NonnullableOfArgs(expr->args, false) : nullptr;
    }
    case T_BoolExpr: {
        BoolExpr *expr = (BoolExpr *)node;
        // NOT passes NULL through but turns false into true, hence false for top_level: NOT (x IS
        // NOT NULL) accepts a NULL x. AND and OR prove nothing here, since an OR can be true
        // despite a NULL arm and NULL AND false is false, not NULL.
        return expr->boolop == NOT_EXPR ? FindNonnullableRels((Node *)linitial(expr->args), false)
                                        : nullptr;
    }
    case T_RelabelType:
        return FindNonnullableRels((Node *)((RelabelType *)node)->arg, top_level);
    case T_ConvertRowtypeExpr:
        return FindNonnullableRels((Node *)((ConvertRowtypeExpr *)node)->arg, top_level);
    case T_NullTest: {
        NullTest *expr = (NullTest *)node;
        // IS NOT NULL yields false, never NULL, for a NULL input, so it rejects the row only when
        // it is itself a top-level condition.
        return top_level && expr->nulltesttype == IS_NOT_NULL
                   ? FindNonnullableRels((Node *)expr->arg, false)
                   : nullptr;
    }
    case T_BooleanTest: {
        BooleanTest *expr = (BooleanTest *)node;
        // These three tests give false for a NULL input; the remaining ones can be true for it and
        // so reject nothing.
        bool rejects_null = expr->booltesttype == IS_TRUE || expr->booltesttype == IS_FALSE ||
                            expr->booltesttype == IS_NOT_UNKNOWN;
        return top_level && rejects_null ? FindNonnullableRels((Node *)expr->arg, false)
                                         : nullptr;
    }
    default:
        return nullptr;
    }
}

// A null-extended row has NULL in all columns of one side, so a condition that rejects such NULLs
// removes exactly the rows the outer join adds. With a as 1 and b as 2, a LEFT JOIN b under WHERE
// b.x = 1 gives nonnullable {2}, which overlaps the right side {2}, so the join becomes inner.
JoinType ReducedJoinType(JoinType jointype, Bitmapset *nonnullable, Bitmapset *left_relids,
                         Bitmapset *right_relids)
{
    switch (jointype) {
    case JOIN_LEFT:
        return bms_overlap(nonnullable, right_relids) ? JOIN_INNER : jointype;
    case JOIN_RIGHT:
        return bms_overlap(nonnullable, left_relids) ? JOIN_INNER : jointype;
    case JOIN_FULL: {
        bool left = bms_overlap(nonnullable, left_relids);
        bool right = bms_overlap(nonnullable, right_relids);
        if (left && right)
            return JOIN_INNER;
        // Rejecting NULLs on the left removes the unmatched right rows, while unmatched left rows
        // may still pass: that is a left join.
        if (left)
            return JOIN_LEFT;
        if (right)
            return JOIN_RIGHT;
        return jointype;
    }
    default:
        return jointype;
    }
}

// Pass 2 goes top-down, carrying the relations that conditions higher up force to be non-null, and
// changes each join's type before working out what may be passed further down.
void ReduceOuterJoinsPass2(Node *jtnode, ReduceState *state, PlannerInfo *root,
                           Bitmapset *nonnullable_rels)
{
    // Callers descend only where contains_outer is set, which pass 1 does not do for an empty node
    // or a base relation; arriving at either means that tree and states disagree.
    if (jtnode == nullptr)
        elog(ERROR, "reached empty jointree");
    if (IsA(jtnode, RangeTblRef))
        elog(ERROR, "reached base rel");
    if (IsA(jtnode, FromExpr)) {
        FromExpr *f = (FromExpr *)jtnode;
        // WHERE filters the joined result of its whole FROM list, so its findings apply to each
        // item, together with those from above. The addition goes into the new set, leaving the
        // caller's unchanged.
        Bitmapset *pass_nonnullable =
            bms_add_members(FindNonnullableRels(f->quals, true), nonnullable_rels);
        ListCell *l, *s;
        forboth(l, f->fromlist, s, state->sub_states)
        {
            ReduceState *sub = (ReduceState *)lfirst(s);
            if (sub->contains_outer)
                ReduceOuterJoinsPass2((Node *)lfirst(l), sub, root, pass_nonnullable);
        }
        return;
    }
    if (!IsA(jtnode, JoinExpr))
        elog(ERROR, "unrecognized node type: %d", (int)nodeTag(jtnode));

    JoinExpr *j = (JoinExpr *)jtnode;
    ReduceState *left_state = (ReduceState *)linitial(state->sub_states);
    ReduceState *right_state = (ReduceState *)lsecond(state->sub_states);
    JoinType jointype =
        ReducedJoinType(j->jointype, nonnullable_rels, left_state->relids, right_state->relids);
    if (jointype != j->jointype) {
        // The join type is stored both in the JoinExpr and in its range-table entry, and the two
        // must agree.
        rt_fetch(j->rtindex, root->parse->rtable)->jointype = jointype;
        j->jointype = jointype;
    }
    if (!left_state->contains_outer && !right_state->contains_outer)
        return;
    Bitmapset *local_nonnullable = FindNonnullableRels(j->quals, true);
    // A join that is still full keeps unmatched rows of both sides, so its condition restricts
    // neither; below, both sides then receive only the set from above.
    if (jointype != JOIN_FULL)
        local_nonnullable = bms_add_members(local_nonnullable, nonnullable_rels);
    if (left_state->contains_outer) {
        // A left or full join keeps its left rows even when the condition fails, so the condition
        // proves nothing about them.
        Bitmapset *pass = (jointype == JOIN_INNER || jointype == JOIN_RIGHT) ? local_nonnullable
                                                                             : nonnullable_rels;
        ReduceOuterJoinsPass2(j->larg, left_state, root, pass);
    }
    if (right_state->contains_outer) {
        // For the nullable side the condition does count: in a LEFT JOIN (b LEFT JOIN c) ON a.x =
        // c.y, a row with NULL c can never match, so the inner left join becomes inner.
        Bitmapset *pass = (jointype == JOIN_INNER || jointype == JOIN_LEFT) ? local_nonnullable
                                                                            : nonnullable_rels;
        ReduceOuterJoinsPass2(j->rarg, right_state, root, pass);
    }
}

/* Items and condition list of a FROM expression, or the node alone. */
int ItemCount(Node *node)
{
    return node != nullptr && IsA(node, FromExpr) ? list_length(((FromExpr *)node)->fromlist)
                                                  : 1;
}

// The lists are copied because list_concat links in the cells of its second argument, which would
// otherwise be shared with the side's own FromExpr.
void AppendSide(Node *side, List **items, List **quals)
{
    if (IsA(side, FromExpr)) {
        *items = list_concat(*items, list_copy(((FromExpr *)side)->fromlist));
        *quals = list_concat(*quals, list_copy((List *)((FromExpr *)side)->quals));
    } else {
        *items = lappend(*items, side);
    }
}

FromExpr *NewFromExpr(List *fromlist, Node *quals)
{
    FromExpr *f = makeNode(FromExpr);
    f->fromlist = fromlist;
    f->quals = quals;
    return f;
}

} // namespace

// Descends only through ANDs from the top of WHERE, where each clause must be true for a row to
// survive, as it must with a join. Under OR or NOT a failed IN need not reject the row, so such
// nodes are returned untouched.
Node *pull_up_IN_clauses(PlannerInfo *root, Node *node)
{
    if (node == nullptr)
        return nullptr;
    if (IsA(node, SubLink)) {
        Node *subst = convert_IN_to_join(root, (SubLink *)node);
        // A null result means the sub-select could not be converted, and the SubLink stays in
        // place as an ordinary condition.
        return subst != nullptr ? subst : node;
    }
    if (and_clause(node)) {
        List *newclauses = NIL;
        ListCell *l;
        foreach (l, ((BoolExpr *)node)->args) {
            Node *oldclause = (Node *)lfirst(l);
            newclauses = lappend(newclauses, pull_up_IN_clauses(root, oldclause));
        }
        return (Node *)make_andclause(newclauses);
    }
    return node;
}

// Replaces references to mergeable sub-selects by their join trees, in place below the top node.
// below_outer_join tells whether an outer join above can null-extend this subtree, which makes
// CanPullUp stricter.
Node *pull_up_subqueries(PlannerInfo *root, Node *jtnode, bool below_outer_join)
{
    if (jtnode == nullptr)
        return nullptr;
    if (IsA(jtnode, RangeTblRef)) {
        int varno = ((RangeTblRef *)jtnode)->rtindex;
        RangeTblEntry *rte = rt_fetch(varno, root->parse->rtable);
        if (rte->rtekind == RTE_SUBQUERY && CanPullUp(rte->subquery, below_outer_join)) {
            Node *pulled = PullUpSimpleSubquery(root, varno, rte, below_outer_join);
            if (pulled != nullptr)
                return pulled;
        }
        return jtnode;
    }
    if (IsA(jtnode, FromExpr)) {
        ListCell *l;
        // Each result is stored back into its list cell, since a RangeTblRef may have been
        // replaced by a whole FromExpr.
        foreach (l, ((FromExpr *)jtnode)->fromlist)
            lfirst(l) = pull_up_subqueries(root, (Node *)lfirst(l), below_outer_join);
        return jtnode;
    }
    if (IsA(jtnode, JoinExpr)) {
        JoinExpr *j = (JoinExpr *)jtnode;
        bool left_below, right_below;
        switch (j->jointype) {
        case JOIN_INNER:
            left_below = right_below = below_outer_join;
            break;
        case JOIN_LEFT:
            left_below = below_outer_join;
            // Only the side that can be null-extended gets the flag; the preserved side keeps what
            // it inherited from above.
            right_below = true;
            break;
        case JOIN_FULL:
            left_below = right_below = true;
            break;
        case JOIN_RIGHT:
            left_below = true;
            right_below = below_outer_join;
            break;
        case JOIN_UNION:
            ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                            errmsg("UNION JOIN is not implemented")));
        default:
            elog(ERROR, "unrecognized join type: %d", (int)j->jointype);
        }
        j->larg = pull_up_subqueries(root, j->larg, left_below);
        j->rarg = pull_up_subqueries(root, j->rarg, right_below);
        return jtnode;
    }
    elog(ERROR, "unrecognized node type: %d", (int)nodeTag(jtnode));
}

// Must be called only when the tree holds an outer join; otherwise it raises an error. Pass 2
// starts with an empty set, as no condition lies above the top node.
void reduce_outer_joins(PlannerInfo *root)
{
    ReduceState *state = ReduceOuterJoinsPass1((Node *)root->parse->jointree);
    if (!state->contains_outer)
        elog(ERROR, "so where are the outer joins?");
    ReduceOuterJoinsPass2((Node *)root->parse->jointree, state, root, nullptr);
}

// Works bottom-up: children are simplified first, so an inner join that has turned into a FROM
// list can then be merged by its parent.
Node *simplify_jointree(PlannerInfo *root, Node *jtnode)
{
    if (jtnode == nullptr)
        return nullptr;
    if (IsA(jtnode, RangeTblRef))
        return jtnode;
    if (IsA(jtnode, FromExpr)) {
        FromExpr *f = (FromExpr *)jtnode;
        List *newlist = NIL;
        int children_remaining = list_length(f->fromlist);
        ListCell *l;
        foreach (l, f->fromlist) {
            children_remaining--;
            Node *child = simplify_jointree(root, (Node *)lfirst(l));
            if (IsA(child, FromExpr)) {
                FromExpr *subf = (FromExpr *)child;
                int childlen = list_length(subf->fromlist);
                // Counts the items already gathered plus those still to come. For a 3-item child
                // followed by two more items this is 0 + 2, so merging gives 5 items and needs
                // from_collapse_limit to be at least 5.
                int myothers = list_length(newlist) + children_remaining;
                // A child with at most one item is merged whatever the limit, because it does not
                // make the list longer.
                if (childlen <= 1 || childlen + myothers <= from_collapse_limit) {
                    newlist = list_concat(newlist, subf->fromlist);
                    f->quals = (Node *)list_concat((List *)subf->quals, (List *)f->quals);
                    continue;
                }
            }
            newlist = lappend(newlist, child);
        }
        f->fromlist = newlist;
        return jtnode;
    }
    if (IsA(jtnode, JoinExpr)) {
        JoinExpr *j = (JoinExpr *)jtnode;
        j->larg = simplify_jointree(root, j->larg);
        j->rarg = simplify_jointree(root, j->rarg);
        // Outer joins stay nested because their order matters. With a limit of 3, a JOIN b JOIN c
        // JOIN d flattens a, b and c, but adding d would make 4, so the last join remains a
        // JoinExpr. A limit of 1 keeps all JOINs as written.
        if (j->jointype == JOIN_INNER && join_collapse_limit >= 2 &&
            ItemCount(j->larg) + ItemCount(j->rarg) <= join_collapse_limit) {
            List *items = NIL, *quals = NIL;
            AppendSide(j->larg, &items, &quals);
            AppendSide(j->rarg, &items, &quals);
            quals = list_concat(quals, list_copy((List *)j->quals));
            return (Node *)NewFromExpr(items, (Node *)quals);
        }
        return jtnode;
    }
    elog(ERROR, "unrecognized node type: %d", (int)nodeTag(jtnode));
}

namespace
{

// Collects base relation numbers only; a JoinExpr's own rtindex is left out.
Bitmapset *get_relids_in_jointree(Node *jtnode)
{
    if (jtnode == nullptr)
        return nullptr;
    if (IsA(jtnode, RangeTblRef))
        return bms_make_singleton(((RangeTblRef *)jtnode)->rtindex);
    if (IsA(jtnode, FromExpr)) {
        Bitmapset *result = nullptr;
        ListCell *l;
        foreach (l, ((FromExpr *)jtnode)->fromlist)
            result = bms_join(result, get_relids_in_jointree((Node *)lfirst(l)));
        return result;
    }
    if (IsA(jtnode, JoinExpr)) {
        JoinExpr *j = (JoinExpr *)jtnode;
        return bms_join(get_relids_in_jointree(j->larg), get_relids_in_jointree(j->rarg));
    }
    elog(ERROR, "unrecognized node type: %d", (int)nodeTag(jtnode));
}

// Searches depth-first for the JoinExpr with this range-table number. Base relations are not
// matched, so a base relation's number gives null.
Node *FindJointreeNode(Node *jtnode, int relid)
{
    if (jtnode == nullptr || IsA(jtnode, RangeTblRef))
        return nullptr;
    if (IsA(jtnode, FromExpr)) {
        ListCell *l;
        foreach (l, ((FromExpr *)jtnode)->fromlist) {
            Node *found = FindJointreeNode((Node *)lfirst(l), relid);
            if (found != nullptr)
                return found;
        }
        return nullptr;
    }
    if (IsA(jtnode, JoinExpr)) {
        JoinExpr *j = (JoinExpr *)jtnode;
        if (j->rtindex == relid)
            return jtnode;
        Node *found = FindJointreeNode(j->larg, relid);
        return found != nullptr ? found : FindJointreeNode(j->rarg, relid);
    }
    elog(ERROR, "unrecognized node type: %d", (int)nodeTag(jtnode));
}

} // namespace

Bitmapset *get_relids_for_join(PlannerInfo *root, int joinrelid)
{
    Node *jtnode = FindJointreeNode((Node *)root->parse->jointree, joinrelid);
    if (jtnode == nullptr)
        elog(ERROR, "could not find join node %d", joinrelid);
    return get_relids_in_jointree(jtnode);
}
