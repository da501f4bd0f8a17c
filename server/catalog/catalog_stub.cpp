/*
 * Least version of the catalog path helpers until the catalog-row code
 * exists: relation and database paths, and new row OIDs straight from the
 * shared counter (without the check against the relation's oid index:
 * relations have none yet).  An OID checked against a given index is the
 * real thing.
 */
#include "server/catalog/catalog.h"

#include <cstdio>

#include "server/access/index/genam.h"
#include "server/catalog/catalog_oids.h"
#include "server/foundation/palloc.h"
#include "server/transam/varsup.h"

char *relpath(RelFileNode rnode)
{
    /* "zq_tblspc/" and three 10-digit numbers with their separators. */
    char path[64];
    if (rnode.spcNode == GLOBALTABLESPACE_OID) {
        /* Shared relations belong to no database. */
        Assert(rnode.dbNode == 0);
        snprintf(path, sizeof(path), "global/%u", rnode.relNode);
    } else if (rnode.spcNode == DEFAULTTABLESPACE_OID) {
        snprintf(path, sizeof(path), "base/%u/%u", rnode.dbNode, rnode.relNode);
    } else {
        snprintf(path, sizeof(path), "zq_tblspc/%u/%u/%u", rnode.spcNode, rnode.dbNode,
                 rnode.relNode);
    }
    return pstrdup(path);
}

char *GetDatabasePath(Oid dbNode, Oid spcNode)
{
    char path[64];
    if (spcNode == GLOBALTABLESPACE_OID) {
        /* Shared relations belong to no database. */
        Assert(dbNode == 0);
        snprintf(path, sizeof(path), "global");
    } else if (spcNode == DEFAULTTABLESPACE_OID) {
        snprintf(path, sizeof(path), "base/%u", dbNode);
    } else {
        snprintf(path, sizeof(path), "zq_tblspc/%u/%u", spcNode, dbNode);
    }
    return pstrdup(path);
}

Oid GetNewOid(struct RelationData *)
{
    return GetNewObjectId();
}

Oid GetNewOidWithIndex(struct RelationData *relation, struct RelationData *indexRelation)
{
    for (;;) {
        Oid newOid = GetNewObjectId();
        ScanKeyData key;
        ScanKeyInit(&key, 1, 3 /* = */, F_OIDEQ, ObjectIdGetDatum(newOid));
        /* The dirty snapshot also sees rows of transactions in progress. */
        IndexScanDescriptor scan = index_beginscan(relation, indexRelation, SnapshotDirty, 1, &key);
        bool taken = index_getnext(scan, ForwardScanDirection) != nullptr;
        index_endscan(scan);
        if (!taken)
            return newOid;
    }
}
