/*
 * name: silent cutting on character boundaries, zero-filled values,
 * comparisons, conversions to and from text, the C-level helpers, and the
 * identifier-list parsers.
 */
#include <cctype>
#include <clocale>
#include <cstdlib>
#include <unistd.h>

#include "server/foundation/errcodes.h"
#include "server/foundation/stringinfo.h"
#include "server/nodes/value.h"
#include "server/types/name.h"
#include "tests/support/zq_test.h"
#include "tests/unit/types/text_test_util.h"

namespace
{

Name name_of(Datum d)
{
    return DatumGetName(d);
}

/* All 64 bytes are the string then zeros. */
void expect_name(Datum d, const std::string &s)
{
    Name n = name_of(d);
    EXPECT_EQ(std::string(NameStr(*n)), s);
    for (size_t i = s.size(); i < NAMEDATALEN; i++)
        ASSERT_EQ(NameStr(*n)[i], '\0') << "byte " << i;
}

std::vector<std::string> split(const char *in, char sep, bool *ok)
{
    char *work = pstrdup(in);
    List *l;
    *ok = SplitIdentifierString(work, sep, &l);
    std::vector<std::string> r;
    for (ListCell *c = list_head(l); c != nullptr; c = lnext(c))
        r.push_back((char *)lfirst(c));
    return r;
}

} // namespace

/* Every way of building a name from a string cuts it to 63 bytes on a
 * character boundary, ends it at a zero byte and zero-fills the rest. */
TEST(Name, BuildersCutOnCharacterBoundaries)
{
    DatabaseEncoding utf8(ZQ_UTF8);
    std::string letters70(70, 'x');
    /* 62 letters and a two-byte character: the character would end at byte
     * 64, so it is dropped whole. */
    std::string s = std::string(62, 'y') + "\xc3\xa9";
    /* 70 bytes of two-byte characters: 31 characters (62 bytes) stay. */
    std::string wide;
    for (int i = 0; i < 35; i++)
        wide += "\xc3\xa9";

    struct {
        Oid fn; /* F_NAMEIN takes a C string, the others a text value */
        std::string in, expect;
    } cases[] = {
        {F_NAMEIN, letters70, std::string(63, 'x')},
        {F_NAMEIN, s, std::string(62, 'y')},
        {F_NAMEIN, wide, wide.substr(0, 62)},
        {F_NAMEIN, "", ""},
        {F_TEXT_NAME, letters70, std::string(63, 'x')},
        {F_TEXT_NAME, s, std::string(62, 'y')},
        {F_TEXT_NAME, wide, wide.substr(0, 62)},
        {F_TEXT_NAME, std::string("a\0b", 3), "a"},
        {F_BPCHAR_NAME, s + "   ", std::string(62, 'y')},
        {F_BPCHAR_NAME, "abc   ", "abc"},
        {F_BPCHAR_NAME, std::string("a\0b ", 4), "a"},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.fn) + ": " + c.in);
        expect_name(call(c.fn, c.fn == F_NAMEIN ? cstr(c.in.c_str()) : vl(c.in)), c.expect);
    }

    EXPECT_STREQ(DatumGetCString(call(F_NAMEOUT, call(F_NAMEIN, cstr("abc")))), "abc");
    EXPECT_EQ(vl_bytes(call(F_NAME_TEXT, call(F_NAMEIN, cstr("abc")))), "abc");
}

TEST(Name, Comparisons)
{
    struct {
        const char *a, *b;
        int order;
    } cases[] = {{"abc", "abc", 0}, {"B", "a", -1}, {"ab", "abc", -1}, {"b", "a", 1}};
    for (auto &c : cases) {
        Datum a = call(F_NAMEIN, cstr(c.a)), b = call(F_NAMEIN, cstr(c.b));
        EXPECT_EQ(DatumGetBool(call(F_NAMEEQ, a, b)), c.order == 0);
        EXPECT_EQ(DatumGetBool(call(F_NAMENE, a, b)), c.order != 0);
        EXPECT_EQ(DatumGetBool(call(F_NAMELT, a, b)), c.order < 0);
        EXPECT_EQ(DatumGetBool(call(F_NAMELE, a, b)), c.order <= 0);
        EXPECT_EQ(DatumGetBool(call(F_NAMEGT, a, b)), c.order > 0);
        EXPECT_EQ(DatumGetBool(call(F_NAMEGE, a, b)), c.order >= 0);
        EXPECT_EQ(DatumGetBool(call(F_NAME_PATTERN_EQ, a, b)), c.order == 0);
        EXPECT_EQ(DatumGetBool(call(F_NAME_PATTERN_LT, a, b)), c.order < 0);
        EXPECT_EQ(DatumGetBool(call(F_NAME_PATTERN_GE, a, b)), c.order >= 0);
    }
}

