/*
 * Client text by characters (port/zq_mbtext.h): which bytes are valid
 * characters of each encoding, and the escaping for single-quoted
 * literals that keeps every character whole.
 */
#include <gtest/gtest.h>

#include <string>

#include <random>
#include <vector>

#include "port/zq_encnames.h"
#include "port/zq_mbtext.h"
#include "port/zq_mbtext_copy.h"
#include "tests/support/mb_text_cases.h"

namespace
{

TEST(MbText, CharactersAndBrokenOnes)
{
    const struct {
        int encoding;
        std::string bytes;
        int length; /* of the first character, -1 broken */
    } cases[] = {
        {ZQ_SJIS, "\x83\x5c", 2}, /* a backslash code as second byte */
        {ZQ_SJIS, "\xb1", 1},     /* half-width kana */
        {ZQ_SJIS, "\x83'", -1},   /* no character ends in a quote */
        {ZQ_SJIS, "\x83", -1},    /* cut short by the end */
        {ZQ_SJIS, std::string("\x83\0", 2), -1},
        {ZQ_SJIS, "\x80\x5c", -1}, /* no lead byte */
        {ZQ_BIG5, "\xa3\x5c", 2},
        {ZQ_GBK, "\xa9\x5c", 2},
        {ZQ_UHC, "\x81\x41", 2},
        {ZQ_GB18030, "\x81\x30\x81\x30", 4},
        {ZQ_GB18030, "\x81\x30\x81", -1},
        {ZQ_GB18030, "\x81\x30\x30\x30", -1},
        {ZQ_JOHAB, "\xdb\x5c", 2},
        {ZQ_JOHAB, "\xdb\x27", -1},
        {ZQ_EUC_JP, "\xa4\xa2", 2},
        {ZQ_EUC_JP, "\xa4\x5c", -1},
        {ZQ_EUC_JP, "\x8f\xa2\xaf", 3},
        {ZQ_UTF8, "\xe3\x82\xbd", 3},
        {ZQ_UTF8, "\xe3\x82", -1},
        {ZQ_UTF8, "\x83\x5c", -1},
        {ZQ_UTF8, "\xc0\xaf", -1}, /* overlong */
        {ZQ_LATIN1, "\x83", 1},
        {ZQ_SQL_ASCII, "\xff", 1},
        {ZQ_LATIN1, std::string("\0", 1), -1},
    };
    for (const auto &c : cases)
        EXPECT_EQ(zq_mb_verify_char(c.encoding, c.bytes.data(), c.bytes.size()), c.length)
            << zq_encoding_to_char(c.encoding) << " case " << &c - cases;
    EXPECT_EQ(zq_mb_valid_prefix(ZQ_SJIS, "ab\x83\x5c\x83'", 6), 4u);

    /* Lengths for scanning text that may be broken: never past its end. */
    EXPECT_EQ(zq_mb_char_length(ZQ_SJIS, "\x83\x5c", 2), 2);
    EXPECT_EQ(zq_mb_char_length(ZQ_SJIS, "\x83", 1), 1);
    EXPECT_EQ(zq_mb_char_length(ZQ_GB18030, "\x81\x30\x81", 3), 3);
    EXPECT_EQ(zq_mb_char_length(ZQ_UTF8, "\xe3\0\x82", 3), 1);
}

TEST(MbText, EscapingKeepsCharactersWhole)
{
    char out[64];
    size_t bad = 99;
    EXPECT_EQ(zq_mb_escape_quotes(ZQ_SJIS, out, "\x83\x5c';\\", 5, &bad), 7);
    EXPECT_STREQ(out, "\x83\x5c'';\\\\");
    /* By single bytes the same text would end the literal early. */
    EXPECT_EQ(zq_mb_escape_quotes(ZQ_LATIN1, out, "\x83\x5c'", 3, &bad), 5);
    EXPECT_STREQ(out, "\x83\\\\''");
    /* A broken character: nothing is written, its offset is given. */
    EXPECT_EQ(zq_mb_escape_quotes(ZQ_SJIS, out, "ab\x83'", 4, &bad), -1);
    EXPECT_STREQ(out, "");
    EXPECT_EQ(bad, 2u);
    /* The text ends at a NUL within the length. */
    EXPECT_EQ(zq_mb_escape_quotes(ZQ_UTF8, out, "a'\0'", 4, &bad), 3);
    EXPECT_STREQ(out, "a''");

    char msg[ZQ_MB_MESSAGE_SIZE];
    zq_mb_invalid_message(ZQ_SJIS, "\x83'x", 3, msg);
    EXPECT_STREQ(msg, "invalid byte sequence for encoding \"SJIS\": 0x8327");
    zq_mb_invalid_message(ZQ_GB18030, "\x81\x30", 2, msg);
    EXPECT_STREQ(msg, "invalid byte sequence for encoding \"GB18030\": 0x8130");
    zq_mb_invalid_message(ZQ_EUC_JP, std::string("\xa4\0\xa4", 3).data(), 3, msg);
    EXPECT_STREQ(msg, "invalid byte sequence for encoding \"EUC_JP\": 0xa400");
}

/* Whether characters may hold ASCII bytes, and what follows from it:
 * which encodings a new database may have, and in which a dump of a
 * database reads back as the server wrote it. */
TEST(MbText, EncodingsWhoseCharactersHoldAsciiBytes)
{
    for (int e = 0; e < ZQ_NUM_ENCODINGS; e++) {
        bool expected = e == ZQ_JOHAB || e == ZQ_SJIS || e == ZQ_BIG5 || e == ZQ_GBK ||
                        e == ZQ_UHC || e == ZQ_GB18030;
        EXPECT_EQ(zq_mb_embeds_ascii(e), expected) << zq_encoding_to_char(e);
        EXPECT_EQ(zq_mb_client_only(e), expected && e != ZQ_JOHAB) << zq_encoding_to_char(e);
        EXPECT_EQ(zq_mb_database_encoding(e), !expected && ZQ_VALID_BE_ENCODING(e))
            << zq_encoding_to_char(e);
        for (int t = 0; t < ZQ_NUM_ENCODINGS && ZQ_VALID_BE_ENCODING(e); t++) {
            bool alike = e == ZQ_JOHAB       ? t == ZQ_SQL_ASCII
                         : e == ZQ_SQL_ASCII ? !zq_mb_embeds_ascii(t)
                                             : true;
            EXPECT_EQ(zq_mb_text_reads_alike(e, t), alike)
                << zq_encoding_to_char(e) << " in " << zq_encoding_to_char(t);
        }
    }
}

/* The one table every reader of text answers alike: here the rule
 * itself, whole and in pieces. */
TEST(MbText, TheTableOfEveryReader)
{
    for (const MbTextCase &c : kMbTextCases) {
        SCOPED_TRACE(std::string(zq_encoding_to_char(c.encoding)) + " case " +
                     std::to_string(&c - kMbTextCases));
        EXPECT_EQ(zq_mb_valid_prefix(c.encoding, c.bytes.data(), c.bytes.size()), c.valid);
        for (size_t cut = 0; cut <= c.bytes.size(); cut++) {
            ZqMbStep step{};
            size_t first = zq_mb_check_piece(&step, c.encoding, c.bytes.data(), cut);
            size_t bad = first < cut
                             ? first
                             : cut + zq_mb_check_piece(&step, c.encoding, c.bytes.data() + cut,
                                                       c.bytes.size() - cut);
            bool valid = bad == c.bytes.size() && !zq_mb_step_pending(&step);
            EXPECT_EQ(valid, c.valid == c.bytes.size()) << "cut at " << cut;
        }
    }
}

/* The step by step reading and the piece check agree with the rule on
 * every string of a generated sample: characters of each encoding, lone
 * lead bytes and ASCII bytes in any order, cut anywhere.  A string is
 * valid for each exactly when zq_mb_valid_prefix takes all of it, and a
 * stepper finds each valid character's first byte where the rule does. */
TEST(MbText, EveryWayOfReadingAgreesWithTheRule)
{
    std::mt19937 rng(4242);
    const unsigned char pool[] = {0x00, 0x09, 0x0a, 0x27, 0x30, 0x31, 0x3b, 0x41, 0x5c,
                                  0x61, 0x7f, 0x80, 0x81, 0x8e, 0x8f, 0xa1, 0xa4, 0xb0,
                                  0xc3, 0xdb, 0xe3, 0xed, 0xf4, 0xfe, 0xff};
    for (int encoding = 0; encoding < ZQ_NUM_ENCODINGS; encoding++) {
        for (int n = 0; n < 400; n++) {
            std::string s;
            size_t len = rng() % 9;
            for (size_t i = 0; i < len; i++)
                s.push_back((char)pool[rng() % sizeof pool]);
            SCOPED_TRACE(std::string(zq_encoding_to_char(encoding)) + " " +
                         ::testing::PrintToString(s));
            size_t valid = zq_mb_valid_prefix(encoding, s.data(), s.size());

            /* Step by step: the characters' starts, or where it fails. */
            ZqMbStep step{};
            size_t at = 0, pos = 0;
            bool failed = false;
            for (; pos < s.size(); pos++) {
                ZqMbByte b = zq_mb_step(&step, encoding, (unsigned char)s[pos]);
                if (b == ZQ_MB_INVALID) {
                    failed = true;
                    break;
                }
                if (b == ZQ_MB_FIRST) {
                    EXPECT_EQ(pos, at);
                    int l = zq_mb_verify_char(encoding, s.data() + pos, s.size() - pos);
                    if (l > 0)
                        at = pos + (size_t)l;
                }
            }
            bool whole = !failed && !zq_mb_step_pending(&step);
            EXPECT_EQ(whole, valid == s.size());

            /* In two pieces, cut anywhere. */
            size_t cut = s.empty() ? 0 : rng() % (s.size() + 1);
            ZqMbStep piece{};
            size_t first = zq_mb_check_piece(&piece, encoding, s.data(), cut);
            bool ok = first == cut &&
                      zq_mb_check_piece(&piece, encoding, s.data() + cut, s.size() - cut) ==
                          s.size() - cut &&
                      !zq_mb_step_pending(&piece);
            EXPECT_EQ(ok, valid == s.size());
        }
    }
}

/* COPY data goes by characters where a character's later bytes may be
 * ASCII and the server reads it so: always in the client-only encodings,
 * in JOHAB where it is converted or kept in a SQL_ASCII database.  Data
 * read so in JOHAB may be what servers wrote byte by byte. */
TEST(MbText, CopyDataByCharactersWhereTheServerReadsItSo)
{
    struct Case {
        int client, server;
        bool by_characters, byte_escaped;
    } cases[] = {
        {ZQ_SJIS, ZQ_UTF8, true, false},
        {ZQ_GB18030, ZQ_SQL_ASCII, true, false},
        {ZQ_UHC, -1, true, false},
        {ZQ_JOHAB, ZQ_UTF8, true, true},
        {ZQ_JOHAB, ZQ_EUC_KR, true, true},
        {ZQ_JOHAB, ZQ_JOHAB, false, false},
        {ZQ_JOHAB, ZQ_SQL_ASCII, true, true},
        {ZQ_JOHAB, -1, true, true},
        {ZQ_UTF8, ZQ_JOHAB, false, false},
        {ZQ_SQL_ASCII, ZQ_JOHAB, false, false},
        {ZQ_EUC_KR, ZQ_UTF8, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(zq_encoding_to_char(c.client)) + " on " +
                     (c.server < 0 ? "?" : zq_encoding_to_char(c.server)));
        EXPECT_EQ(zq_mb_copy_by_characters(c.client, c.server), c.by_characters);
        EXPECT_EQ(zq_mb_copy_reads_byte_escaped(c.client, c.server), c.byte_escaped);
    }
}

} // namespace

