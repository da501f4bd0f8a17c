/*
 * Building indexes: the description of an index as builds and entry
 * insertion see it (IndexInfo, a node), the heap scan that index builds
 * run through their access method's build procedure, and the statistics
 * update at the end of a build.
 *
 * Until index creation exists (index_stub.cpp) indexes are local relations
 * made by their creator (relcache.h), and only plain key columns are
 * indexed: key expressions and partial-index predicates are refused.
 */
#ifndef ZQ_CATALOG_INDEX_H
#define ZQ_CATALOG_INDEX_H

#include "server/access/common/heaptuple.h"
#include "server/catalog/rel.h"
#include "server/nodes/nodestructs.h"

/* Called once per heap row an index build indexes: the row, its key
 * values, and whether it is alive (visible to new snapshots). */
typedef void (*IndexBuildCallback)(Relation index, HeapTuple htup, Datum *values, bool *isnull,
                                   bool tupleIsAlive, void *state);

/* The IndexInfo of an open index, from its zq_index row. */
IndexInfo *BuildIndexInfo(Relation index);

/* Calls the access method's build procedure. */
void index_build(Relation heapRelation, Relation indexRelation, IndexInfo *indexInfo);

/* Scans every row version of the table, decides which to index and whether
 * it is alive, computes its key and calls the callback; returns the number
 * of rows counted. */
double IndexBuildHeapScan(Relation heapRelation, Relation indexRelation, IndexInfo *indexInfo,
                          IndexBuildCallback callback, void *callback_state);

/* The end of a build: closes both relations keeping their locks and
 * records their page and row counts (in normal processing only). */
void IndexCloseAndUpdateStats(Relation heap, double heapTuples, Relation index, double indexTuples);

/* Whether the index is being rebuilt by this process right now. */
bool ReindexIsProcessingIndex(Oid indexOid);

/* The key values and null flags of the slot's row for the index
 * (values and isnull have room for INDEX_MAX_KEYS). */
struct TupleTableSlot;
struct ExecutorState;
void FormIndexDatum(IndexInfo *indexInfo, struct TupleTableSlot *slot, struct ExecutorState *estate,
                    Datum *values, bool *isnull);

#endif
