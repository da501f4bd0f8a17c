/*
 * Adding an entry to a B-tree: find its leaf, enforce uniqueness, place
 * the item, split a full page at a point that balances free space, and
 * carry the split upward by inserting a downlink into the parent (a new
 * root when the root split).
 *
 * A split leaves the tree valid but incomplete until the parent has the
 * downlink: the new right page is reachable through the left page's right
 * link, and searches move right into it.  The parent insertion follows at
 * once in the same backend; after a crash in between, replay completes it
 * (nbtxlog.cpp calls _bt_insert_parent with no stack).
 *
 * Locking: the leaf stays exclusively locked through the uniqueness check
 * (pages to its right are only share-locked while equal keys are
 * examined), and is unlocked before waiting for another transaction.  A
 * split holds the left page, the new right page and the old right
 * neighbour (left to right); the parent is locked while both halves still
 * are, the halves are released before the downlink goes in, and the
 * metapage is locked last.
 */
#include "server/access/btree/nbtree.h"

#include <cstdlib>
#include <initializer_list>

#include "server/access/heap/heapam.h"
#include "server/foundation/elog.h"
#include "server/storage/lmgr/lmgr.h"
#include "server/transam/snapshot.h"
#include "server/transam/transam.h"
#include "server/transam/visibility.h"

using namespace zq_btree;