namespace
{

/* What the line scanner makes of data: the offsets of the line ends (a
 * LF nothing escapes), of the end markers (an escaped period) and of the
 * first byte it found invalid (-1: none). */
struct LineReading {
    std::vector<size_t> ends, markers;
    long invalid = -1;
    bool operator==(const LineReading &) const = default;
};

LineReading readLines(int client, int server, const std::string &data)
{
    LineReading r;
    ZqCopyLineScan scan;
    zq_copy_line_start(&scan, client, server);
    for (size_t i = 0; i < data.size(); i++) {
        unsigned char c = (unsigned char)data[i];
        switch (zq_copy_line_step(&scan, c)) {
        case ZQ_COPY_PLAIN:
            if (c == '\n')
                r.ends.push_back(i);
            break;
        case ZQ_COPY_ESCAPED:
            if (c == '.')
                r.markers.push_back(i);
            break;
        case ZQ_COPY_INVALID:
            r.invalid = (long)i;
            return r;
        default:
            break;
        }
    }
    return r;
}

} // namespace

/* The server's COPY reader and zq_import's line finder end lines where
 * this scanner does.  By characters a character's 0x5C later byte is no
 * backslash; JOHAB data escaped byte by byte (its 0x5C later byte
 * doubled) ends its lines where it did, data escaped by characters where
 * it does; by single bytes every backslash escapes. */
