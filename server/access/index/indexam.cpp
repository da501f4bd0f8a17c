/*
 * Calls of the index access methods' procedures: each operation fetches
 * the procedure's FmgrInfo from the index's relation record, looking it up
 * in the index's own context the first time, and calls it with the fixed
 * argument list of its slot.
 *
 * index_getnext adds what every method shares: the heap fetch behind each
 * entry under the scan's snapshot, the report to the method (through
 * kill_prior_tuple on its next call) that the entry it returned last points
 * to a row dead for every transaction, and the shortcut of scans whose keys
 * can match one row only: once that row was returned the scan knows whether
 * a call moves onto it, off it, or past it without asking the method.
 */
#include "server/access/heap/heapam.h"
#include "server/access/index/genam.h"
#include "server/catalog/relcache.h"
#include "server/foundation/elog.h"
#include "server/transam/snapshot.h"

namespace
{

const char *const amproc_column[AMPROC_COUNT] = {
    "aminsert",  "ambeginscan", "amgettuple", "amgetmulti",   "amrescan",        "amendscan",
    "ammarkpos", "amrestrpos",  "ambuild",    "ambulkdelete", "amvacuumcleanup", "amcostestimate",
};

regproc amproc_oid(const FormData_zq_am *am, IndexAmProcSlot slot)
{
    switch (slot) {
    case AMPROC_INSERT:
        return am->aminsert;
    case AMPROC_BEGINSCAN:
        return am->ambeginscan;
    case AMPROC_GETTUPLE:
        return am->amgettuple;
    case AMPROC_GETMULTI:
        return am->amgetmulti;
    case AMPROC_RESCAN:
        return am->amrescan;
    case AMPROC_ENDSCAN:
        return am->amendscan;
    case AMPROC_MARKPOS:
        return am->ammarkpos;
    case AMPROC_RESTRPOS:
        return am->amrestrpos;
    case AMPROC_BUILD:
        return am->ambuild;
    case AMPROC_BULKDELETE:
        return am->ambulkdelete;
    case AMPROC_VACUUMCLEANUP:
        return am->amvacuumcleanup;
    case AMPROC_COSTESTIMATE:
    case AMPROC_COUNT:
        break;
    }
    return am->amcostestimate;
}

/* The method's procedure of the slot, looked up on first use. */
FmgrInfo *amproc(Relation index, IndexAmProcSlot slot)
{
    Assert(index->accessMethod != nullptr && index->amInfo != nullptr);
    FmgrInfo *finfo = &index->amInfo[slot];
    if (finfo->fn_oid == InvalidOid) {
        regproc procOid = amproc_oid(index->accessMethod, slot);
        if (procOid == InvalidOid)
            elog(ERROR, "invalid %s regproc", amproc_column[slot]);
        fmgr_info_cxt(procOid, finfo, index->indexContext);
    }
    return finfo;
}

bool collecting(const TabStatEntry *stats)
{
    return zqstat_collect_tuplelevel && stats != nullptr;
}

void count_returned(IndexScanDescriptor scan, int64 n)
{
    if (collecting(scan->xs_pgstat_info))
        scan->xs_pgstat_info->tuples_returned += n;
}

void release_heap_buffer(IndexScanDescriptor scan)
{
    if (BufferIsValid(scan->xs_cbuf)) {
        ReleaseBuffer(scan->xs_cbuf);
        scan->xs_cbuf = InvalidBuffer;
        scan->xs_vblock = InvalidBlockNumber;
    }
}

void check_is_index(Relation r)
{
    if (r->classRow->relkind != 'i')
        ereport(ERROR, (errcode(ERRCODE_WRONG_OBJECT_TYPE),
                        errmsg("\"%s\" is not an index", RelationGetRelationName(r))));
    zqstat_initstats(&r->statInfo, r);
}

IndexScanDescriptor beginscan_internal(Relation indexRelation, int nkeys, ScanKey key)
{
    RelationIncrementReferenceCount(indexRelation);
    LockRelation(&indexRelation->lockInfo, AccessShareLock);
    return (IndexScanDescriptor)DatumGetPointer(
        FunctionCall3(amproc(indexRelation, AMPROC_BEGINSCAN), PointerGetDatum(indexRelation),
                      Int32GetDatum(nkeys), PointerGetDatum(key)));
}

/*
 * The shortcut of a unique scan that already returned its row: the new
 * position (-1 before, 0 on, +1 after the row) after moving in the
 * direction.  Off the row the method's state is reset (its resources are
 * released) and null is the answer; back onto the row the method finds it
 * again from a fresh state.
 */
bool unique_scan_leaves_row(IndexScanDescriptor scan, ScanDirection direction)
{
    int pos = scan->unique_tuple_pos;
    if (direction == ForwardScanDirection)
        pos = pos < 1 ? pos + 1 : pos;
    else
        pos = pos > -1 ? pos - 1 : pos;
    if (pos == 0) {
        scan->unique_tuple_pos = 0;
        return false;
    }
    int mark = scan->unique_tuple_mark;
    index_rescan(scan, nullptr);
    scan->keys_are_unique = true;
    scan->got_tuple = true;
    scan->unique_tuple_mark = mark;
    scan->unique_tuple_pos = pos;
    return true;
}

/* Whether the row version at the scan's current tid is dead for every
 * transaction (it exists, since the fetch pointed at it). */
bool heap_row_is_dead(IndexScanDescriptor scan)
{
    LockBuffer(scan->xs_cbuf, BUF_SHARE);
    bool dead = HeapTupleSatisfiesVacuum(scan->xs_ctup.t_data, RecentGlobalXmin, scan->xs_cbuf) ==
                HEAPTUPLE_DEAD;
    LockBuffer(scan->xs_cbuf, BUF_UNLOCK);
    return dead;
}

} // namespace

