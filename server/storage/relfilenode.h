/*
 * RelFileNode: the (tablespace, database, relation file node) triple that
 * names a relation's files.  The database is 0 for relations shared by all
 * databases.  Stored as three u32 in WAL records, buffer tags, fsync
 * requests and the free space map's cache file, and hashed bytewise, so the
 * struct has no padding.
 */
#ifndef ZQ_STORAGE_RELFILENODE_H
#define ZQ_STORAGE_RELFILENODE_H

#include "server/foundation/c.h"

typedef struct RelFileNode {
    Oid spcNode; /* tablespace */
    Oid dbNode;  /* database */
    Oid relNode; /* relation file node */
} RelFileNode;

static_assert(sizeof(RelFileNode) == 12);

static inline bool RelFileNodeEquals(const RelFileNode &a, const RelFileNode &b)
{
    return a.relNode == b.relNode && a.dbNode == b.dbNode && a.spcNode == b.spcNode;
}

#endif
