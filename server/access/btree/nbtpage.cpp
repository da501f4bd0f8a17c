/*
 * B-tree pages: the metapage and finding the root, getting and releasing
 * page buffers, allocating pages (recycled ones first), removing items,
 * and deleting pages that vacuum has emptied.
 *
 * The metapage is read share-locked and only briefly; it is locked
 * exclusively while the first root is made (the one place that holds it
 * while another page is allocated), and last of all while a root split or
 * a page deletion moves the root or the fast root.
 *
 * Page deletion unlinks an empty page from its neighbours and its parent
 * in one critical section, locking left neighbour, target, right
 * neighbour, parent and metapage in that order.  The right neighbour takes
 * over the target's key range; a parent losing its only child becomes
 * half-dead and is deleted next.  A deleted page keeps its links, so scans
 * that arrive at it step right, and is reused only once no transaction
 * that might still be on it remains (its delete_xid precedes RecentXmin).
 */
#include "server/access/btree/nbtree.h"

#include <initializer_list>

#include "server/foundation/elog.h"
#include "server/foundation/miscadmin.h"
#include "server/storage/freespace/freespace.h"
#include "server/storage/lmgr/lmgr.h"
#include "server/transam/snapshot.h"
#include "server/transam/transam.h"
#include "server/transam/varsup.h"

namespace
{
void _bt_wrtnorelbuf(Relation rel, Buffer buf);
} // namespace

using namespace zq_btree;

