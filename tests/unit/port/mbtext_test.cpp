/*
 * Client text by characters (port/zq_mbtext.h): which bytes are valid
 * characters of each encoding, and the escaping for single-quoted
 * literals that keeps every character whole.
 */
#include <gtest/gtest.h>

#include <string>

#include "port/zq_encnames.h"
#include "port/zq_mbtext.h"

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
    EXPECT_STREQ(msg, "invalid byte sequence for encoding \"SJIS\": 0x83 0x27");
    zq_mb_invalid_message(ZQ_GB18030, "\x81\x30", 2, msg);
    EXPECT_STREQ(msg, "invalid byte sequence for encoding \"GB18030\": 0x81 0x30");
}

TEST(MbText, EncodingsWhoseCharactersHoldAsciiBytes)
{
    for (int e = 0; e < ZQ_NUM_ENCODINGS; e++) {
        bool expected = e == ZQ_JOHAB || e == ZQ_SJIS || e == ZQ_BIG5 || e == ZQ_GBK ||
                        e == ZQ_UHC || e == ZQ_GB18030;
        EXPECT_EQ(zq_mb_embeds_ascii(e), expected) << zq_encoding_to_char(e);
        EXPECT_EQ(zq_mb_client_only(e), expected && e != ZQ_JOHAB) << zq_encoding_to_char(e);
    }
}

/* COPY data goes by characters where a character's later bytes may be
 * ASCII and the server reads it so: always in the client-only encodings,
 * in JOHAB where it is converted.  Data read so in JOHAB may be what
 * servers wrote byte by byte. */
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
        {ZQ_JOHAB, ZQ_SQL_ASCII, false, false},
        {ZQ_JOHAB, -1, false, false},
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
