// tid, xid and cid: text and binary forms, equality and the age of a
// transaction id.
#include <climits>

#include "server/storage/itemptr.h"
#include "server/types/tid.h"
#include "tests/unit/types/types_test.h"

namespace
{

TEST(Tid, TextForms)
{
    // Input skips text before the opening parenthesis and blanks in front of a number, so x(1,2)
    // prints as (1,2). The block uses all 32 bits, the offset 16. Offset 0 is no valid row
    // position, so (5,0) is accepted but prints as ().
    const struct {
        const char *text, *printed;
    } cases[] = {
        {"(0,1)", "(0,1)"},          {"(0, 1)", "(0,1)"},
        {"( 7,65535)", "(7,65535)"}, {"(4294967295,1)", "(4294967295,1)"},
        {"(65536,2)", "(65536,2)"},  {"(5,0)", "()"},
        {"x(1,2)", "(1,2)"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(text_of(tidout, value_of(tidin, c.text)), c.printed) << c.text;

    // Refused are numbers out of range (offset 65536, block 4294967296), a minus sign, a blank
    // after a number, a missing parenthesis or field, and a third field. The message repeats the
    // input unchanged.
    for (const char *text : {"(0,65536)", "(0 ,1)", "(0,-1)", "(4294967296,1)", "(-1,1)", "(0,1",
                             "(0)", "", "0,1", "(1,2,3)", "(99999999999999999999,1)", "(0,1 )"}) {
        std::string msg = std::string("invalid input syntax for type tid: \"") + text + "\"";
        EXPECT_ZQ_ERROR(value_of(tidin, text), ERRCODE_INVALID_TEXT_REPRESENTATION, msg.c_str());
    }
}

TEST(Tid, BinaryFormAndEquality)
{
    // The numbers are 0x12345678 and 0x1234, so the bytes within the block all differ and a
    // swapped half or byte order shows.
    Datum tid = value_of(tidin, "(305419896,4660)");
    std::string bytes = sent_bytes(tidsend, tid);
    EXPECT_EQ(bytes, std::string("\x12\x34\x56\x78\x12\x34", 6));
    Datum back = received(tidrecv, bytes);
    EXPECT_EQ(text_of(tidout, back), "(305419896,4660)");
    // Stored as the block's high half, its low half, then the offset.
    const ItemPointerData *ip = (const ItemPointerData *)DatumGetPointer(back);
    EXPECT_EQ(ip->ip_blkid.bi_hi, 0x1234);
    EXPECT_EQ(ip->ip_blkid.bi_lo, 0x5678);
    EXPECT_EQ(ip->ip_posid, 0x1234);
    EXPECT_TRUE(DatumGetBool(DirectFunctionCall2(tideq, tid, back)));
    // These two pairs differ in one part each, first the offset, then the block, so tideq has to
    // compare both.
    EXPECT_FALSE(DatumGetBool(DirectFunctionCall2(tideq, tid, value_of(tidin, "(305419896,1)"))));
    EXPECT_FALSE(DatumGetBool(DirectFunctionCall2(tideq, tid, value_of(tidin, "(1,4660)"))));
}

TEST(Xid, TextBinaryAndAge)
{
    // None of these texts raises an error. The prefix sets the base (010 is octal 8), reading
    // stops at the first character that does not fit, and no digits give 0. A small negative
    // number wraps, -5 to 4294967296 - 5 = 4294967291, while one too large stays at the maximum.
    const struct {
        const char *text;
        uint32 value;
    } cases[] = {
        {"0x10", 16},
        {"abc", 0},
        {"010", 8},
        {"4294967295", 4294967295u},
        {"4294967296", 4294967295u},
        {"99999999999999999999999", 4294967295u},
        {"-1", 4294967295u},
        {"-5", 4294967291u},
        {" 12junk", 12},
        {"--5", 0},
        {"- 5", 0},
        {"", 0},
    };
    for (const auto &c : cases)
        EXPECT_EQ(DatumGetUInt32(value_of(xidin, c.text)), c.value) << c.text;
    EXPECT_EQ(text_of(xidout, UInt32GetDatum(4294967295u)), "4294967295");

    std::string bytes = sent_bytes(xidsend, UInt32GetDatum(0x01020304));
    EXPECT_EQ(bytes, std::string("\x01\x02\x03\x04", 4));
    EXPECT_EQ(DatumGetUInt32(received(xidrecv, bytes)), 0x01020304u);
    EXPECT_TRUE(DatumGetBool(DirectFunctionCall2(xideq, UInt32GetDatum(7), UInt32GetDatum(7))));
    EXPECT_FALSE(DatumGetBool(DirectFunctionCall2(xideq, UInt32GetDatum(7), UInt32GetDatum(8))));

    // The special ids are as old as can be.
    for (uint32 special : {0u, 1u, 2u})
        EXPECT_EQ(DatumGetInt32(DirectFunctionCall1(xid_age, UInt32GetDatum(special))), INT_MAX);
}

TEST(Cid, TextBinaryAndEquality)
{
    // Here values are clamped to the signed 32-bit range, unlike xid: 3000000000 becomes
    // 2147483647, and -99999999999 becomes -2147483648, which reads as 2147483648 when unsigned.
    const struct {
        const char *text;
        uint32 value;
    } cases[] = {
        {"42", 42},
        {"abc", 0},
        {"-1", 4294967295u},
        {"2147483647", 2147483647u},
        {"3000000000", 2147483647u},
        {"7x", 7},
        {"-99999999999", 2147483648u},
    };
    for (const auto &c : cases)
        EXPECT_EQ(DatumGetUInt32(value_of(cidin, c.text)), c.value) << c.text;
    EXPECT_EQ(text_of(cidout, UInt32GetDatum(4294967295u)), "4294967295");
    std::string bytes = sent_bytes(cidsend, UInt32GetDatum(258));
    // The expected bytes start with zeros, so the length 4 must be given; without it the string
    // would be empty.
    EXPECT_EQ(bytes, std::string("\x00\x00\x01\x02", 4));
    EXPECT_EQ(DatumGetUInt32(received(cidrecv, bytes)), 258u);
    EXPECT_TRUE(DatumGetBool(DirectFunctionCall2(cideq, UInt32GetDatum(3), UInt32GetDatum(3))));
    EXPECT_FALSE(DatumGetBool(DirectFunctionCall2(cideq, UInt32GetDatum(3), UInt32GetDatum(4))));
}

} // namespace
