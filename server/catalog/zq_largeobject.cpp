/*
 * zq_largeobject rows (see zq_largeobject.h).  Pages after the first are
 * written by the large-object storage code; here an object is created,
 * dropped and looked for through the (loid, pageno) index.
 */
#include "server/catalog/zq_largeobject.h"

#include "server/access/heap/heapam.h"
#include "server/access/index/genam.h"
#include "server/catalog/catalog_oids.h"
#include "server/catalog/indexing.h"
#include "server/foundation/elog.h"
#include "server/foundation/fmgrprotos.h"

namespace
{

/* Calls fn on the object's rows visible under the snapshot until it
 * returns false; the number of rows it was called on. */
template <typename Fn> int for_each_page(Oid loid, LockMode lockmode, Snapshot snapshot, Fn fn)
{
    Relation rel = heap_open(ZQ_LARGEOBJECT_RELATION_ID, lockmode);
    ScanKeyData skey;
    ScanKeyInit(&skey, Anum_zq_largeobject_loid, 3, F_OIDEQ, ObjectIdGetDatum(loid));
    CatalogScanDescriptor scan = systable_beginscan(rel, ZQ_LARGEOBJECT_LOID_PN_INDEX_ID, true,
                                                    snapshot, 1, &skey);
    int n = 0;
    HeapTuple tup;
    while (HeapTupleIsValid(tup = systable_getnext(scan))) {
        n++;
        if (!fn(rel, tup))
            break;
    }
    systable_endscan(scan);
    heap_close(rel, lockmode);
    return n;
}

} // namespace

void LargeObjectCreate(Oid loid)
{
    Datum values[Natts_zq_largeobject];
    bool nulls[Natts_zq_largeobject] = {};
    values[Anum_zq_largeobject_loid - 1] = ObjectIdGetDatum(loid);
    values[Anum_zq_largeobject_lopageno - 1] = Int32GetDatum(0);
    values[Anum_zq_largeobject_lodata - 1] = DirectFunctionCall1(byteain, CStringGetDatum(""));
    Relation rel = heap_open(ZQ_LARGEOBJECT_RELATION_ID, RowExclusiveLock);
    HeapTuple tup = heap_form_tuple(RelationGetDescr(rel), values, nulls);
    simple_heap_insert(rel, tup);
    CatalogUpdateIndexes(rel, tup);
    heap_freetuple(tup);
    heap_close(rel, RowExclusiveLock);
}

void LargeObjectDrop(Oid loid)
{
    int found = for_each_page(loid, RowExclusiveLock, SnapshotNow, [](Relation rel, HeapTuple tup) {
        simple_heap_delete(rel, &tup->t_self);
        return true;
    });
    if (found == 0)
        ereport(ERROR, (errcode(ERRCODE_UNDEFINED_OBJECT),
                        errmsg("large object %u does not exist", loid)));
}

bool LargeObjectExists(Oid loid, Snapshot snapshot)
{
    /* The first row found is enough. */
    return for_each_page(loid, AccessShareLock, snapshot,
                         [](Relation, HeapTuple) { return false; }) > 0;
}