namespace
{

/* The metapage's contents, after checking that block 0 is one. */
BTMetaData *checked_meta(Relation rel, Page metapg)
{
    BTPageTrailer *metaopaque = BTPageGetTrailer(metapg);
    BTMetaData *metad = BTPageGetMeta(metapg);
    if (!(metaopaque->flags & BT_META) || metad->magic != BTREE_MAGIC)
        ereport(ERROR, (errcode(ERRCODE_INDEX_CORRUPTED),
                        errmsg("index \"%s\" is not a btree", RelationGetRelationName(rel))));
    if (metad->version != BTREE_VERSION)
        ereport(ERROR, (errcode(ERRCODE_INDEX_CORRUPTED),
                        errmsg("version mismatch in index \"%s\": file version %d, code version %d",
                               RelationGetRelationName(rel), (int)metad->version, BTREE_VERSION)));
    return metad;
}

/* From the page in buf, share-locked, the first page rightwards that is
 * neither deleted nor half-dead, checked to be at the expected level. */
Buffer live_root_page(Relation rel, Buffer buf, uint32 level)
{
    BTPageTrailer *opaque = BTPageGetTrailer(BufferGetPage(buf));
    while (P_IGNORE(opaque)) {
        if (P_RIGHTMOST(opaque))
            elog(ERROR, "no live root page found in \"%s\"", RelationGetRelationName(rel));
        buf = _bt_relandgetbuf(rel, buf, opaque->right_link, BT_READ);
        opaque = BTPageGetTrailer(BufferGetPage(buf));
    }
    if (opaque->level != level)
        elog(ERROR, "root page %u of \"%s\" has level %u, expected %u", BufferGetBlockNumber(buf),
             RelationGetRelationName(rel), opaque->level, level);
    return buf;
}

/* Makes the first root of an empty index: a leaf, recorded in the
 * exclusively locked metapage.  Returns it share-locked. */
Buffer make_first_root(Relation rel, Buffer metabuf, BTMetaData *metad)
{
    Buffer rootbuf = _bt_getbuf(rel, P_NEW, BT_WRITE);
    BlockNumber rootblkno = BufferGetBlockNumber(rootbuf);
    Page rootpage = BufferGetPage(rootbuf);
    BTPageTrailer *rootopaque = BTPageGetTrailer(rootpage);
    rootopaque->left_link = rootopaque->right_link = P_NONE;
    rootopaque->level = 0;
    rootopaque->flags = BT_LEAF | BT_ROOT;

    START_CRIT_SECTION();
    metad->root = rootblkno;
    metad->level = 0;
    metad->fast_root = rootblkno;
    metad->fast_level = 0;
    if (needs_wal(rel)) {
        XLogRecPtr recptr = log_newroot(rel, rootblkno, 0, nullptr);
        stamp_page(rootpage, recptr);
        stamp_page(BufferGetPage(metabuf), recptr);
    }
    END_CRIT_SECTION();

    _bt_wrtnorelbuf(rel, rootbuf);
    LockBuffer(rootbuf, BUF_UNLOCK);
    LockBuffer(rootbuf, BT_READ);
    _bt_wrtbuf(rel, metabuf);
    return rootbuf;
}

/* Whether the page is one page deletion may take: not rightmost, not the
 * root, not deleted, and without data items (a high key only). */
bool deletable_page(Page page)
{
    BTPageTrailer *opaque = BTPageGetTrailer(page);
    return !P_RIGHTMOST(opaque) && !P_ISROOT(opaque) && !P_ISDELETED(opaque) &&
           P_FIRSTDATAKEY(opaque) > PageGetMaxOffsetNumber(page);
}

void release_all(Relation rel, std::initializer_list<Buffer> bufs)
{
    for (Buffer b : bufs)
        if (BufferIsValid(b))
            _bt_relbuf(rel, b);
}

/* Locks the live left neighbour of target exclusively, following right
 * links from the remembered one; InvalidBuffer when there is none. */
Buffer lock_left_sibling(Relation rel, BlockNumber leftsib, BlockNumber target, bool *lost)
{
    *lost = false;
    if (leftsib == P_NONE)
        return InvalidBuffer;
    Buffer lbuf = _bt_getbuf(rel, leftsib, BT_WRITE);
    BTPageTrailer *opaque = BTPageGetTrailer(BufferGetPage(lbuf));
    while (P_ISDELETED(opaque) || opaque->right_link != target) {
        leftsib = opaque->right_link;
        _bt_relbuf(rel, lbuf);
        if (leftsib == P_NONE) {
            elog(LOG, "no left sibling (concurrent deletion?) in \"%s\"",
                 RelationGetRelationName(rel));
            *lost = true;
            return InvalidBuffer;
        }
        CHECK_FOR_INTERRUPTS();
        lbuf = _bt_getbuf(rel, leftsib, BT_WRITE);
        opaque = BTPageGetTrailer(BufferGetPage(lbuf));
    }
    return lbuf;
}

} // namespace

/* ---- Metapage and root ---- */

void _bt_initmetapage(Page page, BlockNumber rootbknum, uint32 level)
{
    _bt_pageinit(page, BLCKSZ);
    BTMetaData *metad = BTPageGetMeta(page);
    metad->magic = BTREE_MAGIC;
    metad->version = BTREE_VERSION;
    metad->root = rootbknum;
    metad->level = level;
    metad->fast_root = rootbknum;
    metad->fast_level = level;
    BTPageTrailer *metaopaque = BTPageGetTrailer(page);
    metaopaque->flags = BT_META;
    /* The line-pointer boundary lies just past the metadata. */
    PageGetHeader(page)->lower = uint16(SizeOfPageHeaderData + sizeof(BTMetaData));
}

void _bt_metapinit(Relation rel)
{
    if (RelationGetNumberOfBlocks(rel) != 0)
        elog(ERROR, "cannot initialize non-empty btree index \"%s\"", RelationGetRelationName(rel));
    Buffer buf = ReadBuffer(rel, P_NEW);
    Assert(BufferGetBlockNumber(buf) == BTREE_METAPAGE);
    LockBuffer(buf, BT_WRITE);
    Page pg = BufferGetPage(buf);
    _bt_initmetapage(pg, P_NONE, 0);

    START_CRIT_SECTION();
    if (needs_wal(rel))
        stamp_page(pg, log_newmeta(rel, MetaImage{P_NONE, 0, P_NONE, 0}));
    END_CRIT_SECTION();
    _bt_wrtbuf(rel, buf);
}

