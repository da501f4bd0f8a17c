/*
 * GiST WAL records (resource manager 14): writing them, replaying them and
 * describing them.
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
 * Whole insertions: the records of one insertion (every level it changes,
 * each record carrying the insertion's key) are written in one critical
 * section, and the last of them ends it: the root's entry_update or
 * new_root, or a complete_insert naming the key.  Every page the insertion
 * changes carries the position of that last record (gistplan.cpp), so no
 * page of it reaches the disk before the whole insertion is in the WAL.
 * Replay therefore holds an insertion's records back until its last one
 * arrives and then applies them all, each page stamped with the last
 * record's position as in normal running; an insertion whose last record
 * the WAL lacks (a crash cut it short, so its transaction never committed)
 * is left out whole, its pages as they were before it.  A record without a
 * key stands alone and is applied at once.
 *
 * Replay: a page already stamped at or past an entry_update holds its
 * change and is left alone; a page a record names must exist and be
 * initialised, else the data directory is inconsistent and replay stops
 * with PANIC.  Full-page images are restored here, when their record is
 * applied (the resource manager's row says so), not when it is read.
 */
#include "server/access/gist/gist_internal.h"

#include "server/access/heap/heapxlog.h"
#include "server/foundation/elog.h"
#include "server/foundation/memutils.h"
#include "server/foundation/miscadmin.h"
#include "server/foundation/palloc_typed.h"
#include "server/foundation/stringinfo.h"
#include "server/nodes/list.h"
#include "server/transam/rmgr.h"
#include "server/transam/xlog_internal.h"
#include "server/transam/xlogutils.h"

using zq_heapxlog::WalReader;
using zq_heapxlog::WalWriter;
using namespace zq_gist;

namespace
{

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

/* What replay does with a record: apply it at once (a record without a
 * key), hold it back with the rest of its insertion, or end its insertion
 * (the root's update, a new root, a complete_insert). */
enum class RecordRole { Alone, Held, Ends };

struct RecordTarget {
    RecordRole role;
    RelFileNode node;
    ItemPointerData key; /* of the insertion, for Held and for Ends except complete_insert */
};

RecordTarget target_of(XLogRecordHeader *record, uint8 info)
{
    WalReader r(XLogRecGetData(record));
    RecordTarget t;
    t.node = r.node();
    ItemPointerSetInvalid(&t.key);
    switch (info) {
    case XLOG_GIST_ENTRY_UPDATE:
    case XLOG_GIST_ENTRY_DELETE:
    case XLOG_GIST_NEW_ROOT: {
        BlockNumber blkno = r.u32();
        r.skip(4);
        t.key = r.tid();
        if (!key_is_valid(t.key))
            t.role = RecordRole::Alone;
        else if (info == XLOG_GIST_NEW_ROOT || blkno == GIST_ROOT_BLKNO)
            t.role = RecordRole::Ends;
        else
            t.role = RecordRole::Held;
        break;
    }
    case XLOG_GIST_PAGE_SPLIT:
        r.skip(6);
        t.key = r.tid();
        t.role = key_is_valid(t.key) ? RecordRole::Held : RecordRole::Alone;
        break;
    case XLOG_GIST_INSERT_COMPLETE:
        t.role = RecordRole::Ends;
        break;
    default:
        t.role = RecordRole::Alone;
        break;
    }
    return t;
}

/* ---- Insertions held back ---- */

/* An insertion whose records replay has read but not applied yet: copies
 * of them, in log order, in insertCtx. */
struct HeldInsertion {
    RelFileNode node;
    ItemPointerData key;
    List *records;
};

List *held_insertions = NIL;
MemoryContext insertCtx = nullptr;
MemoryContext opCtx = nullptr;

HeldInsertion *find_held(RelFileNode node, const ItemPointerData &key)
{
    ListCell *l;
    foreach (l, held_insertions) {
        auto *held = static_cast<HeldInsertion *>(lfirst(l));
        if (RelFileNodeEquals(node, held->node) && ItemPointerEquals(&held->key, &key))
            return held;
    }
    return nullptr;
}

void hold_record(const RecordTarget &t, XLogRecordHeader *record)
{
    /* A record without a key stands alone: held, it would never end. */
    Assert(t.role == RecordRole::Held && key_is_valid(t.key));
    MemoryContext oldCxt = MemoryContextSwitchTo(insertCtx);
    HeldInsertion *held = find_held(t.node, t.key);
    if (held == nullptr) {
        held = palloc0_object(HeldInsertion);
        held->node = t.node;
        held->key = t.key;
        held_insertions = lappend(held_insertions, held);
    }
    auto *copy = palloc_sized<XLogRecordHeader>(record->totalLength);
    memcpy(copy, record, record->totalLength);
    held->records = lappend(held->records, copy);
    MemoryContextSwitchTo(oldCxt);
}

void forget_held(HeldInsertion *held)
{
    ListCell *l;
    foreach (l, held->records)
        pfree(lfirst(l));
    list_free(held->records);
    held_insertions = list_delete_ptr(held_insertions, held);
    pfree(held);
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

/* An entry_update, entry_delete or new_root record (its image, when it
 * carries one, restored already). */
void redo_entry_update(XLogRecPtr lsn, XLogRecordHeader *record, bool isnewroot)
{
    /* With the page's image the page is restored already. */
    if (record->info & XLR_SET_BKP_BLOCK(0)) {
        Assert(!isnewroot);
        return;
    }
    EntryUpdateRecord x = decode_entry_update(record);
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
            return;
        }
    }

