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

RelOptInfo *gimme_tree(Gene *tour, int num_gene, GeqoEvalData *evaldata)
{
    RelOptInfo **stack = (RelOptInfo **)palloc(num_gene * sizeof(RelOptInfo *));
    int stack_depth = 0;
    for (int rel_count = 0; rel_count < num_gene; rel_count++) {
        Gene cur_rel_index = tour[rel_count];
        Assert(cur_rel_index >= 1 && cur_rel_index <= list_length(evaldata->initial_rels));
        stack[stack_depth++] = (RelOptInfo *)list_nth(evaldata->initial_rels, cur_rel_index - 1);

        /* join the top two while that is desirable (always at the end) */
        while (stack_depth >= 2) {
            RelOptInfo *outer_rel = stack[stack_depth - 2];
            RelOptInfo *inner_rel = stack[stack_depth - 1];
            if (rel_count < num_gene - 1 && !desirable_join(evaldata->root, outer_rel, inner_rel))
                break;
            RelOptInfo *joinrel = make_join_rel(evaldata->root, outer_rel, inner_rel, JOIN_INNER);
            if (joinrel == nullptr)
                break; /* not allowed by IN clauses */
            set_cheapest(joinrel);
            stack[stack_depth - 2] = joinrel;
            stack_depth--;
        }
    }
    RelOptInfo *result = stack_depth == 1 ? stack[0] : nullptr;
    pfree(stack);
    return result;
}
