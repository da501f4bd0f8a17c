/*
 * Heap relations and scans: opening relations with a lock, sequential scans
 * page by page in either direction, fetching a row by tid, and following an
 * update chain to the newest visible version.
 *
 * A scan holds at most one buffer pin between calls (the current row's
 * page) and never a buffer lock: a page is share-locked only while its line
 * pointers are examined, and the row returned stays readable because the
 * pin keeps the page in the pool and rows never move while pinned.  The
 * visibility rules may set hint bits under that share lock.  A scan sees
 * only the blocks that existed when it started or restarted.
 *
 * Under an MVCC snapshot a scan decides a whole page at once: entering a
 * page it tests every row under one share lock and keeps the offsets of
 * those that pass, then returns them one by one with no lock.  The answers
 * are the ones row-by-row tests would give: an MVCC snapshot's verdict on a
 * row does not change while the snapshot lives (rows committed or inserted
 * later by anyone, this transaction's later commands included, stay
 * invisible; rows it sees cannot be removed by VACUUM, and line pointers
 * keep their numbers).  SnapshotAny scans a page at a time too: it sees
 * every used line pointer, and while the page stays pinned none of them can
 * be freed (VACUUM waits for the pin to go); a row added to a page after
 * the scan decided it is not returned, as a row on a block added after the
 * scan started is not.  The other snapshots answer "as of now" and keep
 * the row-by-row walk.
 *
 * Keys are tested before visibility, reading columns through the offset
 * cache; their negate flag is not honoured here.  Rows of uncataloged
 * relations (relkind 'u', bootstrap mode) are never tested for visibility.
 */
#include "server/access/heap/heapam.h"
#include "server/foundation/miscadmin.h"

#include "server/catalog/inval.h"
#include "server/catalog/namespace.h"
#include "server/catalog/relcache.h"
#include "server/foundation/elog.h"
#include "server/transam/transam.h"