TEST(Name, BinaryReceiveRefusesLongNames)
{
    StringInfoData msg;
    initStringInfo(&msg);
    appendStringInfoString(&msg, std::string(63, 'n').c_str());
    expect_name(call(F_NAMERECV, PointerGetDatum(&msg)), std::string(63, 'n'));

    resetStringInfo(&msg);
    appendStringInfoString(&msg, std::string(64, 'n').c_str());
    ErrorData *e = zq_catch_error([&] { call(F_NAMERECV, PointerGetDatum(&msg)); });
    ASSERT_NE(e, nullptr);
    EXPECT_STREQ(e->message, "identifier too long");
    EXPECT_STREQ(e->detail, "Identifier must be less than 64 characters.");
    EXPECT_EQ(zq_sqlstate_text(e->sqlerrcode), "42622");
    FreeErrorData(e);

    /* A zero byte ends the name; the rest stays zero. */
    resetStringInfo(&msg);
    appendBinaryStringInfo(&msg, "ab\0cd", 5);
    expect_name(call(F_NAMERECV, PointerGetDatum(&msg)), "ab");

    EXPECT_EQ(vl_bytes(call(F_NAMESEND, call(F_NAMEIN, cstr("rel")))), "rel");
}

TEST(Name, CLevelHelpers)
{
    NameData n;
    memset(&n, 'z', sizeof(n));
    std::string hundred(100, 'h');
    EXPECT_EQ(namestrcpy(&n, hundred.c_str()), 0);
    EXPECT_EQ(strlen(NameStr(n)), 63u);
    memset(&n, 'z', sizeof(n));
    EXPECT_EQ(namestrcpy(&n, "ab"), 0);
    for (int i = 2; i < NAMEDATALEN; i++)
        ASSERT_EQ(NameStr(n)[i], '\0');
    {
        /* Cut like namein: never inside a character. */
        DatabaseEncoding utf8(ZQ_UTF8);
        memset(&n, 'z', sizeof(n));
        std::string s = std::string(62, 'y') + "\xc3\xa9";
        EXPECT_EQ(namestrcpy(&n, s.c_str()), 0);
        EXPECT_EQ(std::string(NameStr(n)), std::string(62, 'y'));
        ASSERT_EQ(NameStr(n)[63], '\0');
    }
    EXPECT_EQ(namestrcpy(&n, "ab"), 0);

    NameData m;
    memset(&m, 'z', sizeof(m));
    EXPECT_EQ(namecpy(&m, &n), 0);
    EXPECT_EQ(memcmp(&m, &n, sizeof(m)), 0);
    EXPECT_EQ(namecpy(nullptr, &n), -1);
    EXPECT_EQ(namestrcpy(&n, nullptr), -1);

    EXPECT_EQ(namestrcmp(nullptr, "x"), -1);
    EXPECT_EQ(namestrcmp(&n, nullptr), 1);
    EXPECT_EQ(namestrcmp(nullptr, nullptr), 0);
    EXPECT_EQ(namestrcmp(&n, "ab"), 0);
    EXPECT_LT(namestrcmp(&n, "b"), 0);
}

