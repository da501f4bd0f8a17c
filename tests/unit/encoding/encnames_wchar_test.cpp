// Encoding names and per-encoding character rules.
#include <string>
#include <vector>

#include "server/foundation/mbutils.h"
#include "tests/support/zq_test.h"
#include "tests/unit/encoding/encoding_test_util.h"

// Names match whatever their case, spaces, dashes or underscores: "Latin-1" and "LATIN1" both give
// 8, as "iso_8859_1" and "ISO 8859-1" do. The client and server columns differ where an encoding
// may be spoken by a client but not stored: SJIS is 30 for a client and -1 for a server. A name
// made of punctuation alone has nothing left to look up and gives -1, like an unknown one.
TEST(EncodingNames, AliasLookup)
{
    struct {
        const char *name;
        int client;
        int server;
    } cases[] = {
        {"Latin-1", 8, 8}, {"LATIN1", 8, 8},      {"iso_8859_1", 8, 8},     {"ISO 8859-1", 8, 8},
        {"unicode", 6, 6}, {"UTF-8", 6, 6},       {"Windows-1251", 23, 23}, {"win", 23, 23},
        {"SJIS", 30, -1},  {"Shift_JIS", 30, -1}, {"GB18030", 34, -1},      {"UTF16", -1, -1},
        {"", -1, -1},      {"-_- ..", -1, -1},    {"koi8-r", 22, 22},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(zq_valid_client_encoding(c.name), c.client) << c.name;
        EXPECT_EQ(zq_valid_server_encoding(c.name), c.server) << c.name;
    }
    // A null name is answered with -1, the same as an unknown name, instead of raising an error.
    EXPECT_EQ(zq_char_to_encoding(nullptr), -1);
}

TEST(EncodingNames, TooLongNameFailsBeforeLookup)
{
    // The limit lies between 63 and 64 characters. At 64 the call raises an error; at 63 the name
    // is looked up, and since no encoding is called that, the result is a null pointer.
    std::string name(64, 'a');
    EXPECT_ZQ_ERROR(zq_char_to_encname_struct(name.c_str()), ERRCODE_NAME_TOO_LONG,
                    "encoding name too long");
    std::string ok(63, 'a');
    EXPECT_EQ(zq_char_to_encname_struct(ok.c_str()), nullptr);
}

TEST(EncodingNames, TablesAreConsistent)
{
    // This one is an ASSERT because the size is used as an index on the next line. The size leaves
    // out the closing entry, which sits at that index and has a null name.
    ASSERT_EQ(zq_encname_tbl_sz, 70u);
    EXPECT_EQ(zq_encname_tbl[zq_encname_tbl_sz].name, nullptr);
    // Each name must be strictly below the next by strcmp, so the check refuses duplicates as well
    // as disorder. A binary search over the names depends on this order.
    for (unsigned i = 1; i < zq_encname_tbl_sz; i++)
        EXPECT_LT(strcmp(zq_encname_tbl[i - 1].name, zq_encname_tbl[i].name), 0)
            << zq_encname_tbl[i].name;
    // Every canonical name, cleaned, is itself an alias of its id.
    for (int id = 0; id < ZQ_NUM_ENCODINGS; id++) {
        // The table is indexed by encoding id, so an entry out of place would give one encoding
        // the name of another.
        EXPECT_EQ(zq_enc2name_tbl[id].encoding, id);
        EXPECT_EQ(zq_char_to_encoding(zq_enc2name_tbl[id].name), id) << zq_enc2name_tbl[id].name;
    }
    // An id without an encoding yields an empty string, not a null pointer; EXPECT_STREQ tells the
    // two apart.
    EXPECT_STREQ(zq_encoding_to_char(35), "");
    EXPECT_STREQ(zq_encoding_to_char(-1), "");
    EXPECT_STREQ(zq_encoding_to_char(6), "UTF8");
}

