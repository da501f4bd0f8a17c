/*
 * GiST WAL records (resource manager 14): writing them, replaying them,
 * describing them, and completing at the end of recovery the insertions
 * whose last record did not reach the root.
 *
 * Bodies (little-endian fields at fixed offsets, written and read through
 * the heap's WalWriter and WalReader; key = the insertion's 6-byte tid,
 * the invalid key being block 0xFFFFFFFF offset 0):
 *   entry_update, entry_delete, new_root
 *       file node(12) block(4) n(2) page emptied(1) pad(1) key(6) pad(2),
 *       then n u16 offsets to delete (each its position at its own
 *       deletion) padded to 4, then the entries to add up to the end
 *   page_split
 *       file node(12) split block(4) page count(2) key(6), then per page
 *       block(4) entry count(4) and its entries
 *   complete_insert   file node(12), then keys (6 each) to the end
 *   create_index      file node(12)
 *
 * Full-page images: the offsets and entries of entry_update and
 * entry_delete are tied to the page's buffer, so when the record is the
 * page's first change after a checkpoint (and full_page_writes is on) it
 * carries the page's image instead of them, and replay restores the image.
 * page_split, new_root and create_index hold their pages' whole contents:
 * replay rebuilds those pages whatever their LSN (a page torn by a power
 * loss may show any LSN), and the records that follow apply again on top.
 *
 * Replay: a page already stamped at or past an entry_update holds its
 * change and is left alone; a page a record names must exist and be
 * initialised, else the data directory is inconsistent and replay stops
 * with PANIC.  An insertion's records each forget what the insertion's
 * previous record left to complete and remember what is left now; what is
 * still remembered when replay ends gets invalid entries (no key, always
 * searched, repaired by VACUUM FULL) on every level up to the root.
 */
#include "server/access/gist/gist_internal.h"

#include "server/access/heap/heapxlog.h"
#include "server/foundation/elog.h"
#include "server/foundation/memutils.h"
#include "server/foundation/miscadmin.h"
#include "server/foundation/stringinfo.h"
#include "server/nodes/list.h"
#include "server/transam/rmgr.h"
#include "server/transam/xlogutils.h"

namespace
{
Buffer gistXLogReadAndLockBuffer(Relation r, BlockNumber blkno);
} // namespace

using zq_heapxlog::WalReader;
using zq_heapxlog::WalWriter;
using namespace zq_gist;

