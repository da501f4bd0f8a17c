/*
 * Least version of the hash index method until it exists: no scan ever
 * keeps per-process state, so there is nothing to release.
 */
#include "server/access/hash/hash.h"

void ReleaseResources_hash(void) {}
