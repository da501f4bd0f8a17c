/*
 * Creating, building, dropping and rebuilding indexes (see index.h).
 *
 * index_create writes the index's zq_class, zq_attribute and zq_index rows
 * and creates its empty file; the build (the access method's ambuild,
 * which calls back into IndexBuildHeapScan) fills it.  In bootstrap mode
 * the build is queued until every catalog is loaded.
 *
 * A rebuild (REINDEX) gives an index new storage, so a failed rebuild
 * leaves the old file in place (the new one goes with the transaction);
 * only a shared catalog's index, which other databases' processes could
 * read meanwhile, is truncated in place (stand-alone mode only).  While an
 * index is rebuilt it is marked (SetReindexProcessing) so that catalog
 * scans do not use its entries; the mark never outlives the call.
 *
 * zq_class rows are changed in place (under the buffer's exclusive lock,
 * without a new row version) in bootstrap mode, where the catalogs have no
 * indexes yet, and while zq_class's own indexes are rebuilt.
 *
 * A build reads every row version of the table (SnapshotAny), a page at a
 * time, and decides what to make of each row by what VACUUM would; key
 * expressions and partial-index predicates are evaluated per row with the
 * executor.
 */
#include "server/catalog/index.h"

#include <cstdio>
#include <cstring>

#include "server/access/common/indextuple.h"
#include "server/access/heap/heapam.h"
#include "server/access/index/genam.h"
#include "server/bootstrap/bootstrap.h"
#include "server/catalog/catalog.h"
#include "server/catalog/catalog_ids.h"
#include "server/catalog/catalog_oids.h"
#include "server/catalog/dependency.h"
#include "server/catalog/heap.h"
#include "server/catalog/indexing.h"
#include "server/catalog/inval.h"
#include "server/catalog/lsyscache.h"
#include "server/catalog/relcache.h"
#include "server/catalog/syscache.h"
#include "server/catalog/zq_constraint.h"
#include "server/commands/tablecmds.h"
#include "server/executor/executor.h"
#include "server/executor/tuptable.h"
#include "server/foundation/elog.h"
#include "server/foundation/fmgrprotos.h"
#include "server/foundation/miscadmin.h"
#include "server/nodes/list.h"
#include "server/foundation/memutils.h"
#include "server/nodes/nodes.h"
#include "server/optimizer/clauses.h"
#include "server/parser/parse_expr.h"
#include "server/storage/buffer/bufmgr.h"
#include "server/storage/lmgr/lmgr.h"
#include "server/storage/procarray.h"
#include "server/storage/smgr/smgr.h"
#include "server/transam/xact.h"
#include "server/types/name.h"
#include "server/types/oid.h"

/* ---- The rebuild mark ---- */

namespace
{
Oid currentlyReindexedHeap = InvalidOid;
Oid currentlyReindexedIndex = InvalidOid;
} // namespace

void SetReindexProcessing(Oid heapOid, Oid indexOid)
{
    Assert(OidIsValid(heapOid) && OidIsValid(indexOid));
    if (OidIsValid(currentlyReindexedIndex))
        elog(ERROR, "cannot reindex while reindexing");
    currentlyReindexedHeap = heapOid;
    currentlyReindexedIndex = indexOid;
}

void ResetReindexProcessing(void)
{
    currentlyReindexedHeap = InvalidOid;
    currentlyReindexedIndex = InvalidOid;
}

bool ReindexIsProcessingHeap(Oid heapOid)
{
    return heapOid == currentlyReindexedHeap;
}

bool ReindexIsProcessingIndex(Oid indexOid)
{
    return indexOid == currentlyReindexedIndex;
}

