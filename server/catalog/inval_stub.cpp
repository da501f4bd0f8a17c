/*
 * Least version of cache invalidation until the caches exist: there is
 * nothing cached to invalidate, and transactions make no messages.
 */
#include "server/catalog/inval.h"

void AcceptInvalidationMessages(void) {}

void CacheInvalidateHeapTuple(struct RelationData *, struct HeapTupleData *) {}
void AtStart_Inval(void) {}

void AtSubStart_Inval(void) {}

void AtEOXact_Inval(bool) {}

void AtEOSubXact_Inval(bool) {}

void CommandEndInvalidationMessages(void) {}

void AtPrepare_Inval(void) {}

void PostPrepare_Inval(void) {}