// Each case holds one would-be character, and its whole size is passed as the length. The pairs
// sit at the edges of what is legal: F4 8F BF BF is U+10FFFF, the last code point, while F4 90 80
// 80 would be 0x110000. ED A0 80 would decode to U+D800, the first surrogate.
TEST(Utf8, Legality)
{
    struct {
        std::string s;
        bool legal;
    } cases[] = {
        {bytes({0x41}), true},
        {bytes({0xC3, 0xA9}), true},
        {bytes({0xE2, 0x82, 0xAC}), true},
        {bytes({0xF0, 0x9F, 0x98, 0x80}), true},
        {bytes({0xF4, 0x8F, 0xBF, 0xBF}), true},
        {bytes({0xC0, 0x80}), false},             // overlong
        {bytes({0xC1, 0xBF}), false},             // overlong
        {bytes({0xE0, 0x80, 0x80}), false},       // overlong
        {bytes({0xED, 0xA0, 0x80}), false},       // surrogate
        {bytes({0xF0, 0x80, 0x80, 0x80}), false}, // overlong
        {bytes({0xF4, 0x90, 0x80, 0x80}), false}, // above U+10FFFF
        {bytes({0xF5, 0x80, 0x80, 0x80}), false},
        {bytes({0x80}), false}, // lone continuation
        {bytes({0xE2, 0x82, 0x41}), false},
        {bytes({0xF8, 0x88, 0x80, 0x80, 0x80}), false}, // five bytes
    };
    // The first byte passes through unsigned char before it is widened, or 0xC3 would print
    // sign-extended where char is signed. The size is streamed ahead of std::hex and so stays
    // decimal.
    for (const auto &c : cases)
        EXPECT_EQ(zq_utf8_islegal((const unsigned char *)c.s.data(), (int)c.s.size()), c.legal)
            << "case of " << c.s.size() << " bytes starting " << std::hex
            << (unsigned)(unsigned char)c.s[0];
}

// Neither function is told how many bytes there are, so the answer comes from the bytes at the
// pointer. The first is usually enough (in EUC_JP 8E means two bytes, 8F three), but GB18030 needs
// the second: 81 30 opens a four-byte character, 81 40 is complete in two. Width is counted in
// columns, apart from length: EUC_JP's 8E A1 is two bytes in one column.
TEST(EncodingRules, LengthsAndWidths)
{
    struct {
        int enc;
        std::string s;
        int len;
        int width;
    } cases[] = {
        {ZQ_EUC_JP, bytes({0x8E, 0xA1}), 2, 1},
        {ZQ_EUC_JP, bytes({0xA4, 0xA2}), 2, 2},
        {ZQ_EUC_JP, bytes({0x8F, 0xA1, 0xA1}), 3, 2},
        {ZQ_EUC_TW, bytes({0x8E, 0xA1, 0xA1, 0xA1}), 4, 2},
        // JOHAB has no single shifts: 8F 61 is one Hangul syllable.
        {ZQ_JOHAB, bytes({0x8F, 0x61}), 2, 2},
        {ZQ_JOHAB, bytes({0x8E, 0x61}), 2, 2},
        {ZQ_EUC_KR, bytes({0x8F, 0xA1, 0xA1}), 3, 2},
        {ZQ_SJIS, bytes({0xB1}), 1, 1},
        {ZQ_SJIS, bytes({0x82, 0xA0}), 2, 2},
        {ZQ_GB18030, bytes({0x81, 0x30, 0x81, 0x30}), 4, 2},
        {ZQ_GB18030, bytes({0x81, 0x40}), 2, 2},
        {ZQ_MULE_INTERNAL, bytes({0x81, 0xE9}), 2, 1},
        {ZQ_MULE_INTERNAL, bytes({0x92, 0xA4, 0xA2}), 3, 1},
        {ZQ_MULE_INTERNAL, bytes({0x9C, 0xA1, 0xA1, 0xA1}), 4, 1},
        {ZQ_UTF8, bytes({0xF0, 0x9F, 0x98, 0x80}), 4, 1},
        {ZQ_UTF8, bytes({0xFE}), 1, 1},
        {ZQ_LATIN1, bytes({0xE9}), 1, 1},
        {99, bytes({0xE9, 0xE9}), 1, 1}, // unknown id: SQL_ASCII's rule
    };
    for (const auto &c : cases) {
        EXPECT_EQ(zq_encoding_mblen(c.enc, c.s.c_str()), c.len) << c.enc;
        EXPECT_EQ(zq_encoding_dsplen(c.enc, c.s.c_str()), c.width) << c.enc;
    }
}

