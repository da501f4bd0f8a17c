/*
 * Least version of the genetic join search: its settings with their
 * built-in defaults, and a search that is the exhaustive one.
 */
#include "server/optimizer/geqo.h"

#include "server/optimizer/paths.h"

bool enable_geqo = true;
int geqo_threshold = 12;
int Geqo_effort = 5;
int Geqo_pool_size = 0;
int Geqo_generations = 0;
double Geqo_selection_bias = 2;

RelOptInfo *geqo(PlannerInfo *root, int number_of_rels, List *initial_rels)
{
    return make_one_rel_by_joins(root, number_of_rels, initial_rels);
}
