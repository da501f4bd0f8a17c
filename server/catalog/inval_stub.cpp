/*
 * Least version of cache invalidation until the caches exist: there is
 * nothing cached to invalidate.
 */
#include "server/catalog/inval.h"

void AcceptInvalidationMessages(void) {}

void CacheInvalidateHeapTuple(struct RelationData *, struct HeapTupleData *) {}
