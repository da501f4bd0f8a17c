/*
 * Hash index WAL records (resource manager 12): writing them, replaying
 * them, describing them.
 *
 * Bodies (little-endian fields, written and read through the heap's
 * WalWriter and WalReader):
 *   insert 00   file node(12) block(4) offset(2), then the item (tied to
 *               the page, so a full-page image replaces it after a
 *               checkpoint)
 *   pages  10   file node(12) count(4), then per page block(4) and its
 *               8192-byte image
 * Every step that changes several pages together (a new overflow page and
 * the link to it, an unlinked page and its neighbours, the two pages of a
 * compaction move) is one pages record; see hashpage.cpp for the order of
 * a bucket split.
 *
 * Replay: a page already stamped at or past the record holds its change
 * and is left alone.  An all-zero image (a freed overflow page) is not
 * stamped, so it stays a valid never-initialised page.
 */
#include "server/access/hash/hash_internal.h"

#include "server/access/heap/heapxlog.h"
#include "server/foundation/elog.h"
#include "server/foundation/stringinfo.h"
#include "server/transam/rmgr.h"
#include "server/transam/xlogutils.h"

using zq_heapxlog::WalReader;
using zq_heapxlog::WalWriter;

namespace
{

constexpr uint32 SizeOfHashInsert = 18;
constexpr uint32 SizeOfHashPages = 16;
constexpr uint32 SizeOfHashPageHeader = 4;

bool build_active = false;
RelFileNode build_node;

XLogDataPiece piece(char *data, uint32 len, Buffer buffer)
{
    XLogDataPiece p;
    p.data = data;
    p.len = len;
    p.buffer = buffer;
    p.bufferStd = true;
    p.next = nullptr;
    return p;
}

XLogRecPtr insert_record(uint8 info, XLogDataPiece *pieces, int n)
{
    for (int i = 0; i + 1 < n; i++)
        pieces[i].next = &pieces[i + 1];
    return XLogInsert(RM_HASH_ID, info, pieces);
}

void stamp_page(Page page, XLogRecPtr recptr)
{
    PageSetLSN(page, recptr);
    PageSetTLI(page, ThisTimeLineID);
}

void finish_page(Buffer buffer, XLogRecPtr lsn)
{
    stamp_page(BufferGetPage(buffer), lsn);
    LockBuffer(buffer, BUF_UNLOCK);
    WriteBuffer(buffer);
}

void let_go(Buffer buffer)
{
    LockBuffer(buffer, BUF_UNLOCK);
    ReleaseBuffer(buffer);
}

bool already_applied(Page page, XLogRecPtr lsn)
{
    return !PageIsNew(page) && XLByteLE(lsn, PageGetLSN(page));
}

void hash_xlog_insert(XLogRecPtr lsn, XLogRecordHeader *record)
{
    if (record->info & XLR_SET_BKP_BLOCK(0))
        return;
    const char *data = XLogRecGetData(record);
    WalReader r(data);
    RelFileNode node = r.node();
    BlockNumber blkno = r.u32();
    OffsetNumber offnum = r.u16();
    Relation reln = XLogOpenRelation(node);
    Buffer buffer = XLogReadBuffer(false, reln, blkno);
    if (!BufferIsValid(buffer))
        elog(PANIC, "hash_insert_redo: block unfound");
    Page page = BufferGetPage(buffer);
    if (PageIsNew(page))
        elog(PANIC, "hash_insert_redo: uninitialized page");
    if (already_applied(page, lsn)) {
        let_go(buffer);
        return;
    }
    if (PageAddItem(page, (Item)(data + SizeOfHashInsert), record->dataLength - SizeOfHashInsert,
                    offnum, ITEM_USED) == InvalidOffsetNumber)
        elog(PANIC, "hash_insert_redo: failed to add item");
    finish_page(buffer, lsn);
}

void hash_xlog_pages(XLogRecPtr lsn, XLogRecordHeader *record)
{
    const char *data = XLogRecGetData(record);
    WalReader r(data);
    RelFileNode node = r.node();
    uint32 count = r.u32();
    Relation reln = XLogOpenRelation(node);
    const char *p = data + SizeOfHashPages;
    for (uint32 i = 0; i < count; i++) {
        BlockNumber blkno = WalReader(p).u32();
        const char *image = p + SizeOfHashPageHeader;
        p += SizeOfHashPageHeader + BLCKSZ;
        Buffer buffer = XLogReadBuffer(true, reln, blkno);
        if (!BufferIsValid(buffer))
            elog(PANIC, "hash_pages_redo: block unfound");
        Page page = BufferGetPage(buffer);
        if (already_applied(page, lsn)) {
            let_go(buffer);
            continue;
        }
        memcpy(page, image, BLCKSZ);
        if (PageIsNew(page)) {
            LockBuffer(buffer, BUF_UNLOCK);
            WriteBuffer(buffer);
        } else {
            finish_page(buffer, lsn);
        }
    }
}

} // namespace