namespace
{

/* Takes a column's type properties from the type's row. */
void set_column_type(Form_zq_attribute to, Oid typid)
{
    HeapTuple tup = SearchSysCache(CACHE_TYPE_BY_OID, ObjectIdGetDatum(typid), 0, 0, 0);
    if (!HeapTupleIsValid(tup))
        elog(ERROR, "cache lookup failed for type %u", typid);
    auto *typ = (Form_zq_type)GETSTRUCT(tup);
    to->atttypid = typid;
    to->attlen = typ->typlen;
    to->attbyval = typ->typbyval;
    to->attalign = typ->typalign;
    to->attstorage = typ->typstorage;
    to->atttypmod = -1;
    ReleaseSysCache(tup);
}

/* The index's columns: a table column's record (or a system column's),
 * or "zq_expression_%d" with the expression's type; an operator class
 * that stores another key type gives that type. */
TupleDesc ConstructTupleDescriptor(Relation heapRelation, IndexInfo *indexInfo,
                                   const Oid *classObjectId)
{
    int numatts = indexInfo->ii_NumIndexAttrs;
    ListCell *indexpr_item = list_head(indexInfo->ii_Expressions);
    TupleDesc heapTupDesc = RelationGetDescr(heapRelation);
    int natts = heapRelation->classRow->relnatts;
    TupleDesc indexTupDesc = CreateTemplateTupleDesc(numatts, false);

    for (int i = 0; i < numatts; i++) {
        AttrNumber atnum = indexInfo->ii_KeyAttrNumbers[i];
        Form_zq_attribute to = indexTupDesc->attrs[i];
        if (atnum != 0) {
            const FormData_zq_attribute *from;
            if (atnum < 0)
                from = SystemAttributeDefinition(atnum, heapRelation->classRow->relhasoids);
            else if (atnum > natts)
                elog(ERROR, "invalid column number %d", atnum);
            else
                from = heapTupDesc->attrs[AttrNumberGetAttrOffset(atnum)];
            memcpy(to, from, sizeof(FormData_zq_attribute));
            to->attnotnull = false;
            to->atthasdef = false;
            to->attislocal = true;
            to->attinhcount = 0;
        } else {
            if (indexpr_item == nullptr)
                elog(ERROR, "too few entries in indexprs list");
            Node *indexkey = (Node *)lfirst(indexpr_item);
            indexpr_item = lnext(indexpr_item);
            memset(to, 0, sizeof(FormData_zq_attribute));
            char name[NAMEDATALEN];
            snprintf(name, sizeof(name), "zq_expression_%d", i + 1);
            namestrcpy(&to->attname, name);
            set_column_type(to, exprType(indexkey));
        }
        /* The index's own column numbering and no cached offsets. */
        to->attnum = AttrNumber(i + 1);
        to->attstattarget = -1;
        to->attcacheoff = -1;

        HeapTuple tup =
            SearchSysCache(CACHE_OPCLASS_BY_OID, ObjectIdGetDatum(classObjectId[i]), 0, 0, 0);
        if (!HeapTupleIsValid(tup))
            elog(ERROR, "cache lookup failed for opclass %u", classObjectId[i]);
        Oid keyType = ((Form_zq_opclass)GETSTRUCT(tup))->opckeytype;
        ReleaseSysCache(tup);
        if (OidIsValid(keyType) && keyType != to->atttypid)
            set_column_type(to, keyType);
    }
    return indexTupDesc;
}

/* The text form of a node tree, as a text datum. */
Datum node_text(const void *tree)
{
    char *str = nodeToString(tree);
    Datum d = DirectFunctionCall1(textin, CStringGetDatum(str));
    pfree(str);
    return d;
}

/* The zq_index row. */
void UpdateIndexRelation(Oid indexoid, Oid heapoid, IndexInfo *indexInfo, const Oid *classOids,
                         bool primary)
{
    int natts = indexInfo->ii_NumIndexAttrs;
    int2vector *indkey = buildint2vector(nullptr, natts);
    for (int i = 0; i < natts; i++)
        indkey->values[i] = indexInfo->ii_KeyAttrNumbers[i];
    oidvector *indclass = buildoidvector(classOids, natts);

    Datum values[Natts_zq_index];
    bool nulls[Natts_zq_index] = {};
    values[Anum_zq_index_indexrelid - 1] = ObjectIdGetDatum(indexoid);
    values[Anum_zq_index_indrelid - 1] = ObjectIdGetDatum(heapoid);
    values[Anum_zq_index_indnatts - 1] = Int16GetDatum(int16(natts));
    values[Anum_zq_index_indisunique - 1] = BoolGetDatum(indexInfo->ii_Unique);
    values[Anum_zq_index_indisprimary - 1] = BoolGetDatum(primary);
    values[Anum_zq_index_indisclustered - 1] = BoolGetDatum(false);
    values[Anum_zq_index_indkey - 1] = PointerGetDatum(indkey);
    values[Anum_zq_index_indclass - 1] = PointerGetDatum(indclass);
    nulls[Anum_zq_index_indexprs - 1] = indexInfo->ii_Expressions == NIL;
    if (indexInfo->ii_Expressions != NIL)
        values[Anum_zq_index_indexprs - 1] = node_text(indexInfo->ii_Expressions);
    nulls[Anum_zq_index_indpred - 1] = indexInfo->ii_Predicate == NIL;
    /* The predicate is stored as one explicit AND expression. */
    if (indexInfo->ii_Predicate != NIL)
        values[Anum_zq_index_indpred - 1] = node_text(make_ands_explicit(indexInfo->ii_Predicate));

    Relation zq_index = heap_open(ZQ_INDEX_RELATION_ID, RowExclusiveLock);
    HeapTuple tup = heap_form_tuple(RelationGetDescr(zq_index), values, nulls);
    simple_heap_insert(zq_index, tup);
    CatalogUpdateIndexes(zq_index, tup);
    heap_freetuple(tup);
    heap_close(zq_index, RowExclusiveLock);
}

void AppendAttributeTuples(Relation indexRelation, int numatts)
{
    Relation zq_attribute = heap_open(ZQ_ATTRIBUTE_RELATION_ID, RowExclusiveLock);
    CatalogIndexState indstate = CatalogOpenIndexes(zq_attribute);
    TupleDesc desc = RelationGetDescr(indexRelation);
    for (int i = 0; i < numatts; i++) {
        Assert(desc->attrs[i]->attnum == i + 1 && desc->attrs[i]->attcacheoff == -1);
        desc->attrs[i]->attrelid = RelationGetRelid(indexRelation);
        HeapTuple tup = heap_addheader(Natts_zq_attribute, false, sizeof(FormData_zq_attribute),
                                       desc->attrs[i]);
        simple_heap_insert(zq_attribute, tup);
        CatalogIndexInsert(indstate, tup);
        heap_freetuple(tup);
    }
    CatalogCloseIndexes(indstate);
    heap_close(zq_attribute, RowExclusiveLock);
}

/* The dependencies of a new index (outside bootstrap mode). */
void RecordIndexDependencies(Relation heapRelation, Oid indexoid, const char *indexRelationName,
                             IndexInfo *indexInfo, const Oid *classObjectId, bool primary,
                             bool isconstraint)
{
    ObjectAddress myself = {ZQ_CLASS_RELATION_ID, indexoid, 0};
    Oid heapoid = RelationGetRelid(heapRelation);
    int natts = indexInfo->ii_NumIndexAttrs;
    if (isconstraint) {
        char constraintType;
        if (primary)
            constraintType = CONSTRAINT_PRIMARY;
        else if (indexInfo->ii_Unique)
            constraintType = CONSTRAINT_UNIQUE;
        else
            elog(ERROR, "constraint must be PRIMARY or UNIQUE");
        if (indexInfo->ii_Expressions != NIL)
            elog(ERROR, "constraints can't have index expressions");
        int16 keys[INDEX_MAX_KEYS];
        for (int i = 0; i < natts; i++)
            keys[i] = indexInfo->ii_KeyAttrNumbers[i];
        Oid conId = CreateConstraintEntry(
            indexRelationName, RelationGetNamespace(heapRelation), constraintType, false, false,
            heapoid, keys, natts, InvalidOid, InvalidOid, nullptr, 0, ' ', ' ', ' ', InvalidOid,
            nullptr, nullptr, nullptr);
        ObjectAddress referenced = {ZQ_CONSTRAINT_RELATION_ID, conId, 0};
        recordDependencyOn(&myself, &referenced, DEPENDENCY_INTERNAL);
    } else {
        for (int i = 0; i < natts; i++) {
            if (indexInfo->ii_KeyAttrNumbers[i] == 0)
                continue;
            ObjectAddress col = {ZQ_CLASS_RELATION_ID, heapoid, indexInfo->ii_KeyAttrNumbers[i]};
            recordDependencyOn(&myself, &col, DEPENDENCY_AUTO);
        }
    }
    for (int i = 0; i < natts; i++) {
        ObjectAddress opclass = {ZQ_OPCLASS_RELATION_ID, classObjectId[i], 0};
        recordDependencyOn(&myself, &opclass, DEPENDENCY_NORMAL);
    }
    if (indexInfo->ii_Expressions != NIL)
        recordDependencyOnSingleRelExpr(&myself, (Node *)indexInfo->ii_Expressions, heapoid,
                                        DEPENDENCY_NORMAL, DEPENDENCY_AUTO);
    if (indexInfo->ii_Predicate != NIL)
        recordDependencyOnSingleRelExpr(&myself, (Node *)indexInfo->ii_Predicate, heapoid,
                                        DEPENDENCY_NORMAL, DEPENDENCY_AUTO);
}

/* The relation's zq_class row: for an in-place change (bootstrap mode,
 * or zq_class's indexes being rebuilt) the stored row, found by a heap
 * scan whose buffer stays pinned in *scan until heap_endscan; else a copy
 * from the catalog cache (*scan null). */
HeapTuple fetch_class_row(Relation zq_class, Oid relid, bool inPlace, HeapScanDescriptor *scan)
{
    HeapTuple tup;
    *scan = nullptr;
    if (inPlace) {
        ScanKeyData key;
        ScanKeyInit(&key, ObjectIdAttributeNumber, 3, F_OIDEQ, ObjectIdGetDatum(relid));
        *scan = heap_beginscan(zq_class, SnapshotNow, 1, &key);
        tup = heap_getnext(*scan, ForwardScanDirection);
    } else {
        tup = SearchSysCacheCopy(CACHE_REL_BY_OID, ObjectIdGetDatum(relid), 0, 0, 0);
    }
    if (!HeapTupleIsValid(tup))
        elog(ERROR, "could not find tuple for relation %u", relid);
    return tup;
}

bool change_in_place(void)
{
    return IsBootstrapProcessingMode() || ReindexIsProcessingHeap(ZQ_CLASS_RELATION_ID);
}

/* Records the page and row counts of a relation after a build. */
void UpdateStats(Oid relid, double reltuples)
{
    CommandCounterIncrement();
    Relation whichRel = relation_open(relid, ShareLock);
    if (!CacheInitialized) {
        /* A process without catalogs (tests of the access methods) keeps
         * its relations in their cache records only. */
        whichRel->classRow->relpages = (int32)RelationGetNumberOfBlocks(whichRel);
        whichRel->classRow->reltuples = (float4)reltuples;
        relation_close(whichRel, NoLock);
        return;
    }
    Relation zq_class = heap_open(ZQ_CLASS_RELATION_ID, RowExclusiveLock);
    bool inPlace = change_in_place();
    HeapScanDescriptor scan;
    HeapTuple tup = fetch_class_row(zq_class, relid, inPlace, &scan);
    auto *rd_rel = (Form_zq_class)GETSTRUCT(tup);
    auto relpages = (int32)RelationGetNumberOfBlocks(whichRel);
    auto tuples = (float4)reltuples;
    /* An unchanged row is not rewritten. */
    if (rd_rel->relpages != relpages || rd_rel->reltuples != tuples) {
        if (inPlace) {
            LockBuffer(scan->rs_cbuf, BUF_EXCLUSIVE);
            rd_rel->relpages = relpages;
            rd_rel->reltuples = tuples;
            LockBuffer(scan->rs_cbuf, BUF_UNLOCK);
            WriteNoReleaseBuffer(scan->rs_cbuf);
            if (!IsBootstrapProcessingMode())
                CacheInvalidateHeapTuple(zq_class, tup);
        } else {
            rd_rel->relpages = relpages;
            rd_rel->reltuples = tuples;
            simple_heap_update(zq_class, &tup->t_self, tup);
            CatalogUpdateIndexes(zq_class, tup);
        }
    }
    if (inPlace)
        heap_endscan(scan);
    else
        heap_freetuple(tup);
    whichRel->classRow->relpages = relpages;
    whichRel->classRow->reltuples = tuples;
    heap_close(zq_class, RowExclusiveLock);
    relation_close(whichRel, NoLock);
}

} // namespace

