/*
 * Index entries of catalog rows: every writer of a catalog row adds the
 * row's entries to the catalog's indexes after each insert or update.
 * Least version in indexing_stub.cpp until index creation exists.
 */
#ifndef ZQ_CATALOG_INDEXING_H
#define ZQ_CATALOG_INDEXING_H

#include "server/access/common/heaptuple.h"
#include "server/catalog/rel.h"

/* Adds the row's entries to every index of the catalog. */
void CatalogUpdateIndexes(Relation heapRel, HeapTuple heapTuple);

#endif
