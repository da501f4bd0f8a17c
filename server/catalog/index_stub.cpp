/*
 * Least version of index building until index creation exists: indexes are
 * local relations whose creator hung their zq_index row in the relation
 * record, so their IndexInfo comes from there; the heap scan of a build
 * classifies every row version as the real one does but indexes plain
 * columns only (key expressions and predicates need the executor: refused);
 * the statistics at the end go to the relation records, since there is no
 * zq_class row to update; no index is ever being rebuilt.
 */
#include "server/catalog/index.h"

#include <utility>

#include "server/access/common/indextuple.h"
#include "server/access/heap/heapam.h"
#include "server/access/index/genam.h"
#include "server/catalog/catalog_ids.h"
#include "server/foundation/elog.h"
#include "server/foundation/miscadmin.h"
#include "server/storage/procarray.h"
#include "server/transam/xact.h"

IndexInfo *BuildIndexInfo(Relation index)
{
    FormData_zq_index *row = index->indexRow;
    int natts = row->indnatts;
    if (natts < 1 || natts > INDEX_MAX_KEYS)
        elog(ERROR, "invalid indnatts %d for index %u", natts, RelationGetRelid(index));
    IndexInfo *ii = makeNode(IndexInfo);
    ii->ii_NumIndexAttrs = natts;
    ii->ii_KeyAttrNumbers = palloc_array(AttrNumber, INDEX_MAX_KEYS);
    for (int i = 0; i < natts; i++)
        ii->ii_KeyAttrNumbers[i] = row->indkey.values[i];
    ii->ii_Unique = row->indisunique;
    return ii;
}

void index_build(Relation heapRelation, Relation indexRelation, IndexInfo *indexInfo)
{
    OidFunctionCall3(indexRelation->accessMethod->ambuild, PointerGetDatum(heapRelation),
                     PointerGetDatum(indexRelation), PointerGetDatum(indexInfo));
}

namespace
{

/* Whether to index a row version, and whether it is alive, by what VACUUM
 * would make of it; another transaction's insertion or deletion in
 * progress is an error unless the table is a system relation. */
bool classify_row(Relation heap, HeapTuple tuple, Buffer buffer, TransactionId oldestXmin,
                  bool *alive)
{
    bool system = IsSystemClass(heap->classRow);
    switch (HeapTupleSatisfiesVacuum(tuple->t_data, oldestXmin, buffer)) {
    case HEAPTUPLE_DEAD:
        *alive = false;
        return false;
    case HEAPTUPLE_LIVE:
        *alive = true;
        return true;
    case HEAPTUPLE_RECENTLY_DEAD:
        *alive = false;
        return true;
    case HEAPTUPLE_INSERT_IN_PROGRESS:
        if (!TransactionIdIsCurrentTransactionId(HeapTupleHeaderGetXmin(tuple->t_data)) && !system)
            elog(ERROR, "concurrent insert in progress");
        *alive = true;
        return true;
    case HEAPTUPLE_DELETE_IN_PROGRESS:
        if (!TransactionIdIsCurrentTransactionId(HeapTupleHeaderGetXmax(tuple->t_data)) && !system)
            elog(ERROR, "concurrent delete in progress");
        *alive = false;
        return true;
    }
    elog(ERROR, "unexpected HeapTupleSatisfiesVacuum result");
    return false;
}

} // namespace

double IndexBuildHeapScan(Relation heapRelation, Relation indexRelation, IndexInfo *indexInfo,
                          IndexBuildCallback callback, void *callback_state)
{
    if (indexInfo->ii_Expressions != nullptr || indexInfo->ii_Predicate != nullptr)
        ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                        errmsg("index expressions and predicates are not available yet")));
    bool bootstrap = IsBootstrapProcessingMode();
    Snapshot snapshot = bootstrap ? SnapshotNow : SnapshotAny;
    TransactionId oldestXmin =
        bootstrap ? InvalidTransactionId : GetOldestXmin(heapRelation->classRow->relisshared);
    TupleDesc heapDesc = RelationGetDescr(heapRelation);
    int natts = indexInfo->ii_NumIndexAttrs;
    Datum values[INDEX_MAX_KEYS];
    bool isnull[INDEX_MAX_KEYS];
    double reltuples = 0;

    HeapScanDescriptor scan = heap_beginscan(heapRelation, snapshot, 0, nullptr);
    HeapTuple tuple;
    while ((tuple = heap_getnext(scan, ForwardScanDirection)) != nullptr) {
        CHECK_FOR_INTERRUPTS();
        bool alive = true;
        if (!bootstrap) {
            LockBuffer(scan->rs_cbuf, BUF_SHARE);
            bool index_it = classify_row(heapRelation, tuple, scan->rs_cbuf, oldestXmin, &alive);
            LockBuffer(scan->rs_cbuf, BUF_UNLOCK);
            if (!index_it)
                continue;
        }
        reltuples += 1;
        for (int i = 0; i < natts; i++)
            values[i] = heap_getattr(tuple, indexInfo->ii_KeyAttrNumbers[i], heapDesc, &isnull[i]);
        callback(indexRelation, tuple, values, isnull, alive, callback_state);
    }
    heap_endscan(scan);
    return reltuples;
}

void IndexCloseAndUpdateStats(Relation heap, double heapTuples, Relation index, double indexTuples)
{
    if (!IsNormalProcessingMode())
        return;
    for (auto [rel, tuples] : {std::pair{heap, heapTuples}, std::pair{index, indexTuples}}) {
        rel->classRow->relpages = (int32)RelationGetNumberOfBlocks(rel);
        rel->classRow->reltuples = (float4)tuples;
        relation_close(rel, NoLock);
    }
}

bool ReindexIsProcessingIndex(Oid)
{
    return false;
}

void FormIndexDatum(IndexInfo *indexInfo, TupleTableSlot *slot, ExecutorState *, Datum *values,
                    bool *isnull)
{
    if (indexInfo->ii_Expressions != nullptr)
        ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                        errmsg("index expressions and predicates are not available yet")));
    for (int i = 0; i < indexInfo->ii_NumIndexAttrs; i++)
        values[i] = slot_getattr(slot, indexInfo->ii_KeyAttrNumbers[i], &isnull[i]);
}
