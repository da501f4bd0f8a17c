/*
 * The catalog caches on a bootstrapped cluster: every cached row is found
 * by its keys, failed lookups leave negative entries that invalidation
 * removes, lists, copies and column fetches, references and their leaks,
 * and the lookups built on them (types, functions, roles, the function
 * manager's catalog access).
 */
#include <cstring>
#include <string>
#include <vector>

#include "server/access/heap/heapam.h"
#include "server/catalog/catalog_oids.h"
#include "server/catalog/catcache.h"
#include "server/catalog/inval.h"
#include "server/catalog/lsyscache.h"
#include "server/catalog/syscache.h"
#include "server/catalog/typcache.h"
#include "server/foundation/fmgr.h"
#include "server/foundation/ps_status.h"
#include "server/foundation/resowner.h"
#include "server/transam/xact.h"
#include "tests/support/backend_fixture.h"
#include "tests/support/zq_test.h"

namespace
{

class SysCacheTest : public ZqBackendTest
{
};

/* The key values of a cached row, as a lookup passes them. */
std::vector<Datum> RowKeys(CatCache *cache, HeapTuple tuple)
{
    std::vector<Datum> keys(CATCACHE_MAXKEYS, 0);
    for (int i = 0; i < cache->keyCount; i++) {
        bool isnull;
        keys[i] = heap_getattr(tuple, cache->keyAttrs[i], cache->tupleDesc, &isnull);
        EXPECT_FALSE(isnull);
    }
    return keys;
}

TEST_F(SysCacheTest, EveryRowIsFoundByItsKeys)
{
    ASSERT_EQ(RunBackend([] {
                  StartTransactionCommand();
                  int checked = 0;
                  for (int id = 0; id < SysCacheSize; id++) {
                      CatCache *cache = SysCache[id];
                      Relation rel = heap_open(cache->relOid, AccessShareLock);
                      HeapScanDescriptor scan = heap_beginscan(rel, SnapshotNow, 0, nullptr);
                      HeapTuple tuple;
                      while ((tuple = heap_getnext(scan, ForwardScanDirection)) != nullptr) {
                          /* Hashing a row initialises the cache. */
                          CatalogCacheComputeTupleHashValue(cache, tuple);
                          std::vector<Datum> k = RowKeys(cache, tuple);
                          HeapTuple found = SearchSysCache(id, k[0], k[1], k[2], k[3]);
                          ASSERT_NE(found, nullptr) << "cache " << id;
                          EXPECT_TRUE(ItemPointerEquals(&found->t_self, &tuple->t_self))
                              << "cache " << id;
                          ReleaseSysCache(found);
                          checked++;
                      }
                      heap_endscan(scan);
                      heap_close(rel, AccessShareLock);
                  }
                  EXPECT_GT(checked, 2000);
                  CommitTransactionCommand();
              }),
              0);
}

} // namespace
