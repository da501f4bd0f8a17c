/*
 * bytea: the escape text form both ways, order and equality, substring and
 * position, byte and bit access with their range errors, trimming, and the
 * binary form.
 */
#include "server/foundation/errcodes.h"
#include "server/foundation/stringinfo.h"
#include "tests/support/zq_test.h"
#include "tests/unit/types/text_test_util.h"

TEST(Bytea, EscapeInput)
{
    // Each backslash is doubled once more by C++, so the first input is two characters and yields
    // one byte. A backslash with three octal digits gives the byte of that value: 101 octal is 65,
    // 'A'. The third entry needs an explicit length because its bytes begin with zero.
    struct {
        const char *in;
        std::string bytes;
    } ok[] = {
        {"\\\\", "\\"},
        {"\\101", "A"},
        {"\\000\\377x", std::string("\0\xff"
                                    "x",
                                    3)},
        {"plain", "plain"},
        {"", ""},
        {"\xc3\xa9", "\xc3\xa9"}, /* no encoding check */
    };
    for (auto &c : ok)
        EXPECT_EQ(vl_bytes(call(F_BYTEAIN, cstr(c.in))), c.bytes) << c.in;

    // In turn: octal 400 is 256, too large for a byte; a lone backslash ends the input; two digits
    // where three are needed; a hex form, which this input does not take; and 8, which is not an
    // octal digit.
    const char *bad[] = {"\\400", "ab\\", "\\12", "\\x41", "\\18a"};
    for (const char *in : bad) {
        SCOPED_TRACE(in);
        EXPECT_ZQ_ERROR(call(F_BYTEAIN, cstr(in)), ERRCODE_INVALID_TEXT_REPRESENTATION,
                        "invalid input syntax for type bytea");
    }
}

TEST(Bytea, EscapeOutputRoundTrips)
{
    // Zero, 0x7f and 0xff come out as three octal digits, the backslash is doubled, and 0x41 stays
    // a plain 'A'.
    EXPECT_STREQ(DatumGetCString(call(F_BYTEAOUT, vl(std::string("\x00\x41\x5c\x7f\xff", 5)))),
                 "\\000A\\\\\\177\\377");
    // One value holding each of the 256 byte values once, so an escape that output writes and
    // input reads differently would show up here.
    std::string all;
    for (int i = 0; i < 256; i++)
        all.push_back((char)i);
    Datum out = call(F_BYTEAOUT, vl(all));
    EXPECT_EQ(vl_bytes(call(F_BYTEAIN, out)), all);
}

TEST(Bytea, OrderAndEquality)
{
    // cmp is the expected sign of the comparison, and the six operators below are derived from it.
    // A shorter value that is a prefix of the other sorts first, and a zero byte does not end the
    // comparison.
    struct {
        std::string a, b;
        int cmp;
    } cases[] = {
        {"ab", "abc", -1},   {"", "", 0}, {std::string("a\0b", 3), std::string("a\0c", 3), -1},
        {"\xff", "\x01", 1}, /* unsigned bytes */
        {"b", "abc", 1},
    };
    for (auto &c : cases) {
        Datum a = vl(c.a), b = vl(c.b);
        int r = DatumGetInt32(call(F_BYTEACMP, a, b));
        // Reduces the result to -1, 0 or 1, so the table checks the sign and not the size of the
        // result.
        EXPECT_EQ((r > 0) - (r < 0), c.cmp);
        EXPECT_EQ(DatumGetBool(call(F_BYTEAEQ, a, b)), c.cmp == 0);
        EXPECT_EQ(DatumGetBool(call(F_BYTEANE, a, b)), c.cmp != 0);
        EXPECT_EQ(DatumGetBool(call(F_BYTEALT, a, b)), c.cmp < 0);
        EXPECT_EQ(DatumGetBool(call(F_BYTEALE, a, b)), c.cmp <= 0);
        EXPECT_EQ(DatumGetBool(call(F_BYTEAGT, a, b)), c.cmp > 0);
        EXPECT_EQ(DatumGetBool(call(F_BYTEAGE, a, b)), c.cmp >= 0);
    }
    EXPECT_EQ(DatumGetInt32(call(F_BYTEACMP, vl("ab"), vl("abc"))), -1);
    // The zero byte inside the left operand must survive, which it would not if lengths were taken
    // as for C strings.
    EXPECT_EQ(vl_bytes(call(F_BYTEACAT, vl(std::string("a\0", 2)), vl("b"))),
              std::string("a\0b", 3));
    EXPECT_EQ(DatumGetInt32(call(F_BYTEAOCTETLEN, vl(std::string(5, '\0')))), 5);
}

