/*
 * Join paths: add_paths_to_joinrel offers, for one ordered pair of input
 * relations and a join type, every nested-loop, merge and hash join path
 * to the join relation.
 *
 * Merge joins come in two kinds: both inputs sorted explicitly on the merge
 * keys (sort_inner_and_outer), or each outer path taken in the order it
 * already has, with the inner side sorted or chosen among the inner paths
 * already in a fitting order (match_unsorted_outer, which also makes the
 * nested loops).  Right and full joins must use every merge clause: a
 * merge join over a subset would emit wrong null-extended rows.  Full joins
 * can only be merge joins, so a full join without merge-joinable
 * conditions is refused.  Unique-outer and unique-inner joins make that
 * input unique (create_unique_path) and then join as inner joins.
 */
#include "server/optimizer/paths.h"

#include "server/foundation/elog.h"
#include "server/optimizer/cost.h"

namespace
{

/* Which input a unique-ifying join replaces, and whether the join type is
 * one the sort-based and nested-loop steps know. */
void CheckJoinType(JoinType jointype)
{
    // JOIN_REVERSE_IN would raise the error here, so JoinOrders in joinrels.cpp turns it into
    // JOIN_IN or a unique-ifying type, with the inputs swapped to suit, before
    // add_paths_to_joinrel is called.
    switch (jointype) {
    case JOIN_INNER:
    case JOIN_LEFT:
    case JOIN_FULL:
    case JOIN_RIGHT:
    case JOIN_IN:
    case JOIN_UNIQUE_OUTER:
    case JOIN_UNIQUE_INNER:
        return;
    default:
        elog(ERROR, "unrecognized join type: %d", (int)jointype);
    }
}

// For the other join types a merge over some of the clauses is acceptable, because the whole
// restrictlist is handed to the path along with the chosen merge clauses.
bool UsesAllMergeClauses(JoinType jointype)
{
    return jointype == JOIN_RIGHT || jointype == JOIN_FULL;
}

// Right and full joins must also emit inner rows that matched nothing. A nested loop rescans the
// inner side for every outer row and keeps no record of which inner rows found a match.
bool NestLoopAllowed(JoinType jointype)
{
    return jointype == JOIN_INNER || jointype == JOIN_LEFT || jointype == JOIN_IN ||
           jointype == JOIN_UNIQUE_OUTER || jointype == JOIN_UNIQUE_INNER;
}

// Decides whether is_pushed_down matters when merge clauses are selected. For an inner join, a
// pushed-down clause is as good a merge clause as one written in ON.
bool IsOuterJoin(JoinType jointype)
{
    return jointype == JOIN_LEFT || jointype == JOIN_FULL || jointype == JOIN_RIGHT;
}

/* Whether the clause's sides lie one in the outer and the other in the
 * inner relation (either way round). */
bool SidesSplit(RestrictInfo *rinfo, RelOptInfo *outerrel, RelOptInfo *innerrel)
{
    // For outer {A} and inner {B}, both a.x = b.y and b.y = a.x pass, the second through the
    // swapped test. A clause with left side {A} and right side {A,B} fails both, since neither
    // input alone can compute its right side.
    return (bms_is_subset(rinfo->left_relids, outerrel->relids) &&
            bms_is_subset(rinfo->right_relids, innerrel->relids)) ||
           (bms_is_subset(rinfo->left_relids, innerrel->relids) &&
            bms_is_subset(rinfo->right_relids, outerrel->relids));
}

// Collects the clauses a merge join of this pair can use and notes whether one had to be left out.
// That note affects the result for right and full joins alone; other types simply get the shorter
// list.
List *SelectMergejoinClauses(RelOptInfo *outerrel, RelOptInfo *innerrel, List *restrictlist,
                             JoinType jointype)
{
    List *result = NIL;
    bool isouterjoin = IsOuterJoin(jointype);
    bool have_nonmergeable = false;
    ListCell *l;
    foreach (l, restrictlist) {
        RestrictInfo *rinfo = (RestrictInfo *)lfirst(l);
        // This test has to come before the mergeability test. A pushed-down clause that cannot be
        // merged would otherwise set have_nonmergeable and make a valid full join fail with an
        // error.
        if (isouterjoin && rinfo->is_pushed_down)
            continue; /* checked above the join */
        if (!rinfo->can_join || rinfo->mergejoinoperator == InvalidOid ||
            !SidesSplit(rinfo, outerrel, innerrel)) {
            have_nonmergeable = true;
            continue;
        }
        result = lcons(rinfo, result);
    }
    if (have_nonmergeable) {
        if (jointype == JOIN_RIGHT)
            result = NIL; /* planned the other way round as a left join */
        else if (jointype == JOIN_FULL)
            ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                            errmsg("FULL JOIN is only supported with merge-joinable join "
                                   "conditions")));
    }
    return result;
}

