/*
 * ALTER TABLE phase 3: table rewrites, row checks and tablespace moves.
 *
 * Phase 3 visits each queued relation once: with ColumnRecompute items the
 * table is rewritten into a new heap (every row recomputed and verified)
 * whose storage is then swapped in; with only PendingCheck items it is
 * scanned and verified without writing; with only a new tablespace its
 * files are copied block by block.
 *
 * A rewrite is safe against errors and crashes: the new heap belongs to
 * the transaction, so a failed check drops it and leaves the old storage;
 * its rows are WAL-logged like any insert, and a tablespace copy is synced
 * (and logged when archiving) before the command returns.  Rows are read
 * with a current-time scan, so a transaction whose snapshot is older than
 * the rewrite sees the new storage afterwards (not MVCC-safe).
 *
 * The catalog side of ALTER COLUMN TYPE is in tablecmds_altertype.cpp.
 */
#include "server/commands/tablecmds_internal.h"

#include <cstdio>

#include "server/access/common/heaptuple.h"
#include "server/access/heap/heapam.h"
#include "server/access/heap/heapxlog.h"
#include "server/access/index/genam.h"
#include "server/catalog/catalog_ids.h"
#include "server/catalog/catalog_oids.h"
#include "server/catalog/dependency.h"
#include "server/catalog/index.h"
#include "server/catalog/indexing.h"
#include "server/catalog/namespace.h"
#include "server/catalog/syscache.h"
#include "server/commands/cluster.h"
#include "server/commands/tablecmds.h"
#include "server/executor/executor.h"
#include "server/executor/tuptable.h"
#include "server/foundation/elog.h"
#include "server/foundation/memutils.h"
#include "server/foundation/miscadmin.h"
#include "server/nodes/list.h"
#include "server/storage/buffer/bufmgr.h"
#include "server/transam/snapshot.h"
#include "server/transam/xact.h"
#include "server/transam/xlog.h"

namespace
{
void ATRewriteTable(AlterQueueEntry *tab, Oid OIDNewHeap);
void ATExecSetTableSpace(Oid tableOid, Oid newTableSpace);
void find_composite_type_dependencies(Oid typeOid, const char *origTblName);
} // namespace

namespace
{

/* Rewrites the table of one queue entry into a new heap and swaps it in. */
void rewrite_entry(AlterQueueEntry *tab)
{
    Relation OldHeap = heap_open(tab->relid, NoLock);
    if (OldHeap->classRow->relisshared || OldHeap->isNailed)
        ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                        errmsg("cannot rewrite system relation \"%s\"",
                               RelationGetRelationName(OldHeap))));
    if (isOtherTempNamespace(RelationGetNamespace(OldHeap)))
        ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                        errmsg("cannot rewrite temporary tables of other sessions")));
    Oid NewTableSpace = OidIsValid(tab->newTableSpace) ? tab->newTableSpace
                                                        : OldHeap->classRow->reltablespace;
    heap_close(OldHeap, NoLock);

    char NewHeapName[NAMEDATALEN];
    snprintf(NewHeapName, sizeof(NewHeapName), "zq_temp_%u", tab->relid);
    Oid OIDNewHeap = make_new_heap(tab->relid, NewHeapName, NewTableSpace);

    ATRewriteTable(tab, OIDNewHeap);

    /* The table takes the new storage; the temporary entry the old. */
    swap_relation_files(tab->relid, OIDNewHeap);
    CommandCounterIncrement();
    ObjectAddress object{ZQ_CLASS_RELATION_ID, OIDNewHeap, 0};
    performDeletion(&object, DROP_RESTRICT);
    reindex_relation(tab->relid, false);
}

/* Prepares the checks and recomputed columns of the entry; whether any
 * needs a scan of the rows. */
