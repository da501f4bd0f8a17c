/*
 * Least version of catalog index maintenance until index creation exists:
 * catalogs have no indexes yet, so there are no entries to add.
 */
#include "server/catalog/indexing.h"

CatalogIndexState CatalogOpenIndexes(Relation heapRel)
{
    auto *indstate = (CatalogIndexState)palloc0(sizeof(CatalogIndexStateData));
    indstate->heapRelation = heapRel;
    return indstate;
}

void CatalogCloseIndexes(CatalogIndexState indstate)
{
    pfree(indstate);
}

void CatalogIndexInsert(CatalogIndexState, HeapTuple) {}

void CatalogUpdateIndexes(Relation, HeapTuple) {}
