/*
 * String functions: case mapping (bytes in the C locale, wide characters
 * under a UTF-8 locale in a fresh process), padding, trimming (bytes and
 * multibyte characters), translate, ascii and chr, repeat, and quoting.
 */
#include <clocale>
#include <cstdlib>

#include "server/foundation/errcodes.h"
#include "server/types/zq_locale.h"
#include "tests/support/zq_test.h"
#include "tests/unit/types/text_test_util.h"

namespace
{

// Passes one text argument to the function with OID fn and hands the result back as a std::string.
// Both conversions go by length rather than by terminator, so high bytes and zero bytes arrive
// unchanged.
std::string str1(Oid fn, const std::string &a)
{
    return vl_bytes(call(fn, vl(a)));
}

std::string str2(Oid fn, const std::string &a, const std::string &b)
{
    return vl_bytes(call(fn, vl(a), vl(b)));
}

// Argument order is the string, the target length, then the fill. The length travels as an int4
// Datum, so negative values and INT32_MAX reach the function as they are.
std::string pad(Oid fn, const std::string &s, int32 len, const std::string &fill)
{
    return vl_bytes(call(fn, vl(s), Int32GetDatum(len), vl(fill)));
}

} // namespace

TEST(StringFuncs, CaseMappingByBytes)
{
    // The expected values below hold only under the C character locale, so a wrong environment
    // stops the test here instead of producing a row of confusing mismatches.
    ASSERT_TRUE(lc_ctype_is_c());
    struct {
        std::string in, lower, upper, initcap;
    } cases[] = {
        {"ABC", "abc", "ABC", "Abc"},
        {"hello wORLD 2nd", "hello world 2nd", "HELLO WORLD 2ND", "Hello World 2nd"},
        {"", "", "", ""},
        {"x-y_z", "x-y_z", "X-Y_Z", "X-Y_Z"},
        /* the C locale changes only ASCII letters */
        {"\xc3\xa9t\xc3\xa9", "\xc3\xa9t\xc3\xa9", "\xc3\xa9T\xc3\xa9", "\xc3\xa9T\xc3\xa9"},
    };
    for (auto &c : cases) {
        EXPECT_EQ(str1(F_LOWER, c.in), c.lower) << c.in;
        EXPECT_EQ(str1(F_UPPER, c.in), c.upper) << c.in;
        // A word runs over letters and digits, so "2nd" keeps its small n, while '-' and '_' each
        // end a word and "x-y_z" becomes "X-Y_Z". In the accented case neither byte of the first
        // character counts as a letter in the C locale, so the t after it starts a word and is
        // capitalized.
        EXPECT_EQ(str1(F_INITCAP, c.in), c.initcap) << c.in;
    }
    /* Even in a UTF-8 database the C locale maps bytes. */
    DatabaseEncoding utf8(ZQ_UTF8);
    EXPECT_EQ(str1(F_UPPER, "\xc3\xa9t\xc3\xa9"), "\xc3\xa9T\xc3\xa9");
}

/* Under a UTF-8 character locale a UTF-8 database maps through wide
 * characters, accented letters included.  Runs in a re-executed child so
 * that the locale test is made there afresh. */
TEST(StringFuncsDeathTest, CaseMappingByWideCharacters)
{
    // The "fast" style merely forks, and the child would inherit any locale answer already held in
    // the parent's memory.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Failed expectations inside the child would not reach the parent, so each step exits with its
    // own status, 3 to 7, and the reported status tells which step went wrong.
    auto body = [] {
        // The locale has to be in place before lc_ctype_is_c() is asked in this process. If
        // C.UTF-8 is not installed the child ends with 3 and the test fails; it is not skipped.
        if (setlocale(LC_CTYPE, "C.UTF-8") == nullptr)
            exit(3);
        DatabaseEncoding utf8(ZQ_UTF8);
        if (lc_ctype_is_c())
            exit(4);
        // The small and capital accented letters differ only in their second byte, 0xa9 against
        // 0x89. Byte-wise mapping would leave both bytes alone, so this result shows that the
        // wide-character path ran.
        if (str1(F_UPPER, "\xc3\xa9t\xc3\xa9") != "\xc3\x89T\xc3\x89")
            exit(5);
        if (str1(F_LOWER, "\xc3\x89T\xc3\x89") != "\xc3\xa9t\xc3\xa9")
            exit(6);
        /* an accented letter continues a word */
        if (str1(F_INITCAP, "\xc3\xa9L\xc3\x89ve x") != "\xc3\x89l\xc3\xa9ve X")
            exit(7);
        // A body that simply returned would count as a failure to die, so success needs an
        // explicit exit as well.
        exit(0);
    };
    EXPECT_EXIT(body(), testing::ExitedWithCode(0), "");
}

