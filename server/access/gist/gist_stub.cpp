/*
 * Least version of the GiST index method until it exists: no scan ever
 * keeps per-process state, so there is nothing to release.
 */
#include "server/access/gist/gist.h"

void ReleaseResources_gist(void) {}