/* The inputs after unique-ifying for a unique-outer or unique-inner join,
 * which then proceeds as an inner join. */
JoinType UniqueifyInputs(PlannerInfo *root, RelOptInfo *outerrel, RelOptInfo *innerrel,
                         JoinType jointype, Path **outer_path, Path **inner_path)
{
    // The path pointers are in-out arguments: the caller passes its cheapest paths and finds the
    // one to be unique-ified replaced. The caller must also adopt the returned type, or later
    // steps would still see a unique join.
    if (jointype == JOIN_UNIQUE_OUTER) {
        *outer_path = (Path *)create_unique_path(root, outerrel, *outer_path);
        return JOIN_INNER;
    }
    if (jointype == JOIN_UNIQUE_INNER) {
        *inner_path = (Path *)create_unique_path(root, innerrel, *inner_path);
        return JOIN_INNER;
    }
    return jointype;
}

// Makes merge joins that sort both inputs. Every merge key gets a turn as the leading sort key,
// which yields differently ordered results that may suit joins or ordering further up.
void SortInnerAndOuter(PlannerInfo *root, RelOptInfo *joinrel, RelOptInfo *outerrel,
                       RelOptInfo *innerrel, List *restrictlist, List *mergeclause_list,
                       JoinType jointype)
{
    CheckJoinType(jointype);
    // The cheapest total paths are enough here, since a sort must read its whole input before
    // returning a row and a cheap startup below it gains nothing.
    Path *outer_path = outerrel->cheapest_total_path;
    Path *inner_path = innerrel->cheapest_total_path;
    jointype = UniqueifyInputs(root, outerrel, innerrel, jointype, &outer_path, &inner_path);

    List *all_pathkeys = make_pathkeys_for_mergeclauses(root, mergeclause_list, outerrel);
    ListCell *l;
    // With keys (a, b, c) the rounds use (a, b, c), (b, a, c) and (c, a, b): three orders rather
    // than all six. The list is copied before the deletion because this loop is still walking
    // all_pathkeys.
    foreach (l, all_pathkeys) {
        List *front_pathkey = (List *)lfirst(l);
        List *cur_pathkeys;
        if (l == list_head(all_pathkeys))
            cur_pathkeys = all_pathkeys;
        else
            cur_pathkeys = lcons(front_pathkey, list_delete_ptr(list_copy(all_pathkeys),
                                                                front_pathkey));
        List *cur_mergeclauses =
            find_mergeclauses_for_pathkeys(root, cur_pathkeys, mergeclause_list);
        // Every key in all_pathkeys was derived from mergeclause_list, so the leading key must
        // match at least one clause.
        Assert(cur_mergeclauses != NIL);
        if (UsesAllMergeClauses(jointype) &&
            list_length(cur_mergeclauses) != list_length(mergeclause_list))
            continue;
        // Both key lists are rebuilt from the clauses actually found, so that the outer and inner
        // sort orders correspond to the same clauses in the same sequence.
        List *outerkeys = make_pathkeys_for_mergeclauses(root, cur_mergeclauses, outerrel);
        List *innerkeys = make_pathkeys_for_mergeclauses(root, cur_mergeclauses, innerrel);
        List *merge_pathkeys = build_join_pathkeys(root, joinrel, jointype, outerkeys);
        add_path(joinrel, (Path *)create_mergejoin_path(root, joinrel, jointype, outer_path,
                                                        inner_path, restrictlist, merge_pathkeys,
                                                        cur_mergeclauses, outerkeys, innerkeys));
    }
}

/* Merge joins over inner paths already in the order of the first k inner
 * sort keys, cheapest by total and by startup cost. */
