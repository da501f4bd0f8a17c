/*
 * Cache invalidation: what the shared invalidation queue's catch-up and the
 * heap's row changes ask of it.
 */
#ifndef ZQ_CATALOG_INVAL_H
#define ZQ_CATALOG_INVAL_H

struct RelationData;
struct HeapTupleData;

/* Reads this process's pending messages from the shared queue and applies
 * them to the local caches. */
void AcceptInvalidationMessages(void);

/* Registers the invalidation of the caches that may hold the row (a catalog
 * row inserted, deleted or replaced), sent when the transaction commits. */
void CacheInvalidateHeapTuple(struct RelationData *relation, struct HeapTupleData *tuple);

#endif