bool prepare_entry(AlterQueueEntry *tab, ExecutorState *estate)
{
    bool needscan = false;
    ListCell *l;
    foreach (l, tab->constraints) {
        auto *con = (PendingCheck *)lfirst(l);
        switch (con->kind) {
        case PENDING_NOT_NULL:
            needscan = true;
            break;
        case PENDING_CHECK:
            needscan = true;
            con->qualstate = (List *)ExecPrepareExpr((Expr *)con->qual, estate);
            break;
        case PENDING_FOREIGN_KEY:
            break;
        default:
            elog(ERROR, "unrecognized constraint type: %d", con->kind);
        }
    }
    foreach (l, tab->newvals) {
        auto *ex = (ColumnRecompute *)lfirst(l);
        needscan = true;
        ex->exprstate = ExecPrepareExpr(ex->expr, estate);
    }
    return needscan;
}

/* The row's checks, with the row in the expression context. */
void verify_row(AlterQueueEntry *tab, TupleDesc newTupDesc, HeapTuple tuple,
                ExprContext *econtext)
{
    ListCell *l;
    foreach (l, tab->constraints) {
        auto *con = (PendingCheck *)lfirst(l);
        switch (con->kind) {
        case PENDING_NOT_NULL:
            if (heap_attisnull(tuple, con->attnum))
                ereport(ERROR, (errcode(ERRCODE_NOT_NULL_VIOLATION),
                                errmsg("column \"%s\" contains null values",
                                       NameStr(newTupDesc->attrs[con->attnum - 1]->attname))));
            break;
        case PENDING_CHECK:
            if (!ExecQual(con->qualstate, econtext, true))
                ereport(ERROR, (errcode(ERRCODE_CHECK_VIOLATION),
                                errmsg("check constraint \"%s\" is violated by some row",
                                       con->name)));
            break;
        default:
            break;
        }
    }
}

/* The row in the new layout: dropped columns null, recomputed columns
 * evaluated against the old row. */
HeapTuple recompute_row(AlterQueueEntry *tab, HeapTuple tuple, TupleDesc oldTupDesc,
                        TupleDesc newTupDesc, TupleTableSlot *oldslot, ExprContext *econtext,
                        Datum *values, bool *isnull)
{
    heap_deform_tuple(tuple, oldTupDesc, values, isnull);
    Oid tupOid = oldTupDesc->tdhasoid ? HeapTupleGetOid(tuple) : InvalidOid;
    for (int i = 0; i < newTupDesc->natts; i++)
        if (newTupDesc->attrs[i]->attisdropped)
            isnull[i] = true;
    /* Columns beyond the old row's end read as null. */
    for (int i = oldTupDesc->natts; i < newTupDesc->natts; i++)
        isnull[i] = true;

    ExecStoreTuple(tuple, oldslot, InvalidBuffer, false);
    econtext->ecxt_scantuple = oldslot;
    ListCell *l;
    foreach (l, tab->newvals) {
        auto *ex = (ColumnRecompute *)lfirst(l);
        values[ex->attnum - 1] =
            ExecEvalExpr(ex->exprstate, econtext, &isnull[ex->attnum - 1], nullptr);
    }
    HeapTuple newtuple = heap_form_tuple(newTupDesc, values, isnull);
    if (newTupDesc->tdhasoid)
        HeapTupleSetOid(newtuple, tupOid);
    return newtuple;
}

/* Copies the relation's blocks into the new file: logged when archiving
 * (and not temporary), synced unless temporary. */
void copy_relation_data(Relation rel, SMgrRelation dst)
{
    FlushRelationBuffers(rel);
    bool use_wal = XLogArchivingActive() && !rel->isTemp;
    RelationOpenSmgr(rel);
    BlockNumber nblocks = smgrnblocks(rel->smgr);
    char *buf = (char *)palloc(BLCKSZ);
    for (BlockNumber blkno = 0; blkno < nblocks; blkno++) {
        smgrread(rel->smgr, blkno, buf);
        if (use_wal) {
            START_CRIT_SECTION();
            XLogRecPtr recptr = log_newpage(&dst->node, blkno, (Page)buf);
            PageSetLSN((Page)buf, recptr);
            PageSetTLI((Page)buf, ThisTimeLineID);
            END_CRIT_SECTION();
        }
        /* No fsync request: the whole file is synced below. */
        smgrextend(dst, blkno, buf, true);
    }
    pfree(buf);
    if (!rel->isTemp)
        smgrimmedsync(dst);
}

