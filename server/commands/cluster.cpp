/*
 * CLUSTER: rewrites a table in the order of one of its indexes.
 *
 * The rows visible to a current-time scan are copied, in index order, into
 * a new heap; the two relations then exchange their storage, the new
 * heap's catalog entry (now owning the old storage) is dropped and every
 * index is rebuilt.  Until commit the old files stay untouched, so an
 * error leaves the table as it was; the new rows are WAL-logged inserts,
 * so a committed CLUSTER survives a crash.  A transaction with an older
 * snapshot sees the new storage afterwards (rewrites are not MVCC-safe).
 *
 * zq_index.indisclustered marks the index a table was last clustered on;
 * at most one index of a table carries it.  CLUSTER without a table
 * re-clusters every marked table the user owns, one transaction each.
 */
#include "server/commands/cluster.h"

#include <cstdio>

#include "server/access/common/heaptuple.h"
#include "server/access/heap/heapam.h"
#include "server/access/index/genam.h"
#include "server/catalog/aclchk.h"
#include "server/catalog/catalog_ids.h"
#include "server/catalog/catalog_oids.h"
#include "server/catalog/dependency.h"
#include "server/catalog/heap.h"
#include "server/catalog/index.h"
#include "server/catalog/indexing.h"
#include "server/catalog/inval.h"
#include "server/catalog/lsyscache.h"
#include "server/catalog/namespace.h"
#include "server/catalog/relcache.h"
#include "server/catalog/syscache.h"
#include "server/commands/tablecmds.h"
#include "server/foundation/elog.h"
#include "server/foundation/memutils.h"
#include "server/foundation/miscadmin.h"
#include "server/nodes/list.h"
#include "server/process/zequanto.h"
#include "server/transam/snapshot.h"
#include "server/transam/xact.h"

