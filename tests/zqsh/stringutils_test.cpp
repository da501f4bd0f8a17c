/*
 * The quote-aware tokenizer used by commands that parse their own text.
 */
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "clients/zqsh/settings.h"
#include "clients/zqsh/stringutils.h"
#include "port/zq_encnames.h"

namespace
{

// Collects all tokens of one text. strtokx works like strtok: the first call gets the text, later
// ones get null and continue from a position kept between calls, so two scans can't be
// interleaved. Each token is copied before the next call.
std::vector<std::string> tokens(const char *text, const char *delim, const char *quote, char escape,
                                bool del_quotes)
{
    std::vector<std::string> out;
    for (char *t = strtokx(text, " \t", delim, quote, escape, del_quotes, ZQ_SQL_ASCII);
         t != nullptr; t = strtokx(nullptr, " \t", delim, quote, escape, del_quotes, ZQ_SQL_ASCII))
        out.push_back(t);
    return out;
}

TEST(StrtokxTest, SplitsAtWhiteSpaceDelimitersAndQuotes)
{
    // Delimiters split and are tokens themselves, unlike white space. A quoted part is one token
    // even without blanks around it, as in x'q'y, and keeps its quotes unless del_quotes is set.
    // Then a doubled quote, or one after the escape character, becomes a single quote.
    const struct {
        const char *text;
        const char *delim;
        const char *quote;
        char escape;
        bool del_quotes;
        std::vector<std::string> expected;
    } cases[] = {
        {"  a  bc ", nullptr, nullptr, 0, false, {"a", "bc"}},
        {"s.t(a,b)", ".,()", "\"", 0, false, {"s", ".", "t", "(", "a", ",", "b", ")"}},
        {"\"My Table\".x", ".", "\"", 0, false, {"\"My Table\"", ".", "x"}},
        {"'it''s' next", nullptr, "'", '\\', true, {"it's", "next"}},
        {"'a\\'b c' d", nullptr, "'", '\\', true, {"a'b c", "d"}},
        {"'/tmp/my file.txt'", nullptr, "'", '\\', true, {"/tmp/my file.txt"}},
        {"x'q'y", nullptr, "'", 0, false, {"x", "'q'", "y"}},
        {"", nullptr, nullptr, 0, false, {}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(tokens(c.text, c.delim, c.quote, c.escape, c.del_quotes), c.expected) << c.text;
}

TEST(StrtokxTest, ANewScanReplacesTheOldOne)
{
    // "two" is never returned, because the next call with a text abandons this scan.
    EXPECT_STREQ(strtokx("one two", " ", nullptr, nullptr, 0, false, ZQ_SQL_ASCII), "one");
    EXPECT_STREQ(strtokx("three", " ", nullptr, nullptr, 0, false, ZQ_SQL_ASCII), "three");
    EXPECT_EQ(strtokx(nullptr, " ", nullptr, nullptr, 0, false, ZQ_SQL_ASCII), nullptr);
    // Asking again after the end still gives null.
    EXPECT_EQ(strtokx(nullptr, " ", nullptr, nullptr, 0, false, ZQ_SQL_ASCII), nullptr);
}

TEST(StripQuotesTest, RemovesQuotesAndEscapes)
{
    // Text without quotes is unchanged, and a lone quote becomes empty. An escape drops the
    // backslash and keeps the next character as it is, so a\tb gives atb and no tab.
    const struct {
        const char *in;
        char escape;
        const char *out;
    } cases[] = {
        {"'abc'", 0, "abc"}, {"'a''b'", 0, "a'b"}, {"'a\\tb'", '\\', "atb"},
        {"abc", 0, "abc"},   {"'", 0, ""},
    };
    for (const auto &c : cases) {
        // strip_quotes edits the text in place, so it gets a writable copy of the literal.
        std::string text = c.in;
        strip_quotes(text.data(), '\'', c.escape, ZQ_SQL_ASCII);
        // Compared as a C string, because the std::string keeps its old size when its contents are
        // shortened.
        EXPECT_STREQ(text.c_str(), c.out) << c.in;
    }
}

} // namespace
