/*
 * Index scan descriptors as the access methods make them, and catalog
 * scans that read a system catalog through one of its indexes or, when
 * that is not allowed, through a heap scan.
 *
 * A descriptor starts unpositioned (invalid index tids, no current row, no
 * buffer) with SnapshotNow; the method's rescan runs once inside
 * RelationGetIndexScan, with the method's private state still null, so
 * that the method can make that state there.
 */
#include "server/access/heap/heapam.h"
#include "server/access/index/genam.h"
#include "server/catalog/index.h"
#include "server/foundation/miscadmin.h"

IndexScanDescriptor RelationGetIndexScan(Relation indexRelation, int nkeys, ScanKey key)
{
    auto *scan = (IndexScanDescriptor)palloc0(sizeof(IndexScanDescData));
    scan->heapRelation = nullptr;
    scan->indexRelation = indexRelation;
    scan->xs_snapshot = SnapshotNow;
    scan->numberOfKeys = nkeys;
    scan->keyData = nkeys > 0 ? palloc_array(ScanKeyData, nkeys) : nullptr;
    scan->is_multiscan = false;
    scan->kill_prior_tuple = false;
    scan->ignore_killed_tuples = true;
    scan->keys_are_unique = false;
    scan->got_tuple = false;
    scan->opaque = nullptr;
    ItemPointerSetInvalid(&scan->currentItemData);
    ItemPointerSetInvalid(&scan->currentMarkData);
    ItemPointerSetInvalid(&scan->xs_ctup.t_self);
    scan->xs_ctup.t_data = nullptr;
    scan->xs_cbuf = InvalidBuffer;
    scan->xs_vblock = InvalidBlockNumber;
    scan->xs_vruns = 0;
    scan->unique_tuple_pos = 0;
    scan->unique_tuple_mark = 0;
    scan->xs_pgstat_info = indexRelation->statInfo;

    index_rescan(scan, key);
    return scan;
}

void IndexScanEnd(IndexScanDescriptor scan)
{
    if (scan->keyData != nullptr)
        pfree(scan->keyData);
    pfree(scan);
}

/* ---- Catalog scans ---- */

CatalogScanDescriptor systable_beginscan(Relation heapRelation, Oid indexId, bool indexOK,
                                         Snapshot snapshot, int nkeys, ScanKey key)
{
    auto *sysscan = (CatalogScanDescriptor)palloc(sizeof(CatalogScanDescData));
    sysscan->heap_rel = heapRelation;
    sysscan->irel = nullptr;
    sysscan->scan = nullptr;
    sysscan->iscan = nullptr;

    if (indexOK && !IsIgnoringSystemIndexes() && !ReindexIsProcessingIndex(indexId)) {
        Relation irel = index_open(indexId);
        /* The keys name the index's leading columns in order. */
        for (int i = 0; i < nkeys; i++)
            key[i].sk_attno = (AttrNumber)(i + 1);
        sysscan->irel = irel;
        sysscan->iscan = index_beginscan(heapRelation, irel, snapshot, nkeys, key);
    } else {
        sysscan->scan = heap_beginscan(heapRelation, snapshot, nkeys, key);
    }
    return sysscan;
}

HeapTuple systable_getnext(CatalogScanDescriptor sysscan)
{
    if (sysscan->irel != nullptr)
        return index_getnext(sysscan->iscan, ForwardScanDirection);
    return heap_getnext(sysscan->scan, ForwardScanDirection);
}

void systable_endscan(CatalogScanDescriptor sysscan)
{
    if (sysscan->irel != nullptr) {
        index_endscan(sysscan->iscan);
        index_close(sysscan->irel);
    } else {
        heap_endscan(sysscan->scan);
    }
    pfree(sysscan);
}