namespace
{

/* One table to cluster and the index to order it by. */
struct RelToCluster {
    // An entry is just a pair of ids and holds no lock. It may be stale by the time it is used,
    // which is what the recheck in cluster_rel is for.
    Oid tableOid;
    Oid indexOid;
};

/* The first index of the table marked clustered, or 0. */
Oid previously_clustered_index(Relation rel)
{
    ListCell *lc;
    // At most one index carries the mark, so the first hit is the answer. A table without indexes
    // falls through to InvalidOid, which cluster_one_table reports as an error.
    foreach (lc, RelationGetIndexList(rel)) {
        Oid indexOid = lfirst_oid(lc);
        HeapTuple idxtuple =
            SearchSysCache(CACHE_INDEX_BY_RELID, ObjectIdGetDatum(indexOid), 0, 0, 0);
        if (!HeapTupleIsValid(idxtuple))
            elog(ERROR, "cache lookup failed for index %u", indexOid);
        // The flag is copied out first because GETSTRUCT points into the cached tuple, which must
        // not be read after ReleaseSysCache.
        bool clustered = ((Form_zq_index)GETSTRUCT(idxtuple))->indisclustered;
        ReleaseSysCache(idxtuple);
        if (clustered)
            return indexOid;
    }
    return InvalidOid;
}

/* With recheck: whether the item still names an owned table clustered on
 * the index (either may have gone since the list was made). */
bool still_clusterable(const RelToCluster *rvtc)
{
    // Each test returns false instead of raising an error, so that one vanished table or index
    // does not stop a run over many tables. The last lookup matters even if both relations still
    // exist, since the mark may have moved to another index in the meantime.
    HeapTuple tuple =
        SearchSysCache(CACHE_REL_BY_OID, ObjectIdGetDatum(rvtc->tableOid), 0, 0, 0);
    if (!HeapTupleIsValid(tuple))
        return false;
    ReleaseSysCache(tuple);
    if (!SearchSysCacheExists(CACHE_REL_BY_OID, ObjectIdGetDatum(rvtc->indexOid), 0, 0, 0))
        return false;
    if (!zq_class_ownercheck(rvtc->tableOid, GetUserId()))
        return false;
    tuple = SearchSysCache(CACHE_INDEX_BY_RELID, ObjectIdGetDatum(rvtc->indexOid), 0, 0, 0);
    if (!HeapTupleIsValid(tuple))
        return false;
    bool clustered = ((Form_zq_index)GETSTRUCT(tuple))->indisclustered;
    ReleaseSysCache(tuple);
    return clustered;
}

/* Copies the rows visible now, in index order, into the new heap. */
void copy_heap_data(Oid OIDNewHeap, Oid OIDOldHeap, Oid OIDOldIndex)
{
    // Both heaps are closed with NoLock below, so these locks last until the transaction ends and
    // nobody can touch either heap between the copy and the swap.
    Relation NewHeap = heap_open(OIDNewHeap, AccessExclusiveLock);
    Relation OldHeap = heap_open(OIDOldHeap, AccessExclusiveLock);
    Relation OldIndex = index_open(OIDOldIndex);

    TupleDesc oldTupDesc = RelationGetDescr(OldHeap);
    TupleDesc newTupDesc = RelationGetDescr(NewHeap);
    // The new heap was created from a copy of the old descriptor, dropped columns included, so
    // column i means the same in both. The shared values and isnull arrays rely on this.
    Assert(newTupDesc->natts == oldTupDesc->natts);
    int natts = newTupDesc->natts;
    auto *values = palloc_array(Datum, natts);
    auto *isnull = palloc_array(bool, natts);

    // With no scan keys the scan walks the entire index, and the index order becomes the physical
    // order of the new heap. A row without an index entry would be silently lost, so
    // check_index_is_clusterable must have refused such indexes before this point.
    IndexScanDescriptor scan = index_beginscan(OldHeap, OldIndex, SnapshotNow, 0, nullptr);
    HeapTuple tuple;
    while ((tuple = index_getnext(scan, ForwardScanDirection)) != nullptr) {
        CHECK_FOR_INTERRUPTS();
        // The row is taken apart and built anew rather than copied whole, which is what allows the
        // values of dropped columns to be left out.
        heap_deform_tuple(tuple, oldTupDesc, values, isnull);
        /* A dropped column's old value goes. */
        for (int i = 0; i < natts; i++)
            if (newTupDesc->attrs[i]->attisdropped)
                isnull[i] = true;
        HeapTuple copiedTuple = heap_form_tuple(newTupDesc, values, isnull);
        // The row keeps its OID, so anything that refers to the row by OID still finds it after
        // the rewrite.
        if (OldHeap->classRow->relhasoids)
            HeapTupleSetOid(copiedTuple, HeapTupleGetOid(tuple));
        simple_heap_insert(NewHeap, copiedTuple);
        // Freed for each row, so memory use does not grow with the size of the table.
        heap_freetuple(copiedTuple);
    }
    index_endscan(scan);

    pfree(values);
    pfree(isnull);
    index_close(OldIndex);
    heap_close(OldHeap, NoLock);
    heap_close(NewHeap, NoLock);
}

/* Orders the table by the index; the table arrives open and is closed. */
void rebuild_relation(Relation OldHeap, Oid indexOid)
{
    // The id and the tablespace are read now because OldHeap must not be used once it is closed
    // below. The close keeps the lock, and the later steps reopen the table by its id.
    Oid tableOid = RelationGetRelid(OldHeap);
    Oid tableSpace = OldHeap->classRow->reltablespace;
    mark_index_clustered(OldHeap, indexOid);
    heap_close(OldHeap, NoLock);

    char NewHeapName[NAMEDATALEN];
    // The name is derived from the table's OID, so tables clustered at the same time do not
    // collide. Table 16384, for example, gets zq_temp_16384.
    snprintf(NewHeapName, sizeof(NewHeapName), "zq_temp_%u", tableOid);
    Oid OIDNewHeap = make_new_heap(tableOid, NewHeapName, tableSpace);
    copy_heap_data(OIDNewHeap, tableOid, indexOid);
    // Makes the work done so far visible to the next commands of this transaction. The increment
    // after the swap does the same for the exchanged zq_class rows, which the deletion and the
    // reindex have to see.
    CommandCounterIncrement();

    // The table keeps its OID and takes over only the new storage, so whatever refers to the table
    // by OID needs no change.
    swap_relation_files(tableOid, OIDNewHeap);
    CommandCounterIncrement();

    /* The temporary entry now owns the old storage. */
    ObjectAddress object{ZQ_CLASS_RELATION_ID, OIDNewHeap, 0};
    // After the swap this entry also owns the old TOAST table, if there was one, through an
    // internal dependency, so that goes with it. DROP_RESTRICT raises an error instead of
    // cascading if anything else depends on the entry.
    performDeletion(&object, DROP_RESTRICT);
    // Index entries hold the positions of rows in the old heap, and every row has moved, so the
    // indexes are useless until they are rebuilt. This has to follow the swap, because it must
    // read the new storage.
    reindex_relation(tableOid, false);
}

// The recheck flag is true for tables taken from the list of marked ones. A stale entry is then
// skipped quietly, whereas a table named by the user is processed or raises an error.
void cluster_rel(const RelToCluster *rvtc, bool recheck)
{
    CHECK_FOR_INTERRUPTS();
    if (recheck && !still_clusterable(rvtc))
        return;
    Relation OldHeap = heap_open(rvtc->tableOid, AccessExclusiveLock);
    CheckTableNotInUse(OldHeap, "CLUSTER");
    // All the refusals happen here, before the first catalog change. OldHeap stays open and is
    // closed by rebuild_relation.
    check_index_is_clusterable(OldHeap, rvtc->indexOid, recheck);
    rebuild_relation(OldHeap, rvtc->indexOid);
}

/* The clustered tables the user owns, latest found first. */
List *get_tables_to_cluster(MemoryContext cluster_context)
{
    List *rvs = NIL;
    Relation indRelation = heap_open(ZQ_INDEX_RELATION_ID, AccessShareLock);
    HeapScanDescriptor scan = heap_beginscan(indRelation, SnapshotNow, 0, nullptr);
    HeapTuple indexTuple;
    while ((indexTuple = heap_getnext(scan, ForwardScanDirection)) != nullptr) {
        auto *index = (Form_zq_index)GETSTRUCT(indexTuple);
        // Tables of other owners are passed over without a message, so an ordinary user can run
        // CLUSTER without a table name.
        if (!index->indisclustered || !zq_class_ownercheck(index->indrelid, GetUserId()))
            continue;
        // The list has to outlive the commit that follows its making, so both the entries and the
        // list cells are allocated in the caller's context. The switch back keeps the scan's own
        // allocations out of it.
        MemoryContext old_context = MemoryContextSwitchTo(cluster_context);
        auto *rvtc = palloc_object(RelToCluster);
        rvtc->tableOid = index->indrelid;
        rvtc->indexOid = index->indexrelid;
        rvs = lcons(rvtc, rvs);
        MemoryContextSwitchTo(old_context);
    }
    heap_endscan(scan);
    relation_close(indRelation, AccessShareLock);
    return rvs;
}

void cluster_one_table(ClusterStmt *stmt)
{
    // The strongest lock is taken at once, before the ownership test and the index lookup, so that
    // what they find still holds when the table is rewritten.
    Relation rel = heap_openrv(stmt->relation, AccessExclusiveLock);
    Oid tableOid = RelationGetRelid(rel);
    if (!zq_class_ownercheck(tableOid, GetUserId()))
        aclcheck_error(ACLCHECK_NOT_OWNER, ACL_KIND_CLASS, stmt->relation->relname);

    Oid indexOid;
    if (stmt->indexName == nullptr) {
        indexOid = previously_clustered_index(rel);
        if (!OidIsValid(indexOid))
            ereport(ERROR, (errcode(ERRCODE_UNDEFINED_OBJECT),
                            errmsg("there is no previously clustered index for table \"%s\"",
                                   stmt->relation->relname)));
    } else {
        // An index lives in its table's namespace, so the bare name is looked up there. The match
        // could still be an index of another table, which check_index_is_clusterable rejects.
        indexOid = get_relname_relid(stmt->indexName, RelationGetNamespace(rel));
        if (!OidIsValid(indexOid))
            ereport(ERROR, (errcode(ERRCODE_UNDEFINED_OBJECT),
                            errmsg("index \"%s\" for table \"%s\" does not exist",
                                   stmt->indexName, stmt->relation->relname)));
    }
    // Only the reference is given up. The lock stays, so nothing can change before cluster_rel
    // opens the table again, and no recheck is needed.
    heap_close(rel, NoLock);
    RelToCluster rvtc{tableOid, indexOid};
    cluster_rel(&rvtc, false);
}

/* Each marked table in a transaction of its own. */
void cluster_all_tables(ClusterStmt *stmt)
{
    // The loop below commits after every table, which is impossible inside a transaction block
    // opened by the user.
    PreventTransactionChain(stmt, "CLUSTER");
    // PortalContext survives the commits below, while memory belonging to a transaction would
    // vanish at the first of them and take the list with it.
    MemoryContext cluster_context =
        AllocSetContextCreate(PortalContext, "Cluster", ALLOCSET_DEFAULT_MINSIZE,
                              ALLOCSET_DEFAULT_INITSIZE, ALLOCSET_DEFAULT_MAXSIZE);
    List *rvs = get_tables_to_cluster(cluster_context);
    // Ends the transaction that read the list, so that each table starts with a fresh one and its
    // exclusive locks go as soon as that table is done.
    CommitTransactionCommand();

    ListCell *rv;
    foreach (rv, rvs) {
        StartTransactionCommand();
        // The previous snapshot ended with its transaction, so each table needs a new one.
        ActiveSnapshot = CopySnapshot(GetTransactionSnapshot());
        // If the second of three tables has been dropped meanwhile, its turn does nothing and the
        // third is still clustered. If an error stops the run there instead, the first table stays
        // clustered, as its transaction has committed.
        cluster_rel((RelToCluster *)lfirst(rv), true);
        CommitTransactionCommand();
    }
    /* The caller's closing commit needs a transaction. */
    StartTransactionCommand();
    MemoryContextDelete(cluster_context);
}

/* Exchanges the storage fields of two zq_class rows. */
void swap_class_fields(Form_zq_class relform1, Form_zq_class relform2)
{
    // If table 100 uses file 100 and the new heap 200 uses file 200, row 100 names file 200
    // afterwards and row 200 names file 100.
    std::swap(relform1->relfilenode, relform2->relfilenode);
    std::swap(relform1->reltablespace, relform2->reltablespace);
    // Rows refer to their out-of-line values in a particular TOAST table, so that table must
    // travel with the heap file. The page and row counts describe the file too and move for the
    // same reason.
    std::swap(relform1->reltoastrelid, relform2->reltoastrelid);
    std::swap(relform1->relpages, relform2->relpages);
    std::swap(relform1->reltuples, relform2->reltuples);
}

/* The TOAST table now belongs to the relation that took it. */
void repoint_toast_dependency(Oid toastOid, Oid ownerOid)
{
    // A TOAST table is expected to have exactly one dependency record, the one on its owner. Any
    // other count means the catalog is not as assumed, and the error undoes the swap.
    long count = deleteDependencyRecordsFor(ZQ_CLASS_RELATION_ID, toastOid);
    if (count != 1)
        ereport(ERROR, (errmsg("expected one dependency record for TOAST table, found %ld",
                               count)));
    ObjectAddress toastobject{ZQ_CLASS_RELATION_ID, toastOid, 0};
    ObjectAddress baseobject{ZQ_CLASS_RELATION_ID, ownerOid, 0};
    // An internal dependency makes the TOAST table disappear together with its owner.
    recordDependencyOn(&toastobject, &baseobject, DEPENDENCY_INTERNAL);
}

} // namespace

