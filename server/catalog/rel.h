/*
 * The relation record: what the storage layers use of a relation cache
 * entry.  So far a least version (the relation cache does not exist yet):
 * callers fill one in themselves with the file node, the temporary flag and
 * a class row that carries the relation's name.
 */
#ifndef ZQ_CATALOG_REL_H
#define ZQ_CATALOG_REL_H

#include "server/catalog/catalog_structs.h"
#include "server/storage/block.h"
#include "server/storage/relfilenode.h"
#include "server/storage/smgr/smgr.h"

typedef struct RelationData {
    RelFileNode node;            /* the relation's files */
    SMgrRelation smgr;           /* open storage handle, or null */
    BlockNumber targetBlock;     /* where the next insertion is tried */
    int32 refCount;              /* references held */
    bool isTemp;                 /* temporary: pages live in local buffers */
    FormData_zq_class *classRow; /* its zq_class row (relname first) */
    Oid relId;                   /* the relation's OID */
} RelationData;

typedef RelationData *Relation;

static inline const char *RelationGetRelationName(Relation relation)
{
    return NameStr(relation->classRow->relname);
}

/* Opens the relation's storage handle if it has none; closing the handle
 * clears the field again. */
static inline void RelationOpenSmgr(Relation relation)
{
    if (relation->smgr == nullptr)
        smgrsetowner(&relation->smgr, smgropen(relation->node));
}

#endif