TEST(StringFuncs, Padding)
{
    // The fill repeats from its own first character until the length is reached: "hi" to 5 needs
    // three characters, giving "xyx" on either side. A string longer than the target loses its
    // tail in both functions, so lpad of "hello" to 2 is "he", not "lo".
    struct {
        Oid fn;
        std::string s;
        int32 len;
        std::string fill, want;
    } cases[] = {
        {F_LPAD, "hi", 5, "xy", "xyxhi"}, {F_RPAD, "hi", 5, "xy", "hixyx"},
        {F_LPAD, "hello", 2, "x", "he"},  {F_RPAD, "hello", 2, "x", "he"},
        {F_LPAD, "hi", 5, "", "hi"},      {F_LPAD, "hi", -1, "x", ""},
        {F_RPAD, "", 3, "ab", "aba"},     {F_LPAD, "hi", 2, "x", "hi"},
    };
    for (auto &c : cases)
        EXPECT_EQ(pad(c.fn, c.s, c.len, c.fill), c.want) << c.s << " " << c.len << " " << c.fill;

    DatabaseEncoding utf8(ZQ_UTF8);
    // The target of 3 counts characters: one two-byte letter plus two three-byte fills makes 8
    // bytes.
    EXPECT_EQ(pad(F_LPAD, "\xc3\xa9", 3, "\xe2\x82\xac"), "\xe2\x82\xac\xe2\x82\xac\xc3\xa9");
    // Cutting to 2 keeps two whole characters, which are 4 bytes; a cut by bytes would keep only
    // the first.
    EXPECT_EQ(pad(F_RPAD, "\xc3\xa9\xc3\xa8x", 2, "-"), "\xc3\xa9\xc3\xa8");
    /* length x 4 bytes per character passes the largest value */
    EXPECT_ZQ_ERROR(pad(F_LPAD, "a", INT32_MAX, "b"), ERRCODE_PROGRAM_LIMIT_EXCEEDED,
                    "requested length too large");
}

TEST(StringFuncs, Trimming)
{
    // The second argument is an unordered set of characters, not a prefix or suffix. Trimming
    // "abcba" on the left with "ba" removes a, then b, and stops at c, leaving "cba".
    struct {
        Oid fn;
        std::string s, set, want;
    } cases[] = {
        {F_BTRIM, "xxaxx", "x", "a"},   {F_LTRIM, "xxaxx", "x", "axx"},
        {F_RTRIM, "xxaxx", "x", "xxa"}, {F_BTRIM, "abc", "", "abc"},
        {F_BTRIM, "aaa", "a", ""},      {F_BTRIM, "", "a", ""},
        {F_LTRIM, "abcba", "ba", "cba"}, {F_RTRIM, "abcba", "ab", "abc"},
    };
    for (auto &c : cases)
        EXPECT_EQ(str2(c.fn, c.s, c.set), c.want) << c.s << " " << c.set;
    // The one-argument forms strip spaces from the ends only; the space between a and b stays.
    EXPECT_EQ(str1(F_BTRIM1, "  a b  "), "a b");
    EXPECT_EQ(str1(F_LTRIM1, "  a b  "), "a b  ");
    EXPECT_EQ(str1(F_RTRIM1, "  a b  "), "  a b");

    /* Whole characters: a set character is never matched against part of
     * a string character. */
    DatabaseEncoding utf8(ZQ_UTF8);
    EXPECT_EQ(str2(F_BTRIM, "\xc3\xa9x\xc3\xa9", "\xc3\xa9"), "x");
    EXPECT_EQ(str2(F_BTRIM, "\xc3\xa9x\xc3\xa8", "\xc3\xa8\xc3\xa9"), "x");
    // The two letters are c3 a9 and c3 a8 and share their first byte. Trimming byte by byte would
    // remove that c3 and leave a broken character, so the string must come back whole.
    EXPECT_EQ(str2(F_LTRIM, "\xc3\xa9x", "\xc3\xa8"), "\xc3\xa9x");
    EXPECT_EQ(str2(F_BTRIM, "\xc3\xa9\xc3\xa9", "\xc3\xa9"), "");
}

