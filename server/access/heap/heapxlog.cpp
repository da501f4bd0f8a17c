/*
 * Heap WAL records: writing them, replaying them after a crash, and
 * describing them (layouts in heapxlog.h).
 *
 * Writers hand XLogInsert a chain of pieces.  The fixed part is tied to no
 * buffer; what describes a page's change is tied to that page's buffer, so
 * the WAL layer may replace it by an image of the page.  An empty piece
 * ties a buffer whose change the fixed part alone describes.
 *
 * Replay of every kind but newpage: nothing for a page whose image the
 * record carries (the WAL layer restored it); otherwise the block is read
 * exclusively locked, a page whose LSN is at or past the record already
 * holds the change and is left alone, and after the change the page is
 * stamped with the record's position and timeline.  Damage that means the
 * data directory is inconsistent stops the server (PANIC).
 */
#include "server/access/heap/heapxlog.h"

#include "server/access/heap/heapam.h"
#include "server/foundation/elog.h"
#include "server/foundation/stringinfo.h"
#include "server/storage/buffer/bufmgr.h"
#include "server/transam/rmgr.h"
#include "server/transam/xlogutils.h"

using zq_heapxlog::WalReader;
using zq_heapxlog::WalWriter;

namespace
{

/* The flag bits that survive a delete, update or lock: layout, the xmin
 * hints and the updated mark. */
constexpr uint16 KEEP_ON_XMAX_CHANGE = 0x233F;
/* A move clears the moved-in mark and the xmin hints. */
constexpr uint16 KEEP_ON_MOVE = 0x7CFF;

void write_header_fragment(WalWriter &w, const HeapTupleHeaderData *td)
{
    w.u16((uint16)td->t_natts);
    w.u16(td->t_infomask);
    w.u8(td->t_hoff);
}

/* Whether the row just placed is alone on a page it started. */
bool is_init_page(Buffer buffer, const HeapTupleData *tup)
{
    return ItemPointerGetOffsetNumber(&tup->t_self) == FirstOffsetNumber &&
           PageGetMaxOffsetNumber(BufferGetPage(buffer)) == FirstOffsetNumber;
}

char *row_bytes(HeapTuple tup)
{
    return (char *)tup->t_data + HeapRowBytesOffset;
}

} // namespace

/* ---- Writers ---- */

XLogRecPtr log_heap_insert(Relation relation, Buffer buffer, HeapTuple tup)
{
    char fixed[SizeOfHeapInsert];
    WalWriter w(fixed);
    w.node(relation->node);
    w.tid(tup->t_self);
    write_header_fragment(w, tup->t_data);

    uint8 info = XLOG_HEAP_INSERT;
    Buffer pagebuf = buffer;
    if (is_init_page(buffer, tup)) {
        info |= XLOG_HEAP_INIT_PAGE;
        pagebuf = InvalidBuffer;
    }
    XLogDataPiece pieces[3] = {
        XLogPiece(fixed, SizeOfHeapTarget),
        XLogPiece(fixed + SizeOfHeapTarget, SizeOfHeapHeader, pagebuf),
        XLogPiece(row_bytes(tup), tup->t_len - HeapRowBytesOffset, pagebuf),
    };
    XLogChainPieces(pieces, 3);
    return XLogInsert(RM_HEAP_ID, info, pieces);
}

XLogRecPtr log_heap_delete(Relation relation, Buffer buffer, ItemPointer tid)
{
    char fixed[SizeOfHeapDelete];
    WalWriter w(fixed);
    w.node(relation->node);
    w.tid(*tid);
    XLogDataPiece pieces[2] = {XLogPiece(fixed, SizeOfHeapDelete), XLogPiece(nullptr, 0, buffer)};
    XLogChainPieces(pieces, 2);
    return XLogInsert(RM_HEAP_ID, XLOG_HEAP_DELETE, pieces);
}

