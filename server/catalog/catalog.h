/*
 * Where a relation's files live, relative to the data directory, and the
 * choice of new OIDs and relfilenodes (catalog.cpp).
 */
#ifndef ZQ_CATALOG_CATALOG_H
#define ZQ_CATALOG_CATALOG_H

#include "server/storage/relfilenode.h"

/* A new path in the current memory context: "global/%u" for the global
 * tablespace (the database number is ignored), "base/%u/%u" for the
 * default one, else "zq_tblspc/%u/%u/%u".  Segments after the first
 * append ".%u". */
char *relpath(RelFileNode rnode);

/* The directory of a database's files, new in the current memory
 * context: "global" for the global tablespace, "base/%u" for the default
 * one, else "zq_tblspc/%u/%u". */
char *GetDatabasePath(Oid dbNode, Oid spcNode);

struct RelationData;

/* A new OID for a row of the relation, not used by any of its rows when it
 * has an oid index (in bootstrap mode the counter's next value). */
Oid GetNewOid(struct RelationData *relation);
/* A new OID that the relation's unique index on its first column (an oid)
 * does not hold yet, rows of running transactions included. */
Oid GetNewOidWithIndex(struct RelationData *relation, struct RelationData *indexRelation);

/* A number for a new relation's file in the tablespace (0: the database's
 * default) that names no existing file; with zq_class given it is also
 * free as a zq_class row OID. */
Oid GetNewRelFileNode(Oid reltablespace, bool relisshared, struct RelationData *zq_class);

/* How GetNewRelFileNode probes a candidate's file: a descriptor, or -1
 * with errno set.  Tests replace it to inject failures. */
typedef int (*RelFileNodeProbe)(const char *path);
extern RelFileNodeProbe relfilenode_probe;

#endif
