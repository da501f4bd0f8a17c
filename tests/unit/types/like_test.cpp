/*
 * LIKE and ILIKE: the pattern language over bytes and over multibyte
 * characters, name and bytea subjects, like_escape with each kind of
 * escape, and hostile patterns (deep recursion, cancel).
 */
#include "server/foundation/errcodes.h"
#include "server/foundation/miscadmin.h"
#include "server/types/name.h"
#include "tests/support/zq_test.h"
#include "tests/unit/types/text_test_util.h"

namespace
{

bool like(Oid fn, const std::string &s, const std::string &p)
{
    return DatumGetBool(call(fn, vl(s), vl(p)));
}

struct LikeCase {
    std::string subject, pattern;
    bool matches;
};

/* Checks each case with the function and with its negation. */
void expect_like(Oid fn, Oid nfn, const std::vector<LikeCase> &cases)
{
    for (auto &c : cases) {
        EXPECT_EQ(like(fn, c.subject, c.pattern), c.matches) << c.subject << " ~~ " << c.pattern;
        EXPECT_EQ(like(nfn, c.subject, c.pattern), !c.matches);
    }
}

std::string escaped(Oid fn, const std::string &p, const std::string &e)
{
    return vl_bytes(call(fn, vl(p), vl(e)));
}

} // namespace

TEST(Like, PatternLanguage)
{
    std::vector<LikeCase> cases = {
        {"", "%", true},
        {"abc", "%", true},
        {"", "", true},
        {"a", "", false},
        {"a", "a%", true},
        {"", "%a", false},
        {"abc", "a_c", true},
        {"ac", "a_c", false},
        {"abc", "%b%", true},
        {"abc", "%%%c", true},
        {"abcabd", "%ab_", true},
        {"a%b", "a\\%b", true},
        {"axb", "a\\%b", false},
        {"a_b", "a\\_b", true},
        {"a\\b", "a\\\\b", true},
        {"abc", "abc\\", false}, /* a trailing lone backslash never matches */
        {"abc\\", "abc\\", false},
        {"abc", "ABC", false},
        {"\xc3\xa9", "_", false}, /* two bytes in a single-byte database */
        {"\xc3\xa9", "__", true},
        {"xaaaaaaaaaaaaaaaaaaaay", "%a%a%a%a%a%a%a%a%z", false},
    };
    expect_like(F_TEXTLIKE, F_TEXTNLIKE, cases);
}

TEST(Like, CaseInsensitive)
{
    std::vector<LikeCase> cases = {
        {"ABC", "abc", true},
        {"aBc", "A_C", true},
        {"abc", "%B%", true},
        {"abc", "abd", false},
        {"A%", "a\\%", true},
    };
    expect_like(F_TEXTICLIKE, F_TEXTICNLIKE, cases);
}

TEST(Like, MultibyteCharacters)
{
    DatabaseEncoding utf8(ZQ_UTF8);
    std::vector<LikeCase> cases = {
        {"\xc3\xa9", "_", true}, /* one two-byte character */
        {"\xc3\xa9", "__", false},
        {"x\xe2\x82\xacy", "x_y", true},
        {"\xc3\xa9t\xc3\xa9", "%t_", true},
        {"\xc3\xa9", "\xc3\xa8", false},
        {"a\xc3\xa9", "%\xc3\xa9", true},
        {"\xc3\xa9%", "_\\%", true},
    };
    expect_like(F_TEXTLIKE, F_TEXTNLIKE, cases);

    /* ILIKE folds ASCII letters; an ASCII and a non-ASCII character never
     * match each other. */
    std::vector<LikeCase> icases = {
        {"ABC\xc3\xa9", "abc_", true},
        {"x", "\xc3\xa9", false},
        {"\xc3\xa9", "x", false},
        {"\xc3\xa9X", "\xc3\xa9x", true},
    };
    expect_like(F_TEXTICLIKE, F_TEXTICNLIKE, icases);
}

