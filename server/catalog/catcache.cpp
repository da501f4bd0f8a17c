/*
 * The catalog caches (see catcache.h for the structures and invariants).
 *
 * A search hashes its keys with the key types' hash functions, walks one
 * bucket of 256 and tests the keys with the types' equality functions; a
 * miss reads the catalog through the cache's index (or sequentially where
 * IndexScanOK says so) under SnapshotNow and copies the first row found, or
 * leaves a negative entry holding the keys so that the same failing search
 * costs no second scan.  A search on leading keys builds a CatCacheList
 * whose members are ordinary entries.
 *
 * Above CATCACHE_MAXENTRIES entries in all, the least recently used
 * unreferenced entries are evicted down to nine tenths of the limit; lists
 * used since the last cleanup first have their members moved to the front,
 * and the entry whose creation triggered the cleanup is spared.
 *
 * Invalidation arrives as (cache id, hash of the keys, tid of the row): it
 * kills every entry of that hash whose row has that tid, every negative
 * entry of that hash, and every list of the cache.
 */
#include "server/catalog/catcache.h"

#include <cstring>

#include "port/zq_sort.h"

#include "server/access/heap/heapam.h"
#include "server/access/hash/hashfunc.h"
#include "server/access/index/genam.h"
#include "server/catalog/catalog_oids.h"
#include "server/catalog/relcache.h"
#include "server/catalog/syscache_ids.h"
#include "server/foundation/elog.h"
#include "server/foundation/fmgrprotos.h"
#include "server/foundation/memutils.h"
#include "server/foundation/miscadmin.h"
#include "server/foundation/palloc_typed.h"
#include "server/foundation/resowner.h"

CatCacheHeader *CacheHdr = nullptr;
long catcache_catalog_reads = 0;

