/*
 * The catalog caches: per process and per cache id, copies of catalog rows
 * found by equality on one to four key columns, read through the cache's
 * unique index.  Callers normally go through the cache-id interface of
 * syscache.h; the relation cache and the invalidation code call these
 * functions directly.
 *
 * Invariants (catcache.cpp):
 * - Every entry is in exactly one bucket of its cache, which keeps the most
 *   recently used first; its use stamp orders it among all entries for the
 *   LRU limit.
 * - A referenced entry (refCount > 0, or member of a list with refCount > 0)
 *   is never freed: an invalidation or reset only marks it dead, and it is
 *   removed when its last reference goes.  A dead entry is never returned by
 *   a search.  Entries, their rows and lists never move.
 * - A negative entry holds only the keys of a search that found no row; it
 *   is never referenced and never a list member.
 * - Every reference taken is recorded in CurrentResourceOwner.
 */
#ifndef ZQ_CATALOG_CATCACHE_H
#define ZQ_CATALOG_CATCACHE_H

#include "server/access/common/heaptuple.h"
#include "server/access/common/scankey.h"
#include "server/foundation/dllist.h"
#include "server/storage/itemptr.h"

#define CATCACHE_MAXKEYS 4
#define CATCACHE_NBUCKETS 256
#define CATCACHE_MAXENTRIES 5000

#define CT_MAGIC 0x57261502
#define CL_MAGIC 0x52765103

/* How a key column is hashed and compared: the common fixed-width types
 * and name inline (with the results of their hash and equality
 * functions), the others through those functions. */
typedef enum CatCacheKeyKind {
    CATKEY_WORD, /* oid, regproc, reg*, int4: 4 bytes */
    CATKEY_INT2, /* int2 */
    CATKEY_BYTE, /* bool, char */
    CATKEY_NAME, /* name */
    CATKEY_OTHER /* text, int2vector, oidvector */
} CatCacheKeyKind;

typedef struct CatCache {
    int id;                         /* cache id (syscache_ids.h) */
    struct CatCache *next;          /* next cache of CacheHdr's chain */
    const char *relName;            /* catalog name, "(not known yet)" before init */
    Oid relOid;                     /* the cached catalog */
    Oid indexOid;                   /* its unique index on the keys */
    bool relIsShared;               /* the catalog is shared by all databases */
    TupleDesc tupleDesc;            /* copy of the catalog's descriptor; null until init */
    int relOidAttr;                 /* column naming the described relation (-2: oid), or 0 */
    int entryCount;                 /* entries of this cache */
    int bucketCount;                /* CATCACHE_NBUCKETS, 0 until first used */
    int keyCount;                   /* 1 to 4 */
    int keyAttrs[CATCACHE_MAXKEYS]; /* key column numbers (-2: oid) */
    ZQFunction hashFuncs[CATCACHE_MAXKEYS];
    ScanKeyData scanKeys[CATCACHE_MAXKEYS]; /* equality keys; only the argument changes */
    bool keyIsName[CATCACHE_MAXKEYS];
    CatCacheKeyKind keyKinds[CATCACHE_MAXKEYS];
    DLList lists; /* CatCacheLists, most recently used first */
    DLList *buckets; /* bucketCount lists, made with the descriptor on first use */
} CatCache;

typedef struct CatCacheList CatCacheList;

/* What a search reads of an entry comes first, within one cache line. */
typedef struct CatCacheEntry {
    DLElem bucketLink; /* in its bucket */
    uint32 hashValue;
    bool isDead;                  /* invalidated while referenced */
    bool isNegative;              /* no row has these keys */
    int refCount;                 /* references taken by SearchCatCache */
    uint64 lastUsed;              /* CacheHdr->useClock at its last use: the LRU order */
    Datum keys[CATCACHE_MAXKEYS]; /* the row's key values (into the row's data) */
    int magic;                    /* CT_MAGIC */
    CatCache *ownerCache;
    CatCacheList *list;  /* the list it belongs to, or null */
    HeapTupleData tuple; /* the cached row; its data follows the entry */
} CatCacheEntry;

struct CatCacheList {
    int magic; /* CL_MAGIC */
    CatCache *ownerCache;
    DLElem link; /* in ownerCache->lists */
    int refCount;
    bool isDead;            /* invalidated while referenced, or built with a dead member */
    bool isOrdered;         /* members are in index order */
    bool isTouched;         /* returned since the last LRU cleanup */
    int16 keyCount;         /* leading keys searched */
    uint32 hashValue;       /* hash of those keys */
    HeapTupleData keyTuple; /* a row holding the searched keys */
    int memberCount;
    CatCacheEntry *members[1]; /* memberCount of them; never negative entries */
};

/* The entries of all caches in least-recently-used order: each use stamps
 * the entry with the next value of useClock (cheaper on a hit than moving
 * it to the front of a list, and the same order). */
typedef struct CatCacheHeader {
    CatCache *caches; /* chain through next; newest first */
    int32 entryCount; /* entries of all caches */
    int32 maxEntries; /* CATCACHE_MAXENTRIES */
    uint64 useClock;  /* stamps of the last uses */
} CatCacheHeader;

extern CatCacheHeader *CacheHdr;

/* Catalog reads made by searches that missed (what a cache saves). */
extern long catcache_catalog_reads;

/* Creates CacheMemoryContext if it does not exist. */
void CreateCacheMemoryContext(void);

/* A new, uninitialised cache linked at the head of CacheHdr's chain; reads
 * no catalog. */
CatCache *InitCatCache(int id, Oid reloid, Oid indexoid, int reloidattr, int nkeys, const int *key);
/* Initialises the cache and (except for the zq_am caches) opens and closes
 * its index so that the index's relation cache entry exists. */
void InitCatCachePhase2(CatCache *cache);

/* The cached row with one reference taken, or null.  Keys beyond the
 * cache's key count are 0. */
HeapTuple SearchCatCache(CatCache *cache, Datum v1, Datum v2, Datum v3, Datum v4);
void ReleaseCatCache(HeapTuple tuple);
/* All rows matching the leading nkeys keys, with one reference taken. */
CatCacheList *SearchCatCacheList(CatCache *cache, int nkeys, Datum v1, Datum v2, Datum v3,
                                 Datum v4);
void ReleaseCatCacheList(CatCacheList *list);

/* Hash of a row's keys in the cache (initialising it when needed). */
uint32 CatalogCacheComputeTupleHashValue(CatCache *cache, HeapTuple tuple);

/* Applies one invalidation message of the cache with that id. */
void CatalogCacheIdInvalidate(int cacheId, uint32 hashValue, ItemPointer pointer);
/* Drops every entry describing the relation (a whole cache when the
 * relation is its catalog). */
void CatalogCacheFlushRelation(Oid relId);
/* Drop what is unreferenced, mark the rest dead. */
void ResetCatalogCaches(void);

/* For a row being inserted, updated or deleted in relation: calls function
 * with (cache id, hash, tid, database) for every cache on that catalog. */
void PrepareToInvalidateCacheTuple(struct RelationData *relation, HeapTuple tuple,
                                   void (*function)(int, uint32, ItemPointer, Oid));

void AtEOXact_CatCache(bool isCommit);

/* WARNINGs for references still held when a resource owner is released at
 * commit. */
void PrintCatCacheLeakWarning(HeapTuple tuple);
void PrintCatCacheListLeakWarning(CatCacheList *list);

#endif
