/*
 * The R-tree index method: what resource owners ask of it.  Least version in
 * rtree_stub.cpp until the method exists.
 */
#ifndef ZQ_ACCESS_RTREE_RTREE_H
#define ZQ_ACCESS_RTREE_RTREE_H

/* At the end of a (sub)transaction or portal: forgets the per-process
 * state of index scans that were not ended. */
void ReleaseResources_rtree(void);

#endif
