/*
 * The system caches by id (see syscache.h).  The table of caches,
 * cacheinfo, is generated from the catalog definitions: each cache is the
 * unique index marked "syscache" in server/catalog/data/, its keys that
 * index's columns.
 */
#include "server/catalog/syscache.h"

#include "server/catalog/catalog_access.h"
#include "server/foundation/elog.h"

// Serves catalog rows to the rest of the server by small integer cache id. InitCatalogCache must
// come first: it builds SysCache from cacheinfo and sets CacheInitialized, which the type cache
// tests to choose between catalog rows and compiled-in ones. Lookups turn the id into a cache
// through CacheOfId and leave the search to the catalog cache module. A plain search hands its
// reference to the caller, while the copy, existence and oid variants release it themselves.
CatCache *SysCache[SysCacheSize];
bool CacheInitialized = false;

namespace
{

// The null test also catches a valid id used before InitCatalogCache has filled the array.
// elog(ERROR) does not return, so callers need no check of their own.
CatCache *CacheOfId(int cacheId)
{
    if (cacheId < 0 || cacheId >= SysCacheSize || SysCache[cacheId] == nullptr)
        elog(ERROR, "invalid cache id: %d", cacheId);
    return SysCache[cacheId];
}

} // namespace

// May run only once per process. The flag is set after the loop, so code that sees it true finds
// every slot filled.
void InitCatalogCache(void)
{
    Assert(!CacheInitialized);
    for (int cacheId = 0; cacheId < SysCacheSize; cacheId++) {
        const CacheDescriptor &d = cacheinfo[cacheId];
        SysCache[cacheId] = InitCatCache(cacheId, d.reloid, d.indoid, d.reloidattr, d.nkeys, d.key);
    }
    CacheInitialized = true;
    InstallCatalogAccess();
}

// Needs the caches made by InitCatalogCache, as it passes each array slot on unchecked.
void InitCatalogCachePhase2(void)
{
    Assert(CacheInitialized);
    for (int cacheId = 0; cacheId < SysCacheSize; cacheId++)
        InitCatCachePhase2(SysCache[cacheId]);
}

HeapTuple SearchSysCache(int cacheId, Datum key1, Datum key2, Datum key3, Datum key4)
{
    return SearchCatCache(CacheOfId(cacheId), key1, key2, key3, key4);
}

void ReleaseSysCache(HeapTuple tuple)
{
    ReleaseCatCache(tuple);
}

HeapTuple SearchSysCacheCopy(int cacheId, Datum key1, Datum key2, Datum key3, Datum key4)
{
    HeapTuple tuple = SearchSysCache(cacheId, key1, key2, key3, key4);
    if (!HeapTupleIsValid(tuple))
        return nullptr;
    // The copy must be made before the release, because the reference is what keeps the cached row
    // valid.
    HeapTuple newtuple = heap_copytuple(tuple);
    ReleaseSysCache(tuple);
    return newtuple;
}

bool SearchSysCacheExists(int cacheId, Datum key1, Datum key2, Datum key3, Datum key4)
{
    HeapTuple tuple = SearchSysCache(cacheId, key1, key2, key3, key4);
    if (!HeapTupleIsValid(tuple))
        return false;
    ReleaseSysCache(tuple);
    return true;
}

Oid GetSysCacheOid(int cacheId, Datum key1, Datum key2, Datum key3, Datum key4)
{
    HeapTuple tuple = SearchSysCache(cacheId, key1, key2, key3, key4);
    if (!HeapTupleIsValid(tuple))
        return InvalidOid;
    // The oid is read while the reference is still held; after the release the row may no longer
    // be touched.
    Oid result = HeapTupleGetOid(tuple);
    ReleaseSysCache(tuple);
    return result;
}

// On success the caller owns a reference to release, just as with SearchSysCache. A dropped column
// still has a row, so it is tested for here and reported as absent.
HeapTuple SearchSysCacheAttName(Oid relid, const char *attname)
{
    HeapTuple tuple =
        SearchSysCache(CACHE_ATT_BY_NAME, ObjectIdGetDatum(relid), CStringGetDatum(attname), 0, 0);
    if (!HeapTupleIsValid(tuple))
        return nullptr;
    if (((Form_zq_attribute)GETSTRUCT(tuple))->attisdropped) {
        // The caller gets null and has nothing to release, so the reference must be given back
        // here.
        ReleaseSysCache(tuple);
        return nullptr;
    }
    return tuple;
}

// Goes through SearchSysCacheAttName, so a dropped column gives null here too. The copy belongs to
// the caller and needs no ReleaseSysCache.
HeapTuple SearchSysCacheCopyAttName(Oid relid, const char *attname)
{
    HeapTuple tuple = SearchSysCacheAttName(relid, attname);
    if (!HeapTupleIsValid(tuple))
        return nullptr;
    HeapTuple newtuple = heap_copytuple(tuple);
    ReleaseSysCache(tuple);
    return newtuple;
}

bool SearchSysCacheExistsAttName(Oid relid, const char *attname)
{
    HeapTuple tuple = SearchSysCacheAttName(relid, attname);
    if (!HeapTupleIsValid(tuple))
        return false;
    ReleaseSysCache(tuple);
    return true;
}

// The row is decoded with the cache's own descriptor, so tup must come from the catalog that
// cacheId covers; with another catalog's row the column offsets would not match.
Datum SysCacheGetAttr(int cacheId, HeapTuple tup, AttrNumber attributeNumber, bool *isNull)
{
    CatCache *cache = CacheOfId(cacheId);
    // The descriptor can still be unset on a cache that exists, because InitCatalogCache creates
    // caches without reading any catalog.
    if (cache->tupleDesc == nullptr)
        elog(ERROR, "missing cache data for cache id %d", cacheId);
    return heap_getattr(tup, attributeNumber, cache->tupleDesc, isNull);
}

CatCacheList *SearchSysCacheList(int cacheId, int nkeys, Datum key1, Datum key2, Datum key3,
                                 Datum key4)
{
    return SearchCatCacheList(CacheOfId(cacheId), nkeys, key1, key2, key3, key4);
}
