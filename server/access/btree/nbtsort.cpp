/*
 * The bottom-up build: every index entry goes into a sort spool; the
 * sorted entries are written left to right into leaf pages filled to a
 * fixed degree, and the first key of each finished page is passed up to
 * build the level above the same way.  Pages are written straight to the
 * index file through the storage manager (never through the buffer pool),
 * the metapage last; a final sync makes them durable, and they are logged
 * only when WAL archiving needs them.  Every WRITEBACK_BLOCKS blocks the
 * kernel is asked to start writing out what was written, so the final
 * sync waits for less.
 *
 * Blocks are reserved in the order pages are started and written when they
 * are finished, so writes can run ahead of the file's end: the gap is
 * filled with zero pages when a later block is written, and every reserved
 * block is written before the build ends.
 *
 * A page being filled keeps slot 1 free for its high key.  When it is
 * finished, its last item moves to the next page and becomes its high key
 * (the item is an upper bound of the page and the first key of the next);
 * the rightmost page of each level gets no high key, its line pointers
 * sliding down over slot 1 at the end.
 *
 * A spool is a tuple sort of index entries (tuplesort.h): in memory while
 * they fit the budget, else run by run through temporary files.  For a
 * unique index the sort of the main spool checks uniqueness; entries of
 * dead heap rows go to a second spool, merged in at load time without
 * taking part in the check.
 */
#include "server/access/btree/nbtree.h"

#include <cstring>

#include "server/access/heap/heapxlog.h"
#include "server/executor/sort/tuplesort.h"
#include "server/foundation/elog.h"
#include "server/foundation/miscadmin.h"

using namespace zq_btree;

struct BTBuildSpool {
    TuplesortState *sort; /* of index entries, by the index's keys */
    Relation index;
    bool is_unique;
};

