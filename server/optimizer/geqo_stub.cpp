/*
 * Least version of the genetic join search until the planner exists: its
 * settings with their built-in defaults.
 */
#include "server/optimizer/geqo.h"

bool enable_geqo = true;
int geqo_threshold = 12;
int Geqo_effort = 5;
int Geqo_pool_size = 0;
int Geqo_generations = 0;
double Geqo_selection_bias = 2;