namespace
{

/* B-tree equality strategy: what the prepared scan keys test. */
constexpr StrategyNumber kEqualStrategy = 3;

/* The row data of an entry follows the entry, aligned. */
constexpr Size kEntryDataOffset = (sizeof(CatCacheEntry) + 7) & ~(Size)7;

CatCacheEntry *EntryOfTuple(HeapTuple tuple)
{
    auto *ct = (CatCacheEntry *)((char *)tuple - offsetof(CatCacheEntry, tuple));
    Assert(ct->magic == CT_MAGIC);
    return ct;
}

/* The hash and equality functions of a key column type and how they are
 * applied; false for a type that cannot be a key. */
bool KeyTypeFunctions(Oid keytype, ZQFunction *hashfunc, RegProcedure *eqfunc,
                      CatCacheKeyKind *kind)
{
    switch (keytype) {
    case BOOLOID:
        *hashfunc = hashchar;
        *eqfunc = F_BOOLEQ;
        *kind = CATKEY_BYTE;
        return true;
    case CHAROID:
        *hashfunc = hashchar;
        *eqfunc = F_CHAREQ;
        *kind = CATKEY_BYTE;
        return true;
    case NAMEOID:
        *hashfunc = hashname;
        *eqfunc = F_NAMEEQ;
        *kind = CATKEY_NAME;
        return true;
    case INT2OID:
        *hashfunc = hashint2;
        *eqfunc = F_INT2EQ;
        *kind = CATKEY_INT2;
        return true;
    case INT2VECTOROID:
        *hashfunc = hashint2vector;
        *eqfunc = F_INT2VECTOREQ;
        *kind = CATKEY_OTHER;
        return true;
    case INT4OID:
        *hashfunc = hashint4;
        *eqfunc = F_INT4EQ;
        *kind = CATKEY_WORD;
        return true;
    case TEXTOID:
        *hashfunc = hashtext;
        *eqfunc = F_TEXTEQ;
        *kind = CATKEY_OTHER;
        return true;
    case REGPROCOID:
    case OIDOID:
    case 2202: /* regprocedure */
    case 2203: /* regoper */
    case 2204: /* regoperator */
    case REGCLASSOID:
    case REGTYPEOID:
        *hashfunc = hashoid;
        *eqfunc = F_OIDEQ;
        *kind = CATKEY_WORD;
        return true;
    case OIDVECTOROID:
        *hashfunc = hashoidvector;
        *eqfunc = F_OIDVECTOREQ;
        *kind = CATKEY_OTHER;
        return true;
    default:
        return false;
    }
}

/* Reads the catalog's descriptor and name and prepares the key functions;
 * run by the first operation that finds the cache uninitialised. */
void CatalogCacheInitializeCache(CatCache *cache)
{
    Relation relation = relation_open(cache->relOid, NoLock);
    Assert(RelationIsValid(relation));
    MemoryContext oldcxt = MemoryContextSwitchTo(CacheMemoryContext);
    TupleDesc tupdesc = CreateTupleDescCopyConstr(RelationGetDescr(relation));
    cache->relName = pstrdup(RelationGetRelationName(relation));
    cache->relIsShared = relation->classRow->relisshared;
    MemoryContextSwitchTo(oldcxt);
    relation_close(relation, NoLock);

    for (int i = 0; i < cache->keyCount; i++) {
        int attno = cache->keyAttrs[i];
        Oid keytype;
        if (attno > 0) {
            keytype = tupdesc->attrs[attno - 1]->atttypid;
        } else {
            if (attno != ObjectIdAttributeNumber)
                elog(FATAL, "only sys attr supported in caches is OID");
            keytype = OIDOID;
        }
        RegProcedure eqfunc;
        if (!KeyTypeFunctions(keytype, &cache->hashFuncs[i], &eqfunc, &cache->keyKinds[i]))
            elog(FATAL, "type %u not supported as catcache key", keytype);
        cache->keyIsName[i] = keytype == NAMEOID;
        ScanKey key = &cache->scanKeys[i];
        fmgr_info_cxt(eqfunc, &key->sk_func, CacheMemoryContext);
        key->sk_attno = (AttrNumber)attno;
        key->sk_strategy = kEqualStrategy;
        key->sk_subtype = InvalidOid;
        key->sk_flags = 0;
    }
    if (cache->buckets == nullptr) {
        /* Zeroed lists are empty lists. */
        cache->buckets = MemoryContextAllocZero_array<DLList>(CacheMemoryContext, CATCACHE_NBUCKETS);
        cache->bucketCount = CATCACHE_NBUCKETS;
    }
    /* Last: a non-null descriptor means the cache is ready. */
    cache->tupleDesc = tupdesc;
}

inline void EnsureInitialized(CatCache *cache)
{
    if (cache->tupleDesc == nullptr)
        CatalogCacheInitializeCache(cache);
}

/* The key's hash: what its type's hash function gives, computed inline
 * for the common types (a hit costs little more than a table lookup). */
[[gnu::always_inline]] inline uint32 HashKey(CatCache *cache, int i, Datum key)
{
    switch (cache->keyKinds[i]) {
    case CATKEY_WORD:
        return ~DatumGetUInt32(key);
    case CATKEY_INT2:
        return ~(uint32)(int32)DatumGetInt16(key);
    case CATKEY_BYTE:
        return ~(uint32)(int32)(int8)DatumGetChar(key);
    case CATKEY_NAME: {
        const char *name = DatumGetCString(key);
        return hash_any((const unsigned char *)name, (int)strnlen(name, NAMEDATALEN));
    }
    case CATKEY_OTHER:
        break;
    }
    return DatumGetUInt32(DirectFunctionCall1(cache->hashFuncs[i], key));
}

/* Whether a stored key value equals a search argument, as the key type's
 * equality function decides. */
inline bool KeyEqual(CatCache *cache, int i, Datum stored, Datum arg)
{
    switch (cache->keyKinds[i]) {
    case CATKEY_WORD:
        return DatumGetUInt32(stored) == DatumGetUInt32(arg);
    case CATKEY_INT2:
        return DatumGetInt16(stored) == DatumGetInt16(arg);
    case CATKEY_BYTE:
        return DatumGetChar(stored) == DatumGetChar(arg);
    case CATKEY_NAME:
        return strncmp(DatumGetCString(stored), DatumGetCString(arg), NAMEDATALEN) == 0;
    case CATKEY_OTHER:
        break;
    }
    return DatumGetBool(FunctionCall2(&cache->scanKeys[i].sk_func, stored, arg));
}

[[gnu::always_inline]] inline uint32 CatalogCacheComputeHashValue(CatCache *cache, int nkeys,
                                                                  const Datum *keys)
{
    uint32 hash = 0;
    switch (nkeys) {
    case 4:
        hash ^= HashKey(cache, 3, keys[3]) << 9;
        [[fallthrough]];
    case 3:
        hash ^= HashKey(cache, 2, keys[2]) << 6;
        [[fallthrough]];
    case 2:
        hash ^= HashKey(cache, 1, keys[1]) << 3;
        [[fallthrough]];
    case 1:
        hash ^= HashKey(cache, 0, keys[0]);
        break;
    default:
        elog(FATAL, "wrong number of hash keys: %d", nkeys);
    }
    return hash;
}

/* Whether the first nkeys key columns of the row equal the arguments (a
 * null column never matches). */
bool KeysMatch(CatCache *cache, HeapTuple tuple, int nkeys, const Datum *keys)
{
    for (int i = 0; i < nkeys; i++) {
        bool isnull;
        Datum value = heap_getattr(tuple, cache->keyAttrs[i], cache->tupleDesc, &isnull);
        if (isnull || !KeyEqual(cache, i, value, keys[i]))
            return false;
    }
    return true;
}

/* Whether an entry's stored keys equal the arguments. */
inline bool EntryKeysMatch(CatCache *cache, const CatCacheEntry *ct, const Datum *keys)
{
    for (int i = 0; i < cache->keyCount; i++)
        if (!KeyEqual(cache, i, ct->keys[i], keys[i]))
            return false;
    return true;
}

/* Whether a search may read the catalog through the cache's index: the
 * zq_am caches never (the index's own entry needs them), and two caches
 * not before the critical index entries exist. */
bool IndexScanOK(CatCache *cache, const Datum *keys)
{
    switch (cache->id) {
    case CACHE_AM_BY_NAME:
    case CACHE_AM_BY_OID:
        return false;
    case CACHE_INDEX_BY_RELID:
        return criticalRelcachesBuilt;
    case CACHE_OPER_BY_OID:
        if (!criticalRelcachesBuilt) {
            Oid op = DatumGetObjectId(keys[0]);
            /* The operators the critical indexes' classes use. */
            if (op >= 607 && op <= 612)
                return false;
        }
        return true;
    default:
        return true;
    }
}

/* A row of the cache's descriptor with every column null except the first
 * nkeys key columns, which hold the arguments (an oid key goes to the
 * row's oid). */
HeapTuple BuildDummyTuple(CatCache *cache, int nkeys, const Datum *keys)
{
    TupleDesc desc = cache->tupleDesc;
    Datum *values = palloc0_array(Datum, desc->natts);
    char *nulls = (char *)palloc(desc->natts);
    memset(nulls, 'n', desc->natts);
    NameData *names = palloc0_array(NameData, nkeys);
    Oid tupoid = InvalidOid;
    for (int i = 0; i < nkeys; i++) {
        int attno = cache->keyAttrs[i];
        Datum key = keys[i];
        if (cache->keyIsName[i]) {
            /* The argument may be a plain string: make a full name. */
            strncpy(NameStr(names[i]), DatumGetCString(key), NAMEDATALEN - 1);
            key = PointerGetDatum(&names[i]);
        }
        if (attno > 0) {
            values[attno - 1] = key;
            nulls[attno - 1] = ' ';
        } else {
            Assert(attno == ObjectIdAttributeNumber);
            tupoid = DatumGetObjectId(key);
        }
    }
    HeapTuple tuple = heap_formtuple(desc, values, nulls);
    if (OidIsValid(tupoid) && desc->tdhasoid)
        HeapTupleSetOid(tuple, tupoid);
    pfree(values);
    pfree(nulls);
    pfree(names);
    return tuple;
}

void CatalogCacheCleanup(CatCacheEntry *savect);

/* A new entry holding a copy of the row, at the front of its bucket and of
 * the LRU list; may trigger the LRU cleanup, which spares it. */
CatCacheEntry *CatalogCacheCreateEntry(CatCache *cache, HeapTuple tuple, uint32 hashValue,
                                       bool negative)
{
    Index bucket = hashValue & (cache->bucketCount - 1);
    auto *ct = MemoryContextAlloc_sized<CatCacheEntry>(CacheMemoryContext,
                                                       kEntryDataOffset + tuple->t_len);
    ct->tuple.t_len = tuple->t_len;
    ct->tuple.t_self = tuple->t_self;
    ct->tuple.t_tableOid = tuple->t_tableOid;
    ct->tuple.t_datamcxt = CacheMemoryContext;
    ct->tuple.t_data = (HeapTupleHeader)((char *)ct + kEntryDataOffset);
    memcpy(ct->tuple.t_data, tuple->t_data, tuple->t_len);
    ct->magic = CT_MAGIC;
    ct->ownerCache = cache;
    ct->lastUsed = ++CacheHdr->useClock;
    DLInitElem(&ct->bucketLink, ct);
    ct->list = nullptr;
    ct->refCount = 0;
    ct->isDead = false;
    ct->isNegative = negative;
    ct->hashValue = hashValue;
    for (int i = 0; i < CATCACHE_MAXKEYS; i++) {
        bool isnull = true;
        ct->keys[i] = i < cache->keyCount
                          ? heap_getattr(&ct->tuple, cache->keyAttrs[i], cache->tupleDesc, &isnull)
                          : (Datum)0;
        /* A row (or a negative entry's keys) has every key column. */
        Assert(i >= cache->keyCount || !isnull);
    }
    DLAddHead(&cache->buckets[bucket], &ct->bucketLink);
    cache->entryCount++;
    CacheHdr->entryCount++;
    if (CacheHdr->entryCount > CacheHdr->maxEntries)
        CatalogCacheCleanup(ct);
    return ct;
}

void CatCacheRemoveCList(CatCache *cache, CatCacheList *cl);

/* Frees an entry; an entry of a list takes its whole list with it. */
void CatCacheRemoveCTup(CatCache *cache, CatCacheEntry *ct)
{
    Assert(ct->refCount == 0);
    Assert(ct->ownerCache == cache);
    if (ct->list != nullptr) {
        /* The list goes, and with it this entry (marked dead so it does). */
        ct->isDead = true;
        CatCacheRemoveCList(cache, ct->list);
        return;
    }
    DLRemove(&ct->bucketLink);
    ct->magic = 0;
    pfree(ct);
    cache->entryCount--;
    CacheHdr->entryCount--;
}

/* Frees a list; members that are not dead stay as ordinary entries. */
void CatCacheRemoveCList(CatCache *cache, CatCacheList *cl)
{
    Assert(cl->refCount == 0);
    Assert(cl->ownerCache == cache);
    for (int i = cl->memberCount; --i >= 0;) {
        CatCacheEntry *ct = cl->members[i];
        Assert(ct->list == cl);
        ct->list = nullptr;
        if (ct->isDead && ct->refCount == 0)
            CatCacheRemoveCTup(cache, ct);
    }
    DLRemove(&cl->link);
    if (cl->keyTuple.t_data != nullptr)
        pfree(cl->keyTuple.t_data);
    cl->magic = 0;
    pfree(cl);
}

/* Whether the entry is referenced itself or through its list. */
inline bool EntryIsReferenced(const CatCacheEntry *ct)
{
    return ct->refCount > 0 || (ct->list != nullptr && ct->list->refCount > 0);
}

/* Kills an entry: marks it (and its list) dead when referenced, else
 * removes it. */
void KillEntry(CatCache *cache, CatCacheEntry *ct)
{
    if (EntryIsReferenced(ct)) {
        ct->isDead = true;
        if (ct->list != nullptr)
            ct->list->isDead = true;
    } else {
        CatCacheRemoveCTup(cache, ct);
    }
}

void KillList(CatCache *cache, CatCacheList *cl)
{
    if (cl->refCount > 0)
        cl->isDead = true;
    else
        CatCacheRemoveCList(cache, cl);
}

void KillAllLists(CatCache *cache)
{
    DLElem *next;
    for (DLElem *elt = DLGetHead(&cache->lists); elt != nullptr; elt = next) {
        next = DLGetSucc(elt);
        KillList(cache, (CatCacheList *)DLE_VAL(elt));
    }
}

/* Evicts unreferenced entries, least recently used first, down to nine
 * tenths of the limit; lists used since the last cleanup count as used
 * now, and savect is spared. */
void CatalogCacheCleanup(CatCacheEntry *savect)
{
    int target = (CacheHdr->maxEntries * 9) / 10;
    auto **candidates = palloc_array(CatCacheEntry *, Max(CacheHdr->entryCount, 1));
    int ncandidates = 0;
    for (CatCache *cache = CacheHdr->caches; cache != nullptr; cache = cache->next) {
        for (DLElem *elt = DLGetHead(&cache->lists); elt != nullptr; elt = DLGetSucc(elt)) {
            auto *cl = (CatCacheList *)DLE_VAL(elt);
            Assert(cl->magic == CL_MAGIC);
            if (cl->isTouched && !cl->isDead) {
                for (int i = 0; i < cl->memberCount; i++)
                    cl->members[i]->lastUsed = ++CacheHdr->useClock;
            }
            cl->isTouched = false;
        }
        for (int b = 0; b < cache->bucketCount; b++) {
            for (DLElem *elt = DLGetHead(&cache->buckets[b]); elt != nullptr;
                 elt = DLGetSucc(elt)) {
                auto *ct = (CatCacheEntry *)DLE_VAL(elt);
                if (!EntryIsReferenced(ct) && ct != savect)
                    candidates[ncandidates++] = ct;
            }
        }
    }
    zq_sort_typed(candidates, (size_t)ncandidates,
                  [](CatCacheEntry *a, CatCacheEntry *b) { return a->lastUsed < b->lastUsed; });
    /* An unreferenced list has no dead members (a dead list goes with its
     * last reference), so removing a member frees that entry only. */
    for (int i = 0; i < ncandidates && CacheHdr->entryCount > target; i++)
        CatCacheRemoveCTup(candidates[i]->ownerCache, candidates[i]);
    pfree(candidates);
}

void TakeReference(CatCacheEntry *ct)
{
    ResourceOwnerEnlargeCatCacheRefs(CurrentResourceOwner);
    ct->refCount++;
    ResourceOwnerRememberCatCacheRef(CurrentResourceOwner, &ct->tuple);
}

} // namespace