/* ---- Creation ---- */

Oid index_create(Oid heapRelationId, const char *indexRelationName, Oid indexRelationId,
                 IndexInfo *indexInfo, Oid accessMethodObjectId, Oid tableSpaceId,
                 const Oid *classObjectId, bool primary, bool isconstraint,
                 bool allow_system_table_mods, bool skip_build)
{
    Relation zq_class = heap_open(ZQ_CLASS_RELATION_ID, RowExclusiveLock);
    Relation heapRelation = heap_open(heapRelationId, ShareLock);
    Oid namespaceId = RelationGetNamespace(heapRelation);
    bool shared_relation = heapRelation->classRow->relisshared;

    if (indexInfo->ii_NumIndexAttrs < 1)
        elog(ERROR, "must index at least one column");
    if (!allow_system_table_mods && IsSystemRelation(heapRelation) && IsNormalProcessingMode())
        ereport(ERROR,
                (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                 errmsg("user-defined indexes on system catalog tables are not supported")));
    if (shared_relation && IsUnderZequhub)
        ereport(ERROR, (errcode(ERRCODE_OBJECT_NOT_IN_PREREQUISITE_STATE),
                        errmsg("shared indexes cannot be created after setupbase")));
    if (OidIsValid(get_relname_relid(indexRelationName, namespaceId)))
        ereport(ERROR, (errcode(ERRCODE_DUPLICATE_TABLE),
                        errmsg("relation \"%s\" already exists", indexRelationName)));

    TupleDesc indexTupDesc = ConstructTupleDescriptor(heapRelation, indexInfo, classObjectId);
    if (!OidIsValid(indexRelationId))
        indexRelationId = GetNewRelFileNode(tableSpaceId, shared_relation, zq_class);

    Relation indexRelation =
        heap_create(indexRelationName, namespaceId, tableSpaceId, indexRelationId, indexTupDesc,
                    'i', shared_relation, allow_system_table_mods);
    Assert(indexRelationId == RelationGetRelid(indexRelation));
    LockRelation(&indexRelation->lockInfo, AccessExclusiveLock);

    Form_zq_class row = indexRelation->classRow;
    row->relowner = heapRelation->classRow->relowner;
    row->relam = accessMethodObjectId;
    row->relkind = 'i';
    row->relhasoids = false;
    HeapTuple tup = heap_addheader(Natts_zq_class - 1, true, sizeof(FormData_zq_class), row);
    HeapTupleSetOid(tup, indexRelationId);
    simple_heap_insert(zq_class, tup);
    CatalogUpdateIndexes(zq_class, tup);
    heap_freetuple(tup);
    heap_close(zq_class, RowExclusiveLock);

    AppendAttributeTuples(indexRelation, indexInfo->ii_NumIndexAttrs);
    UpdateIndexRelation(indexRelationId, heapRelationId, indexInfo, classObjectId, primary);

    if (!IsBootstrapProcessingMode())
        RecordIndexDependencies(heapRelation, indexRelationId, indexRelationName, indexInfo,
                                classObjectId, primary, isconstraint);

    /* Outside bootstrap mode this rebuilds the entry from the new rows. */
    CommandCounterIncrement();

    if (IsBootstrapProcessingMode()) {
        if (indexRelation->accessMethod == nullptr)
            RelationInitIndexAccessInfo(indexRelation);
        index_register(heapRelationId, indexRelationId, indexInfo);
        /* The build at the end of the load opens both again. */
        relation_close(indexRelation, NoLock);
        heap_close(heapRelation, NoLock);
    } else if (skip_build) {
        relation_close(indexRelation, NoLock);
        heap_close(heapRelation, NoLock);
    } else {
        index_build(heapRelation, indexRelation, indexInfo);
    }
    return indexRelationId;
}

