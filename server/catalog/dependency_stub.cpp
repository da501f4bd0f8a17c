/*
 * Least version of the dependency machinery until it exists: creators'
 * recording calls record nothing, and performDeletion drops the object
 * itself through its deletion routine, with what a relation owns (its
 * indexes, defaults, constraints and row type) since no dependency row
 * leads there yet; a rule is removed by the rewriter.  Nothing cascades to
 * other objects.
 */
#include "server/catalog/dependency.h"

#include "server/access/heap/heapam.h"
#include "server/access/index/genam.h"
#include "server/catalog/catalog_oids.h"
#include "server/catalog/heap.h"
#include "server/catalog/index.h"
#include "server/catalog/lsyscache.h"
#include "server/catalog/relcache.h"
#include "server/catalog/syscache.h"
#include "server/catalog/zq_constraint.h"
#include "server/catalog/zq_conversion.h"
#include "server/foundation/elog.h"
#include "server/nodes/list.h"
#include "server/rewrite/rewriteRemove.h"
#include "server/transam/xact.h"

namespace
{

/* The OIDs of the rows an index scan with one oid key finds. */
List *row_oids(Oid catalog, Oid index, AttrNumber keycol, Oid key)
{
    // The OIDs are gathered into a list and the scan is ended before the caller removes anything,
    // so the removal routines open the same catalog with no scan of this function still running.
    // No matching row gives NIL, over which the caller's loop does nothing.
    Relation rel = heap_open(catalog, AccessShareLock);
    ScanKeyData skey;
    ScanKeyInit(&skey, keycol, 3, F_OIDEQ, ObjectIdGetDatum(key));
    CatalogScanDescriptor scan = systable_beginscan(rel, index, true, SnapshotNow, 1, &skey);
    List *oids = NIL;
    HeapTuple tup;
    while (HeapTupleIsValid(tup = systable_getnext(scan)))
        oids = lappend_oid(oids, HeapTupleGetOid(tup));
    systable_endscan(scan);
    heap_close(rel, AccessShareLock);
    return oids;
}

// Deletes the zq_type row alone. The cached tuple is needed for its t_self, so it is released
// after the delete and before the catalog is closed.
void delete_type_row(Oid typid)
{
    Relation rel = heap_open(ZQ_TYPE_RELATION_ID, RowExclusiveLock);
    HeapTuple tup = SearchSysCache(CACHE_TYPE_BY_OID, ObjectIdGetDatum(typid), 0, 0, 0);
    if (!HeapTupleIsValid(tup))
        elog(ERROR, "cache lookup failed for type %u", typid);
    simple_heap_delete(rel, &tup->t_self);
    ReleaseSysCache(tup);
    heap_close(rel, RowExclusiveLock);
}

void drop_relation(Oid relid)
{
    // An index takes a path of its own: index_drop does the whole job, and the steps for defaults,
    // constraints and row type below are skipped.
    if (get_rel_relkind(relid) == 'i') {
        index_drop(relid);
        return;
    }
    // The index list and the row type's OID are read out while the relation is open, as the entry
    // is not used after the close. NoLock at the close keeps the exclusive lock for the steps that
    // follow.
    Relation rel = heap_open(relid, AccessExclusiveLock);
    List *indexes = RelationGetIndexList(rel);
    Oid reltype = rel->classRow->reltype;
    heap_close(rel, NoLock);
    ListCell *lc;
    foreach (lc, indexes)
        index_drop(lfirst_oid(lc));
    // Defaults go while the relation still exists, because RemoveAttrDefaultById opens it and
    // updates the column's zq_attribute row.
    foreach (lc, row_oids(ZQ_ATTRDEF_RELATION_ID, ZQ_ATTRDEF_ADRELID_ADNUM_INDEX_ID,
                          Anum_zq_attrdef_adrelid, relid))
        RemoveAttrDefaultById(lfirst_oid(lc));
    foreach (lc, row_oids(ZQ_CONSTRAINT_RELATION_ID, ZQ_CONSTRAINT_CONRELID_INDEX_ID,
                          Anum_zq_constraint_conrelid, relid))
        RemoveConstraintById(lfirst_oid(lc));
    // Makes the changes made so far visible, so that heap_drop_with_catalog finds the current
    // versions of the column rows and the zq_class row.
    CommandCounterIncrement();
    heap_drop_with_catalog(relid);
    // The OID was saved before the zq_class row holding it was deleted; an invalid one means there
    // is no type row to remove.
    if (OidIsValid(reltype))
        delete_type_row(reltype);
}

} // namespace

void performDeletion(const ObjectAddress *object, DropBehavior)
{
    switch (object->classId) {
    case ZQ_CLASS_RELATION_ID:
        // For a relation the sub-id decides: {zq_class, 5000, 3} removes column 3 of relation
        // 5000, while {zq_class, 5000, 0} drops the relation itself.
        if (object->objectSubId != 0)
            RemoveAttributeById(object->objectId, (AttrNumber)object->objectSubId);
        else
            drop_relation(object->objectId);
        break;
    case ZQ_ATTRDEF_RELATION_ID:
        RemoveAttrDefaultById(object->objectId);
        break;
    case ZQ_CONSTRAINT_RELATION_ID:
        RemoveConstraintById(object->objectId);
        break;
    case ZQ_CONVERSION_RELATION_ID:
        RemoveConversionById(object->objectId);
        break;
    case ZQ_REWRITE_RELATION_ID:
        RemoveRewriteRuleById(object->objectId);
        break;
    default:
        ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                        errmsg("dropping objects of class %u is not available yet",
                               object->classId)));
    }
    // Lets the caller's next catalog reads see the deletion within the same transaction.
    CommandCounterIncrement();
}

void recordDependencyOn(const ObjectAddress *, const ObjectAddress *, DependencyType) {}

void recordMultipleDependencies(const ObjectAddress *, const ObjectAddress *, int,
                                DependencyType)
{
}

void recordDependencyOnExpr(const ObjectAddress *, Node *, List *, DependencyType) {}

void recordDependencyOnSingleRelExpr(const ObjectAddress *, Node *, Oid, DependencyType,
                                     DependencyType)
{
}

long deleteDependencyRecordsFor(Oid, Oid)
{
    return 0;
}
