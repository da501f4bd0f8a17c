/*
 * B-tree WAL records (resource manager 11): writing them, replaying them,
 * describing them, and completing after replay the splits whose parent
 * insertion the log does not hold.
 *
 * Record bodies (little-endian fields at unaligned offsets, written and
 * read through the heap's WalWriter and WalReader):
 *   target        file node (3 x u32), tid (u16 block halves, u16 slot)  18
 *   meta image    root, level, fast root, fast level (u32 each)          16
 *   insert*       target [meta image] item bytes (tied to the page)
 *   split*        target pad(2) other block, left link of the left page,
 *                 right link of the right page, level (u32 each), left
 *                 area length (u16); the left then the right page's item
 *                 area; the old right neighbour's buffer (no data)
 *   delete        file node, block; u16 slots (tied to the page)
 *   delete_page*  target (parent, slot) pad(2) deleted, left, right block
 *                 [meta image]; parent, right and left neighbour buffers
 *   newroot       file node, root block, level; the root's item area
 *   newmeta       file node, meta image
 *
 * Replay: a page whose image the frame carries was restored by the frame
 * and is left alone; a page already stamped at or past the record holds
 * the change; any other page read for replay must exist and be
 * initialised, else the data directory is inconsistent and replay stops
 * with PANIC.  The split halves are rebuilt from their item areas whatever
 * their LSN.
 *
 * Splits are logged in two steps (the split, then the downlink in the
 * parent).  Replay remembers each split in incomplete_splits until the
 * record of its downlink (or of the new root) comes by; btree_xlog_cleanup
 * completes the ones left with the ordinary insertion code.
 */
#include "server/access/btree/nbtree.h"

#include "server/access/heap/heapxlog.h"
#include "server/foundation/elog.h"
#include "server/foundation/stringinfo.h"
#include "server/nodes/list.h"
#include "server/transam/rmgr.h"
#include "server/transam/transam.h"
#include "server/transam/xlogutils.h"

using zq_heapxlog::WalReader;
using zq_heapxlog::WalWriter;
using namespace zq_btree;