void index_drop(Oid indexId)
{
    Oid heapId = IndexGetRelation(indexId);
    Relation userHeapRelation = heap_open(heapId, AccessExclusiveLock);
    Relation userIndexRelation = index_open(indexId);
    LockRelation(&userIndexRelation->lockInfo, AccessExclusiveLock);
    /* Reached for the indexes a drop cascades to as well. */
    CheckTableNotInUse(userIndexRelation, "DROP INDEX");

    RelationOpenSmgr(userIndexRelation);
    smgrscheduleunlink(userIndexRelation->smgr, userIndexRelation->isTemp);
    userIndexRelation->smgr = nullptr;
    bool hasexprs = !heap_attisnull(userIndexRelation->indexTuple, Anum_zq_index_indexprs);
    index_close(userIndexRelation);
    RelationForgetRelation(indexId);

    Relation indexRelation = heap_open(ZQ_INDEX_RELATION_ID, RowExclusiveLock);
    HeapTuple tuple = SearchSysCache(CACHE_INDEX_BY_RELID, ObjectIdGetDatum(indexId), 0, 0, 0);
    if (!HeapTupleIsValid(tuple))
        elog(ERROR, "cache lookup failed for index %u", indexId);
    simple_heap_delete(indexRelation, &tuple->t_self);
    ReleaseSysCache(tuple);
    heap_close(indexRelation, RowExclusiveLock);

    if (hasexprs)
        RemoveStatistics(indexId, 0);

    Relation attrel = heap_open(ZQ_ATTRIBUTE_RELATION_ID, RowExclusiveLock);
    ScanKeyData key;
    ScanKeyInit(&key, Anum_zq_attribute_attrelid, 3, F_OIDEQ, ObjectIdGetDatum(indexId));
    CatalogScanDescriptor scan = systable_beginscan(attrel, ZQ_ATTRIBUTE_RELID_ATTNUM_INDEX_ID,
                                                    true, SnapshotNow, 1, &key);
    while (HeapTupleIsValid(tuple = systable_getnext(scan)))
        simple_heap_delete(attrel, &tuple->t_self);
    systable_endscan(scan);
    heap_close(attrel, RowExclusiveLock);

    Relation zq_class = heap_open(ZQ_CLASS_RELATION_ID, RowExclusiveLock);
    tuple = SearchSysCache(CACHE_REL_BY_OID, ObjectIdGetDatum(indexId), 0, 0, 0);
    if (!HeapTupleIsValid(tuple))
        elog(ERROR, "cache lookup failed for relation %u", indexId);
    simple_heap_delete(zq_class, &tuple->t_self);
    ReleaseSysCache(tuple);
    heap_close(zq_class, RowExclusiveLock);

    /* The table's index list changed. */
    CacheInvalidateRelcache(userHeapRelation);
    heap_close(userHeapRelation, NoLock);
}

