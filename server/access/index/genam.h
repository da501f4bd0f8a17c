/*
 * The generic index interface: what the catalog caches use of it so far,
 * catalog scans and opening an index.  Least version in genam_stub.cpp
 * until the index methods exist.
 *
 * Catalog scans (systable_*) use an index when the caller allows it and
 * fall back to a heap scan otherwise; they always read forward.
 */
#ifndef ZQ_ACCESS_INDEX_GENAM_H
#define ZQ_ACCESS_INDEX_GENAM_H

#include "server/access/common/heaptuple.h"
#include "server/access/common/scankey.h"
#include "server/catalog/rel.h"
#include "server/transam/snapshot.h"

struct HeapScanDescData;
typedef struct IndexScanDescData *IndexScanDescriptor;

/* A catalog scan: through an index, or through the heap. */
typedef struct CatalogScanDescData {
    Relation heap_rel;
    Relation irel;                 /* null when the heap is scanned */
    struct HeapScanDescData *scan; /* the heap scan, or null */
    IndexScanDescriptor iscan;     /* the index scan, or null */
} CatalogScanDescData;

typedef CatalogScanDescData *CatalogScanDescriptor;

/* The keys must name the index's leading columns in order when the index
 * is used; their column numbers are then rewritten in place. */
CatalogScanDescriptor systable_beginscan(Relation heapRelation, Oid indexId, bool indexOK,
                                         Snapshot snapshot, int nkeys, ScanKey key);
HeapTuple systable_getnext(CatalogScanDescriptor sysscan);
void systable_endscan(CatalogScanDescriptor sysscan);

/* ERROR 42809 "\"%s\" is not an index" for any other relation. */
Relation index_open(Oid relationId);
void index_close(Relation relation);

#endif