namespace
{

/* ---- Writing ---- */

/* Chains the first n pieces and inserts the record. */
XLogRecPtr insert_record(uint8 info, XLogDataPiece *pieces, int n)
{
    return XLogInsert(RM_BTREE_ID, info, XLogChainPieces(pieces, n));
}

// Writes 18 bytes: 12 for the file node, then the block as two u16 halves and the slot as one u16.
// Replay reads them back with r.node() followed by r.tid(), so the order here is part of the
// record format.
void write_target(WalWriter &w, Relation rel, BlockNumber block, OffsetNumber offnum)
{
    ItemPointerData tid;
    ItemPointerSet(&tid, block, offnum);
    w.node(rel->node);
    w.tid(tid);
}

// The four fields must go out in the order read_meta takes them, because nothing in the record
// labels them.
void write_meta(WalWriter &w, const MetaImage &meta)
{
    w.u32(meta.root);
    w.u32(meta.level);
    w.u32(meta.fast_root);
    w.u32(meta.fast_level);
}

// Each field is read in its own statement because every read moves the reader on by four bytes.
// The reader must already stand at the image, just past the fixed fields that precede it in the
// record.
MetaImage read_meta(WalReader &r)
{
    MetaImage m;
    m.root = r.u32();
    m.level = r.u32();
    m.fast_root = r.u32();
    m.fast_level = r.u32();
    return m;
}

/* ---- Incomplete splits ---- */

struct BTPendingSplit {
    RelFileNode node;
    // Not used for matching, since a downlink names just the right page. btree_xlog_cleanup needs
    // it to find the left half again.
    BlockNumber leftblk;
    // Together with node this identifies the split: the downlink that completes it points to this
    // block.
    BlockNumber rightblk;
    // Whether the page that split was the root. Such a split is completed by a newroot record
    // rather than by an insertion into an existing parent.
    bool is_root;
};

// Shared by the replay functions and btree_xlog_cleanup. The log_* writers don't touch it, so
// records written while cleanup walks the list can't change it under the loop.
List *incomplete_splits = NIL;

// The entry has to outlive the record being replayed: it stays allocated until its downlink is
// replayed or cleanup frees the whole list.
void log_incomplete_split(RelFileNode node, BlockNumber leftblk, BlockNumber rightblk, bool is_root)
{
    auto *split = palloc_object(BTPendingSplit);
    split->node = node;
    split->leftblk = leftblk;
    split->rightblk = rightblk;
    split->is_root = is_root;
    incomplete_splits = lappend(incomplete_splits, split);
}

/* The downlink at (block, slot) was just inserted: it completes the split
 * whose right page it points to. */
void forget_matching_split(Relation reln, RelFileNode node, BlockNumber downlinkblk,
                           OffsetNumber offnum, bool is_root)
{
    // This takes the lock on the downlink's page itself, so callers must have finished with that
    // page first. They must also have applied their change, because the right block is read from
    // the page and not from the record.
    Buffer buffer = XLogReadBuffer(false, reln, downlinkblk);
    if (!BufferIsValid(buffer))
        elog(PANIC, "forget_matching_split: block unfound");
    IndexTuple itup = BTPageGetItem(BufferGetPage(buffer), offnum);
    // The block number is copied out before the buffer is let go, since itup points into the page.
    BlockNumber rightblk = ItemPointerGetBlockNumber(&itup->t_tid);
    LockBuffer(buffer, BUF_UNLOCK);
    ReleaseBuffer(buffer);

    ListCell *l;
    foreach (l, incomplete_splits) {
        auto *split = static_cast<BTPendingSplit *>(lfirst(l));
        // When no entry matches, the function simply returns and the list stays as it was; that is
        // not treated as an error.
        if (RelFileNodeEquals(node, split->node) && rightblk == split->rightblk) {
            // A disagreement about is_root is only logged. The entry is removed all the same,
            // because node and right block already identify the split.
            if (is_root != split->is_root)
                elog(LOG, "forget_matching_split: fishy is_root data");
            // Removing an element inside foreach works here only because the function returns at
            // once and never advances the iterator past the deleted cell.
            incomplete_splits = list_delete_ptr(incomplete_splits, split);
            pfree(split);
            return;
        }
    }
}

/* ---- Replay helpers ---- */

/* Reads a block that must exist and hold an initialised page. */
Buffer read_existing(Relation reln, BlockNumber blkno, const char *unfound,
                     const char *uninitialized)
{
    // The buffer is returned locked and pinned. The caller hands it either to already_applied,
    // which lets it go when it returns true, or to finish_page after changing it.
    Buffer buffer = XLogReadBuffer(false, reln, blkno);
    if (!BufferIsValid(buffer))
        elog(PANIC, "%s", unfound);
    if (PageIsNew(BufferGetPage(buffer)))
        elog(PANIC, "%s", uninitialized);
    return buffer;
}

/* Whether the page already holds the record's change; then it is let go. */
bool already_applied(Buffer buffer, XLogRecPtr lsn)
{
    // The change is present when lsn <= page LSN. With a page stamped 500, records at 400 and 500
    // are skipped and one at 600 is applied. On false the buffer is still held, and the caller
    // must go on to finish_page.
    if (!XLByteLE(lsn, PageGetLSN(BufferGetPage(buffer))))
        return false;
    LockBuffer(buffer, BUF_UNLOCK);
    ReleaseBuffer(buffer);
    return true;
}

// Ends a replayed change. The LSN is stamped while the page is still locked, so that replaying the
// same record again stops at already_applied instead of, say, adding an item twice. The caller
// must not use the buffer afterwards.
void finish_page(Buffer buffer, XLogRecPtr lsn)
{
    stamp_page(BufferGetPage(buffer), lsn);
    LockBuffer(buffer, BUF_UNLOCK);
    WriteBuffer(buffer);
}

/* Rebuilds a page's items from a logged item area: each item goes in
 * front of the ones added before it, which restores the slot order. */
void _bt_restore_page(Page page, const char *from, uint32 len)
{
    // An area holding C, B, A gives slot lists C, then B C, then A B C. The page must have been
    // emptied first, as format_page does, or its old items would be pushed behind the new ones.
    const char *end = from + len;
    while (from < end) {
        IndexTupleData hdr;
        // The header is copied out because an item inside the record may lie at an address
        // unsuitable for reading it in place.
        memcpy(&hdr, from, sizeof(hdr));
        // Items lie in the area at their aligned size, so the step is rounded up too: with 8-byte
        // alignment a 12-byte tuple advances by 16. Stepping by the bare size would put the next
        // header read inside the padding.
        Size itemsz = MAXALIGN(IndexTupleSize(&hdr));
        if (PageAddItem(page, (Item)from, itemsz, FirstOffsetNumber, ITEM_USED) ==
            InvalidOffsetNumber)
            elog(PANIC, "_bt_restore_page: can't add item to page");
        from += itemsz;
    }
}

// Rebuilds the whole metapage from the image without comparing LSNs. Repeating it is harmless,
// because all four values come from the record and nothing depends on the page's previous content.
void _bt_restore_meta(Relation reln, XLogRecPtr lsn, const MetaImage &meta)
{
    Buffer metabuf = XLogReadBuffer(true, reln, BTREE_METAPAGE);
    if (!BufferIsValid(metabuf))
        elog(PANIC, "_bt_restore_meta: no metapage");
    Page metapg = BufferGetPage(metabuf);
    _bt_initmetapage(metapg, meta.root, meta.level);
    BTMetaData *metad = BTPageGetMeta(metapg);
    // The page is initialised from root and level alone. The fast root is set afterwards, because
    // the logged image may name a different page and level for it.
    metad->fast_root = meta.fast_root;
    metad->fast_level = meta.fast_level;
    finish_page(metabuf, lsn);
}

/* A page rebuilt from nothing: links, level and flags. */
void format_page(Page page, BlockNumber left, BlockNumber right, uint32 level, uint16 flags)
{
    // Initialising discards whatever the block held, so the links, level and flags have to be set
    // after it and any items added later.
    _bt_pageinit(page, BLCKSZ);
    BTPageTrailer *opaque = BTPageGetTrailer(page);
    opaque->left_link = left;
    opaque->right_link = right;
    opaque->level = level;
    opaque->flags = flags;
}

// Index i counts the buffers attached to the record's pieces in the order the writer chained them.
// Changing that order in a log_* function changes which page each index means during replay.
bool has_backup(const XLogRecordHeader *record, int i)
{
    return (record->info & XLR_SET_BKP_BLOCK(i)) != 0;
}

/* ---- Replay by kind ---- */

void btree_xlog_insert(bool ismeta, XLogRecPtr lsn, XLogRecordHeader *record)
{
    const char *data = XLogRecGetData(record);
    WalReader r(data);
    RelFileNode node = r.node();
    ItemPointerData target = r.tid();
    // The item starts after the 18-byte target, or at 34 when the 16-byte meta image comes in
    // between. Its length isn't stored: it is whatever remains of dataLength.
    uint32 datapos = SizeOfBtreeTarget;
    MetaImage meta{};
    if (ismeta) {
        meta = read_meta(r);
        datapos += SizeOfBtreeMetaImage;
    }
    // With the target page restored from its image nothing else is left to do, unless the record
    // also carries a meta image, which still has to be applied.
    if (has_backup(record, 0) && !ismeta && incomplete_splits == NIL)
        return;
    Relation reln = XLogOpenRelation(node);
    if (!has_backup(record, 0)) {
        Buffer buffer = read_existing(reln, ItemPointerGetBlockNumber(&target),
                                      "btree_insert_redo: block unfound",
                                      "btree_insert_redo: uninitialized page");
        if (!already_applied(buffer, lsn)) {
            Page page = BufferGetPage(buffer);
            // The logged slot is passed on unchanged, so the item lands where the original
            // insertion put it and items from that slot on move up by one.
            if (PageAddItem(page, (Item)(data + datapos), record->dataLength - datapos,
                            ItemPointerGetOffsetNumber(&target), ITEM_USED) == InvalidOffsetNumber)
                elog(PANIC, "btree_insert_redo: failed to add item");
            finish_page(buffer, lsn);
        }
    }
    if (ismeta)
        _bt_restore_meta(reln, lsn, meta);
    return;
}

// Adds the split bookkeeping to a plain insertion. The insertion runs first so that the downlink
// is on the page when forget_matching_split looks for it. The bookkeeping also runs when the page
// came from an image or already held the change, because the list lives only in memory.
void btree_xlog_insert_upper(bool ismeta, XLogRecPtr lsn, XLogRecordHeader *record)
{
    btree_xlog_insert(ismeta, lsn, record);
    if (incomplete_splits == NIL)
        return;
    WalReader r(XLogRecGetData(record));
    RelFileNode node = r.node();
    ItemPointerData target = r.tid();
    forget_matching_split(XLogOpenRelation(node), node, ItemPointerGetBlockNumber(&target),
                          ItemPointerGetOffsetNumber(&target), false);
}

void btree_xlog_split(bool onleft, bool isroot, XLogRecPtr lsn, XLogRecordHeader *record)
{
    const char *data = XLogRecGetData(record);
    WalReader r(data);
    RelFileNode node = r.node();
    ItemPointerData target = r.tid();
    r.skip(2);
    BlockNumber otherblk = r.u32();
    BlockNumber leftlink = r.u32();
    BlockNumber rightlink = r.u32();
    uint32 level = r.u32();
    uint32 leftlen = r.u16();
    Relation reln = XLogOpenRelation(node);

    BlockNumber targetblk = ItemPointerGetBlockNumber(&target);
    // The target names the half that received the new item and otherblk names the other one. With
    // target 7 and other 12, onleft gives left 7 and right 12; without onleft the same pair would
    // be logged as target 12 and other 7.
    BlockNumber leftblk = onleft ? targetblk : otherblk;
    BlockNumber rightblk = onleft ? otherblk : targetblk;
    // Neither half gets the root flag, even when the root was split: the root above them is
    // created by a separate newroot record.
    uint16 flags = level == 0 ? BT_LEAF : 0;

    // The left half reuses the block that was split, so it must already exist. The right half is
    // read below with true, because its block may be new to the file.
    Buffer lbuf = XLogReadBuffer(false, reln, leftblk);
    if (!BufferIsValid(lbuf))
        elog(PANIC, "btree_split_redo: lost left sibling");
    format_page(BufferGetPage(lbuf), leftlink, rightblk, level, flags);
    // The left area follows the 38 fixed bytes and the right area takes the rest. In a 238-byte
    // record with leftlen 120, the left area is bytes 38 to 157 and the right one the last 80.
    _bt_restore_page(BufferGetPage(lbuf), data + SizeOfBtreeSplit, leftlen);
    finish_page(lbuf, lsn);

    Buffer rbuf = XLogReadBuffer(true, reln, rightblk);
    if (!BufferIsValid(rbuf))
        elog(PANIC, "btree_split_redo: lost right sibling");
    format_page(BufferGetPage(rbuf), leftblk, rightlink, level, flags);
    _bt_restore_page(BufferGetPage(rbuf), data + SizeOfBtreeSplit + leftlen,
                     record->dataLength - SizeOfBtreeSplit - leftlen);
    finish_page(rbuf, lsn);

    /* The old right neighbour now points back at the new right page. */
    if (!has_backup(record, 0) && rightlink != P_NONE) {
        // This page is changed in place, not rebuilt, so unlike the two halves it needs the LSN
        // test. It is the only buffer attached to a split record, hence backup index 0.
        Buffer buffer = read_existing(reln, rightlink, "btree_split_redo: lost next right page",
                                      "btree_split_redo: uninitialized next right page");
        if (!already_applied(buffer, lsn)) {
            BTPageGetTrailer(BufferGetPage(buffer))->left_link = rightblk;
            finish_page(buffer, lsn);
        }
    }

    /* A split of an internal page placed a downlink completing a split
     * of the level below. */
    if (level > 0 && incomplete_splits != NIL)
        forget_matching_split(reln, node, targetblk, ItemPointerGetOffsetNumber(&target), false);
    // The new split is now waiting for its own downlink one level up, so splits that climb the
    // tree leave one entry at a time to be matched.
    log_incomplete_split(node, leftblk, rightblk, isroot);
}

void btree_xlog_delete(XLogRecPtr lsn, XLogRecordHeader *record)
{
    // The slot numbers are tied to the page, so they are needed only when no image of it was
    // restored.
    if (has_backup(record, 0))
        return;
    const char *data = XLogRecGetData(record);
    WalReader r(data);
    RelFileNode node = r.node();
    BlockNumber block = r.u32();
    Relation reln = XLogOpenRelation(node);
    Buffer buffer = read_existing(reln, block, "btree_delete_redo: block unfound",
                                  "btree_delete_redo: uninitialized page");
    if (already_applied(buffer, lsn))
        return;
    if (record->dataLength > SizeOfBtreeDelete) {
        // The fixed part is 16 bytes, 12 for the file node and 4 for the block, and each slot
        // takes 2. A 22-byte record therefore lists 3 slots. A record without slots still stamps
        // the page below.
        int nitems = int(record->dataLength - SizeOfBtreeDelete) / 2;
        OffsetNumber *slots = palloc_array(OffsetNumber, nitems);
        for (int i = 0; i < nitems; i++)
            slots[i] = r.u16();
        PageIndexMultiDelete(BufferGetPage(buffer), slots, nitems);
        pfree(slots);
    }
    finish_page(buffer, lsn);
}

void btree_xlog_delete_page(bool ismeta, XLogRecPtr lsn, XLogRecordHeader *record)
{
    const char *data = XLogRecGetData(record);
    WalReader r(data);
    RelFileNode node = r.node();
    ItemPointerData target = r.tid();
    r.skip(2);
    BlockNumber deleted = r.u32();
    BlockNumber leftsib = r.u32();
    BlockNumber rightsib = r.u32();
    Relation reln = XLogOpenRelation(node);
    BlockNumber parent = ItemPointerGetBlockNumber(&target);
    OffsetNumber poffset = ItemPointerGetOffsetNumber(&target);

    if (!has_backup(record, 0)) {
        Buffer buffer = read_existing(reln, parent, "btree_delete_page_redo: parent block unfound",
                                      "btree_delete_page_redo: uninitialized parent page");
        if (!already_applied(buffer, lsn)) {
            Page page = BufferGetPage(buffer);
            BTPageTrailer *popaque = BTPageGetTrailer(page);
            // The deleted child's downlink is the last on the parent, so no downlink to its right
            // can take over. It is removed outright and the parent is marked half dead.
            if (poffset >= PageGetMaxOffsetNumber(page)) {
                PageIndexTupleDelete(page, poffset);
                popaque->flags |= BT_HALF_DEAD;
            } else {
                // The right sibling takes over the deleted page's key range. If slot 3 points to
                // deleted block 20 and slot 4 to its right sibling 30, slot 3 keeps its key but
                // now points to 30, and slot 4 is removed. Deleting slot 3 instead would lose the
                // lower key.
                ItemPointerSet(&BTPageGetItem(page, poffset)->t_tid, rightsib, P_HIKEY);
                PageIndexTupleDelete(page, OffsetNumber(poffset + 1));
            }
            finish_page(buffer, lsn);
        }
    }
    if (!has_backup(record, 1)) {
        // The right sibling is read without a test for P_NONE, so the record must name one. The
        // left sibling is optional, as the deleted page may be the first on its level.
        Buffer buffer = read_existing(reln, rightsib, "btree_delete_page_redo: lost right sibling",
                                      "btree_delete_page_redo: uninitialized right sibling");
        if (!already_applied(buffer, lsn)) {
            BTPageGetTrailer(BufferGetPage(buffer))->left_link = leftsib;
            finish_page(buffer, lsn);
        }
    }
    if (leftsib != P_NONE && !has_backup(record, 2)) {
        Buffer buffer = read_existing(reln, leftsib, "btree_delete_page_redo: lost left sibling",
                                      "btree_delete_page_redo: uninitialized left sibling");
        if (!already_applied(buffer, lsn)) {
            BTPageGetTrailer(BufferGetPage(buffer))->right_link = rightsib;
            finish_page(buffer, lsn);
        }
    }
    Buffer buffer = XLogReadBuffer(true, reln, deleted);
    if (!BufferIsValid(buffer))
        elog(PANIC, "btree_delete_page_redo: lost target page");
    // A deleted page has no use for a level, so the field is given a transaction id instead. The
    // frozen id precedes every normal transaction id.
    format_page(BufferGetPage(buffer), leftsib, rightsib, FrozenTransactionId, BT_DELETED);
    finish_page(buffer, lsn);

    // The reader stands just past the right sibling's number, 32 bytes in, which is where the
    // image begins. Any further read from r above this line would shift it.
    if (ismeta)
        _bt_restore_meta(reln, lsn, read_meta(r));
}

void btree_xlog_newroot(XLogRecPtr lsn, XLogRecordHeader *record)
{
    const char *data = XLogRecGetData(record);
    WalReader r(data);
    RelFileNode node = r.node();
    BlockNumber rootblk = r.u32();
    uint32 level = r.u32();
    Relation reln = XLogOpenRelation(node);

    Buffer buffer = XLogReadBuffer(true, reln, rootblk);
    if (!BufferIsValid(buffer))
        elog(PANIC, "btree_newroot_redo: no root page");
    Page page = BufferGetPage(buffer);
    // The root has no siblings, so both links are P_NONE. Being rightmost it also has no high key,
    // which is why its downlinks start at the first slot.
    format_page(page, P_NONE, P_NONE, level, uint16(level == 0 ? BT_ROOT | BT_LEAF : BT_ROOT));
    // A record without items creates the first, empty root and completes no split. After a root
    // split the items are two downlinks, the left half in slot 1 and the right half in slot 2.
    // Slot 2 is P_FIRSTKEY, the one used below to find the pending split.
    bool has_items = record->dataLength > SizeOfBtreeNewroot;
    if (has_items)
        _bt_restore_page(page, data + SizeOfBtreeNewroot, record->dataLength - SizeOfBtreeNewroot);
    finish_page(buffer, lsn);
    _bt_restore_meta(reln, lsn, MetaImage{rootblk, level, rootblk, level});

    /* A root split is complete once its new root exists. */
    if (has_items && incomplete_splits != NIL)
        forget_matching_split(reln, node, rootblk, P_FIRSTKEY, true);
}

void btree_xlog_newmeta(XLogRecPtr lsn, XLogRecordHeader *record)
{
    WalReader r(XLogRecGetData(record));
    RelFileNode node = r.node();
    _bt_restore_meta(XLogOpenRelation(node), lsn, read_meta(r));
}

/* ---- Description ---- */

void out_target(StringInfo buf, WalReader &r)
{
    RelFileNode node = r.node();
    ItemPointerData tid = r.tid();
    appendStringInfo(buf, "rel %u/%u/%u; tid %u/%u", node.spcNode, node.dbNode, node.relNode,
                     ItemPointerGetBlockNumber(&tid), ItemPointerGetOffsetNumber(&tid));
}

} // namespace