/* ---- Descriptions and keys ---- */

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
    /* Only a record made from catalog rows can hold a stored tree. */
    ii->ii_Expressions = RelationGetIndexExpressions(index);
    ii->ii_Predicate = RelationGetIndexPredicate(index);
    ii->ii_Unique = row->indisunique;
    return ii;
}

void FormIndexDatum(IndexInfo *indexInfo, struct TupleTableSlot *slot,
                    struct ExecutorState *estate, Datum *values, bool *isnull)
{
    if (indexInfo->ii_Expressions != NIL && indexInfo->ii_ExpressionsState == NIL) {
        Assert(estate != nullptr);
        /* The prepared states live as long as the executor state. */
        MemoryContext old = MemoryContextSwitchTo(estate->es_query_cxt);
        indexInfo->ii_ExpressionsState =
            (List *)ExecPrepareExpr((Expr *)indexInfo->ii_Expressions, estate);
        MemoryContextSwitchTo(old);
    }
    ListCell *expr_item = list_head(indexInfo->ii_ExpressionsState);
    for (int i = 0; i < indexInfo->ii_NumIndexAttrs; i++) {
        AttrNumber keycol = indexInfo->ii_KeyAttrNumbers[i];
        if (keycol != 0) {
            values[i] = slot_getattr(slot, keycol, &isnull[i]);
            continue;
        }
        if (expr_item == nullptr)
            elog(ERROR, "wrong number of index expressions");
        values[i] = ExecEvalExprSwitchContext((ExprState *)lfirst(expr_item),
                                              GetPerTupleExprContext(estate), &isnull[i], nullptr);
        expr_item = lnext(expr_item);
    }
    if (expr_item != nullptr)
        elog(ERROR, "wrong number of index expressions");
}