XLogRecPtr log_heap_update(Relation reln, Buffer oldbuf, ItemPointerData from, Buffer newbuf,
                           HeapTuple newtup, bool move)
{
    char fixed[SizeOfHeapUpdate];
    WalWriter w(fixed);
    w.node(reln->node);
    w.tid(from);
    w.pad(2);
    w.tid(newtup->t_self);

    char header[SizeOfHeapHeader + SizeOfHeapMoveXids];
    WalWriter h(header);
    write_header_fragment(h, newtup->t_data);
    if (move) {
        const HeapTupleHeaderData *td = newtup->t_data;
        h.u32((td->t_infomask & (TUP_XMAX_INVALID | TUP_IS_LOCKED)) ? 0
                                                                    : HeapTupleHeaderGetXmax(td));
        h.u32(HeapTupleHeaderGetXmin(td));
    }

    uint8 info = move ? XLOG_HEAP_MOVE : XLOG_HEAP_UPDATE;
    Buffer pagebuf = newbuf;
    if (is_init_page(newbuf, newtup)) {
        info |= XLOG_HEAP_INIT_PAGE;
        pagebuf = InvalidBuffer;
    }
    XLogDataPiece pieces[4] = {
        XLogPiece(fixed, SizeOfHeapUpdate),
        XLogPiece(nullptr, 0, oldbuf),
        XLogPiece(header, h.length(), pagebuf),
        XLogPiece(row_bytes(newtup), newtup->t_len - HeapRowBytesOffset, pagebuf),
    };
    XLogChainPieces(pieces, 4);
    return XLogInsert(RM_HEAP_ID, info, pieces);
}

XLogRecPtr log_heap_move(Relation reln, Buffer oldbuf, ItemPointerData from, Buffer newbuf,
                         HeapTuple newtup)
{
    return log_heap_update(reln, oldbuf, from, newbuf, newtup, true);
}

XLogRecPtr log_heap_lock(Relation relation, Buffer buffer, ItemPointer tid, TransactionId xid,
                         bool isMulti, bool shared)
{
    char fixed[SizeOfHeapLock];
    WalWriter w(fixed);
    w.node(relation->node);
    w.tid(*tid);
    w.pad(2);
    w.u32(xid);
    w.u8(isMulti ? 1 : 0);
    w.u8(shared ? 1 : 0);
    XLogDataPiece pieces[2] = {XLogPiece(fixed, SizeOfHeapLock), XLogPiece(nullptr, 0, buffer)};
    XLogChainPieces(pieces, 2);
    return XLogInsert(RM_HEAP_ID, XLOG_HEAP_LOCK, pieces);
}

XLogRecPtr log_heap_clean(Relation reln, Buffer buffer, OffsetNumber *unused, int uncnt)
{
    char fixed[SizeOfHeapClean];
    WalWriter w(fixed);
    w.node(reln->node);
    w.u32(BufferGetBlockNumber(buffer));

    /* The indexes as stored: u16 each, little-endian. */
    char *indexes = uncnt > 0 ? (char *)palloc(uncnt * sizeof(uint16)) : nullptr;
    WalWriter iw(indexes);
    for (int i = 0; i < uncnt; i++)
        iw.u16(unused[i]);
    XLogDataPiece pieces[2] = {XLogPiece(fixed, SizeOfHeapClean),
                               XLogPiece(indexes, iw.length(), buffer)};
    XLogChainPieces(pieces, 2);
    XLogRecPtr recptr = XLogInsert(RM_HEAP_ID, XLOG_HEAP_CLEAN, pieces);
    if (indexes != nullptr)
        pfree(indexes);
    return recptr;
}

XLogRecPtr log_newpage(RelFileNode *rnode, BlockNumber blkno, Page page)
{
    char fixed[SizeOfHeapNewpage];
    WalWriter w(fixed);
    w.node(*rnode);
    w.u32(blkno);
    XLogDataPiece pieces[2] = {XLogPiece(fixed, SizeOfHeapNewpage), XLogPiece(page, BLCKSZ)};
    XLogChainPieces(pieces, 2);
    return XLogInsert(RM_HEAP_ID, XLOG_HEAP_NEWPAGE, pieces);
}

