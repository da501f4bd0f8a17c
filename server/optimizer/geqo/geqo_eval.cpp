/*
 * Fitness of a tour: the cost of the joins a greedy stack builds from it.
 *
 * Each evaluation plans in a private memory context deleted afterwards, and
 * puts the planner's join-relation list and hash back as they were, so that
 * many generations use bounded memory and one tour's joins never leak into
 * another's.
 */
#include <cfloat>

#include "server/foundation/memutils.h"
#include "server/nodes/bitmapset.h"
#include "server/optimizer/geqo/geqo_ops.h"
#include "server/optimizer/pathnode.h"
#include "server/optimizer/paths.h"

double geqo_eval(Gene *tour, int num_gene, GeqoEvalData *evaldata)
{
    /* a tour and the same with its first two genes swapped make the same
     * joins: only the ordered one is planned */
    if (num_gene >= 2 && tour[0] > tour[1])
        return DBL_MAX;

    MemoryContext mycontext =
        AllocSetContextCreate(CurrentMemoryContext, "GEQO", 0, 8 * 1024, 8 * 1024 * 1024);
    MemoryContext oldcxt = MemoryContextSwitchTo(mycontext);

    PlannerInfo *root = evaldata->root;
    int savelength = list_length(root->join_rel_list);
    HTAB *savehash = root->joinRelHash;
    root->joinRelHash = nullptr;

    RelOptInfo *joinrel = gimme_tree(tour, num_gene, evaldata);
    double fitness = joinrel != nullptr ? joinrel->cheapest_total_path->total_cost : DBL_MAX;

    /* forget the joins this tour made (they live in mycontext) */
    root->join_rel_list = list_truncate(root->join_rel_list, savelength);
    root->joinRelHash = savehash;

    MemoryContextSwitchTo(oldcxt);
    MemoryContextDelete(mycontext);
    return fitness;
}

/* Whether joining the two now is worth it: a join clause links them, or
 * both lie within one pulled-up IN sub-select. */
static bool desirable_join(PlannerInfo *root, RelOptInfo *outer_rel, RelOptInfo *inner_rel)
{
    if (have_relevant_joinclause(outer_rel, inner_rel))
        return true;
    ListCell *l;
    foreach (l, root->in_info_list) {
        auto *ininfo = (InClauseInfo *)lfirst(l);
        if (bms_is_subset(outer_rel->relids, ininfo->righthand) &&
            bms_is_subset(inner_rel->relids, ininfo->righthand))
            return true;
    }
    return false;
}

namespace
{

/*
 * Adds new_clump to the list of clumps (joined groups of relations made so
 * far): it is joined with the first clump it is desirable to join with (any
 * clump with force), and the result goes through the same step, so that
 * one relation can bring two waiting clumps together.  Without a partner
 * it waits at the end of the list.
 */
List *merge_clump(PlannerInfo *root, List *clumps, RelOptInfo *new_clump, bool force)
{
    ListCell *prev = nullptr;
    ListCell *lc;
    foreach (lc, clumps) {
        auto *old_clump = (RelOptInfo *)lfirst(lc);
        if (force || desirable_join(root, old_clump, new_clump)) {
            RelOptInfo *joinrel = make_join_rel(root, old_clump, new_clump, JOIN_INNER);
            if (joinrel != nullptr) {
                set_cheapest(joinrel);
                clumps = list_delete_cell(clumps, lc, prev);
                return merge_clump(root, clumps, joinrel, force);
            }
        }
        prev = lc;
    }
    return lappend(clumps, new_clump);
}

} // namespace

/*
 * The tour's relations are taken in order; each joins a clump it has a
 * join clause with, wherever that clump is in the list (not only the
 * latest), so that relations linked to each other meet however the tour
 * interleaves them.  Clumps still apart at the end (no clause links them)
 * are joined without one.  Null when the IN clauses allow no complete join.
 */
RelOptInfo *gimme_tree(Gene *tour, int num_gene, GeqoEvalData *evaldata)
{
    PlannerInfo *root = evaldata->root;
    List *clumps = NIL;
    for (int rel_count = 0; rel_count < num_gene; rel_count++) {
        Gene cur_rel_index = tour[rel_count];
        Assert(cur_rel_index >= 1 && cur_rel_index <= list_length(evaldata->initial_rels));
        auto *cur_rel = (RelOptInfo *)list_nth(evaldata->initial_rels, cur_rel_index - 1);
        clumps = merge_clump(root, clumps, cur_rel, false);
    }
    if (list_length(clumps) > 1) {
        /* Forced joins, in the order the clumps were left. */
        List *fclumps = NIL;
        ListCell *lc;
        foreach (lc, clumps)
            fclumps = merge_clump(root, fclumps, (RelOptInfo *)lfirst(lc), true);
        clumps = fclumps;
    }
    return list_length(clumps) == 1 ? (RelOptInfo *)linitial(clumps) : nullptr;
}
