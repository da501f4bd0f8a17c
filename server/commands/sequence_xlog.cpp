/*
 * WAL records of sequences (resource manager 15): writing, replay and
 * description.
 *
 * A record is the sequence's RelFileNode (12 bytes) followed by bytes to
 * place as the page's only item: a row, or the page's whole tuple area
 * (from its upper free-space pointer to its special space).  Records
 * belong to no transaction: a value handed out stays handed out even if
 * the transaction that took it aborts.
 *
 * Replay never patches: it rebuilds block 0 from scratch (header, special
 * space with the magic, the logged bytes as item 1), so a torn or stale
 * page cannot survive it, and it needs no full-page images.  The row a
 * record carries is always ahead of what was handed out when it was
 * written, so the first nextval after recovery continues past it.
 */
#include <cstring>

#include "server/commands/sequence.h"
#include "server/commands/sequence_internal.h"
#include "server/foundation/elog.h"
#include "server/foundation/stringinfo.h"
#include "server/storage/buffer/bufmgr.h"
#include "server/storage/page/bufpage.h"
#include "server/transam/rmgr.h"
#include "server/transam/xlogutils.h"

namespace zq_sequence
{

void init_sequence_page(char *page)
{
    PageInit(page, BLCKSZ, SEQ_SPECIAL_SIZE);
    memcpy(PageGetSpecialPointer(page), &SEQ_MAGIC, sizeof(SEQ_MAGIC));
}

bool sequence_page_magic_ok(char *page, uint32 *magic)
{
    if (PageGetSpecialSize(page) != SEQ_SPECIAL_SIZE) {
        *magic = 0;
        return false;
    }
    memcpy(magic, PageGetSpecialPointer(page), sizeof(*magic));
    return *magic == SEQ_MAGIC;
}

XLogRecPtr log_sequence_tuple(Relation rel, char *tuple, uint32 len)
{
    RelFileNode node = rel->node;
    XLogDataPiece pieces[2];
    pieces[0] = {reinterpret_cast<char *>(&node), SizeOfSeqRecordHeader, InvalidBuffer, false,
                 &pieces[1]};
    pieces[1] = {tuple, len, InvalidBuffer, false, nullptr};
    return XLogInsert(RM_SEQ_ID, XLOG_SEQ_LOG | XLOG_NOT_TRANSACTIONAL, pieces);
}

} // namespace zq_sequence

using namespace zq_sequence;

void seq_redo(XLogRecPtr lsn, XLogRecordHeader *record)
{
    uint8 info = record->info & ~XLR_INFO_MASK;
    if (info != XLOG_SEQ_LOG)
        elog(PANIC, "seq_redo: unknown op code %u", info);

    char *body = XLogRecGetData(record);
    RelFileNode node;
    memcpy(&node, body, sizeof(node));
    Relation reln = XLogOpenRelation(node);
    if (!RelationIsValid(reln))
        return;

    Buffer buffer = XLogReadBuffer(true, reln, 0);
    if (!BufferIsValid(buffer))
        elog(PANIC, "seq_redo: can't read block 0 of rel %u/%u/%u", node.spcNode, node.dbNode,
             node.relNode);
    Page page = BufferGetPage(buffer);
    init_sequence_page(page);

    /* The item takes a multiple of 4 bytes; the record may end before the
     * rounded length, so the bytes are copied into a zeroed buffer first. */
    uint32 len = record->dataLength - SizeOfSeqRecordHeader;
    alignas(8) char item[BLCKSZ] = {};
    Size itemsz = MAXALIGN(len);
    if (record->dataLength < SizeOfSeqRecordHeader || itemsz > sizeof(item))
        elog(PANIC, "seq_redo: failed to add item to page");
    memcpy(item, body + SizeOfSeqRecordHeader, len);
    if (PageAddItem(page, item, itemsz, FirstOffsetNumber, ITEM_USED | PAGE_ADD_OVERWRITE) ==
        InvalidOffsetNumber)
        elog(PANIC, "seq_redo: failed to add item to page");

    PageSetLSN(page, lsn);
    PageSetTLI(page, ThisTimeLineID);
    LockBuffer(buffer, BUF_UNLOCK);
    WriteBuffer(buffer);
}

void seq_desc(StringInfoData *buf, uint8 xl_info, char *rec)
{
    uint8 info = xl_info & ~XLR_INFO_MASK;
    if (info != XLOG_SEQ_LOG) {
        appendStringInfo(buf, "UNKNOWN");
        return;
    }
    RelFileNode node;
    memcpy(&node, rec, sizeof(node));
    appendStringInfo(buf, "log: rel %u/%u/%u", node.spcNode, node.dbNode, node.relNode);
}