/* ---- Writers ---- */

namespace zq_btree
{

// The item piece is tied to buf while the fixed part is not, so the target and meta image remain
// readable even when the page is logged as a full image.
XLogRecPtr log_insert(Relation rel, uint8 info, Buffer buf, OffsetNumber offnum, IndexTuple itup,
                      const MetaImage *meta)
{
    char fixed[SizeOfBtreeTarget + SizeOfBtreeMetaImage];
    WalWriter w(fixed);
    write_target(w, rel, BufferGetBlockNumber(buf), offnum);
    if (meta != nullptr)
        write_meta(w, *meta);

    /* An internal page's first data item is stored, and logged, as its
     * bare header. */
    IndexTupleData trunc;
    BTPageTrailer *opaque = BTPageGetTrailer(BufferGetPage(buf));
    if (!P_ISLEAF(opaque) && offnum == P_FIRSTDATAKEY(opaque)) {
        trunc = *itup;
        // The size is kept in t_info, so this assignment both shortens the item to its header and
        // clears the flag bits. IndexTupleSize below then yields the header's size, and replay
        // adds an item of the same length as the one on the page.
        trunc.t_info = sizeof(IndexTupleData);
        itup = &trunc;
    }
    XLogDataPiece pieces[2] = {XLogPiece(fixed, w.length(), InvalidBuffer),
                               XLogPiece((char *)itup, uint32(IndexTupleSize(itup)), buf)};
    return insert_record(info, pieces, 2);
}

XLogRecPtr log_split(Relation rel, bool newitemonleft, bool isroot, BlockNumber newitemblk,
                     OffsetNumber newitemoff, Page leftpage, BlockNumber leftblk, Page rightpage,
                     BlockNumber rightblk, Buffer rightneighbour)
{
    BTPageTrailer *lopaque = BTPageGetTrailer(leftpage);
    BTPageTrailer *ropaque = BTPageGetTrailer(rightpage);
    uint32 leftlen, rightlen;
    // Both areas are logged without a buffer, so they are always present in the record. Replay
    // relies on that when it rebuilds the halves with no page image to fall back on.
    char *leftarea = item_area(leftpage, &leftlen);
    char *rightarea = item_area(rightpage, &rightlen);

    char fixed[SizeOfBtreeSplit];
    WalWriter w(fixed);
    write_target(w, rel, newitemblk, newitemoff);
    w.pad(2);
    // The target already names the half holding the new item, so this field names the other one.
    // The opcode tells replay which is which.
    w.u32(newitemonleft ? rightblk : leftblk);
    w.u32(lopaque->left_link);
    w.u32(ropaque->right_link);
    // The halves sit on the same level, so one value serves for both.
    w.u32(lopaque->level);
    w.u16(uint16(leftlen));

    XLogDataPiece pieces[4] = {
        XLogPiece(fixed, SizeOfBtreeSplit),
        XLogPiece(leftarea, leftlen),
        XLogPiece(rightarea, rightlen),
        XLogPiece(nullptr, 0, rightneighbour),
    };
    uint8 info = isroot ? (newitemonleft ? XLOG_BTREE_SPLIT_L_ROOT : XLOG_BTREE_SPLIT_R_ROOT)
                        : (newitemonleft ? XLOG_BTREE_SPLIT_L : XLOG_BTREE_SPLIT_R);
    // The neighbour's piece comes last so that it can be dropped by count when the split page was
    // the rightmost on its level.
    return insert_record(info, pieces, BufferIsValid(rightneighbour) ? 4 : 3);
}

XLogRecPtr log_delete(Relation rel, Buffer buf, OffsetNumber *itemnos, int nitems)
{
    char fixed[SizeOfBtreeDelete];
    WalWriter w(fixed);
    w.node(rel->node);
    w.u32(BufferGetBlockNumber(buf));
    // With no slots the second piece is empty but still carries buf, which keeps the page attached
    // to the record.
    char *slots = nitems > 0 ? (char *)palloc(nitems * sizeof(uint16)) : nullptr;
    WalWriter sw(slots);
    for (int i = 0; i < nitems; i++)
        sw.u16(itemnos[i]);
    XLogDataPiece pieces[2] = {XLogPiece(fixed, SizeOfBtreeDelete),
                               XLogPiece(slots, sw.length(), buf)};
    XLogRecPtr recptr = insert_record(XLOG_BTREE_DELETE, pieces, 2);
    // The slots can be freed only now: the piece merely points at them until the record has been
    // inserted.
    if (slots != nullptr)
        pfree(slots);
    return recptr;
}

XLogRecPtr log_delete_page(Relation rel, BlockNumber parent, OffsetNumber poffset,
                           BlockNumber target, BlockNumber leftsib, BlockNumber rightsib,
                           const MetaImage *meta, Buffer pbuf, Buffer rbuf, Buffer lbuf)
{
    char fixed[SizeOfBtreeDeletePage + SizeOfBtreeMetaImage];
    WalWriter w(fixed);
    write_target(w, rel, parent, poffset);
    w.pad(2);
    w.u32(target);
    w.u32(leftsib);
    w.u32(rightsib);
    if (meta != nullptr)
        write_meta(w, *meta);
    // The order parent, right, left fixes the backup indexes 0, 1 and 2 tested in
    // btree_xlog_delete_page. The left buffer is last because it may be missing. The deleted page
    // isn't attached, as replay formats it from the record alone.
    XLogDataPiece pieces[4] = {
        XLogPiece(fixed, w.length(), InvalidBuffer),
        XLogPiece(nullptr, 0, pbuf),
        XLogPiece(nullptr, 0, rbuf),
        XLogPiece(nullptr, 0, lbuf),
    };
    uint8 info = meta != nullptr ? XLOG_BTREE_DELETE_PAGE_META : XLOG_BTREE_DELETE_PAGE;
    return insert_record(info, pieces, BufferIsValid(lbuf) ? 4 : 3);
}

XLogRecPtr log_newroot(Relation rel, BlockNumber rootblk, uint32 level, Page rootpage)
{
    char fixed[SizeOfBtreeNewroot];
    WalWriter w(fixed);
    w.node(rel->node);
    w.u32(rootblk);
    w.u32(level);
    uint32 arealen = 0;
    // A null rootpage means an empty root. The record then consists of the fixed part only, and
    // replay takes the missing items as the sign that no split is being completed.
    char *area = rootpage != nullptr ? item_area(rootpage, &arealen) : nullptr;
    XLogDataPiece pieces[2] = {XLogPiece(fixed, SizeOfBtreeNewroot), XLogPiece(area, arealen)};
    return insert_record(XLOG_BTREE_NEWROOT, pieces, arealen > 0 ? 2 : 1);
}

XLogRecPtr log_newmeta(Relation rel, const MetaImage &meta)
{
    char fixed[SizeOfBtreeNewmeta];
    WalWriter w(fixed);
    w.node(rel->node);
    write_meta(w, meta);
    XLogDataPiece pieces[1] = {XLogPiece(fixed, SizeOfBtreeNewmeta)};
    return insert_record(XLOG_BTREE_NEWMETA, pieces, 1);
}

} // namespace zq_btree

