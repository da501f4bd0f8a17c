// macaddr: the six spellings, output, octet and syntax errors, text and
// binary conversions, order, hash and the manufacturer part.
#include "server/types/mac.h"
#include "tests/unit/types/text_call.h"

namespace
{

// Each spelling is parsed and printed again, so the test shows that they collapse to one output
// form: lower-case hex, two digits to an octet, colons between. The unpadded 8:0:2b:1:2:3 gets its
// leading zeros back.
TEST(Macaddr, SpellingsAndOutput)
{
    for (const char *text :
         {"08:00:2b:01:02:03", "08-00-2b-01-02-03", "08002b:010203", "08002b-010203",
          "0800.2b01.0203", "08002b010203", "08:00:2B:01:02:03", "8:0:2b:1:2:3"})
        EXPECT_EQ(text_of(macaddr_out, value_of(macaddr_in, text)), "08:00:2b:01:02:03") << text;
}

TEST(Macaddr, InputErrors)
{
    // In turn: a seventh octet, text after the address, a missing octet, a surplus digit, a
    // dangling colon, no input, and letters that are not hex.
    for (const char *text : {"08:00:2b:01:02:03:04", "08:00:2b:01:02:03 x", "08:00:2b:01:02",
                             "0800.2b01.02031", "08:00:2b:01:02:03:", "", "zz:00:2b:01:02:03"}) {
        std::string msg = std::string("invalid input syntax for type macaddr: \"") + text + "\"";
        EXPECT_ZQ_ERROR(value_of(macaddr_in, text), ERRCODE_INVALID_TEXT_REPRESENTATION,
                        msg.c_str());
    }
    // Fields out of range, including one too long for 32 bits, which must not
    // wrap into range.
    for (const char *text : {"08:00:2b:01:02:100", "08:00:2b:01:02:100000000",
                             "08:00:2b:01:02:ffffffffffffffffffff", "-1:00:2b:01:02:03"}) {
        // The shape is right here and only a value is wrong, hence the other error code. 100 is
        // hex for 256, one past the largest octet ff, and -1 counts as a bad value, not as bad
        // syntax.
        std::string msg = std::string("invalid octet value in \"macaddr\" value: \"") + text + "\"";
        EXPECT_ZQ_ERROR(value_of(macaddr_in, text), ERRCODE_NUMERIC_VALUE_OUT_OF_RANGE,
                        msg.c_str());
    }
}

TEST(Macaddr, ConversionsOrderAndHash)
{
    Datum mac = value_of(macaddr_in, "08:00:2b:01:02:03");
    EXPECT_EQ(string_of_text(DirectFunctionCall1(macaddr_text, mac)), "08:00:2b:01:02:03");
    EXPECT_EQ(text_of(macaddr_out, DirectFunctionCall1(text_macaddr, make_text("0800.2b01.0203"))),
              "08:00:2b:01:02:03");
    // The length is reported, not the syntax, although each character is a valid hex digit.
    EXPECT_ZQ_ERROR(DirectFunctionCall1(text_macaddr, make_text(std::string(100, '0'))),
                    ERRCODE_INVALID_TEXT_REPRESENTATION, "text too long to convert to MAC address");
    EXPECT_EQ(text_of(macaddr_out, DirectFunctionCall1(macaddr_trunc, mac)), "08:00:2b:00:00:00");

    std::string bytes = sent_bytes(macaddr_send, mac);
    // The wire form is the six octets in written order. The explicit length is needed because the
    // second octet is a zero byte, which would end a C string.
    EXPECT_EQ(bytes, std::string("\x08\x00\x2b\x01\x02\x03", 6));
    EXPECT_EQ(text_of(macaddr_out, received(macaddr_recv, bytes)), "08:00:2b:01:02:03");

    // The list must stay strictly ascending, since the loops take the expected result from the
    // indexes alone. The ff entries would sort wrongly if octets were compared as signed bytes.
    const char *sorted[] = {"00:00:00:00:00:00", "08:00:2b:00:00:01", "08:00:2b:ff:ff:ff",
                            "08:00:2c:00:00:00", "ff:ff:ff:ff:ff:ff"};
    for (int i = 0; i < 5; i++)
        for (int j = 0; j < 5; j++) {
            // Both sides are parsed separately, so the i == j cases compare contents.
            Datum a = value_of(macaddr_in, sorted[i]), b = value_of(macaddr_in, sorted[j]);
            int cmp = DatumGetInt32(DirectFunctionCall2(macaddr_cmp, a, b));
            EXPECT_EQ(cmp, i < j ? -1 : i > j ? 1 : 0);
            EXPECT_EQ(DatumGetBool(DirectFunctionCall2(macaddr_lt, a, b)), i < j);
            EXPECT_EQ(DatumGetBool(DirectFunctionCall2(macaddr_le, a, b)), i <= j);
            EXPECT_EQ(DatumGetBool(DirectFunctionCall2(macaddr_eq, a, b)), i == j);
            EXPECT_EQ(DatumGetBool(DirectFunctionCall2(macaddr_ne, a, b)), i != j);
            EXPECT_EQ(DatumGetBool(DirectFunctionCall2(macaddr_ge, a, b)), i >= j);
            EXPECT_EQ(DatumGetBool(DirectFunctionCall2(macaddr_gt, a, b)), i > j);
        }
    // Values that compare equal must hash alike, whichever spelling they came from.
    EXPECT_EQ(DirectFunctionCall1(hashmacaddr, mac),
              DirectFunctionCall1(hashmacaddr, value_of(macaddr_in, "08002b010203")));
    EXPECT_NE(DirectFunctionCall1(hashmacaddr, mac),
              DirectFunctionCall1(hashmacaddr, value_of(macaddr_in, "08002b010204")));
}

} // namespace