void CreateCacheMemoryContext(void)
{
    if (CacheMemoryContext == nullptr)
        CacheMemoryContext =
            AllocSetContextCreate(TopMemoryContext, "CacheMemoryContext", ALLOCSET_DEFAULT_MINSIZE,
                                  ALLOCSET_DEFAULT_INITSIZE, ALLOCSET_DEFAULT_MAXSIZE);
}

CatCache *InitCatCache(int id, Oid reloid, Oid indexoid, int reloidattr, int nkeys, const int *key)
{
    Assert(nkeys >= 1 && nkeys <= CATCACHE_MAXKEYS);
    CreateCacheMemoryContext();
    if (CacheHdr == nullptr) {
        CacheHdr = MemoryContextAllocZero_object<CatCacheHeader>(CacheMemoryContext);
        CacheHdr->maxEntries = CATCACHE_MAXENTRIES;
    }
    auto *cache = MemoryContextAllocZero_object<CatCache>(CacheMemoryContext);
    cache->id = id;
    cache->relName = "(not known yet)";
    cache->relOid = reloid;
    cache->indexOid = indexoid;
    cache->relIsShared = false;
    cache->tupleDesc = nullptr;
    cache->relOidAttr = reloidattr;
    /* The buckets come with the first use: a backend uses few of its
     * caches, and each one's buckets are pages it would touch for nothing
     * right after the fork. */
    cache->bucketCount = 0;
    cache->buckets = nullptr;
    cache->keyCount = nkeys;
    for (int i = 0; i < nkeys; i++)
        cache->keyAttrs[i] = key[i];
    DLInitList(&cache->lists);
    cache->next = CacheHdr->caches;
    CacheHdr->caches = cache;
    return cache;
}