TEST(Name, SplitIdentifierString)
{
    struct {
        const char *in;
        char sep;
        bool ok;
        std::vector<std::string> names;
    } cases[] = {
        {"  a , \"B\"\"c\",D", ',', true, {"a", "B\"c", "d"}},
        {"", ',', true, {}},
        {"   ", ',', true, {}},
        {"a,", ',', false, {"a"}},
        {"\"abc", ',', false, {}},
        {"a b", ',', false, {}},
        {",a", ',', false, {}},
        {"a,,b", ',', false, {"a"}},
        {"\"\"", ',', true, {""}},
        {"Public.\"My Table\"", '.', true, {"public", "My Table"}},
        {"\"a,b\" , c", ',', true, {"a,b", "c"}},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.in);
        bool ok;
        std::vector<std::string> got = split(c.in, c.sep, &ok);
        EXPECT_EQ(ok, c.ok);
        if (c.ok)
            EXPECT_EQ(got, c.names);
        else
            EXPECT_EQ(got, c.names) << "identifiers accepted before the error";
    }

    /* A quoted identifier longer than 63 bytes is cut on a character
     * boundary; an unquoted one likewise after folding. */
    DatabaseEncoding utf8(ZQ_UTF8);
    std::string longq = "\"" + std::string(62, 'Q') + "\xc3\xa9" + "\"";
    bool ok;
    std::vector<std::string> got = split(longq.c_str(), ',', &ok);
    ASSERT_TRUE(ok);
    EXPECT_EQ(got, std::vector<std::string>{std::string(62, 'Q')});
    got = split((std::string(70, 'U')).c_str(), ',', &ok);
    EXPECT_EQ(got, std::vector<std::string>{std::string(63, 'u')});
}

/* Unquoted identifiers fold as the SQL scanner folds them: bytes with the
 * high bit set go through the locale's tolower only in a single-byte
 * encoding; in a multibyte one they are parts of characters and stay.  Runs
 * in a child, which switches LC_CTYPE to a Latin-1 locale built here. */
TEST(NameDeathTest, SplitFoldsHighBytesOnlyInSingleByteEncodings)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    if (access("/usr/share/i18n/locales/en_US", R_OK) != 0)
        GTEST_SKIP() << "no locale sources to build a Latin-1 locale from";
    EXPECT_EXIT(
        {
            char tmpl[] = "/tmp/zq_l1_XXXXXX";
            if (mkdtemp(tmpl) == nullptr)
                exit(2);
            std::string cmd = std::string("localedef -i en_US -f ISO-8859-1 ") + tmpl +
                              "/zq_l1 >/dev/null 2>&1";
            int rc = system(cmd.c_str());
            setenv("LOCPATH", tmpl, 1);
            bool have = rc == 0 && setlocale(LC_CTYPE, "zq_l1") != nullptr;
            (void)system((std::string("rm -rf '") + tmpl + "'").c_str());
            if (!have || !isupper(0xC9) || !isupper(0xC3))
                exit(3);
            bool ok;
            {
                DatabaseEncoding latin1(ZQ_LATIN1);
                if (split("\xc9T", ',', &ok) != std::vector<std::string>{"\xe9t"} || !ok)
                    exit(4);
            }
            {
                DatabaseEncoding utf8(ZQ_UTF8);
                if (split("\xc3\x89T", ',', &ok) != std::vector<std::string>{"\xc3\x89t"} || !ok)
                    exit(5);
            }
            exit(0);
        },
        testing::ExitedWithCode(0), "");
}

TEST(Name, QualifiedNameLists)
{
    auto qualified = [](const char *in) {
        std::vector<std::string> r;
        List *l = textToQualifiedNameList((text *)DatumGetPointer(vl(in)));
        for (ListCell *c = list_head(l); c != nullptr; c = lnext(c))
            r.push_back(strVal(lfirst(c)));
        return r;
    };
    EXPECT_EQ(qualified("Public.Foo"), (std::vector<std::string>{"public", "foo"}));
    EXPECT_EQ(qualified("\"Public\".Foo"), (std::vector<std::string>{"Public", "foo"}));
    EXPECT_EQ(qualified(" a "), (std::vector<std::string>{"a"}));
    for (const char *bad : {"", "a..b", "a.", "\"x"}) {
        SCOPED_TRACE(bad);
        EXPECT_ZQ_ERROR(qualified(bad), ERRCODE_INVALID_NAME, "invalid name syntax");
    }
}