namespace
{

/* ---- Writing ---- */

ItemPointerData key_or_invalid(ItemPointer key)
{
    ItemPointerData k;
    if (key != nullptr)
        k = *key;
    else
        ItemPointerSetInvalid(&k);
    return k;
}

/* ---- Decoding ---- */

struct EntryUpdateRecord {
    RelFileNode node;
    BlockNumber blkno;
    int ntodelete;
    bool isemptypage;
    ItemPointerData key;
    OffsetNumber *todelete;
    IndexTuple *itup;
    int len;
};

/* Entries back to back from data + pos to data + end. */
IndexTuple *decode_entries(char *data, uint32 pos, uint32 end, int *len)
{
    int n = 0;
    for (uint32 p = pos; p < end; p += IndexTupleSize(reinterpret_cast<IndexTuple>(data + p)))
        n++;
    IndexTuple *itup = palloc_array(IndexTuple, n > 0 ? n : 1);
    n = 0;
    for (uint32 p = pos; p < end; p += IndexTupleSize(itup[n - 1]))
        itup[n++] = reinterpret_cast<IndexTuple>(data + p);
    *len = n;
    return itup;
}

/* The body; with the page's image in the record only its header is
 * there (the offsets and entries gave way to the image). */
EntryUpdateRecord decode_entry_update(XLogRecordHeader *record)
{
    char *data = XLogRecGetData(record);
    WalReader r(data);
    EntryUpdateRecord x;
    x.node = r.node();
    x.blkno = r.u32();
    x.ntodelete = r.u16();
    x.isemptypage = r.u8() != 0;
    r.skip(1);
    x.key = r.tid();
    r.skip(2);
    x.todelete = nullptr;
    x.itup = nullptr;
    x.len = 0;
    if (record->info & XLR_SET_BKP_BLOCK(0))
        return x;
    uint32 pos = SizeOfGistEntryUpdate;
    if (x.ntodelete > 0) {
        x.todelete = palloc_array(OffsetNumber, x.ntodelete);
        for (int i = 0; i < x.ntodelete; i++)
            x.todelete[i] = r.u16();
        pos += MAXALIGN(sizeof(uint16) * Size(x.ntodelete));
    }
    x.itup = decode_entries(data, pos, record->dataLength, &x.len);
    return x;
}

struct SplitRecordPage {
    BlockNumber block;
    int num;
    IndexTuple *itup;
};

struct PageSplitRecord {
    RelFileNode node;
    BlockNumber origblkno;
    int npage;
    ItemPointerData key;
    SplitRecordPage *pages;
};

PageSplitRecord decode_page_split(XLogRecordHeader *record)
{
    char *data = XLogRecGetData(record);
    WalReader r(data);
    PageSplitRecord x;
    x.node = r.node();
    x.origblkno = r.u32();
    x.npage = r.u16();
    x.key = r.tid();
    x.pages = palloc_array(SplitRecordPage, x.npage > 0 ? x.npage : 1);
    uint32 pos = SizeOfGistPageSplit;
    for (int i = 0; i < x.npage; i++) {
        WalReader h(data + pos);
        SplitRecordPage &pg = x.pages[i];
        pg.block = h.u32();
        pg.num = int(int32(h.u32()));
        pos += SizeOfGistSplitPageHeader;
        pg.itup = palloc_array(IndexTuple, pg.num > 0 ? pg.num : 1);
        for (int j = 0; j < pg.num; j++) {
            pg.itup[j] = reinterpret_cast<IndexTuple>(data + pos);
            pos += uint32(IndexTupleSize(pg.itup[j]));
        }
    }
    return x;
}

bool key_is_valid(const ItemPointerData &key)
{
    return ItemPointerGetOffsetNumber(&key) != InvalidOffsetNumber;
}

/* ---- Insertions to complete ---- */

struct GistIncompleteInsert {
    RelFileNode node;
    BlockNumber origblkno; /* the block whose change started the unfinished step */
    ItemPointerData key;
    int lenblk;
    BlockNumber *blkno; /* pages whose parent entries are missing */
    XLogRecPtr lsn;     /* end of the record that left it */
    BlockNumber *path;  /* parent of origblkno up to the root, found at completion */
    int pathlen;
};

List *incomplete_inserts = NIL;
MemoryContext insertCtx = nullptr;
MemoryContext opCtx = nullptr;

void pushIncompleteInsert(RelFileNode node, XLogRecPtr lsn, ItemPointerData key,
                          BlockNumber origblkno, const BlockNumber *blocks, int lenblk)
{
    MemoryContext oldCxt = MemoryContextSwitchTo(insertCtx);
    auto *ninsert = palloc0_object(GistIncompleteInsert);
    ninsert->node = node;
    ninsert->origblkno = origblkno;
    ninsert->key = key;
    ninsert->lenblk = lenblk;
    ninsert->blkno = palloc_array(BlockNumber, lenblk);
    memcpy(ninsert->blkno, blocks, sizeof(BlockNumber) * Size(lenblk));
    ninsert->lsn = lsn;
    incomplete_inserts = lappend(incomplete_inserts, ninsert);
    MemoryContextSwitchTo(oldCxt);
}

void forgetIncompleteInsert(RelFileNode node, ItemPointerData key)
{
    ListCell *l;
    foreach (l, incomplete_inserts) {
        auto *insert = static_cast<GistIncompleteInsert *>(lfirst(l));
        if (RelFileNodeEquals(node, insert->node) && ItemPointerEquals(&insert->key, &key)) {
            incomplete_inserts = list_delete_ptr(incomplete_inserts, insert);
            pfree(insert->blkno);
            pfree(insert);
            return;
        }
    }
}

void finish_page(Buffer buffer, XLogRecPtr lsn)
{
    Page page = BufferGetPage(buffer);
    stamp_page(page, lsn);
    GistPageGetTrailer(page)->right_link = InvalidBlockNumber;
    LockBuffer(buffer, BUF_UNLOCK);
    WriteBuffer(buffer);
}

void let_go(Buffer buffer)
{
    LockBuffer(buffer, BUF_UNLOCK);
    ReleaseBuffer(buffer);
}

/* ---- Replay by kind ---- */

/* The page change of an entry_update or new_root record; false when the
 * page held it already. */
bool redo_entry_update_page(XLogRecPtr lsn, const EntryUpdateRecord &x, bool isnewroot)
{
    Relation reln = XLogOpenRelation(x.node);
    Buffer buffer = XLogReadBuffer(false, reln, x.blkno);
    if (!BufferIsValid(buffer))
        elog(PANIC, "block %u unfound", x.blkno);
    Page page = BufferGetPage(buffer);
    /* A new root is rebuilt whole, whatever the page holds. */
    if (!isnewroot) {
        if (PageIsNew(page))
            elog(PANIC, "uninitialized page %u", x.blkno);
        if (XLByteLE(lsn, PageGetLSN(page))) {
            let_go(buffer);
            return false;
        }
    }

    GistPageTrailer *opaque;
    if (x.isemptypage) {
        while (!PageIsEmpty(page))
            PageIndexTupleDelete(page, FirstOffsetNumber);
        opaque = GistPageGetTrailer(page);
        opaque->flags |= x.blkno == GIST_ROOT_BLKNO ? GIST_LEAF : GIST_DELETED;
    } else {
        if (isnewroot) {
            GISTInitBuffer(buffer, 0);
        } else if (x.ntodelete > 0) {
            for (int i = 0; i < x.ntodelete; i++)
                PageIndexTupleDelete(page, x.todelete[i]);
            if (GistPageIsLeaf(page))
                GistPageGetTrailer(page)->flags |= GIST_TUPLES_DELETED;
        }
        if (x.len > 0)
            gistfillbuffer(reln, page, x.itup, x.len, InvalidOffsetNumber);
        if (GistPageIsLeaf(page) && x.len == 0 && x.ntodelete == 0)
            GistPageGetTrailer(page)->flags &= ~uint32(GIST_TUPLES_DELETED);
    }
    finish_page(buffer, lsn);
    return true;
}

void gistRedoEntryUpdateRecord(XLogRecPtr lsn, XLogRecordHeader *record, bool isnewroot)
{
    EntryUpdateRecord x = decode_entry_update(record);
    /* With the page's image the page is restored already. */
    bool restored = (record->info & XLR_SET_BKP_BLOCK(0)) != 0;
    Assert(!restored || !isnewroot);
    if (!restored && !redo_entry_update_page(lsn, x, isnewroot))
        return;

    if (key_is_valid(x.key)) {
        if (incomplete_inserts != NIL)
            forgetIncompleteInsert(x.node, x.key);
        if (!isnewroot && x.blkno != GIST_ROOT_BLKNO)
            pushIncompleteInsert(x.node, lsn, x.key, x.blkno, &x.blkno, 1);
    }
}

/* Whether entries are leaf entries: inner ones carry a child block. */
bool entries_are_leaf(const SplitRecordPage &pg)
{
    OffsetNumber off = ItemPointerGetOffsetNumber(&pg.itup[0]->t_tid);
    return off != GIST_TUPLE_VALID && off != GIST_TUPLE_INVALID;
}

/* Whether the split's pages are leaves: their entries tell (the split page
 * may have changed level since, as a root rewritten as an inner page, or
 * be torn), else the split page's flags. */
bool split_pages_are_leaves(Relation reln, const PageSplitRecord &x)
{
    for (int i = 0; i < x.npage; i++)
        if (x.pages[i].num > 0)
            return entries_are_leaf(x.pages[i]);
    Buffer buffer = XLogReadBuffer(false, reln, x.origblkno);
    if (!BufferIsValid(buffer))
        elog(PANIC, "block %u unfound", x.origblkno);
    Page page = BufferGetPage(buffer);
    if (PageIsNew(page))
        elog(PANIC, "uninitialized page %u", x.origblkno);
    bool isleaf = GistPageIsLeaf(page);
    let_go(buffer);
    return isleaf;
}

void gistRedoPageSplitRecord(XLogRecPtr lsn, XLogRecordHeader *record)
{
    PageSplitRecord x = decode_page_split(record);
    Relation reln = XLogOpenRelation(x.node);
    bool isleaf = split_pages_are_leaves(reln, x);

    /* Every page is rebuilt from the record, whatever its LSN. */
    BlockNumber *blocks = palloc_array(BlockNumber, x.npage > 0 ? x.npage : 1);
    for (int i = 0; i < x.npage; i++) {
        const SplitRecordPage &pg = x.pages[i];
        blocks[i] = pg.block;
        Buffer buffer = XLogReadBuffer(pg.block != x.origblkno, reln, pg.block);
        if (!BufferIsValid(buffer))
            elog(PANIC, "block %u unfound", pg.block);
        Page page = BufferGetPage(buffer);
        GISTInitBuffer(buffer, isleaf ? GIST_LEAF : 0);
        gistfillbuffer(reln, page, pg.itup, pg.num, FirstOffsetNumber);
        stamp_page(page, lsn);
        LockBuffer(buffer, BUF_UNLOCK);
        WriteBuffer(buffer);
    }

    if (key_is_valid(x.key)) {
        if (incomplete_inserts != NIL)
            forgetIncompleteInsert(x.node, x.key);
        pushIncompleteInsert(x.node, lsn, x.key, x.origblkno, blocks, x.npage);
    }
}

void gistRedoCreateIndex(XLogRecPtr lsn, XLogRecordHeader *record)
{
    WalReader r(XLogRecGetData(record));
    Relation reln = XLogOpenRelation(r.node());
    Buffer buffer = XLogReadBuffer(true, reln, GIST_ROOT_BLKNO);
    if (!BufferIsValid(buffer))
        elog(PANIC, "root block unfound");
    Page page = BufferGetPage(buffer);
    /* Rebuilt whatever its LSN: the records that follow apply again. */
    GISTInitBuffer(buffer, GIST_LEAF);
    stamp_page(page, lsn);
    LockBuffer(buffer, BUF_UNLOCK);
    WriteBuffer(buffer);
}

void gistRedoCompleteInsert(XLogRecordHeader *record)
{
    WalReader r(XLogRecGetData(record));
    RelFileNode node = r.node();
    uint32 nkeys = (record->dataLength - 12) / SizeOfGistKey;
    for (uint32 i = 0; i < nkeys; i++)
        forgetIncompleteInsert(node, r.tid());
}

/* ---- Completion ---- */

void gistxlogFindPath(Relation index, GistIncompleteInsert *insert)
{
    GistPathEntry *top = gistFindPath(index, insert->origblkno, gistXLogReadAndLockBuffer);
    insert->pathlen = 0;
    for (GistPathEntry *ptr = top; ptr != nullptr; ptr = ptr->parent)
        insert->pathlen++;
    insert->path = palloc_array(BlockNumber, insert->pathlen > 0 ? insert->pathlen : 1);
    int i = 0;
    for (GistPathEntry *ptr = top; ptr != nullptr; ptr = ptr->parent)
        insert->path[i++] = ptr->blkno;
    if (top == nullptr)
        elog(LOG, "lost parent for block %u", insert->origblkno);
}

/* Reads a block that must exist for a completion, a new page when
 * blkno is the current end of the index. */
Buffer new_page_buffer(Relation index, BlockNumber blkno)
{
    Buffer buffer = XLogReadBuffer(true, index, blkno);
    if (!BufferIsValid(buffer))
        elog(PANIC, "could not obtain new block");
    GISTInitBuffer(buffer, 0);
    return buffer;
}

void gistContinueInsert(GistIncompleteInsert *insert)
{
    Relation index = XLogOpenRelation(insert->node);
    /* The index was dropped later in the log. */
    if (RelationGetNumberOfBlocks(index) == 0)
        return;

    IndexTuple *itup = palloc_array(IndexTuple, insert->lenblk + 2);
    int ituplen = insert->lenblk;
    for (int i = 0; i < insert->lenblk; i++)
        itup[i] = gist_form_invalid_tuple(insert->blkno[i]);

    if (insert->origblkno == GIST_ROOT_BLKNO) {
        /* The root was split and no new_root record followed. */
        Buffer buffer = XLogReadBuffer(true, index, GIST_ROOT_BLKNO);
        if (!BufferIsValid(buffer))
            elog(PANIC, "root block unfound");
        Page page = BufferGetPage(buffer);
        if (XLByteLE(insert->lsn, PageGetLSN(page))) {
            let_go(buffer);
            return;
        }
        GISTInitBuffer(buffer, 0);
        gistfillbuffer(index, page, itup, ituplen, FirstOffsetNumber);
        stamp_page(page, insert->lsn);
        LockBuffer(buffer, BUF_UNLOCK);
        WriteBuffer(buffer);
    } else {
        gistxlogFindPath(index, insert);
        for (int i = 0; i < insert->pathlen; i++) {
            Buffer buffers[3];
            int numbuffer = 1;
            buffers[0] = gistXLogReadAndLockBuffer(index, insert->path[i]);
            Page page = BufferGetPage(buffers[0]);
            if (XLByteLE(insert->lsn, PageGetLSN(page))) {
                /* A later record covers this level. */
                let_go(buffers[0]);
                return;
            }

            /* The page's stale entries for the pages below go. */
            int ndeleted = 0;
            for (OffsetNumber j = PageGetMaxOffsetNumber(page); j >= FirstOffsetNumber; j--) {
                BlockNumber child = ItemPointerGetBlockNumber(&GistPageGetItem(page, j)->t_tid);
                for (int k = 0; k < ituplen; k++) {
                    if (ItemPointerGetBlockNumber(&itup[k]->t_tid) == child) {
                        PageIndexTupleDelete(page, j);
                        ndeleted++;
                        break;
                    }
                }
                if (ndeleted == ituplen)
                    break;
            }

            if (gistnospace(page, itup, ituplen)) {
                BlockNumber nblocks = RelationGetNumberOfBlocks(index);
                buffers[numbuffer] = new_page_buffer(index, nblocks);
                gistfillbuffer(index, BufferGetPage(buffers[numbuffer]), itup, ituplen,
                               FirstOffsetNumber);
                numbuffer++;
                if (insert->path[i] == GIST_ROOT_BLKNO) {
                    if (i + 1 != insert->pathlen)
                        elog(PANIC, "unexpected pathlen in index \"%s\"",
                             RelationGetRelationName(index));
                    /* A new root over the new entries and the old ones. */
                    buffers[numbuffer] = new_page_buffer(index, nblocks + 1);
                    int pituplen;
                    IndexTuple *parentitup = gistextractbuffer(buffers[0], &pituplen);
                    gistfillbuffer(index, BufferGetPage(buffers[numbuffer]), parentitup, pituplen,
                                   FirstOffsetNumber);
                    numbuffer++;
                    GISTInitBuffer(buffers[0], 0);
                    for (int j = 1; j < numbuffer; j++) {
                        IndexTuple inv = gist_form_invalid_tuple(BufferGetBlockNumber(buffers[j]));
                        if (PageAddItem(page, (Item)inv, IndexTupleSize(inv), OffsetNumber(j),
                                        ITEM_USED) == InvalidOffsetNumber)
                            elog(PANIC, "failed to add item to index page in \"%s\"",
                                 RelationGetRelationName(index));
                    }
                }
            } else {
                gistfillbuffer(index, page, itup, ituplen, InvalidOffsetNumber);
            }

            ituplen = numbuffer;
            for (int j = 0; j < numbuffer; j++) {
                itup[j] = gist_form_invalid_tuple(BufferGetBlockNumber(buffers[j]));
                finish_page(buffers[j], insert->lsn);
            }
        }
    }
    ereport(LOG, (errmsg("index %u/%u/%u needs VACUUM or REINDEX to finish crash recovery",
                         insert->node.spcNode, insert->node.dbNode, insert->node.relNode),
                  errdetail("Incomplete insertion detected during crash replay.")));
}

/* ---- Description ---- */

void out_target(StringInfo buf, RelFileNode node, ItemPointerData key)
{
    appendStringInfo(buf, "rel %u/%u/%u; tid %u/%u", node.spcNode, node.dbNode, node.relNode,
                     ItemPointerGetBlockNumber(&key), ItemPointerGetOffsetNumber(&key));
}

} // namespace