// UTF-8 is decoded to code points: E2 82 AC gives 2<<12 | 2<<6 | 0x2C = 0x20AC. The EUC encodings
// and JOHAB pack the bytes, first one highest, so 8F A1 A2 becomes 0x8FA1A2. Malformed input still
// converts: a C3 with nothing after it stands for itself, and F0 cut to three bytes gives 0x1F<<6
// | 0x18 = 0x7D8.
TEST(EncodingRules, WideCharacters)
{
    struct {
        int enc;
        std::string s;
        std::vector<zq_wchar> wide;
    } cases[] = {
        {ZQ_UTF8, bytes({0xE2, 0x82, 0xAC}), {0x20AC}},
        {ZQ_UTF8, bytes({0xC3}), {0xC3}},
        {ZQ_UTF8, bytes({0x61, 0xF0, 0x9F, 0x98, 0x80, 0x62}), {0x61, 0x1F600, 0x62}},
        {ZQ_UTF8, bytes({0xC3, 0xA9, 0x41}), {0xE9, 0x41}},
        // Other leads of 0xE0 or more take the 3-byte form.
        {ZQ_UTF8, bytes({0xF8, 0x88, 0x80, 0x41}), {0x8200, 0x41}},
        {ZQ_UTF8, bytes({0xF0, 0x9F, 0x98}), {0x7D8}},
        {ZQ_EUC_JP, bytes({0x8E, 0xA1, 0xA4, 0xA2, 0x41}), {0x8EA1, 0xA4A2, 0x41}},
        {ZQ_EUC_JP, bytes({0x8F, 0xA1, 0xA2}), {0x8FA1A2}},
        {ZQ_JOHAB, bytes({0x8F, 0x61, 0x41, 0xD9, 0x37}), {0x8F61, 0x41, 0xD937}},
        {ZQ_MULE_INTERNAL,
         bytes({0x81, 0xE9, 0x9A, 0xA1, 0xA2}),
         {0x810000 | 0xE9, 0xA10000 | 0xA2}},
        {ZQ_LATIN1, bytes({0xE9, 0x41}), {0xE9, 0x41}},
    };
    for (const auto &c : cases) {
        // The conversion takes no encoding argument and follows the database encoding, so each
        // case sets its own and the scope puts the old one back.
        DatabaseEncodingScope scope(c.enc);
        // No case yields more wide characters than it has bytes, so one extra element leaves room
        // for the terminator. The 0xFFFF fill proves that the zero checked at out[n] was written
        // by the call.
        std::vector<zq_wchar> out(c.s.size() + 1, 0xFFFF);
        int n = zq_mb2wchar_with_len(c.s.data(), out.data(), (int)c.s.size());
        // A wrong count must stop the test here, since the checks below index both arrays by it.
        ASSERT_EQ(n, (int)c.wide.size()) << c.enc;
        for (size_t i = 0; i < c.wide.size(); i++)
            EXPECT_EQ(out[i], c.wide[i]) << c.enc << " at " << i;
        EXPECT_EQ(out[n], 0u);
    }
}