/* ---- Opening and closing ---- */

Relation index_open(Oid relationId)
{
    Relation r = relation_open(relationId, NoLock);
    check_is_index(r);
    return r;
}

Relation index_openrv(const RangeVar *relation)
{
    Relation r = relation_openrv(relation, NoLock);
    check_is_index(r);
    return r;
}

void index_close(Relation relation)
{
    RelationClose(relation);
}

/* ---- Procedure calls ---- */

bool index_insert(Relation indexRelation, Datum *values, bool *isnull, ItemPointer heap_t_ctid,
                  Relation heapRelation, bool check_uniqueness)
{
    return DatumGetBool(FunctionCall6(
        amproc(indexRelation, AMPROC_INSERT), PointerGetDatum(indexRelation),
        PointerGetDatum(values), PointerGetDatum(isnull), PointerGetDatum(heap_t_ctid),
        PointerGetDatum(heapRelation), BoolGetDatum(check_uniqueness)));
}

IndexScanDescriptor index_beginscan(Relation heapRelation, Relation indexRelation,
                                    Snapshot snapshot, int nkeys, ScanKey key)
{
    IndexScanDescriptor scan = beginscan_internal(indexRelation, nkeys, key);
    scan->xs_snapshot = snapshot;
    scan->heapRelation = heapRelation;
    scan->is_multiscan = false;
    return scan;
}

IndexScanDescriptor index_beginscan_multi(Relation indexRelation, Snapshot snapshot, int nkeys,
                                          ScanKey key)
{
    IndexScanDescriptor scan = beginscan_internal(indexRelation, nkeys, key);
    scan->xs_snapshot = snapshot;
    scan->is_multiscan = true;
    return scan;
}

void index_rescan(IndexScanDescriptor scan, ScanKey key)
{
    release_heap_buffer(scan);
    scan->kill_prior_tuple = false;
    scan->keys_are_unique = false;
    scan->got_tuple = false;
    scan->unique_tuple_pos = 0;
    scan->unique_tuple_mark = 0;
    FunctionCall2(amproc(scan->indexRelation, AMPROC_RESCAN), PointerGetDatum(scan),
                  PointerGetDatum(key));
}

void index_endscan(IndexScanDescriptor scan)
{
    Relation index = scan->indexRelation;
    release_heap_buffer(scan);
    FunctionCall1(amproc(index, AMPROC_ENDSCAN), PointerGetDatum(scan));
    UnlockRelation(&index->lockInfo, AccessShareLock);
    RelationDecrementReferenceCount(index);
    IndexScanEnd(scan);
}

void index_markpos(IndexScanDescriptor scan)
{
    scan->unique_tuple_mark = scan->unique_tuple_pos;
    FunctionCall1(amproc(scan->indexRelation, AMPROC_MARKPOS), PointerGetDatum(scan));
}

void index_restrpos(IndexScanDescriptor scan)
{
    scan->kill_prior_tuple = false;
    scan->unique_tuple_pos = scan->unique_tuple_mark;
    FunctionCall1(amproc(scan->indexRelation, AMPROC_RESTRPOS), PointerGetDatum(scan));
}

/*
 * The row at xs_ctup.t_self when the scan already holds its page and has
 * decided the visibility of the page's rows; false sends the caller to the
 * fetch that locks the page.
 *
 * Rows of one heap page often come one after another (an index on a column
 * the rows were loaded in order of): from the third row in a row on the
 * pinned page, the visibility of all its rows is decided under one share
 * lock (heap_page_visible_rows), and visible ones are returned under the
 * pin alone.  The decision holds while the pin does, for an MVCC snapshot
 * only: under it a row's visibility does not change during the scan, and
 * a row in use cannot be removed or its line pointer reused while another
 * backend pins the page (that takes the cleanup lock).  Rows not decided
 * visible take the locked path, which also marks dead index entries.
 */