/* ---- Writers ---- */

namespace zq_gist
{

XLogRecPtr insert_record(uint8 info, XLogDataPiece *pieces)
{
    return XLogInsert(RM_GIST_ID, info, pieces);
}

XLogDataPiece *form_completion(RelFileNode node, const ItemPointerData *keys, int len)
{
    char *body = static_cast<char *>(palloc(12 + SizeOfGistKey * Size(len)));
    WalWriter w(body);
    w.node(node);
    for (int i = 0; i < len; i++)
        w.tid(keys[i]);
    XLogDataPiece *piece = palloc_object(XLogDataPiece);
    *piece = XLogPiece(body, w.length());
    return piece;
}

XLogRecPtr log_create_index(RelFileNode node)
{
    char body[12];
    WalWriter w(body);
    w.node(node);
    XLogDataPiece p = XLogPiece(body, w.length());
    return insert_record(XLOG_GIST_CREATE_INDEX, &p);
}

} // namespace zq_gist

XLogDataPiece *formUpdateRdata(RelFileNode node, BlockNumber blkno, OffsetNumber *todelete,
                               int ntodelete, bool emptypage, IndexTuple *itup, int ituplen,
                               ItemPointer key, Buffer buffer)
{
    /* With a buffer, an empty piece tied to it, so that even a record
     * without offsets or entries carries the page's image when due. */
    int npieces = 1 + (ntodelete > 0 ? 1 : 0) + ituplen + (BufferIsValid(buffer) ? 1 : 0);
    XLogDataPiece *rdata = palloc_array(XLogDataPiece, npieces);
    char *header = static_cast<char *>(palloc(SizeOfGistEntryUpdate));
    WalWriter w(header);
    w.node(node);
    w.u32(blkno);
    w.u16(uint16(ntodelete));
    w.u8(emptypage ? 1 : 0);
    w.pad(1);
    w.tid(key_or_invalid(key));
    w.pad(2);
    int n = 0;
    rdata[n++] = XLogPiece(header, SizeOfGistEntryUpdate);
    if (ntodelete > 0) {
        uint32 len = uint32(MAXALIGN(sizeof(uint16) * Size(ntodelete)));
        char *offsets = static_cast<char *>(palloc0(len));
        WalWriter ow(offsets);
        for (int i = 0; i < ntodelete; i++)
            ow.u16(todelete[i]);
        rdata[n++] = XLogPiece(offsets, len, buffer);
    }
    for (int i = 0; i < ituplen; i++)
        rdata[n++] =
            XLogPiece(reinterpret_cast<char *>(itup[i]), uint32(IndexTupleSize(itup[i])), buffer);
    if (BufferIsValid(buffer))
        rdata[n++] = XLogPiece(nullptr, 0, buffer);
    XLogChainPieces(rdata, n);
    return rdata;
}