    if (x.isemptypage) {
        while (!PageIsEmpty(page))
            PageIndexTupleDelete(page, FirstOffsetNumber);
        GistPageGetTrailer(page)->flags |= x.blkno == GIST_ROOT_BLKNO ? GIST_LEAF : GIST_DELETED;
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

void redo_page_split(XLogRecPtr lsn, XLogRecordHeader *record)
{
    PageSplitRecord x = decode_page_split(record);
    Relation reln = XLogOpenRelation(x.node);
    bool isleaf = split_pages_are_leaves(reln, x);

    /* Every page is rebuilt from the record, whatever its LSN. */
    for (int i = 0; i < x.npage; i++) {
        const SplitRecordPage &pg = x.pages[i];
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
}

void redo_create_index(XLogRecPtr lsn, XLogRecordHeader *record)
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

/* Applies one record as if it ended at lsn: its full-page images, then its
 * page changes. */
void apply_record(XLogRecPtr lsn, XLogRecordHeader *record, uint8 info)
{
    if (record->info & XLR_BKP_BLOCK_MASK)
        RestoreBkpBlocks(record, lsn);
    switch (info) {
    case XLOG_GIST_ENTRY_UPDATE:
    case XLOG_GIST_ENTRY_DELETE:
        redo_entry_update(lsn, record, false);
        break;
    case XLOG_GIST_NEW_ROOT:
        redo_entry_update(lsn, record, true);
        break;
    case XLOG_GIST_PAGE_SPLIT:
        redo_page_split(lsn, record);
        break;
    case XLOG_GIST_CREATE_INDEX:
        redo_create_index(lsn, record);
        break;
    default:
        /* complete_insert changes no page. */
        break;
    }
}

/* The insertion of (node, key) has ended at lsn: its held records are
 * applied in their order, every page stamped with lsn, as the insertion
 * stamped them. */
void apply_held(RelFileNode node, const ItemPointerData &key, XLogRecPtr lsn)
{
    HeldInsertion *held = find_held(node, key);
    if (held == nullptr)
        return;
    ListCell *l;
    foreach (l, held->records) {
        auto *record = static_cast<XLogRecordHeader *>(lfirst(l));
        uint8 info = record->info & uint8(~XLR_INFO_MASK);
        /* Every record held for the insertion is one of its own. */
        [[maybe_unused]] RecordTarget t = target_of(record, info);
        Assert(t.role == RecordRole::Held && RelFileNodeEquals(t.node, node) &&
               ItemPointerEquals(&t.key, &key));
        apply_record(lsn, record, info);
    }
    forget_held(held);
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

ItemPointerData key_or_invalid(ItemPointer key)
{
    ItemPointerData k;
    if (key != nullptr)
        k = *key;
    else
        ItemPointerSetInvalid(&k);
    return k;
}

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

/* ---- Resource manager entry points ---- */

void gist_redo(XLogRecPtr lsn, XLogRecordHeader *record)
{
    uint8 info = record->info & uint8(~XLR_INFO_MASK);
    if (info > XLOG_GIST_CREATE_INDEX)
        elog(PANIC, "gist_redo: unknown op code %u", unsigned(info));
    MemoryContext oldCxt = MemoryContextSwitchTo(opCtx);
    RecordTarget t = target_of(record, info);
    switch (t.role) {
    case RecordRole::Alone:
        apply_record(lsn, record, info);
        break;
    case RecordRole::Held:
        hold_record(t, record);
        break;
    case RecordRole::Ends:
        if (info == XLOG_GIST_INSERT_COMPLETE) {
            WalReader r(XLogRecGetData(record) + 12);
            uint32 nkeys = (record->dataLength - 12) / SizeOfGistKey;
            for (uint32 i = 0; i < nkeys; i++)
                apply_held(t.node, r.tid(), lsn);
        } else {
            apply_held(t.node, t.key, lsn);
            apply_record(lsn, record, info);
        }
        break;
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
    held_insertions = NIL;
    insertCtx = AllocSetContextCreate(CurrentMemoryContext, "GiST recovery temporary context",
                                      ALLOCSET_DEFAULT_MINSIZE, ALLOCSET_DEFAULT_INITSIZE,
                                      ALLOCSET_DEFAULT_MAXSIZE);
    opCtx = createTempGistContext();
}

void gist_xlog_cleanup(void)
{
    /* What is still held was cut short by the end of replay: none of its
     * pages reached the disk, so the index stays as it was before it (an
     * insertion's transaction never committed; a VACUUM FULL rewrite
     * leaves the keys it would have recomputed). */
    ListCell *l;
    foreach (l, held_insertions) {
        auto *held = static_cast<HeldInsertion *>(lfirst(l));
        ereport(LOG,
                (errmsg("left out an insertion into index %u/%u/%u that the end of the WAL "
                        "cut short",
                        held->node.spcNode, held->node.dbNode, held->node.relNode),
                 errdetail("Replay ended after %d of its records.", list_length(held->records))));
    }
    MemoryContextDelete(opCtx);
    MemoryContextDelete(insertCtx);
    opCtx = insertCtx = nullptr;
    held_insertions = NIL;
}
