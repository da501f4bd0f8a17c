/*
 * Relation-level path search: make_one_rel gives every base relation its
 * access paths, then builds the relation of the whole join tree.
 *
 * The join tree left by join-tree preparation fixes which join orders may
 * be searched: each FROM list is joined in any order (level by level, or
 * by the genetic search for long lists), while each JOIN node that was not
 * flattened joins exactly its two sides.  A sub-select in FROM is planned
 * here, in place, after the restrictions that are safe to move into it
 * have been pushed down to its WHERE (or HAVING).
 */
#include "server/optimizer/paths.h"

#include "server/foundation/elog.h"
#include "server/optimizer/clauses.h"
#include "server/optimizer/cost.h"
#include "server/optimizer/geqo.h"
#include "server/optimizer/plancat.h"
#include "server/optimizer/planmain.h"
#include "server/optimizer/planner.h"
#include "server/optimizer/predtest.h"
#include "server/optimizer/prep.h"
#include "server/optimizer/var.h"
#include "server/parser/parse_clause.h"
#include "server/parser/parse_expr.h"
#include "server/parser/parse_relation.h"
#include "server/parser/parsetree.h"
#include "server/rewrite/rewriteManip.h"

namespace
{
// Works in two passes under make_one_rel. SetBaseRelPathlists first sizes each base relation and
// gives it paths; MakeFromexprRel and MakeJointreeRel then call each other down the join tree and
// combine relations from the bottom up. The passes share the RelOptInfo structs held in
// root->baseRelArray, so the first must finish before the second looks them up. set_cheapest
// closes the work on a relation once its paths are added, and must run before anything above
// builds on that relation.
RelOptInfo *make_one_rel_by_joins(PlannerInfo *root, int levels_needed, List *initial_rels);
} // namespace

namespace
{

// Compared with op->op as a plain integer, so it has to stay equal to the enum's value.
constexpr int kSetopExcept = 3; /* SETOP_EXCEPT */

void SetPlainRelPathlist(PlannerInfo *root, RelOptInfo *rel)
{
    set_baserel_size_estimates(root, rel);
    check_partial_indexes(root, rel);
    // A true result makes the estimate above out of date, so the size is computed again before any
    // path is created from it.
    if (create_or_index_quals(root, rel))
        set_baserel_size_estimates(root, rel);
    add_path(rel, create_seqscan_path(root, rel));
    create_index_paths(root, rel);
    create_tidscan_paths(root, rel);
    set_cheapest(rel);
}

void SetFunctionPathlist(PlannerInfo *root, RelOptInfo *rel)
{
    set_function_size_estimates(root, rel);
    add_path(rel, create_functionscan_path(root, rel));
    set_cheapest(rel);
}

/* Raises the parent's per-column widths to a member's where larger. */
void RaiseColumnWidths(RelOptInfo *parent, RelOptInfo *child)
{
    ListCell *pl, *cl;
    // The lists are walked in step, which works because the child's target list is the parent's,
    // translated entry by entry.
    forboth(pl, parent->reltargetlist, cl, child->reltargetlist)
    {
        Var *pvar = (Var *)lfirst(pl);
        Var *cvar = (Var *)lfirst(cl);
        if (!IsA(pvar, Var) || !IsA(cvar, Var))
            continue;
        // attrWidths starts at min_attr, not at column 1: with min_attr -7, column 2 is slot 9.
        // Parent and child each need their own offset, as the same column may have a different
        // number in each.
        int pndx = pvar->varattno - parent->min_attr;
        int cndx = cvar->varattno - child->min_attr;
        if (parent->attrWidths[pndx] < child->attrWidths[cndx])
            parent->attrWidths[pndx] = child->attrWidths[cndx];
    }
}

void SetInheritedRelPathlist(PlannerInfo *root, RelOptInfo *rel, Index rti, RangeTblEntry *rte,
                             List *inheritlist)
{
    if (list_member_int(root->parse->rowMarks, (int)rti))
        ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                        errmsg("SELECT FOR UPDATE/SHARE is not supported for inheritance "
                               "queries")));
    // Both are accumulated over the members that are kept: rows as a sum, width as a maximum.
    // Members of 100 and 50 rows with widths 8 and 12 give 150 rows of width 12.
    rel->rows = 0;
    rel->width = 0;
    Oid parentOID = rte->relid;
    List *subpaths = NIL;
    ListCell *il;
    foreach (il, inheritlist) {
        int childRTindex = lfirst_int(il);
        Oid childOID = planner_rt_fetch(childRTindex, root)->relid;
        RelOptInfo *childrel = build_other_rel(root, childRTindex);
        // The member needs its own copies of the parent's target list and restrictions, with the
        // parent's range table index and column numbers replaced by its own, before it can be
        // sized or scanned.
        childrel->reltargetlist = (List *)adjust_inherited_attrs(
            (Node *)rel->reltargetlist, rti, parentOID, childRTindex, childOID);
        childrel->baserestrictinfo = (List *)adjust_inherited_attrs(
            (Node *)rel->baserestrictinfo, rti, parentOID, childRTindex, childOID);
        for (int i = 0; i <= childrel->max_attr - childrel->min_attr; i++)
            childrel->attrNeeded[i] = nullptr;
        if (constraint_exclusion) {
            List *constraint_pred = get_relation_constraints(childOID, childrel);
            // A mutable function could give another result when the plan runs, so a proof made now
            // would not hold. Otherwise a member with CHECK (a < 10) is left out under WHERE a =
            // 20. If every member is left out, the append gets an empty list and rel->rows stays
            // 0.
            if (!contain_mutable_functions((Node *)constraint_pred) &&
                predicate_refuted_by(constraint_pred, childrel->baserestrictinfo))
                continue; /* the member's CHECK constraints exclude every row */
        }
        SetPlainRelPathlist(root, childrel);
        // Valid only because SetPlainRelPathlist has just ended with set_cheapest for this member.
        subpaths = lappend(subpaths, childrel->cheapest_total_path);
        rel->rows += childrel->rows;
        if (childrel->width > rel->width)
            rel->width = childrel->width;
        RaiseColumnWidths(rel, childrel);
    }
    add_path(rel, (Path *)create_append_path(rel, subpaths));
    set_cheapest(rel);
}