XLogDataPiece *formSplitRdata(RelFileNode node, BlockNumber blkno, ItemPointer key,
                              GistSplitPage *dist)
{
    int npage = 0;
    for (GistSplitPage *ptr = dist; ptr != nullptr; ptr = ptr->next)
        npage++;
    XLogDataPiece *rdata = palloc_array(XLogDataPiece, 1 + 2 * npage);
    char *header = static_cast<char *>(palloc(SizeOfGistPageSplit));
    WalWriter w(header);
    w.node(node);
    w.u32(blkno);
    w.u16(uint16(npage));
    w.tid(key_or_invalid(key));
    int n = 0;
    rdata[n++] = XLogPiece(header, SizeOfGistPageSplit);
    for (GistSplitPage *ptr = dist; ptr != nullptr; ptr = ptr->next) {
        char *pagehdr = static_cast<char *>(palloc(SizeOfGistSplitPageHeader));
        WalWriter pw(pagehdr);
        pw.u32(ptr->block);
        pw.u32(uint32(ptr->num));
        rdata[n++] = XLogPiece(pagehdr, SizeOfGistSplitPageHeader);
        rdata[n++] = XLogPiece(ptr->tuples, uint32(ptr->lentuples));
    }
    XLogChainPieces(rdata, n);
    return rdata;
}

