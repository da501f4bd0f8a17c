/*
 * encode/decode in hex, base64 and escape form (names case-insensitive,
 * the errors of each decoder), and to_ascii transliteration.
 */
#include "server/foundation/errcodes.h"
#include "server/types/name.h"
#include "tests/support/zq_test.h"
#include "tests/unit/types/text_test_util.h"

namespace
{

std::string encode(const std::string &bytes, const char *format)
{
    return vl_bytes(call(F_BINARY_ENCODE, vl(bytes), vl(format)));
}

std::string decode(const std::string &text, const char *format)
{
    return vl_bytes(call(F_BINARY_DECODE, vl(text), vl(format)));
}

std::string all_bytes()
{
    std::string all;
    for (int i = 0; i < 256; i++)
        all.push_back((char)i);
    return all;
}

} // namespace

TEST(Encode, RoundTripsInEveryFormat)
{
    for (const char *format : {"hex", "HEX", "base64", "Base64", "escape"}) {
        SCOPED_TRACE(format);
        // The explicit length keeps the zero byte, which a plain literal would lose. In base64, 57
        // bytes fill one line exactly, while 200 make three full lines and 29 bytes more, which
        // end in one "=".
        for (const std::string &bytes : {std::string(), std::string("\0", 1), all_bytes(),
                                         std::string(57, 'q'), std::string(200, '\xfe')})
            EXPECT_EQ(decode(encode(bytes, format), format), bytes);
    }
    EXPECT_ZQ_ERROR(encode("a", "base32"), ERRCODE_INVALID_PARAMETER_VALUE,
                    "unrecognized encoding: \"base32\"");
    EXPECT_ZQ_ERROR(decode("a", "rot13"), ERRCODE_INVALID_PARAMETER_VALUE,
                    "unrecognized encoding: \"rot13\"");
}

TEST(Encode, Hex)
{
    EXPECT_EQ(encode(std::string("\x00\xab", 2), "hex"), "00ab");
    // Blanks, tabs and line ends are skipped between pairs of digits, and upper case is accepted
    // although encode writes lower case.
    struct {
        std::string in, bytes;
    } ok[] = {
        {"00 AB", std::string("\x00\xab", 2)},
        {"\t0a\r\n", "\n"},
        {"", ""},
    };
    for (auto &c : ok)
        EXPECT_EQ(decode(c.in, "hex"), c.bytes) << c.in;

    // The blank that is skipped between pairs is an error inside one: in "a b" it stands where the
    // second digit of the first pair should be. "abc" has one full pair and then a single digit.
    struct {
        const char *in, *message;
    } bad[] = {
        {"a b", "invalid hexadecimal digit: \" \""},
        {"abc", "invalid hexadecimal data: odd number of digits"},
        {"0g", "invalid hexadecimal digit: \"g\""},
        {"a", "invalid hexadecimal data: odd number of digits"},
    };
    for (auto &c : bad) {
        SCOPED_TRACE(c.in);
        EXPECT_ZQ_ERROR(decode(c.in, "hex"), ERRCODE_INVALID_PARAMETER_VALUE, c.message);
    }
}

TEST(Encode, Base64)
{
    // Three bytes become four characters. One byte left over gives two characters and "==", two
    // give three and "=".
    struct {
        std::string bytes, text;
    } cases[] = {
        {std::string("\0", 1), "AA=="},
        {"ab", "YWI="},
        {"abc", "YWJj"},
        {"", ""},
    };
    for (auto &c : cases) {
        EXPECT_EQ(encode(c.bytes, "base64"), c.text);
        EXPECT_EQ(decode(c.text, "base64"), c.bytes);
    }

    /* Lines of 76 characters: 57 bytes fill exactly one. */
    std::string e57 = encode(std::string(57, 'x'), "base64");
    // 57 / 3 * 4 = 76 characters and the line break make 77. The 58th byte adds a padded group of
    // four, so 76 + 1 + 4 = 81, and no line break follows the short last line.
    EXPECT_EQ(e57.size(), 77u);
    EXPECT_EQ(e57.substr(76), "\n");
    EXPECT_EQ(e57.find('='), std::string::npos);
    std::string e58 = encode(std::string(58, 'x'), "base64");
    EXPECT_EQ(e58.size(), 81u);
    EXPECT_EQ(e58[76], '\n');
    EXPECT_EQ(e58.substr(77), "eA==");
    EXPECT_EQ(decode(e58, "base64"), std::string(58, 'x'));
    EXPECT_EQ(decode("YW\nJj", "base64"), "abc");

    // "=" is refused as the first or second character of a group, and AAA stops before its group
    // is full. Bytes above 127 must be refused as symbols just like "*".
    struct {
        const char *in, *message;
    } bad[] = {
        {"A===", "unexpected \"=\""},
        {"=AAA", "unexpected \"=\""},
        {"AAA", "invalid end sequence"},
        {"AA*A", "invalid symbol"},
        {"AA\xc3\xa9", "invalid symbol"},
    };
    for (auto &c : bad) {
        SCOPED_TRACE(c.in);
        EXPECT_ZQ_ERROR(decode(c.in, "base64"), ERRCODE_INVALID_PARAMETER_VALUE, c.message);
    }
}