void PresortedInnerMergeJoins(PlannerInfo *root, RelOptInfo *joinrel, RelOptInfo *innerrel,
                              Path *outerpath, Path *inner_cheapest_total, JoinType jointype,
                              List *restrictlist, List *mergeclauses, List *innersortkeys,
                              List *merge_pathkeys)
{
    int num_sortkeys = list_length(innersortkeys);
    // Right and full joins get a single round with the full key list. For a full join without
    // merge clauses both numbers are 0, and the loop still runs once with an empty key list.
    int minkeys = UsesAllMergeClauses(jointype) ? num_sortkeys : 1;
    Cost cheapest_total_cost = inner_cheapest_total->total_cost;
    Cost cheapest_startup_cost = inner_cheapest_total->startup_cost;
    bool first_total = true, first_startup = true;

    // Goes from the longest key list to the shortest. A shorter prefix uses fewer merge clauses,
    // so it is worth a path only if its inner path costs less than those accepted before.
    for (int sortkeycnt = num_sortkeys; sortkeycnt >= minkeys; sortkeycnt--) {
        // list_truncate shortens the list it is given, so it works on a copy; innersortkeys is
        // needed whole in the next round.
        List *trialsortkeys = list_truncate(list_copy(innersortkeys), sortkeycnt);
        List *newclauses = nullptr;
        Path *innerpath =
            get_cheapest_path_for_pathkeys(innerrel->pathlist, trialsortkeys, TOTAL_COST);
        // The caller has already made a join with inner_cheapest_total. The first other path found
        // is accepted even if it costs more, because it saves the sort. Later ones must be
        // strictly cheaper: at costs 120, 120 and 90 for three, two and one keys, the first and
        // third are offered.
        if (innerpath != nullptr && innerpath != inner_cheapest_total &&
            (first_total || innerpath->total_cost < cheapest_total_cost)) {
            // The copy protects mergeclauses, which the path already added by the caller refers to
            // and later rounds read again.
            newclauses = sortkeycnt < num_sortkeys
                             ? list_truncate(list_copy(mergeclauses), sortkeycnt)
                             : mergeclauses;
            add_path(joinrel, (Path *)create_mergejoin_path(root, joinrel, jointype, outerpath,
                                                            innerpath, restrictlist,
                                                            merge_pathkeys, newclauses, NIL, NIL));
            cheapest_total_cost = innerpath->total_cost;
            first_total = false;
        }
        Path *startup_path =
            get_cheapest_path_for_pathkeys(innerrel->pathlist, trialsortkeys, STARTUP_COST);
        // The same search by startup cost, with its own running minimum. A path that is also this
        // round's cheapest by total cost is skipped, which avoids offering the same join twice.
        if (startup_path != nullptr && startup_path != innerpath &&
            startup_path != inner_cheapest_total &&
            (first_startup || startup_path->startup_cost < cheapest_startup_cost)) {
            if (newclauses == nullptr)
                newclauses = sortkeycnt < num_sortkeys
                                 ? list_truncate(list_copy(mergeclauses), sortkeycnt)
                                 : mergeclauses;
            add_path(joinrel, (Path *)create_mergejoin_path(root, joinrel, jointype, outerpath,
                                                            startup_path, restrictlist,
                                                            merge_pathkeys, newclauses, NIL, NIL));
            cheapest_startup_cost = startup_path->startup_cost;
            first_startup = false;
        }
    }
}

