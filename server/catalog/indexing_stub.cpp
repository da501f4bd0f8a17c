/*
 * Least version of catalog index maintenance until index creation exists:
 * clusters are made without catalog indexes, so there is nothing to
 * maintain; a catalog that has indexes is refused rather than left with
 * entries missing.
 */
#include "server/catalog/indexing.h"

#include "server/catalog/relcache.h"
#include "server/foundation/elog.h"
#include "server/nodes/list.h"

void CatalogUpdateIndexes(Relation heapRel, HeapTuple)
{
    List *indexes = RelationGetIndexList(heapRel);
    if (indexes != NIL)
        ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                        errmsg("index entries of catalog \"%s\" cannot be made yet",
                               RelationGetRelationName(heapRel))));
}