namespace
{

/* FormIndexDatum's values for an index without expressions, from the row
 * itself. */
void form_plain_index_datum(const IndexInfo *indexInfo, HeapTuple tuple, TupleDesc tupdesc,
                            Datum *values, bool *isnull)
{
    Assert(indexInfo->ii_Expressions == NIL);
    for (int i = 0; i < indexInfo->ii_NumIndexAttrs; i++)
        values[i] = heap_getattr(tuple, indexInfo->ii_KeyAttrNumbers[i], tupdesc, &isnull[i]);
}

} // namespace

Oid IndexGetRelation(Oid indexId)
{
    HeapTuple tuple = SearchSysCache(CACHE_INDEX_BY_RELID, ObjectIdGetDatum(indexId), 0, 0, 0);
    if (!HeapTupleIsValid(tuple))
        elog(ERROR, "cache lookup failed for index %u", indexId);
    Oid result = ((Form_zq_index)GETSTRUCT(tuple))->indrelid;
    ReleaseSysCache(tuple);
    return result;
}

/* ---- Builds ---- */

void index_build(Relation heapRelation, Relation indexRelation, IndexInfo *indexInfo)
{
    Assert(RelationIsValid(indexRelation) && indexRelation->accessMethod != nullptr);
    OidFunctionCall3(indexRelation->accessMethod->ambuild, PointerGetDatum(heapRelation),
                     PointerGetDatum(indexRelation), PointerGetDatum(indexInfo));
}

namespace
{

/* What a build makes of one row version, by what VACUUM would make of it. */
enum class RowVerdict : uint8 {
    Skip,          /* dead to everyone: not indexed */
    Alive,         /* indexed as alive */
    Dead,          /* indexed for those who may still see it, not alive */
    InsertRunning, /* another transaction's insertion in progress */
    DeleteRunning, /* another transaction's deletion in progress */
};

/* Another transaction's insertion or deletion in progress is an error
 * (raised when the build reaches the row) unless the table is a system
 * relation, whose writers do not wait for the build's lock. */
RowVerdict classify_row(HeapTupleHeader tuple, Buffer buffer, TransactionId oldestXmin,
                        bool system)
{
    switch (HeapTupleSatisfiesVacuum(tuple, oldestXmin, buffer)) {
    case HEAPTUPLE_DEAD:
        return RowVerdict::Skip;
    case HEAPTUPLE_LIVE:
        return RowVerdict::Alive;
    case HEAPTUPLE_RECENTLY_DEAD:
        return RowVerdict::Dead;
    case HEAPTUPLE_INSERT_IN_PROGRESS:
        if (system || TransactionIdIsCurrentTransactionId(HeapTupleHeaderGetXmin(tuple)))
            return RowVerdict::Alive;
        return RowVerdict::InsertRunning;
    case HEAPTUPLE_DELETE_IN_PROGRESS:
        if (system || TransactionIdIsCurrentTransactionId(HeapTupleHeaderGetXmax(tuple)))
            return RowVerdict::Dead;
        return RowVerdict::DeleteRunning;
    }
    elog(ERROR, "unexpected HeapTupleSatisfiesVacuum result");
    return RowVerdict::Skip;
}

/*
 * The verdicts on the rows of the page the build's scan is on, by line
 * pointer, all taken under one share lock when the scan enters the page.
 * The scan (SnapshotAny, a page at a time) listed the page's rows under an
 * earlier lock, and line pointers are not freed while it holds the pin, so
 * every row it returns has a verdict.  On a user table, which the build
 * holds in share mode, no row's state can change from the page's
 * classification to its row; a system catalog's writers may go on, and a
 * verdict is then as of the page's entry instead of the row's, as good a
 * moment for a build that reads the table over time anyway.
 */
struct PageVerdicts {
    BlockNumber block = InvalidBlockNumber;
    int lines = 0;
    RowVerdict verdict[MaxOffsetNumber + 1];
};

void classify_page(PageVerdicts *page, Buffer buffer, TransactionId oldestXmin, bool system)
{
    LockBuffer(buffer, BUF_SHARE);
    Page dp = BufferGetPage(buffer);
    int lines = PageGetMaxOffsetNumber(dp);
    for (int lineoff = FirstOffsetNumber; lineoff <= lines; lineoff++) {
        ItemId lp = PageGetItemId(dp, (OffsetNumber)lineoff);
        page->verdict[lineoff] =
            ItemIdIsUsed(lp)
                ? classify_row((HeapTupleHeader)PageGetItem(dp, lp), buffer, oldestXmin, system)
                : RowVerdict::Skip;
    }
    LockBuffer(buffer, BUF_UNLOCK);
    page->block = BufferGetBlockNumber(buffer);
    page->lines = lines;
}

} // namespace