// A named table is clustered within the caller's transaction. Without a name the caller's
// transaction is committed and a new one is open on return.
void cluster(ClusterStmt *stmt)
{
    if (stmt->relation != nullptr)
        cluster_one_table(stmt);
    else
        cluster_all_tables(stmt);
}

// Returns only if the index can drive a full copy of the table, and raises an error otherwise. The
// recheck flag changes nothing but the hint: for a table picked by its mark, it also mentions
// removing the mark, which would otherwise bring the same error on the next run.
void check_index_is_clusterable(Relation OldHeap, Oid indexOid, bool recheck)
{
    Relation OldIndex = index_open(indexOid);
    LockRelation(&OldIndex->lockInfo, AccessExclusiveLock);

    if (OldIndex->indexRow->indrelid != RelationGetRelid(OldHeap))
        ereport(ERROR, (errcode(ERRCODE_WRONG_OBJECT_TYPE),
                        errmsg("\"%s\" is not an index for table \"%s\"",
                               RelationGetRelationName(OldIndex),
                               RelationGetRelationName(OldHeap))));
    // A partial index has no entries for rows outside its predicate, so copying through it would
    // drop those rows.
    if (RelationGetIndexPredicate(OldIndex) != NIL)
        ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                        errmsg("cannot cluster on partial index \"%s\"",
                               RelationGetRelationName(OldIndex))));

    // When the access method leaves nulls out, the first key column must be proven free of them.
    // An indkey value of 3 means the third column, attrs[2], which has to be NOT NULL. Zero means
    // an expression, for which no such proof exists. Negative numbers are system columns, which
    // are never null, so they pass.
    if (!OldIndex->accessMethod->amnullsindexed) {
        AttrNumber colno = OldIndex->indexRow->indkey.values[0];
        if (colno > 0) {
            Form_zq_attribute att = OldHeap->tupleDesc->attrs[colno - 1];
            if (!att->attnotnull)
                ereport(ERROR,
                        (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                         errmsg("cannot cluster on index \"%s\" because access method does not "
                                "handle null values",
                                RelationGetRelationName(OldIndex)),
                         recheck ? errhint("You may be able to work around this by marking column "
                                           "\"%s\" NOT NULL, or use ALTER TABLE ... SET WITHOUT "
                                           "CLUSTER to remove the cluster specification from the "
                                           "table.",
                                           NameStr(att->attname))
                                 : errhint("You may be able to work around this by marking column "
                                           "\"%s\" NOT NULL.",
                                           NameStr(att->attname))));
        } else if (colno == 0) {
            ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                            errmsg("cannot cluster on expressional index \"%s\" because its "
                                   "index access method does not handle null values",
                                   RelationGetRelationName(OldIndex))));
        }
    }

    if (IsSystemRelation(OldHeap))
        ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                        errmsg("\"%s\" is a system catalog", RelationGetRelationName(OldHeap))));
    // The pages of another session's temporary table may exist only in that session's own buffers,
    // so they cannot be read reliably from here.
    if (isOtherTempNamespace(RelationGetNamespace(OldHeap)))
        ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                        errmsg("cannot cluster temporary tables of other sessions")));
    index_close(OldIndex);
}