void InitCatCachePhase2(CatCache *cache)
{
    EnsureInitialized(cache);
    if (cache->id == CACHE_AM_BY_NAME || cache->id == CACHE_AM_BY_OID)
        return;
    Relation index = index_open(cache->indexOid);
    index_close(index);
}

HeapTuple SearchCatCache(CatCache *cache, Datum v1, Datum v2, Datum v3, Datum v4)
{
    EnsureInitialized(cache);
    Datum keys[CATCACHE_MAXKEYS] = {v1, v2, v3, v4};
    uint32 hashValue = CatalogCacheComputeHashValue(cache, cache->keyCount, keys);
    DLList *bucket = &cache->buckets[hashValue & (cache->bucketCount - 1)];

    for (DLElem *elt = DLGetHead(bucket); elt != nullptr; elt = DLGetSucc(elt)) {
        /* The link is inside the entry: no load of the element's value. */
        auto *ct = (CatCacheEntry *)((char *)elt - offsetof(CatCacheEntry, bucketLink));
        if (ct->hashValue != hashValue || ct->isDead)
            continue;
        if (!EntryKeysMatch(cache, ct, keys))
            continue;
        ct->lastUsed = ++CacheHdr->useClock;
        DLMoveToFront(&ct->bucketLink);
        if (ct->isNegative)
            return nullptr;
        TakeReference(ct);
        return &ct->tuple;
    }

    /* Not cached: read the catalog. */
    ScanKeyData cur_skey[CATCACHE_MAXKEYS];
    memcpy(cur_skey, cache->scanKeys, sizeof(ScanKeyData) * cache->keyCount);
    for (int i = 0; i < cache->keyCount; i++)
        cur_skey[i].sk_argument = keys[i];
    catcache_catalog_reads++;
    Relation relation = heap_open(cache->relOid, AccessShareLock);
    CatalogScanDescriptor scan =
        systable_beginscan(relation, cache->indexOid, IndexScanOK(cache, keys), SnapshotNow,
                           cache->keyCount, cur_skey);
    CatCacheEntry *ct = nullptr;
    HeapTuple ntp = systable_getnext(scan);
    if (HeapTupleIsValid(ntp)) {
        ct = CatalogCacheCreateEntry(cache, ntp, hashValue, false);
        TakeReference(ct);
    }
    systable_endscan(scan);
    heap_close(relation, AccessShareLock);
    if (ct != nullptr)
        return &ct->tuple;

    /* Nothing found: remember that, except while bootstrapping (rows are
     * still being added then). */
    if (IsBootstrapProcessingMode())
        return nullptr;
    HeapTuple dummy = BuildDummyTuple(cache, cache->keyCount, keys);
    CatalogCacheCreateEntry(cache, dummy, hashValue, true);
    heap_freetuple(dummy);
    return nullptr;
}