namespace
{

bool is_uncataloged(Relation relation)
{
    return relation->classRow->relkind == 'u';
}

bool collecting(const TabStatEntry *stats)
{
    return zqstat_collect_tuplelevel && stats != nullptr;
}

/* Whether the row passes every key. */
bool heap_key_test(HeapTuple tuple, TupleDesc tupdesc, int nkeys, ScanKey keys)
{
    for (int i = 0; i < nkeys; i++) {
        ScanKey key = &keys[i];
        if (key->sk_flags & SK_ISNULL)
            return false;
        bool isnull;
        Datum atp = heap_getattr(tuple, key->sk_attno, tupdesc, &isnull);
        if (isnull)
            return false;
        if (!DatumGetBool(FunctionCall2(&key->sk_func, atp, key->sk_argument)))
            return false;
    }
    return true;
}

/* Whether the row pointed at passes the scan's keys and is visible; the
 * page is share-locked. */
bool row_qualifies(HeapScanDescriptor scan, HeapTuple tuple, Buffer buffer)
{
    Relation relation = scan->rs_rd;
    return heap_key_test(tuple, RelationGetDescr(relation), scan->rs_nkeys, scan->rs_key) &&
           (is_uncataloged(relation) ||
            HeapTupleSatisfiesVisibility(tuple, scan->rs_snapshot, buffer));
}

/* Points tuple at line pointer lineoff of the page (which must be used). */
[[gnu::always_inline]] inline void point_at_row(HeapTuple tuple, Page page, BlockNumber block,
                                                OffsetNumber lineoff)
{
    ItemId lp = PageGetItemId(page, lineoff);
    tuple->t_datamcxt = nullptr;
    tuple->t_data = (HeapTupleHeader)PageGetItem(page, lp);
    tuple->t_len = ItemIdGetLength(lp);
    ItemPointerSet(&tuple->t_self, block, lineoff);
}

bool line_pointer_used(Page page, OffsetNumber offnum)
{
    return offnum != InvalidOffsetNumber && offnum <= PageGetMaxOffsetNumber(page) &&
           ItemIdIsUsed(PageGetItemId(page, offnum));
}

void end_of_scan(HeapTuple tuple, Buffer *buffer)
{
    if (BufferIsValid(*buffer))
        ReleaseBuffer(*buffer);
    *buffer = InvalidBuffer;
    tuple->t_data = nullptr;
}

/* Re-reads the row at tuple->t_self, without key or visibility test. */
void reread_current(Relation relation, HeapTuple tuple, Buffer *buffer)
{
    BlockNumber block = ItemPointerGetBlockNumber(&tuple->t_self);
    OffsetNumber lineoff = ItemPointerGetOffsetNumber(&tuple->t_self);
    *buffer = ReleaseAndReadBuffer(*buffer, relation, block);
    LockBuffer(*buffer, BUF_SHARE);
    Page page = BufferGetPage(*buffer);
    bool found = line_pointer_used(page, lineoff);
    if (found)
        point_at_row(tuple, page, block, lineoff);
    LockBuffer(*buffer, BUF_UNLOCK);
    if (!found)
        end_of_scan(tuple, buffer);
}

/*
 * What heap_getnext does in either mode when there is nothing to walk: an
 * empty relation ends the scan, no movement re-reads the current row.
 * True when it handled the call.
 */
bool getnext_without_walk(HeapScanDescriptor scan, ScanDirection dir, bool current)
{
    HeapTuple tuple = &scan->rs_ctup;
    Buffer *buffer = &scan->rs_cbuf;
    if (scan->rs_nblocks == 0) {
        end_of_scan(tuple, buffer);
        return true;
    }
    if (dir == NoMovementScanDirection) {
        if (current)
            reread_current(scan->rs_rd, tuple, buffer);
        else
            end_of_scan(tuple, buffer);
        return true;
    }
    return false;
}

bool at_current_row(HeapTuple tuple)
{
    return tuple->t_data != nullptr && ItemPointerIsValid(&tuple->t_self);
}

/*
 * The page walk of heap_getnext row by row: from the row after (or before)
 * the current one, the next row in the direction that passes the keys and
 * is visible, left in scan->rs_ctup with its page pinned in scan->rs_cbuf;
 * at the end the row is cleared and no buffer is held.
 */
void heapgettup(HeapScanDescriptor scan, ScanDirection dir)
{
    Relation relation = scan->rs_rd;
    HeapTuple tuple = &scan->rs_ctup;
    Buffer *buffer = &scan->rs_cbuf;
    bool current = at_current_row(tuple);
    tuple->t_tableOid = RelationGetRelid(relation);
    if (getnext_without_walk(scan, dir, current))
        return;

    BlockNumber page;
    int lineoff;
    if (dir == ForwardScanDirection) {
        page = current ? ItemPointerGetBlockNumber(&tuple->t_self) : 0;
        lineoff = current ? ItemPointerGetOffsetNumber(&tuple->t_self) + 1 : FirstOffsetNumber;
    } else {
        page = current ? ItemPointerGetBlockNumber(&tuple->t_self) : scan->rs_nblocks - 1;
        lineoff = current ? ItemPointerGetOffsetNumber(&tuple->t_self) - 1 : -1;
    }
    /* Going forward, a page not in the pool is read with the following ones. */
    BlockNumber scanEnd = dir == ForwardScanDirection ? scan->rs_nblocks : 0;
    *buffer = ReleaseAndReadBufferAhead(*buffer, relation, page, scanEnd);
    LockBuffer(*buffer, BUF_SHARE);
    Page dp = BufferGetPage(*buffer);
    int lines = PageGetMaxOffsetNumber(dp);
    if (lineoff < 0)
        lineoff = lines;

    for (;;) {
        for (; lineoff >= FirstOffsetNumber && lineoff <= lines; lineoff += dir) {
            if (!ItemIdIsUsed(PageGetItemId(dp, (OffsetNumber)lineoff)))
                continue;
            point_at_row(tuple, dp, page, (OffsetNumber)lineoff);
            if (row_qualifies(scan, tuple, *buffer)) {
                LockBuffer(*buffer, BUF_UNLOCK);
                return;
            }
        }
        LockBuffer(*buffer, BUF_UNLOCK);
        if ((dir == ForwardScanDirection && page + 1 >= scan->rs_nblocks) ||
            (dir == BackwardScanDirection && page == 0)) {
            end_of_scan(tuple, buffer);
            return;
        }
        page += dir;
        *buffer = ReleaseAndReadBufferAhead(*buffer, relation, page, scanEnd);
        LockBuffer(*buffer, BUF_SHARE);
        dp = BufferGetPage(*buffer);
        lines = PageGetMaxOffsetNumber(dp);
        lineoff = dir == ForwardScanDirection ? FirstOffsetNumber : lines;
    }
}

/* Pins block page in scan->rs_cbuf and decides, under one share lock,
 * which of its rows pass the keys and are visible.  Going forward, a page
 * not in the pool is read with the following ones. */
void decide_page(HeapScanDescriptor scan, BlockNumber page, ScanDirection dir)
{
    BlockNumber scanEnd = dir == ForwardScanDirection ? scan->rs_nblocks : 0;
    scan->rs_cbuf = ReleaseAndReadBufferAhead(scan->rs_cbuf, scan->rs_rd, page, scanEnd);
    Buffer buffer = scan->rs_cbuf;
    LockBuffer(buffer, BUF_SHARE);
    Page dp = BufferGetPage(buffer);
    int lines = PageGetMaxOffsetNumber(dp);
    HeapTupleData tuple;
    tuple.t_tableOid = RelationGetRelid(scan->rs_rd);
    int n = 0;
    if (scan->rs_nkeys == 0 && !is_uncataloged(scan->rs_rd)) {
        /* No keys (a plan's scan): only visibility, which reads the row's
         * header alone. */
        for (int lineoff = FirstOffsetNumber; lineoff <= lines; lineoff++) {
            ItemId lp = PageGetItemId(dp, (OffsetNumber)lineoff);
            if (!ItemIdIsUsed(lp))
                continue;
            tuple.t_data = (HeapTupleHeader)PageGetItem(dp, lp);
            if (HeapTupleSatisfiesVisibility(&tuple, scan->rs_snapshot, buffer))
                scan->rs_visible[n++] = (OffsetNumber)lineoff;
        }
    } else {
        for (int lineoff = FirstOffsetNumber; lineoff <= lines; lineoff++) {
            if (!ItemIdIsUsed(PageGetItemId(dp, (OffsetNumber)lineoff)))
                continue;
            point_at_row(&tuple, dp, page, (OffsetNumber)lineoff);
            if (row_qualifies(scan, &tuple, buffer))
                scan->rs_visible[n++] = (OffsetNumber)lineoff;
        }
    }
    LockBuffer(buffer, BUF_UNLOCK);
    scan->rs_vblock = page;
    scan->rs_nvisible = n;
}

/* The place among the decided rows of the one after (or before) line
 * pointer lineoff. */
int index_after(HeapScanDescriptor scan, int lineoff, ScanDirection dir)
{
    if (scan->rs_vindex >= 0 && scan->rs_vindex < scan->rs_nvisible &&
        scan->rs_visible[scan->rs_vindex] == lineoff)
        return scan->rs_vindex + dir;
    int i = 0;
    while (i < scan->rs_nvisible && scan->rs_visible[i] <= lineoff)
        i++;
    if (dir == ForwardScanDirection)
        return i;
    return i > 0 && scan->rs_visible[i - 1] == lineoff ? i - 2 : i - 1;
}

/* The page walk of heap_getnext a page at a time (MVCC snapshots and
 * SnapshotAny): the same rows, in the same order, as heapgettup. */
void heapgettup_pagemode(HeapScanDescriptor scan, ScanDirection dir)
{
    HeapTuple tuple = &scan->rs_ctup;
    bool current = at_current_row(tuple);
    tuple->t_tableOid = RelationGetRelid(scan->rs_rd);
    bool handled = getnext_without_walk(scan, dir, current);
    /* Without a pin no page stays decided; with one, the pinned page is
     * the current row's. */
    if (!BufferIsValid(scan->rs_cbuf))
        scan->rs_vblock = InvalidBlockNumber;
    if (handled)
        return;

    BlockNumber page;
    if (current)
        page = ItemPointerGetBlockNumber(&tuple->t_self);
    else
        page = dir == ForwardScanDirection ? 0 : scan->rs_nblocks - 1;
    if (scan->rs_vblock != page)
        decide_page(scan, page, dir);
    int index;
    if (current)
        index = index_after(scan, ItemPointerGetOffsetNumber(&tuple->t_self), dir);
    else
        index = dir == ForwardScanDirection ? 0 : scan->rs_nvisible - 1;

    for (;;) {
        if (index >= 0 && index < scan->rs_nvisible) {
            scan->rs_vindex = index;
            point_at_row(tuple, BufferGetPage(scan->rs_cbuf), page, scan->rs_visible[index]);
            return;
        }
        if ((dir == ForwardScanDirection && page + 1 >= scan->rs_nblocks) ||
            (dir == BackwardScanDirection && page == 0)) {
            end_of_scan(tuple, &scan->rs_cbuf);
            scan->rs_vblock = InvalidBlockNumber;
            return;
        }
        page += dir;
        decide_page(scan, page, dir);
        index = dir == ForwardScanDirection ? 0 : scan->rs_nvisible - 1;
    }
}

void initscan(HeapScanDescriptor scan, ScanKey key)
{
    scan->rs_nblocks = RelationGetNumberOfBlocks(scan->rs_rd);
    scan->rs_ctup.t_datamcxt = nullptr;
    scan->rs_ctup.t_data = nullptr;
    ItemPointerSetInvalid(&scan->rs_ctup.t_self);
    scan->rs_cbuf = InvalidBuffer;
    ItemPointerSetInvalid(&scan->rs_mctid);
    scan->rs_vblock = InvalidBlockNumber;
    scan->rs_nvisible = 0;
    scan->rs_vindex = -1;
    if (key != nullptr)
        memcpy(scan->rs_key, key, scan->rs_nkeys * sizeof(ScanKeyData));
    if (collecting(scan->rs_stats))
        scan->rs_stats->numscans++;
}

/* Refuses relations that hold no table rows. */
void check_table_like(Relation r)
{
    const char *fmt = nullptr;
    switch (r->classRow->relkind) {
    case 'i':
        fmt = "\"%s\" is an index";
        break;
    case 's':
        fmt = "\"%s\" is a special relation";
        break;
    case 'c':
        fmt = "\"%s\" is a composite type";
        break;
    default:
        return;
    }
    ereport(ERROR, (errcode(ERRCODE_WRONG_OBJECT_TYPE), errmsg(fmt, RelationGetRelationName(r))));
}

} // namespace

