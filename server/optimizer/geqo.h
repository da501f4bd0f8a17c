/*
 * The genetic join search: when it is used (settings geqo, geqo_threshold)
 * and how hard it works (geqo/geqo_main.cpp; the search's parts are
 * declared in geqo/geqo_ops.h).
 */
#ifndef ZQ_OPTIMIZER_GEQO_H
#define ZQ_OPTIMIZER_GEQO_H

#include "server/nodes/relation.h"

/* Use the genetic search for FROM lists of geqo_threshold items or more. */
extern bool enable_geqo;
extern int geqo_threshold;
extern int Geqo_effort, Geqo_pool_size, Geqo_generations;
extern double Geqo_selection_bias;

/* The relation of the n FROM items found by the genetic search. */
RelOptInfo *geqo(PlannerInfo *root, int number_of_rels, List *initial_rels);
/* The population and the number of generations for a search over
 * nr_rel items under the current settings. */
int gimme_pool_size(int nr_rel);
int gimme_number_generations(int pool_size);

#endif
