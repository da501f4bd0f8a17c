/*
 * Writing zq_depend: one row per edge from a dependent object to an
 * object it needs, recorded when the dependent is made.  Edges to pinned
 * objects (those with a 'p' row, made by set-up for everything bootstrap
 * created) are never stored: such objects can never be dropped, so the
 * edge would say nothing.  Nothing is recorded in bootstrap mode.
 */
#include "server/access/heap/heapam.h"
#include "server/access/index/genam.h"
#include "server/catalog/catalog_oids.h"
#include "server/catalog/catalog_structs.h"
#include "server/catalog/dependency.h"
#include "server/catalog/indexing.h"
#include "server/catalog/syscache.h"
#include "server/foundation/elog.h"
#include "server/foundation/miscadmin.h"
#include "server/foundation/palloc.h"
#include "server/transam/snapshot.h"

namespace
{
// Keeps the dependency edges between catalog objects. The functions that touch edges open
// zq_depend themselves and search it through BeginDependScan, by dependent or by referenced
// object. PinnedIn is the shared test that decides whether an edge is stored, rewritten or
// dropped, and the writers must keep its assumption true: a pinned object has no ordinary edges
// pointing at it. Locks are released at the closing heap_close with the same mode they were taken
// in.
constexpr StrategyNumber kEqual = 3;
}

/* Scans zq_depend for the rows whose dependent (ZQ_DEPEND_DEPENDER_INDEX_ID)
 * or referenced object (ZQ_DEPEND_REFERENCE_INDEX_ID) is (classId,
 * objectId); the caller ends the scan. */
CatalogScanDescriptor zq_depend::BeginDependScan(Relation depRel, Oid indexId, Oid classId,
                                                 Oid objectId)
{
    // The index chosen also decides which pair of columns the keys apply to; the two must agree,
    // since the keys are matched against that index's columns.
    bool byDepender = indexId == ZQ_DEPEND_DEPENDER_INDEX_ID;
    /* The scan rewrites its keys in place and scans nest: keys of their
     * own. */
    ScanKeyData *key = palloc_array<ScanKeyData>(2);
    ScanKeyInit(&key[0], byDepender ? Anum_zq_depend_classid : Anum_zq_depend_refclassid, kEqual,
                F_OIDEQ, ObjectIdGetDatum(classId));
    ScanKeyInit(&key[1], byDepender ? Anum_zq_depend_objid : Anum_zq_depend_refobjid, kEqual,
                F_OIDEQ, ObjectIdGetDatum(objectId));
    // The sub-object number is not a key, so edges of an object's columns come back together with
    // those of the whole object.
    return systable_beginscan(depRel, indexId, true, SnapshotNow, 2, key);
}

namespace
{
using zq_depend::BeginDependScan;

// Takes the open relation so that writers can test many objects under the lock they already hold.
bool PinnedIn(Relation depRel, const ObjectAddress *object)
{
    CatalogScanDescriptor scan = BeginDependScan(depRel, ZQ_DEPEND_REFERENCE_INDEX_ID,
                                                 object->classId, object->objectId);
    HeapTuple tup = systable_getnext(scan);
    // Looking at the first row is enough: ordinary edges to a pinned object are not stored, so its
    // 'p' row does not hide behind others. No row at all means not pinned.
    bool pinned = HeapTupleIsValid(tup) &&
                  ((Form_zq_depend)GETSTRUCT(tup))->deptype == DEPENDENCY_PIN;
    systable_endscan(scan);
    return pinned;
}

} // namespace

void recordDependencyOn(const ObjectAddress *depender, const ObjectAddress *referenced,
                        DependencyType behavior)
{
    recordMultipleDependencies(depender, referenced, 1, behavior);
}

