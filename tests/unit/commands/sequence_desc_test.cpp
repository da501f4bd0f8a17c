// The description of sequence WAL records: the file node at the start of
// the record names the relation; the WAL layer's low info bits are ignored.
#include <cstring>

#include "server/commands/sequence.h"
#include "server/foundation/stringinfo.h"
#include "tests/support/zq_test.h"

namespace
{

TEST(SequenceWalDescription, LogAndUnknown)
{
    // Tablespace, database, relation node (little-endian uint32s), then a
    // few bytes standing for the row.
    const unsigned char record[16] = {0x7F, 0x06, 0, 0, 0x01, 0, 0, 0,
                                      0x00, 0x40, 0, 0, 0xAA, 0xBB, 0xCC, 0xDD};
    const struct {
        uint8 info;
        const char *text;
    } cases[] = {
        {0x00, "x log: rel 1663/1/16384"},
        {0x0F, "x log: rel 1663/1/16384"},
        {0x10, "x UNKNOWN"},
    };
    for (const auto &c : cases) {
        StringInfoData buf;
        initStringInfo(&buf);
        appendStringInfoString(&buf, "x ");
        seq_desc(&buf, c.info, (char *)record);
        EXPECT_STREQ(buf.data, c.text) << int(c.info);
        pfree(buf.data);
    }
}

} // namespace
