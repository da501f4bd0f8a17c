/*
 * Join search by levels: level k holds the join relations made of exactly
 * k items of one FROM list.  A relation of level k-1 is joined with single
 * items (left- and right-deep trees) and relations of levels k and
 * level-k are paired (bushy trees), but only where a join clause links
 * them; Cartesian products are made for relations without join clauses,
 * inside IN sub-selects, or as a last resort when a level would be empty.
 *
 * make_join_rel decides whether a pair may be joined now: an IN sub-select
 * turned into a join (InClauseInfo) must have its right-hand relations
 * joined together before anything else joins them, and fixes the join
 * type (IN, or a unique-ifying inner join) of the pair that completes it.
 */
#include "server/optimizer/paths.h"

#include "server/foundation/elog.h"

namespace
{

bool IsInsideIN(PlannerInfo *root, RelOptInfo *rel)
{
    ListCell *l;
    foreach (l, root->in_info_list) {
        InClauseInfo *ininfo = (InClauseInfo *)lfirst(l);
        if (bms_is_subset(rel->relids, ininfo->righthand))
            return true;
    }
    return false;
}

/* Joins of rel with each candidate disjoint from it; with clause_only,
 * only candidates it shares a join clause with.  New relations go to the
 * front. */
List *MakeRelsByJoinsWith(PlannerInfo *root, RelOptInfo *old_rel, List *other_rels,
                          bool clause_only)
{
    List *result = NIL;
    ListCell *l;
    foreach (l, other_rels) {
        RelOptInfo *other_rel = (RelOptInfo *)lfirst(l);
        if (bms_overlap(old_rel->relids, other_rel->relids))
            continue;
        if (clause_only && !have_relevant_joinclause(old_rel, other_rel))
            continue;
        RelOptInfo *jrel = make_join_rel(root, old_rel, other_rel, JOIN_INNER);
        if (jrel != nullptr)
            result = lcons(jrel, result);
    }
    return result;
}

/* The single items the relation at position pos of the previous level
 * is tried against: at level 2 only those after it, so each pair is tried
 * once. */
List *DeepCandidates(List **joinrels, int level, int pos)
{
    if (level == 2)
        return list_copy_tail(joinrels[1], pos + 1);
    return joinrels[1];
}

List *LeftAndRightDeepJoins(PlannerInfo *root, int level, List **joinrels, bool clauseless_only)
{
    List *result_rels = NIL;
    int pos = 0;
    ListCell *r;
    foreach (r, joinrels[level - 1]) {
        RelOptInfo *old_rel = (RelOptInfo *)lfirst(r);
        List *other_rels = DeepCandidates(joinrels, level, pos++);
        List *new_rels;
        if (!clauseless_only && old_rel->joininfo != NIL) {
            new_rels = MakeRelsByJoinsWith(root, old_rel, other_rels, true);
            if (new_rels == NIL && IsInsideIN(root, old_rel))
                new_rels = MakeRelsByJoinsWith(root, old_rel, other_rels, false);
        } else {
            new_rels = MakeRelsByJoinsWith(root, old_rel, other_rels, false);
        }
        result_rels = list_concat_unique_ptr(result_rels, new_rels);
    }
    return result_rels;
}

List *BushyJoins(PlannerInfo *root, int level, List **joinrels, List *result_rels)
{
    for (int k = 2;; k++) {
        int other_level = level - k;
        if (k > other_level)
            break;
        ListCell *r;
        foreach (r, joinrels[k]) {
            RelOptInfo *old_rel = (RelOptInfo *)lfirst(r);
            if (old_rel->joininfo == NIL)
                continue;
            ListCell *other = k == other_level ? r->next : list_head(joinrels[other_level]);
            for (; other != nullptr; other = other->next) {
                RelOptInfo *new_rel = (RelOptInfo *)lfirst(other);
                if (bms_overlap(old_rel->relids, new_rel->relids) ||
                    !have_relevant_joinclause(old_rel, new_rel))
                    continue;
                RelOptInfo *jrel = make_join_rel(root, old_rel, new_rel, JOIN_INNER);
                if (jrel != nullptr)
                    result_rels = list_append_unique_ptr(result_rels, jrel);
            }
        }
    }
    return result_rels;
}

/* The join type an IN clause imposes on the pair, JOIN_INNER when none
 * does, or -1 when the pair may not be joined now. */
int InClauseJoinType(PlannerInfo *root, RelOptInfo *rel1, RelOptInfo *rel2, Bitmapset *joinrelids)
{
    int jointype = JOIN_INNER;
    ListCell *l;
    foreach (l, root->in_info_list) {
        InClauseInfo *ininfo = (InClauseInfo *)lfirst(l);
        if (!bms_overlap(ininfo->righthand, joinrelids))
            continue;
        if (bms_is_subset(joinrelids, ininfo->righthand))
            continue; /* still building the sub-select's own side */
        if (!bms_is_subset(ininfo->righthand, joinrelids))
            return -1;
        if ((bms_is_subset(ininfo->righthand, rel1->relids) &&
             !bms_equal(ininfo->righthand, rel1->relids)) ||
            (bms_is_subset(ininfo->righthand, rel2->relids) &&
             !bms_equal(ininfo->righthand, rel2->relids)))
            continue; /* joined below */
        if (jointype != JOIN_INNER)
            return -1;
        if (bms_is_subset(ininfo->lefthand, rel1->relids) &&
            bms_equal(ininfo->righthand, rel2->relids))
            jointype = JOIN_IN;
        else if (bms_is_subset(ininfo->lefthand, rel2->relids) &&
                 bms_equal(ininfo->righthand, rel1->relids))
            jointype = JOIN_REVERSE_IN;
        else if (bms_equal(ininfo->righthand, rel1->relids))
            jointype = JOIN_UNIQUE_OUTER;
        else if (bms_equal(ininfo->righthand, rel2->relids))
            jointype = JOIN_UNIQUE_INNER;
        else
            return -1;
    }
    return jointype;
}

struct JoinOrder {
    bool swap; /* rel2 is the outer input */
    JoinType jointype;
};

/* The (outer, inner, type) triples tried for a pair joined with kind. */
int JoinOrders(JoinType kind, JoinOrder out[3])
{
    switch (kind) {
    case JOIN_INNER:
        out[0] = {false, JOIN_INNER};
        out[1] = {true, JOIN_INNER};
        return 2;
    case JOIN_LEFT:
        out[0] = {false, JOIN_LEFT};
        out[1] = {true, JOIN_RIGHT};
        return 2;
    case JOIN_FULL:
        out[0] = {false, JOIN_FULL};
        out[1] = {true, JOIN_FULL};
        return 2;
    case JOIN_RIGHT:
        out[0] = {false, JOIN_RIGHT};
        out[1] = {true, JOIN_LEFT};
        return 2;
    case JOIN_IN:
        out[0] = {false, JOIN_IN};
        out[1] = {false, JOIN_UNIQUE_INNER};
        out[2] = {true, JOIN_UNIQUE_OUTER};
        return 3;
    case JOIN_REVERSE_IN:
        out[0] = {true, JOIN_IN};
        out[1] = {false, JOIN_UNIQUE_OUTER};
        out[2] = {true, JOIN_UNIQUE_INNER};
        return 3;
    case JOIN_UNIQUE_OUTER:
        out[0] = {false, JOIN_UNIQUE_OUTER};
        out[1] = {true, JOIN_UNIQUE_INNER};
        return 2;
    case JOIN_UNIQUE_INNER:
        out[0] = {false, JOIN_UNIQUE_INNER};
        out[1] = {true, JOIN_UNIQUE_OUTER};
        return 2;
    default:
        elog(ERROR, "unrecognized join type: %d", (int)kind);
    }
}

} // namespace

