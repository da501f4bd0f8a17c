/*
 * The rules the definition commands share (see defrem_internal.h).
 *
 * Owner changes follow one rule set for every owned kind: a change to the
 * current owner is a no-op that checks nothing; any other change, unless
 * made by a superuser, needs the object's owner acting, membership in the
 * new owner role, and CREATE on the object's schema for the new owner.
 * The owner column, the access list (granted by the owner, so rewritten)
 * and the owner's shared dependency change together.
 */
#include "server/commands/defrem_internal.h"

#include "server/access/common/heaptuple.h"
#include "server/access/heap/heapam.h"
#include "server/catalog/dependency.h"
#include "server/catalog/lsyscache.h"
#include "server/catalog/namespace.h"
#include "server/catalog/syscache.h"
#include "server/commands/cmdsupport.h"
#include "server/foundation/elog.h"
#include "server/foundation/miscadmin.h"
#include "server/foundation/palloc.h"
#include "server/foundation/ps_status.h"
#include "server/types/acl.h"
#include "server/types/name.h"

namespace zq_defrem
{

Oid CreationNamespaceChecked(List *names, char **objname)
{
    Oid namespaceId = QualifiedNameGetCreationNamespace(names, objname);
    CheckNamespaceCreate(namespaceId, GetUserId());
    return namespaceId;
}

void CheckNamespaceCreate(Oid namespaceId, Oid roleid)
{
    AclResult aclresult = zq_namespace_aclcheck(namespaceId, roleid, ACL_CREATE);
    if (aclresult != ACLCHECK_OK)
        aclcheck_error(aclresult, ACL_KIND_NAMESPACE, get_namespace_name(namespaceId));
}

void ChangeOwner(Relation rel, HeapTuple tuple, const OwnedRow &row, Oid oldOwnerId, Oid newOwnerId)
{
    Assert(row.ownerAttnum > 0 && row.ownerAttnum <= RelationGetDescr(rel)->natts);
    if (oldOwnerId == newOwnerId)
        return;
    if (!superuser()) {
        if (oldOwnerId != GetUserId() && !has_privs_of_role(GetUserId(), oldOwnerId))
            aclcheck_error(ACLCHECK_NOT_OWNER, row.kind, row.name);
        check_is_member_of_role(GetUserId(), newOwnerId);
        if (OidIsValid(row.namespaceId))
            CheckNamespaceCreate(row.namespaceId, newOwnerId);
    }

    int natts = RelationGetDescr(rel)->natts;
    Datum *values = palloc0_array<Datum>(natts);
    bool *nulls = palloc0_array<bool>(natts);
    bool *replace = palloc0_array<bool>(natts);
    values[row.ownerAttnum - 1] = ObjectIdGetDatum(newOwnerId);
    replace[row.ownerAttnum - 1] = true;
    if (row.aclAttnum != 0) {
        bool isnull;
        Datum acl = heap_getattr(tuple, row.aclAttnum, RelationGetDescr(rel), &isnull);
        if (!isnull) {
            values[row.aclAttnum - 1] =
                PointerGetDatum(aclnewowner(DatumGetAclP(acl), oldOwnerId, newOwnerId));
            replace[row.aclAttnum - 1] = true;
        }
    }
    UpdateCatalogRow(rel, tuple, values, nulls, replace);
    changeDependencyOnOwner(row.classId, HeapTupleGetOid(tuple), newOwnerId);
}

void DeleteRowByOid(Oid catalogId, int cacheId, Oid objectId, const char *missingFmt)
{
    Relation rel = heap_open(catalogId, RowExclusiveLock);
    HeapTuple tup = SearchSysCache(cacheId, ObjectIdGetDatum(objectId), 0, 0, 0);
    if (!HeapTupleIsValid(tup))
        elog(ERROR, missingFmt, objectId);
    simple_heap_delete(rel, &tup->t_self);
    ReleaseSysCache(tup);
    heap_close(rel, RowExclusiveLock);
}

void ReplaceNameColumn(Relation rel, HeapTuple tuple, int attnum, const char *newname)
{
    int natts = RelationGetDescr(rel)->natts;
    Assert(attnum > 0 && attnum <= natts);
    Datum *values = palloc0_array<Datum>(natts);
    bool *nulls = palloc0_array<bool>(natts);
    bool *replace = palloc0_array<bool>(natts);
    NameData name;
    namestrcpy(&name, newname);
    values[attnum - 1] = NameGetDatum(&name);
    replace[attnum - 1] = true;
    UpdateCatalogRow(rel, tuple, values, nulls, replace);
}

} // namespace zq_defrem