TEST(DatabaseEncoding, StringMeasures)
{
    {
        DatabaseEncodingScope scope(ZQ_UTF8);
        std::string s = bytes({0x41, 0xC3, 0xA9, 0x42});
        // The last argument is a limit in bytes, and a character is kept whole or dropped. With
        // limit 2, A takes one byte and the next character would end at 3, so the answer is 1;
        // limit 3 just fits it.
        EXPECT_EQ(zq_mbcliplen(s.c_str(), 4, 2), 1);
        EXPECT_EQ(zq_mbcliplen(s.c_str(), 4, 3), 3);
        EXPECT_EQ(zq_mbcliplen(s.c_str(), 2, 4), 1); // character would pass the length
        // Here the limit counts characters but the result is still in bytes: two characters are 1
        // + 2 = 3 bytes.
        EXPECT_EQ(zq_mbcharcliplen(s.c_str(), 4, 2), 3);
        EXPECT_EQ(zq_mbstrlen(s.c_str()), 3);
        EXPECT_EQ(zq_mbstrlen_with_len(s.c_str(), 2), 2); // a cut character counts
        EXPECT_EQ(zq_mbstrlen_with_len(s.c_str(), 0), 0);
        // A NUL inside a character ends the count there.
        std::string nul = bytes({0xC3, 0x00, 0x41});
        EXPECT_EQ(zq_mbstrlen_with_len(nul.data(), 3), 1);
    }
    {
        DatabaseEncodingScope scope(ZQ_EUC_JP);
        std::string s = bytes({0xA4, 0xA2, 0x41});
        EXPECT_EQ(zq_mbstrlen(s.c_str()), 2);
        // A lead byte right before the terminator: counted, not stepped over.
        const char cut[] = "A\xA4\0\xA4\xA2";
        // Stepping two bytes from the lone A4 would jump the terminator and go on to count the A4
        // A2 behind it, giving 3.
        EXPECT_EQ(zq_mbstrlen(cut), 2);
    }
    {
        DatabaseEncodingScope scope(ZQ_LATIN1);
        const char s[] = "ab\0cd";
        EXPECT_EQ(zq_mbcliplen(s, 5, 4), 2); // stops at the NUL
        // Unlike the clipping call above, this count runs through the NUL in a single-byte
        // encoding and returns the given length.
        EXPECT_EQ(zq_mbstrlen_with_len(s, 5), 5);
        EXPECT_EQ(zq_database_encoding_max_length(), 1);
    }
}

