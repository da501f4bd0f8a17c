/*
 * VACUUM FULL's tuple moving (repair_frag): walks the table backwards from
 * its end and moves every live row into free space on a lower page, so
 * that the tail empties and can be cut off.
 *
 * Crash safety rests on the tuple headers and the WAL.  A moved row's
 * source is marked moved off and its copy moved in, both with the mover's
 * transaction id (xvac); each move is WAL-logged.  Until the commit record
 * that repair_frag writes in the middle of the transaction, visibility
 * treats the copies as invisible and the sources as live; after it, the
 * other way round.  So a crash at any point leaves exactly one visible
 * version of every row.  Only after that commit record are the index
 * entries of the moved-off sources removed and the tail truncated, so no
 * index entry ever points past the end of the table or at a freed slot.
 *
 * A row version that belongs to an update chain some transaction may still
 * follow (through ctid, from an older version it sees) moves together with
 * its whole chain: the chain is planned from its newest version back to
 * its oldest one still of interest (found through the chain links of the
 * heap scan), each version gets room on a lower page, and the versions
 * move newest first, each copy's ctid pointing at its newer version's new
 * place.  A chain that cannot be planned (a link missing, a parent too
 * old, no room) ends the walk; what was moved before stays moved.
 * Versions a chain moved off pages below the walked one stay there,
 * counted in keep_tuples, until the walk reaches their page and records
 * them for the index pass; those below the new end keep their index
 * entries (to rows now invisible) for a later VACUUM.
 */
#include <algorithm>
#include <cstddef>

#include "server/access/common/heaptuple.h"
#include "server/access/common/indextuple.h"
#include "server/access/heap/heapam.h"
#include "server/access/heap/heapxlog.h"
#include "server/catalog/index.h"
#include "server/catalog/inval.h"
#include "server/executor/executor.h"
#include "server/executor/tuptable.h"
#include "server/commands/vacuum.h"
#include "server/commands/vacuum_internal.h"
#include "server/foundation/elog.h"
#include "server/foundation/miscadmin.h"
#include "server/foundation/ps_status.h"
#include "server/nodes/list.h"
#include "server/storage/buffer/bufmgr.h"
#include "server/storage/page/bufpage.h"
#include "server/transam/transam.h"
#include "server/transam/xact.h"
#include "server/transam/xact_internal.h"
#include "server/transam/xlog.h"

using namespace zq_vacuum;