/* Moves one relation's storage; the relation is locked already. */
void move_relation(Oid tableOid, Oid newTableSpace)
{
    Relation rel = relation_open(tableOid, NoLock);
    if (rel->classRow->relisshared || rel->isNailed)
        ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                        errmsg("cannot move system relation \"%s\"", RelationGetRelationName(rel))));
    if (isOtherTempNamespace(RelationGetNamespace(rel)))
        ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                        errmsg("cannot move temporary tables of other sessions")));
    Oid oldTableSpace = rel->classRow->reltablespace;
    if (newTableSpace == oldTableSpace ||
        (newTableSpace == MyDatabaseTableSpace && oldTableSpace == 0)) {
        relation_close(rel, NoLock);
        return;
    }

    Relation classRel = heap_open(ZQ_CLASS_RELATION_ID, RowExclusiveLock);
    HeapTuple tuple = SearchSysCacheCopy(CACHE_REL_BY_OID, ObjectIdGetDatum(tableOid), 0, 0, 0);
    if (!HeapTupleIsValid(tuple))
        elog(ERROR, "cache lookup failed for relation %u", tableOid);
    auto *rd_rel = (Form_zq_class)GETSTRUCT(tuple);

    RelFileNode newrnode = rel->node;
    newrnode.spcNode = newTableSpace;
    SMgrRelation dstrel = smgropen(newrnode);
    smgrcreate(dstrel, rel->isTemp, false);
    copy_relation_data(rel, dstrel);
    RelationOpenSmgr(rel);
    smgrscheduleunlink(rel->smgr, rel->isTemp);
    smgrclose(dstrel);

    rd_rel->reltablespace = newTableSpace == MyDatabaseTableSpace ? InvalidOid : newTableSpace;
    simple_heap_update(classRel, &tuple->t_self, tuple);
    CatalogUpdateIndexes(classRel, tuple);
    heap_freetuple(tuple);
    heap_close(classRel, RowExclusiveLock);
    relation_close(rel, NoLock);
    CommandCounterIncrement();
}

} // namespace

void ATRewriteTables(List **wqueue)
{
    ListCell *l;
    foreach (l, *wqueue) {
        auto *tab = (AlterQueueEntry *)lfirst(l);
        if (tab->newvals != NIL) {
            rewrite_entry(tab);
        } else {
            if (tab->constraints != NIL)
                ATRewriteTable(tab, InvalidOid);
            if (OidIsValid(tab->newTableSpace))
                ATExecSetTableSpace(tab->relid, tab->newTableSpace);
        }
    }
    /* Foreign keys are validated after every rewrite, against the final
     * rows of both tables. */
    foreach (l, *wqueue) {
        auto *tab = (AlterQueueEntry *)lfirst(l);
        Relation rel = nullptr;
        ListCell *lc;
        foreach (lc, tab->constraints) {
            auto *con = (PendingCheck *)lfirst(lc);
            if (con->kind != PENDING_FOREIGN_KEY)
                continue;
            if (rel == nullptr)
                rel = heap_open(tab->relid, NoLock);
            Relation refrel = heap_open(con->refrelid, RowShareLock);
            validateForeignKeyConstraint((FkConstraint *)con->qual, rel, refrel);
            heap_close(refrel, NoLock);
        }
        if (rel != nullptr)
            heap_close(rel, NoLock);
    }
}