/* ---- Writing ---- */

namespace zq_hash
{

namespace
{

/* Whether changes to the index are written to the WAL: not for temporary
 * indexes, nor while hashbuild fills the index. */
bool needs_wal(Relation rel)
{
    if (rel->isTemp)
        return false;
    return !(build_active && RelFileNodeEquals(build_node, rel->node));
}

} // namespace

void begin_build_without_wal(Relation rel)
{
    build_active = true;
    build_node = rel->node;
}

void end_build_without_wal(void)
{
    build_active = false;
}

void log_insert(Relation rel, Buffer buf, OffsetNumber offnum, IndexTuple itup, Size itemsz)
{
    Assert(BufferIsLockedByMe(buf, BUF_EXCLUSIVE));
    if (!needs_wal(rel))
        return;
    char head[SizeOfHashInsert];
    WalWriter w(head);
    w.node(rel->node);
    w.u32(BufferGetBlockNumber(buf));
    w.u16(offnum);
    XLogDataPiece pieces[2] = {piece(head, SizeOfHashInsert, InvalidBuffer),
                               piece((char *)itup, uint32(itemsz), buf)};
    XLogRecPtr recptr = insert_record(XLOG_HASH_INSERT, pieces, 2);
    stamp_page(BufferGetPage(buf), recptr);
}

void log_pages(Relation rel, const Buffer *bufs, int n)
{
    Assert(n >= 1 && n <= HASH_MAX_LOGGED_PAGES);
    for (int i = 0; i < n; i++)
        Assert(BufferIsLockedByMe(bufs[i], BUF_EXCLUSIVE));
    if (!needs_wal(rel))
        return;
    char head[SizeOfHashPages];
    WalWriter w(head);
    w.node(rel->node);
    w.u32(uint32(n));
    char blocks[HASH_MAX_LOGGED_PAGES][SizeOfHashPageHeader];
    XLogDataPiece pieces[1 + 2 * HASH_MAX_LOGGED_PAGES];
    int np = 0;
    pieces[np++] = piece(head, SizeOfHashPages, InvalidBuffer);
    for (int i = 0; i < n; i++) {
        WalWriter(blocks[i]).u32(BufferGetBlockNumber(bufs[i]));
        pieces[np++] = piece(blocks[i], SizeOfHashPageHeader, InvalidBuffer);
        pieces[np++] = piece(BufferGetPage(bufs[i]), BLCKSZ, InvalidBuffer);
    }
    XLogRecPtr recptr = insert_record(XLOG_HASH_PAGES, pieces, np);
    for (int i = 0; i < n; i++) {
        Page page = BufferGetPage(bufs[i]);
        if (!PageIsNew(page))
            stamp_page(page, recptr);
    }
}

void meta_hint(Relation rel, Buffer metabuf)
{
    if (needs_wal(rel) && XLByteLE(PageGetLSN(BufferGetPage(metabuf)), GetRedoRecPtr())) {
        START_CRIT_SECTION();
        log_pages(rel, &metabuf, 1);
        END_CRIT_SECTION();
    }
    WriteNoReleaseBuffer(metabuf);
}

} // namespace zq_hash

/* ---- Replay and description ---- */

void hash_redo(XLogRecPtr lsn, XLogRecordHeader *record)
{
    switch (record->info & ~XLR_INFO_MASK) {
    case XLOG_HASH_INSERT:
        hash_xlog_insert(lsn, record);
        break;
    case XLOG_HASH_PAGES:
        hash_xlog_pages(lsn, record);
        break;
    default:
        elog(PANIC, "hash_redo: unimplemented");
    }
}

void hash_desc(StringInfoData *buf, uint8 xl_info, char *rec)
{
    WalReader r(rec);
    switch (xl_info & ~XLR_INFO_MASK) {
    case XLOG_HASH_INSERT: {
        RelFileNode node = r.node();
        BlockNumber blkno = r.u32();
        OffsetNumber offnum = r.u16();
        appendStringInfo(buf, "insert: rel %u/%u/%u; blk %u; off %u", node.spcNode, node.dbNode,
                         node.relNode, blkno, unsigned(offnum));
        break;
    }
    case XLOG_HASH_PAGES: {
        RelFileNode node = r.node();
        uint32 count = r.u32();
        appendStringInfo(buf, "pages: rel %u/%u/%u; %u pages", node.spcNode, node.dbNode,
                         node.relNode, count);
        break;
    }
    default:
        appendStringInfoString(buf, "UNKNOWN");
        break;
    }
}