bool SubqueryIsPushdownSafe(Query *subquery, Query *topquery, bool *differentTypes);

// Walks the set operation tree down to its leaf queries. One unsafe leaf, or one EXCEPT at any
// depth, stops pushdown into the whole sub-select, because RecursePushQual later pushes a clause
// into every leaf or none.
bool RecursePushdownSafe(Node *setOp, Query *topquery, bool *differentTypes)
{
    if (IsA(setOp, RangeTblRef)) {
        RangeTblEntry *rte = rt_fetch(((RangeTblRef *)setOp)->rtindex, topquery->rtable);
        return SubqueryIsPushdownSafe(rte->subquery, topquery, differentTypes);
    }
    if (IsA(setOp, SetOperationStmt)) {
        SetOperationStmt *op = (SetOperationStmt *)setOp;
        if ((int)op->op == kSetopExcept)
            return false;
        return RecursePushdownSafe(op->larg, topquery, differentTypes) &&
               RecursePushdownSafe(op->rarg, topquery, differentTypes);
    }
    elog(ERROR, "unrecognized node type: %d", (int)nodeTag(setOp));
}

/* Flags the leaf's output columns whose type differs from the set
 * operation's. */
void CompareTlistDatatypes(List *tlist, List *colTypes, bool *differentTypes)
{
    ListCell *colType = list_head(colTypes);
    ListCell *l;
    foreach (l, tlist) {
        TargetEntry *tle = (TargetEntry *)lfirst(l);
        // Junk entries have no partner in colTypes, so they are passed over without advancing
        // colType.
        if (tle->resjunk)
            continue;
        if (colType == nullptr)
            elog(ERROR, "wrong number of tlist entries");
        // Flags are set and never cleared, so after all leaves are checked a column is marked if
        // it differs in at least one of them.
        if (exprType((Node *)tle->expr) != lfirst_oid(colType))
            differentTypes[tle->resno] = true;
        colType = lnext(colType);
    }
    if (colType != nullptr)
        elog(ERROR, "wrong number of tlist entries");
}

