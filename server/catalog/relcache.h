/*
 * The relation cache: the process's relation records, found by OID in the
 * table "Relcache by OID" and reference counted.  Opening a relation (with
 * a lock) is heapam.h's relation_open; this is the cache under it.
 *
 * Until the catalog caches exist (relcache_stub.cpp) the cache holds only
 * the records made by RelationBuildLocalRelation, for relations being
 * created: no record is built from the catalogs, so any other OID is
 * unknown.
 */
#ifndef ZQ_CATALOG_RELCACHE_H
#define ZQ_CATALOG_RELCACHE_H

#include "server/catalog/rel.h"
#include "server/foundation/hsearch.h"

/* An entry of RelationIdCache. */
typedef struct RelationIdCacheEnt {
    Oid reloid; /* key */
    Relation reldesc;
} RelationIdCacheEnt;

/* The table of cached records by relation OID (null until the first). */
extern DynaHashTable *RelationIdCache;

/* The record with one more reference, or null when the relation is
 * unknown. */
Relation RelationIdGetRelation(Oid relationId);
void RelationIncrementReferenceCount(Relation rel);
void RelationDecrementReferenceCount(Relation rel);
/* Gives back one reference. */
void RelationClose(Relation relation);
/* A referenced record for a relation being created, without catalog rows:
 * relkind 'u', the descriptor's columns (with their not-null flags),
 * relfilenode = the OID, created by the current subtransaction. */
Relation RelationBuildLocalRelation(const char *relname, Oid relnamespace, TupleDesc tupDesc,
                                    Oid relid, Oid reltablespace, bool shared_relation);
/* End of a (sub)transaction: entries created in it are cleared or
 * discarded. */
void AtEOXact_RelationCache(bool isCommit);
void AtEOSubXact_RelationCache(bool isCommit, SubTransactionId mySubid,
                               SubTransactionId parentSubid);

#endif
