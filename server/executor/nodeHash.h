/*
 * The hash join's hash table.  So far only its sizing, which the planner's
 * hash join cost asks for so that its estimate matches what the executor
 * will build.
 */
#ifndef ZQ_EXECUTOR_NODEHASH_H
#define ZQ_EXECUTOR_NODEHASH_H

#include "server/foundation/c.h"

/* The bucket and batch counts a hash table for ntuples inner rows of
 * tupwidth bytes would get within work_mem. */
void ExecChooseHashTableSize(double ntuples, int tupwidth, int *numbuckets, int *numbatches);

#endif
