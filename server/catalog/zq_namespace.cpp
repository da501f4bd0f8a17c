/*
 * zq_namespace rows: a new schema is its name, its owner and a null ACL
 * (the default privileges).
 */
#include "server/catalog/zq_namespace.h"

#include "server/access/heap/heapam.h"
#include "server/catalog/catalog_oids.h"
#include "server/catalog/dependency.h"
#include "server/catalog/indexing.h"
#include "server/catalog/syscache.h"
#include "server/foundation/elog.h"
#include "server/types/name.h"

// Creates a schema row after refusing a missing or already used name. The row is inserted and
// indexed under one lock, and the OID from the insert is then used to record the owner, so that
// step has to come last.
Oid NamespaceCreate(const char *nspName, Oid ownerId)
{
    if (nspName == nullptr)
        elog(ERROR, "no namespace name supplied");
    if (SearchSysCacheExists(CACHE_NSP_BY_NAME, CStringGetDatum(nspName), 0, 0, 0))
        ereport(ERROR, (errcode(ERRCODE_DUPLICATE_SCHEMA),
                        errmsg("schema \"%s\" already exists", nspName)));
    // values is uninitialised, and the ACL slot is left that way: its null flag tells
    // heap_form_tuple not to read it. The other columns need a value here.
    Datum values[Natts_zq_namespace];
    bool nulls[Natts_zq_namespace] = {};
    NameData nname;
    namestrcpy(&nname, nspName);
    values[Anum_zq_namespace_nspname - 1] = NameGetDatum(&nname);
    values[Anum_zq_namespace_nspowner - 1] = ObjectIdGetDatum(ownerId);
    nulls[Anum_zq_namespace_nspacl - 1] = true;

    Relation nspdesc = heap_open(ZQ_NAMESPACE_RELATION_ID, RowExclusiveLock);
    HeapTuple tup = heap_form_tuple(RelationGetDescr(nspdesc), values, nulls);
    Oid nspoid = simple_heap_insert(nspdesc, tup);
    CatalogUpdateIndexes(nspdesc, tup);
    heap_freetuple(tup);
    heap_close(nspdesc, RowExclusiveLock);
    recordDependencyOnOwner(ZQ_NAMESPACE_RELATION_ID, nspoid, ownerId);
    return nspoid;
}