void ReleaseCatCache(HeapTuple tuple)
{
    CatCacheEntry *ct = EntryOfTuple(tuple);
    Assert(ct->refCount > 0);
    ct->refCount--;
    ResourceOwnerForgetCatCacheRef(CurrentResourceOwner, &ct->tuple);
    if (ct->refCount == 0 && ct->isDead && (ct->list == nullptr || ct->list->refCount == 0))
        CatCacheRemoveCTup(ct->ownerCache, ct);
}

/* Reads every row with the leading keys into entries (reusing plain
 * entries of the same rows), each holding a temporary reference so that
 * no cleanup evicts it during the build; returns them in scan order. */
static int CollectListMembers(CatCache *cache, int nkeys, ScanKeyData *cur_skey,
                              CatCacheEntry ***membersp, bool *ordered)
{
    int count = 0;
    int capacity = 16;
    auto **members = palloc_array(CatCacheEntry *, capacity);
    *membersp = members;
    catcache_catalog_reads++;
    Relation relation = heap_open(cache->relOid, AccessShareLock);
    CatalogScanDescriptor scan =
        systable_beginscan(relation, cache->indexOid, true, SnapshotNow, nkeys, cur_skey);
    *ordered = scan->irel != nullptr;
    HeapTuple ntp;
    while (HeapTupleIsValid(ntp = systable_getnext(scan))) {
        uint32 hashValue = CatalogCacheComputeTupleHashValue(cache, ntp);
        DLList *bucket = &cache->buckets[hashValue & (cache->bucketCount - 1)];
        CatCacheEntry *ct = nullptr;
        for (DLElem *elt = DLGetHead(bucket); elt != nullptr; elt = DLGetSucc(elt)) {
            auto *cand = (CatCacheEntry *)DLE_VAL(elt);
            if (cand->isDead || cand->isNegative || cand->hashValue != hashValue ||
                cand->list != nullptr || !ItemPointerEquals(&cand->tuple.t_self, &ntp->t_self))
                continue;
            ct = cand;
            ct->lastUsed = ++CacheHdr->useClock;
            break;
        }
        if (ct == nullptr)
            ct = CatalogCacheCreateEntry(cache, ntp, hashValue, false);
        if (count == capacity) {
            capacity *= 2;
            members = repalloc_array(members, capacity);
            *membersp = members;
        }
        members[count++] = ct;
        ct->refCount++; /* temporary: released when the list is filled */
    }
    systable_endscan(scan);
    heap_close(relation, AccessShareLock);
    return count;
}

