/*
 * Index entries of catalog rows (see indexing.h).  The state holds each
 * index open (with its own reference) from CatalogOpenIndexes to
 * CatalogCloseIndexes; a catalog without indexes (or a process that ignores
 * system indexes while it has none built, as bootstrap mode does before the
 * build) gets an empty state and CatalogIndexInsert does nothing.
 */
#include "server/catalog/indexing.h"

#include "server/access/common/indextuple.h"
#include "server/access/index/genam.h"
#include "server/catalog/index.h"
#include "server/catalog/relcache.h"
#include "server/foundation/miscadmin.h"
#include "server/nodes/list.h"

CatalogIndexState CatalogOpenIndexes(Relation heapRel)
{
    auto *state = (CatalogIndexState)palloc0(sizeof(CatalogIndexStateData));
    state->heapRelation = heapRel;
    /* Bootstrap mode builds every catalog index after the load. */
    if (IsBootstrapProcessingMode() || !heapRel->classRow->relhasindex)
        return state;
    List *indexoids = RelationGetIndexList(heapRel);
    int n = list_length(indexoids);
    state->indexDescs = palloc_array(Relation, n > 0 ? n : 1);
    state->indexInfos = palloc_array(IndexInfo *, n > 0 ? n : 1);
    ListCell *lc;
    foreach (lc, indexoids) {
        Relation index = index_open(lfirst_oid(lc));
        state->indexDescs[state->numIndices] = index;
        state->indexInfos[state->numIndices] = BuildIndexInfo(index);
        state->numIndices++;
    }
    list_free(indexoids);
    return state;
}

void CatalogCloseIndexes(CatalogIndexState indstate)
{
    for (int i = 0; i < indstate->numIndices; i++)
        index_close(indstate->indexDescs[i]);
    if (indstate->indexDescs != nullptr) {
        pfree(indstate->indexDescs);
        pfree(indstate->indexInfos);
    }
    pfree(indstate);
}

void CatalogIndexInsert(CatalogIndexState indstate, HeapTuple heapTuple)
{
    TupleDesc heapDesc = RelationGetDescr(indstate->heapRelation);
    Datum values[INDEX_MAX_KEYS];
    bool isnull[INDEX_MAX_KEYS];
    for (int i = 0; i < indstate->numIndices; i++) {
        IndexInfo *ii = indstate->indexInfos[i];
        /* Catalog indexes have plain columns: no expression, no predicate. */
        Assert(ii->ii_Expressions == NIL && ii->ii_Predicate == NIL);
        for (int k = 0; k < ii->ii_NumIndexAttrs; k++)
            values[k] = heap_getattr(heapTuple, ii->ii_KeyAttrNumbers[k], heapDesc, &isnull[k]);
        index_insert(indstate->indexDescs[i], values, isnull, &heapTuple->t_self,
                     indstate->heapRelation, ii->ii_Unique);
    }
}

void CatalogUpdateIndexes(Relation heapRel, HeapTuple heapTuple)
{
    CatalogIndexState state = CatalogOpenIndexes(heapRel);
    CatalogIndexInsert(state, heapTuple);
    CatalogCloseIndexes(state);
}
