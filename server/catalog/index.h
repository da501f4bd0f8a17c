/*
 * Indexes (index.cpp): the description of an index as builds and entry
 * insertion see it (IndexInfo, a node), creation with the catalog rows,
 * the build through the access method's build procedure and the heap scan
 * it calls back, dropping, new storage, rebuilds, and the per-process mark
 * of the index being rebuilt.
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

/* A new index on the table with its catalog rows and empty storage,
 * built unless skip_build (in bootstrap mode queued for the end of the
 * load); its OID (indexRelationId, or a new one when 0). */
Oid index_create(Oid heapRelationId, const char *indexRelationName, Oid indexRelationId,
                 IndexInfo *indexInfo, Oid accessMethodObjectId, Oid tableSpaceId,
                 const Oid *classObjectId, bool primary, bool isconstraint,
                 bool allow_system_table_mods, bool skip_build);

/* Removes the index's storage (at commit) and its catalog rows. */
void index_drop(Oid indexId);

/* The IndexInfo of an open index, from its zq_index row. */
IndexInfo *BuildIndexInfo(Relation index);

/* The index key of the table row in the slot. */
void FormIndexDatum(IndexInfo *indexInfo, struct TupleTableSlot *slot, struct ExecutorState *estate,
                    Datum *values, bool *isnull);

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

/* Records that the relation has indexes (and a primary key, and its TOAST
 * index when given). */
void setRelhasindex(Oid relid, bool hasindex, bool isprimary, Oid reltoastidxid);
/* Gives the relation new, empty storage; the old file goes at commit. */
void setNewRelfilenode(Relation relation);

/* The table of an index. */
Oid IndexGetRelation(Oid indexId);

/* Rebuilds one index, or every index of a table (and of its TOAST table
 * when asked); the latter is true when the table had any. */
void reindex_index(Oid indexId);
bool reindex_relation(Oid relid, bool toast_too);

/* The mark of the (table, index) pair this process rebuilds right now. */
void SetReindexProcessing(Oid heapOid, Oid indexOid);
void ResetReindexProcessing(void);
bool ReindexIsProcessingHeap(Oid heapOid);
bool ReindexIsProcessingIndex(Oid indexOid);

#endif