// Serves two roles: called with subquery == topquery for the sub-select as a whole, and from
// RecursePushdownSafe for each leaf of its set operation. Only the leaf role fills differentTypes,
// so without set operations the array stays all false.
bool SubqueryIsPushdownSafe(Query *subquery, Query *topquery, bool *differentTypes)
{
    // Filtering before a LIMIT changes the result: LIMIT 10 followed by a filter may leave 3 rows,
    // while filtering first lets other rows fill the 10.
    if (subquery->limitOffset != nullptr || subquery->limitCount != nullptr)
        return false;
    if (subquery == topquery) {
        if (subquery->setOperations != nullptr &&
            !RecursePushdownSafe(subquery->setOperations, topquery, differentTypes))
            return false;
    } else {
        // A leaf holding a set operation of its own is refused, as only the top query's tree is
        // walked.
        if (subquery->setOperations != nullptr)
            return false;
        SetOperationStmt *topop = (SetOperationStmt *)topquery->setOperations;
        CompareTlistDatatypes(subquery->targetList, topop->colTypes, differentTypes);
    }
    return true;
}

// A clause may move only if each column it uses stands for a plain output expression that can
// replace it inside the sub-select. A single failing column keeps the whole clause outside.
bool QualIsPushdownSafe(Query *subquery, Index rti, Node *qual, const bool *differentTypes)
{
    if (contain_subplans(qual))
        return false;
    List *vars = pull_var_clause(qual, false);
    Bitmapset *tested = nullptr;
    ListCell *vl;
    foreach (vl, vars) {
        Var *var = (Var *)lfirst(vl);
        Assert(var->varno == rti);
        // A column already in the set has passed every test below, since a failure returns at
        // once.
        if (bms_is_member(var->varattno, tested))
            continue;
        tested = bms_add_member(tested, var->varattno);
        // Zero and negative numbers mean the whole row or a system column, which match no single
        // output entry.
        if (var->varattno <= 0 || differentTypes[var->varattno])
            return false;
        TargetEntry *tle = get_tle_by_resno(subquery->targetList, var->varattno);
        if (tle == nullptr)
            return false;
        // With DISTINCT ON (a), a filter on b applied first could change which row is kept for
        // each a; a filter on a removes whole groups and is harmless.
        if (subquery->distinctClause != NIL &&
            !targetIsInSortList(tle, subquery->distinctClause))
            return false;
        // After substitution the set-returning expression itself would stand in the WHERE or
        // HAVING clause.
        if (expression_returns_set((Node *)tle->expr))
            return false;
    }
    return true;
}

void SubqueryPushQual(Query *subquery, RangeTblEntry *rte, Index rti, Node *qual);

void RecursePushQual(Node *setOp, Query *topquery, RangeTblEntry *rte, Index rti, Node *qual)
{
    if (IsA(setOp, RangeTblRef)) {
        RangeTblEntry *subrte = rt_fetch(((RangeTblRef *)setOp)->rtindex, topquery->rtable);
        SubqueryPushQual(subrte->subquery, rte, rti, qual);
    } else if (IsA(setOp, SetOperationStmt)) {
        SetOperationStmt *op = (SetOperationStmt *)setOp;
        RecursePushQual(op->larg, topquery, rte, rti, qual);
        RecursePushQual(op->rarg, topquery, rte, rti, qual);
    } else {
        elog(ERROR, "unrecognized node type: %d", (int)nodeTag(setOp));
    }
}

void SubqueryPushQual(Query *subquery, RangeTblEntry *rte, Index rti, Node *qual)
{
    // The clause is passed on unresolved, because each leaf must replace the columns with
    // expressions from its own target list.
    if (subquery->setOperations != nullptr) {
        RecursePushQual(subquery->setOperations, subquery, rte, rti, qual);
        return;
    }
    /* The clause in terms of the sub-select's own outputs. */
    qual = ResolveNew(qual, (int)rti, 0, rte, subquery->targetList, CMD_SELECT, 0);
    // The clause may now contain an aggregate: total > 5 over an output sum(v) has become sum(v) >
    // 5, which is legal only in HAVING. With grouping or aggregates every pushed clause goes
    // there, even one without an aggregate, so it still filters the grouped rows.
    if (subquery->hasAggs || subquery->groupClause != NIL || subquery->havingQual != nullptr)
        subquery->havingQual = make_and_qual(subquery->havingQual, qual);
    else
        subquery->jointree->quals = make_and_qual(subquery->jointree->quals, qual);
}

