/*
 * Where a relation's files live, relative to the data directory.
 */
#ifndef ZQ_CATALOG_CATALOG_H
#define ZQ_CATALOG_CATALOG_H

#include "server/storage/relfilenode.h"

/* A new path in the current memory context: "global/%u" for the global
 * tablespace, "base/%u/%u" for the default one, else
 * "zq_tblspc/%u/%u/%u".  Segments after the first append ".%u". */
char *relpath(RelFileNode rnode);

/* The directory of a database's files, new in the current memory
 * context: "global" for the global tablespace, "base/%u" for the default
 * one, else "zq_tblspc/%u/%u". */
char *GetDatabasePath(Oid dbNode, Oid spcNode);

struct RelationData;

/* A new OID for a row of the relation, not used by any of its rows. */
Oid GetNewOid(struct RelationData *relation);
/* A new OID that the relation's unique index on its first column (an oid)
 * does not hold yet, rows of running transactions included. */
Oid GetNewOidWithIndex(struct RelationData *relation, struct RelationData *indexRelation);

#endif