// Sets the mark on indexOid and clears it from the table's other indexes. With InvalidOid no index
// matches, so the table ends up with no mark at all.
void mark_index_clustered(Relation rel, Oid indexOid)
{
    if (OidIsValid(indexOid)) {
        HeapTuple indexTuple =
            SearchSysCache(CACHE_INDEX_BY_RELID, ObjectIdGetDatum(indexOid), 0, 0, 0);
        if (!HeapTupleIsValid(indexTuple))
            elog(ERROR, "cache lookup failed for index %u", indexOid);
        // With the mark already in place, no other index can carry it, so there is nothing to
        // write. The loop below also depends on this early return.
        bool already = ((Form_zq_index)GETSTRUCT(indexTuple))->indisclustered;
        ReleaseSysCache(indexTuple);
        if (already)
            return;
    }

    Relation indexRel = heap_open(ZQ_INDEX_RELATION_ID, RowExclusiveLock);
    ListCell *index;
    foreach (index, RelationGetIndexList(rel)) {
        Oid thisIndexOid = lfirst_oid(index);
        HeapTuple indexTuple =
            SearchSysCacheCopy(CACHE_INDEX_BY_RELID, ObjectIdGetDatum(thisIndexOid), 0, 0, 0);
        if (!HeapTupleIsValid(indexTuple))
            elog(ERROR, "cache lookup failed for index %u", thisIndexOid);
        auto *indexForm = (Form_zq_index)GETSTRUCT(indexTuple);
        // The order of the tests works only because indexOid is known to be unmarked here; a
        // marked one would be cleared. With indexes 201 (marked), 202 and 203, a call for 203
        // clears 201, skips 202 and marks 203.
        if (indexForm->indisclustered)
            indexForm->indisclustered = false;
        else if (thisIndexOid == indexOid)
            indexForm->indisclustered = true;
        else {
            heap_freetuple(indexTuple);
            continue;
        }
        simple_heap_update(indexRel, &indexTuple->t_self, indexTuple);
        CatalogUpdateIndexes(indexRel, indexTuple);
        // Other cached descriptions of this index still hold the old flag and must be reloaded.
        CacheInvalidateRelcacheByRelid(thisIndexOid);
        heap_freetuple(indexTuple);
    }
    heap_close(indexRel, RowExclusiveLock);
}