namespace
{

void ATRewriteTable(AlterQueueEntry *tab, Oid OIDNewHeap)
{
    Relation oldrel = heap_open(tab->relid, NoLock);
    TupleDesc oldTupDesc = tab->oldDesc;
    TupleDesc newTupDesc = RelationGetDescr(oldrel);
    Relation newrel = nullptr;
    if (OidIsValid(OIDNewHeap)) {
        newrel = heap_open(OIDNewHeap, AccessExclusiveLock);
        find_composite_type_dependencies(oldrel->classRow->reltype,
                                         RelationGetRelationName(oldrel));
    }

    ExecutorState *estate = CreateExecutorState();
    if (prepare_entry(tab, estate)) {
        ExprContext *econtext = GetPerTupleExprContext(estate);
        TupleTableSlot *oldslot = MakeSingleTupleTableSlot(oldTupDesc);
        TupleTableSlot *newslot = MakeSingleTupleTableSlot(newTupDesc);
        int maxatts = Max(newTupDesc->natts, oldTupDesc->natts);
        auto *values = palloc0_array(Datum, maxatts);
        auto *isnull = palloc_array(bool, maxatts);
        for (int i = 0; i < maxatts; i++)
            isnull[i] = true;

        HeapScanDescriptor scan = heap_beginscan(oldrel, SnapshotNow, 0, nullptr);
        MemoryContext oldCxt = MemoryContextSwitchTo(econtext->ecxt_per_tuple_memory);
        HeapTuple tuple;
        while ((tuple = heap_getnext(scan, ForwardScanDirection)) != nullptr) {
            if (newrel != nullptr)
                tuple = recompute_row(tab, tuple, oldTupDesc, newTupDesc, oldslot, econtext,
                                      values, isnull);
            ExecStoreTuple(tuple, newslot, InvalidBuffer, false);
            econtext->ecxt_scantuple = newslot;
            verify_row(tab, newTupDesc, tuple, econtext);
            if (newrel != nullptr)
                simple_heap_insert(newrel, tuple);
            ResetExprContext(econtext);
            CHECK_FOR_INTERRUPTS();
        }
        MemoryContextSwitchTo(oldCxt);
        heap_endscan(scan);
        ExecDropSingleTupleTableSlot(oldslot);
        ExecDropSingleTupleTableSlot(newslot);
    }
    FreeExecutorState(estate);
    heap_close(oldrel, NoLock);
    if (newrel != nullptr)
        heap_close(newrel, NoLock);
}

void find_composite_type_dependencies(Oid typeOid, const char *origTblName)
{
    Relation depRel = heap_open(ZQ_DEPEND_RELATION_ID, AccessShareLock);
    CatalogScanDescriptor depScan = zq_depend::BeginDependScan(
        depRel, ZQ_DEPEND_REFERENCE_INDEX_ID, ZQ_TYPE_RELATION_ID, typeOid);
    HeapTuple depTup;
    while (HeapTupleIsValid(depTup = systable_getnext(depScan))) {
        auto *depForm = (Form_zq_depend)GETSTRUCT(depTup);
        if (depForm->classid != ZQ_CLASS_RELATION_ID || depForm->objsubid <= 0)
            continue;
        Relation rel = relation_open(depForm->objid, AccessShareLock);
        Form_zq_attribute att = rel->tupleDesc->attrs[depForm->objsubid - 1];
        char relkind = rel->classRow->relkind;
        if (relkind == 'r')
            ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                            errmsg("cannot alter table \"%s\" because column \"%s\".\"%s\" uses "
                                   "its rowtype",
                                   origTblName, RelationGetRelationName(rel),
                                   NameStr(att->attname))));
        else if (OidIsValid(rel->classRow->reltype))
            find_composite_type_dependencies(rel->classRow->reltype, origTblName);
        relation_close(rel, AccessShareLock);
    }
    systable_endscan(depScan);
    heap_close(depRel, AccessShareLock);
}

void ATExecSetTableSpace(Oid tableOid, Oid newTableSpace)
{
    Relation rel = relation_open(tableOid, NoLock);
    Oid toastOid = rel->classRow->reltoastrelid;
    relation_close(rel, NoLock);
    move_relation(tableOid, newTableSpace);
    if (OidIsValid(toastOid)) {
        Relation toastrel = relation_open(toastOid, NoLock);
        Oid toastIdx = toastrel->classRow->reltoastidxid;
        relation_close(toastrel, NoLock);
        move_relation(toastOid, newTableSpace);
        if (OidIsValid(toastIdx))
            move_relation(toastIdx, newTableSpace);
    }
}

} // namespace
