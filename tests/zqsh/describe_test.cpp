/*
 * Name patterns of the describe commands, and the escaping that keeps the
 * user's text inside the literals of the SQL they build: whatever the
 * pattern, it only ever adds conditions "column ~ '^...'" whose literal
 * ends where the code ends it.
 */
#include <gtest/gtest.h>
#include <string>

#include "clients/libwz/wzexpbuffer.h"
#include "clients/zqsh/describe.h"
#include "clients/zqsh/literal.h"
#include "clients/zqsh/settings.h"
#include "port/zq_encnames.h"
#include "tests/zqsh/zqsh_test.h"

namespace
{

class PatternTest : public ZqshTest
{
  protected:
    /* The conditions appended for a pattern, with the schema column
     * "n.nspname", the name column "c.relname" and the visibility rule
     * "vis(c)". */
    static std::string conditions(const char *pattern, bool force_escape = false,
                                  const char *altname = nullptr)
    {
        WZExpBuffer buf = createWZExpBuffer();
        processNamePattern(buf, pattern, false, force_escape, "n.nspname", "c.relname", altname,
                           "vis(c)");
        std::string text = buf->data;
        destroyWZExpBuffer(buf);
        return text;
    }
};

TEST_F(PatternTest, PatternsBecomeAnchoredRegularExpressions)
{
    pset.encoding = ZQ_UTF8;
    const struct {
        const char *pattern;
        const char *sql;
    } cases[] = {
        /* without a pattern only the visibility rule */
        {nullptr, "WHERE vis(c)\n"},
        /* letters fold to lower case unless quoted */
        {"Foo", "WHERE c.relname ~ '^foo$'\n      AND vis(c)\n"},
        {"\"Foo\"", "WHERE c.relname ~ '^Foo$'\n      AND vis(c)\n"},
        {"\"Mixed\"Case", "WHERE c.relname ~ '^Mixedcase$'\n      AND vis(c)\n"},
        /* wildcards; a trailing * needs no end anchor */
        {"a?c", "WHERE c.relname ~ '^a.c$'\n      AND vis(c)\n"},
        {"ab*", "WHERE c.relname ~ '^ab'\n      AND vis(c)\n"},
        {"*", "WHERE vis(c)\n"},
        /* a dot names the schema, and the visibility rule goes */
        {"s.t", "WHERE c.relname ~ '^t$'\n      AND n.nspname ~ '^s$'\n"},
        {"*.t", "WHERE c.relname ~ '^t$'\n"},
        {"s.*", "WHERE n.nspname ~ '^s$'\n"},
        {"\"S.x\".t", "WHERE c.relname ~ '^t$'\n      AND n.nspname ~ '^S\\\\.x$'\n"},
        {"a.b.c", "WHERE c.relname ~ '^c$'\n      AND n.nspname ~ '^b$'\n"},
        /* inside quotes regular-expression characters stand for
         * themselves; "" is one double quote */
        {"\"a*b?\"", "WHERE c.relname ~ '^a\\\\*b\\\\?$'\n      AND vis(c)\n"},
        {"\"a\"\"b\"", "WHERE c.relname ~ '^a\"b$'\n      AND vis(c)\n"},
        {"\"x$\"", "WHERE c.relname ~ '^x\\\\$$'\n      AND vis(c)\n"},
        /* outside quotes they stay regular expressions */
        {"a+", "WHERE c.relname ~ '^a+$'\n      AND vis(c)\n"},
        /* quotes and backslashes are doubled inside the literal */
        {"x'; DROP TABLE t; --", "WHERE c.relname ~ '^x''; drop table t; --$'\n      AND vis(c)\n"},
        {"\"x'; DROP TABLE t; --\"",
         "WHERE c.relname ~ '^x''; DROP TABLE t; --$'\n      AND vis(c)\n"},
        {"a\\", "WHERE c.relname ~ '^a\\\\$'\n      AND vis(c)\n"},
        {"\"a\\\"", "WHERE c.relname ~ '^a\\\\\\\\$'\n      AND vis(c)\n"},
        {"'", "WHERE c.relname ~ '^''$'\n      AND vis(c)\n"},
        /* multibyte characters pass whole; upper-case folding is ASCII */
        {"\xc3\x89t\xc3\xa9", "WHERE c.relname ~ '^\xc3\x89t\xc3\xa9$'\n      AND vis(c)\n"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(conditions(c.pattern), c.sql) << (c.pattern ? c.pattern : "(null)");
}

TEST_F(PatternTest, IntroducersAlternativesAndForcedEscapes)
{
    pset.encoding = ZQ_SQL_ASCII;
    /* An alternative spelling of the name is tried too. */
    EXPECT_EQ(conditions("int4", false, "format_type(t)"),
              "WHERE (c.relname ~ '^int4$'\n        OR format_type(t) ~ '^int4$')\n"
              "      AND vis(c)\n");
    /* Operators: outside quotes a + is itself, a * stays a wildcard. */
    EXPECT_EQ(conditions("+", true), "WHERE c.relname ~ '^\\\\+$'\n      AND vis(c)\n");
    EXPECT_EQ(conditions("*", true), "WHERE vis(c)\n");
    EXPECT_EQ(conditions("\"*\"", true), "WHERE c.relname ~ '^\\\\*$'\n      AND vis(c)\n");

    /* A query that has its WHERE goes on with AND; without a schema
     * column or visibility rule those conditions are left out. */
    WZExpBuffer buf = createWZExpBuffer();
    EXPECT_TRUE(
        processNamePattern(buf, "s.x", true, false, nullptr, "r.rolname", nullptr, nullptr));
    EXPECT_STREQ(buf->data, "      AND r.rolname ~ '^x$'\n");
    resetWZExpBuffer(buf);
    EXPECT_FALSE(
        processNamePattern(buf, nullptr, false, false, nullptr, "spcname", nullptr, nullptr));
    EXPECT_STREQ(buf->data, "");
    destroyWZExpBuffer(buf);
}

TEST_F(PatternTest, BrokenCharactersCannotEndTheLiteral)
{
    /* In SJIS a backslash byte may end a character: copied whole, it is
     * never doubled apart from it.  A lead byte cut short by the end, or
     * followed by a quote, is left out, and the quote doubled. */
    pset.encoding = ZQ_SJIS;
    EXPECT_EQ(conditions("\"\x81\x5c\""), "WHERE c.relname ~ '^\x81\x5c$'\n      AND vis(c)\n");
    EXPECT_EQ(conditions("a\x81"), "WHERE c.relname ~ '^a$'\n      AND vis(c)\n");
    EXPECT_EQ(conditions("\x81'x"), "WHERE c.relname ~ '^''x$'\n      AND vis(c)\n");
    /* In UTF-8 no character holds a backslash byte. */
    pset.encoding = ZQ_UTF8;
    EXPECT_EQ(conditions("\xc3\\x"), "WHERE c.relname ~ '^\\\\x$'\n      AND vis(c)\n");
}

TEST_F(PatternTest, LiteralTextAndItsLength)
{
    /* escaped null: the text is no text of the encoding and is refused. */
    const struct {
        int encoding;
        const char *text;
        const char *escaped;
        int chars;
    } cases[] = {
        {ZQ_SQL_ASCII, "it's a\\b", "it''s a\\\\b", 8},
        {ZQ_UTF8, "caf\xc3\xa9", "caf\xc3\xa9", 4},
        {ZQ_UTF8, "\xe2\x82", nullptr, 0},
        {ZQ_SJIS, "\x81\x5c'", "\x81\x5c''", 2},
        {ZQ_SJIS, "\x81'", nullptr, 0},
        {ZQ_JOHAB, "\xdb\x5c'", "\xdb\x5c''", 2},
        {ZQ_LATIN1, "\xe9'", "\xe9''", 2},
    };
    for (const auto &c : cases) {
        WZExpBuffer buf = createWZExpBuffer();
        appendWZExpBufferStr(buf, "x");
        EXPECT_EQ(appendLiteralText(buf, c.text, c.encoding), c.escaped != nullptr) << c.text;
        EXPECT_EQ(std::string(buf->data), std::string("x") + (c.escaped ? c.escaped : ""))
            << c.text;
        if (c.escaped != nullptr) {
            EXPECT_EQ(literal_char_count(c.text, c.encoding), c.chars) << c.text;
        }
        destroyWZExpBuffer(buf);
    }
}

} // namespace