CatCacheList *SearchCatCacheList(CatCache *cache, int nkeys, Datum v1, Datum v2, Datum v3, Datum v4)
{
    EnsureInitialized(cache);
    Assert(nkeys > 0 && nkeys <= cache->keyCount);
    Datum keys[CATCACHE_MAXKEYS] = {v1, v2, v3, v4};
    uint32 lHashValue = CatalogCacheComputeHashValue(cache, nkeys, keys);

    for (DLElem *elt = DLGetHead(&cache->lists); elt != nullptr; elt = DLGetSucc(elt)) {
        auto *cl = (CatCacheList *)DLE_VAL(elt);
        if (cl->isDead || cl->hashValue != lHashValue || cl->keyCount != nkeys)
            continue;
        if (!KeysMatch(cache, &cl->keyTuple, nkeys, keys))
            continue;
        cl->isTouched = true;
        DLMoveToFront(&cl->link);
        ResourceOwnerEnlargeCatCacheListRefs(CurrentResourceOwner);
        cl->refCount++;
        ResourceOwnerRememberCatCacheListRef(CurrentResourceOwner, cl);
        return cl;
    }

    ResourceOwnerEnlargeCatCacheListRefs(CurrentResourceOwner);
    ScanKeyData cur_skey[CATCACHE_MAXKEYS];
    memcpy(cur_skey, cache->scanKeys, sizeof(ScanKeyData) * nkeys);
    for (int i = 0; i < nkeys; i++)
        cur_skey[i].sk_argument = keys[i];

    CatCacheEntry **members = nullptr;
    int nmembers = 0;
    bool ordered = false;
    CatCacheList *cl = nullptr;
    ZQ_TRY();
    {
        nmembers = CollectListMembers(cache, nkeys, cur_skey, &members, &ordered);
        HeapTuple keyTuple = BuildDummyTuple(cache, nkeys, keys);
        cl = MemoryContextAlloc_sized<CatCacheList>(
            CacheMemoryContext,
            palloc_flex_size<CatCacheEntry *>(offsetof(CatCacheList, members), Max(nmembers, 1)));
        /* The key copy lives as long as the list, in the cache's context. */
        MemoryContext oldcxt = MemoryContextSwitchTo(CacheMemoryContext);
        heap_copytuple_with_tuple(keyTuple, &cl->keyTuple);
        MemoryContextSwitchTo(oldcxt);
        heap_freetuple(keyTuple);
    }
    ZQ_CATCH();
    {
        /* Undo the temporary references; no half-built list remains. */
        for (int i = 0; i < nmembers; i++) {
            CatCacheEntry *ct = members[i];
            ct->refCount--;
            if (ct->refCount == 0 && ct->isDead && (ct->list == nullptr || ct->list->refCount == 0))
                CatCacheRemoveCTup(cache, ct);
        }
        ZQ_RE_THROW();
    }
    ZQ_END_TRY();

    cl->magic = CL_MAGIC;
    cl->ownerCache = cache;
    DLInitElem(&cl->link, cl);
    cl->refCount = 0;
    cl->isDead = false;
    cl->isOrdered = ordered;
    cl->isTouched = false;
    cl->keyCount = (int16)nkeys;
    cl->hashValue = lHashValue;
    cl->memberCount = nmembers;
    for (int i = 0; i < nmembers; i++) {
        CatCacheEntry *ct = members[i];
        cl->members[i] = ct;
        Assert(ct->list == nullptr && ct->refCount > 0);
        ct->refCount--;
        ct->list = cl;
        if (ct->isDead)
            cl->isDead = true;
    }
    if (members != nullptr)
        pfree(members);
    DLAddHead(&cache->lists, &cl->link);
    cl->refCount++;
    ResourceOwnerRememberCatCacheListRef(CurrentResourceOwner, cl);
    return cl;
}