namespace
{

/* The state of one build's writes. */
struct BTLoadState {
    Relation index;
    bool log_pages;              /* WAL archiving needs the pages */
    BlockNumber blocks_reserved; /* next block to hand out */
    BlockNumber blocks_written;  /* blocks written or in the run, in order */
    /* New blocks are written BT_WRITE_RUN_PAGES at a time: the last
     * run_count of blocks_written wait in run, made on first need. */
    char *run;
    BlockNumber run_count;
    BlockNumber blocks_started; /* blocks whose writing out was started */
};

/* 256 KB a write: the kernel then keeps the file's cache in large pieces,
 * which costs less to fill and to write out than a page at a time. */
constexpr BlockNumber BT_WRITE_RUN_PAGES = 32;
/* A megabyte: large enough for the disk to write in big pieces, small
 * enough that the writing keeps pace with the build. */
constexpr BlockNumber WRITEBACK_BLOCKS = 128;

/* One level being filled. */
struct BTLevelState {
    Page page;              /* the page being filled */
    BlockNumber block;      /* reserved for it */
    IndexTuple low_key;     /* copy of its first item: bounds it from below */
    OffsetNumber last_slot; /* last slot used; 1 on a fresh page */
    uint32 level;           /* 0 for leaves */
    Size fill_limit;        /* finish a page once its free space drops below */
    BTLevelState *parent;   /* the level above, made on demand */
};

Page _bt_blnewpage(uint32 level)
{
    Page page = (Page)palloc(BLCKSZ);
    _bt_pageinit(page, BLCKSZ);
    BTPageTrailer *opaque = BTPageGetTrailer(page);
    opaque->left_link = opaque->right_link = P_NONE;
    opaque->level = level;
    opaque->flags = level == 0 ? BT_LEAF : 0;
    /* Slot 1 is kept for the high key. */
    PageGetHeader(page)->lower += sizeof(ItemIdData);
    return page;
}

/* Writes the waiting run of new blocks. */
void _bt_flushrun(BTLoadState *wstate)
{
    if (wstate->run_count == 0)
        return;
    RelationOpenSmgr(wstate->index);
    SMgrRelation smgr = wstate->index->smgr;
    smgrextendrun(smgr, wstate->blocks_written - wstate->run_count, wstate->run, wstate->run_count,
                  true);
    wstate->run_count = 0;
    if (!wstate->index->isTemp &&
        wstate->blocks_written - wstate->blocks_started >= WRITEBACK_BLOCKS) {
        smgrwriteback(smgr, wstate->blocks_started,
                      wstate->blocks_written - wstate->blocks_started);
        wstate->blocks_started = wstate->blocks_written;
    }
}

/* The next new block: page's bytes, or zeros for a block reserved for a
 * page written later. */
void _bt_appendblock(BTLoadState *wstate, Page page)
{
    if (wstate->run == nullptr)
        wstate->run = static_cast<char *>(palloc(size_t(BT_WRITE_RUN_PAGES) * BLCKSZ));
    if (wstate->run_count == BT_WRITE_RUN_PAGES)
        _bt_flushrun(wstate);
    char *slot = wstate->run + size_t(wstate->run_count) * BLCKSZ;
    if (page != nullptr)
        memcpy(slot, page, BLCKSZ);
    else
        memset(slot, 0, BLCKSZ);
    wstate->run_count++;
    wstate->blocks_written++;
}

void _bt_blwritepage(BTLoadState *wstate, Page page, BlockNumber blkno)
{
    Relation index = wstate->index;
    RelationOpenSmgr(index);
    if (wstate->log_pages) {
        START_CRIT_SECTION();
        stamp_page(page, log_newpage(&index->node, blkno, page));
        END_CRIT_SECTION();
    } else {
        PageSetTLI(page, ThisTimeLineID);
    }
    if (blkno >= wstate->blocks_written) {
        while (blkno > wstate->blocks_written)
            _bt_appendblock(wstate, nullptr);
        _bt_appendblock(wstate, page);
    } else if (blkno >= wstate->blocks_written - wstate->run_count) {
        /* A reserved block still waiting in the run. */
        BlockNumber at = blkno - (wstate->blocks_written - wstate->run_count);
        memcpy(wstate->run + size_t(at) * BLCKSZ, page, BLCKSZ);
    } else {
        smgrwrite(index->smgr, blkno, page, true);
    }
    pfree(page);
}

BTLevelState *_bt_pagestate(BTLoadState *wstate, uint32 level)
{
    auto *state = palloc0_object(BTLevelState);
    state->page = _bt_blnewpage(level);
    state->block = wstate->blocks_reserved++;
    state->low_key = nullptr;
    state->last_slot = P_HIKEY;
    state->level = level;
    state->fill_limit = level == 0 ? BLCKSZ / 10 : BLCKSZ * 3 / 10;
    state->parent = nullptr;
    return state;
}

/* Adds an item at a slot; an internal page's first data item keeps only
 * its header. */
void _bt_sortaddtup(Page page, Size itemsize, IndexTuple itup, OffsetNumber itup_off)
{
    IndexTupleData trunc;
    if (!P_ISLEAF(BTPageGetTrailer(page)) && itup_off == P_FIRSTKEY) {
        trunc = *itup;
        trunc.t_info = sizeof(IndexTupleData);
        itup = &trunc;
        itemsize = sizeof(IndexTupleData);
    }
    if (PageAddItem(page, (Item)itup, itemsize, itup_off, ITEM_USED) == InvalidOffsetNumber)
        elog(ERROR, "failed to add item to the index page");
}

void _bt_buildadd(BTLoadState *wstate, BTLevelState *state, IndexTuple itup)
{
    Page npage = state->page;
    BlockNumber nblkno = state->block;
    OffsetNumber last_off = state->last_slot;
    Size pgspc = PageGetFreeSpace(npage);
    Size itupsz = MAXALIGN(IndexTupleSize(itup));
    check_item_size(itupsz);

    if (pgspc < itupsz || pgspc < state->fill_limit) {
        /* Finish the page: its last item moves on to a new page and
         * becomes its high key. */
        Page opage = npage;
        BlockNumber oblkno = nblkno;
        npage = _bt_blnewpage(state->level);
        nblkno = wstate->blocks_reserved++;

        ItemId ii = PageGetItemId(opage, last_off);
        auto oitup = (IndexTuple)PageGetItem(opage, ii);
        _bt_sortaddtup(npage, ItemIdGetLength(ii), oitup, P_FIRSTKEY);
        ItemId hii = PageGetItemId(opage, P_HIKEY);
        *hii = *ii;
        ItemIdSetFlags(ii, 0);
        PageGetHeader(opage)->lower -= sizeof(ItemIdData);

        /* The old page's first key goes up as its downlink. */
        if (state->parent == nullptr)
            state->parent = _bt_pagestate(wstate, state->level + 1);
        Assert(state->low_key != nullptr);
        ItemPointerSet(&state->low_key->t_tid, oblkno, P_HIKEY);
        _bt_buildadd(wstate, state->parent, state->low_key);
        pfree(state->low_key);
        state->low_key = _bt_formitem(oitup);

        BTPageGetTrailer(opage)->right_link = nblkno;
        BTPageTrailer *nopaque = BTPageGetTrailer(npage);
        nopaque->left_link = oblkno;
        nopaque->right_link = P_NONE;
        _bt_blwritepage(wstate, opage, oblkno);
        last_off = P_FIRSTKEY;
    }
    if (last_off == P_HIKEY) {
        Assert(state->low_key == nullptr);
        state->low_key = _bt_formitem(itup);
    }
    last_off++;
    _bt_sortaddtup(npage, itupsz, itup, last_off);
    state->page = npage;
    state->block = nblkno;
    state->last_slot = last_off;
}

/* The rightmost page of a level has no high key: its line pointers move
 * down over slot 1. */
void _bt_slideleft(Page page)
{
    OffsetNumber maxoff = PageGetMaxOffsetNumber(page);
    ItemId previi = PageGetItemId(page, P_HIKEY);
    for (OffsetNumber off = P_FIRSTKEY; off <= maxoff; off++) {
        ItemId thisii = PageGetItemId(page, off);
        *previi = *thisii;
        previi = thisii;
    }
    PageGetHeader(page)->lower -= sizeof(ItemIdData);
}

void _bt_uppershutdown(BTLoadState *wstate, BTLevelState *state)
{
    BlockNumber rootblkno = P_NONE;
    uint32 rootlevel = 0;
    for (BTLevelState *s = state; s != nullptr; s = s->parent) {
        if (s->parent == nullptr) {
            BTPageGetTrailer(s->page)->flags |= BT_ROOT;
            rootblkno = s->block;
            rootlevel = s->level;
        } else {
            ItemPointerSet(&s->low_key->t_tid, s->block, P_HIKEY);
            _bt_buildadd(wstate, s->parent, s->low_key);
            pfree(s->low_key);
            s->low_key = nullptr;
        }
        _bt_slideleft(s->page);
        _bt_blwritepage(wstate, s->page, s->block);
    }
    Page metapage = (Page)palloc(BLCKSZ);
    _bt_initmetapage(metapage, rootblkno, rootlevel);
    _bt_blwritepage(wstate, metapage, BTREE_METAPAGE);
}

/* Whether the main spool's entry goes before the dead spool's: column by
 * column, nulls last; all equal takes the main spool's. */
bool main_entry_first(Relation index, ScanKey keys, IndexTuple itup, IndexTuple itup2)
{
    TupleDesc tupdes = RelationGetDescr(index);
    for (int i = 1; i <= tupdes->natts; i++) {
        bool null1, null2;
        Datum d1 = index_getattr(itup, i, tupdes, &null1);
        Datum d2 = index_getattr(itup2, i, tupdes, &null2);
        int32 compare;
        if (null1)
            compare = null2 ? 0 : 1;
        else if (null2)
            compare = -1;
        else
            compare = DatumGetInt32(FunctionCall2(&keys[i - 1].sk_func, d1, d2));
        if (compare != 0)
            return compare < 0;
    }
    return true;
}

void _bt_load(BTLoadState *wstate, BTBuildSpool *btspool, BTBuildSpool *btspool2)
{
    BTLevelState *state = nullptr;
    auto add = [&](IndexTuple itup, bool should_free) {
        if (state == nullptr)
            state = _bt_pagestate(wstate, 0);
        _bt_buildadd(wstate, state, itup);
        if (should_free)
            pfree(itup);
    };
    bool free1, free2;
    IndexTuple itup = tuplesort_getindextuple(btspool->sort, true, &free1);
    if (btspool2 == nullptr) {
        for (; itup != nullptr; itup = tuplesort_getindextuple(btspool->sort, true, &free1))
            add(itup, free1);
    } else {
        ScanKey keys = _bt_mkscankey_nodata(wstate->index);
        IndexTuple itup2 = tuplesort_getindextuple(btspool2->sort, true, &free2);
        while (itup != nullptr || itup2 != nullptr) {
            if (itup2 == nullptr ||
                (itup != nullptr && main_entry_first(wstate->index, keys, itup, itup2))) {
                add(itup, free1);
                itup = tuplesort_getindextuple(btspool->sort, true, &free1);
            } else {
                add(itup2, free2);
                itup2 = tuplesort_getindextuple(btspool2->sort, true, &free2);
            }
        }
        _bt_freeskey(keys);
    }
    _bt_uppershutdown(wstate, state);
    _bt_flushrun(wstate);
    if (wstate->run != nullptr)
        pfree(wstate->run);
    if (!wstate->index->isTemp) {
        RelationOpenSmgr(wstate->index);
        smgrimmedsync(wstate->index->smgr);
    }
}

} // namespace

