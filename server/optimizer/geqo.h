/*
 * The genetic join search: when it is used (settings geqo, geqo_threshold)
 * and how hard it works.  Least versions in geqo_stub.cpp until the planner
 * exists.
 */
#ifndef ZQ_OPTIMIZER_GEQO_H
#define ZQ_OPTIMIZER_GEQO_H

/* Use the genetic search for FROM lists of geqo_threshold items or more. */
extern bool enable_geqo;
extern int geqo_threshold;
extern int Geqo_effort, Geqo_pool_size, Geqo_generations;
extern double Geqo_selection_bias;

#endif