namespace
{

/* The state of the split-point search. */
struct BTSplitSearch {
    int new_item_size; /* aligned size + its line pointer */
    bool leaf_page;
    bool rightmost_page;
    bool found;
    bool new_goes_left;
    OffsetNumber split_slot; /* first slot going right */
    int best_imbalance;
};

/* The walk right over pages full of equal keys stops with probability
 * 0.01 per page, so that such runs fill up evenly. */
bool keep_walking_right()
{
    return random() > 2147483647 / 100;
}

/* Whether the leaf item equals the key on every key column (a null on
 * either side makes it unequal). */
bool _bt_isequal(TupleDesc itupdesc, Page page, OffsetNumber offnum, int keysz, ScanKey scankey)
{
    Assert(P_ISLEAF(BTPageGetTrailer(page)));
    IndexTuple itup = BTPageGetItem(page, offnum);
    for (int i = 0; i < keysz; i++) {
        ScanKey entry = &scankey[i];
        bool isNull;
        Datum datum = index_getattr(itup, entry->sk_attno, itupdesc, &isNull);
        if (isNull || (entry->sk_flags & SK_ISNULL))
            return false;
        if (DatumGetInt32(FunctionCall2(&entry->sk_func, datum, entry->sk_argument)) != 0)
            return false;
    }
    return true;
}

/* Whether the heap row an equal entry points to makes the new one a
 * duplicate.  Returns the transaction to wait for, or 0 when the row is
 * not there for the dirty snapshot (an entry of a row dead for everybody
 * is marked dead on the way). */
TransactionId check_equal_entry(Relation rel, Relation heapRel, Buffer ibuf, OffsetNumber offset)
{
    Page page = BufferGetPage(ibuf);
    HeapTupleData htup;
    htup.t_self = BTPageGetItem(page, offset)->t_tid;
    Buffer hbuffer = InvalidBuffer;
    if (heap_fetch(heapRel, SnapshotDirty, &htup, &hbuffer, true, nullptr)) {
        TransactionId xwait = TransactionIdIsValid(SnapshotDirtyData.xmin) ? SnapshotDirtyData.xmin
                                                                           : SnapshotDirtyData.xmax;
        ReleaseBuffer(hbuffer);
        if (TransactionIdIsValid(xwait))
            return xwait;
        ereport(ERROR, (errcode(ERRCODE_UNIQUE_VIOLATION),
                        errmsg("duplicate key violates unique constraint \"%s\"",
                               RelationGetRelationName(rel))));
    }
    if (htup.t_data != nullptr) {
        LockBuffer(hbuffer, BUF_SHARE);
        if (HeapTupleSatisfiesVacuum(htup.t_data, RecentGlobalXmin, hbuffer) == HEAPTUPLE_DEAD) {
            ItemId itemid = PageGetItemId(page, offset);
            ItemIdSetFlags(itemid, ItemIdGetFlags(itemid) | ITEM_DELETE_PENDING);
            SetBufferCommitInfoNeedsSave(ibuf);
        }
        LockBuffer(hbuffer, BUF_UNLOCK);
    }
    if (BufferIsValid(hbuffer))
        ReleaseBuffer(hbuffer);
    return InvalidTransactionId;
}

/*
 * The uniqueness check on the exclusively locked leaf buf: every live
 * entry equal to the new one, here and on the pages to the right while
 * their high key equals it.  Returns the id of a transaction to wait for,
 * or 0 when no conflict remains; raises the violation itself.
 */
TransactionId _bt_check_unique(Relation rel, Relation heapRel, Buffer buf, ScanKey itup_scankey)
{
    TupleDesc itupdesc = RelationGetDescr(rel);
    int natts = itupdesc->natts;
    Buffer nbuf = InvalidBuffer;
    Buffer cur = buf;
    Page page = BufferGetPage(buf);
    BTPageTrailer *opaque = BTPageGetTrailer(page);
    OffsetNumber maxoff = PageGetMaxOffsetNumber(page);
    OffsetNumber offset = _bt_binsrch(rel, buf, natts, itup_scankey, false);

    for (;;) {
        if (offset <= maxoff) {
            if (!ItemIdDeleted(PageGetItemId(page, offset))) {
                if (!_bt_isequal(itupdesc, page, offset, natts, itup_scankey))
                    break;
                TransactionId xwait = check_equal_entry(rel, heapRel, cur, offset);
                if (TransactionIdIsValid(xwait)) {
                    if (BufferIsValid(nbuf))
                        _bt_relbuf(rel, nbuf);
                    return xwait;
                }
            }
        }
        if (offset < maxoff) {
            offset++;
            continue;
        }
        /* Past the page's last item: equal keys may go on to the right. */
        if (P_RIGHTMOST(opaque) || !_bt_isequal(itupdesc, page, P_HIKEY, natts, itup_scankey))
            break;
        for (;;) {
            BlockNumber nblkno = opaque->right_link;
            nbuf = BufferIsValid(nbuf) ? _bt_relandgetbuf(rel, nbuf, nblkno, BT_READ)
                                       : _bt_getbuf(rel, nblkno, BT_READ);
            page = BufferGetPage(nbuf);
            opaque = BTPageGetTrailer(page);
            if (!P_IGNORE(opaque))
                break;
            if (P_RIGHTMOST(opaque))
                elog(ERROR, "fell off the end of \"%s\"", RelationGetRelationName(rel));
        }
        cur = nbuf;
        maxoff = PageGetMaxOffsetNumber(page);
        offset = P_FIRSTDATAKEY(opaque);
    }
    if (BufferIsValid(nbuf))
        _bt_relbuf(rel, nbuf);
    return InvalidTransactionId;
}

/* Adds an item at a slot; on an internal page the first data item keeps
 * only its 8-byte header (it bounds nothing). */
void _bt_pageaddtup(Relation rel, Page page, Size itemsize, IndexTuple itup, OffsetNumber itup_off,
                    const char *where)
{
    IndexTupleData trunc;
    if (!P_ISLEAF(BTPageGetTrailer(page)) && itup_off == P_FIRSTDATAKEY(BTPageGetTrailer(page))) {
        trunc = *itup;
        trunc.t_info = sizeof(IndexTupleData);
        itup = &trunc;
        itemsize = sizeof(IndexTupleData);
    }
    if (PageAddItem(page, (Item)itup, itemsize, itup_off, ITEM_USED) == InvalidOffsetNumber)
        elog(PANIC, "failed to add item to the %s for \"%s\"", where, RelationGetRelationName(rel));
}

/* Weighs one split point; see _bt_findsplitloc. */
void _bt_checksplitloc(BTSplitSearch *state, OffsetNumber firstright, int leftfree, int rightfree,
                       bool newitemonleft, int firstrightitemsz)
{
    if (newitemonleft)
        leftfree -= state->new_item_size;
    else
        rightfree -= state->new_item_size;
    /* The right page's first item on an internal page loses its key. */
    if (!state->leaf_page)
        rightfree += firstrightitemsz - int(sizeof(IndexTupleData) + sizeof(ItemIdData));
    if (leftfree < 0 || rightfree < 0)
        return;
    /* On the rightmost page, aim at twice the free space on the right. */
    int delta = state->rightmost_page ? abs(2 * leftfree - rightfree) : abs(leftfree - rightfree);
    if (!state->found || delta < state->best_imbalance) {
        state->found = true;
        state->new_goes_left = newitemonleft;
        state->split_slot = firstright;
        state->best_imbalance = delta;
    }
}

/* The first slot of the old page that goes to the right page, and on
 * which side the new item goes.  Sizes count their line pointers. */
OffsetNumber _bt_findsplitloc(Relation rel, Page page, OffsetNumber newitemoff, Size newitemsz,
                              bool *newitemonleft)
{
    BTPageTrailer *opaque = BTPageGetTrailer(page);
    BTSplitSearch state{};
    state.new_item_size = int(newitemsz + sizeof(ItemIdData));
    state.leaf_page = P_ISLEAF(opaque);
    state.rightmost_page = P_RIGHTMOST(opaque);

    int leftspace = int(PageGetPageSize(page) - SizeOfPageHeaderData - sizeof(BTPageTrailer));
    int rightspace = leftspace;
    int goodenough = leftspace / 16;
    /* The right page keeps the old page's high key. */
    if (!P_RIGHTMOST(opaque))
        rightspace -=
            int(MAXALIGN(ItemIdGetLength(PageGetItemId(page, P_HIKEY))) + sizeof(ItemIdData));
    int dataitemtotal = rightspace - int(PageGetFreeSpace(page));

    int olddataitemstoleft = 0;
    OffsetNumber maxoff = PageGetMaxOffsetNumber(page);
    for (OffsetNumber offnum = P_FIRSTDATAKEY(opaque); offnum <= maxoff; offnum++) {
        int itemsz =
            int(MAXALIGN(ItemIdGetLength(PageGetItemId(page, offnum))) + sizeof(ItemIdData));
        /* The item at the split slot counts on both sides: as the left
         * page's new high key and as the right page's first item. */
        int leftfree = leftspace - olddataitemstoleft - itemsz;
        int rightfree = rightspace - (dataitemtotal - olddataitemstoleft);
        /* An internal page's first data item has no key to become a high
         * key with: the left half needs at least one keyed item. */
        if (state.leaf_page || offnum > P_FIRSTDATAKEY(opaque)) {
            if (offnum > newitemoff)
                _bt_checksplitloc(&state, offnum, leftfree, rightfree, true, itemsz);
            else if (offnum < newitemoff)
                _bt_checksplitloc(&state, offnum, leftfree, rightfree, false, itemsz);
            else {
                _bt_checksplitloc(&state, offnum, leftfree, rightfree, true, itemsz);
                _bt_checksplitloc(&state, offnum, leftfree, rightfree, false, state.new_item_size);
            }
        }
        if (state.found && state.best_imbalance <= goodenough)
            break;
        olddataitemstoleft += itemsz;
    }
    if (!state.found)
        elog(ERROR, "could not find a feasible split point for \"%s\"",
             RelationGetRelationName(rel));
    *newitemonleft = state.new_goes_left;
    return state.split_slot;
}

#ifdef USE_ASSERT_CHECKING
/* Page locked by us for writing (exclusively). */
bool write_locked(Buffer buf)
{
    return BufferIsLockedByMe(buf, BUF_EXCLUSIVE);
}

/* The key order a split must leave: the left page's last item, its high
 * key, and (on the leaf level, where the first item is a real key) the
 * right page's first item ascend; the right page's high key, when it has
 * one, is not below the left page's. */
bool split_keys_in_order(Relation rel, Page leftpage, Page rightpage)
{
    BTPageTrailer *lopaque = BTPageGetTrailer(leftpage);
    BTPageTrailer *ropaque = BTPageGetTrailer(rightpage);
    int natts = RelationGetDescr(rel)->natts;
    ScanKey hikey = _bt_mkscankey(rel, BTPageGetItem(leftpage, P_HIKEY));
    OffsetNumber lastleft = PageGetMaxOffsetNumber(leftpage);
    bool ok = lastleft < P_FIRSTDATAKEY(lopaque) ||
              _bt_compare(rel, natts, hikey, leftpage, lastleft) >= 0;
    if (P_ISLEAF(ropaque) && PageGetMaxOffsetNumber(rightpage) >= P_FIRSTDATAKEY(ropaque))
        ok = ok && _bt_compare(rel, natts, hikey, rightpage, P_FIRSTDATAKEY(ropaque)) <= 0;
    if (!P_RIGHTMOST(ropaque))
        ok = ok && _bt_compare(rel, natts, hikey, rightpage, P_HIKEY) <= 0;
    _bt_freeskey(hikey);
    return ok;
}
#endif

/*
 * Splits the page in buf: the items from firstright on (and the new item
 * when it goes right) move to a new right page; the left half is rebuilt
 * in a temporary page and copied back.  Returns the right page's buffer;
 * both halves stay exclusively locked.
 */
Buffer _bt_split(Relation rel, Buffer buf, OffsetNumber firstright, OffsetNumber newitemoff,
                 Size newitemsz, IndexTuple newitem, bool newitemonleft)
{
    /* Lock order: the page to split, then the new right page, then the old
     * right neighbour. */
    Assert(write_locked(buf));
    Buffer rbuf = _bt_getbuf(rel, P_NEW, BT_WRITE);
    Assert(write_locked(rbuf));
    Page origpage = BufferGetPage(buf);
    Page leftpage = PageGetTempPage(origpage, sizeof(BTPageTrailer));
    Page rightpage = BufferGetPage(rbuf);
    _bt_pageinit(leftpage, BLCKSZ);
    _bt_pageinit(rightpage, BLCKSZ);
    BlockNumber leftblk = BufferGetBlockNumber(buf);
    BlockNumber rightblk = BufferGetBlockNumber(rbuf);

    BTPageTrailer *oopaque = BTPageGetTrailer(origpage);
    BTPageTrailer *lopaque = BTPageGetTrailer(leftpage);
    BTPageTrailer *ropaque = BTPageGetTrailer(rightpage);
    lopaque->flags = ropaque->flags = uint16(oopaque->flags & ~BT_ROOT);
    lopaque->left_link = oopaque->left_link;
    lopaque->right_link = rightblk;
    ropaque->left_link = leftblk;
    ropaque->right_link = oopaque->right_link;
    lopaque->level = ropaque->level = oopaque->level;

    /* The right page keeps the old high key. */
    OffsetNumber rightoff = P_HIKEY;
    if (!P_RIGHTMOST(oopaque)) {
        ItemId itemid = PageGetItemId(origpage, P_HIKEY);
        if (PageAddItem(rightpage, PageGetItem(origpage, itemid), ItemIdGetLength(itemid), rightoff,
                        ITEM_USED) == InvalidOffsetNumber)
            elog(PANIC, "failed to add hikey to the right sibling");
        rightoff++;
    }
    /* The left page's high key is the right page's first item. */
    OffsetNumber leftoff = P_HIKEY;
    Item hikey;
    Size hikeysz;
    if (!newitemonleft && newitemoff == firstright) {
        hikey = (Item)newitem;
        hikeysz = newitemsz;
    } else {
        ItemId itemid = PageGetItemId(origpage, firstright);
        hikey = PageGetItem(origpage, itemid);
        hikeysz = ItemIdGetLength(itemid);
    }
    if (PageAddItem(leftpage, hikey, hikeysz, leftoff, ITEM_USED) == InvalidOffsetNumber)
        elog(PANIC, "failed to add hikey to the left sibling");
    leftoff++;

    BlockNumber itup_blkno = InvalidBlockNumber;
    OffsetNumber itup_off = InvalidOffsetNumber;
    auto add_new_item = [&]() {
        if (newitemonleft) {
            _bt_pageaddtup(rel, leftpage, newitemsz, newitem, leftoff, "left sibling");
            itup_blkno = leftblk;
            itup_off = leftoff++;
        } else {
            _bt_pageaddtup(rel, rightpage, newitemsz, newitem, rightoff, "right sibling");
            itup_blkno = rightblk;
            itup_off = rightoff++;
        }
    };
    OffsetNumber maxoff = PageGetMaxOffsetNumber(origpage);
    for (OffsetNumber i = P_FIRSTDATAKEY(oopaque); i <= maxoff; i++) {
        ItemId itemid = PageGetItemId(origpage, i);
        auto item = (IndexTuple)PageGetItem(origpage, itemid);
        if (i == newitemoff)
            add_new_item();
        if (i < firstright)
            _bt_pageaddtup(rel, leftpage, ItemIdGetLength(itemid), item, leftoff++, "left sibling");
        else
            _bt_pageaddtup(rel, rightpage, ItemIdGetLength(itemid), item, rightoff++,
                           "right sibling");
    }
    if (newitemoff > maxoff)
        add_new_item();
    Assert(firstright >= P_FIRSTDATAKEY(oopaque) && firstright <= maxoff + 1);
    Assert(split_keys_in_order(rel, leftpage, rightpage));

    /* The old right neighbour must point back at the page we split. */
    Buffer sbuf = InvalidBuffer;
    BTPageTrailer *sopaque = nullptr;
    if (!P_RIGHTMOST(ropaque)) {
        Assert(write_locked(buf) && write_locked(rbuf));
        sbuf = _bt_getbuf(rel, ropaque->right_link, BT_WRITE);
        sopaque = BTPageGetTrailer(BufferGetPage(sbuf));
        if (sopaque->left_link != leftblk)
            elog(PANIC, "right sibling's left-link doesn't match");
    }

    START_CRIT_SECTION();
    if (sopaque != nullptr)
        sopaque->left_link = rightblk;
    if (needs_wal(rel)) {
        XLogRecPtr recptr = log_split(rel, newitemonleft, P_ISROOT(oopaque), itup_blkno, itup_off,
                                      leftpage, leftblk, rightpage, rightblk, sbuf);
        stamp_page(leftpage, recptr);
        stamp_page(rightpage, recptr);
        if (BufferIsValid(sbuf))
            stamp_page(BufferGetPage(sbuf), recptr);
    }
    PageRestoreTempPage(leftpage, origpage);
    END_CRIT_SECTION();

    if (BufferIsValid(sbuf))
        _bt_wrtbuf(rel, sbuf);
    return rbuf;
}

/*
 * Places the item on the exclusively locked page in buf, or on a page to
 * its right, splitting when it does not fit.  afteritem 0: the place is
 * found by key (a leaf insertion); otherwise the item (a downlink) goes
 * right after that slot.  split_only_page: the child split was of a page
 * alone on its level, so the fast root may move to this page.
 */
void _bt_insertonpg(Relation rel, Buffer buf, BTStack stack, int keysz, ScanKey scankey,
                    IndexTuple itup, OffsetNumber afteritem, bool split_only_page)
{
    Assert(write_locked(buf));
    Page page = BufferGetPage(buf);
    BTPageTrailer *lpageop = BTPageGetTrailer(page);
    Size itemsz = MAXALIGN(IndexTupleSize(itup));
    check_item_size(itemsz);

    OffsetNumber newitemoff;
    if (afteritem > 0) {
        newitemoff = OffsetNumber(afteritem + 1);
    } else {
        bool movedright = false;
        while (PageGetFreeSpace(page) < itemsz && !P_RIGHTMOST(lpageop) &&
               _bt_compare(rel, keysz, scankey, page, P_HIKEY) == 0 && keep_walking_right()) {
            /* Equal keys go on to the right: try the next live page. */
            Buffer rbuf = InvalidBuffer;
            for (;;) {
                rbuf = BufferIsValid(rbuf)
                           ? _bt_relandgetbuf(rel, rbuf, lpageop->right_link, BT_WRITE)
                           : _bt_getbuf(rel, lpageop->right_link, BT_WRITE);
                page = BufferGetPage(rbuf);
                lpageop = BTPageGetTrailer(page);
                if (!P_IGNORE(lpageop))
                    break;
                if (P_RIGHTMOST(lpageop))
                    elog(ERROR, "fell off the end of \"%s\"", RelationGetRelationName(rel));
            }
            _bt_relbuf(rel, buf);
            buf = rbuf;
            movedright = true;
        }
        newitemoff =
            movedright ? P_FIRSTDATAKEY(lpageop) : _bt_binsrch(rel, buf, keysz, scankey, false);
    }

    if (PageGetFreeSpace(page) < itemsz) {
        bool is_root = P_ISROOT(lpageop);
        bool is_only = P_LEFTMOST(lpageop) && P_RIGHTMOST(lpageop);
        bool newitemonleft;
        OffsetNumber firstright = _bt_findsplitloc(rel, page, newitemoff, itemsz, &newitemonleft);
        Buffer rbuf = _bt_split(rel, buf, firstright, newitemoff, itemsz, itup, newitemonleft);
        _bt_insert_parent(rel, buf, rbuf, stack, is_root, is_only);
        return;
    }

    Buffer metabuf = InvalidBuffer;
    BTMetaData *metad = nullptr;
    if (split_only_page) {
        metabuf = _bt_getbuf(rel, BTREE_METAPAGE, BT_WRITE);
        metad = BTPageGetMeta(BufferGetPage(metabuf));
        if (metad->fast_level >= lpageop->level) {
            _bt_relbuf(rel, metabuf);
            metabuf = InvalidBuffer;
        }
    }

    START_CRIT_SECTION();
    _bt_pageaddtup(rel, page, itemsz, itup, newitemoff, "page");
    if (BufferIsValid(metabuf)) {
        metad->fast_root = BufferGetBlockNumber(buf);
        metad->fast_level = lpageop->level;
    }
    if (needs_wal(rel)) {
        MetaImage meta{};
        uint8 info = P_ISLEAF(lpageop) ? XLOG_BTREE_INSERT_LEAF : XLOG_BTREE_INSERT_UPPER;
        if (BufferIsValid(metabuf)) {
            info = XLOG_BTREE_INSERT_META;
            meta = MetaImage{metad->root, metad->level, metad->fast_root, metad->fast_level};
        }
        XLogRecPtr recptr =
            log_insert(rel, info, buf, newitemoff, itup, BufferIsValid(metabuf) ? &meta : nullptr);
        stamp_page(page, recptr);
        if (BufferIsValid(metabuf))
            stamp_page(BufferGetPage(metabuf), recptr);
    }
    END_CRIT_SECTION();
    if (BufferIsValid(metabuf))
        _bt_wrtbuf(rel, metabuf);
    _bt_wrtbuf(rel, buf);
}

/* Makes a new root above the two halves of a root split: slot 1 the
 * keyless downlink to the left page, slot 2 the left page's high key
 * pointing at the right page.  Returns the root exclusively locked. */
Buffer _bt_newroot(Relation rel, Buffer lbuf, Buffer rbuf)
{
    Assert(write_locked(lbuf) && write_locked(rbuf));
    BlockNumber lbkno = BufferGetBlockNumber(lbuf);
    BlockNumber rbkno = BufferGetBlockNumber(rbuf);
    Page lpage = BufferGetPage(lbuf);
    uint32 level = BTPageGetTrailer(lpage)->level + 1;

    IndexTupleData leftkey{};
    leftkey.t_info = sizeof(IndexTupleData);
    ItemPointerSet(&leftkey.t_tid, lbkno, P_HIKEY);
    IndexTuple rightkey = _bt_formitem(BTPageGetItem(lpage, P_HIKEY));
    ItemPointerSet(&rightkey->t_tid, rbkno, P_HIKEY);

    Buffer rootbuf = _bt_getbuf(rel, P_NEW, BT_WRITE);
    Page rootpage = BufferGetPage(rootbuf);
    BlockNumber rootblknum = BufferGetBlockNumber(rootbuf);
    /* The metapage last, with both halves and the new root held. */
    Assert(write_locked(lbuf) && write_locked(rbuf) && write_locked(rootbuf));
    Buffer metabuf = _bt_getbuf(rel, BTREE_METAPAGE, BT_WRITE);
    BTMetaData *metad = BTPageGetMeta(BufferGetPage(metabuf));

    START_CRIT_SECTION();
    BTPageTrailer *rootopaque = BTPageGetTrailer(rootpage);
    rootopaque->left_link = rootopaque->right_link = P_NONE;
    rootopaque->flags = BT_ROOT;
    rootopaque->level = level;
    metad->root = metad->fast_root = rootblknum;
    metad->level = metad->fast_level = level;
    if (PageAddItem(rootpage, (Item)&leftkey, sizeof(leftkey), P_HIKEY, ITEM_USED) ==
        InvalidOffsetNumber)
        elog(PANIC, "failed to add leftkey to new root page");
    if (PageAddItem(rootpage, (Item)rightkey, IndexTupleSize(rightkey), P_FIRSTKEY, ITEM_USED) ==
        InvalidOffsetNumber)
        elog(PANIC, "failed to add rightkey to new root page");
    if (needs_wal(rel)) {
        XLogRecPtr recptr = log_newroot(rel, rootblknum, level, rootpage);
        for (Page p : {rootpage, BufferGetPage(metabuf), lpage, BufferGetPage(rbuf)})
            stamp_page(p, recptr);
    }
    END_CRIT_SECTION();

    _bt_wrtbuf(rel, metabuf);
    pfree(rightkey);
    return rootbuf;
}

} // namespace