namespace
{

/* What the entries of moved rows are made with: an executor state whose
 * one result relation is the table with its (already open) indexes, and a
 * slot of the table's row type, so that key expressions and partial-index
 * predicates are evaluated as for any insertion. */
typedef struct ExecContextData {
    ResultRelInfo *resultRelInfo;
    ExecutorState *estate;
    TupleTableSlot *slot;
} ExecContextData;
typedef ExecContextData *ExecContext;

void ExecContext_Init(ExecContext ec, Relation rel, Relation *Irel, int nindexes)
{
    ec->estate = CreateExecutorState();
    ResultRelInfo *rri = makeNode(ResultRelInfo);
    rri->ri_RangeTableIndex = 1;
    rri->ri_RelationDesc = rel;
    rri->ri_TrigDesc = nullptr;
    rri->ri_NumIndices = nindexes;
    rri->ri_IndexRelationDescs = Irel;
    rri->ri_IndexRelationInfo = nindexes > 0 ? palloc_array(IndexInfo *, nindexes) : nullptr;
    for (int i = 0; i < nindexes; i++)
        rri->ri_IndexRelationInfo[i] = BuildIndexInfo(Irel[i]);
    ec->resultRelInfo = rri;
    ec->estate->es_result_relations = rri;
    ec->estate->es_num_result_relations = 1;
    ec->estate->es_result_relation_info = rri;
    ec->slot = MakeSingleTupleTableSlot(RelationGetDescr(rel));
}

void ExecContext_Finish(ExecContext ec)
{
    ExecDropSingleTupleTableSlot(ec->slot);
    FreeExecutorState(ec->estate);
}

/* Index entries for the row at its new place; no uniqueness check, the
 * moved-off source still holds the same key. */
void insert_index_entries(ExecContext ec, HeapTuple newtup)
{
    if (ec->resultRelInfo->ri_NumIndices == 0)
        return;
    ResetPerTupleExprContext(ec->estate);
    ExecStoreTuple(newtup, ec->slot, InvalidBuffer, false);
    ExecInsertIndexTuples(ec->slot, &newtup->t_self, ec->estate, true);
}

bool enough_space(VacPageInfo vacpage, Size len)
{
    len = MAXALIGN(len);
    if (len > vacpage->free)
        return false;
    /* A free line pointer is reused. */
    if (vacpage->offsets_used < vacpage->offsets_free)
        return true;
    return len + sizeof(ItemIdData) <= vacpage->free;
}

/* Checks a tuple this VACUUM must already have moved off. */
void check_moved_off(HeapTupleHeader tup, TransactionId myXID)
{
    if (tup->t_infomask & TUP_MOVED_IN)
        elog(ERROR, "HEAP_MOVED_IN was not expected");
    if (!(tup->t_infomask & TUP_MOVED_OFF))
        elog(ERROR, "HEAP_MOVED_OFF was expected");
    if (HeapTupleHeaderGetXvac(tup) != myXID)
        elog(ERROR, "invalid XVAC in tuple header");
}

/* Whether the row's xmax made a newer version that its ctid points at. */
bool has_newer_version(HeapTupleHeader tup, const ItemPointerData *self)
{
    return !(tup->t_infomask & (TUP_XMAX_INVALID | TUP_IS_LOCKED)) &&
           !ItemPointerEquals(self, &tup->t_ctid);
}

/* Whether the row belongs to an update chain some transaction may still
 * follow. */
bool is_chain_member(HeapTupleHeader tup, const ItemPointerData *self)
{
    if ((tup->t_infomask & TUP_UPDATED) &&
        !TransactionIdPrecedes(HeapTupleHeaderGetXmin(tup), full_OldestXmin))
        return true;
    return has_newer_version(tup, self);
}

/* WAL-logs a move (inside the caller's critical section) and stamps both
 * pages with the record; a temporary relation writes no WAL. */
void log_move(Relation rel, Buffer old_buf, Page old_page, HeapTuple old_tup, Buffer dst_buf,
              Page dst_page, HeapTuple newtup)
{
    if (rel->isTemp) {
        MyXactMadeTempRelUpdate = true;
        return;
    }
    XLogRecPtr recptr = log_heap_move(rel, old_buf, old_tup->t_self, dst_buf, newtup);
    if (old_buf != dst_buf) {
        PageSetLSN(old_page, recptr);
        PageSetTLI(old_page, ThisTimeLineID);
    }
    PageSetLSN(dst_page, recptr);
    PageSetTLI(dst_page, ThisTimeLineID);
}

/* Moves one row to the destination page: copy marked moved in, source
 * marked moved off, one WAL record, then the copy's index entries. */
void move_plain_tuple(Relation rel, Buffer old_buf, Page old_page, HeapTuple old_tup,
                      Buffer dst_buf, Page dst_page, VacPageInfo dst_vacpage, ExecContext ec)
{
    TransactionId myXID = GetCurrentTransactionId();
    Size tuple_len = old_tup->t_len;
    HeapTuple copy = heap_copytuple(old_tup);
    CacheInvalidateHeapTuple(rel, old_tup);

    START_CRIT_SECTION();
    copy->t_data->t_infomask &= ~(TUP_XMIN_COMMITTED | TUP_XMIN_INVALID | TUP_MOVED_OFF);
    copy->t_data->t_infomask |= TUP_MOVED_IN;
    HeapTupleHeaderSetXvac(copy->t_data, myXID);
    OffsetNumber newoff =
        PageAddItem(dst_page, (Item)copy->t_data, tuple_len, InvalidOffsetNumber, ITEM_USED);
    if (newoff == InvalidOffsetNumber)
        elog(PANIC,
             "failed to add item with len = %lu to page %u (free space %lu, nusd %u, noff %u)",
             (unsigned long)tuple_len, dst_vacpage->blkno, (unsigned long)dst_vacpage->free,
             dst_vacpage->offsets_used, dst_vacpage->offsets_free);
    HeapTupleData newtup;
    newtup.t_len = tuple_len;
    newtup.t_tableOid = RelationGetRelid(rel);
    newtup.t_data = (HeapTupleHeader)PageGetItem(dst_page, PageGetItemId(dst_page, newoff));
    ItemPointerSet(&newtup.t_data->t_ctid, dst_vacpage->blkno, newoff);
    newtup.t_self = newtup.t_data->t_ctid;

    old_tup->t_data->t_infomask &= ~(TUP_XMIN_COMMITTED | TUP_XMIN_INVALID | TUP_MOVED_IN);
    old_tup->t_data->t_infomask |= TUP_MOVED_OFF;
    HeapTupleHeaderSetXvac(old_tup->t_data, myXID);

    log_move(rel, old_buf, old_page, old_tup, dst_buf, dst_page, &newtup);
    END_CRIT_SECTION();
    heap_freetuple(copy);

    PageHeader dph = PageGetHeader(dst_page);
    dst_vacpage->free = dph->upper - dph->lower;
    dst_vacpage->offsets_used++;
    LockBuffer(dst_buf, BUF_UNLOCK);
    LockBuffer(old_buf, BUF_UNLOCK);
    insert_index_entries(ec, &newtup);
}

/* Moved-in rows become plain committed rows; moved-off sources that stay
 * (below the new end) become invisible for good. */
void update_hint_bits(Relation rel, VacPageList fraged_pages, int num_fraged_pages,
                      BlockNumber last_move_dest_block, int num_moved)
{
    TransactionId myXID = GetCurrentTransactionId();
    int checked_moved = 0;
    for (int i = 0; i < num_fraged_pages; i++) {
        VacPageInfo vp = fraged_pages->pagedesc[i];
        if (vp->blkno > last_move_dest_block)
            break;
        if (vp->offsets_used == 0)
            continue;
        vacuum_delay_point();
        Buffer buf = ReadBuffer(rel, vp->blkno);
        LockBuffer(buf, BUF_EXCLUSIVE);
        Page page = BufferGetPage(buf);
        OffsetNumber max_offset = PageGetMaxOffsetNumber(page);
        for (OffsetNumber off = FirstOffsetNumber; off <= max_offset; off++) {
            ItemId itemid = PageGetItemId(page, off);
            if (!ItemIdIsUsed(itemid))
                continue;
            auto htup = (HeapTupleHeader)PageGetItem(page, itemid);
            if (htup->t_infomask & TUP_XMIN_COMMITTED)
                continue;
            if (!(htup->t_infomask & TUP_MOVED))
                elog(ERROR, "HEAP_MOVED_OFF/HEAP_MOVED_IN was expected");
            if (HeapTupleHeaderGetXvac(htup) != myXID)
                elog(ERROR, "invalid XVAC in tuple header");
            if (htup->t_infomask & TUP_MOVED_IN) {
                htup->t_infomask |= TUP_XMIN_COMMITTED;
                htup->t_infomask &= ~TUP_MOVED;
                checked_moved++;
            } else {
                htup->t_infomask |= TUP_XMIN_INVALID;
            }
        }
        LockBuffer(buf, BUF_UNLOCK);
        WriteBuffer(buf);
    }
    Assert(num_moved == checked_moved);
    (void)num_moved;
}

/* Frees the slots of the rows moved off the page that stays as the new
 * last page, after their index entries are gone. */
void clean_moved_off(Relation onerel, BlockNumber blkno, int expected)
{
    TransactionId myXID = GetCurrentTransactionId();
    OffsetNumber moved_off[MaxOffsetNumber];
    Buffer buf = ReadBuffer(onerel, blkno);
    LockBuffer(buf, BUF_EXCLUSIVE);
    Page page = BufferGetPage(buf);
    OffsetNumber maxoff = PageGetMaxOffsetNumber(page);
    int num_tuples = 0;
    for (OffsetNumber offnum = FirstOffsetNumber; offnum <= maxoff; offnum++) {
        ItemId itemid = PageGetItemId(page, offnum);
        if (!ItemIdIsUsed(itemid))
            continue;
        auto htup = (HeapTupleHeader)PageGetItem(page, itemid);
        if (htup->t_infomask & TUP_XMIN_COMMITTED)
            continue;
        check_moved_off(htup, myXID);
        moved_off[num_tuples++] = offnum;
    }
    Assert(expected == num_tuples);
    (void)expected;
    clean_heap_page(onerel, buf, moved_off, num_tuples);
    LockBuffer(buf, BUF_UNLOCK);
    WriteBuffer(buf);
}

/* One row of an update chain planned onto a destination page. */
typedef struct VacTupleMoveData {
    ItemPointerData tid;  /* the row to move */
    VacPageInfo vacpage;  /* its destination */
    bool cleanVpd;        /* the first row planned onto that page: clean it first */
    Size reserved;        /* bytes of the destination's free space set aside */
} VacTupleMoveData;
typedef VacTupleMoveData *VacTupleMove;

/* The walk's state between pages. */
struct MoveState {
    Buffer dst_buffer = InvalidBuffer;
    Page dst_page = nullptr;
    VacPageInfo dst_vacpage = nullptr;
    BlockNumber last_move_dest_block = 0;
    int num_moved = 0;
    /* Rows moved off pages other than the one walked, as members of a
     * chain, whose line pointers are not recorded in an emptied page yet. */
    int keep_tuples = 0;
    /* The chain links of the heap scan, sorted by newer version. */
    VacRelStats vacrelstats = nullptr;
    /* The plan of the chain being moved. */
    VacTupleMove vtmove = nullptr;
    int num_vtmove = 0, free_vtmove = 0;
};

/* Writes back the destination page kept between plain moves. */
void release_dst(MoveState *ms)
{
    if (ms->dst_buffer != InvalidBuffer) {
        WriteBuffer(ms->dst_buffer);
        ms->dst_buffer = InvalidBuffer;
    }
}

/* The first usable fragmented page with room for len bytes, or null. */
VacPageInfo find_dst_page(VacPageList fraged_pages, int num_fraged_pages, Size len)
{
    for (int i = 0; i < num_fraged_pages; i++)
        if (enough_space(fraged_pages->pagedesc[i], len))
            return fraged_pages->pagedesc[i];
    return nullptr;
}

/* Records a row this walk already moved off the page as a chain member;
 * a row moved off the walked page itself is recorded when it moves, and
 * only rows moved off while the walk was on another page are counted in
 * keep_tuples. */
void record_moved_off(HeapTupleHeader tup, OffsetNumber offnum, VacPageInfo vacpage,
                      bool chain_moved, MoveState *ms)
{
    check_moved_off(tup, GetCurrentTransactionId());
    if (ms->keep_tuples == 0)
        return;
    if (chain_moved)
        for (int i = 0; i < vacpage->offsets_free; i++)
            if (vacpage->offsets[i] == offnum)
                return;
    vacpage->offsets[vacpage->offsets_free++] = offnum;
    ms->keep_tuples--;
}

/* A copy of the row at tid, or null when the slot is out of range or
 * unused. */
HeapTuple fetch_row(Relation rel, const ItemPointerData *tid)
{
    Buffer buf = ReadBuffer(rel, ItemPointerGetBlockNumber(tid));
    LockBuffer(buf, BUF_SHARE);
    Page page = BufferGetPage(buf);
    OffsetNumber offnum = ItemPointerGetOffsetNumber(tid);
    HeapTuple copy = nullptr;
    if (offnum >= FirstOffsetNumber && offnum <= PageGetMaxOffsetNumber(page)) {
        ItemId itemid = PageGetItemId(page, offnum);
        if (ItemIdIsUsed(itemid)) {
            HeapTupleData tuple;
            tuple.t_data = (HeapTupleHeader)PageGetItem(page, itemid);
            tuple.t_len = ItemIdGetLength(itemid);
            tuple.t_self = *tid;
            tuple.t_tableOid = RelationGetRelid(rel);
            copy = heap_copytuple(&tuple);
        }
    }
    LockBuffer(buf, BUF_UNLOCK);
    ReleaseBuffer(buf);
    return copy;
}

/* Follows ctid from the row to the newest version of its chain. */
HeapTuple newest_version(Relation rel, HeapTuple tp)
{
    while (has_newer_version(tp->t_data, &tp->t_self)) {
        HeapTuple next = fetch_row(rel, &tp->t_data->t_ctid);
        if (next == nullptr)
            break;
        if (!TransactionIdEquals(HeapTupleHeaderGetXmin(next->t_data),
                                 HeapTupleHeaderGetXmax(tp->t_data))) {
            heap_freetuple(next);
            break;
        }
        heap_freetuple(tp);
        tp = next;
    }
    return tp;
}

/* Sets aside room for one chain member and appends it to the plan. */
void plan_move(MoveState *ms, const ItemPointerData *tid, VacPageInfo dst, Size len)
{
    Size reserved = MAXALIGN(len);
    if (dst->offsets_used >= dst->offsets_free)
        reserved += sizeof(ItemIdData);
    Assert(reserved <= dst->free);
    dst->free -= reserved;
    dst->offsets_used++;
    if (ms->free_vtmove == 0) {
        ms->free_vtmove = ms->vtmove == nullptr ? 100 : 1000;
        Size n = (Size)(ms->num_vtmove + ms->free_vtmove);
        ms->vtmove = ms->vtmove == nullptr
                         ? palloc_array(VacTupleMoveData, n)
                         : (VacTupleMove)repalloc(ms->vtmove, n * sizeof(VacTupleMoveData));
    }
    VacTupleMove m = ms->vtmove + ms->num_vtmove++;
    ms->free_vtmove--;
    m->tid = *tid;
    m->vacpage = dst;
    m->cleanVpd = dst->offsets_used == 1;
    m->reserved = reserved;
}

/* Gives back what a plan that cannot be carried out set aside. */
void undo_plan(MoveState *ms)
{
    for (int i = 0; i < ms->num_vtmove; i++) {
        VacPageInfo vp = ms->vtmove[i].vacpage;
        Assert(vp->offsets_used > 0);
        vp->offsets_used--;
        vp->free += ms->vtmove[i].reserved;
    }
    ms->num_vtmove = 0;
}

/* The chain link whose newer version is tid, or null. */
const VacTupleLinkData *find_parent_link(VacRelStats stats, const ItemPointerData *tid)
{
    const VacTupleLinkData *end = stats->vtlinks + stats->num_vtlinks;
    const VacTupleLinkData *it = std::lower_bound(
        static_cast<const VacTupleLinkData *>(stats->vtlinks), end, *tid, [](const VacTupleLinkData &l, const ItemPointerData &key) {
            return compare_tids(&l.new_tid, &key) < 0;
        });
    if (it == end || compare_tids(&it->new_tid, tid) != 0)
        return nullptr;
    return it;
}

/* Plans a destination for every version of the chain the row belongs to,
 * newest first; false (nothing set aside) when a version has no room
 * lower down or the chain cannot be followed back to its oldest version
 * some transaction may still see. */
bool plan_chain(Relation rel, HeapTuple tuple, VacPageList fraged_pages, int num_fraged_pages,
                MoveState *ms)
{
    ms->num_vtmove = 0;
    HeapTuple tp = newest_version(rel, heap_copytuple(tuple));
    VacPageInfo dst = nullptr;
    bool ok = true;
    for (;;) {
        if (dst == nullptr || !enough_space(dst, tp->t_len))
            dst = find_dst_page(fraged_pages, num_fraged_pages, tp->t_len);
        if (dst == nullptr) {
            ok = false;
            break;
        }
        plan_move(ms, &tp->t_self, dst, tp->t_len);

        TransactionId xmin = HeapTupleHeaderGetXmin(tp->t_data);
        if (!(tp->t_data->t_infomask & TUP_UPDATED) ||
            TransactionIdPrecedes(xmin, full_OldestXmin))
            break; /* the oldest version anyone may see */
        const VacTupleLinkData *link = find_parent_link(ms->vacrelstats, &tp->t_self);
        if (link == nullptr) {
            ereport(DEBUG2,
                    (errmsg("parent item in update-chain not found --- can't continue repair_frag")));
            ok = false;
            break;
        }
        HeapTuple parent = fetch_row(rel, &link->this_tid);
        if (parent == nullptr)
            elog(ERROR, "parent itemid marked as unused");
        if ((parent->t_data->t_infomask & TUP_XMAX_IS_MULTI) ||
            !TransactionIdEquals(HeapTupleHeaderGetXmax(parent->t_data), xmin)) {
            heap_freetuple(parent);
            ereport(DEBUG2, (errmsg("too old parent tuple found --- can't continue repair_frag")));
            ok = false;
            break;
        }
        heap_freetuple(tp);
        tp = parent;
    }
    heap_freetuple(tp);
    if (!ok)
        undo_plan(ms);
    return ok;
}

/* Moves one version of an update chain; *ctid is the new place of the
 * newer version moved just before (invalid for the newest), and becomes
 * this version's new place. */
void move_chain_tuple(Relation rel, Buffer old_buf, Page old_page, HeapTuple old_tup,
                      Buffer dst_buf, Page dst_page, VacPageInfo dst_vacpage, ExecContext ec,
                      ItemPointer ctid)
{
    TransactionId myXID = GetCurrentTransactionId();
    Size tuple_len = old_tup->t_len;
    HeapTuple copy = heap_copytuple(old_tup);
    CacheInvalidateHeapTuple(rel, old_tup);

    START_CRIT_SECTION();
    old_tup->t_data->t_infomask &= ~(TUP_XMIN_COMMITTED | TUP_XMIN_INVALID | TUP_MOVED_IN);
    old_tup->t_data->t_infomask |= TUP_MOVED_OFF;
    HeapTupleHeaderSetXvac(old_tup->t_data, myXID);

    copy->t_data->t_infomask &= ~(TUP_XMIN_COMMITTED | TUP_XMIN_INVALID | TUP_MOVED_OFF);
    copy->t_data->t_infomask |= TUP_MOVED_IN;
    HeapTupleHeaderSetXvac(copy->t_data, myXID);
    OffsetNumber newoff =
        PageAddItem(dst_page, (Item)copy->t_data, tuple_len, InvalidOffsetNumber, ITEM_USED);
    if (newoff == InvalidOffsetNumber)
        elog(PANIC, "failed to add item with len = %lu to page %u while moving tuple chain",
             (unsigned long)tuple_len, dst_vacpage->blkno);
    HeapTupleData newtup;
    newtup.t_len = tuple_len;
    newtup.t_tableOid = RelationGetRelid(rel);
    newtup.t_data = (HeapTupleHeader)PageGetItem(dst_page, PageGetItemId(dst_page, newoff));
    ItemPointerSet(&newtup.t_self, dst_vacpage->blkno, newoff);
    /* Older versions point at their newer version's new place. */
    newtup.t_data->t_ctid = ItemPointerIsValid(ctid) ? *ctid : newtup.t_self;
    *ctid = newtup.t_self;

    log_move(rel, old_buf, old_page, old_tup, dst_buf, dst_page, &newtup);
    END_CRIT_SECTION();
    heap_freetuple(copy);

    LockBuffer(dst_buf, BUF_UNLOCK);
    if (old_buf != dst_buf)
        LockBuffer(old_buf, BUF_UNLOCK);
    insert_index_entries(ec, &newtup);
}

/* Carries out the plan of a chain, newest version first.  Versions moved
 * off the walked page are recorded in vacpage; those moved off other
 * pages are counted in keep_tuples until the walk reaches their page. */
void move_chain(Relation onerel, VacPageInfo vacpage, MoveState *ms, ExecContext ec)
{
    ItemPointerData ctid;
    ItemPointerSetInvalid(&ctid);
    for (int i = 0; i < ms->num_vtmove; i++) {
        VacTupleMove m = ms->vtmove + i;
        VacPageInfo dst_vacpage = m->vacpage;
        Buffer dst_buf = ReadBuffer(onerel, dst_vacpage->blkno);
        Buffer src_buf = ReadBuffer(onerel, ItemPointerGetBlockNumber(&m->tid));
        LockBuffer(dst_buf, BUF_EXCLUSIVE);
        if (src_buf != dst_buf)
            LockBuffer(src_buf, BUF_EXCLUSIVE);
        Page dst_page = BufferGetPage(dst_buf);
        Page src_page = BufferGetPage(src_buf);
        /* Cleaning keeps line pointer numbers, so the plan's tids stay. */
        if (m->cleanVpd && !PageIsEmpty(dst_page))
            vacuum_page(onerel, dst_buf, dst_vacpage);

        HeapTupleData tuple;
        ItemId itemid = PageGetItemId(src_page, ItemPointerGetOffsetNumber(&m->tid));
        Assert(ItemIdIsUsed(itemid));
        tuple.t_data = (HeapTupleHeader)PageGetItem(src_page, itemid);
        tuple.t_len = ItemIdGetLength(itemid);
        tuple.t_self = m->tid;
        tuple.t_tableOid = RelationGetRelid(onerel);
        move_chain_tuple(onerel, src_buf, src_page, &tuple, dst_buf, dst_page, dst_vacpage, ec,
                         &ctid);

        ms->num_moved++;
        ms->last_move_dest_block = std::max(ms->last_move_dest_block, dst_vacpage->blkno);
        if (ItemPointerGetBlockNumber(&m->tid) == vacpage->blkno)
            vacpage->offsets[vacpage->offsets_free++] = ItemPointerGetOffsetNumber(&m->tid);
        else
            ms->keep_tuples++;
        WriteBuffer(dst_buf);
        WriteBuffer(src_buf);
    }
    ms->num_vtmove = 0;
}

/* Moves one row alone, into the held destination page or the first one
 * with room; false when no page lower down has room. */
bool move_alone(Relation onerel, Buffer buf, Page page, HeapTuple tuple, VacPageList fraged_pages,
                int num_fraged_pages, MoveState *ms, ExecContext ec)
{
    if (ms->dst_buffer == InvalidBuffer || !enough_space(ms->dst_vacpage, tuple->t_len)) {
        release_dst(ms);
        VacPageInfo dst = find_dst_page(fraged_pages, num_fraged_pages, tuple->t_len);
        if (dst == nullptr)
            return false;
        ms->dst_vacpage = dst;
        ms->dst_buffer = ReadBuffer(onerel, dst->blkno);
        LockBuffer(ms->dst_buffer, BUF_EXCLUSIVE);
        ms->dst_page = BufferGetPage(ms->dst_buffer);
        /* A page that takes its first row is cleaned first. */
        if (!PageIsEmpty(ms->dst_page) && dst->offsets_used == 0)
            vacuum_page(onerel, ms->dst_buffer, dst);
    } else {
        LockBuffer(ms->dst_buffer, BUF_EXCLUSIVE);
    }
    LockBuffer(buf, BUF_EXCLUSIVE);
    move_plain_tuple(onerel, buf, page, tuple, ms->dst_buffer, ms->dst_page, ms->dst_vacpage, ec);
    ms->num_moved++;
    ms->last_move_dest_block = std::max(ms->last_move_dest_block, ms->dst_vacpage->blkno);
    return true;
}

/* Moves the live rows of one page down, recording them in vacpage; false
 * when a row could not be moved (the walk ends here).  *chain_moved tells
 * whether a chain was moved from this page (its offsets are then out of
 * order). */
bool move_page_rows(Relation onerel, Buffer buf, VacPageInfo vacpage, VacPageList fraged_pages,
                    int num_fraged_pages, MoveState *ms, ExecContext ec, bool *chain_moved)
{
    Page page = BufferGetPage(buf);
    BlockNumber blkno = vacpage->blkno;
    OffsetNumber maxoff = PageGetMaxOffsetNumber(page);
    *chain_moved = false;
    OffsetNumber offnum;
    for (offnum = FirstOffsetNumber; offnum <= maxoff; offnum++) {
        ItemId itemid = PageGetItemId(page, offnum);
        if (!ItemIdIsUsed(itemid))
            continue;
        HeapTupleData tuple;
        tuple.t_data = (HeapTupleHeader)PageGetItem(page, itemid);
        tuple.t_len = ItemIdGetLength(itemid);
        tuple.t_tableOid = RelationGetRelid(onerel);
        ItemPointerSet(&tuple.t_self, blkno, offnum);

        /* Every row the heap scan kept has its xmin hinted committed; one
         * without must be a chain member this walk moved off already. */
        if (!(tuple.t_data->t_infomask & TUP_XMIN_COMMITTED)) {
            record_moved_off(tuple.t_data, offnum, vacpage, *chain_moved, ms);
            continue;
        }
        if (is_chain_member(tuple.t_data, &tuple.t_self)) {
            release_dst(ms);
            if (ms->vacrelstats->vtlinks == nullptr) {
                ereport(DEBUG2, (errmsg("parent item in update-chain not found --- can't "
                                        "continue repair_frag")));
                break;
            }
            if (!plan_chain(onerel, &tuple, fraged_pages, num_fraged_pages, ms))
                break;
            move_chain(onerel, vacpage, ms, ec);
            *chain_moved = true;
            continue;
        }
        if (!move_alone(onerel, buf, page, &tuple, fraged_pages, num_fraged_pages, ms, ec))
            break;
        vacpage->offsets[vacpage->offsets_free++] = offnum;
    }
    if (offnum > maxoff)
        return true;

    /* The walk ends on this page: record the rows further on that chains
     * moved off it while the walk was on higher pages. */
    for (; offnum <= maxoff && ms->keep_tuples > 0; offnum++) {
        ItemId itemid = PageGetItemId(page, offnum);
        if (!ItemIdIsUsed(itemid))
            continue;
        auto htup = (HeapTupleHeader)PageGetItem(page, itemid);
        if (!(htup->t_infomask & TUP_XMIN_COMMITTED))
            record_moved_off(htup, offnum, vacpage, *chain_moved, ms);
    }
    return false;
}

} // namespace

