/*
 * Cache invalidation: what the shared invalidation queue's catch-up and the
 * heap's row changes and the transaction manager ask of it.
 */
#ifndef ZQ_CATALOG_INVAL_H
#define ZQ_CATALOG_INVAL_H

struct RelationData;
struct HeapTupleData;

/* Reads this process's pending messages from the shared queue and applies
 * them to the local caches. */
void AcceptInvalidationMessages(void);

/* Registers the invalidation of the caches that may hold the row (a catalog
 * row inserted, deleted or replaced), sent when the transaction commits. */
void CacheInvalidateHeapTuple(struct RelationData *relation, struct HeapTupleData *tuple);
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

#endif
