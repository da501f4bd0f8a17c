/*
 * The hash index method: what resource owners ask of it.  Least version in
 * hash_stub.cpp until the method exists.
 */
#ifndef ZQ_ACCESS_HASH_HASH_H
#define ZQ_ACCESS_HASH_HASH_H

/* At the end of a (sub)transaction or portal: forgets the per-process
 * state of index scans that were not ended. */
void ReleaseResources_hash(void);

#endif