bool HasMultipleBaserels(PlannerInfo *root)
{
    int num_base_rels = 0;
    // Range table indexes start at 1, so slot 0 is skipped. Slots may be null or hold other kinds
    // of relation, and neither counts.
    for (int rti = 1; rti < root->baseRelArraySize; rti++) {
        RelOptInfo *brel = root->baseRelArray[rti];
        if (brel != nullptr && brel->reloptkind == RELOPT_BASEREL && ++num_base_rels > 1)
            return true;
    }
    return false;
}

// The order matters: clauses are pushed down first so that planning the sub-select can use them,
// and the outer relation is sized only afterwards from the finished subplan.
void SetSubqueryPathlist(PlannerInfo *root, RelOptInfo *rel, Index rti, RangeTblEntry *rte)
{
    Query *subquery = rte->subquery;
    // Indexed by resno, which starts at 1, hence the extra slot; zeroed so that no column begins
    // as mismatched.
    bool *differentTypes = palloc0_array<bool>(list_length(subquery->targetList) + 1);

    if (rel->baserestrictinfo != NIL &&
        SubqueryIsPushdownSafe(subquery, subquery, differentTypes)) {
        List *upperrestrictlist = NIL;
        ListCell *l;
        foreach (l, rel->baserestrictinfo) {
            RestrictInfo *rinfo = (RestrictInfo *)lfirst(l);
            Node *clause = (Node *)rinfo->clause;
            if (QualIsPushdownSafe(subquery, rti, clause, differentTypes))
                SubqueryPushQual(subquery, rte, rti, clause);
            else
                upperrestrictlist = lappend(upperrestrictlist, rinfo);
        }
        // Only the clauses that stayed outside remain. The pushed ones are already reflected in
        // the subplan's row count and would otherwise be applied and estimated twice.
        rel->baserestrictinfo = upperrestrictlist;
    }
    pfree(differentTypes);

    Query *parse = root->parse;
    double tuple_fraction;
    // The outer fraction is handed down only when the outer query passes the sub-select's rows
    // straight through. Grouping, sorting, DISTINCT or a join may need far more input than the
    // share of output wanted, so 0.0 asks for a plan that fetches all rows.
    if (parse->hasAggs || parse->groupClause != NIL || parse->havingQual != nullptr ||
        parse->distinctClause != NIL || parse->sortClause != NIL || HasMultipleBaserels(root))
        tuple_fraction = 0.0;
    else
        tuple_fraction = root->tuple_fraction;

    List *subquery_pathkeys = NIL;
    rel->subplan = subquery_planner(subquery, tuple_fraction, &subquery_pathkeys);
    // Must be set before the size estimate, which applies the remaining restrictions to this
    // count.
    rel->tuples = rel->subplan->plan_rows;
    set_baserel_size_estimates(root, rel);
    // The planner reported the sort order in the sub-select's own terms; it has to be expressed in
    // the outer relation's columns before the outer query can use it.
    List *pathkeys = convert_subquery_pathkeys(root, rel, subquery_pathkeys);
    add_path(rel, create_subqueryscan_path(rel, pathkeys));
    set_cheapest(rel);
}

void SetBaseRelPathlists(PlannerInfo *root)
{
    for (Index rti = 1; (int)rti < root->baseRelArraySize; rti++) {
        RelOptInfo *rel = root->baseRelArray[rti];
        if (rel == nullptr)
            continue;
        Assert(rel->relid == rti);
        // Other kinds get no paths here; an inheritance member gets its own while its parent is
        // handled in SetInheritedRelPathlist.
        if (rel->reloptkind != RELOPT_BASEREL)
            continue;
        RangeTblEntry *rte = rt_fetch(rti, root->parse->rtable);
        if (rel->rtekind == RTE_SUBQUERY) {
            SetSubqueryPathlist(root, rel, rti, rte);
        } else if (rel->rtekind == RTE_FUNCTION) {
            SetFunctionPathlist(root, rel);
        } else {
            // NIL means there is no inheritance to expand, and the table is scanned by itself.
            List *inheritlist = expand_inherited_rtentry(root, rti);
            if (inheritlist != NIL)
                SetInheritedRelPathlist(root, rel, rti, rte, inheritlist);
            else
                SetPlainRelPathlist(root, rel);
        }
    }
}

