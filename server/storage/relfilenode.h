/*
 * The name of a relation's files: tablespace, database and relation file
 * node, each an OID.  Stored as 12 bytes in WAL records and buffer tags.
 */
#ifndef ZQ_STORAGE_RELFILENODE_H
#define ZQ_STORAGE_RELFILENODE_H

#include "server/foundation/c.h"

typedef struct RelFileNode {
    Oid spcNode; /* tablespace */
    Oid dbNode;  /* database (0 for a relation shared by all databases) */
    Oid relNode; /* relation file node */
} RelFileNode;

static_assert(sizeof(RelFileNode) == 12);

static inline bool RelFileNodeEquals(const RelFileNode &a, const RelFileNode &b)
{
    return a.relNode == b.relNode && a.dbNode == b.dbNode && a.spcNode == b.spcNode;
}

#endif