void ReleaseCatCacheList(CatCacheList *list)
{
    Assert(list->magic == CL_MAGIC && list->refCount > 0);
    list->refCount--;
    ResourceOwnerForgetCatCacheListRef(CurrentResourceOwner, list);
    if (list->isDead && list->refCount == 0)
        CatCacheRemoveCList(list->ownerCache, list);
}

uint32 CatalogCacheComputeTupleHashValue(CatCache *cache, HeapTuple tuple)
{
    EnsureInitialized(cache);
    Datum keys[CATCACHE_MAXKEYS] = {0, 0, 0, 0};
    for (int i = 0; i < cache->keyCount; i++) {
        bool isnull;
        keys[i] = heap_getattr(tuple, cache->keyAttrs[i], cache->tupleDesc, &isnull);
        Assert(!isnull);
    }
    return CatalogCacheComputeHashValue(cache, cache->keyCount, keys);
}

void CatalogCacheIdInvalidate(int cacheId, uint32 hashValue, ItemPointer pointer)
{
    if (CacheHdr == nullptr)
        return;
    CatCache *cache = CacheHdr->caches;
    while (cache != nullptr && cache->id != cacheId)
        cache = cache->next;
    if (cache == nullptr)
        return;
    /* Any list may hold the row, whatever its keys. */
    KillAllLists(cache);
    if (cache->bucketCount == 0)
        return; /* never used: no entries */
    DLList *bucket = &cache->buckets[hashValue & (cache->bucketCount - 1)];
    DLElem *next;
    for (DLElem *elt = DLGetHead(bucket); elt != nullptr; elt = next) {
        next = DLGetSucc(elt);
        auto *ct = (CatCacheEntry *)DLE_VAL(elt);
        if (ct->hashValue != hashValue)
            continue;
        if (ct->isNegative || ItemPointerEquals(pointer, &ct->tuple.t_self))
            KillEntry(cache, ct);
    }
}