TEST(MbText, CopyLinesEndWhereTheServerEndsThem)
{
    struct Case {
        int client, server;
        std::string data;
        LineReading expected;
    } cases[] = {
        {ZQ_SJIS, ZQ_UTF8, "1\tx\x83\x5c\n2\t\x83\x5c\n", {{5, 10}, {}, -1}},
        {ZQ_SJIS, ZQ_SQL_ASCII, "\x83\x5c\\\n\n", {{4}, {}, -1}},
        {ZQ_JOHAB, ZQ_UTF8, "1\tx\xdb\x5c\x5c\n2\t\xdb\x5c\x5c\x5c\x5c\n", {{6, 14}, {}, -1}},
        {ZQ_JOHAB, ZQ_JOHAB, "1\tx\xdb\x5c\x5c\n2\t\xdb\x5c\x5c\x5c\x5c\n", {{6, 14}, {}, -1}},
        {ZQ_JOHAB, ZQ_UTF8, "1\tx\xdb\x5c\n2\t\xdb\x5c\\\\\n", {{5, 12}, {}, -1}},
        {ZQ_JOHAB, ZQ_UTF8, "\xdb\x5c\x5c.\n\\.\n", {{4, 7}, {6}, -1}},
        {ZQ_UTF8, ZQ_UTF8, "a\\\nb\n\\.\n", {{4, 7}, {6}, -1}},
        {ZQ_UTF8, ZQ_UTF8, "\x83\x5c\n\n", {{3}, {}, -1}},
        {ZQ_SJIS, ZQ_UTF8, "a\x81\nb\n", {{}, {}, 2}},
        {ZQ_SJIS, ZQ_UTF8, "\\\x81\t", {{}, {}, 2}},
        {ZQ_GB18030, ZQ_UTF8, "\x81\x30\n\n", {{}, {}, 3}},
        {ZQ_JOHAB, ZQ_JOHAB, "\xde\n", {{1}, {}, -1}},
        {ZQ_JOHAB, ZQ_SQL_ASCII, "\xde\n", {{}, {}, 1}},
        {ZQ_JOHAB, ZQ_SQL_ASCII, "1\tx\xdb\x5c\n2\t\xdb\x5c\x5c\n", {{5, 11}, {}, -1}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.data));
        LineReading got = readLines(c.client, c.server, c.data);
        EXPECT_EQ(got.ends, c.expected.ends);
        EXPECT_EQ(got.markers, c.expected.markers);
        EXPECT_EQ(got.invalid, c.expected.invalid);
    }
}