// Walks the outer paths and keeps their existing order. Each one gets its nested loops first, then
// a merge join with a sorted inner side, then merge joins over presorted inner paths.
void MatchUnsortedOuter(PlannerInfo *root, RelOptInfo *joinrel, RelOptInfo *outerrel,
                        RelOptInfo *innerrel, List *restrictlist, List *mergeclause_list,
                        JoinType jointype)
{
    CheckJoinType(jointype);
    // jointype is rewritten to JOIN_INNER below once an input has been made unique. The original
    // value is kept because the loop must still know which input that was.
    JoinType save_jointype = jointype;
    bool nestjoinOK = NestLoopAllowed(jointype);
    bool useallclauses = UsesAllMergeClauses(jointype);
    Path *inner_cheapest_startup = innerrel->cheapest_startup_path;
    Path *inner_cheapest_total = innerrel->cheapest_total_path;
    Path *matpath = nullptr;
    Path *bestinnerjoin = nullptr;

    if (jointype == JOIN_UNIQUE_INNER) {
        inner_cheapest_total =
            (Path *)create_unique_path(root, innerrel, inner_cheapest_total);
        // The raw startup path could return duplicates, so it must not be used. Making both
        // pointers equal also turns off the separate startup-cost nested loop below.
        inner_cheapest_startup = inner_cheapest_total;
        jointype = JOIN_INNER;
    } else if (nestjoinOK) {
        // A nested loop reruns its inner side for every outer row, so keeping the rows in a
        // materialized copy can pay off. Index, bitmap and TID scans are not given this treatment.
        if (!IsA(inner_cheapest_total, IndexPath) && !IsA(inner_cheapest_total, BitmapHeapPath) &&
            !IsA(inner_cheapest_total, TidPath))
            matpath = (Path *)create_material_path(innerrel, inner_cheapest_total);
        // An inner index scan can use values from the current outer row as its search keys, hence
        // the outer relids. A null result means there is no such scan, and the loop checks for it.
        bestinnerjoin = best_inner_indexscan(root, innerrel, outerrel->relids, jointype);
    }

    List *outerpaths = outerrel->pathlist;
    // The whole outer path list is replaced by one unique path, since any other outer path could
    // bring duplicate rows into what is now an inner join.
    if (save_jointype == JOIN_UNIQUE_OUTER) {
        outerpaths = list_make1(
            create_unique_path(root, outerrel, outerrel->cheapest_total_path));
        jointype = JOIN_INNER;
    }

    ListCell *l;
    foreach (l, outerpaths) {
        Path *outerpath = (Path *)lfirst(l);
        // Nested loops and merge joins both read the outer side in sequence, so one set of result
        // pathkeys serves all the joins made in this round.
        List *merge_pathkeys = build_join_pathkeys(root, joinrel, jointype, outerpath->pathkeys);

        if (nestjoinOK) {
            add_path(joinrel, (Path *)create_nestloop_path(root, joinrel, jointype, outerpath,
                                                           inner_cheapest_total, restrictlist,
                                                           merge_pathkeys));
            if (matpath != nullptr)
                add_path(joinrel, (Path *)create_nestloop_path(root, joinrel, jointype, outerpath,
                                                               matpath, restrictlist,
                                                               merge_pathkeys));
            if (inner_cheapest_startup != inner_cheapest_total)
                add_path(joinrel, (Path *)create_nestloop_path(root, joinrel, jointype, outerpath,
                                                               inner_cheapest_startup,
                                                               restrictlist, merge_pathkeys));
            if (bestinnerjoin != nullptr)
                add_path(joinrel, (Path *)create_nestloop_path(root, joinrel, jointype, outerpath,
                                                               bestinnerjoin, restrictlist,
                                                               merge_pathkeys));
        }
        // Merge joins for a unique outer input come from SortInnerAndOuter, which sorts the unique
        // path explicitly.
        if (save_jointype == JOIN_UNIQUE_OUTER)
            continue;

        List *mergeclauses =
            find_mergeclauses_for_pathkeys(root, outerpath->pathkeys, mergeclause_list);
        /* A full join without merge clauses (ON true) still needs its
         * merge join. */
        if (mergeclauses == NIL && jointype != JOIN_FULL)
            continue;
        // For a full join ON true both lists are empty, so 0 equals 0 and the path is made. With
        // two merge clauses, an outer path whose order fits just one of them is skipped.
        if (useallclauses && list_length(mergeclauses) != list_length(mergeclause_list))
            continue;
        List *innersortkeys = make_pathkeys_for_mergeclauses(root, mergeclauses, innerrel);
        // The NIL stands for the outer sort keys: the outer path is already in order, and the sort
        // is requested for the inner side alone.
        add_path(joinrel, (Path *)create_mergejoin_path(root, joinrel, jointype, outerpath,
                                                        inner_cheapest_total, restrictlist,
                                                        merge_pathkeys, mergeclauses, NIL,
                                                        innersortkeys));
        // PresortedInnerMergeJoins picks from innerrel->pathlist, whose paths have not been made
        // unique; as inner joins they would repeat outer rows.
        if (save_jointype == JOIN_UNIQUE_INNER)
            continue;
        PresortedInnerMergeJoins(root, joinrel, innerrel, outerpath, inner_cheapest_total,
                                 jointype, restrictlist, mergeclauses, innersortkeys,
                                 merge_pathkeys);
    }
}