XLogRecPtr gistxlogInsertCompletion(RelFileNode node, ItemPointerData *keys, int len)
{
    XLogDataPiece *piece = form_completion(node, keys, len);
    START_CRIT_SECTION();
    XLogRecPtr recptr = insert_record(XLOG_GIST_INSERT_COMPLETE, piece);
    END_CRIT_SECTION();
    pfree(piece->data);
    pfree(piece);
    return recptr;
}

IndexTuple gist_form_invalid_tuple(BlockNumber blkno)
{
    auto tuple = static_cast<IndexTuple>(palloc0(sizeof(IndexTupleData)));
    tuple->t_info = sizeof(IndexTupleData);
    ItemPointerSet(&tuple->t_tid, blkno, GIST_TUPLE_INVALID);
    return tuple;
}

namespace
{

Buffer gistXLogReadAndLockBuffer(Relation r, BlockNumber blkno)
{
    Buffer buffer = XLogReadBuffer(false, r, blkno);
    if (!BufferIsValid(buffer))
        elog(PANIC, "block %u unfound", blkno);
    if (PageIsNew(BufferGetPage(buffer)))
        elog(PANIC, "uninitialized page %u", blkno);
    return buffer;
}

} // namespace

/* ---- Resource manager entry points ---- */

void gist_redo(XLogRecPtr lsn, XLogRecordHeader *record)
{
    uint8 info = record->info & uint8(~XLR_INFO_MASK);
    MemoryContext oldCxt = MemoryContextSwitchTo(opCtx);
    switch (info) {
    case XLOG_GIST_ENTRY_UPDATE:
    case XLOG_GIST_ENTRY_DELETE:
        gistRedoEntryUpdateRecord(lsn, record, false);
        break;
    case XLOG_GIST_NEW_ROOT:
        gistRedoEntryUpdateRecord(lsn, record, true);
        break;
    case XLOG_GIST_PAGE_SPLIT:
        gistRedoPageSplitRecord(lsn, record);
        break;
    case XLOG_GIST_INSERT_COMPLETE:
        gistRedoCompleteInsert(record);
        break;
    case XLOG_GIST_CREATE_INDEX:
        gistRedoCreateIndex(lsn, record);
        break;
    default:
        elog(PANIC, "gist_redo: unknown op code %u", unsigned(info));
    }
    MemoryContextSwitchTo(oldCxt);
    MemoryContextReset(opCtx);
}

