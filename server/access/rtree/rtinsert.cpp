/*
 * One R-tree insertion.
 *
 * The entry descends from the root, at each inner page into the entry
 * whose key grows least (rtchoose), to a leaf.  When it fits there it is
 * added after the last entry and the parent keys on the way up are widened
 * (tighten) until one already covers it.  Otherwise the leaf is split
 * (dosplit, with the quadratic plan of rtpicksplit): the left half stays in
 * the block, the right half goes to a new page (at the root both go to new
 * pages and block 0 becomes their parent), and the parent's entry is
 * replaced by the left half's key while an entry for the right half is
 * added to it (intinsert), which may split the parent in turn.
 *
 * Nothing of this touches a shared page: the pages are read through the
 * insertion's work set, and the first change to a page makes a private
 * copy of it there.  Only when the whole insertion is planned (every
 * support-procedure call and allocation made, every error raised) does
 * rt_commit lock the changed buffers, copy the images in and write the
 * record in one critical section.  An error therefore leaves the index as
 * it was; at most a block taken for a new page stays new, to be taken
 * again by the next insertion that needs one.
 *
 * A parent key is widened when the union differs from it in any byte, not
 * when its size changes: the sizes are floats, and a key may grow by less
 * than the precision of its area.
 */
#include "server/access/rtree/rtree_internal.h"

#include <cmath>

#include "server/foundation/elog.h"
#include "server/foundation/miscadmin.h"
#include "server/foundation/palloc.h"
#include "server/foundation/palloc_typed.h"

