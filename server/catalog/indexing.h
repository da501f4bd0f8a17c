/*
 * Keeping a catalog's own indexes in step with its rows (indexing.cpp).
 * Every writer of catalog rows calls CatalogUpdateIndexes after each
 * simple_heap_insert or simple_heap_update, or, for many rows, opens the
 * indexes once with CatalogOpenIndexes, inserts each row's entries with
 * CatalogIndexInsert and closes them with CatalogCloseIndexes.  Catalog
 * indexes have plain key columns only, so no expression is evaluated here.
 */
#ifndef ZQ_CATALOG_INDEXING_H
#define ZQ_CATALOG_INDEXING_H

#include "server/access/common/heaptuple.h"
#include "server/catalog/rel.h"
#include "server/nodes/nodestructs.h"

/* The open indexes of one catalog and their key descriptions. */
typedef struct CatalogIndexStateData {
    Relation heapRelation;
    int numIndices;
    Relation *indexDescs;
    IndexInfo **indexInfos;
} CatalogIndexStateData;
typedef CatalogIndexStateData *CatalogIndexState;

CatalogIndexState CatalogOpenIndexes(Relation heapRel);
void CatalogCloseIndexes(CatalogIndexState indstate);
/* The entries of a row just stored (its t_self set) in every index. */
void CatalogIndexInsert(CatalogIndexState indstate, HeapTuple heapTuple);
/* Open, insert, close: for a single row. */
void CatalogUpdateIndexes(Relation heapRel, HeapTuple heapTuple);

#endif