List *make_rels_by_joins(PlannerInfo *root, int level, List **joinrels)
{
    List *result_rels = LeftAndRightDeepJoins(root, level, joinrels, false);
    result_rels = BushyJoins(root, level, joinrels, result_rels);
    if (result_rels == NIL) {
        /* Last resort: Cartesian products with single items. */
        result_rels = LeftAndRightDeepJoins(root, level, joinrels, true);
        if (result_rels == NIL && root->in_info_list == NIL)
            elog(ERROR, "failed to build any %d-way joins", level);
    }
    return result_rels;
}

RelOptInfo *make_join_rel(PlannerInfo *root, RelOptInfo *rel1, RelOptInfo *rel2,
                          JoinType jointype)
{
    Assert(!bms_overlap(rel1->relids, rel2->relids));
    Bitmapset *joinrelids = bms_union(rel1->relids, rel2->relids);

    if (jointype == JOIN_INNER) {
        int in_type = InClauseJoinType(root, rel1, rel2, joinrelids);
        if (in_type < 0) {
            bms_free(joinrelids);
            return nullptr;
        }
        jointype = (JoinType)in_type;
    }

    List *restrictlist = NIL;
    RelOptInfo *joinrel = build_join_rel(root, joinrelids, rel1, rel2, jointype, &restrictlist);

    JoinOrder orders[3];
    int n = JoinOrders(jointype, orders);
    for (int i = 0; i < n; i++) {
        RelOptInfo *outer = orders[i].swap ? rel2 : rel1;
        RelOptInfo *inner = orders[i].swap ? rel1 : rel2;
        add_paths_to_joinrel(root, joinrel, outer, inner, orders[i].jointype, restrictlist);
    }
    return joinrel;
}