/* ---- Resource manager entry points ---- */

void btree_redo(XLogRecPtr lsn, XLogRecordHeader *record)
{
    // The mask removes the bits that belong to the log itself, such as the backup block flags, and
    // leaves the operation code. The handlers still get the whole record, because has_backup needs
    // the removed bits.
    uint8 info = record->info & ~XLR_INFO_MASK;
    switch (info) {
    case XLOG_BTREE_INSERT_LEAF:
        btree_xlog_insert(false, lsn, record);
        break;
    case XLOG_BTREE_INSERT_UPPER:
        btree_xlog_insert_upper(false, lsn, record);
        break;
    case XLOG_BTREE_INSERT_META:
        // An insertion that also changes the metapage is handled as an upper-level one, so it too
        // can complete a pending split.
        btree_xlog_insert_upper(true, lsn, record);
        break;
    case XLOG_BTREE_SPLIT_L:
    case XLOG_BTREE_SPLIT_R:
    case XLOG_BTREE_SPLIT_L_ROOT:
    case XLOG_BTREE_SPLIT_R_ROOT:
        btree_xlog_split(info == XLOG_BTREE_SPLIT_L || info == XLOG_BTREE_SPLIT_L_ROOT,
                         info == XLOG_BTREE_SPLIT_L_ROOT || info == XLOG_BTREE_SPLIT_R_ROOT, lsn,
                         record);
        break;
    case XLOG_BTREE_DELETE:
        btree_xlog_delete(lsn, record);
        break;
    case XLOG_BTREE_DELETE_PAGE:
    case XLOG_BTREE_DELETE_PAGE_META:
        btree_xlog_delete_page(info == XLOG_BTREE_DELETE_PAGE_META, lsn, record);
        break;
    case XLOG_BTREE_NEWROOT:
        btree_xlog_newroot(lsn, record);
        break;
    case XLOG_BTREE_NEWMETA:
        btree_xlog_newmeta(lsn, record);
        break;
    default:
        elog(PANIC, "btree_redo: unknown op code %u", info);
    }
}