Buffer _bt_getroot(Relation rel, int access)
{
    for (;;) {
        Buffer metabuf = _bt_getbuf(rel, BTREE_METAPAGE, BT_READ);
        BTMetaData *metad = checked_meta(rel, BufferGetPage(metabuf));

        if (metad->root != P_NONE) {
            uint32 fast_level = metad->fast_level;
            Buffer rootbuf = _bt_relandgetbuf(rel, metabuf, metad->fast_root, BT_READ);
            return live_root_page(rel, rootbuf, fast_level);
        }
        if (access == BT_READ) {
            _bt_relbuf(rel, metabuf);
            return InvalidBuffer;
        }
        /* Empty: make the root, unless somebody did while the metapage
         * was unlocked. */
        LockBuffer(metabuf, BUF_UNLOCK);
        LockBuffer(metabuf, BT_WRITE);
        if (metad->root == P_NONE)
            return make_first_root(rel, metabuf, metad);
        _bt_relbuf(rel, metabuf);
    }
}

Buffer _bt_gettrueroot(Relation rel)
{
    Buffer metabuf = _bt_getbuf(rel, BTREE_METAPAGE, BT_READ);
    BTMetaData *metad = checked_meta(rel, BufferGetPage(metabuf));
    if (metad->root == P_NONE) {
        _bt_relbuf(rel, metabuf);
        return InvalidBuffer;
    }
    uint32 level = metad->level;
    Buffer rootbuf = _bt_relandgetbuf(rel, metabuf, metad->root, BT_READ);
    return live_root_page(rel, rootbuf, level);
}

/* ---- Buffers ---- */

Buffer _bt_getbuf(Relation rel, BlockNumber blkno, int access)
{
    if (blkno != P_NEW) {
        Buffer buf = ReadBuffer(rel, blkno);
        LockBuffer(buf, access);
        return buf;
    }
    Assert(access == BT_WRITE);

    /* A page the free space map offers, if it can be reused now. */
    for (;;) {
        blkno = GetFreeIndexPage(&rel->node);
        if (blkno == InvalidBlockNumber)
            break;
        Buffer buf = ReadBuffer(rel, blkno);
        if (!ConditionalLockBuffer(buf)) {
            elog(DEBUG2, "FSM returned nonlockable page");
            ReleaseBuffer(buf);
            continue;
        }
        Page page = BufferGetPage(buf);
        if (_bt_page_recyclable(page)) {
            _bt_pageinit(page, BLCKSZ);
            return buf;
        }
        elog(DEBUG2, "FSM returned nonrecyclable page");
        _bt_relbuf(rel, buf);
    }

    /* Otherwise a new block at the end of the file. */
    bool needLock = !is_local_index(rel);
    if (needLock)
        LockRelationForExtension(&rel->lockInfo, ExclusiveLock);
    Buffer buf = ReadBuffer(rel, P_NEW);
    LockBuffer(buf, BT_WRITE);
    if (needLock)
        UnlockRelationForExtension(&rel->lockInfo, ExclusiveLock);
    _bt_pageinit(BufferGetPage(buf), BLCKSZ);
    return buf;
}

Buffer _bt_relandgetbuf(Relation rel, Buffer obuf, BlockNumber blkno, int access)
{
    if (BufferIsValid(obuf))
        LockBuffer(obuf, BUF_UNLOCK);
    Buffer buf = ReleaseAndReadBuffer(obuf, rel, blkno);
    LockBuffer(buf, access);
    return buf;
}

void _bt_relbuf(Relation, Buffer buf)
{
    LockBuffer(buf, BUF_UNLOCK);
    ReleaseBuffer(buf);
}