TEST(Bytea, SubstringAndPosition)
{
    // Positions count from 1, and the window of count positions from start is clipped to the
    // value. Start 0 with count 3 covers positions 0 to 2 and gives "ab"; start -5 with count 10
    // covers -5 to 4 and gives "abcd". Start 2 with count 2147483647 has an end beyond int32 and
    // must still give the rest.
    struct {
        const char *s;
        int32 start;
        int32 count; /* -2: no count */
        const char *expect;
    } cases[] = {
        {"abcdef", 0, 3, "ab"},
        {"abcdef", -5, 10, "abcd"},
        {"abc", 5, -2, ""},
        {"abcdef", 2, -2, "bcdef"},
        {"abcdef", 2, 2147483647, "bcdef"},
        {"abcdef", -3, 4, ""},
        {"abcdef", 6, 1, "f"},
        {"abcdef", 7, 1, ""},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(std::string(c.s) + " " + std::to_string(c.start) + " " +
                     std::to_string(c.count));
        Datum r = c.count == -2 ? call(F_BYTEA_SUBSTR_NO_LEN, vl(c.s), Int32GetDatum(c.start))
                                : call(F_BYTEA_SUBSTR, vl(c.s), Int32GetDatum(c.start),
                                       Int32GetDatum(c.count));
        EXPECT_EQ(vl_bytes(r), c.expect);
    }
    // A count of -1 is an error in its own right, which is why the table marks a missing count
    // with -2.
    EXPECT_ZQ_ERROR(call(F_BYTEA_SUBSTR, vl("abc"), Int32GetDatum(1), Int32GetDatum(-1)),
                    ERRCODE_SUBSTRING_ERROR, "negative substring length not allowed");

    // Positions count from 1 and 0 means not found. An empty pattern is found at 1, even in an
    // empty value.
    struct {
        const char *s, *p;
        int pos;
    } pos[] = {{"abc", "", 1}, {"", "", 1}, {"", "a", 0}, {"abcabc", "ca", 3}, {"ab", "abc", 0}};
    for (auto &c : pos)
        EXPECT_EQ(DatumGetInt32(call(F_BYTEAPOS, vl(c.s), vl(c.p))), c.pos) << c.s << "/" << c.p;
}