namespace
{

void ResetCatalogCache(CatCache *cache)
{
    KillAllLists(cache);
    for (int i = 0; i < cache->bucketCount; i++) {
        DLElem *next;
        for (DLElem *elt = DLGetHead(&cache->buckets[i]); elt != nullptr; elt = next) {
            next = DLGetSucc(elt);
            KillEntry(cache, (CatCacheEntry *)DLE_VAL(elt));
        }
    }
}

} // namespace

void ResetCatalogCaches(void)
{
    if (CacheHdr == nullptr)
        return;
    for (CatCache *cache = CacheHdr->caches; cache != nullptr; cache = cache->next)
        ResetCatalogCache(cache);
}

void CatalogCacheFlushRelation(Oid relId)
{
    if (CacheHdr == nullptr)
        return;
    for (CatCache *cache = CacheHdr->caches; cache != nullptr; cache = cache->next) {
        if (cache->tupleDesc == nullptr)
            continue;
        if (cache->relOid == relId) {
            ResetCatalogCache(cache);
            continue;
        }
        if (cache->relOidAttr == 0)
            continue;
        for (int i = 0; i < cache->bucketCount; i++) {
            DLElem *next;
            for (DLElem *elt = DLGetHead(&cache->buckets[i]); elt != nullptr; elt = next) {
                next = DLGetSucc(elt);
                auto *ct = (CatCacheEntry *)DLE_VAL(elt);
                if (ct->isNegative)
                    continue;
                Oid tupRelid;
                if (cache->relOidAttr == ObjectIdAttributeNumber) {
                    tupRelid = HeapTupleGetOid(&ct->tuple);
                } else {
                    bool isnull;
                    tupRelid = DatumGetObjectId(
                        heap_getattr(&ct->tuple, cache->relOidAttr, cache->tupleDesc, &isnull));
                    Assert(!isnull);
                }
                if (tupRelid == relId)
                    KillEntry(cache, ct);
            }
        }
    }
}

void PrepareToInvalidateCacheTuple(Relation relation, HeapTuple tuple,
                                   void (*function)(int, uint32, ItemPointer, Oid))
{
    if (CacheHdr == nullptr)
        return;
    Oid reloid = RelationGetRelid(relation);
    for (CatCache *cache = CacheHdr->caches; cache != nullptr; cache = cache->next) {
        EnsureInitialized(cache);
        if (cache->relOid != reloid)
            continue;
        (*function)(cache->id, CatalogCacheComputeTupleHashValue(cache, tuple), &tuple->t_self,
                    cache->relIsShared ? InvalidOid : MyDatabaseId);
    }
}

void AtEOXact_CatCache(bool)
{
    /* References are given back through the resource owners. */
}

void PrintCatCacheLeakWarning(HeapTuple tuple)
{
    CatCacheEntry *ct = EntryOfTuple(tuple);
    elog(WARNING, "cache reference leak: cache %s (%d), tuple %u/%u has count %d",
         ct->ownerCache->relName, ct->ownerCache->id, ItemPointerGetBlockNumber(&tuple->t_self),
         ItemPointerGetOffsetNumber(&tuple->t_self), ct->refCount);
}

void PrintCatCacheListLeakWarning(CatCacheList *list)
{
    elog(WARNING, "cache reference leak: cache %s (%d), list %p has count %d",
         list->ownerCache->relName, list->ownerCache->id, static_cast<void *>(list),
         list->refCount);
}
