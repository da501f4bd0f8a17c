/*
 * Least version of the catalog caches until they exist: releasing a
 * reference only drops its record in the current resource owner.
 */
#include "server/catalog/catcache.h"

#include "server/foundation/elog.h"
#include "server/foundation/resowner.h"

void ReleaseCatCache(HeapTuple tuple)
{
    ResourceOwnerForgetCatCacheRef(CurrentResourceOwner, tuple);
}

void ReleaseCatCacheList(CatCList *list)
{
    ResourceOwnerForgetCatCacheListRef(CurrentResourceOwner, list);
}

void PrintCatCacheLeakWarning(HeapTuple tuple)
{
    elog(WARNING, "cache reference leak: cached row %p still referenced",
         static_cast<void *>(tuple));
}

void PrintCatCacheListLeakWarning(CatCList *list)
{
    elog(WARNING, "cache reference leak: cached list %p still referenced",
         static_cast<void *>(list));
}

void AtEOXact_CatCache(bool) {}