static bool fetch_decided(IndexScanDescriptor scan)
{
    if (!IsMVCCSnapshot(scan->xs_snapshot) || !BufferIsValid(scan->xs_cbuf))
        return false;
    BlockNumber block = ItemPointerGetBlockNumber(&scan->xs_ctup.t_self);
    if (BufferGetBlockNumber(scan->xs_cbuf) != block) {
        scan->xs_vblock = InvalidBlockNumber;
        scan->xs_vruns = 0;
        return false;
    }
    if (scan->xs_vblock != block) {
        if (++scan->xs_vruns < 3)
            return false;
        heap_page_visible_rows(scan->heapRelation, scan->xs_snapshot, scan->xs_cbuf,
                               scan->xs_visible);
        scan->xs_vblock = block;
    }
    OffsetNumber offnum = ItemPointerGetOffsetNumber(&scan->xs_ctup.t_self);
    if (offnum == InvalidOffsetNumber || offnum > MaxOffsetNumber ||
        !(scan->xs_visible[offnum / 64] & (uint64(1) << (offnum % 64))))
        return false;
    heap_fetch_decided(scan->heapRelation, &scan->xs_ctup, scan->xs_cbuf, scan->xs_pgstat_info);
    return true;
}

HeapTuple index_getnext(IndexScanDescriptor scan, ScanDirection direction)
{
    Assert(scan->heapRelation != nullptr);
    if (scan->keys_are_unique && scan->got_tuple && unique_scan_leaves_row(scan, direction))
        return nullptr;

    FmgrInfo *gettuple = amproc(scan->indexRelation, AMPROC_GETTUPLE);
    scan->kill_prior_tuple = false;
    for (;;) {
        bool found =
            DatumGetBool(FunctionCall2(gettuple, PointerGetDatum(scan), Int32GetDatum(direction)));
        scan->kill_prior_tuple = false;
        if (!found) {
            release_heap_buffer(scan);
            return nullptr;
        }
        count_returned(scan, 1);
        if (fetch_decided(scan)) {
            scan->got_tuple = true;
            return &scan->xs_ctup;
        }
        if (heap_release_fetch(scan->heapRelation, scan->xs_snapshot, &scan->xs_ctup,
                               &scan->xs_cbuf, true, scan->xs_pgstat_info)) {
            scan->got_tuple = true;
            return &scan->xs_ctup;
        }
        /* Not visible: when a row is there and dead for everybody, the
         * method marks its entry on the next call. */
        if (scan->xs_ctup.t_data != nullptr && heap_row_is_dead(scan))
            scan->kill_prior_tuple = true;
    }
}

bool index_getnext_indexitem(IndexScanDescriptor scan, ScanDirection direction)
{
    scan->kill_prior_tuple = false;
    bool found = DatumGetBool(FunctionCall2(amproc(scan->indexRelation, AMPROC_GETTUPLE),
                                            PointerGetDatum(scan), Int32GetDatum(direction)));
    if (found)
        count_returned(scan, 1);
    return found;
}

bool index_getmulti(IndexScanDescriptor scan, ItemPointer tids, int32 max_tids,
                    int32 *returned_tids)
{
    scan->kill_prior_tuple = false;
    bool more = DatumGetBool(FunctionCall4(
        amproc(scan->indexRelation, AMPROC_GETMULTI), PointerGetDatum(scan), PointerGetDatum(tids),
        Int32GetDatum(max_tids), PointerGetDatum(returned_tids)));
    count_returned(scan, *returned_tids);
    return more;
}

IndexBulkDeleteStats *index_bulk_delete(Relation indexRelation, IndexBulkDeleteCallback callback,
                                        void *callback_state)
{
    return (IndexBulkDeleteStats *)DatumGetPointer(
        FunctionCall3(amproc(indexRelation, AMPROC_BULKDELETE), PointerGetDatum(indexRelation),
                      PointerGetDatum((void *)callback), PointerGetDatum(callback_state)));
}

IndexBulkDeleteStats *index_vacuum_cleanup(Relation indexRelation, IndexVacuumCleanupInfo *info,
                                           IndexBulkDeleteStats *stats)
{
    if (indexRelation->accessMethod->amvacuumcleanup == InvalidOid)
        return stats;
    return (IndexBulkDeleteStats *)DatumGetPointer(
        FunctionCall3(amproc(indexRelation, AMPROC_VACUUMCLEANUP), PointerGetDatum(indexRelation),
                      PointerGetDatum(info), PointerGetDatum(stats)));
}

/* ---- Support procedures ---- */

RegProcedure index_getprocid(Relation irel, AttrNumber attnum, uint16 procnum)
{
    int nproc = irel->accessMethod->amnsupport;
    Assert(procnum > 0 && procnum <= (uint16)nproc && attnum > 0);
    return irel->supportProcs[nproc * (attnum - 1) + (procnum - 1)];
}

FmgrInfo *index_getprocinfo(Relation irel, AttrNumber attnum, uint16 procnum)
{
    int nproc = irel->accessMethod->amnsupport;
    Assert(procnum > 0 && procnum <= (uint16)nproc && attnum > 0);
    int procindex = nproc * (attnum - 1) + (procnum - 1);
    FmgrInfo *locinfo = &irel->supportInfo[procindex];
    if (locinfo->fn_oid == InvalidOid) {
        RegProcedure procId = irel->supportProcs[procindex];
        if (procId == InvalidOid)
            elog(ERROR, "missing support function %d for attribute %d of index \"%s\"", procnum,
                 attnum, RelationGetRelationName(irel));
        fmgr_info_cxt(procId, locinfo, irel->indexContext);
    }
    return locinfo;
}