TEST(StringFuncs, Translate)
{
    // Characters of from and to pair up by position. With "143" and "ax", 1 becomes a and 4
    // becomes x, while 2 and 5 are not listed and stay. In the last case each character is mapped
    // once, from the input and not from earlier output.
    struct {
        std::string s, from, to, want;
    } cases[] = {
        {"12345", "143", "ax", "a2x5"}, /* 3 has no counterpart: deleted */
        {"", "a", "b", ""},
        {"abc", "", "x", "abc"},
        {"aaa", "a", "", ""},
        {"abcabc", "cba", "CBA", "ABCABC"},
    };
    for (auto &c : cases)
        EXPECT_EQ(vl_bytes(call(F_TRANSLATE, vl(c.s), vl(c.from), vl(c.to))), c.want) << c.s;

    /* Every one-byte character may become a three-byte one. */
    DatabaseEncoding utf8(ZQ_UTF8);
    // 1000 input bytes grow to 3000, so a result buffer sized by the input length would be
    // overrun.
    std::string want;
    for (int i = 0; i < 1000; i++)
        want += "\xe2\x82\xac";
    EXPECT_EQ(vl_bytes(call(F_TRANSLATE, vl(std::string(1000, 'e')), vl("e"), vl("\xe2\x82\xac"))),
              want);
    // The first letter is not listed and survives although it shares its lead byte with a listed
    // one; x has no partner and is dropped.
    EXPECT_EQ(vl_bytes(call(F_TRANSLATE, vl("\xc3\xa9x\xc3\xa8"), vl("\xc3\xa8x"), vl("y"))),
              "\xc3\xa9y");
}

TEST(StringFuncs, CharacterCodes)
{
    // The code is that of the first byte, taken as unsigned: 0xc3 reads as 195, where a signed
    // char would give a negative number.
    struct {
        std::string s;
        int32 code;
    } ascii[] = {{"", 0}, {"A", 65}, {"\xc3\xa9", 0xc3}, {"abc", 97}};
    for (auto &c : ascii)
        EXPECT_EQ(DatumGetInt32(call(F_ASCII, vl(c.s))), c.code) << c.s;

    // Only the low byte of the code counts: 321 is 256 + 65 and -191 + 256 is 65, so both give
    // "A".
    struct {
        int32 code;
        std::string want;
    } chr[] = {{65, "A"}, {321, "A"}, {255, "\xff"}, {-191, "A"}};
    for (auto &c : chr)
        EXPECT_EQ(vl_bytes(call(F_CHR, Int32GetDatum(c.code))), c.want) << c.code;
    // Multiples of 256 have a zero low byte, so they are refused just like 0 itself.
    for (int32 code : {0, 256, 512}) {
        SCOPED_TRACE(code);
        EXPECT_ZQ_ERROR(call(F_CHR, Int32GetDatum(code)), ERRCODE_PROGRAM_LIMIT_EXCEEDED,
                        "null character not permitted");
    }

    /* A lone byte above 127 is no character of a multibyte encoding. */
    DatabaseEncoding utf8(ZQ_UTF8);
    EXPECT_EQ(vl_bytes(call(F_CHR, Int32GetDatum(97))), "a");
    // In UTF-8 0xe9 opens a three-byte sequence and cannot stand alone, whereas the single-byte
    // encoding above accepted even 255.
    EXPECT_ZQ_ERROR(call(F_CHR, Int32GetDatum(0xe9)), ERRCODE_CHARACTER_NOT_IN_REPERTOIRE,
                    "invalid byte sequence for encoding \"UTF8\": 0xe9");
}

TEST(StringFuncs, Repeat)
{
    struct {
        std::string s;
        int32 count;
        std::string want;
    } cases[] = {{"ab", 3, "ababab"}, {"ab", -1, ""}, {"ab", 0, ""}, {"", 1000000, ""}};
    for (auto &c : cases)
        EXPECT_EQ(vl_bytes(call(F_REPEAT, vl(c.s), Int32GetDatum(c.count))), c.want);
    // 10 bytes times 1000000000 is far above INT32_MAX. Wrapped to 32 bits the product would be
    // 1410065408, still positive, so a check of its sign alone would miss the overflow.
    EXPECT_ZQ_ERROR(call(F_REPEAT, vl("0123456789"), Int32GetDatum(1000000000)),
                    ERRCODE_PROGRAM_LIMIT_EXCEEDED, "requested length too large");
}

TEST(StringFuncs, Quoting)
{
    // Quotes and backslashes are both doubled, and a backslash anywhere also puts an E in front.
    // The last input is the two characters \' and becomes E, an opening quote, two backslashes,
    // two quotes and the closing quote.
    struct {
        std::string in, want;
    } literals[] = {
        {"O'Reilly", "'O''Reilly'"},
        {"a\\b", "E'a\\\\b'"},
        {"", "''"},
        {"\\'", "E'\\\\'''"},
    };
    for (auto &c : literals)
        EXPECT_EQ(str1(F_QUOTE_LITERAL, c.in), c.want) << c.in;

    // A name stays bare when it has only lower-case letters, digits and underscores and does not
    // start with a digit. Otherwise it is wrapped in double quotes, with inner ones doubled.
    struct {
        std::string in, want;
    } idents[] = {
        {"abc_1", "abc_1"},
        {"MixedCase", "\"MixedCase\""},
        {"a\"b", "\"a\"\"b\""},
        {"1abc", "\"1abc\""},
    };
    for (auto &c : idents)
        EXPECT_EQ(str1(F_QUOTE_IDENT, c.in), c.want) << c.in;
}