BTBuildSpool *_bt_spoolinit(Relation index, bool isunique, bool isdead)
{
    auto *btspool = palloc0_object(BTBuildSpool);
    btspool->index = index;
    btspool->is_unique = isunique;
    btspool->sort =
        tuplesort_begin_index(index, isunique, isdead ? work_mem : maintenance_work_mem, false);
    return btspool;
}

void _bt_spooldestroy(BTBuildSpool *btspool)
{
    tuplesort_end(btspool->sort);
    pfree(btspool);
}

void _bt_spool(IndexTuple itup, BTBuildSpool *btspool)
{
    tuplesort_puttuple(btspool->sort, itup);
}

void _bt_spool_values(const ItemPointerData *tid, Datum *values, bool *isnull,
                      BTBuildSpool *btspool)
{
    tuplesort_putindexvalues(btspool->sort, tid, values, isnull);
}

void _bt_leafbuild(BTBuildSpool *btspool, BTBuildSpool *btspool2)
{
    tuplesort_performsort(btspool->sort);
    if (btspool2 != nullptr)
        tuplesort_performsort(btspool2->sort);
    BTLoadState wstate;
    wstate.index = btspool->index;
    wstate.log_pages = XLogArchivingActive() && !btspool->index->isTemp;
    wstate.blocks_reserved = BTREE_METAPAGE + 1;
    wstate.blocks_written = 0;
    wstate.run = nullptr;
    wstate.run_count = 0;
    wstate.blocks_started = 0;
    _bt_load(&wstate, btspool, btspool2);
}
