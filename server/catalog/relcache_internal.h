/*
 * What the relation cache's modules (relcache.cpp, relcache_index.cpp,
 * relcache_init.cpp) share among themselves.
 */
#ifndef ZQ_CATALOG_RELCACHE_INTERNAL_H
#define ZQ_CATALOG_RELCACHE_INTERNAL_H

#include "server/catalog/relcache.h"

namespace zq_relcache
{

/* The init file was not loaded and should be written at the end of
 * start-up. */
extern bool needNewCacheFile;
/* Relation cache invalidations processed since the process started. */
extern long relcacheInvalsReceived;
/* The relations stored in the init file (in CacheMemoryContext). */
extern struct List *initFileRelationIds;

/* Enters the record in RelationIdCache (replacing any record of the
 * OID). */
void RelationCacheInsert(Relation relation);
/* The lock identity and file node from the class row. */
void RelationInitLockInfo(Relation relation);
void RelationInitPhysicalAddr(Relation relation);

/* Reads and installs the init file; false when it is missing or unusable
 * (needNewCacheFile is then set). */
bool load_relcache_init_file(void);
/* Writes a new init file from the cache's records and installs it unless
 * a relation cache invalidation arrived meanwhile. */
void write_relcache_init_file(void);

} // namespace zq_relcache

#endif
