/*
 * WAL records of heap changes (resource manager 10): their byte layouts,
 * the writers the heap operations call inside their critical sections, and
 * (in heapam.h) replay and description.
 *
 * Record kind: info & 0x70; 0x80 is the init-page flag (the new row got
 * line pointer 1 of a page that then holds only it: replay starts from an
 * empty page, and the page's pieces are never replaced by an image).
 *
 *   kind        data
 *   insert 00   target(18) header(5) row bytes
 *   delete 10   target(18)
 *   update 20   target(18) pad(2) new tid(6) header(5) row bytes
 *   move   30   as update, then new xmax(4) new xmin(4) before the row bytes
 *   clean  40   node(12) block(4) u16 indexes of the line pointers freed
 *   newpage 50  node(12) block(4) the page (8192)
 *   lock   60   target(18) pad(2) xid(4) is-multixact(1) shared(1)
 *
 * target = tablespace, database, relation node (3 x u32) and the tid (two
 * u16 block halves, u16 line pointer); header = column count (i16), flag
 * word (u16), header length (u8); row bytes = the stored row from its byte
 * 27 on.  Fields sit at unaligned offsets, so records are written and read
 * only through WalWriter and WalReader (little-endian, field by field),
 * never through structs.
 */
#ifndef ZQ_ACCESS_HEAP_HEAPXLOG_H
#define ZQ_ACCESS_HEAP_HEAPXLOG_H

#include <bit>
#include <cstring>

#include "server/access/common/heaptuple.h"
#include "server/catalog/rel.h"
#include "server/storage/page/bufpage.h"
#include "server/transam/xlog.h"

#define XLOG_HEAP_INSERT 0x00
#define XLOG_HEAP_DELETE 0x10
#define XLOG_HEAP_UPDATE 0x20
#define XLOG_HEAP_MOVE 0x30
#define XLOG_HEAP_CLEAN 0x40
#define XLOG_HEAP_NEWPAGE 0x50
#define XLOG_HEAP_LOCK 0x60
#define XLOG_HEAP_OPMASK 0x70
#define XLOG_HEAP_INIT_PAGE 0x80

/* Sizes of the fixed parts. */
constexpr uint32 SizeOfHeapTarget = 18;
constexpr uint32 SizeOfHeapHeader = 5;
constexpr uint32 SizeOfHeapInsert = SizeOfHeapTarget + SizeOfHeapHeader;
constexpr uint32 SizeOfHeapDelete = SizeOfHeapTarget;
constexpr uint32 SizeOfHeapUpdate = 26;
constexpr uint32 SizeOfHeapMoveXids = 8;
constexpr uint32 SizeOfHeapClean = 16;
constexpr uint32 SizeOfHeapNewpage = 16;
constexpr uint32 SizeOfHeapLock = 26;

/* Where the row bytes of a record start in the stored row. */
constexpr uint32 HeapRowBytesOffset = offsetof(HeapTupleHeaderData, t_bits);

namespace zq_heapxlog
{

/* Appends little-endian fields to a caller's buffer. */
class WalWriter
{
  public:
    explicit WalWriter(char *buf) : start_(buf), p_(buf) {}
    void u8(uint8 v) { *p_++ = (char)v; }
    void u16(uint16 v) { field(v); }
    void u32(uint32 v) { field(v); }
    void pad(int n)
    {
        while (n-- > 0)
            u8(0);
    }
    void node(const RelFileNode &n)
    {
        u32(n.spcNode);
        u32(n.dbNode);
        u32(n.relNode);
    }
    void tid(const ItemPointerData &t)
    {
        u16(t.ip_blkid.bi_hi);
        u16(t.ip_blkid.bi_lo);
        u16(t.ip_posid);
    }
    uint32 length() const { return (uint32)(p_ - start_); }

  private:
    /* A little-endian host copies a field whole: one store instead of one
     * per byte, which a record's checksum, reading the fields back in
     * words, would otherwise wait on. */
    template <typename T> void field(T v)
    {
        if constexpr (std::endian::native == std::endian::little) {
            memcpy(p_, &v, sizeof(v));
            p_ += sizeof(v);
        } else {
            for (size_t i = 0; i < sizeof(v); i++)
                u8((uint8)(v >> (8 * i)));
        }
    }

    char *start_;
    char *p_;
};

/* Reads little-endian fields from record data. */
class WalReader
{
  public:
    explicit WalReader(const char *data) : p_((const uint8 *)data) {}
    uint8 u8() { return *p_++; }
    uint16 u16()
    {
        uint16 lo = u8();
        return (uint16)(lo | (uint16)u8() << 8);
    }
    uint32 u32()
    {
        uint32 lo = u16();
        return lo | (uint32)u16() << 16;
    }
    void skip(int n) { p_ += n; }
    RelFileNode node()
    {
        RelFileNode n;
        n.spcNode = u32();
        n.dbNode = u32();
        n.relNode = u32();
        return n;
    }
    ItemPointerData tid()
    {
        ItemPointerData t;
        t.ip_blkid.bi_hi = u16();
        t.ip_blkid.bi_lo = u16();
        t.ip_posid = u16();
        return t;
    }

  private:
    const uint8 *p_;
};

} // namespace zq_heapxlog

/* The writers; each returns the record's end position, which the caller
 * stamps on the changed pages.  Callers are in a critical section and
 * never log temporary relations. */
XLogRecPtr log_heap_insert(Relation relation, Buffer buffer, HeapTuple tup);
XLogRecPtr log_heap_delete(Relation relation, Buffer buffer, ItemPointer tid);
XLogRecPtr log_heap_update(Relation reln, Buffer oldbuf, ItemPointerData from, Buffer newbuf,
                           HeapTuple newtup, bool move);
XLogRecPtr log_heap_move(Relation reln, Buffer oldbuf, ItemPointerData from, Buffer newbuf,
                         HeapTuple newtup);
XLogRecPtr log_heap_lock(Relation relation, Buffer buffer, ItemPointer tid, TransactionId xid,
                         bool isMulti, bool shared);
XLogRecPtr log_heap_clean(Relation reln, Buffer buffer, OffsetNumber *unused, int uncnt);
/* A whole page written outside the buffer pool (index builds, copies). */
XLogRecPtr log_newpage(RelFileNode *rnode, BlockNumber blkno, Page page);

#endif