/* ---- Opening and closing ---- */

Relation relation_open(Oid relationId, LockMode lockmode)
{
    return conditional_relation_open(relationId, lockmode, false);
}

Relation conditional_relation_open(Oid relationId, LockMode lockmode, bool nowait)
{
    Assert(lockmode >= NoLock && lockmode < MAX_LOCKMODES);
    Relation r = RelationIdGetRelation(relationId);
    if (r == nullptr)
        elog(ERROR, "could not open relation with OID %u", relationId);
    if (lockmode == NoLock)
        return r;
    if (!nowait)
        LockRelation(&r->lockInfo, lockmode);
    else if (!ConditionalLockRelation(&r->lockInfo, lockmode))
        ereport(ERROR,
                (errcode(ERRCODE_LOCK_NOT_AVAILABLE),
                 errmsg("could not obtain lock on relation \"%s\"", RelationGetRelationName(r))));
    return r;
}

Relation relation_openrv(const RangeVar *relation, LockMode lockmode)
{
    /* Resolve the name against the catalogs as they are once the lock is
     * ours. */
    if (lockmode != NoLock)
        AcceptInvalidationMessages();
    return relation_open(RangeVarGetRelid(relation, false), lockmode);
}

void relation_close(Relation relation, LockMode lockmode)
{
    Assert(lockmode >= NoLock && lockmode < MAX_LOCKMODES);
    if (lockmode != NoLock)
        UnlockRelation(&relation->lockInfo, lockmode);
    RelationClose(relation);
}

