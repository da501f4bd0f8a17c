/*
 * Least version of the R-tree index method until it exists: no scan ever
 * keeps per-process state, so there is nothing to release.
 */
#include "server/access/rtree/rtree.h"

void ReleaseResources_rtree(void) {}
