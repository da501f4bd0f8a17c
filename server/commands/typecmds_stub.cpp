/*
 * Least version of the type commands: removing a type removes its zq_type row, nothing else; a type's owner
 * and schema change with its zq_type row, its owner and
 * schema dependencies and (for the schema) its array type.
 */
#include "server/commands/typecmds.h"

#include "server/access/heap/heapam.h"
#include "server/catalog/catalog_ids.h"
#include "server/catalog/catalog_oids.h"
#include "server/catalog/dependency.h"
#include "server/catalog/indexing.h"
#include "server/catalog/lsyscache.h"
#include "server/catalog/syscache.h"
#include "server/foundation/elog.h"
#include "server/nodes/list.h"

namespace
{

/* A writable copy of the type's row. */
HeapTuple type_row_copy(Oid typeOid)
{
    HeapTuple tup = SearchSysCacheCopy(CACHE_TYPE_BY_OID, ObjectIdGetDatum(typeOid), 0, 0, 0);
    if (!HeapTupleIsValid(tup))
        elog(ERROR, "cache lookup failed for type %u", typeOid);
    return tup;
}

void update_type_row(Relation rel, HeapTuple tup)
{
    simple_heap_update(rel, &tup->t_self, tup);
    CatalogUpdateIndexes(rel, tup);
    heap_freetuple(tup);
}

} // namespace

void RemoveTypeById(Oid typeOid)
{
    deleteCatalogRowById(ZQ_TYPE_RELATION_ID, typeOid);
}

void AlterTypeOwnerInternal(Oid typeOid, Oid newOwnerId)
{
    Relation rel = heap_open(ZQ_TYPE_RELATION_ID, RowExclusiveLock);
    HeapTuple tup = type_row_copy(typeOid);
    ((Form_zq_type)GETSTRUCT(tup))->typowner = newOwnerId;
    update_type_row(rel, tup);
    changeDependencyOnOwner(ZQ_TYPE_RELATION_ID, typeOid, newOwnerId);
    heap_close(rel, RowExclusiveLock);
}

void AlterTypeNamespaceInternal(Oid typeOid, Oid nspOid, bool errorOnTableType)
{
    Relation rel = heap_open(ZQ_TYPE_RELATION_ID, RowExclusiveLock);
    HeapTuple tup = type_row_copy(typeOid);
    auto *typform = (Form_zq_type)GETSTRUCT(tup);
    Oid oldNspOid = typform->typnamespace;
    if (SearchSysCacheExists(CACHE_TYPE_BY_NAME_NSP, NameGetDatum(&typform->typname),
                             ObjectIdGetDatum(nspOid), 0, 0))
        ereport(ERROR, (errcode(ERRCODE_DUPLICATE_OBJECT),
                        errmsg("type \"%s\" already exists in schema \"%s\"",
                               NameStr(typform->typname), get_namespace_name(nspOid))));
    if (errorOnTableType && typform->typtype == 'c' &&
        get_rel_relkind(typform->typrelid) != 'c')
        ereport(ERROR, (errcode(ERRCODE_WRONG_OBJECT_TYPE),
                        errmsg("%s is a table's row type", NameStr(typform->typname))));
    /* A relation's row type has no schema dependency of its own. */
    bool hasSchemaDependency = !OidIsValid(typform->typrelid);
    typform->typnamespace = nspOid;
    update_type_row(rel, tup);
    heap_close(rel, RowExclusiveLock);
    if (hasSchemaDependency &&
        changeDependencyFor(ZQ_TYPE_RELATION_ID, typeOid, ZQ_NAMESPACE_RELATION_ID, oldNspOid,
                            nspOid) != 1)
        elog(ERROR, "failed to change schema dependency for type %u", typeOid);
    Oid arrayOid = get_array_type(typeOid);
    if (OidIsValid(arrayOid))
        AlterTypeNamespaceInternal(arrayOid, nspOid, false);
}