Relation heap_open(Oid relationId, LockMode lockmode)
{
    Relation r = relation_open(relationId, lockmode);
    check_table_like(r);
    zqstat_initstats(&r->statInfo, r);
    return r;
}

Relation heap_openrv(const RangeVar *relation, LockMode lockmode)
{
    Relation r = relation_openrv(relation, lockmode);
    check_table_like(r);
    zqstat_initstats(&r->statInfo, r);
    return r;
}

/* ---- Scans ---- */

HeapScanDescriptor heap_beginscan(Relation relation, Snapshot snapshot, int nkeys, ScanKey key)
{
    RelationIncrementReferenceCount(relation);
    auto scan = (HeapScanDescriptor)palloc(sizeof(HeapScanDescData));
    scan->rs_rd = relation;
    scan->rs_snapshot = snapshot;
    scan->rs_nkeys = nkeys;
    scan->rs_key = nkeys > 0 ? (ScanKey)palloc(nkeys * sizeof(ScanKeyData)) : nullptr;
    zqstat_initstats(&scan->rs_stats, relation);
    scan->rs_pageatatime = IsMVCCSnapshot(snapshot) || snapshot == SnapshotAny;
    scan->rs_visible = scan->rs_pageatatime
                           ? palloc_array(OffsetNumber, MaxOffsetNumber)
                           : nullptr;
    initscan(scan, key);
    return scan;
}