// The last argument of zq_verifymbstr chooses how bad text is reported: true makes it return
// false, false makes it raise an error. The message quotes the bytes of the first bad character,
// as far as the text holds them.
TEST(DatabaseEncoding, Validation)
{
    {
        DatabaseEncodingScope scope(ZQ_UTF8);
        std::string good = bytes({0x41, 0xC3, 0xA9});
        EXPECT_TRUE(zq_verifymbstr(good.data(), (int)good.size(), false));
        std::string cut = bytes({0x41, 0xC3});
        EXPECT_FALSE(zq_verifymbstr(cut.data(), (int)cut.size(), true));
        EXPECT_ZQ_ERROR(zq_verifymbstr(cut.data(), (int)cut.size(), false),
                        ERRCODE_CHARACTER_NOT_IN_REPERTOIRE,
                        "invalid byte sequence for encoding \"UTF8\": 0xc3");
        // The lead byte announces three bytes and all are present, so all three are quoted, while
        // the cut text above could show just its c3.
        std::string surrogate = bytes({0xED, 0xA0, 0x80});
        EXPECT_ZQ_ERROR(zq_verifymbstr(surrogate.data(), 3, false),
                        ERRCODE_CHARACTER_NOT_IN_REPERTOIRE,
                        "invalid byte sequence for encoding \"UTF8\": 0xeda080");
    }
    {
        DatabaseEncodingScope scope(ZQ_EUC_JP);
        std::string bad = bytes({0xA4, 0x41});
        EXPECT_ZQ_ERROR(zq_verifymbstr(bad.data(), 2, false), ERRCODE_CHARACTER_NOT_IN_REPERTOIRE,
                        "invalid byte sequence for encoding \"EUC_JP\": 0xa441");
        // 8F opens a three-byte character and the text ends after two, so the sequence fails
        // although both bytes are in range.
        std::string cut = bytes({0x8F, 0xA1});
        EXPECT_ZQ_ERROR(zq_verifymbstr(cut.data(), 2, false), ERRCODE_CHARACTER_NOT_IN_REPERTOIRE,
                        "invalid byte sequence for encoding \"EUC_JP\": 0x8fa1");
    }
    {
        // JOHAB's second bytes may lack the high bit (88 61 is a syllable,
        // D9 37 a symbol), but go no lower than 0x31.
        DatabaseEncodingScope scope(ZQ_JOHAB);
        std::string good = bytes({0x88, 0x61, 0x41, 0x8F, 0x61, 0xD9, 0x37});
        EXPECT_TRUE(zq_verifymbstr(good.data(), (int)good.size(), false));
        std::string bad = bytes({0x88, 0x20});
        EXPECT_ZQ_ERROR(zq_verifymbstr(bad.data(), 2, false), ERRCODE_CHARACTER_NOT_IN_REPERTOIRE,
                        "invalid byte sequence for encoding \"JOHAB\": 0x8820");
    }
    {
        DatabaseEncodingScope scope(ZQ_LATIN1);
        std::string any = bytes({0xFF, 0x80});
        EXPECT_TRUE(zq_verifymbstr(any.data(), 2, false));
    }
    // A NUL byte within the length is invalid in every encoding (it would
    // cut the text short, and hide what follows from the check).
    struct {
        int enc;
        const char *message;
    } nul_cases[] = {
        {ZQ_UTF8, "invalid byte sequence for encoding \"UTF8\": 0x00"},
        {ZQ_EUC_JP, "invalid byte sequence for encoding \"EUC_JP\": 0x00"},
        {ZQ_LATIN1, "invalid byte sequence for encoding \"LATIN1\": 0x00"},
        {ZQ_SQL_ASCII, "invalid byte sequence for encoding \"SQL_ASCII\": 0x00"},
    };
    for (const auto &c : nul_cases) {
        DatabaseEncodingScope scope(c.enc);
        // FF FE after the NUL is not valid UTF-8 either, yet the message must name 0x00, the first
        // bad byte. Passing length 1 shows that bytes beyond the length are not judged.
        std::string nul = bytes({0x41, 0x00, 0xFF, 0xFE});
        EXPECT_FALSE(zq_verifymbstr(nul.data(), 4, true)) << c.enc;
        EXPECT_ZQ_ERROR(zq_verifymbstr(nul.data(), 4, false), ERRCODE_CHARACTER_NOT_IN_REPERTOIRE,
                        c.message);
        EXPECT_TRUE(zq_verifymbstr(nul.data(), 1, false)) << c.enc; // before it
    }
}

TEST(DatabaseEncoding, SetDatabaseEncodingRefusesClientOnly)
{
    // SJIS has a client id but a server id of -1 in AliasLookup, so it cannot become the database
    // encoding.
    EXPECT_ZQ_ERROR(SetDatabaseEncoding(ZQ_SJIS), ERRCODE_INTERNAL_ERROR,
                    "invalid database encoding");
}

TEST(WideStrings, Comparisons)
{
    const zq_wchar a[] = {0x61, 0x20AC, 0};
    const zq_wchar b[] = {0x61, 0x20AD, 0};
    EXPECT_EQ(zq_wchar_strlen(a), 2u);
    // The strings differ in their second element, so a limit of 2 sees the difference and a limit
    // of 1 does not.
    EXPECT_LT(zq_wchar_strncmp(a, b, 2), 0);
    EXPECT_EQ(zq_wchar_strncmp(a, b, 1), 0);
    const zq_wchar ab[] = {'a', 'b', 0};
    EXPECT_EQ(zq_char_and_wchar_strcmp("ab", ab), 0);
    // The limit of 5 exceeds both strings, so the comparison has to stop at the terminators.
    EXPECT_EQ(zq_char_and_wchar_strncmp("ab", ab, 5), 0);
    const zq_wchar e9[] = {0xE9, 0};
    EXPECT_NE(zq_char_and_wchar_strcmp("\xE9", e9), 0); // high-bit byte never equal
}