double IndexBuildHeapScan(Relation heapRelation, Relation indexRelation, IndexInfo *indexInfo,
                          IndexBuildCallback callback, void *callback_state)
{
    bool bootstrap = IsBootstrapProcessingMode();
    Snapshot snapshot = bootstrap ? SnapshotNow : SnapshotAny;
    TransactionId oldestXmin =
        bootstrap ? InvalidTransactionId : GetOldestXmin(heapRelation->classRow->relisshared);
    bool system = IsSystemRelation(heapRelation);
    Datum values[INDEX_MAX_KEYS];
    bool isnull[INDEX_MAX_KEYS];
    double reltuples = 0;
    PageVerdicts page;

    /* Key expressions and the predicate are evaluated in a per-row
     * context over a slot holding the current row. */
    ExecutorState *estate = CreateExecutorState();
    ExprContext *econtext = GetPerTupleExprContext(estate);
    TupleTableSlot *slot = MakeSingleTupleTableSlot(RelationGetDescr(heapRelation));
    econtext->ecxt_scantuple = slot;
    List *predicate = (List *)ExecPrepareExpr((Expr *)indexInfo->ii_Predicate, estate);

    /* An index of plain columns without a predicate takes its values
     * straight from the row: nothing is evaluated, so no slot is filled. */
    bool plainColumns = indexInfo->ii_Expressions == NIL && predicate == NIL;
    TupleDesc tupdesc = RelationGetDescr(heapRelation);

    HeapScanDescriptor scan = heap_beginscan(heapRelation, snapshot, 0, nullptr);
    HeapTuple tuple;
    while ((tuple = heap_getnext(scan, ForwardScanDirection)) != nullptr) {
        CHECK_FOR_INTERRUPTS();
        bool alive = true;
        if (!bootstrap) {
            if (ItemPointerGetBlockNumber(&tuple->t_self) != page.block)
                classify_page(&page, scan->rs_cbuf, oldestXmin, system);
            OffsetNumber lineoff = ItemPointerGetOffsetNumber(&tuple->t_self);
            Assert(lineoff <= page.lines);
            switch (page.verdict[lineoff]) {
            case RowVerdict::Skip:
                continue;
            case RowVerdict::Alive:
                break;
            case RowVerdict::Dead:
                alive = false;
                break;
            case RowVerdict::InsertRunning:
                elog(ERROR, "concurrent insert in progress");
                break;
            case RowVerdict::DeleteRunning:
                elog(ERROR, "concurrent delete in progress");
                break;
            }
        }
        reltuples += 1;
        if (plainColumns) {
            form_plain_index_datum(indexInfo, tuple, tupdesc, values, isnull);
            callback(indexRelation, tuple, values, isnull, alive, callback_state);
            continue;
        }
        ResetPerTupleExprContext(estate);
        ExecStoreTuple(tuple, slot, InvalidBuffer, false);
        /* A partial index holds only live rows that satisfy its predicate. */
        if (predicate != NIL && (!alive || !ExecQual(predicate, econtext, false)))
            continue;
        FormIndexDatum(indexInfo, slot, estate, values, isnull);
        callback(indexRelation, tuple, values, isnull, alive, callback_state);
    }
    heap_endscan(scan);
    ExecDropSingleTupleTableSlot(slot);
    FreeExecutorState(estate);
    indexInfo->ii_ExpressionsState = NIL;
    indexInfo->ii_PredicateState = NIL;
    return reltuples;
}

void IndexCloseAndUpdateStats(Relation heap, double heapTuples, Relation index, double indexTuples)
{
    if (!IsNormalProcessingMode())
        return;
    Oid hrelid = RelationGetRelid(heap);
    Oid irelid = RelationGetRelid(index);
    heap_close(heap, NoLock);
    index_close(index);
    UpdateStats(hrelid, heapTuples);
    UpdateStats(irelid, indexTuples);
}

/* ---- zq_class flags and storage ---- */

void setRelhasindex(Oid relid, bool hasindex, bool isprimary, Oid reltoastidxid)
{
    Relation zq_class = heap_open(ZQ_CLASS_RELATION_ID, RowExclusiveLock);
    bool inPlace = IsBootstrapProcessingMode();
    HeapScanDescriptor scan;
    HeapTuple tup = fetch_class_row(zq_class, relid, inPlace, &scan);
    auto *classtuple = (Form_zq_class)GETSTRUCT(tup);
    bool dirty = classtuple->relhasindex != hasindex || (isprimary && !classtuple->relhaspkey) ||
                 (OidIsValid(reltoastidxid) && classtuple->reltoastidxid != reltoastidxid);
    if (inPlace) {
        LockBuffer(scan->rs_cbuf, BUF_EXCLUSIVE);
        classtuple->relhasindex = hasindex;
        classtuple->relhaspkey |= isprimary;
        if (OidIsValid(reltoastidxid))
            classtuple->reltoastidxid = reltoastidxid;
        LockBuffer(scan->rs_cbuf, BUF_UNLOCK);
        if (dirty)
            WriteNoReleaseBuffer(scan->rs_cbuf);
        heap_endscan(scan);
    } else {
        if (dirty) {
            classtuple->relhasindex = hasindex;
            classtuple->relhaspkey |= isprimary;
            if (OidIsValid(reltoastidxid))
                classtuple->reltoastidxid = reltoastidxid;
            simple_heap_update(zq_class, &tup->t_self, tup);
            CatalogUpdateIndexes(zq_class, tup);
        } else {
            /* The cached index list must be rebuilt all the same. */
            CacheInvalidateRelcacheByTuple(tup);
        }
        heap_freetuple(tup);
    }
    heap_close(zq_class, RowExclusiveLock);
}

