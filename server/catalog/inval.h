/*
 * Cache invalidation: every change of a catalog row reaches the catalog and
 * relation caches of every process, this one included.
 *
 * A transaction collects 16-byte messages while it changes catalogs; they
 * are applied locally at the end of each command (so the next command sees
 * the change), sent to every process through the shared queue at commit,
 * applied locally again at abort (throwing away entries made from rows the
 * abort makes invisible), and kept in the two-phase state of a prepared
 * transaction.  Other processes apply them at their next
 * AcceptInvalidationMessages.
 */
#ifndef ZQ_CATALOG_INVAL_H
#define ZQ_CATALOG_INVAL_H

#include "server/foundation/c.h"
#include "server/storage/sinval.h"

struct RelationData;
struct HeapTupleData;

/* Message kinds besides catalog cache ids (0 to 33). */
#define SHAREDINVALRELCACHE_ID (-1)
#define SHAREDINVALSMGR_ID (-2)

/* Reads this process's pending messages from the shared queue and applies
 * them to the local caches. */
void AcceptInvalidationMessages(void);

/* Registers the invalidation of the caches that may hold the row (a catalog
 * row inserted, deleted or replaced; for an update, both versions). */
void CacheInvalidateHeapTuple(struct RelationData *relation, struct HeapTupleData *tuple);
/* The relation's descriptor must be rebuilt everywhere. */
void CacheInvalidateRelcache(struct RelationData *relation);
void CacheInvalidateRelcacheByTuple(struct HeapTupleData *classTuple);
/* ERROR "cache lookup failed for relation %u" without a zq_class row. */
void CacheInvalidateRelcacheByRelid(Oid relid);

/* Per-(sub)transaction state of the messages a transaction makes. */
void AtStart_Inval(void);
void AtSubStart_Inval(void);
/* At commit sends the transaction's messages (before its locks go); at
 * abort applies them locally to undo cached effects. */
void AtEOXact_Inval(bool isCommit);
void AtEOSubXact_Inval(bool isCommit);
/* At the end of each command: its own messages applied locally. */
void CommandEndInvalidationMessages(void);
void AtPrepare_Inval(void);
void PostPrepare_Inval(void);
/* COMMIT PREPARED: one two-phase record that AtPrepare_Inval stored. */
void inval_twophase_postcommit(TransactionId xid, uint16 info, void *recdata, uint32 len);

/* Applies one message, or resets every cache. */
void LocalExecuteInvalidationMessage(SharedInvalidMessage *msg);
void InvalidateSystemCaches(void);

/* Callbacks run when a catalog cache or the relation cache is invalidated;
 * they receive (arg, relation OID of a relation cache message, else 0). */
typedef void (*CacheCallbackFunction)(Datum arg, Oid relid);
void CacheRegisterSyscacheCallback(int cacheid, CacheCallbackFunction func, Datum arg);
void CacheRegisterRelcacheCallback(CacheCallbackFunction func, Datum arg);

#endif
