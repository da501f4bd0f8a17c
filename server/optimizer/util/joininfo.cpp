/*
 * Join clause lists: each base relation's joininfo holds the clauses that
 * mention it and need some relation outside it.  A clause is shared by
 * pointer among the lists of all its relations.
 */
#include "server/nodes/bitmapset.h"
#include "server/optimizer/pathnode.h"

bool have_relevant_joinclause(RelOptInfo *rel1, RelOptInfo *rel2)
{
    Bitmapset *join_relids = bms_union(rel1->relids, rel2->relids);
    /* Either list has every clause joining the two: scan the shorter. */
    List *joininfo = list_length(rel2->joininfo) < list_length(rel1->joininfo) ? rel2->joininfo
                                                                                : rel1->joininfo;
    bool result = false;
    ListCell *l;
    foreach (l, joininfo) {
        RestrictInfo *rinfo = (RestrictInfo *)lfirst(l);
        if (bms_is_subset(rinfo->required_relids, join_relids)) {
            result = true;
            break;
        }
    }
    bms_free(join_relids);
    return result;
}

void add_join_clause_to_rels(PlannerInfo *root, RestrictInfo *restrictinfo,
                             Bitmapset *join_relids)
{
    Bitmapset *tmprelids = bms_copy(join_relids);
    int cur_relid;
    while ((cur_relid = bms_first_member(tmprelids)) >= 0) {
        RelOptInfo *rel = find_base_rel(root, cur_relid);
        rel->joininfo = lappend(rel->joininfo, restrictinfo);
    }
    bms_free(tmprelids);
}

void remove_join_clause_from_rels(PlannerInfo *root, RestrictInfo *restrictinfo,
                                  Bitmapset *join_relids)
{
    Bitmapset *tmprelids = bms_copy(join_relids);
    int cur_relid;
    while ((cur_relid = bms_first_member(tmprelids)) >= 0) {
        RelOptInfo *rel = find_base_rel(root, cur_relid);
        Assert(list_member_ptr(rel->joininfo, restrictinfo));
        rel->joininfo = list_delete_ptr(rel->joininfo, restrictinfo);
    }
    bms_free(tmprelids);
}