void setNewRelfilenode(Relation relation)
{
    Assert(!relation->isNailed || relation->classRow->relkind == 'i');
    Oid newrelfilenode = GetNewRelFileNode(relation->classRow->reltablespace,
                                           relation->classRow->relisshared, nullptr);
    RelFileNode newrnode = relation->node;
    newrnode.relNode = newrelfilenode;
    SMgrRelation srel = smgropen(newrnode);
    smgrcreate(srel, relation->isTemp, false);
    smgrclose(srel);

    /* The old file goes at commit, the new one if the transaction aborts. */
    RelationOpenSmgr(relation);
    smgrscheduleunlink(relation->smgr, relation->isTemp);
    relation->smgr = nullptr;

    Relation zq_class = heap_open(ZQ_CLASS_RELATION_ID, RowExclusiveLock);
    HeapTuple tup = SearchSysCacheCopy(CACHE_REL_BY_OID,
                                       ObjectIdGetDatum(RelationGetRelid(relation)), 0, 0, 0);
    if (!HeapTupleIsValid(tup))
        elog(ERROR, "could not find tuple for relation %u", RelationGetRelid(relation));
    auto *rd_rel = (Form_zq_class)GETSTRUCT(tup);
    rd_rel->relfilenode = newrelfilenode;
    rd_rel->relpages = 0;
    rd_rel->reltuples = 0;
    simple_heap_update(zq_class, &tup->t_self, tup);
    CatalogUpdateIndexes(zq_class, tup);
    heap_freetuple(tup);
    heap_close(zq_class, RowExclusiveLock);
    CommandCounterIncrement();
}

/* ---- Rebuilds ---- */

void reindex_index(Oid indexId)
{
    Oid heapId = IndexGetRelation(indexId);
    Relation heapRelation = heap_open(heapId, ShareLock);
    Relation iRel = index_open(indexId);
    LockRelation(&iRel->lockInfo, AccessExclusiveLock);
    /* A scan of the index still open in this session would go on in the
     * new storage at its place in the old. */
    CheckTableNotInUse(iRel, "REINDEX INDEX");
    bool inplace = iRel->classRow->relisshared;
    if (inplace && IsUnderZequhub)
        ereport(ERROR,
                (errcode(ERRCODE_INSUFFICIENT_PRIVILEGE),
                 errmsg("shared index \"%s\" can only be reindexed in stand-alone mode",
                        RelationGetRelationName(iRel))));

    SetReindexProcessing(heapId, indexId);
    ZQ_TRY();
    {
        IndexInfo *indexInfo = BuildIndexInfo(iRel);
        if (inplace)
            RelationTruncate(iRel, 0);
        else
            setNewRelfilenode(iRel);
        index_build(heapRelation, iRel, indexInfo);
    }
    ZQ_CATCH();
    {
        ResetReindexProcessing();
        if (!inplace)
            ZQ_RE_THROW();
        /* The shared index was emptied in place and stays empty: say so. */
        MemoryContextSwitchTo(CurTransactionContext);
        ErrorData *edata = CopyErrorData();
        FlushErrorState();
        char hint[NAMEDATALEN + 64];
        snprintf(hint, sizeof(hint), "Index \"%s\" must be rebuilt before the catalog is used.",
                 RelationGetRelationName(iRel));
        edata->hint = pstrdup(hint);
        ReThrowError(edata);
    }
    ZQ_END_TRY();
    ResetReindexProcessing();
}

bool reindex_relation(Oid relid, bool toast_too)
{
    Relation rel = heap_open(relid, ShareLock);
    Oid toast_relid = rel->classRow->reltoastrelid;
    List *indexIds = RelationGetIndexList(rel);
    bool is_zq_class = relid == ZQ_CLASS_RELATION_ID;
    List *doneIndexes = NIL;
    ListCell *lc;
    foreach (lc, indexIds) {
        Oid indexOid = lfirst_oid(lc);
        /* zq_class is read while its indexes are rebuilt: only the ones
         * already rebuilt may be used, and no OID index. */
        if (is_zq_class)
            RelationSetIndexList(rel, doneIndexes, InvalidOid);
        reindex_index(indexOid);
        CommandCounterIncrement();
        if (is_zq_class)
            doneIndexes = lappend_oid(doneIndexes, indexOid);
    }
    if (is_zq_class)
        RelationSetIndexList(rel, indexIds, ZQ_CLASS_OID_INDEX_ID);
    heap_close(rel, NoLock);
    bool result = indexIds != NIL;
    if (toast_too && OidIsValid(toast_relid))
        result |= reindex_relation(toast_relid, false);
    return result;
}