void gist_desc(StringInfoData *buf, uint8 xl_info, char *rec)
{
    uint8 info = xl_info & uint8(~XLR_INFO_MASK);
    WalReader r(rec);
    switch (info) {
    case XLOG_GIST_ENTRY_UPDATE:
    case XLOG_GIST_ENTRY_DELETE:
    case XLOG_GIST_NEW_ROOT: {
        RelFileNode node = r.node();
        BlockNumber blkno = r.u32();
        r.skip(4);
        ItemPointerData key = r.tid();
        appendStringInfoString(buf, info == XLOG_GIST_ENTRY_UPDATE   ? "entry_update: "
                                    : info == XLOG_GIST_ENTRY_DELETE ? "entry_delete: "
                                                                     : "new_root: ");
        out_target(buf, node, key);
        if (info != XLOG_GIST_NEW_ROOT)
            appendStringInfo(buf, "; block number %u", blkno);
        break;
    }
    case XLOG_GIST_PAGE_SPLIT: {
        RelFileNode node = r.node();
        BlockNumber blkno = r.u32();
        int npage = r.u16();
        ItemPointerData key = r.tid();
        appendStringInfoString(buf, "page_split: ");
        out_target(buf, node, key);
        appendStringInfo(buf, "; block number %u splits to %d pages", blkno, npage);
        break;
    }
    case XLOG_GIST_INSERT_COMPLETE:
    case XLOG_GIST_CREATE_INDEX: {
        RelFileNode node = r.node();
        appendStringInfo(buf, "%s: rel %u/%u/%u",
                         info == XLOG_GIST_INSERT_COMPLETE ? "complete_insert" : "create_index",
                         node.spcNode, node.dbNode, node.relNode);
        break;
    }
    default:
        appendStringInfoString(buf, "UNKNOWN");
        break;
    }
}

void gist_xlog_startup(void)
{
    incomplete_inserts = NIL;
    insertCtx = AllocSetContextCreate(CurrentMemoryContext, "GiST recovery temporary context",
                                      ALLOCSET_DEFAULT_MINSIZE, ALLOCSET_DEFAULT_INITSIZE,
                                      ALLOCSET_DEFAULT_MAXSIZE);
    opCtx = createTempGistContext();
}

void gist_xlog_cleanup(void)
{
    MemoryContext oldCxt = MemoryContextSwitchTo(insertCtx);
    List *reclist = list_copy(incomplete_inserts);
    MemoryContextSwitchTo(opCtx);
    ListCell *l;
    foreach (l, reclist) {
        gistContinueInsert(static_cast<GistIncompleteInsert *>(lfirst(l)));
        MemoryContextReset(opCtx);
    }
    MemoryContextSwitchTo(oldCxt);
    MemoryContextDelete(opCtx);
    MemoryContextDelete(insertCtx);
    opCtx = insertCtx = nullptr;
    incomplete_inserts = NIL;
}