Oid make_new_heap(Oid OIDOldHeap, const char *NewName, Oid NewTableSpace)
{
    Relation OldHeap = heap_open(OIDOldHeap, AccessExclusiveLock);
    // The copy keeps dropped columns in their places, so attribute numbers match the old heap, as
    // copy_heap_data requires.
    TupleDesc tupdesc = CreateTupleDescCopyConstr(RelationGetDescr(OldHeap));
    Oid OIDNewHeap = heap_create_with_catalog(
        NewName, RelationGetNamespace(OldHeap), NewTableSpace, InvalidOid,
        OldHeap->classRow->relowner, tupdesc, OldHeap->classRow->relkind,
        OldHeap->classRow->relisshared, true, 0, ONCOMMIT_NOOP, allowSystemTableMods);
    /* The TOAST table must see the new relation. */
    CommandCounterIncrement();
    // Done while the heap is still empty, so that wide values have a place to go when the rows are
    // copied in.
    AlterTableCreateToastTable(OIDNewHeap, true);
    heap_close(OldHeap, NoLock);
    return OIDNewHeap;
}

// Neither relation may be open when this is called, as their cache entries are thrown away at the
// end. The caller must advance the command counter before it relies on the exchanged rows.
void swap_relation_files(Oid r1, Oid r2)
{
    Relation relRelation = heap_open(ZQ_CLASS_RELATION_ID, RowExclusiveLock);
    // Copies are fetched because the rows are edited in place, and a cached tuple must never be
    // modified.
    HeapTuple reltup1 = SearchSysCacheCopy(CACHE_REL_BY_OID, ObjectIdGetDatum(r1), 0, 0, 0);
    if (!HeapTupleIsValid(reltup1))
        elog(ERROR, "cache lookup failed for relation %u", r1);
    HeapTuple reltup2 = SearchSysCacheCopy(CACHE_REL_BY_OID, ObjectIdGetDatum(r2), 0, 0, 0);
    if (!HeapTupleIsValid(reltup2))
        elog(ERROR, "cache lookup failed for relation %u", r2);
    auto *relform1 = (Form_zq_class)GETSTRUCT(reltup1);
    auto *relform2 = (Form_zq_class)GETSTRUCT(reltup2);

    swap_class_fields(relform1, relform2);
    simple_heap_update(relRelation, &reltup1->t_self, reltup1);
    simple_heap_update(relRelation, &reltup2->t_self, reltup2);
    CatalogUpdateIndexes(relRelation, reltup1);
    CatalogUpdateIndexes(relRelation, reltup2);

    // The fields have already been exchanged, so relform1 names the TOAST table that came from r2,
    // and its dependency must now point to r1. Either side may have none; a table that had no
    // TOAST table before may gain one this way.
    if (OidIsValid(relform1->reltoastrelid) || OidIsValid(relform2->reltoastrelid)) {
        if (OidIsValid(relform1->reltoastrelid))
            repoint_toast_dependency(relform1->reltoastrelid, r1);
        if (OidIsValid(relform2->reltoastrelid))
            repoint_toast_dependency(relform2->reltoastrelid, r2);
    }

    // Drops the cached entries, which still name the old files, so that the next open reads the
    // exchanged rows.
    RelationForgetRelation(r1);
    RelationForgetRelation(r2);
    heap_freetuple(reltup1);
    heap_freetuple(reltup2);
    heap_close(relRelation, RowExclusiveLock);
}