void zq_vacuum::repair_frag(VacRelStats vacrelstats, Relation onerel, VacPageList vacuum_pages,
                            VacPageList fraged_pages, int nindexes, Relation *Irel)
{
    RusageSnapshot ru0;
    zq_rusage_init(&ru0);
    ExecContextData ec;
    ExecContext_Init(&ec, onerel, Irel, nindexes);

    VacPageListData Nvacpagelist = {0, 0, 0, nullptr};
    int num_fraged_pages = fraged_pages->num_pages;
    Assert((BlockNumber)vacuum_pages->num_pages >= vacuum_pages->empty_end_pages);
    int vacuumed_pages = vacuum_pages->num_pages - (int)vacuum_pages->empty_end_pages;
    VacPageInfo last_vacuum_page =
        vacuumed_pages > 0 ? vacuum_pages->pagedesc[vacuumed_pages - 1] : nullptr;
    BlockNumber last_vacuum_block =
        last_vacuum_page != nullptr ? last_vacuum_page->blkno : InvalidBlockNumber;
    auto vacpage = (VacPageInfo)palloc(offsetof(VacPageInfoData, offsets) +
                                       MaxOffsetNumber * sizeof(OffsetNumber));

    MoveState ms;
    ms.vacrelstats = vacrelstats;
    BlockNumber nblocks = vacrelstats->rel_pages;
    BlockNumber blkno;
    for (blkno = nblocks - vacuum_pages->empty_end_pages - 1; blkno > ms.last_move_dest_block;
         blkno--) {
        vacuum_delay_point();
        /* Rows move only downwards. */
        while (num_fraged_pages > 0 && fraged_pages->pagedesc[num_fraged_pages - 1]->blkno >= blkno)
            num_fraged_pages--;

        Buffer buf = ReadBuffer(onerel, blkno);
        Page page = BufferGetPage(buf);
        vacpage->blkno = blkno;
        vacpage->offsets_used = 0;
        vacpage->offsets_free = 0;
        bool isempty = PageIsEmpty(page);
        bool dowrite = false;
        if (blkno == last_vacuum_block) {
            if (last_vacuum_page->offsets_free > 0) {
                LockBuffer(buf, BUF_EXCLUSIVE);
                vacuum_page(onerel, buf, last_vacuum_page);
                LockBuffer(buf, BUF_UNLOCK);
                dowrite = true;
            }
            vacuumed_pages--;
            last_vacuum_page =
                vacuumed_pages > 0 ? vacuum_pages->pagedesc[vacuumed_pages - 1] : nullptr;
            last_vacuum_block =
                last_vacuum_page != nullptr ? last_vacuum_page->blkno : InvalidBlockNumber;
            if (isempty) {
                ReleaseBuffer(buf);
                continue;
            }
        }

        bool chain_moved;
        bool completed = move_page_rows(onerel, buf, vacpage, fraged_pages, num_fraged_pages,
                                        &ms, &ec, &chain_moved);
        if (vacpage->offsets_free > 0) {
            /* The index pass looks offsets up by binary search. */
            if (chain_moved)
                std::sort(vacpage->offsets, vacpage->offsets + vacpage->offsets_free);
            vpage_insert(&Nvacpagelist, copy_vac_page(vacpage));
            WriteBuffer(buf);
        } else if (dowrite) {
            WriteBuffer(buf);
        } else {
            ReleaseBuffer(buf);
        }
        if (!completed)
            break;
    }
    blkno++; /* the new number of blocks */
    if (ms.dst_buffer != InvalidBuffer) {
        Assert(ms.num_moved > 0);
        WriteBuffer(ms.dst_buffer);
    }

    /* The moved-in copies are committed before any source loses its index
     * entries or its page; the transaction itself goes on. */
    if (ms.num_moved > 0)
        RecordTransactionCommit();

    /* Pages to clean that the walk did not reach and took no rows. */
    for (int i = 0; i < vacuumed_pages; i++) {
        VacPageInfo cur = vacuum_pages->pagedesc[i];
        vacuum_delay_point();
        Assert(cur->blkno < blkno);
        if (cur->offsets_used != 0)
            continue;
        Buffer buf = ReadBuffer(onerel, cur->blkno);
        LockBuffer(buf, BUF_EXCLUSIVE);
        if (!PageIsEmpty(BufferGetPage(buf)))
            vacuum_page(onerel, buf, cur);
        LockBuffer(buf, BUF_UNLOCK);
        WriteBuffer(buf);
    }

    update_hint_bits(onerel, fraged_pages, num_fraged_pages, ms.last_move_dest_block, ms.num_moved);
    ereport(full_elevel, (errmsg("\"%s\": moved %u row versions, truncated %u to %u pages",
                                 RelationGetRelationName(onerel), ms.num_moved, nblocks, blkno),
                          errdetail("%s.", zq_rusage_show(&ru0))));
    CommandCounterIncrement();

    if (Nvacpagelist.num_pages > 0) {
        /* The walk went backwards; the index pass wants block order. */
        for (int i = 0, j = Nvacpagelist.num_pages - 1; i < j; i++, j--)
            std::swap(Nvacpagelist.pagedesc[i], Nvacpagelist.pagedesc[j]);
        for (int i = 0; i < nindexes; i++)
            vacuum_index(&Nvacpagelist, Irel[i], vacrelstats->rel_tuples, ms.keep_tuples);
        VacPageInfo last = Nvacpagelist.pagedesc[Nvacpagelist.num_pages - 1];
        if (last->blkno == blkno - 1 && last->offsets_free > 0)
            clean_moved_off(onerel, last->blkno, last->offsets_free);
    }

    if (blkno < nblocks) {
        RelationTruncate(onerel, blkno);
        vacrelstats->rel_pages = blkno;
    }
    ExecContext_Finish(&ec);
    pfree(vacpage);
    if (ms.vtmove != nullptr)
        pfree(ms.vtmove);
}
