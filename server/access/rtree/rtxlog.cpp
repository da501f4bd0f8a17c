/*
 * R-tree WAL records (resource manager 13): writing, replay and
 * description.
 *
 * Two kinds (little-endian fields, written and read through the heap's
 * WalWriter and WalReader):
 *   insert (0x00)  file node(12) block(4) offset(2) pad(2), then the entry;
 *                  an insertion that changed only its leaf.  The entry is
 *                  tied to the leaf's buffer, so the WAL layer writes the
 *                  whole page instead the first time the page changes after
 *                  a checkpoint (torn pages are repaired).
 *   pages (0x10)   file node(12) count(4), then per page its block(4) and
 *                  its 8192-byte image; everything else: a whole insertion
 *                  with its splits and widened parents, or one page of a
 *                  bulk delete.  Replay applies an insertion whole or not at
 *                  all.
 *
 * Replay follows the page-LSN rule: a page stamped at or past the record
 * already holds its change.
 */
#include "server/access/rtree/rtree_internal.h"

#include "server/access/heap/heapxlog.h"
#include "server/foundation/elog.h"
#include "server/foundation/stringinfo.h"
#include "server/transam/rmgr.h"
#include "server/transam/xlogutils.h"

using zq_heapxlog::WalReader;
using zq_heapxlog::WalWriter;

namespace
{

/* The pages record of the given pages (images in the current context's
 * pieces point at them). */
XLogDataPiece *form_pages(RelFileNode node, int npages, const BlockNumber *blocks,
                          char *const *images)
{
    XLogDataPiece *pieces = palloc_array(XLogDataPiece, 1 + 2 * npages);
    char *header = static_cast<char *>(palloc(SizeOfRtreePages + 4 * Size(npages)));
    WalWriter w(header);
    w.node(node);
    w.u32(uint32(npages));
    int n = 0;
    pieces[n++] = XLogPiece(header, SizeOfRtreePages);
    for (int i = 0; i < npages; i++) {
        char *block = header + SizeOfRtreePages + 4 * i;
        WalWriter bw(block);
        bw.u32(blocks[i]);
        pieces[n++] = XLogPiece(block, 4);
        pieces[n++] = XLogPiece(images[i], BLCKSZ);
    }
    return XLogChainPieces(pieces, n);
}

void let_go(Buffer buffer)
{
    LockBuffer(buffer, BUF_UNLOCK);
    ReleaseBuffer(buffer);
}

void finish_page(Buffer buffer, XLogRecPtr lsn)
{
    zq_rtree::stamp_page(BufferGetPage(buffer), lsn);
    LockBuffer(buffer, BUF_UNLOCK);
    WriteBuffer(buffer);
}

void redo_insert(XLogRecPtr lsn, XLogRecordHeader *record)
{
    /* The page's image came with the record and is restored already. */
    if (record->info & XLR_SET_BKP_BLOCK(0))
        return;
    char *data = XLogRecGetData(record);
    WalReader r(data);
    RelFileNode node = r.node();
    BlockNumber blkno = r.u32();
    OffsetNumber offnum = r.u16();
    Relation reln = XLogOpenRelation(node);
    Buffer buffer = XLogReadBuffer(false, reln, blkno);
    if (!BufferIsValid(buffer))
        elog(PANIC, "rtree_redo: block %u unfound", blkno);
    Page page = BufferGetPage(buffer);
    if (PageIsNew(page))
        elog(PANIC, "rtree_redo: uninitialized page %u", blkno);
    if (XLByteLE(lsn, PageGetLSN(page))) {
        let_go(buffer);
        return;
    }
    if (PageAddItem(page, (Item)(data + SizeOfRtreeInsert), record->dataLength - SizeOfRtreeInsert,
                    offnum, ITEM_USED) == InvalidOffsetNumber)
        elog(PANIC, "rtree_redo: failed to add item");
    finish_page(buffer, lsn);
}

void redo_pages(XLogRecPtr lsn, XLogRecordHeader *record)
{
    char *data = XLogRecGetData(record);
    WalReader r(data);
    RelFileNode node = r.node();
    uint32 npages = r.u32();
    Relation reln = XLogOpenRelation(node);
    char *pos = data + SizeOfRtreePages;
    for (uint32 i = 0; i < npages; i++, pos += SizeOfRtreePageImage) {
        BlockNumber blkno = WalReader(pos).u32();
        Buffer buffer = XLogReadBuffer(true, reln, blkno);
        if (!BufferIsValid(buffer))
            elog(PANIC, "rtree_redo: block %u unfound", blkno);
        Page page = BufferGetPage(buffer);
        if (!PageIsNew(page) && XLByteLE(lsn, PageGetLSN(page))) {
            let_go(buffer);
            continue;
        }
        memcpy(page, pos + 4, BLCKSZ);
        finish_page(buffer, lsn);
    }
}

} // namespace