namespace
{

/* ---- The work set ---- */

RTWorkPage *find_page(RTInsertion *ins, BlockNumber blkno)
{
    for (int i = 0; i < ins->npages; i++)
        if (ins->pages[i].blkno == blkno)
            return &ins->pages[i];
    return nullptr;
}

RTWorkPage *add_page(RTInsertion *ins, BlockNumber blkno, Buffer buffer, bool fresh)
{
    if (ins->npages == ins->maxpages) {
        ins->maxpages = ins->maxpages == 0 ? 8 : ins->maxpages * 2;
        ins->pages = ins->pages == nullptr ? palloc_array(RTWorkPage, ins->maxpages)
                                           : repalloc_array(ins->pages, Size(ins->maxpages));
    }
    RTWorkPage *wp = &ins->pages[ins->npages++];
    wp->blkno = blkno;
    wp->buffer = buffer;
    wp->image = nullptr;
    wp->fresh = fresh;
    return wp;
}

RTWorkPage *work_page(RTInsertion *ins, BlockNumber blkno)
{
    RTWorkPage *wp = find_page(ins, blkno);
    return wp != nullptr ? wp : add_page(ins, blkno, ReadBuffer(ins->r, blkno), false);
}

/* The page as the insertion sees it now. */
Page read_page(RTInsertion *ins, BlockNumber blkno)
{
    RTWorkPage *wp = work_page(ins, blkno);
    return wp->image != nullptr ? wp->image : BufferGetPage(wp->buffer);
}

/* The insertion's own copy of a page, to change. */
Page change_page(RTInsertion *ins, BlockNumber blkno)
{
    RTWorkPage *wp = work_page(ins, blkno);
    if (wp->image == nullptr) {
        wp->image = static_cast<Page>(palloc(BLCKSZ));
        memcpy(wp->image, BufferGetPage(wp->buffer), BLCKSZ);
    }
    return wp->image;
}

/* A block for a new page with the flags: the lowest of the new (all-zero)
 * blocks at the end of the file that this insertion has not taken yet,
 * else a block added to the file. */
BlockNumber new_page(RTInsertion *ins, uint32 flags)
{
    BlockNumber nblocks = RelationGetNumberOfBlocks(ins->r);
    BlockNumber blkno = nblocks;
    while (blkno > 0 && find_page(ins, blkno - 1) == nullptr) {
        Buffer buffer = ReadBuffer(ins->r, blkno - 1);
        bool isnew = PageIsNew(BufferGetPage(buffer));
        ReleaseBuffer(buffer);
        if (!isnew)
            break;
        blkno--;
    }
    Buffer buffer = ReadBuffer(ins->r, blkno < nblocks ? blkno : P_NEW);
    RTWorkPage *wp = add_page(ins, BufferGetBlockNumber(buffer), buffer, true);
    wp->image = static_cast<Page>(palloc(BLCKSZ));
    RTInitPage(wp->image, flags);
    return wp->blkno;
}

void note_split(RTInsertion *ins, BlockNumber blkno, BlockNumber newblkno)
{
    if (ins->nsplits == ins->maxsplits) {
        ins->maxsplits = ins->maxsplits == 0 ? 4 : ins->maxsplits * 2;
        ins->splits = ins->splits == nullptr ? palloc_array(RTSplitNote, ins->maxsplits)
                                             : repalloc_array(ins->splits, Size(ins->maxsplits));
    }
    ins->splits[ins->nsplits++] = RTSplitNote{blkno, newblkno};
}

void add_entry(RTInsertion *ins, Page page, IndexTuple itup, OffsetNumber off)
{
    if (PageAddItem(page, (Item)itup, IndexTupleSize(itup), off, ITEM_USED) == InvalidOffsetNumber)
        elog(ERROR, "failed to add index item to \"%s\"", RelationGetRelationName(ins->r));
}

/* Makes the planned changes real: the changed buffers locked, their images
 * copied in and stamped with the record, in one critical section; then the
 * pins go and the backend's scans learn of the splits. */
void commit(RTInsertion *ins)
{
    int nchanged = 0;
    for (int i = 0; i < ins->npages; i++)
        if (ins->pages[i].image != nullptr)
            nchanged++;
    if (nchanged > 0) {
        uint8 info = 0;
        XLogDataPiece *pieces = ins->logged ? rtxlog_form_insertion(ins, &info) : nullptr;
        for (int i = 0; i < ins->npages; i++)
            if (ins->pages[i].image != nullptr)
                LockBuffer(ins->pages[i].buffer, BUF_EXCLUSIVE);
        START_CRIT_SECTION();
        for (int i = 0; i < ins->npages; i++)
            if (ins->pages[i].image != nullptr)
                memcpy(BufferGetPage(ins->pages[i].buffer), ins->pages[i].image, BLCKSZ);
        if (pieces != nullptr) {
            XLogRecPtr recptr = rtxlog_insert_record(info, pieces);
            for (int i = 0; i < ins->npages; i++)
                if (ins->pages[i].image != nullptr)
                    zq_rtree::stamp_page(BufferGetPage(ins->pages[i].buffer), recptr);
        }
        END_CRIT_SECTION();
    }
    for (int i = 0; i < ins->npages; i++) {
        RTWorkPage *wp = &ins->pages[i];
        if (wp->image != nullptr) {
            LockBuffer(wp->buffer, BUF_UNLOCK);
            WriteBuffer(wp->buffer);
        } else {
            ReleaseBuffer(wp->buffer);
        }
    }
    ins->npages = 0;
    for (int i = 0; i < ins->nsplits; i++)
        rtadjscans(ins->r, RTOP_SPLIT, ins->splits[i].blkno, InvalidOffsetNumber,
                   ins->splits[i].newblkno);
}

/* ---- The algorithm ---- */

bool keys_equal(Rtstate *rtstate, Datum a, Datum b)
{
    Size len = rt_key_size(rtstate, a);
    return len == rt_key_size(rtstate, b) &&
           memcmp(DatumGetPointer(a), DatumGetPointer(b), len) == 0;
}

void dosplit(RTInsertion *ins, BlockNumber blkno, RTStackEntry *parent, IndexTuple itup);

/* Widens the keys of the entries on the path that do not cover key yet,
 * from the lowest up. */
void tighten(RTInsertion *ins, RTStackEntry *stk, Datum key)
{
    Rtstate *rtstate = ins->state;
    for (; stk != nullptr; stk = stk->parent) {
        Datum oldkey = RTEntryKey(RTPageGetItem(read_page(ins, stk->block), stk->child));
        Datum newkey = rt_union(rtstate, oldkey, key);
        if (keys_equal(rtstate, oldkey, newkey))
            return;
        Size len = rt_key_size(rtstate, newkey);
        if (len != rt_key_size(rtstate, oldkey))
            ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                            errmsg("variable-length rtree keys are not supported")));
        Page page = change_page(ins, stk->block);
        memcpy(DatumGetPointer(RTEntryKey(RTPageGetItem(page, stk->child))),
               DatumGetPointer(newkey), len);
        key = newkey;
    }
}

void newroot(RTInsertion *ins, IndexTuple left, IndexTuple right)
{
    Page page = change_page(ins, RT_ROOT_BLKNO);
    RTInitPage(page, 0);
    add_entry(ins, page, left, FirstOffsetNumber);
    add_entry(ins, page, right, OffsetNumber(FirstOffsetNumber + 1));
}

/* The parent on stk gets the halves of a split child: left replaces the
 * child's entry, right is added. */
