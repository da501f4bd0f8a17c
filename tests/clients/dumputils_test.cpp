/*
 * Identifier quoting, string literals, version and array parsing, and the
 * privilege commands built from access control lists.
 */
#include <cstdlib>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "clients/common/dumputils.h"
#include "clients/libwz/libwz.h"
#include "port/zq_mbtext.h"

namespace
{

const int UTF8 = zq_char_to_encoding("UTF8");
const int SJIS = zq_char_to_encoding("SJIS");
const int BIG5 = zq_char_to_encoding("BIG5");
const int GB18030 = zq_char_to_encoding("GB18030");
const int JOHAB = zq_char_to_encoding("JOHAB");

/* A refused text: the hook's message, thrown back to the test. */
struct Refused {
    std::string message;
};

void throwRefusal(const char *message)
{
    throw Refused{message};
}

/* The message of the refusal f ends in, or "" when it is not refused. */
template <typename F> std::string refusal(F f)
{
    void (*saved)(const char *) = quoting_failure_hook;
    quoting_failure_hook = throwRefusal;
    std::string message;
    try {
        f();
    } catch (const Refused &r) {
        message = r.message;
    }
    quoting_failure_hook = saved;
    return message;
}

/* Texts are quoted by characters of the encoding while one lives. */
struct QuotingIn {
    int saved = quotingEncoding();
    explicit QuotingIn(int encoding) { setQuotingEncoding(encoding); }
    ~QuotingIn() { setQuotingEncoding(saved); }
};

struct Buffer {
    WZExpBuffer b = createWZExpBuffer();
    ~Buffer() { destroyWZExpBuffer(b); }
    std::string str() const { return b->data; }
};

TEST(FmtId, QuotesWhatTheScannerWouldChange)
{
    struct Case {
        const char *in;
        const char *out;
    } cases[] = {
        {"abc", "abc"},
        {"abc_1", "abc_1"},
        {"_x", "_x"},
        {"Abc", "\"Abc\""},
        {"select", "\"select\""},
        {"a\"b", "\"a\"\"b\""},
        {"1abc", "\"1abc\""},
        {"a b", "\"a b\""},
        {"", "\"\""},
        {"user", "\"user\""},
        {"varchar", "\"varchar\""}, /* unreserved keywords too */
        {"caf\xc3\xa9", "\"caf\xc3\xa9\""},
    };
    for (const auto &c : cases)
        EXPECT_STREQ(fmtId(c.in), c.out) << c.in;
    /* The result of one call may be passed to the next. */
    const char *once = fmtId("A");
    EXPECT_STREQ(fmtId(once), "\"\"\"A\"\"\"");
}

TEST(StringLiterals, PlainAndEscaped)
{
    struct Case {
        std::string in;
        bool escape_all;
        std::string out;
    } cases[] = {
        {"plain", false, "'plain'"},
        {"it's", false, "'it''s'"},
        {"back\\slash", false, "E'back\\\\slash'"},
        {"line\nbreak", false, "'line\nbreak'"},
        {"line\nbreak", true, "E'line\\012break'"},
        {"tab\there", false, "'tab\there'"},
        {"bell\x07", false, "E'bell\\007'"},
        {"caf\xc3\xa9", true, "'caf\xc3\xa9'"},
    };
    QuotingIn utf8(UTF8);
    for (const auto &c : cases) {
        Buffer buf;
        appendStringLiteral(buf.b, c.in.c_str(), c.escape_all);
        EXPECT_EQ(buf.str(), c.out) << c.in;
    }
}

TEST(StringLiterals, DollarQuoting)
{
    struct Case {
        const char *in;
        const char *prefix;
        const char *out;
    } cases[] = {
        {"body", nullptr, "$$body$$"},
        {"a $ and $_ here", nullptr, "$_X$a $ and $_ here$_X$"},
        {"x", "fn", "$fn$x$fn$"},
        {"has $fn inside", "fn", "$fn_$has $fn inside$fn_$"},
    };
    QuotingIn utf8(UTF8);
    for (const auto &c : cases) {
        Buffer buf;
        appendStringLiteralDQ(buf.b, c.in, c.prefix);
        EXPECT_EQ(buf.str(), c.out) << c.in;
    }
    Buffer opt1, opt2;
    appendStringLiteralDQOpt(opt1.b, "no quotes", false, nullptr);
    EXPECT_EQ(opt1.str(), "'no quotes'");
    appendStringLiteralDQOpt(opt2.b, "it's", false, nullptr);
    EXPECT_EQ(opt2.str(), "$$it's$$");
}

/* In SJIS, BIG5 and JOHAB the second byte of these characters is the code
 * of a backslash: it stays with its character, undoubled, and makes no E
 * literal; a real backslash, quote or control character after it is
 * escaped. */
TEST(StringLiterals, ByCharactersOfTheEncoding)
{
    struct Case {
        int encoding;
        std::string in;
        std::string out;
    } cases[] = {
        {SJIS, "\x83\x5c';--", "'\x83\x5c'';--'"},
        {SJIS, "\x83\x5c\\", "E'\x83\x5c\\\\'"},
        {BIG5, "\xa3\x5c'\xa3\x5c", "'\xa3\x5c''\xa3\x5c'"},
        {JOHAB, "\xdb\x5c\x07", "E'\xdb\x5c\\007'"},
        {GB18030, "\x81\x30\x81\x30\xa9\x5c'", "'\x81\x30\x81\x30\xa9\x5c'''"},
    };
    for (const auto &c : cases) {
        QuotingIn encoding(c.encoding);
        Buffer buf;
        appendStringLiteral(buf.b, c.in.c_str(), true);
        EXPECT_EQ(buf.str(), c.out) << c.in;
    }
    /* Holding no quote or backslash of its own, the text needs no dollar
     * quotes. */
    QuotingIn sjis(SJIS);
    Buffer opt;
    appendStringLiteralDQOpt(opt.b, "\x83\x5c", false, nullptr);
    EXPECT_EQ(opt.str(), "'\x83\x5c'");
}

/* A text whose bytes are no characters of the encoding is refused with
 * the bytes named, before anything is written; so is a name. */
TEST(StringLiterals, TextNotValidInTheEncodingIsRefused)
{
    struct Case {
        int encoding;
        const char *in;
        const char *message;
    } cases[] = {
        {SJIS, "a\x83'; x", "invalid byte sequence for encoding \"SJIS\": 0x8327"},
        {SJIS, "a\x83", "invalid byte sequence for encoding \"SJIS\": 0x83"},
        {UTF8, "\x83\x5c';", "invalid byte sequence for encoding \"UTF8\": 0x83"},
        {JOHAB, "\xdb\x20", "invalid byte sequence for encoding \"JOHAB\": 0xdb20"},
    };
    for (const auto &c : cases) {
        QuotingIn encoding(c.encoding);
        Buffer plain, dq, opt;
        EXPECT_EQ(refusal([&] { appendStringLiteral(plain.b, c.in, false); }), c.message);
        EXPECT_EQ(refusal([&] { appendStringLiteralDQ(dq.b, c.in, nullptr); }), c.message);
        EXPECT_EQ(refusal([&] { appendStringLiteralDQOpt(opt.b, c.in, false, nullptr); }),
                  c.message);
        EXPECT_EQ(plain.str() + dq.str() + opt.str(), "");
        EXPECT_EQ(refusal([&] { fmtId(c.in); }), c.message);
        EXPECT_EQ(refusal([&] { appendQuotedIdentifier(plain.b, c.in); }), c.message);
    }
}

TEST(ParseVersion, Forms)
{
    struct Case {
        const char *in;
        int out;
    } cases[] = {{"7.4", 70400}, {"8.1.3", 80103}, {"8.1devel", 80100}, {"8", -1}, {"x", -1}};
    for (const auto &c : cases)
        EXPECT_EQ(parse_version(c.in), c.out) << c.in;
}

TEST(ParseZQArray, Elements)
{
    struct Case {
        const char *in;
        bool ok;
        std::vector<std::string> items;
    } cases[] = {
        {"{}", true, {}},
        {"{a,b}", true, {"a", "b"}},
        {"{\"a,b\",c}", true, {"a,b", "c"}},
        {"{\"q\\\"x\",\"\\\\\"}", true, {"q\"x", "\\"}},
        {"{a,b", false, {}},
        {"{a}x", false, {}},
        {"{\"a}", false, {}},
        {"a", false, {}},
        {"", false, {}},
    };
    QuotingIn utf8(UTF8);
    for (const auto &c : cases) {
        char **items = nullptr;
        int n = -1;
        EXPECT_EQ(parseZQArray(c.in, &items, &n), c.ok) << c.in;
        if (c.ok) {
            ASSERT_EQ(n, (int)c.items.size()) << c.in;
            for (int i = 0; i < n; i++)
                EXPECT_EQ(items[i], c.items[(size_t)i]) << c.in;
        }
        free(items);
    }
}

/* In SJIS a quoted element's character may end in the code of a
 * backslash; it escapes nothing, and a broken character ends the parse. */
TEST(ParseZQArray, ElementsByCharactersOfTheEncoding)
{
    QuotingIn sjis(SJIS);
    char **items = nullptr;
    int n = -1;
    ASSERT_TRUE(parseZQArray("{\"\x83\x5c\\\"\",\x83\x5c}", &items, &n));
    ASSERT_EQ(n, 2);
    EXPECT_STREQ(items[0], "\x83\x5c\"");
    EXPECT_STREQ(items[1], "\x83\x5c");
    free(items);
    EXPECT_FALSE(parseZQArray("{\"\x83\"}", &items, &n));
}

/* Bytes of text the character rule has been shown since the count was
 * last reset. */
size_t bytesShown = 0;

int countingVerifier(int encoding, const char *s, size_t len)
{
    bytesShown += len;
    return zq_mb_verify_char(encoding, s, len);
}

/* A large access list (32,000 roles, 1 MB) is split in one pass: the
 * rule is shown no more than the longest character at each character.  A
 * parse that showed it the rest of the text each time would read the
 * list thousands of times over (seconds, where one pass takes about a
 * millisecond). */
TEST(ParseZQArray, LargeListInOnePass)
{
    QuotingIn utf8(UTF8);
    constexpr int roles = 32000;
    std::string acl = "{";
    for (int i = 0; i < roles; i++) {
        char item[64];
        snprintf(item, sizeof item, "%s\"\\\"r\xc3\xb4le %05d\\\"=arwdRxt/owner\"",
                 i > 0 ? "," : "", i);
        acl += item;
    }
    acl += "}";

    auto saved = quoting_verify_char;
    quoting_verify_char = countingVerifier;
    bytesShown = 0;
    char **items = nullptr;
    int n = -1;
    bool parsed = parseZQArray(acl.c_str(), &items, &n);
    quoting_verify_char = saved;

    ASSERT_TRUE(parsed);
    ASSERT_EQ(n, roles);
    EXPECT_STREQ(items[0], "\"r\xc3\xb4le 00000\"=arwdRxt/owner");
    EXPECT_STREQ(items[roles - 1], "\"r\xc3\xb4le 31999\"=arwdRxt/owner");
    free(items);
    EXPECT_LE(bytesShown, ZQ_MB_LONGEST * acl.size());
}

TEST(AclItems, Parse)
{
    struct Case {
        const char *item;
        const char *type;
        int version;
        bool ok;
        const char *grantee, *grantor, *privs, *privswgo;
    } cases[] = {
        {"bob=arwdRxt/bob", "TABLE", 80100, true, "bob", "bob", "ALL", ""},
        {"bob=a*r*w*d*R*x*t*/bob", "TABLE", 80100, true, "bob", "bob", "", "ALL"},
        {"=r/bob", "TABLE", 80100, true, "", "bob", "SELECT", ""},
        {"\"A\"\"b\"=r*w/\"C d\"", "TABLE", 80100, true, "A\"b", "C d", "UPDATE", "SELECT"},
        {"group staff=X", "FUNCTION", 80100, true, "group staff", "", "ALL", ""},
        {"carl=arw", "TABLE", 70100, true, "carl", "", "INSERT,SELECT,UPDATE,DELETE", ""},
        {"carl=U", "SCHEMA", 80100, true, "carl", "", "USAGE", ""},
        {"carl=CT*", "DATABASE", 80100, true, "carl", "", "CREATE", "TEMPORARY"},
        {"nobody", "TABLE", 80100, false, "", "", "", ""},
        {"bob=r/bob=x", "TABLE", 80100, false, "", "", "", ""},
    };
    for (const auto &c : cases) {
        Buffer grantee, grantor, privs, privswgo;
        EXPECT_EQ(
            parseAclItem(c.item, c.type, "t", c.version, grantee.b, grantor.b, privs.b, privswgo.b),
            c.ok)
            << c.item;
        if (!c.ok)
            continue;
        EXPECT_EQ(grantee.str(), c.grantee) << c.item;
        EXPECT_EQ(grantor.str(), c.grantor) << c.item;
        EXPECT_EQ(privs.str(), c.privs) << c.item;
        EXPECT_EQ(privswgo.str(), c.privswgo) << c.item;
    }
}

TEST(AclCommands, Build)
{
    struct Case {
        const char *acl;
        const char *owner;
        int version;
        const char *sql;
    } cases[] = {
        {"{bob=arwdRxt/bob,=r/bob}", "bob", 80100,
         "REVOKE ALL ON TABLE t FROM PUBLIC;\n"
         "REVOKE ALL ON TABLE t FROM bob;\n"
         "GRANT ALL ON TABLE t TO bob;\n"
         "GRANT SELECT ON TABLE t TO PUBLIC;\n"},
        {"{}", "bob", 80100,
         "REVOKE ALL ON TABLE t FROM PUBLIC;\nREVOKE ALL ON TABLE t FROM bob;\n"},
        {"{bob=a*r*w*d*R*x*t*/bob}", "bob", 80100, "REVOKE ALL ON TABLE t FROM PUBLIC;\n"},
        {"{bob=arwdRxt/bob}", "bob", 70300, "REVOKE ALL ON TABLE t FROM PUBLIC;\n"},
        {"{\"Joe\"=r*/carl,\"group staff\"=w/bob}", "bob", 80100,
         "REVOKE ALL ON TABLE t FROM PUBLIC;\n"
         "REVOKE ALL ON TABLE t FROM bob;\n"
         "SET SESSION AUTHORIZATION carl;\n"
         "GRANT SELECT ON TABLE t TO \"Joe\" WITH GRANT OPTION;\n"
         "RESET SESSION AUTHORIZATION;\n"
         "GRANT UPDATE ON TABLE t TO GROUP staff;\n"},
        {"{=r}", nullptr, 80100,
         "REVOKE ALL ON TABLE t FROM PUBLIC;\nGRANT SELECT ON TABLE t TO PUBLIC;\n"},
        {"", "bob", 80100, ""},
    };
    for (const auto &c : cases) {
        Buffer sql;
        EXPECT_TRUE(buildACLCommands("t", "TABLE", c.acl, c.owner, c.version, sql.b)) << c.acl;
        EXPECT_EQ(sql.str(), c.sql) << c.acl;
    }
    Buffer sql;
    EXPECT_FALSE(buildACLCommands("t", "TABLE", "{bob}", "bob", 80100, sql.b));
    EXPECT_FALSE(buildACLCommands("t", "TABLE", "not an array", "bob", 80100, sql.b));
    EXPECT_EQ(sql.str(), "");

    /* A grantee named in SJIS: a character ending in the code of a
     * backslash, then a double quote (doubled in the item, escaped in the
     * array). */
    {
        QuotingIn encoding(SJIS);
        Buffer sjis;
        EXPECT_TRUE(buildACLCommands("t", "TABLE", "{\"\\\"\x83\x5c\\\"\\\"\\\"=r/bob\"}", "bob",
                                     80100, sjis.b));
        EXPECT_EQ(sjis.str(), "REVOKE ALL ON TABLE t FROM PUBLIC;\n"
                              "REVOKE ALL ON TABLE t FROM bob;\n"
                              "GRANT SELECT ON TABLE t TO \"\x83\x5c\"\"\";\n");
    }

    /* A name that is itself fmtId's result survives the owner's quoting. */
    Buffer quoted;
    const char *name = fmtId("My Table");
    EXPECT_TRUE(buildACLCommands(name, "TABLE", "{}", "Bob", 80100, quoted.b));
    EXPECT_EQ(quoted.str(), "REVOKE ALL ON TABLE \"My Table\" FROM PUBLIC;\n"
                            "REVOKE ALL ON TABLE \"My Table\" FROM \"Bob\";\n");
}

} // namespace