/* ---- Replay ---- */

namespace
{

/* The start of a record's change on a page read for replay. */
struct RedoPage {
    Buffer buffer;
    Page page;
};

/* Reads a block that must exist and hold an initialised page; kind names
 * the replay routine in the messages, page what it reads. */
RedoPage read_existing(Relation reln, BlockNumber blkno, const char *kind, const char *page_what)
{
    Buffer buffer = XLogReadBuffer(false, reln, blkno);
    if (!BufferIsValid(buffer))
        elog(PANIC, "heap_%s_redo: no block", kind);
    Page page = BufferGetPage(buffer);
    if (PageIsNew(page))
        elog(PANIC, "heap_%s_redo: uninitialized %s", kind, page_what);
    return {buffer, page};
}

/* Reads the page a new row goes to, empty when the record started it. */
RedoPage read_target(Relation reln, BlockNumber blkno, bool initpage, const char *kind)
{
    Buffer buffer = XLogReadBuffer(true, reln, blkno);
    Page page = BufferGetPage(buffer);
    if (initpage)
        PageInit(page, BLCKSZ, 0);
    else if (PageIsNew(page))
        elog(PANIC, "heap_%s_redo: uninitialized page", kind);
    return {buffer, page};
}

/* Whether the page already holds the record's change; then it is let go. */
bool already_applied(const RedoPage &rp, XLogRecPtr lsn)
{
    if (!XLByteLE(lsn, PageGetLSN(rp.page)))
        return false;
    LockBuffer(rp.buffer, BUF_UNLOCK);
    ReleaseBuffer(rp.buffer);
    return true;
}

void finish_page(const RedoPage &rp, XLogRecPtr lsn)
{
    PageSetLSN(rp.page, lsn);
    PageSetTLI(rp.page, ThisTimeLineID);
    LockBuffer(rp.buffer, BUF_UNLOCK);
    WriteBuffer(rp.buffer);
}

/* The stored row at a used line pointer of the page. */
HeapTupleHeader existing_row(Page page, OffsetNumber offnum, const char *kind)
{
    if (offnum == InvalidOffsetNumber || offnum > PageGetMaxOffsetNumber(page) ||
        !ItemIdIsUsed(PageGetItemId(page, offnum)))
        elog(PANIC, "heap_%s_redo: invalid lp", kind);
    return (HeapTupleHeader)PageGetItem(page, PageGetItemId(page, offnum));
}

/*
 * The row a delete or lock record changes (its target read from r), on its
 * exclusively locked page in *rp; null when the record carries the page's
 * image or the page already holds the change.
 */
HeapTupleHeader target_row(XLogRecPtr lsn, XLogRecordHeader *record, WalReader &r, const char *kind,
                           RedoPage *rp, ItemPointerData *tid)
{
    RelFileNode node = r.node();
    *tid = r.tid();
    if (record->info & XLR_SET_BKP_BLOCK(0))
        return nullptr;
    Relation reln = XLogOpenRelation(node);
    *rp = read_existing(reln, ItemPointerGetBlockNumber(tid), kind, "page");
    if (already_applied(*rp, lsn))
        return nullptr;
    return existing_row(rp->page, ItemPointerGetOffsetNumber(tid), kind);
}

/* A row version marked deleted, updated or locked by xid. */
void set_xmax(HeapTupleHeader htup, TransactionId xid, const ItemPointerData &ctid)
{
    htup->t_infomask &= KEEP_ON_XMAX_CHANGE;
    HeapTupleHeaderSetXmax(htup, xid);
    HeapTupleHeaderSetCmax(htup, FirstCommandId);
    htup->t_ctid = ctid;
}

/* The transaction fields of a row rebuilt at replay. */
struct RowXids {
    TransactionId xmin;
    TransactionId xmax;
    TransactionId xvac; /* the cmax word */
};

/* Rebuilds a row from its header fragment and row bytes and adds it at
 * exactly its line pointer number. */
void add_row(Page page, const ItemPointerData &tid, WalReader &header, const char *bytes,
             uint32 nbytes, const RowXids &xids, const char *kind)
{
    OffsetNumber offnum = ItemPointerGetOffsetNumber(&tid);
    if (PageGetMaxOffsetNumber(page) + 1 < offnum)
        elog(PANIC, "heap_%s_redo: invalid max offset number", kind);
    union {
        HeapTupleHeaderData hdr;
        char data[MaxHeapTupleSize];
    } tbuf;
    uint32 newlen = HeapRowBytesOffset + nbytes;
    if (newlen > sizeof(tbuf))
        elog(PANIC, "heap_%s_redo: failed to add tuple", kind);
    memset(&tbuf.hdr, 0, HeapRowBytesOffset);
    HeapTupleHeader htup = &tbuf.hdr;
    htup->t_natts = (int16)header.u16();
    htup->t_infomask = header.u16();
    htup->t_hoff = header.u8();
    memcpy(tbuf.data + HeapRowBytesOffset, bytes, nbytes);
    HeapTupleHeaderSetXmin(htup, xids.xmin);
    HeapTupleHeaderSetXmax(htup, xids.xmax);
    HeapTupleHeaderSetXvac(htup, xids.xvac);
    htup->t_ctid = tid;
    if (PageAddItem(page, (Item)htup, newlen, offnum, ITEM_USED | PAGE_ADD_OVERWRITE) ==
        InvalidOffsetNumber)
        elog(PANIC, "heap_%s_redo: failed to add tuple", kind);
}

void heap_xlog_insert(XLogRecPtr lsn, XLogRecordHeader *record)
{
    if (record->info & XLR_SET_BKP_BLOCK(0))
        return;
    const char *data = XLogRecGetData(record);
    WalReader r(data);
    RelFileNode node = r.node();
    ItemPointerData tid = r.tid();
    Relation reln = XLogOpenRelation(node);
    RedoPage rp = read_target(reln, ItemPointerGetBlockNumber(&tid),
                              (record->info & XLOG_HEAP_INIT_PAGE) != 0, "insert");
    if (already_applied(rp, lsn))
        return;
    WalReader header(data + SizeOfHeapTarget);
    add_row(rp.page, tid, header, data + SizeOfHeapInsert, record->dataLength - SizeOfHeapInsert,
            {record->xid, InvalidTransactionId, 0}, "insert");
    finish_page(rp, lsn);
}

void heap_xlog_delete(XLogRecPtr lsn, XLogRecordHeader *record)
{
    WalReader r(XLogRecGetData(record));
    RedoPage rp;
    ItemPointerData tid;
    HeapTupleHeader htup = target_row(lsn, record, r, "delete", &rp, &tid);
    if (htup == nullptr)
        return;
    set_xmax(htup, record->xid, tid);
    finish_page(rp, lsn);
}

/* Marks the old version of an update or move. */
void mark_old_version(HeapTupleHeader htup, TransactionId xid, const ItemPointerData &from,
                      const ItemPointerData &newtid, bool move)
{
    if (move) {
        htup->t_infomask &= KEEP_ON_MOVE;
        htup->t_infomask |= TUP_MOVED_OFF;
        HeapTupleHeaderSetXvac(htup, xid);
        htup->t_ctid = from;
    } else {
        set_xmax(htup, xid, newtid);
    }
}

void heap_xlog_update(XLogRecPtr lsn, XLogRecordHeader *record, bool move)
{
    const char *data = XLogRecGetData(record);
    WalReader r(data);
    RelFileNode node = r.node();
    ItemPointerData from = r.tid();
    r.skip(2);
    ItemPointerData newtid = r.tid();
    bool samepage = ItemPointerGetBlockNumber(&from) == ItemPointerGetBlockNumber(&newtid);
    Relation reln = XLogOpenRelation(node);

    RedoPage rp = {InvalidBuffer, nullptr};
    if (!(record->info & XLR_SET_BKP_BLOCK(0))) {
        RedoPage old = read_existing(reln, ItemPointerGetBlockNumber(&from), "update", "old page");
        if (!already_applied(old, lsn)) {
            HeapTupleHeader htup =
                existing_row(old.page, ItemPointerGetOffsetNumber(&from), "update");
            mark_old_version(htup, record->xid, from, newtid, move);
            if (samepage)
                rp = old; /* the new version goes on this page too */
            else
                finish_page(old, lsn);
        } else if (samepage) {
            return;
        }
    } else if (samepage) {
        return; /* the image covered both versions */
    }

    if (rp.buffer == InvalidBuffer) {
        if (record->info & XLR_SET_BKP_BLOCK(1))
            return;
        rp = read_target(reln, ItemPointerGetBlockNumber(&newtid),
                         (record->info & XLOG_HEAP_INIT_PAGE) != 0, "update");
        if (already_applied(rp, lsn))
            return;
    }

    WalReader header(data + SizeOfHeapUpdate);
    uint32 fixed = SizeOfHeapUpdate + SizeOfHeapHeader;
    RowXids xids = {record->xid, InvalidTransactionId, 0};
    if (move) {
        WalReader x(data + fixed);
        xids.xmax = x.u32();
        xids.xmin = x.u32();
        xids.xvac = record->xid;
        fixed += SizeOfHeapMoveXids;
    }
    add_row(rp.page, newtid, header, data + fixed, record->dataLength - fixed, xids, "update");
    finish_page(rp, lsn);
}

void heap_xlog_clean(XLogRecPtr lsn, XLogRecordHeader *record)
{
    if (record->info & XLR_SET_BKP_BLOCK(0))
        return;
    const char *data = XLogRecGetData(record);
    WalReader r(data);
    RelFileNode node = r.node();
    BlockNumber blkno = r.u32();
    Relation reln = XLogOpenRelation(node);
    RedoPage rp = read_existing(reln, blkno, "clean", "page");
    if (already_applied(rp, lsn))
        return;
    int count = (int)(record->dataLength - SizeOfHeapClean) / 2;
    for (int i = 0; i < count; i++) {
        OffsetNumber offnum = (OffsetNumber)(r.u16() + 1);
        if (offnum > PageGetMaxOffsetNumber(rp.page))
            elog(PANIC, "heap_clean_redo: invalid lp");
        ItemId lp = PageGetItemId(rp.page, offnum);
        ItemIdSetFlags(lp, ItemIdGetFlags(lp) & ~ITEM_USED);
    }
    PageRepairFragmentation(rp.page, nullptr);
    finish_page(rp, lsn);
}

void heap_xlog_newpage(XLogRecPtr lsn, XLogRecordHeader *record)
{
    const char *data = XLogRecGetData(record);
    WalReader r(data);
    RelFileNode node = r.node();
    BlockNumber blkno = r.u32();
    Relation reln = XLogOpenRelation(node);
    Buffer buffer = XLogReadBuffer(true, reln, blkno);
    RedoPage rp = {buffer, BufferGetPage(buffer)};
    memcpy(rp.page, data + SizeOfHeapNewpage, BLCKSZ);
    finish_page(rp, lsn);
}

void heap_xlog_lock(XLogRecPtr lsn, XLogRecordHeader *record)
{
    WalReader r(XLogRecGetData(record));
    RedoPage rp;
    ItemPointerData tid;
    HeapTupleHeader htup = target_row(lsn, record, r, "lock", &rp, &tid);
    if (htup == nullptr)
        return;
    r.skip(2);
    TransactionId locker = r.u32();
    bool isMulti = r.u8() != 0;
    bool shared = r.u8() != 0;
    set_xmax(htup, locker, tid);
    if (isMulti)
        htup->t_infomask |= TUP_XMAX_IS_MULTI;
    htup->t_infomask |= shared ? TUP_XMAX_SHARED_LOCK : TUP_XMAX_EXCL_LOCK;
    finish_page(rp, lsn);
}

} // namespace