void heap_rescan(HeapScanDescriptor scan, ScanKey key)
{
    if (BufferIsValid(scan->rs_cbuf))
        ReleaseBuffer(scan->rs_cbuf);
    initscan(scan, key);
}

void heap_endscan(HeapScanDescriptor scan)
{
    if (BufferIsValid(scan->rs_cbuf))
        ReleaseBuffer(scan->rs_cbuf);
    RelationDecrementReferenceCount(scan->rs_rd);
    if (scan->rs_key != nullptr)
        pfree(scan->rs_key);
    if (scan->rs_visible != nullptr)
        pfree(scan->rs_visible);
    pfree(scan);
}

namespace
{

/* How many decided rows of the current row's page follow it in a
 * page-at-a-time scan: 0 unless the current row is one of the decided rows
 * of the page its pinned buffer holds.  Those rows are the ones
 * heapgettup_pagemode would return next, found without its tests. */
[[gnu::always_inline]] inline int decided_rows_after_current(HeapScanDescriptor scan)
{
    const HeapTupleData *tuple = &scan->rs_ctup;
    if (!scan->rs_pageatatime || tuple->t_data == nullptr || !BufferIsValid(scan->rs_cbuf) ||
        scan->rs_vindex < 0 || scan->rs_vindex >= scan->rs_nvisible ||
        ItemPointerGetBlockNumber(&tuple->t_self) != scan->rs_vblock ||
        ItemPointerGetOffsetNumber(&tuple->t_self) != scan->rs_visible[scan->rs_vindex])
        return 0;
    return scan->rs_nvisible - 1 - scan->rs_vindex;
}

/* Makes the decided row `ahead` places after the current one current. */
[[gnu::always_inline]] inline void step_to_decided_row(HeapScanDescriptor scan, int ahead)
{
    scan->rs_vindex += ahead;
    point_at_row(&scan->rs_ctup, BufferGetPage(scan->rs_cbuf), scan->rs_vblock,
                 scan->rs_visible[scan->rs_vindex]);
    if (collecting(scan->rs_stats))
        scan->rs_stats->tuples_returned += ahead;
}

} // namespace