void _bt_doinsert(Relation rel, IndexTuple itup, bool index_is_unique, Relation heapRel)
{
    int natts = RelationGetDescr(rel)->natts;
    ScanKey itup_scankey = _bt_mkscankey(rel, itup);
    for (;;) {
        Buffer buf;
        BTStack stack = _bt_search(rel, natts, itup_scankey, false, &buf, BT_WRITE);
        /* The leaf may have split while it was unlocked. */
        LockBuffer(buf, BUF_UNLOCK);
        LockBuffer(buf, BT_WRITE);
        buf = _bt_moveright(rel, buf, natts, itup_scankey, false, BT_WRITE);
        if (index_is_unique) {
            TransactionId xwait = _bt_check_unique(rel, heapRel, buf, itup_scankey);
            if (TransactionIdIsValid(xwait)) {
                _bt_relbuf(rel, buf);
                XactLockTableWait(xwait);
                _bt_freestack(stack);
                continue;
            }
        }
        _bt_insertonpg(rel, buf, stack, natts, itup_scankey, itup, 0, false);
        _bt_freestack(stack);
        break;
    }
    _bt_freeskey(itup_scankey);
}

void _bt_insert_parent(Relation rel, Buffer buf, Buffer rbuf, BTStack stack, bool is_root,
                       bool is_only)
{
    Assert(write_locked(buf) && write_locked(rbuf));
    if (is_root) {
        Buffer rootbuf = _bt_newroot(rel, buf, rbuf);
        _bt_wrtbuf(rel, rootbuf);
        _bt_wrtbuf(rel, rbuf);
        _bt_wrtbuf(rel, buf);
        return;
    }
    BlockNumber bknum = BufferGetBlockNumber(buf);
    BlockNumber rbknum = BufferGetBlockNumber(rbuf);
    Page page = BufferGetPage(buf);
    BTStackData fakestack;
    if (stack == nullptr) {
        /* The split page was where the descent began (or replay completes
         * the split): search the whole leftmost page of the level above. */
        if (!InRecovery)
            elog(DEBUG2, "concurrent ROOT page split");
        Buffer pbuf = _bt_get_endpoint(rel, BTPageGetTrailer(page)->level + 1, false);
        fakestack.block = BufferGetBlockNumber(pbuf);
        fakestack.offset = InvalidOffsetNumber;
        fakestack.parent = nullptr;
        _bt_relbuf(rel, pbuf);
        stack = &fakestack;
    }
    /* The downlink: the left page's new high key, pointing right. */
    IndexTuple new_item = _bt_formitem(BTPageGetItem(page, P_HIKEY));
    ItemPointerSet(&new_item->t_tid, rbknum, P_HIKEY);
    ItemPointerSet(&stack->downlink.t_tid, bknum, P_HIKEY);
    Buffer pbuf = _bt_getstackbuf(rel, stack, BT_WRITE);
    /* The parent is locked while both halves still are. */
    Assert(pbuf == InvalidBuffer ||
           (write_locked(pbuf) && write_locked(buf) && write_locked(rbuf)));
    _bt_wrtbuf(rel, rbuf);
    _bt_wrtbuf(rel, buf);
    if (pbuf == InvalidBuffer)
        elog(ERROR, "failed to re-find parent key in \"%s\"", RelationGetRelationName(rel));
    _bt_insertonpg(rel, pbuf, stack->parent, 0, nullptr, new_item, stack->offset, is_only);
    pfree(new_item);
}