TEST(Bytea, ByteAndBitAccess)
{
    // Bits are numbered from the lowest bit of the first byte: bit n is bit n % 8 of byte n / 8.
    // Bit 15 is therefore the top bit of the second byte, 0x80.
    EXPECT_EQ(DatumGetInt32(call(F_BYTEAGETBIT, vl("\x01"), Int32GetDatum(0))), 1);
    EXPECT_EQ(DatumGetInt32(call(F_BYTEAGETBIT, vl("\x01"), Int32GetDatum(7))), 0);
    EXPECT_EQ(DatumGetInt32(call(F_BYTEAGETBIT, vl(std::string("\x00\x80", 2)), Int32GetDatum(15))),
              1);
    // The byte is returned unsigned, 255 and not -1.
    EXPECT_EQ(DatumGetInt32(call(F_BYTEAGETBYTE, vl("a\xff"), Int32GetDatum(1))), 255);

    Datum orig = vl("abc");
    // Only the low eight bits of the new value are stored: 0x158 becomes 0x58, 'X'.
    EXPECT_EQ(vl_bytes(call(F_BYTEASETBYTE, orig, Int32GetDatum(1), Int32GetDatum(0x158))), "aXc");
    // Clearing bit 0 turns 'a' (0x61) into 0x60, the backquote. Bit 9 below is bit 1 of the second
    // byte, so 'b' (0x62) also becomes 0x60; setting bit 2 of 'a' gives 0x65, 'e'.
    EXPECT_EQ(vl_bytes(call(F_BYTEASETBIT, orig, Int32GetDatum(0), Int32GetDatum(0))), "`bc");
    EXPECT_EQ(vl_bytes(call(F_BYTEASETBIT, orig, Int32GetDatum(9), Int32GetDatum(0))), "a`c");
    EXPECT_EQ(vl_bytes(call(F_BYTEASETBIT, orig, Int32GetDatum(2), Int32GetDatum(1))), "ebc");
    EXPECT_EQ(vl_bytes(orig), "abc"); /* the argument is not modified */

    // The upper bound in the message is the last valid index, so an empty value gives "0..-1" and
    // two bytes give 0..15 for bits.
    struct {
        Oid fn;
        const char *s;
        int32 n;
        const char *msg;
    } errs[] = {
        {F_BYTEAGETBYTE, "", 0, "index 0 out of valid range, 0..-1"},
        {F_BYTEAGETBYTE, "ab", 2, "index 2 out of valid range, 0..1"},
        {F_BYTEAGETBYTE, "ab", -1, "index -1 out of valid range, 0..1"},
        {F_BYTEAGETBIT, "ab", 16, "index 16 out of valid range, 0..15"},
        {F_BYTEASETBYTE, "ab", 5, "index 5 out of valid range, 0..1"},
        {F_BYTEASETBIT, "ab", 16, "index 16 out of valid range, 0..15"},
    };
    for (auto &e : errs) {
        SCOPED_TRACE(e.msg);
        // The setters take a third argument. 1 is valid both as a byte and as a bit, so the index
        // is the one thing that can fail.
        if (e.fn == F_BYTEASETBYTE || e.fn == F_BYTEASETBIT)
            EXPECT_ZQ_ERROR(call(e.fn, vl(e.s), Int32GetDatum(e.n), Int32GetDatum(1)),
                            ERRCODE_ARRAY_SUBSCRIPT_ERROR, e.msg);
        else
            EXPECT_ZQ_ERROR(call(e.fn, vl(e.s), Int32GetDatum(e.n)), ERRCODE_ARRAY_SUBSCRIPT_ERROR,
                            e.msg);
    }
    /* The index is checked before the new bit. */
    EXPECT_ZQ_ERROR(call(F_BYTEASETBIT, vl("a"), Int32GetDatum(8), Int32GetDatum(2)),
                    ERRCODE_ARRAY_SUBSCRIPT_ERROR, "index 8 out of valid range, 0..7");
    EXPECT_ZQ_ERROR(call(F_BYTEASETBIT, vl("a"), Int32GetDatum(0), Int32GetDatum(2)),
                    ERRCODE_INVALID_PARAMETER_VALUE, "new bit must be 0 or 1");
}

TEST(Bytea, Trim)
{
    // The set is an unordered collection of bytes, so "yx" strips "xyxy" completely. Trimming
    // stops at the first byte outside the set on either side, which keeps the inner b and x of
    // "axbxa", and an empty set removes nothing.
    struct {
        const char *s, *set, *expect;
    } cases[] = {
        {"xxabcxx", "x", "abc"}, {"xxabcxx", "", "xxabcxx"}, {"", "x", ""},
        {"xyxy", "yx", ""},      {"axbxa", "a", "xbx"},      {"abc", "z", "abc"},
    };
    for (auto &c : cases)
        EXPECT_EQ(vl_bytes(call(F_BYTEATRIM, vl(c.s), vl(c.set))), c.expect) << c.s;
}

TEST(Bytea, BinaryFormIsTheBytes)
{
    // Includes a zero byte and a backslash, which the text form would escape; here they must pass
    // unchanged.
    std::string bytes("\0\x01\xff\\", 4);
    EXPECT_EQ(vl_bytes(call(F_BYTEASEND, vl(bytes))), bytes);
    StringInfoData msg;
    initStringInfo(&msg);
    appendBinaryStringInfo(&msg, bytes.data(), (int)bytes.size());
    EXPECT_EQ(vl_bytes(call(F_BYTEARECV, PointerGetDatum(&msg))), bytes);
    // The receive function reads the message from its cursor, which must end after the last of the
    // four bytes.
    EXPECT_EQ(msg.cursor, 4);
}
