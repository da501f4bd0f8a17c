/*
 * The system caches: the fixed set of catalog caches every process has,
 * numbered by the ids of syscache_ids.h, and the lookups by cache id that
 * the rest of the server reads catalog rows with.
 *
 * A returned row belongs to the cache: it must not be changed, and stays
 * valid until released (ReleaseSysCache), even if the catalog row changes
 * meanwhile.  Keys are Datums in key-column order, 0 beyond the cache's key
 * count; a name key may be a NUL-terminated string.  Every function taking
 * a cache id raises "invalid cache id: %d" for one outside 0..33.
 */
#ifndef ZQ_CATALOG_SYSCACHE_H
#define ZQ_CATALOG_SYSCACHE_H

#include "server/catalog/catcache.h"
#include "server/catalog/syscache_ids.h"

/* One row of cacheinfo (generated from server/catalog/data/). */
typedef struct CacheDescriptor {
    Oid reloid;     /* the catalog */
    Oid indoid;     /* its unique index on the keys */
    int reloidattr; /* column naming the described relation (-2: oid), or 0 */
    int nkeys;
    int key[CATCACHE_MAXKEYS]; /* key column numbers (-2: oid), 0 beyond nkeys */
} CacheDescriptor;

extern const CacheDescriptor cacheinfo[SysCacheSize];

/* The caches by id, and whether they exist yet. */
extern CatCache *SysCache[SysCacheSize];
extern bool CacheInitialized;

/* Creates the caches (reading no catalog). */
void InitCatalogCache(void);
/* Initialises every cache and opens its index (before an init file is
 * written). */
void InitCatalogCachePhase2(void);

HeapTuple SearchSysCache(int cacheId, Datum key1, Datum key2, Datum key3, Datum key4);
void ReleaseSysCache(HeapTuple tuple);
/* A copy in the current memory context, the reference already given
 * back; null when there is no row. */
HeapTuple SearchSysCacheCopy(int cacheId, Datum key1, Datum key2, Datum key3, Datum key4);
bool SearchSysCacheExists(int cacheId, Datum key1, Datum key2, Datum key3, Datum key4);
/* The found row's oid, 0 when there is none (or the row has no oid). */
Oid GetSysCacheOid(int cacheId, Datum key1, Datum key2, Datum key3, Datum key4);

/* The zq_attribute row of an undropped column, by name. */
HeapTuple SearchSysCacheAttName(Oid relid, const char *attname);
HeapTuple SearchSysCacheCopyAttName(Oid relid, const char *attname);
bool SearchSysCacheExistsAttName(Oid relid, const char *attname);

/* Any column of a row the cache of that id returned. */
Datum SysCacheGetAttr(int cacheId, HeapTuple tup, AttrNumber attributeNumber, bool *isNull);

CatCacheList *SearchSysCacheList(int cacheId, int nkeys, Datum key1, Datum key2, Datum key3,
                                 Datum key4);

/* The fixed part of a catalog row, laid out as the catalog's struct. */
#define GETSTRUCT(TUP) ((char *)((TUP)->t_data) + (TUP)->t_data->t_hoff)

#endif