// Reads the fields in the same order as the replay functions, so a change to a record's layout has
// to be made here as well. Unlike btree_redo, it answers an unknown code with text and does not
// stop.
void btree_desc(StringInfoData *buf, uint8 xl_info, char *rec)
{
    uint8 info = xl_info & ~XLR_INFO_MASK;
    WalReader r(rec);
    switch (info) {
    case XLOG_BTREE_INSERT_LEAF:
    case XLOG_BTREE_INSERT_UPPER:
    case XLOG_BTREE_INSERT_META:
        appendStringInfoString(buf, info == XLOG_BTREE_INSERT_LEAF    ? "insert: "
                                    : info == XLOG_BTREE_INSERT_UPPER ? "insert_upper: "
                                                                      : "insert_meta: ");
        out_target(buf, r);
        break;
    case XLOG_BTREE_SPLIT_L:
    case XLOG_BTREE_SPLIT_R:
    case XLOG_BTREE_SPLIT_L_ROOT:
    case XLOG_BTREE_SPLIT_R_ROOT: {
        static const char *const names[] = {
            "split_l: ", "split_r: ", "split_l_root: ", "split_r_root: "};
        // The codes differ by 16, so the shift turns them into 0 to 3. The names must stay in the
        // order of the codes.
        appendStringInfoString(buf, names[(info - XLOG_BTREE_SPLIT_L) >> 4]);
        out_target(buf, r);
        r.skip(2);
        BlockNumber other = r.u32();
        // Skips the left page's left link, which isn't printed.
        r.skip(4);
        BlockNumber right = r.u32();
        appendStringInfo(buf, "; oth %u; rgh %u", other, right);
        break;
    }
    case XLOG_BTREE_DELETE: {
        RelFileNode node = r.node();
        // The block is the only field read inside the argument list. C++ leaves the order of
        // evaluating arguments open, so a second read there could swap the values.
        appendStringInfo(buf, "delete: rel %u/%u/%u; blk %u", node.spcNode, node.dbNode,
                         node.relNode, r.u32());
        break;
    }
    case XLOG_BTREE_DELETE_PAGE:
    case XLOG_BTREE_DELETE_PAGE_META: {
        appendStringInfoString(buf, "delete_page: ");
        out_target(buf, r);
        r.skip(2);
        BlockNumber dead = r.u32();
        BlockNumber left = r.u32();
        BlockNumber right = r.u32();
        appendStringInfo(buf, "; dead %u; left %u; right %u", dead, left, right);
        break;
    }
    case XLOG_BTREE_NEWROOT: {
        RelFileNode node = r.node();
        BlockNumber root = r.u32();
        uint32 level = r.u32();
        appendStringInfo(buf, "newroot: rel %u/%u/%u; root %u lev %u", node.spcNode, node.dbNode,
                         node.relNode, root, level);
        break;
    }
    case XLOG_BTREE_NEWMETA: {
        RelFileNode node = r.node();
        MetaImage m = read_meta(r);
        appendStringInfo(buf, "newmeta: rel %u/%u/%u; root %u lev %u fast %u lev %u", node.spcNode,
                         node.dbNode, node.relNode, m.root, m.level, m.fast_root, m.fast_level);
        break;
    }
    default:
        appendStringInfoString(buf, "UNKNOWN");
        break;
    }
}