HeapTuple heap_getnext(HeapScanDescriptor scan, ScanDirection direction)
{
    /* The usual step: the next decided row of the current row's page. */
    if (direction == ForwardScanDirection && decided_rows_after_current(scan) > 0) {
        step_to_decided_row(scan, 1);
        return &scan->rs_ctup;
    }
    if (scan->rs_pageatatime)
        heapgettup_pagemode(scan, direction);
    else
        heapgettup(scan, direction);
    if (scan->rs_ctup.t_data == nullptr && !BufferIsValid(scan->rs_cbuf))
        return nullptr;
    if (collecting(scan->rs_stats))
        scan->rs_stats->tuples_returned++;
    return &scan->rs_ctup;
}

int64 heap_count_rest(HeapScanDescriptor scan)
{
    int64 n = 0;
    for (;;) {
        CHECK_FOR_INTERRUPTS();
        if (heap_getnext(scan, ForwardScanDirection) == nullptr)
            return n;
        n++;
        /* The first row of a decided page: the rest of its rows follow
         * without another test, as heap_getnext's usual step finds them. */
        int more = decided_rows_after_current(scan);
        if (more > 0) {
            step_to_decided_row(scan, more);
            n += more;
        }
    }
}

void heap_markpos(HeapScanDescriptor scan)
{
    if (scan->rs_ctup.t_data != nullptr)
        scan->rs_mctid = scan->rs_ctup.t_self;
    else
        ItemPointerSetInvalid(&scan->rs_mctid);
}

void heap_restrpos(HeapScanDescriptor scan)
{
    if (BufferIsValid(scan->rs_cbuf))
        ReleaseBuffer(scan->rs_cbuf);
    scan->rs_cbuf = InvalidBuffer;
    if (!ItemPointerIsValid(&scan->rs_mctid)) {
        scan->rs_ctup.t_datamcxt = nullptr;
        scan->rs_ctup.t_data = nullptr;
        return;
    }
    scan->rs_ctup.t_self = scan->rs_mctid;
    reread_current(scan->rs_rd, &scan->rs_ctup, &scan->rs_cbuf);
}

/* ---- Fetching by tid ---- */

bool heap_fetch(Relation relation, Snapshot snapshot, HeapTuple tuple, Buffer *userbuf,
                bool keep_buf, TabStatEntry *pgstat_info)
{
    *userbuf = InvalidBuffer;
    return heap_release_fetch(relation, snapshot, tuple, userbuf, keep_buf, pgstat_info);
}

bool heap_release_fetch(Relation relation, Snapshot snapshot, HeapTuple tuple, Buffer *userbuf,
                        bool keep_buf, TabStatEntry *pgstat_info)
{
    ItemPointer tid = &tuple->t_self;
    Buffer buffer = ReleaseAndReadBuffer(*userbuf, relation, ItemPointerGetBlockNumber(tid));
    LockBuffer(buffer, BUF_SHARE);
    Page page = BufferGetPage(buffer);
    OffsetNumber offnum = ItemPointerGetOffsetNumber(tid);

    bool valid = false;
    tuple->t_datamcxt = nullptr;
    tuple->t_data = nullptr;
    if (line_pointer_used(page, offnum)) {
        point_at_row(tuple, page, ItemPointerGetBlockNumber(tid), offnum);
        tuple->t_tableOid = RelationGetRelid(relation);
        valid = is_uncataloged(relation) || HeapTupleSatisfiesVisibility(tuple, snapshot, buffer);
    }
    LockBuffer(buffer, BUF_UNLOCK);

    if (valid) {
        *userbuf = buffer;
        if (collecting(pgstat_info))
            pgstat_info->tuples_fetched++;
        return true;
    }
    if (keep_buf) {
        *userbuf = buffer;
    } else {
        ReleaseBuffer(buffer);
        *userbuf = InvalidBuffer;
    }
    return false;
}