Buffer _bt_getstackbuf(Relation rel, BTStack stack, int access)
{
    BlockNumber blkno = stack->block;
    OffsetNumber start = stack->offset;
    for (;;) {
        Buffer buf = _bt_getbuf(rel, blkno, access);
        Page page = BufferGetPage(buf);
        BTPageTrailer *opaque = BTPageGetTrailer(page);
        if (!P_IGNORE(opaque)) {
            OffsetNumber minoff = P_FIRSTDATAKEY(opaque);
            OffsetNumber maxoff = PageGetMaxOffsetNumber(page);
            if (start < minoff)
                start = minoff;
            if (start > maxoff)
                start = OffsetNumber(maxoff + 1);
            auto matches = [&](OffsetNumber off) {
                const ItemPointerData *tid = &BTPageGetItem(page, off)->t_tid;
                return ItemPointerEquals(tid, &stack->downlink.t_tid);
            };
            /* The downlink can only have moved right, but look both ways
             * from where it was. */
            for (OffsetNumber off = start; off <= maxoff; off++)
                if (matches(off)) {
                    stack->block = blkno;
                    stack->offset = off;
                    return buf;
                }
            for (OffsetNumber off = OffsetNumber(start - 1); off >= minoff; off--)
                if (matches(off)) {
                    stack->block = blkno;
                    stack->offset = off;
                    return buf;
                }
        }
        if (P_RIGHTMOST(opaque)) {
            _bt_relbuf(rel, buf);
            return InvalidBuffer;
        }
        blkno = opaque->right_link;
        start = InvalidOffsetNumber;
        _bt_relbuf(rel, buf);
    }
}
