// The description of heap WAL records, from record data laid out by hand
// (little-endian, at the documented offsets).
#include <string>

#include "server/access/heap/heapam.h"
#include "server/foundation/stringinfo.h"
#include "tests/support/zq_test.h"

namespace
{

// Little-endian bytes of the record fields, written independently of the
// server's encoder.
struct DescBytes {
    std::string s;
    DescBytes &u8(uint32 v)
    {
        s.push_back((char)(v & 0xFF));
        return *this;
    }
    DescBytes &u16(uint32 v) { return u8(v).u8(v >> 8); }
    DescBytes &u32(uint32 v) { return u16(v & 0xFFFF).u16(v >> 16); }
    // Tablespace, database, relation node, then the tid: block halves
    // (high first), line pointer.
    DescBytes &target(uint32 spc, uint32 db, uint32 rel, uint32 blk, uint32 off)
    {
        return u32(spc).u32(db).u32(rel).u16(blk >> 16).u16(blk & 0xFFFF).u16(off);
    }
};

std::string describe(uint8 info, const std::string &data)
{
    StringInfoData buf;
    initStringInfo(&buf);
    heap_desc(&buf, info, const_cast<char *>(data.data()));
    std::string out = buf.data;
    pfree(buf.data);
    return out;
}

TEST(HeapWalDescription, EveryKind)
{
    DescBytes update = DescBytes().target(1663, 1, 16384, 0, 3).u16(0).u16(0).u16(0).u16(1);
    DescBytes far = DescBytes().target(1663, 1, 16384, 70000, 2).u16(0).u16(1).u16(0x1170).u16(9);
    const struct {
        uint8 info;
        std::string data;
        const char *text;
    } cases[] = {
        {0x00, DescBytes().target(1663, 1, 16384, 2, 5).s, "insert: rel 1663/1/16384; tid 2/5"},
        // The init-page flag and the WAL layer's low bits do not change it.
        {0x88, DescBytes().target(1663, 1, 16384, 0, 1).s, "insert: rel 1663/1/16384; tid 0/1"},
        {0x10, DescBytes().target(1664, 0, 1260, 7, 2).s, "delete: rel 1664/0/1260; tid 7/2"},
        {0x20, far.s, "update: rel 1663/1/16384; tid 70000/2; new 70000/9"},
        {0x30, update.s, "move: rel 1663/1/16384; tid 0/3; new 0/1"},
        {0x40, DescBytes().u32(1663).u32(1).u32(16384).u32(12).u16(0).u16(4).s,
         "clean: rel 1663/1/16384; blk 12"},
        {0x50, DescBytes().u32(1663).u32(5).u32(16390).u32(3).s, "newpage: rel 1663/5/16390; blk 3"},
        {0x60, DescBytes().target(1663, 1, 16384, 4, 6).u16(0).u32(1234).u8(0).u8(1).s,
         "shared_lock: xid 1234 rel 1663/1/16384; tid 4/6"},
        {0x60, DescBytes().target(1663, 1, 16384, 4, 6).u16(0).u32(77).u8(1).u8(1).s,
         "shared_lock: mxid 77 rel 1663/1/16384; tid 4/6"},
        {0x60, DescBytes().target(1663, 1, 16384, 4, 6).u16(0).u32(99).u8(0).u8(0).s,
         "exclusive_lock: xid 99 rel 1663/1/16384; tid 4/6"},
        {0x70, std::string(32, '\0'), "UNKNOWN"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(describe(c.info, c.data), c.text) << std::hex << (int)c.info;

    // The description is appended to what the buffer holds.
    StringInfoData buf;
    initStringInfo(&buf);
    appendStringInfoString(&buf, "REDO @ 0/60; ");
    heap_desc(&buf, 0x30, const_cast<char *>(update.s.data()));
    EXPECT_STREQ(buf.data, "REDO @ 0/60; move: rel 1663/1/16384; tid 0/3; new 0/1");
    pfree(buf.data);
}

} // namespace