void _bt_wrtbuf(Relation, Buffer buf)
{
    LockBuffer(buf, BUF_UNLOCK);
    WriteBuffer(buf);
}

namespace
{

void _bt_wrtnorelbuf(Relation, Buffer buf)
{
    WriteNoReleaseBuffer(buf);
}

} // namespace

void _bt_pageinit(Page page, Size size)
{
    PageInit(page, size, sizeof(BTPageTrailer));
}

bool _bt_page_recyclable(Page page)
{
    if (PageIsNew(page))
        return true;
    BTPageTrailer *opaque = BTPageGetTrailer(page);
    return P_ISDELETED(opaque) &&
           TransactionIdPrecedesOrEquals(BTPageGetDeleteXid(opaque), RecentXmin);
}

/* ---- Item removal ---- */

void _bt_delitems(Relation rel, Buffer buf, OffsetNumber *itemnos, int nitems)
{
    Page page = BufferGetPage(buf);
    START_CRIT_SECTION();
    PageIndexMultiDelete(page, itemnos, nitems);
    if (needs_wal(rel))
        stamp_page(page, log_delete(rel, buf, itemnos, nitems));
    END_CRIT_SECTION();
}

/* ---- Page deletion ---- */

int _bt_pagedel(Relation rel, Buffer buf, bool vacuum_full)
{
    Page page = BufferGetPage(buf);
    BTPageTrailer *opaque = BTPageGetTrailer(page);
    if (!deletable_page(page)) {
        _bt_relbuf(rel, buf);
        return 0;
    }
    BlockNumber target = BufferGetBlockNumber(buf);
    uint32 targetlevel = opaque->level;
    BlockNumber leftsib = opaque->left_link;
    IndexTuple targetkey = _bt_formitem(BTPageGetItem(page, P_HIKEY));
    _bt_relbuf(rel, buf);

    /* The path to the target's parent level, found by its high key. */
    ScanKey itup_scankey = _bt_mkscankey(rel, targetkey);
    Buffer lbuf;
    BTStack stack =
        _bt_search(rel, RelationGetDescr(rel)->natts, itup_scankey, false, &lbuf, BT_READ);
    if (BufferIsValid(lbuf))
        _bt_relbuf(rel, lbuf);
    _bt_freeskey(itup_scankey);
    pfree(targetkey);
    for (uint32 ilevel = 0;; ilevel++) {
        if (stack == nullptr)
            elog(ERROR, "not enough stack items");
        if (ilevel == targetlevel)
            break;
        stack = stack->parent;
    }

    bool lost;
    lbuf = lock_left_sibling(rel, leftsib, target, &lost);
    if (lost)
        return 0;
    leftsib = BufferIsValid(lbuf) ? BufferGetBlockNumber(lbuf) : P_NONE;

    buf = _bt_getbuf(rel, target, BT_WRITE);
    page = BufferGetPage(buf);
    opaque = BTPageGetTrailer(page);
    if (!deletable_page(page)) {
        release_all(rel, {buf, lbuf});
        return 0;
    }
    if (opaque->left_link != leftsib)
        elog(ERROR, "left link changed unexpectedly in block %u of \"%s\"", target,
             RelationGetRelationName(rel));

    BlockNumber rightsib = opaque->right_link;
    Buffer rbuf = _bt_getbuf(rel, rightsib, BT_WRITE);

    ItemPointerSet(&stack->downlink.t_tid, target, P_HIKEY);
    Buffer pbuf = _bt_getstackbuf(rel, stack, BT_WRITE);
    if (pbuf == InvalidBuffer)
        elog(ERROR, "failed to re-find parent key in \"%s\"", RelationGetRelationName(rel));
    BlockNumber parent = stack->block;
    OffsetNumber poffset = stack->offset;
    Page ppage = BufferGetPage(pbuf);
    BTPageTrailer *popaque = BTPageGetTrailer(ppage);
    OffsetNumber pmaxoff = PageGetMaxOffsetNumber(ppage);
    bool parent_half_dead = false;
    bool parent_one_child = false;
    if (poffset >= pmaxoff) {
        if (poffset != P_FIRSTDATAKEY(popaque)) {
            /* The downlink is last but not alone: another page of the
             * level would have to take over its range. */
            release_all(rel, {pbuf, rbuf, buf, lbuf});
            return 0;
        }
        parent_half_dead = true;
    } else {
        parent_one_child = OffsetNumber(P_FIRSTDATAKEY(popaque) + 1) == pmaxoff;
    }

    /* A target without left neighbour whose right neighbour becomes alone
     * on the level: the fast root may move down to that neighbour. */
    Page rpage = BufferGetPage(rbuf);
    BTPageTrailer *ropaque = BTPageGetTrailer(rpage);
    Buffer metabuf = InvalidBuffer;
    BTMetaData *metad = nullptr;
    if (leftsib == P_NONE && P_RIGHTMOST(ropaque)) {
        metabuf = _bt_getbuf(rel, BTREE_METAPAGE, BT_WRITE);
        metad = BTPageGetMeta(BufferGetPage(metabuf));
        if (metad->fast_level > targetlevel + 1) {
            _bt_relbuf(rel, metabuf);
            metabuf = InvalidBuffer;
        }
    }

    START_CRIT_SECTION();
    if (parent_half_dead) {
        PageIndexTupleDelete(ppage, poffset);
        popaque->flags |= BT_HALF_DEAD;
    } else {
        ItemPointerSet(&BTPageGetItem(ppage, poffset)->t_tid, rightsib, P_HIKEY);
        OffsetNumber nextoffset = OffsetNumber(poffset + 1);
        if (ItemPointerGetBlockNumber(&BTPageGetItem(ppage, nextoffset)->t_tid) != rightsib)
            elog(PANIC, "right sibling is not next child in \"%s\"", RelationGetRelationName(rel));
        PageIndexTupleDelete(ppage, nextoffset);
    }
    if (BufferIsValid(metabuf)) {
        metad->fast_root = rightsib;
        metad->fast_level = targetlevel;
    }
    if (BufferIsValid(lbuf))
        BTPageGetTrailer(BufferGetPage(lbuf))->right_link = rightsib;
    ropaque->left_link = leftsib;
    bool rightsib_empty = P_FIRSTDATAKEY(ropaque) > PageGetMaxOffsetNumber(rpage);
    opaque->flags |= BT_DELETED;
    opaque->level = vacuum_full ? FrozenTransactionId : ReadNewTransactionId();

    if (needs_wal(rel)) {
        MetaImage meta{};
        if (BufferIsValid(metabuf))
            meta = MetaImage{metad->root, metad->level, metad->fast_root, metad->fast_level};
        XLogRecPtr recptr =
            log_delete_page(rel, parent, poffset, target, leftsib, rightsib,
                            BufferIsValid(metabuf) ? &meta : nullptr, pbuf, rbuf, lbuf);
        for (Buffer b : {metabuf, pbuf, rbuf, buf, lbuf})
            if (BufferIsValid(b))
                stamp_page(BufferGetPage(b), recptr);
    }
    END_CRIT_SECTION();

    for (Buffer b : {metabuf, pbuf, rbuf, buf, lbuf})
        if (BufferIsValid(b))
            _bt_wrtbuf(rel, b);

    /* The emptied parent, or the right neighbour left as its parent's only
     * and empty child, goes next. */
    if (parent_half_dead)
        return 1 + _bt_pagedel(rel, _bt_getbuf(rel, parent, BT_READ), vacuum_full);
    if (parent_one_child && rightsib_empty)
        return 1 + _bt_pagedel(rel, _bt_getbuf(rel, rightsib, BT_READ), vacuum_full);
    return 1;
}