// Right and full joins leave quietly through the default case. A right join still gets its hash
// paths, because make_join_rel also tries the pair swapped as a left join.
void HashInnerAndOuter(PlannerInfo *root, RelOptInfo *joinrel, RelOptInfo *outerrel,
                       RelOptInfo *innerrel, List *restrictlist, JoinType jointype)
{
    bool isouterjoin;
    switch (jointype) {
    case JOIN_INNER:
    case JOIN_IN:
    case JOIN_UNIQUE_OUTER:
    case JOIN_UNIQUE_INNER:
        isouterjoin = false;
        break;
    case JOIN_LEFT:
        isouterjoin = true;
        break;
    default:
        return;
    }

    List *hashclauses = NIL;
    ListCell *l;
    foreach (l, restrictlist) {
        RestrictInfo *rinfo = (RestrictInfo *)lfirst(l);
        if (!rinfo->can_join || rinfo->hashjoinoperator == InvalidOid)
            continue;
        // For a left join, a pushed-down clause filters the joined rows. Used as a hash clause it
        // would instead decide which rows match, and rows it should remove would come out
        // null-extended.
        if (isouterjoin && rinfo->is_pushed_down)
            continue;
        if (!SidesSplit(rinfo, outerrel, innerrel))
            continue;
        hashclauses = lappend(hashclauses, rinfo);
    }
    if (hashclauses == NIL)
        return;

    // The inner side is read completely to build the hash table, so its total cost is what counts.
    // The outer side is streamed, so its cheapest startup path can also give a join that returns
    // rows early.
    Path *cheapest_total_outer = outerrel->cheapest_total_path;
    Path *cheapest_startup_outer = outerrel->cheapest_startup_path;
    Path *cheapest_total_inner = innerrel->cheapest_total_path;
    if (jointype == JOIN_UNIQUE_OUTER) {
        cheapest_total_outer = (Path *)create_unique_path(root, outerrel, cheapest_total_outer);
        // Both pointers now name the unique path, so the second add_path below is skipped and the
        // raw startup path is not used.
        cheapest_startup_outer = cheapest_total_outer;
        jointype = JOIN_INNER;
    } else if (jointype == JOIN_UNIQUE_INNER) {
        cheapest_total_inner = (Path *)create_unique_path(root, innerrel, cheapest_total_inner);
        jointype = JOIN_INNER;
    }
    add_path(joinrel, (Path *)create_hashjoin_path(root, joinrel, jointype, cheapest_total_outer,
                                                   cheapest_total_inner, restrictlist,
                                                   hashclauses));
    if (cheapest_startup_outer != cheapest_total_outer)
        add_path(joinrel, (Path *)create_hashjoin_path(root, joinrel, jointype,
                                                       cheapest_startup_outer,
                                                       cheapest_total_inner, restrictlist,
                                                       hashclauses));
}

} // namespace

void add_paths_to_joinrel(PlannerInfo *root, RelOptInfo *joinrel, RelOptInfo *outerrel,
                          RelOptInfo *innerrel, JoinType jointype, List *restrictlist)
{
    List *mergeclause_list = NIL;
    // Full joins collect merge clauses even with enable_mergejoin off, since a merge join is the
    // sole method they have. For other types the list stays empty, which suppresses merge joins
    // while MatchUnsortedOuter still makes nested loops.
    if (enable_mergejoin || jointype == JOIN_FULL)
        mergeclause_list = SelectMergejoinClauses(outerrel, innerrel, restrictlist, jointype);

    SortInnerAndOuter(root, joinrel, outerrel, innerrel, restrictlist, mergeclause_list,
                      jointype);
    MatchUnsortedOuter(root, joinrel, outerrel, innerrel, restrictlist, mergeclause_list,
                       jointype);
    if (enable_hashjoin)
        HashInnerAndOuter(root, joinrel, outerrel, innerrel, restrictlist, jointype);
}