XLogRecPtr rtxlog_insert_record(uint8 info, XLogDataPiece *pieces)
{
    return XLogInsert(RM_RTREE_ID, info, pieces);
}

XLogDataPiece *rtxlog_form_insertion(RTInsertion *ins, uint8 *info)
{
    int nchanged = 0;
    RTWorkPage *changed = nullptr;
    for (int i = 0; i < ins->npages; i++) {
        if (ins->pages[i].image != nullptr) {
            nchanged++;
            changed = &ins->pages[i];
        }
    }
    if (nchanged == 1 && ins->leafentry != nullptr && changed->blkno == ins->leafblk &&
        !changed->fresh) {
        *info = XLOG_RTREE_INSERT;
        char *header = static_cast<char *>(palloc(SizeOfRtreeInsert));
        WalWriter w(header);
        w.node(ins->r->node);
        w.u32(ins->leafblk);
        w.u16(ins->leafoff);
        w.pad(2);
        XLogDataPiece *pieces = palloc_array(XLogDataPiece, 2);
        pieces[0] = XLogPiece(header, SizeOfRtreeInsert);
        pieces[1] = XLogPiece(reinterpret_cast<char *>(ins->leafentry),
                              uint32(IndexTupleSize(ins->leafentry)), changed->buffer);
        return XLogChainPieces(pieces, 2);
    }
    *info = XLOG_RTREE_PAGES;
    BlockNumber *blocks = palloc_array(BlockNumber, nchanged);
    char **images = palloc_array(char *, nchanged);
    int n = 0;
    for (int i = 0; i < ins->npages; i++) {
        if (ins->pages[i].image != nullptr) {
            blocks[n] = ins->pages[i].blkno;
            images[n++] = ins->pages[i].image;
        }
    }
    return form_pages(ins->r->node, n, blocks, images);
}

XLogDataPiece *rtxlog_form_page(Relation r, Buffer buffer)
{
    BlockNumber blkno = BufferGetBlockNumber(buffer);
    char *image = BufferGetPage(buffer);
    return form_pages(r->node, 1, &blkno, &image);
}

void rtree_redo(XLogRecPtr lsn, XLogRecordHeader *record)
{
    switch (record->info & uint8(~XLR_INFO_MASK)) {
    case XLOG_RTREE_INSERT:
        redo_insert(lsn, record);
        break;
    case XLOG_RTREE_PAGES:
        redo_pages(lsn, record);
        break;
    default:
        elog(PANIC, "rtree_redo: unimplemented");
    }
}

void rtree_desc(StringInfoData *buf, uint8 xl_info, char *rec)
{
    WalReader r(rec);
    switch (xl_info & uint8(~XLR_INFO_MASK)) {
    case XLOG_RTREE_INSERT: {
        RelFileNode node = r.node();
        BlockNumber blkno = r.u32();
        OffsetNumber offnum = r.u16();
        appendStringInfo(buf, "insert: rel %u/%u/%u; tid %u/%u", node.spcNode, node.dbNode,
                         node.relNode, blkno, unsigned(offnum));
        break;
    }
    case XLOG_RTREE_PAGES: {
        RelFileNode node = r.node();
        uint32 npages = r.u32();
        appendStringInfo(buf, "pages: rel %u/%u/%u; blocks", node.spcNode, node.dbNode,
                         node.relNode);
        for (uint32 i = 0; i < npages; i++) {
            WalReader b(rec + SizeOfRtreePages + i * SizeOfRtreePageImage);
            appendStringInfo(buf, "%s %u", i == 0 ? "" : ",", b.u32());
        }
        break;
    }
    default:
        appendStringInfoString(buf, "UNKNOWN");
        break;
    }
}
