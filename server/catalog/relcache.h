/*
 * The relation cache: the process's relation records (rel.h), found by
 * OID in the table "Relcache by OID", reference counted, built from the
 * catalogs on first use and rebuilt in place when an invalidation arrives
 * (so a referenced record never moves).  References are recorded in the
 * current resource owner (outside bootstrap mode), which gives back the
 * ones still held when it is released.  Opening a relation with a lock is
 * heapam.h's relation_open; this is the cache under it.
 *
 * The four catalogs needed to read any descriptor (zq_class, zq_attribute,
 * zq_proc, zq_type) and six critical indexes are nailed: never removed.
 * Their records come from compiled-in descriptors or from the init file
 * "zq_internal.init" of the database (relcache_init.cpp).  The index part
 * of a record and the operator class cache are in relcache_index.cpp.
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

/* The table of cached records by relation OID (null until phase 1). */
extern DynaHashTable *RelationIdCache;

/* The six critical index records exist: catalog scans may use indexes. */
extern bool criticalRelcachesBuilt;

/* The record with one more reference, built from the catalogs when
 * absent; null when the relation has no zq_class row. */
Relation RelationIdGetRelation(Oid relationId);
/* The cached record with one more reference, or null (nothing is built). */
Relation RelationIdCacheGetRelation(Oid relationId);
void RelationIncrementReferenceCount(Relation rel);
void RelationDecrementReferenceCount(Relation rel);
/* Gives back one reference. */
void RelationClose(Relation relation);
/* Removes a dropped relation's record; ERROR when still referenced. */
void RelationForgetRelation(Oid rid);

/* One relation cache invalidation; a reset of the whole cache. */
void RelationCacheInvalidateEntry(Oid relationId);
void RelationCacheInvalidate(void);

/* End of a (sub)transaction: records created in it are kept or discarded,
 * forced index lists end. */
void AtEOXact_RelationCache(bool isCommit);
void AtEOSubXact_RelationCache(bool isCommit, SubTransactionId mySubid,
                               SubTransactionId parentSubid);

/* A referenced record for a relation being created, without catalog rows:
 * relkind 'u', the descriptor's columns (with their not-null flags),
 * relfilenode = the OID, created by the current subtransaction. */
Relation RelationBuildLocalRelation(const char *relname, Oid relnamespace, TupleDesc tupDesc,
                                    Oid relid, Oid reltablespace, bool shared_relation);

/* The relation's indexes in ascending OID order (a new list). */
struct List *RelationGetIndexList(Relation relation);
/* Forces the index list until the end of the current (sub)transaction. */
void RelationSetIndexList(Relation relation, struct List *indexIds, Oid oidIndex);
/* The unique index on the oid column, or 0. */
Oid RelationGetOidIndex(Relation relation);

/* ---- Index part (relcache_index.cpp) ---- */

/* Fills the index part of an index's record: its zq_index row, the
 * method's zq_am row, and the strategy operators and support procedures of
 * each column's operator class. */
void RelationInitIndexAccessInfo(Relation relation);
/* New copies of the prepared key expressions and predicate, or null. */
struct List *RelationGetIndexExpressions(Relation relation);
struct List *RelationGetIndexPredicate(Relation relation);
/* A row descriptor of zq_index rows, made once per process. */
TupleDesc GetZqIndexDescriptor(void);

/* ---- Start-up ---- */

void RelationCacheInitialize(void);
void RelationCacheInitializePhase2(void);
void RelationCacheInitializePhase3(void);

/* ---- The init file (relcache_init.cpp) ---- */

/* Whether the relation's record is stored in the init file. */
bool RelationIdIsInInitFile(Oid relationId);
/* Removes the init file: before sending a transaction's messages, or
 * after, under RelCacheInitFileLock. */
void RelationCacheInitFileInvalidate(bool beforeSend);

#endif
