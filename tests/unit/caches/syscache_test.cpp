/*
 * The catalog caches on a bootstrapped cluster: every cached row is found
 * by its keys, failed lookups leave negative entries that invalidation
 * removes, lists, dead entries and the LRU limit, references and their
 * leaks, and the lookups built on the caches (types, functions, columns,
 * roles, the function manager's catalog access).
 */
#include <cstring>
#include <string>
#include <vector>

#include "server/access/heap/heapam.h"
#include "server/catalog/catalog_oids.h"
#include "server/catalog/catcache.h"
#include "server/catalog/heap.h"
#include "server/catalog/indexing.h"
#include "server/catalog/lsyscache.h"
#include "server/catalog/syscache.h"
#include "server/foundation/fmgr.h"
#include "server/foundation/miscadmin.h"
#include "server/foundation/ps_status.h"
#include "server/transam/xact.h"
#include "server/types/oid.h"
#include "tests/support/backend_fixture.h"
#include "tests/support/zq_test.h"

namespace
{

using SysCacheTest = ZqBackendTest;

/* The key values of a row, as a search passes them. */
std::vector<Datum> RowKeys(CatCache *cache, HeapTuple tuple)
{
    // The vector is filled with zeros so that a cache with fewer keys passes 0 for the rest of the
    // four search arguments.
    std::vector<Datum> keys(CATCACHE_MAXKEYS, 0);
    for (int i = 0; i < cache->keyCount; i++) {
        bool isnull;
        // cache->tupleDesc must already be loaded, so callers hash a row first. Keys of
        // by-reference types point into the row, which therefore has to stay valid while they are
        // used.
        keys[i] = heap_getattr(tuple, cache->keyAttrs[i], cache->tupleDesc, &isnull);
        EXPECT_FALSE(isnull);
    }
    return keys;
}

/* The entry holding a cached row. */
CatCacheEntry *EntryOf(HeapTuple tuple)
{
    // Steps back from the tuple member to the structure around it. This works for a tuple returned
    // by SearchSysCache, which lives inside its entry, and not for one from SearchSysCacheCopy.
    return (CatCacheEntry *)((char *)tuple - offsetof(CatCacheEntry, tuple));
}

/* The negative entry of the name "no_such_type" in schema 11, or null. */
CatCacheEntry *NegativeTypeEntry(uint32 *hash)
{
    CatCache *cache = SysCache[CACHE_TYPE_BY_NAME_NSP];
    // Zero-filled, so that the bytes after the name are defined when the whole NameData is copied
    // into the row.
    NameData name = {};
    strcpy(NameStr(name), "no_such_type");
    // The int4 row supplies the schema, 11, which is the other half of the key. The name is the
    // first field of the row, so it can be overwritten at the start of the data. Working on a copy
    // leaves the cached int4 row intact.
    HeapTuple dummy = SearchSysCacheCopy(CACHE_TYPE_BY_NAME_NSP, CStringGetDatum("int4"),
                                         ObjectIdGetDatum(ZQ_CATALOG_NAMESPACE), 0, 0);
    /* A row of the catalog with the wanted name: its hash is the key's. */
    memcpy(GETSTRUCT(dummy), &name, sizeof(name));
    *hash = CatalogCacheComputeTupleHashValue(cache, dummy);
    heap_freetuple(dummy);
    // The mask picks the bucket, which requires bucketCount to be a power of two: with 8 buckets,
    // hash 13 would go to 13 & 7 = 5.
    DLList *bucket = &cache->buckets[*hash & (cache->bucketCount - 1)];
    for (DLElem *e = DLGetHead(bucket); e != nullptr; e = DLGetSucc(e)) {
        auto *ct = (CatCacheEntry *)DLE_VAL(e);
        // A bucket also holds entries of other hashes that share the low bits, so the full hash
        // value is compared.
        if (ct->hashValue == *hash && ct->isNegative)
            return ct;
    }
    return nullptr;
}

TEST_F(SysCacheTest, EveryRowIsFoundByItsKeys)
{
    InBackend([] {
        int checked = 0;
        for (int id = 0; id < SysCacheSize; id++) {
            CatCache *cache = SysCache[id];
            // The scan reads the heap directly without an index, so the rows to look up come from
            // a source independent of the caches being tested.
            Relation rel = heap_open(cache->relOid, AccessShareLock);
            HeapScanDescriptor scan = heap_beginscan(rel, SnapshotNow, 0, nullptr);
            HeapTuple tuple;
            while ((tuple = heap_getnext(scan, ForwardScanDirection)) != nullptr) {
                /* Hashing a row initialises the cache. */
                CatalogCacheComputeTupleHashValue(cache, tuple);
                std::vector<Datum> k = RowKeys(cache, tuple);
                HeapTuple found = SearchSysCache(id, k[0], k[1], k[2], k[3]);
                ASSERT_NE(found, nullptr) << "cache " << id;
                // Comparing tuple addresses shows that the search found this very row and not
                // another with equal keys.
                EXPECT_TRUE(ItemPointerEquals(&found->t_self, &tuple->t_self)) << "cache " << id;
                // Released on each round; otherwise thousands of references would still be held at
                // the end of the transaction.
                ReleaseSysCache(found);
                checked++;
            }
            heap_endscan(scan);
            heap_close(rel, AccessShareLock);
        }
        // Guards against an empty pass: with nothing in the catalogs the loops would succeed
        // without checking a thing.
        EXPECT_GT(checked, 2000);
    });
}

TEST_F(SysCacheTest, FailedLookupsLeaveNegativeEntriesUntilInvalidated)
{
    InBackend([] {
        // This also puts the int4 row into the cache. NegativeTypeEntry copies that row on each
        // call, and were it not cached, the helper's own read would upset the read counts below.
        EXPECT_EQ(GetSysCacheOid(CACHE_TYPE_BY_NAME_NSP, CStringGetDatum("int4"),
                                 ObjectIdGetDatum(ZQ_CATALOG_NAMESPACE), 0, 0),
                  23u);
        auto missing = [] {
            return GetSysCacheOid(CACHE_TYPE_BY_NAME_NSP, CStringGetDatum("no_such_type"),
                                  ObjectIdGetDatum(ZQ_CATALOG_NAMESPACE), 0, 0);
        };
        long reads = catcache_catalog_reads;
        EXPECT_EQ(missing(), 0u);
        // The first miss has to go to the catalog once, and only that read tells it the row does
        // not exist.
        EXPECT_EQ(catcache_catalog_reads, reads + 1);
        uint32 hash;
        ASSERT_NE(NegativeTypeEntry(&hash), nullptr);
        EXPECT_EQ(missing(), 0u);
        EXPECT_EQ(catcache_catalog_reads, reads + 1) << "the repeat reads nothing";

        /* Any tid: a negative entry has no row. */
        ItemPointerData anywhere;
        ItemPointerSet(&anywhere, 77, 7);
        // The hash selects the entry. For a row that exists the tid would have to match too, but a
        // negative entry is removed on the hash alone.
        CatalogCacheIdInvalidate(CACHE_TYPE_BY_NAME_NSP, hash, &anywhere);
        EXPECT_EQ(NegativeTypeEntry(&hash), nullptr);
        // With the entry gone, this lookup reads the catalog again and leaves a new negative
        // entry. That one has to be invalidated before the bootstrap part, or the last check would
        // find it.
        EXPECT_EQ(missing(), 0u);
        EXPECT_EQ(catcache_catalog_reads, reads + 2);

        /* While bootstrapping, rows are still arriving: nothing is kept. */
        CatalogCacheIdInvalidate(CACHE_TYPE_BY_NAME_NSP, hash, &anywhere);
        SetProcessingMode(BootstrapProcessing);
        EXPECT_EQ(missing(), 0u);
        // Back to normal before NegativeTypeEntry runs its own cache search and before the backend
        // finishes.
        SetProcessingMode(NormalProcessing);
        EXPECT_EQ(NegativeTypeEntry(&hash), nullptr);
    });
}

TEST_F(SysCacheTest, InvalidatedRowsStayReadableToTheirHolders)
{
    InBackend([] {
        HeapTuple held = SearchSysCache(CACHE_TYPE_BY_OID, ObjectIdGetDatum(23), 0, 0, 0);
        ASSERT_NE(held, nullptr);
        // Hash and tid together name the entry. The catalog row itself is untouched, so a later
        // search can find it again.
        CatalogCacheIdInvalidate(
            CACHE_TYPE_BY_OID, CatalogCacheComputeTupleHashValue(SysCache[CACHE_TYPE_BY_OID], held),
            &held->t_self);
        // The reference in held keeps the entry in memory: it is marked dead and hidden from
        // searches, and freed when the last reference goes.
        EXPECT_TRUE(EntryOf(held)->isDead);
        EXPECT_STREQ(NameStr(((Form_zq_type)GETSTRUCT(held))->typname), "int4");

        // The count taken here still includes the dead entry. With N entries now, the new search
        // makes N + 1, and releasing the dead one brings it back to N.
        int entries = SysCache[CACHE_TYPE_BY_OID]->entryCount;
        HeapTuple again = SearchSysCache(CACHE_TYPE_BY_OID, ObjectIdGetDatum(23), 0, 0, 0);
        EXPECT_NE(again, held) << "a new entry is read from the catalog";
        EXPECT_EQ(SysCache[CACHE_TYPE_BY_OID]->entryCount, entries + 1);
        ReleaseSysCache(held);
        EXPECT_EQ(SysCache[CACHE_TYPE_BY_OID]->entryCount, entries) << "the dead entry is gone";
        ReleaseSysCache(again);

        // A copy has its own memory, so emptying the caches does not affect it. The caller has to
        // free it instead of releasing it.
        HeapTuple copy = SearchSysCacheCopy(CACHE_TYPE_BY_OID, ObjectIdGetDatum(25), 0, 0, 0);
        ResetCatalogCaches();
        EXPECT_STREQ(NameStr(((Form_zq_type)GETSTRUCT(copy))->typname), "text");
        heap_freetuple(copy);
    });
}

TEST_F(SysCacheTest, ListsReuseEntriesAndDieWithAnyInvalidationOfTheirCache)
{
    InBackend([] {
        /* A plain entry of the member, in the same cache, exists before the
         * list. */
        const Oid args[] = {INT4OID, INT4OID};
        // The search gives all three keys, name, argument types and schema, and so names a single
        // row, while the list search below gives just the first key.
        HeapTuple proc = SearchSysCache(CACHE_PROC_BY_NAME_ARGS_NSP, CStringGetDatum("int4eq"),
                                        PointerGetDatum(buildoidvector(args, 2)),
                                        ObjectIdGetDatum(ZQ_CATALOG_NAMESPACE), 0);
        ASSERT_NE(proc, nullptr);
        CatCacheList *list =
            SearchSysCacheList(CACHE_PROC_BY_NAME_ARGS_NSP, 1, CStringGetDatum("int4eq"), 0, 0, 0);
        ASSERT_EQ(list->memberCount, 1);
        EXPECT_EQ(&list->members[0]->tuple, proc) << "the plain entry became the member";
        /* Read through the index the members come in key order, else in
         * heap order. */
        EXPECT_EQ(list->isOrdered, TemplateHasCatalogIndexes());
        // The list keeps its member in place, so the separate reference is no longer needed.
        ReleaseSysCache(proc);

        CatCacheList *again =
            SearchSysCacheList(CACHE_PROC_BY_NAME_ARGS_NSP, 1, CStringGetDatum("int4eq"), 0, 0, 0);
        EXPECT_EQ(again, list) << "the same list is found again";
        // Finding the list again took a second reference. Giving it back leaves the first one,
        // through which list stays readable after it is killed below.
        ReleaseCatCacheList(again);

        /* An invalidation of another row of the cache kills it. */
        ItemPointerData nowhere;
        ItemPointerSet(&nowhere, 9999, 1);
        // Neither the hash nor the tid belongs to the member. A message carries the hash of a
        // complete key, which does not tell whether the row would match a list's partial key, so
        // the lists of the cache are all dropped.
        CatalogCacheIdInvalidate(CACHE_PROC_BY_NAME_ARGS_NSP, 12345, &nowhere);
        EXPECT_TRUE(list->isDead);
        EXPECT_EQ(list->memberCount, 1) << "still readable by its holder";
        CatCacheList *fresh =
            SearchSysCacheList(CACHE_PROC_BY_NAME_ARGS_NSP, 1, CStringGetDatum("int4eq"), 0, 0, 0);
        EXPECT_NE(fresh, list);
        // The old member still belongs to the dead list, so the int4eq row has two entries until
        // that list is released.
        EXPECT_NE(fresh->members[0], list->members[0])
            << "an entry of another list is never shared";
        ReleaseCatCacheList(list);
        ReleaseCatCacheList(fresh);
    });
}

TEST_F(SysCacheTest, TheLruLimitSparesReferencedEntries)
{
    InBackend([] {
        // The limit covers all caches of the process together, so entries of other catalogs count
        // towards the 10 as well.
        CacheHdr->maxEntries = 10;
        std::vector<HeapTuple> held;
        Relation rel = heap_open(ZQ_TYPE_RELATION_ID, AccessShareLock);
        HeapScanDescriptor scan = heap_beginscan(rel, SnapshotNow, 0, nullptr);
        HeapTuple tuple;
        // Twenty different oids make twenty separate entries, each held by a reference, which is
        // twice the limit.
        while ((tuple = heap_getnext(scan, ForwardScanDirection)) != nullptr && held.size() < 20)
            held.push_back(SearchSysCache(CACHE_TYPE_BY_OID,
                                          ObjectIdGetDatum(HeapTupleGetOid(tuple)), 0, 0, 0));
        heap_endscan(scan);
        heap_close(rel, AccessShareLock);
        // At least 20 and not exactly 20, since entries other than the ones held here may be
        // counted too.
        EXPECT_GE(CacheHdr->entryCount, 20) << "every entry is referenced: none goes";

        // Releasing leaves the entries cached and does not trim them; the limit is applied when
        // the next entry is created.
        for (HeapTuple t : held)
            ReleaseSysCache(t);
        /* The next creation cleans down to nine tenths, sparing itself. */
        HeapTuple last = SearchSysCache(CACHE_PROC_BY_OID, ObjectIdGetDatum(F_INT4EQ), 0, 0, 0);
        // Nine tenths of 10 is 9, and the new entry is one of the nine. The entries released above
        // make up what was removed.
        EXPECT_EQ(CacheHdr->entryCount, 9);
        // The newest entry has to survive the clean-up that its own creation set off; its magic
        // value shows that the memory still holds an entry.
        EXPECT_EQ(EntryOf(last)->magic, CT_MAGIC);
        ReleaseSysCache(last);
        // The limit is put back so that the rest of the backend's work runs with the usual one.
        CacheHdr->maxEntries = CATCACHE_MAXENTRIES;
    });
}

TEST_F(SysCacheTest, ReferencesLeftAtCommitAreReportedAndReleased)
{
    std::string log;
    EXPECT_EQ(
        RunBackend([&log] {
            // The commit is part of what is tested, so this body starts its own transaction and
            // commits it under the capture.
            StartTransactionCommand();
            HeapTuple tup = SearchSysCache(CACHE_TYPE_BY_OID, ObjectIdGetDatum(23), 0, 0, 0);
            CatCacheList *list = SearchSysCacheList(CACHE_PROC_BY_NAME_ARGS_NSP, 1,
                                                    CStringGetDatum("int4eq"), 0, 0, 0);
            char expected[160];
            // The text is put together before the commit, while the reference still protects tup.
            // The cache numbers are literal, so renumbering the caches means changing them here.
            snprintf(expected, sizeof(expected),
                     "cache reference leak: cache zq_type (33), tuple %u/%u has count 1",
                     ItemPointerGetBlockNumber(&tup->t_self),
                     ItemPointerGetOffsetNumber(&tup->t_self));
            std::string out = zq_capture_stderr([] { CommitTransactionCommand(); });
            EXPECT_NE(out.find(expected), std::string::npos) << out;
            EXPECT_NE(out.find("cache reference leak: cache zq_proc (26), list"), std::string::npos)
                << out;
            // Both pointers can still be read: commit gave back the references, but the entry and
            // the list are not dead and stay cached with a count of 0.
            EXPECT_EQ(EntryOf(tup)->refCount, 0);
            EXPECT_EQ(list->refCount, 0);
        }),
        0);
}

TEST_F(SysCacheTest, LookupErrors)
{
    InBackend([] {
        // Both ends of the range are tried: 34 lies beyond the last id and -1 below the first.
        EXPECT_ZQ_ERROR(SearchSysCache(34, 0, 0, 0, 0), ERRCODE_INTERNAL_ERROR,
                        "invalid cache id: 34");
        EXPECT_ZQ_ERROR(GetSysCacheOid(-1, 0, 0, 0, 0), ERRCODE_INTERNAL_ERROR,
                        "invalid cache id: -1");
        // This row merely serves as an argument. It comes from another cache than the one asked
        // about, whose missing descriptor raises the error before any column could be read.
        HeapTuple tup = SearchSysCacheCopy(CACHE_TYPE_BY_OID, ObjectIdGetDatum(23), 0, 0, 0);
        bool isnull;
        /* A backend with catalog indexes has loaded every cache's row
         * descriptor at start-up; one without them loads it on first use. */
        if (!TemplateHasCatalogIndexes())
            EXPECT_ZQ_ERROR(SysCacheGetAttr(CACHE_RULE_BY_REL_NAME, tup, 1, &isnull),
                            ERRCODE_INTERNAL_ERROR, "missing cache data for cache id 30");
        /* A catalog without oids: the row exists, its oid is 0. */
        Oid relid = GetSysCacheOid(CACHE_ATT_BY_NUM, ObjectIdGetDatum(ZQ_CLASS_RELATION_ID),
                                   Int16GetDatum(1), 0, 0);
        // GetSysCacheOid gives 0 both for a missing row and for a row without an oid, so a caller
        // needs the existence check below to tell them apart.
        EXPECT_EQ(relid, 0u);
        EXPECT_TRUE(SearchSysCacheExists(CACHE_ATT_BY_NUM, ObjectIdGetDatum(ZQ_CLASS_RELATION_ID),
                                         Int16GetDatum(1), 0, 0));
    });
}

TEST_F(SysCacheTest, DroppedColumnsAreHiddenFromNameLookups)
{
    InBackend([] {
        TupleDesc desc = CreateTemplateTupleDesc(2, false);
        TupleDescInitEntry(desc, 1, "a", INT4OID, -1, 0);
        TupleDescInitEntry(desc, 2, "b", TEXTOID, -1, 0);
        Oid relid = heap_create_with_catalog("t", ZQ_CATALOG_NAMESPACE, 0, 0, 10, desc, 'r', false,
                                             true, 0, 0, true);
        CommandCounterIncrement();
        // Column 2 is "b". Only its dropped flag is changed, so name and number stay and any
        // difference in the lookups comes from the flag.
        HeapTuple att =
            SearchSysCacheCopy(CACHE_ATT_BY_NUM, ObjectIdGetDatum(relid), Int16GetDatum(2), 0, 0);
        ((Form_zq_attribute)GETSTRUCT(att))->attisdropped = true;
        Relation attrel = heap_open(ZQ_ATTRIBUTE_RELATION_ID, RowExclusiveLock);
        simple_heap_update(attrel, &att->t_self, att);
        CatalogUpdateIndexes(attrel, att);
        heap_close(attrel, RowExclusiveLock);
        // Makes the updated row visible and applies the invalidation, so that the lookups below do
        // not answer from the old one.
        CommandCounterIncrement();

        // Null here means there is nothing to release, although the underlying search does find a
        // row.
        EXPECT_EQ(SearchSysCacheAttName(relid, "b"), nullptr);
        EXPECT_FALSE(SearchSysCacheExistsAttName(relid, "b"));
        HeapTuple raw =
            SearchSysCache(CACHE_ATT_BY_NAME, ObjectIdGetDatum(relid), CStringGetDatum("b"), 0, 0);
        ASSERT_NE(raw, nullptr) << "the row is there for a plain search";
        ReleaseSysCache(raw);
        // Column numbers start at 1, so 0 can stand for "no such column".
        EXPECT_EQ(get_attnum(relid, "b"), 0);
        EXPECT_EQ(get_attnum(relid, "a"), 1);
        // Lookup by number does not look at the dropped flag, unlike lookup by name.
        EXPECT_STREQ(get_attname(relid, 2), "b");
        EXPECT_EQ(get_atttype(relid, 1), (Oid)INT4OID);
        EXPECT_EQ(get_relname_relid("t", ZQ_CATALOG_NAMESPACE), relid);
        EXPECT_EQ(get_rel_relkind(relid), 'r');
        // The relation's oid is assigned at run time, so the message has to be built here.
        std::string expected =
            "cache lookup failed for attribute 9 of relation " + std::to_string(relid);
        EXPECT_ZQ_ERROR(get_relid_attribute_name(relid, 9), ERRCODE_INTERNAL_ERROR,
                        expected.c_str());
    });
}

TEST_F(SysCacheTest, TypeAndFunctionLookups)
{
    InBackend([] {
        // For varchar the estimate is 32 plus half of what the maximum exceeds 32, with the
        // maximum capped at 1000: 40 gives 32 + 8 / 2 = 36, and 2000 gives 32 + 968 / 2 = 516.
        struct {
            Oid type;
            int32 typmod;
            int32 width;
        } widths[] = {
            {VARCHAROID, 40, 36},    /* at most 40 bytes */
            {VARCHAROID, 2000, 516}, /* 1000 bytes or more */
            {TEXTOID, -1, 32},       /* no limit */
            {BPCHAROID, 40, 40},     /* the full maximum */
            {INT4OID, -1, 4},
        };
        for (const auto &w : widths)
            EXPECT_EQ(get_typavgwidth(w.type, w.typmod), w.width) << w.type << " " << w.typmod;
        EXPECT_EQ(get_array_type(INT4OID), 1007u);
        EXPECT_EQ(get_array_type(1007), 0u) << "no array of arrays";
        EXPECT_EQ(get_element_type(NAMEOID), 0u) << "a fixed-length type with an element";
        EXPECT_EQ(get_typdefault(INT4OID), nullptr);

        Oid *argtypes;
        int nargs;
        EXPECT_EQ(get_func_signature(F_INT4EQ, &argtypes, &nargs), (Oid)BOOLOID);
        // An ASSERT, because argtypes[1] below exists only if there are two arguments.
        ASSERT_EQ(nargs, 2);
        EXPECT_EQ(argtypes[1], (Oid)INT4OID);
        EXPECT_TRUE(func_strict(F_INT4EQ));
        EXPECT_STREQ(get_func_name(F_INT4EQ), "int4eq");
        // For an unknown function the name lookup answers null, while the result type lookup
        // raises an error; callers have to know which kind they are using.
        EXPECT_EQ(get_func_name(99999), nullptr);
        EXPECT_ZQ_ERROR(get_func_rettype(99999), ERRCODE_INTERNAL_ERROR,
                        "cache lookup failed for function 99999");
        EXPECT_EQ(get_roleid("zequanto"), 10u);
        // The checked variant reports a missing role with an error code of its own, not as an
        // internal error.
        EXPECT_ZQ_ERROR(get_roleid_checked("nobody"), ERRCODE_UNDEFINED_OBJECT,
                        "role \"nobody\" does not exist");
        EXPECT_STREQ(get_namespace_name(ZQ_CATALOG_NAMESPACE), "zq_catalog");
    });
}

TEST_F(SysCacheTest, CatalogFunctionsAndRolesReachTheFoundation)
{
    InBackend([] {
        std::string probin = std::string(ZQ_TEST_LIBDIR) + "/zq_fmgr_test";
        // The row describes a function in a loadable library: two int4 arguments, an int4 result,
        // the symbol fmgrtest_add and the path of the library that holds it.
        Oid fn = InsertCatalogRow(ZQ_PROC_RELATION_ID, 0,
                                  {"test_add", "11", "10", "13", "f", "f", "t", "f", "i", "2", "23",
                                   "23 23", nullptr, nullptr, nullptr, "fmgrtest_add",
                                   probin.c_str(), nullptr});
        // The call starts from nothing but the oid, so the function manager has to read the new
        // zq_proc row and load the library to arrive at 2 + 3 = 5.
        EXPECT_EQ(DatumGetInt32(OidFunctionCall2(fn, Int32GetDatum(2), Int32GetDatum(3))), 5);

        /* As under the supervisor: no shortcut for the bootstrap superuser. */
        IsUnderZequhub = true;
        // With the shortcut off, the answer for role 10 has to come from the catalogs. An unknown
        // role, 4242, gives false and no error.
        EXPECT_TRUE(superuser_arg(10));
        EXPECT_FALSE(superuser_arg(4242));
        // The flag belongs to the whole process, so it is reset before the backend goes on to
        // finish.
        IsUnderZequhub = false;
    });
}

} // namespace
