/*
 * The catalog caches: what resource owners and the transaction manager ask
 * of them.  Least version in catcache_stub.cpp until the caches exist.
 */
#ifndef ZQ_CATALOG_CATCACHE_H
#define ZQ_CATALOG_CATCACHE_H

#include "server/foundation/c.h"

typedef struct HeapTupleData *HeapTuple;
struct CatCList;

/* Drop one reference to a cached row or list (forgetting it from
 * CurrentResourceOwner). */
void ReleaseCatCache(HeapTuple tuple);
void ReleaseCatCacheList(CatCList *list);
/* WARNING naming a reference still held at commit. */
void PrintCatCacheLeakWarning(HeapTuple tuple);
void PrintCatCacheListLeakWarning(CatCList *list);

void AtEOXact_CatCache(bool isCommit);

#endif