void heap_redo(XLogRecPtr lsn, XLogRecordHeader *record)
{
    uint8 info = record->info & XLOG_HEAP_OPMASK;
    switch (info) {
    case XLOG_HEAP_INSERT:
        heap_xlog_insert(lsn, record);
        break;
    case XLOG_HEAP_DELETE:
        heap_xlog_delete(lsn, record);
        break;
    case XLOG_HEAP_UPDATE:
        heap_xlog_update(lsn, record, false);
        break;
    case XLOG_HEAP_MOVE:
        heap_xlog_update(lsn, record, true);
        break;
    case XLOG_HEAP_CLEAN:
        heap_xlog_clean(lsn, record);
        break;
    case XLOG_HEAP_NEWPAGE:
        heap_xlog_newpage(lsn, record);
        break;
    case XLOG_HEAP_LOCK:
        heap_xlog_lock(lsn, record);
        break;
    default:
        elog(PANIC, "heap_redo: unknown op code %u", info);
    }
}

/* ---- Description ---- */

static void out_target(StringInfo buf, WalReader &r)
{
    RelFileNode node = r.node();
    ItemPointerData tid = r.tid();
    appendStringInfo(buf, "rel %u/%u/%u; tid %u/%u", node.spcNode, node.dbNode, node.relNode,
                     ItemPointerGetBlockNumber(&tid), ItemPointerGetOffsetNumber(&tid));
}