// Must run before the first record is replayed, so that cleanup sees only the splits of this
// replay.
void btree_xlog_startup(void)
{
    incomplete_splits = NIL;
}

// Must run after the last record: a downlink still to be replayed would otherwise be inserted
// twice.
void btree_xlog_cleanup(void)
{
    ListCell *l;
    foreach (l, incomplete_splits) {
        auto *split = static_cast<BTPendingSplit *>(lfirst(l));
        Relation reln = XLogOpenRelation(split->node);
        Buffer lbuf = XLogReadBuffer(false, reln, split->leftblk);
        if (!BufferIsValid(lbuf))
            elog(PANIC, "btree_xlog_cleanup: left block unfound");
        Buffer rbuf = XLogReadBuffer(false, reln, split->rightblk);
        if (!BufferIsValid(rbuf))
            elog(PANIC, "btree_xlog_cleanup: right block unfound");
        // True when the two halves make up their whole level, with nothing to the left of one or
        // to the right of the other.
        bool is_only = P_LEFTMOST(BTPageGetTrailer(BufferGetPage(lbuf))) &&
                       P_RIGHTMOST(BTPageGetTrailer(BufferGetPage(rbuf)));
        _bt_insert_parent(reln, lbuf, rbuf, nullptr, split->is_root, is_only);
    }
    // Frees the entries together with the list, and the reset below keeps a later call from
    // walking freed memory.
    list_free_deep(incomplete_splits);
    incomplete_splits = NIL;
}