TEST(Encode, Escape)
{
    // The zero byte becomes a backslash and three octal digits, the backslash is doubled, and the
    // last two bytes pass unchanged: 4 + 2 + 1 + 1 = 8.
    EXPECT_EQ(encode(std::string("\x00\x5c\xff\x01", 4), "escape"),
              std::string("\\000\\\\\xff\x01", 8));
    EXPECT_EQ(decode("\\000\\\\\\101x", "escape"), std::string("\0\\Ax", 4));
    // Each text goes wrong after its backslash: nothing follows, two digits stand in place of
    // three, octal 400 is 256 and fits no byte, or a letter follows.
    for (const char *in : {"abc\\", "\\12", "\\400", "\\x"}) {
        SCOPED_TRACE(in);
        EXPECT_ZQ_ERROR(decode(in, "escape"), ERRCODE_INVALID_TEXT_REPRESENTATION,
                        "invalid input syntax for type bytea");
    }
}

TEST(ToAscii, Transliteration)
{
    // Each input byte gives one output byte, so \xdf becomes a single B. Where the tables begin
    // differs: \x9f is still a blank in LATIN1, while WIN1250 already maps \x8a to S.
    struct {
        int encoding;
        std::string in, want;
    } cases[] = {
        {ZQ_LATIN1, "\xc4\xe9\xdf", "AeB"},
        {ZQ_LATIN1, "\x9f\xa0", "  "}, /* below the table: a blank */
        {ZQ_LATIN1, "plain 7-bit \x7f", "plain 7-bit \x7f"},
        {ZQ_LATIN1, "\xd7\xf7\xff", "x/y"},
        {ZQ_LATIN2, "\xa1\xb1\xc8\xe8\xff", "AaCc."},
        {ZQ_LATIN9, "\xa4\xbc\xbd\xbe", " EeY"},
        {ZQ_WIN1250, "\x80\x8a\x9a\xb9\xff", " Ssa "},
    };
    for (auto &c : cases) {
        EXPECT_EQ(vl_bytes(call(F_TO_ASCII_ENC, vl(c.in), Int32GetDatum(c.encoding))), c.want)
            << c.encoding;
        NameData name;
        namestrcpy(&name, zq_encoding_to_char(c.encoding));
        EXPECT_EQ(vl_bytes(call(F_TO_ASCII_ENCNAME, vl(c.in), PointerGetDatum(&name))), c.want);
    }
    {
        DatabaseEncoding latin1(ZQ_LATIN1);
        EXPECT_EQ(vl_bytes(call(F_TO_ASCII_DEFAULT, vl("caf\xe9"))), "cafe");
    }

    // UTF8 is a known name without a conversion, so the message quotes it. An unknown name and the
    // number -1 leave the name empty, hence the two blanks in a row in those messages.
    NameData utf8, unknown;
    namestrcpy(&utf8, "UTF8");
    namestrcpy(&unknown, "no_such_encoding");
    EXPECT_ZQ_ERROR(call(F_TO_ASCII_ENCNAME, vl("x"), PointerGetDatum(&utf8)),
                    ERRCODE_FEATURE_NOT_SUPPORTED,
                    "encoding conversion from UTF8 to ASCII not supported");
    EXPECT_ZQ_ERROR(call(F_TO_ASCII_ENCNAME, vl("x"), PointerGetDatum(&unknown)),
                    ERRCODE_FEATURE_NOT_SUPPORTED,
                    "encoding conversion from  to ASCII not supported");
    EXPECT_ZQ_ERROR(call(F_TO_ASCII_ENC, vl("x"), Int32GetDatum(-1)), ERRCODE_FEATURE_NOT_SUPPORTED,
                    "encoding conversion from  to ASCII not supported");
}