void heap_page_visible_rows(Relation relation, Snapshot snapshot, Buffer buffer, uint64 *visible)
{
    memset(visible, 0, sizeof(uint64) * (MaxOffsetNumber / 64 + 1));
    LockBuffer(buffer, BUF_SHARE);
    Page page = BufferGetPage(buffer);
    BlockNumber block = BufferGetBlockNumber(buffer);
    int lines = PageGetMaxOffsetNumber(page);
    HeapTupleData tuple;
    tuple.t_tableOid = RelationGetRelid(relation);
    bool uncataloged = is_uncataloged(relation);
    for (int lineoff = FirstOffsetNumber; lineoff <= lines; lineoff++) {
        if (!ItemIdIsUsed(PageGetItemId(page, (OffsetNumber)lineoff)))
            continue;
        point_at_row(&tuple, page, block, (OffsetNumber)lineoff);
        if (uncataloged || HeapTupleSatisfiesVisibility(&tuple, snapshot, buffer))
            visible[lineoff / 64] |= uint64(1) << (lineoff % 64);
    }
    LockBuffer(buffer, BUF_UNLOCK);
}

void heap_fetch_decided(Relation relation, HeapTuple tuple, Buffer buffer,
                        TabStatEntry *pgstat_info)
{
    point_at_row(tuple, BufferGetPage(buffer), BufferGetBlockNumber(buffer),
                 ItemPointerGetOffsetNumber(&tuple->t_self));
    tuple->t_tableOid = RelationGetRelid(relation);
    if (collecting(pgstat_info))
        pgstat_info->tuples_fetched++;
}

/* ---- Update chains ---- */

void heap_get_latest_tid(Relation relation, Snapshot snapshot, ItemPointer tid)
{
    if (!ItemPointerIsValid(tid))
        return;
    BlockNumber blk = ItemPointerGetBlockNumber(tid);
    if (blk >= RelationGetNumberOfBlocks(relation))
        elog(ERROR, "block number %u is out of range for relation \"%s\"", blk,
             RelationGetRelationName(relation));

    ItemPointerData ctid = *tid;
    TransactionId priorXmax = InvalidTransactionId;
    for (;;) {
        Buffer buffer = ReadBuffer(relation, ItemPointerGetBlockNumber(&ctid));
        LockBuffer(buffer, BUF_SHARE);
        Page page = BufferGetPage(buffer);
        OffsetNumber offnum = ItemPointerGetOffsetNumber(&ctid);
        bool more = false;
        if (line_pointer_used(page, offnum)) {
            HeapTupleData tp;
            point_at_row(&tp, page, ItemPointerGetBlockNumber(&ctid), offnum);
            tp.t_tableOid = RelationGetRelid(relation);
            HeapTupleHeader td = tp.t_data;
            /* A slot reused by an unrelated row ends the chain. */
            if (!TransactionIdIsValid(priorXmax) || priorXmax == HeapTupleHeaderGetXmin(td)) {
                if (HeapTupleSatisfiesVisibility(&tp, snapshot, buffer))
                    *tid = ctid;
                more = !(td->t_infomask & (TUP_XMAX_INVALID | TUP_IS_LOCKED)) &&
                       !ItemPointerEquals(&tp.t_self, &td->t_ctid);
                if (more) {
                    ctid = td->t_ctid;
                    priorXmax = HeapTupleHeaderGetXmax(td);
                }
            }
        }
        LockBuffer(buffer, BUF_UNLOCK);
        ReleaseBuffer(buffer);
        if (!more)
            return;
    }
}