RelOptInfo *MakeFromexprRel(PlannerInfo *root, FromExpr *from);

// Returns the relation for one join tree node, ready to be joined further. A leaf already has its
// paths from the first pass, a nested FROM list goes back to MakeFromexprRel, and a JOIN node
// recurses into both sides before joining them.
RelOptInfo *MakeJointreeRel(PlannerInfo *root, Node *jtnode)
{
    if (IsA(jtnode, RangeTblRef))
        return find_base_rel(root, ((RangeTblRef *)jtnode)->rtindex);
    if (IsA(jtnode, FromExpr))
        return MakeFromexprRel(root, (FromExpr *)jtnode);
    if (IsA(jtnode, JoinExpr)) {
        JoinExpr *j = (JoinExpr *)jtnode;
        RelOptInfo *rel1 = MakeJointreeRel(root, j->larg);
        RelOptInfo *rel2 = MakeJointreeRel(root, j->rarg);
        RelOptInfo *rel = make_join_rel(root, rel1, rel2, j->jointype);
        // The two sides are fixed by the node, so there is no other order to try when they cannot
        // be joined.
        if (rel == nullptr)
            elog(ERROR, "invalid join order");
        set_cheapest(rel);
        return rel;
    }
    elog(ERROR, "unrecognized node type: %d", (int)nodeTag(jtnode));
}

RelOptInfo *MakeFromexprRel(PlannerInfo *root, FromExpr *from)
{
    int levels_needed = list_length(from->fromlist);
    // An empty FROM list has no relation, and make_one_rel passes this null on to its caller.
    if (levels_needed <= 0)
        return nullptr;
    List *initial_rels = NIL;
    ListCell *jt;
    foreach (jt, from->fromlist)
        initial_rels = lappend(initial_rels, MakeJointreeRel(root, (Node *)lfirst(jt)));
    // A single item needs no join search; its relation is returned as it is.
    if (levels_needed == 1)
        return (RelOptInfo *)linitial(initial_rels);
    // Counts the items of this list only, so a nested JOIN is one item however many tables it
    // holds. At a threshold of 12, a list of 11 is searched level by level and a list of 12
    // genetically.
    if (enable_geqo && levels_needed >= geqo_threshold)
        return geqo(root, levels_needed, initial_rels);
    return make_one_rel_by_joins(root, levels_needed, initial_rels);
}

} // namespace

RelOptInfo *make_one_rel(PlannerInfo *root)
{
    SetBaseRelPathlists(root);
    return MakeFromexprRel(root, root->parse->jointree);
}

namespace
{

RelOptInfo *make_one_rel_by_joins(PlannerInfo *root, int levels_needed, List *initial_rels)
{
    // Indexed by the number of items joined, so slot 0 stays unused. With 4 items, level 2 holds
    // the pairs, level 3 the triples and level 4 the complete join.
    List **joinitems = palloc0_array<List *>(levels_needed + 1);
    joinitems[1] = initial_rels;
    for (int lev = 2; lev <= levels_needed; lev++) {
        joinitems[lev] = make_rels_by_joins(root, lev, joinitems);
        ListCell *x;
        // Has to be done for the whole level before the next one starts, since higher joins are
        // built from these relations.
        foreach (x, joinitems[lev])
            set_cheapest((RelOptInfo *)lfirst(x));
    }
    // Only the last level is checked: a lower level left empty is not an error in itself.
    if (joinitems[levels_needed] == NIL)
        elog(ERROR, "failed to build any %d-way joins", levels_needed);
    // Different join orders over the same items add paths to one shared relation, so the top level
    // holds exactly one.
    Assert(list_length(joinitems[levels_needed]) == 1);
    return (RelOptInfo *)linitial(joinitems[levels_needed]);
}

} // namespace
