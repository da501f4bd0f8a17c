/*
 * Least version of the generic index interface until the index methods
 * exist: catalog scans always read the heap (the keys keep their table
 * column numbers), and opening an index only checks that it is one.
 */
#include "server/access/index/genam.h"

#include "server/access/heap/heapam.h"
#include "server/foundation/elog.h"
#include "server/foundation/palloc.h"

CatalogScanDescriptor systable_beginscan(Relation heapRelation, Oid, bool, Snapshot snapshot,
                                         int nkeys, ScanKey key)
{
    auto *sysscan = (CatalogScanDescriptor)palloc0(sizeof(CatalogScanDescData));
    sysscan->heap_rel = heapRelation;
    sysscan->scan = heap_beginscan(heapRelation, snapshot, nkeys, key);
    return sysscan;
}

HeapTuple systable_getnext(CatalogScanDescriptor sysscan)
{
    return heap_getnext(sysscan->scan, ForwardScanDirection);
}

void systable_endscan(CatalogScanDescriptor sysscan)
{
    heap_endscan(sysscan->scan);
    pfree(sysscan);
}

Relation index_open(Oid relationId)
{
    Relation r = relation_open(relationId, NoLock);
    if (r->classRow->relkind != 'i')
        ereport(ERROR, (errcode(ERRCODE_WRONG_OBJECT_TYPE),
                        errmsg("\"%s\" is not an index", RelationGetRelationName(r))));
    return r;
}

void index_close(Relation relation)
{
    relation_close(relation, NoLock);
}