void intinsert(RTInsertion *ins, RTStackEntry *stk, IndexTuple left, IndexTuple right)
{
    if (stk == nullptr) {
        newroot(ins, left, right);
        return;
    }
    Page page = change_page(ins, stk->block);
    IndexTuple old = RTPageGetItem(page, stk->child);
    if (IndexTupleSize(old) != IndexTupleSize(left))
        ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                        errmsg("variable-length rtree keys are not supported")));
    memcpy(old, left, IndexTupleSize(left));

    if (PageGetFreeSpace(page) < IndexTupleSize(right)) {
        tighten(ins, stk->parent, RTEntryKey(left));
        dosplit(ins, stk->block, stk->parent, right);
    } else {
        /* In front of the page's last entry. */
        add_entry(ins, page, right, PageGetMaxOffsetNumber(page));
        tighten(ins, stk->parent, rt_union(ins->state, RTEntryKey(left), RTEntryKey(right)));
    }
}

/* Splits the page of blkno over itself (or, at the root, a new page) and a
 * new page, with itup among its entries. */
void dosplit(RTInsertion *ins, BlockNumber blkno, RTStackEntry *parent, IndexTuple itup)
{
    Page page = read_page(ins, blkno);
    RTSplitPlan v;
    rtpicksplit(ins->r, page, &v, itup, ins->state);

    uint32 flags = RTPageGetTrailer(page)->flags;
    OffsetNumber newitemoff = OffsetNumber(PageGetMaxOffsetNumber(page) + 1);
    BlockNumber lblkno = blkno == RT_ROOT_BLKNO ? new_page(ins, flags) : blkno;
    BlockNumber rblkno = new_page(ins, flags);
    Page left;
    if (blkno == RT_ROOT_BLKNO) {
        left = change_page(ins, lblkno);
    } else {
        left = static_cast<Page>(palloc(BLCKSZ));
        RTInitPage(left, flags);
    }
    Page right = change_page(ins, rblkno);

    for (int side = 0; side < 2; side++) {
        Page target = side == 0 ? left : right;
        OffsetNumber *list = side == 0 ? v.left : v.right;
        OffsetNumber off = FirstOffsetNumber;
        for (OffsetNumber *n = list; *n != InvalidOffsetNumber; n++, off++)
            add_entry(ins, target, *n == newitemoff ? itup : RTPageGetItem(page, *n), off);
    }
    if (blkno != RT_ROOT_BLKNO) {
        RTWorkPage *wp = find_page(ins, blkno);
        if (wp->image != nullptr)
            pfree(wp->image);
        wp->image = left;
        note_split(ins, blkno, rblkno);
    }

    IndexTuple ltup = rt_inner_entry(ins->r, v.left_union, lblkno);
    IndexTuple rtup = rt_inner_entry(ins->r, v.right_union, rblkno);
    intinsert(ins, parent, ltup, rtup);
}

} // namespace

OffsetNumber rtchoose(Rtstate *rtstate, Page page, Datum key)
{
    OffsetNumber best = InvalidOffsetNumber;
    float bestgrowth = -1;
    OffsetNumber maxoff = PageGetMaxOffsetNumber(page);
    for (OffsetNumber i = FirstOffsetNumber; i <= maxoff; i++) {
        Datum k = RTEntryKey(RTPageGetItem(page, i));
        float growth = rt_union_size(rtstate, k, key) - rt_size(rtstate, k);
        /* An infinite key grown by an infinite amount: the most costly. */
        if (std::isnan(growth))
            growth = INFINITY;
        if (bestgrowth < 0 || growth < bestgrowth) {
            best = i;
            bestgrowth = growth;
            if (growth == 0)
                break;
        }
    }
    Assert(best != InvalidOffsetNumber);
    return best;
}

void rtdoinsert(Relation r, IndexTuple itup, Rtstate *rtstate, bool logged)
{
    RTInsertion ins;
    memset(&ins, 0, sizeof(ins));
    ins.r = r;
    ins.state = rtstate;
    ins.logged = logged;
    ins.leafblk = InvalidBlockNumber;

    BlockNumber blkno = RT_ROOT_BLKNO;
    RTStackEntry *stack = nullptr;
    Page page = read_page(&ins, blkno);
    while (!RTPageIsLeaf(page)) {
        auto *stk = palloc_object(RTStackEntry);
        stk->parent = stack;
        stk->block = blkno;
        stk->child = rtchoose(rtstate, page, RTEntryKey(itup));
        stack = stk;
        blkno = ItemPointerGetBlockNumber(&RTPageGetItem(page, stk->child)->t_tid);
        page = read_page(&ins, blkno);
    }

    if (PageGetFreeSpace(page) < IndexTupleSize(itup)) {
        dosplit(&ins, blkno, stack, itup);
    } else {
        Page image = change_page(&ins, blkno);
        OffsetNumber off = OffsetNumber(PageGetMaxOffsetNumber(image) + 1);
        add_entry(&ins, image, itup, off);
        ins.leafblk = blkno;
        ins.leafoff = off;
        ins.leafentry = itup;
        tighten(&ins, stack, RTEntryKey(itup));
    }
    commit(&ins);
}
