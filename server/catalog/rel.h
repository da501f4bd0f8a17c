/*
 * The relation record: one per relation a process has open, kept by the
 * relation cache (relcache.h), referenced while open and never moved while
 * references are held.
 *
 * So far the fields the storage and heap layers use: the file node and its
 * storage handle, the insertion target block, the reference count, the
 * temporary flag, the creating subtransaction, the fixed part of the
 * zq_class row (relname first), the row descriptor, the lock identity and
 * the statistics entry.  Redo-time records (xlogutils.h) fill only the
 * storage fields and the class row's name.
 */
#ifndef ZQ_CATALOG_REL_H
#define ZQ_CATALOG_REL_H

#include "server/access/common/tupdesc.h"
#include "server/catalog/catalog_structs.h"
#include "server/storage/block.h"
#include "server/storage/lmgr/lmgr.h"
#include "server/storage/relfilenode.h"
#include "server/storage/smgr/smgr.h"

struct TabStatEntry;

typedef struct RelationData {
    RelFileNode node;               /* the relation's files */
    SMgrRelation smgr;              /* open storage handle, or null */
    BlockNumber targetBlock;        /* where the next insertion is tried */
    int32 refCount;                 /* references held */
    bool isTemp;                    /* temporary: pages live in local buffers */
    bool isNailed;                  /* never removed from the cache */
    SubTransactionId createSubid;   /* (sub)transaction that created it, else 0 */
    FormData_zq_class *classRow;    /* its zq_class row (relname first) */
    TupleDesc tupleDesc;            /* its columns */
    Oid relId;                      /* the relation's OID */
    LockInfoData lockInfo;          /* lock identity (database 0 when shared) */
    struct TabStatEntry *statInfo;  /* pending statistics counters, or null */
} RelationData;

typedef RelationData *Relation;

static inline const char *RelationGetRelationName(Relation relation)
{
    return NameStr(relation->classRow->relname);
}

static inline Oid RelationGetRelid(Relation relation)
{
    return relation->relId;
}

static inline TupleDesc RelationGetDescr(Relation relation)
{
    return relation->tupleDesc;
}

/* Opens the relation's storage handle if it has none; closing the handle
 * clears the field again. */
static inline void RelationOpenSmgr(Relation relation)
{
    if (relation->smgr == nullptr)
        smgrsetowner(&relation->smgr, smgropen(relation->node));
}

#endif
