/*
 * The relation cache: the process's relation records, found by OID in the
 * table "Relcache by OID" and reference counted; references are recorded in
 * the current resource owner (outside bootstrap mode), which gives back the
 * ones still held when it is released.  Opening a relation (with a lock) is
 * heapam.h's relation_open; this is the cache under it.
 *
 * Until the catalog caches exist (relcache_stub.cpp) the cache holds only
 * the records made by RelationBuildLocalRelation, for relations being
 * created: no record is built from the catalogs, so any other OID is
 * unknown.  The index part of such a record (relcache_index_stub.cpp) is
 * made from the zq_index row its creator hangs in indexTuple and from the
 * compiled-in zq_am, zq_opclass, zq_amop and zq_amproc rows.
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

/* End of a (sub)transaction: records of relations created in it belong to
 * the parent (at commit) or are removed (at abort). */
void AtEOXact_RelationCache(bool isCommit);
void AtEOSubXact_RelationCache(bool isCommit, SubTransactionId mySubid,
                               SubTransactionId parentSubid);

/* Fills the index part of an index's record: its zq_index row, the
 * method's zq_am row, and the strategy operators and support procedures of
 * each column's operator class.  ERROR "cache lookup failed for index %u",
 * "cache lookup failed for access method %u", "relnatts disagrees with
 * indnatts for index %u", "bogus zq_index tuple", "invalid amopstrategy
 * number %d for opclass %u", "invalid amproc number %d for opclass %u". */
void RelationInitIndexAccessInfo(Relation relation);

/* A row descriptor of zq_index rows, made once per process. */
TupleDesc GetZqIndexDescriptor(void);

#endif
