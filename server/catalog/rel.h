/*
 * The relation record: one per relation a process has open, kept by the
 * relation cache (relcache.h), referenced while open and never moved while
 * references are held.
 *
 * The record holds the relation's zq_class row (its 124-byte fixed part),
 * its row descriptor with defaults and check constraints, its rewrite rules
 * and triggers, the list of its indexes, the storage handle and lock
 * identity, and for an index the index part: the zq_index row, the access
 * method's zq_am row, and per index column the strategy operators and
 * support procedures of its operator class, column-major: entry
 * [column * count + number - 1].  The index interface looks the method's
 * procedures (amInfo) and the support procedures (supportInfo) up on first
 * use, in indexContext.  Redo-time records (xlogutils.h) fill only the
 * storage fields and the class row's name.
 *
 * When an invalidation rebuilds a referenced record, its descriptor and
 * rules keep their addresses unless their content changed (relcache.cpp).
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
struct TriggerDesc;
struct List;
struct Node;

/* One rewrite rule of a relation (a zq_rewrite row). */
typedef struct RewriteRule {
    Oid ruleId;           /* the row's oid */
    int event;            /* command type: 1 SELECT, 2 UPDATE, 3 INSERT, 4 DELETE */
    AttrNumber attrno;    /* -1: the whole relation */
    struct Node *qual;    /* qualification, or null */
    struct List *actions; /* list of Query */
    bool isInstead;
} RewriteRule;

/* The rules of a relation. */
typedef struct RuleLock {
    int numLocks;
    RewriteRule **rules;
} RuleLock;

/* indexListState */
#define INDEXLIST_UNKNOWN 0
#define INDEXLIST_VALID 1
#define INDEXLIST_FORCED 2

typedef struct RelationData {
    RelFileNode node;             /* the relation's files */
    SMgrRelation smgr;            /* open storage handle, or null */
    BlockNumber targetBlock;      /* where the next insertion is tried */
    int32 refCount;               /* references held */
    bool isTemp;                  /* temporary: pages live in local buffers */
    bool isNailed;                /* never removed from the cache */
    bool isValid;                 /* false: an index whose class row must be reloaded */
    char indexListState;          /* INDEXLIST_* */
    SubTransactionId createSubid; /* (sub)transaction that created it, else 0 */
    FormData_zq_class *classRow;  /* its zq_class row (relname first) */
    TupleDesc tupleDesc;          /* its columns */
    RuleLock *rules;              /* rewrite rules, or null */
    MemoryContext rulesContext;   /* holds rules, or null */
    struct TriggerDesc *triggers; /* triggers, or null */
    Oid relId;                    /* the relation's OID */
    struct List *indexList;       /* index OIDs, ascending (per indexListState) */
    Oid oidIndex;                 /* the unique index on the oid column, or 0 */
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

static inline Oid RelationGetNamespace(Relation relation)
{
    return relation->classRow->relnamespace;
}

static inline bool RelationIsValid(Relation relation)
{
    return relation != nullptr;
}

/* Opens the relation's storage handle if it has none; closing the handle
 * clears the field again. */
static inline void RelationOpenSmgr(Relation relation)
{
    if (relation->smgr == nullptr)
        smgrsetowner(&relation->smgr, smgropen(relation->node));
}

#endif
