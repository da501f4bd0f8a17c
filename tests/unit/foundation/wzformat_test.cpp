// Building and parsing message contents: byte order, bounds checks on
// every reader, and the binary-value wrapper.
#include <climits>
#include <cmath>
#include <functional>
#include <string>
#include <unistd.h>

#include "server/foundation/fmgr.h"
#include "server/foundation/mbutils.h"
#include "server/foundation/miscadmin.h"
#include "server/foundation/wzformat.h"
#include "tests/support/conversion_standin.h"
#include "tests/support/zq_test.h"

namespace
{

// The tests build messages in a StringInfo with the wz_send functions and take them apart with the
// wz_get functions, which move the buffer's cursor forward as they read. contents turns a finished
// message into a string by its length, so embedded zero bytes take part in the comparison, and
// message_of does the reverse to produce input for the readers. The plain tests cover byte layout
// and bounds. The WzConvert tests first set a LATIN1 client against a UTF8 database, so the same
// calls also convert text.
std::string contents(StringInfo buf)
{
    return std::string(buf->data, buf->len);
}

// The bytes are appended by count, so zero bytes survive, and the new buffer's cursor stands at 0,
// ready for reading.
StringInfo message_of(const std::string &bytes)
{
    StringInfo buf = makeStringInfo();
    appendBinaryStringInfo(buf, bytes.data(), (int)bytes.size());
    return buf;
}

TEST(WzSend, IntegersMostSignificantByteFirst)
{
    StringInfo buf = makeStringInfo();
    wz_sendint(buf, 258, 2);
    // 258 is 0x0102: two bytes give 01 02, while one byte keeps only the low 02.
    wz_sendint(buf, 258, 1);
    wz_sendint(buf, -2, 4);
    wz_sendint64(buf, INT64CONST(0x0102030405060708));
    EXPECT_EQ(contents(buf), std::string("\x01\x02\x02\xFF\xFF\xFF\xFE\1\2\3\4\5\6\7\10", 15));
    EXPECT_ZQ_ERROR(wz_sendint(buf, 1, 3), ERRCODE_INTERNAL_ERROR, "unsupported integer size 3");
    // The refused size must add nothing: 2 + 1 + 4 + 8 bytes are still all there is.
    EXPECT_EQ(buf->len, 15);
}

TEST(WzSend, CountedTextCountsItselfOnRequest)
{
    StringInfo buf = makeStringInfo();
    // With true the count includes its own four bytes, 4 + 3 = 7; with false it is just the 2
    // bytes of text. wz_sendtext writes no count.
    wz_sendcountedtext(buf, "abc", 3, true);
    wz_sendcountedtext(buf, "de", 2, false);
    wz_sendtext(buf, "fg", 2);
    EXPECT_EQ(contents(buf), std::string("\0\0\0\7abc\0\0\0\2defg", 15));
}

TEST(WzSend, FloatsAsTheirBitPatterns)
{
    StringInfo buf = makeStringInfo();
    wz_sendfloat4(buf, -2.0f);
    wz_sendfloat8(buf, 1.0);
    // -2.0f has the bit pattern 0xC0000000 and 1.0 has 0x3FF0000000000000, both sent with the most
    // significant byte first.
    EXPECT_EQ(contents(buf), std::string("\xC0\0\0\0\x3F\xF0\0\0\0\0\0\0", 12));
}

TEST(WzSend, TypeSendWrapsTheBytesInAVariableLengthValue)
{
    StringInfoData buf;
    wz_begintypsend(&buf);
    wz_sendbytes(&buf, "abc", 3);
    bytea *v = wz_endtypsend(&buf);
    // The size includes the four-byte length word in front of the data: 4 + 3 = 7.
    EXPECT_EQ(VARSIZE(v), 7u);
    EXPECT_EQ(std::string(VARDATA(v), 3), "abc");
}

TEST(WzGet, IntegersAndFloatsRoundTrip)
{
    StringInfo buf = makeStringInfo();
    wz_sendint(buf, 0xAB, 1);
    wz_sendint(buf, -2, 2);
    wz_sendint(buf, -5, 4);
    wz_sendint64(buf, INT64_MIN);
    wz_sendfloat4(buf, 0.1f);
    wz_sendfloat8(buf, -INFINITY);
    EXPECT_EQ(wz_getmsgbyte(buf), 0xAB);
    // Integers come back unsigned, so -2 sent in two bytes (FF FE) reads as 65534. The caller has
    // to cast to get the sign back, as the next line does for four bytes.
    EXPECT_EQ(wz_getmsgint(buf, 2), 65534u);
    EXPECT_EQ((int32)wz_getmsgint(buf, 4), -5);
    EXPECT_EQ(wz_getmsgint64(buf), INT64_MIN);
    EXPECT_EQ(wz_getmsgfloat4(buf), 0.1f);
    EXPECT_EQ(wz_getmsgfloat8(buf), -INFINITY);
    // This raises unless every byte was consumed, so it also proves that the readers took exactly
    // as much as the senders wrote.
    wz_getmsgend(buf);
}

TEST(WzGet, ShortMessagesAreProtocolViolations)
{
    const char *const SHORT = "insufficient data left in message";
    EXPECT_ZQ_ERROR(wz_getmsgbyte(message_of("")), ERRCODE_PROTOCOL_VIOLATION,
                    "no data left in message");
    EXPECT_ZQ_ERROR(wz_getmsgint(message_of("abc"), 4), ERRCODE_PROTOCOL_VIOLATION, SHORT);
    // All four bytes are present, so the complaint is about the unsupported size, not about
    // missing data.
    EXPECT_ZQ_ERROR(wz_getmsgint(message_of("abcd"), 3), ERRCODE_INTERNAL_ERROR,
                    "unsupported integer size 3");
    EXPECT_ZQ_ERROR(wz_getmsgint64(message_of("1234567")), ERRCODE_PROTOCOL_VIOLATION, SHORT);
    EXPECT_ZQ_ERROR(wz_getmsgfloat8(message_of("1234")), ERRCODE_PROTOCOL_VIOLATION, SHORT);
    // A negative length is reported like a shortage; it must not move the cursor backwards.
    EXPECT_ZQ_ERROR(wz_getmsgbytes(message_of("abc"), -1), ERRCODE_PROTOCOL_VIOLATION, SHORT);
    EXPECT_ZQ_ERROR(wz_getmsgbytes(message_of("abc"), 4), ERRCODE_PROTOCOL_VIOLATION, SHORT);
    char dest[8];
    EXPECT_ZQ_ERROR(wz_copymsgbytes(message_of("abc"), dest, 4), ERRCODE_PROTOCOL_VIOLATION, SHORT);
    EXPECT_ZQ_ERROR(wz_getmsgtext(message_of("abc"), -2, nullptr), ERRCODE_PROTOCOL_VIOLATION,
                    SHORT);
    // A failed read leaves the cursor where it was.
    StringInfo buf = message_of("ab");
    EXPECT_ZQ_ERROR(wz_getmsgint64(buf), ERRCODE_PROTOCOL_VIOLATION, SHORT);
    EXPECT_EQ(buf->cursor, 0);
}

TEST(WzGet, BytesTextAndStrings)
{
    // The 13 bytes are consumed in order: 1 for "x", 2 for "yz", 6 for "hello" with its terminator
    // and 4 for "tail".
    StringInfo buf = message_of(std::string("xyzhello\0tail", 13));
    EXPECT_EQ(std::string(wz_getmsgbytes(buf, 1), 1), "x");
    char dest[2];
    wz_copymsgbytes(buf, dest, 2);
    EXPECT_EQ(std::string(dest, 2), "yz");
    EXPECT_STREQ(wz_getmsgstring(buf), "hello");
    int len = -1;
    char *t = wz_getmsgtext(buf, 4, &len);
    EXPECT_STREQ(t, "tail");
    EXPECT_EQ(len, 4);
    wz_getmsgend(buf);

    // The terminator must lie inside the message.
    EXPECT_ZQ_ERROR(wz_getmsgstring(message_of("abc")), ERRCODE_PROTOCOL_VIOLATION,
                    "invalid string in message");
    EXPECT_ZQ_ERROR(wz_getmsgend(message_of("a")), ERRCODE_PROTOCOL_VIOLATION,
                    "invalid message format");
}

TEST(WzSend, StringsCarryTheirTerminator)
{
    StringInfo buf = makeStringInfo();
    wz_sendbyte(buf, 'Z');
    wz_sendstring(buf, "ab");
    wz_sendstring(buf, "");
    EXPECT_EQ(contents(buf), std::string("Zab\0\0", 5));

    // A string running up to the very end of the message.
    StringInfo msg = message_of(std::string("ab\0", 3));
    EXPECT_STREQ(wz_getmsgstring(msg), "ab");
    // The first read took the terminator too, so the cursor is at the end and not even an empty
    // string is left. The failed read does not move it, and wz_getmsgend still succeeds.
    EXPECT_ZQ_ERROR(wz_getmsgstring(msg), ERRCODE_PROTOCOL_VIOLATION, "invalid string in message");
    wz_getmsgend(msg);
}

class WzConvert : public testing::Test
{
  protected:
    void SetUp() override
    {
        // The modules lie in lib/zequantodb beside the tests directory.
        char exe[MAXZQPATH] = {0};
        // readlink writes no terminator, so one byte of the zeroed array is held back to end the
        // path.
        ASSERT_GT(readlink("/proc/self/exe", exe, sizeof(exe) - 1), 0);
        std::string dir(exe);
        dir = dir.substr(0, dir.rfind('/')) + "/../lib/zequantodb";
        if (access((dir + "/utf8_and_latin1.so").c_str(), R_OK) != 0)
            GTEST_SKIP() << "conversion module not built in " << dir;
        strncpy(pkglib_path, dir.c_str(), MAXZQPATH - 1);
        Dynamic_library_path = (char *)"$libdir";
        ConversionStandIn::install();
        SetDatabaseEncoding(ZQ_UTF8);
        SetClientEncoding(ZQ_LATIN1, true);
        InitializeClientEncoding();
        // A conversion test would mean nothing if the client encoding had not taken effect, so the
        // set-up stops here in that case.
        ASSERT_EQ(zq_get_client_encoding(), ZQ_LATIN1);
    }
    // GoogleTest runs TearDown even after SetUp has skipped, so remove() is also called when
    // install() was not reached.
    void TearDown() override { ConversionStandIn::remove(); }
};

// "\xC3\xA9" in the database is the single byte "\xE9" for the client.
TEST_F(WzConvert, OutgoingTextInTheClientEncoding)
{
    const char *cafe = "caf\xC3\xA9";
    // Counts describe the converted text: the 5 UTF-8 bytes become 4 in LATIN1, so the count is 4,
    // or 8 when it includes itself. The expected literal is split after \x08 because the letters
    // c, a and f are hex digits and would otherwise be read as part of the escape.
    struct {
        const char *what;
        std::function<void(StringInfo)> send;
        std::string expected;
    } cases[] = {
        {"string", [&](StringInfo b) { wz_sendstring(b, cafe); }, std::string("caf\xE9\0", 5)},
        {"counted", [&](StringInfo b) { wz_sendcountedtext(b, cafe, 5, false); },
         std::string("\0\0\0\4caf\xE9", 8)},
        {"counted with self", [&](StringInfo b) { wz_sendcountedtext(b, cafe, 5, true); },
         std::string("\0\0\0\x08" "caf\xE9", 8)},
        {"text", [&](StringInfo b) { wz_sendtext(b, cafe, 5); }, "caf\xE9"},
        {"plain ASCII", [&](StringInfo b) { wz_sendstring(b, "ab"); }, std::string("ab\0", 3)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        StringInfo buf = makeStringInfo();
        c.send(buf);
        EXPECT_EQ(contents(buf), c.expected);
    }
}

// What LATIN1 lacks, and bytes that are not UTF-8, are escaped byte by byte
// in the database encoding; the rest is converted as before.
TEST_F(WzConvert, EscapedStringsNeverRaise)
{
    // Each byte that cannot be sent becomes four characters, so the two bytes C4 85 give 8 plus
    // the terminator, 9 in all. A broken sequence costs only its own bytes: in "\xC4z" the z is
    // kept, and after a stray 85 the following C3 A9 still converts to E9. A backslash already in
    // the text is not doubled.
    struct {
        const char *what;
        const char *text;
        std::string expected;
    } cases[] = {
        {"convertible", "caf\xC3\xA9", std::string("caf\xE9\0", 5)},
        {"no equivalent", "\xC4\x85", std::string("\\xc4\\x85\0", 9)},
        {"mixed", "a\xC4\x85" "b\xC3\xA9", std::string("a\\xc4\\x85" "b\xE9\0", 12)},
        {"cut short at the end", "x\xC4", std::string("x\\xc4\0", 6)},
        {"cut short by ASCII", "\xC4z", std::string("\\xc4z\0", 6)},
        {"stray continuation", "\x85\xC3\xA9", std::string("\\x85\xE9\0", 6)},
        {"overlong", "\xC0\xAF", std::string("\\xc0\\xaf\0", 9)},
        {"plain ASCII", "a\\x", std::string("a\\x\0", 4)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        StringInfo buf = makeStringInfo();
        wz_sendstring_escaped(buf, c.text);
        EXPECT_EQ(contents(buf), c.expected);
    }
    // Outside reports such text stays an error.
    StringInfo buf = makeStringInfo();
    // The two failures have different codes: C4 85 is valid UTF-8 that LATIN1 cannot express,
    // while C4 followed by z is not valid UTF-8 at all.
    EXPECT_ZQ_ERROR(wz_sendstring(buf, "\xC4\x85"), ERRCODE_UNTRANSLATABLE_CHARACTER,
                    "character 0xc485 of encoding \"UTF8\" has no equivalent in \"LATIN1\"");
    EXPECT_ZQ_ERROR(wz_sendstring(buf, "\xC4z"), ERRCODE_CHARACTER_NOT_IN_REPERTOIRE,
                    "invalid byte sequence for encoding \"UTF8\": 0xc47a");
}

TEST_F(WzConvert, IncomingTextInTheDatabaseEncoding)
{
    StringInfo msg = message_of(std::string("caf\xE9\0\xE9x", 7));
    EXPECT_STREQ(wz_getmsgstring(msg), "caf\xC3\xA9");
    int len = -1;
    EXPECT_STREQ(wz_getmsgtext(msg, 2, &len), "\xC3\xA9x");
    // The length asked for counts client bytes, but the length returned counts converted ones: E9
    // 78 is 2 bytes coming in and C3 A9 78 is 3 afterwards.
    EXPECT_EQ(len, 3);
    wz_getmsgend(msg);
}

} // namespace