// Writes one row per element of the referenced array, all with the same dependent and type.
// Repeated elements are not merged: the same unpinned object given twice yields two rows.
void recordMultipleDependencies(const ObjectAddress *depender, const ObjectAddress *referenced,
                                int nreferenced, DependencyType behavior)
{
    if (nreferenced <= 0 || IsBootstrapProcessingMode())
        return;
    Relation depRel = heap_open(ZQ_DEPEND_RELATION_ID, RowExclusiveLock);
    Datum values[Natts_zq_depend];
    char nulls[Natts_zq_depend];
    // heap_formtuple takes character flags, where a blank means not null, unlike the bool array of
    // heap_form_tuple.
    memset(nulls, ' ', sizeof(nulls));
    for (int i = 0; i < nreferenced; i++, referenced++) {
        if (PinnedIn(depRel, referenced))
            continue;
        values[Anum_zq_depend_classid - 1] = ObjectIdGetDatum(depender->classId);
        values[Anum_zq_depend_objid - 1] = ObjectIdGetDatum(depender->objectId);
        values[Anum_zq_depend_objsubid - 1] = Int32GetDatum(depender->objectSubId);
        values[Anum_zq_depend_refclassid - 1] = ObjectIdGetDatum(referenced->classId);
        values[Anum_zq_depend_refobjid - 1] = ObjectIdGetDatum(referenced->objectId);
        values[Anum_zq_depend_refobjsubid - 1] = Int32GetDatum(referenced->objectSubId);
        values[Anum_zq_depend_deptype - 1] = CharGetDatum((char)behavior);
        HeapTuple tup = heap_formtuple(RelationGetDescr(depRel), values, nulls);
        simple_heap_insert(depRel, tup);
        CatalogUpdateIndexes(depRel, tup);
        heap_freetuple(tup);
    }
    heap_close(depRel, RowExclusiveLock);
}

// Removes the edges going out from the object, including those of its columns, and leaves the
// edges pointing at it. Code that redefines an object calls this before recording its edges anew.
// Returns the number of rows deleted, 0 when there were none.
long deleteDependencyRecordsFor(Oid classId, Oid objectId)
{
    long count = 0;
    Relation depRel = heap_open(ZQ_DEPEND_RELATION_ID, RowExclusiveLock);
    CatalogScanDescriptor scan =
        BeginDependScan(depRel, ZQ_DEPEND_DEPENDER_INDEX_ID, classId, objectId);
    HeapTuple tup;
    while (HeapTupleIsValid(tup = systable_getnext(scan))) {
        simple_heap_delete(depRel, &tup->t_self);
        count++;
    }
    systable_endscan(scan);
    heap_close(depRel, RowExclusiveLock);
    return count;
}

long changeDependencyFor(Oid classId, Oid objectId, Oid refClassId, Oid oldRefObjectId,
                         Oid newRefObjectId)
{
    Relation depRel = heap_open(ZQ_DEPEND_RELATION_ID, RowExclusiveLock);
    ObjectAddress objAddr = {refClassId, oldRefObjectId, 0};
    // An edge to a pinned object was never stored, so there would be no row to change; this raises
    // an error instead of returning 0.
    if (PinnedIn(depRel, &objAddr))
        ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                        errmsg("cannot remove dependency on %s because it is a system object",
                               getObjectDescription(&objAddr))));
    objAddr.objectId = newRefObjectId;
    // Tested once before the loop, as it decides the same way for every matching row. If the new
    // object is pinned, the edge is deleted rather than redirected, which keeps pinned objects
    // free of ordinary edges.
    bool newIsPinned = PinnedIn(depRel, &objAddr);

    long count = 0;
    CatalogScanDescriptor scan =
        BeginDependScan(depRel, ZQ_DEPEND_DEPENDER_INDEX_ID, classId, objectId);
    HeapTuple tup;
    while (HeapTupleIsValid(tup = systable_getnext(scan))) {
        auto *depform = (Form_zq_depend)GETSTRUCT(tup);
        // The index finds rows by dependent alone, so the referenced side is filtered here.
        // refobjsubid is not compared: edges to columns of the old object are redirected too and
        // keep their column number.
        if (depform->refclassid != refClassId || depform->refobjid != oldRefObjectId)
            continue;
        if (newIsPinned) {
            simple_heap_delete(depRel, &tup->t_self);
        } else {
            // The scan's tuple must not be altered in place. The copy keeps the original's t_self,
            // which tells the update which row to replace.
            HeapTuple copy = heap_copytuple(tup);
            ((Form_zq_depend)GETSTRUCT(copy))->refobjid = newRefObjectId;
            simple_heap_update(depRel, &copy->t_self, copy);
            CatalogUpdateIndexes(depRel, copy);
            heap_freetuple(copy);
        }
        // Deleted and redirected edges both count, so the result is the number of edges that
        // matched.
        count++;
    }
    systable_endscan(scan);
    heap_close(depRel, RowExclusiveLock);
    return count;
}

bool isObjectPinned(const ObjectAddress *object)
{
    Relation depRel = heap_open(ZQ_DEPEND_RELATION_ID, AccessShareLock);
    bool pinned = PinnedIn(depRel, object);
    heap_close(depRel, AccessShareLock);
    return pinned;
}