TEST(Like, NameAndByteaSubjects)
{
    NameData n;
    namestrcpy(&n, "zq_class");
    EXPECT_TRUE(DatumGetBool(call(F_NAMELIKE, PointerGetDatum(&n), vl("zq\\_%"))));
    EXPECT_FALSE(DatumGetBool(call(F_NAMENLIKE, PointerGetDatum(&n), vl("%class"))));
    EXPECT_TRUE(DatumGetBool(call(F_NAMEICLIKE, PointerGetDatum(&n), vl("ZQ_CLASS"))));
    EXPECT_FALSE(DatumGetBool(call(F_NAMEICNLIKE, PointerGetDatum(&n), vl("Zq%"))));

    std::vector<LikeCase> cases = {
        {std::string("a\0b", 3), "a_b", true},
        {std::string("a\0b", 3), std::string("a\0%", 3), true},
        {"\xff\xfe", "\xff%", true},
        {"ab", "a\\", false},
    };
    expect_like(F_BYTEALIKE, F_BYTEANLIKE, cases);
}

TEST(Like, Escape)
{
    struct {
        std::string pattern, escape, want;
    } cases[] = {
        {"a#%b", "#", "a\\%b"},
        {"##", "#", "\\#"},
        {"\\", "#", "\\\\"},
        {"#\\", "#", "\\\\"},
        {"a\\%", "\\", "a\\%"}, /* backslash: unchanged */
        {"\\", "", "\\\\"},      /* no escape: backslashes become literal */
        {"a%_", "", "a%_"},
        {"#", "#", "\\"},
    };
    for (auto &c : cases) {
        EXPECT_EQ(escaped(F_LIKE_ESCAPE, c.pattern, c.escape), c.want) << c.pattern;
        EXPECT_EQ(escaped(F_LIKE_ESCAPE_BYTEA, c.pattern, c.escape), c.want) << c.pattern;
    }
    /* The rewritten pattern matches what the escape meant. */
    EXPECT_TRUE(like(F_TEXTLIKE, "a%b", escaped(F_LIKE_ESCAPE, "a#%b", "#")));
    EXPECT_TRUE(like(F_TEXTLIKE, "#", escaped(F_LIKE_ESCAPE, "##", "#")));

    for (Oid fn : {F_LIKE_ESCAPE, F_LIKE_ESCAPE_BYTEA}) {
        ErrorData *e = zq_catch_error([&] { escaped(fn, "a", "ab"); });
        ASSERT_NE(e, nullptr);
        EXPECT_STREQ(e->message, "invalid escape string");
        EXPECT_STREQ(e->hint, "Escape string must be empty or one character.");
        EXPECT_EQ(zq_sqlstate_text(e->sqlerrcode), "22025");
        FreeErrorData(e);
    }
    /* A single byte of a two-byte character is no character. */
    EXPECT_ZQ_ERROR(escaped(F_LIKE_ESCAPE_BYTEA, "a", "\xc3\xa9"), ERRCODE_INVALID_ESCAPE_SEQUENCE,
                    "invalid escape string");

    DatabaseEncoding utf8(ZQ_UTF8);
    EXPECT_EQ(escaped(F_LIKE_ESCAPE, "a\xc3\xa9%\xc3\xa9\xc3\xa9", "\xc3\xa9"), "a\\%\\\xc3\xa9");
    EXPECT_ZQ_ERROR(escaped(F_LIKE_ESCAPE, "a", "\xc3\xa9x"), ERRCODE_INVALID_ESCAPE_SEQUENCE,
                    "invalid escape string");
}

/* 100000 runs of "%x" against a subject of x's would recurse once per run:
 * the stack depth check stops it cleanly. */
TEST(Like, DeepPatternFailsCleanly)
{
    std::string pattern;
    for (int i = 0; i < 100000; i++)
        pattern += "%x";
    std::string subject(100000, 'x');
    EXPECT_ZQ_ERROR(like(F_TEXTLIKE, subject + "y", pattern + "z"),
                    ERRCODE_STATEMENT_TOO_COMPLEX, "stack depth limit exceeded");
    EXPECT_ZQ_ERROR(like(F_BYTEALIKE, subject + "y", pattern + "z"),
                    ERRCODE_STATEMENT_TOO_COMPLEX, "stack depth limit exceeded");
}

/* A pending cancel ends a long scan with the cancel error. */
TEST(Like, CancelEndsAScan)
{
    InterruptPending = true;
    QueryCancelPending = true;
    EXPECT_ZQ_ERROR(like(F_TEXTLIKE, std::string(1000, 'a'), "%b"), ERRCODE_QUERY_CANCELED,
                    "canceling statement due to user request");
    EXPECT_FALSE(QueryCancelPending);
}
