/*
 * The relation record: one per relation a process has open, kept by the
 * relation cache (relcache.h), referenced while open and never moved while
 * references are held.
 *
 * So far the fields the storage, heap and index layers use: the file node
 * and its storage handle, the insertion target block, the reference count,
 * the temporary flag, the creating subtransaction, the fixed part of the
 * zq_class row (relname first), the row descriptor, the lock identity, the
 * index part and the statistics entry.  Redo-time records (xlogutils.h)
 * fill only the storage fields and the class row's name.
 *
 * The index part (null in any other relation) is filled by
 * RelationInitIndexAccessInfo: the zq_index row, the access method's zq_am
 * row, and per index column the strategy operators and support procedures
 * of its operator class, column-major: entry [column * count + number - 1].
 * The index interface looks the method's procedures (amInfo) and the
 * support procedures (supportInfo) up on first use, in indexContext.
 */
#ifndef ZQ_CATALOG_REL_H
#define ZQ_CATALOG_REL_H

#include "server/access/common/tupdesc.h"
#include "server/catalog/catalog_structs.h"
#include "server/foundation/fmgr.h"
#include "server/storage/block.h"
#include "server/storage/lmgr/lmgr.h"
#include "server/storage/relfilenode.h"
#include "server/storage/smgr/smgr.h"

struct TabStatEntry;

typedef struct RelationData {
    RelFileNode node;             /* the relation's files */
    SMgrRelation smgr;            /* open storage handle, or null */
    BlockNumber targetBlock;      /* where the next insertion is tried */
    int32 refCount;               /* references held */
    bool isTemp;                  /* temporary: pages live in local buffers */
    bool isNailed;                /* never removed from the cache */
    SubTransactionId createSubid; /* (sub)transaction that created it, else 0 */
    FormData_zq_class *classRow;  /* its zq_class row (relname first) */
    TupleDesc tupleDesc;          /* its columns */
    Oid relId;                    /* the relation's OID */
    LockInfoData lockInfo;        /* lock identity (database 0 when shared) */
    /* Index only. */
    FormData_zq_index *indexRow;      /* fixed part of the zq_index row, in indexTuple */
    struct HeapTupleData *indexTuple; /* copy of the whole zq_index row */
    oidvector *indexClasses;          /* indclass, inside indexTuple */
    FormData_zq_am *accessMethod;     /* copy of the method's zq_am row */
    MemoryContext indexContext;       /* holds the four arrays below */
    FmgrInfo *amInfo;                 /* the method's twelve procedures, looked up lazily */
    Oid *operators;                   /* columns x strategies, subtype 0; null without */
    RegProcedure *supportProcs;       /* columns x support numbers, subtype 0; null without */
    FmgrInfo *supportInfo;            /* parallel to supportProcs, looked up lazily */
    struct List *indexExprs;          /* prepared expressions, or null */
    struct List *indexPred;           /* prepared predicate, or null */
    struct TabStatEntry *statInfo;    /* pending statistics counters, or null */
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