static void out_block(StringInfo buf, WalReader &r)
{
    RelFileNode node = r.node();
    BlockNumber blkno = r.u32();
    appendStringInfo(buf, "rel %u/%u/%u; blk %u", node.spcNode, node.dbNode, node.relNode, blkno);
}

void heap_desc(struct StringInfoData *buf, uint8 xl_info, char *rec)
{
    uint8 info = xl_info & XLOG_HEAP_OPMASK;
    WalReader r(rec);
    switch (info) {
    case XLOG_HEAP_INSERT:
        appendStringInfoString(buf, "insert: ");
        out_target(buf, r);
        break;
    case XLOG_HEAP_DELETE:
        appendStringInfoString(buf, "delete: ");
        out_target(buf, r);
        break;
    case XLOG_HEAP_UPDATE:
    case XLOG_HEAP_MOVE: {
        appendStringInfoString(buf, info == XLOG_HEAP_UPDATE ? "update: " : "move: ");
        out_target(buf, r);
        r.skip(2);
        ItemPointerData newtid = r.tid();
        appendStringInfo(buf, "; new %u/%u", ItemPointerGetBlockNumber(&newtid),
                         ItemPointerGetOffsetNumber(&newtid));
        break;
    }
    case XLOG_HEAP_CLEAN:
        appendStringInfoString(buf, "clean: ");
        out_block(buf, r);
        break;
    case XLOG_HEAP_NEWPAGE:
        appendStringInfoString(buf, "newpage: ");
        out_block(buf, r);
        break;
    case XLOG_HEAP_LOCK: {
        WalReader fields(rec + SizeOfHeapTarget + 2);
        TransactionId locker = fields.u32();
        bool isMulti = fields.u8() != 0;
        bool shared = fields.u8() != 0;
        appendStringInfo(buf, "%s%s%u ",
                         shared ? "shared_lock: " : "exclusive_lock: ", isMulti ? "mxid " : "xid ",
                         locker);
        out_target(buf, r);
        break;
    }
    default:
        appendStringInfoString(buf, "UNKNOWN");
    }
}
