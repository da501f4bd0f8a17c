/*
 * Relation file paths and the choice of new OIDs and relfilenodes.
 *
 * Paths are relative to the data directory (the process's working
 * directory).  A new OID comes from the shared counter, which every process
 * draws from and which never hands a value out twice until it wraps; after a
 * wrap values repeat, so a catalog with a unique index on its oid column is
 * probed (under the dirty snapshot, so that rows of transactions still in
 * progress count) and a taken value is skipped.  A new relfilenode must also
 * name no existing file: the candidate's file is probed, and only "no such
 * file" makes it free; any other failure to open (permissions, I/O) skips
 * the number, so a file that exists is never handed out again.
 */
#include "server/catalog/catalog.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

#include "server/access/index/genam.h"
#include "server/catalog/catalog_ids.h"
#include "server/catalog/catalog_oids.h"
#include "server/catalog/relcache.h"
#include "server/catalog/syscache.h"
#include "server/foundation/elog.h"
#include "server/foundation/miscadmin.h"
#include "server/foundation/palloc.h"
#include "server/storage/file/fd.h"
#include "server/transam/varsup.h"

/* The widest path of each form, terminator included: ten digits a number. */
constexpr size_t kGlobalPathLen = 18;   /* "global/%u" */
constexpr size_t kDefaultPathLen = 27;  /* "base/%u/%u" */
constexpr size_t kTblspcPathLen = 43;   /* "zq_tblspc/%u/%u/%u" */
constexpr size_t kGlobalDirLen = 7;     /* "global" */
constexpr size_t kDefaultDirLen = 16;   /* "base/%u" */
constexpr size_t kTblspcDirLen = 32;    /* "zq_tblspc/%u/%u" */

namespace
{

/* Formats into a new buffer of exactly the form's widest size. */
template <typename... Args> char *format_path(size_t size, const char *fmt, Args... args)
{
    char *path = (char *)palloc(size);
    int len = snprintf(path, size, fmt, args...);
    Assert(len >= 0 && size_t(len) < size);
    (void)len;
    return path;
}

int default_probe(const char *path)
{
    return BasicOpenFile(path, O_RDONLY, 0600);
}

} // namespace

RelFileNodeProbe relfilenode_probe = default_probe;

char *relpath(RelFileNode rnode)
{
    /* A global-tablespace file belongs to no database: its number is not
     * part of the path. */
    if (rnode.spcNode == GLOBALTABLESPACE_OID)
        return format_path(kGlobalPathLen, "global/%u", rnode.relNode);
    if (rnode.spcNode == DEFAULTTABLESPACE_OID)
        return format_path(kDefaultPathLen, "base/%u/%u", rnode.dbNode, rnode.relNode);
    return format_path(kTblspcPathLen, "zq_tblspc/%u/%u/%u", rnode.spcNode, rnode.dbNode,
                       rnode.relNode);
}

char *GetDatabasePath(Oid dbNode, Oid spcNode)
{
    if (spcNode == GLOBALTABLESPACE_OID)
        return format_path(kGlobalDirLen, "global");
    if (spcNode == DEFAULTTABLESPACE_OID)
        return format_path(kDefaultDirLen, "base/%u", dbNode);
    return format_path(kTblspcDirLen, "zq_tblspc/%u/%u", spcNode, dbNode);
}

Oid GetNewOid(struct RelationData *relation)
{
    /* Bootstrap mode has no indexes yet; a process without catalog caches
     * (tests of the access methods) has no catalogs to look in. */
    if (IsBootstrapProcessingMode() || !CacheInitialized)
        return GetNewObjectId();
    Oid oidIndex = RelationGetOidIndex(relation);
    if (!OidIsValid(oidIndex)) {
        if (IsSystemRelation(relation))
            elog(WARNING, "generating possibly-non-unique OID for \"%s\"",
                 RelationGetRelationName(relation));
        return GetNewObjectId();
    }
    Relation index = index_open(oidIndex);
    Oid newOid = GetNewOidWithIndex(relation, index);
    index_close(index);
    return newOid;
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

Oid GetNewRelFileNode(Oid reltablespace, bool relisshared, struct RelationData *zq_class)
{
    RelFileNode rnode;
    rnode.spcNode = OidIsValid(reltablespace) ? reltablespace : MyDatabaseTableSpace;
    rnode.dbNode = relisshared ? InvalidOid : MyDatabaseId;
    for (;;) {
        rnode.relNode = zq_class != nullptr ? GetNewOid(zq_class) : GetNewObjectId();
        char *path = relpath(rnode);
        errno = 0;
        int fd = relfilenode_probe(path);
        int err = errno;
        pfree(path);
        if (fd >= 0) {
            close(fd);
            continue;
        }
        /* Only a missing file makes the number free. */
        if (err == ENOENT)
            return rnode.relNode;
    }
}
