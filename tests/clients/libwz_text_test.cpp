/*
 * The client library's text helpers and its string buffer: escaping for
 * literals and bytea, encoding names and character measures, signals.
 */
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <string>

#include "clients/libwz/libwz.h"

namespace
{

TEST(WZText, EscapeStringDoublesQuotesAndBackslashes)
{
    struct Case {
        std::string in;
        size_t length;
        std::string out;
    } cases[] = {
        {"plain", 5, "plain"},
        {"it's", 4, "it''s"},
        {"a\\b", 3, "a\\\\b"},
        {"cut here", 3, "cut"},
        {std::string("nul\0after", 9), 9, "nul"},
        {"", 0, ""},
    };
    for (const auto &c : cases) {
        // Escaping can at worst double each byte, so twice the length plus one for the terminator
        // is enough: "it's" gets 9 bytes and uses 6. The '#' fill exposes a missing terminator,
        // because c_str() would then run on into it.
        std::string to(2 * c.length + 1, '#');
        // The length is an upper limit, not a promise: "cut here" with 3 gives "cut", while the
        // embedded NUL ends the third-from-last kind of case early, giving 3 although 9 was
        // passed.
        size_t n = WZescapeString(to.data(), c.in.data(), c.length);
        EXPECT_EQ(n, c.out.size()) << c.out;
        EXPECT_EQ(std::string(to.c_str()), c.out);
    }
}

TEST(WZText, EscapeByteaForStringLiterals)
{
    const unsigned char bytes[] = {'a', 0, '\'', '\\', 0x7f, 0xff, ' ', '~'};
    size_t len = 0;
    unsigned char *out = WZescapeBytea(bytes, sizeof bytes, &len);
    ASSERT_NE(out, nullptr);
    // Two parsers read this text, so a backslash is doubled for the string literal and again for
    // bytea. Behind the C escapes, the zero byte is two backslashes and 000, and the single
    // backslash is four.
    EXPECT_STREQ((char *)out, "a\\\\000\\\\047\\\\\\\\\\\\177\\\\377 ~");
    // The reported length includes the terminator: 27 characters here, so 28.
    EXPECT_EQ(len, strlen((char *)out) + 1);
    WZfreemem(out);
}

TEST(WZText, EncodingNamesAndMeasures)
{
    struct Case {
        const char *name;
        int id;
        // Expected from zq_valid_server_encoding: the id again when a server may use the encoding,
        // otherwise -1. SJIS is known by name as 30 but is still refused here.
        int server;
    } cases[] = {
        {"UTF8", 6, 6},   {"utf-8", 6, 6},     {"latin1", 8, 8}, {"SQL_ASCII", 0, 0},
        {"SJIS", 30, -1}, {"no_such", -1, -1}, {"", -1, -1},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(zq_char_to_encoding(c.name), c.id) << c.name;
        EXPECT_EQ(zq_valid_server_encoding(c.name), c.server) << c.name;
    }
    EXPECT_EQ(zq_char_to_encoding(nullptr), -1);
    EXPECT_STREQ(zq_encoding_to_char(6), "UTF8");
    // An unknown id yields an empty string rather than a null pointer.
    EXPECT_STREQ(zq_encoding_to_char(99), "");

    const unsigned char cjk[] = "\xe6\x97\xa5";
    EXPECT_EQ(zq_utf_mblen(cjk), 3);
    EXPECT_EQ(WZmblen(cjk, 6), 3);
    // The printer's zq_wcswidth counts two columns for this same character, so the two measures
    // are not interchangeable.
    EXPECT_EQ(WZdsplen(cjk, 6), 1);                               /* the shared per-encoding rule */
    EXPECT_EQ(WZdsplen((const unsigned char *)"\xa4\xa2", 1), 2); /* EUC_JP */
    EXPECT_EQ(WZmblen(cjk, 8), 1);                                /* LATIN1: one byte each */

    // Clears any inherited value first. Unset and unrecognised names both fall back to 0, the id
    // of SQL_ASCII in the table above.
    unsetenv("ZQCLIENTENCODING");
    EXPECT_EQ(WZenv2encoding(), 0);
    setenv("ZQCLIENTENCODING", "bogus", 1);
    EXPECT_EQ(WZenv2encoding(), 0);
    setenv("ZQCLIENTENCODING", "euc_jp", 1);
    EXPECT_EQ(WZenv2encoding(), 1);
    unsetenv("ZQCLIENTENCODING");
}

// Serves only as a handler address to compare with; no signal is raised here.
void noop(int) {}

TEST(WZText, SignalInstallerReturnsThePreviousHandler)
{
    EXPECT_EQ(wzsignal(SIGUSR1, noop), SIG_DFL);
    struct sigaction act;
    // A null new action makes sigaction only report the current one, so the flags can be read
    // without disturbing the handler.
    sigaction(SIGUSR1, nullptr, &act);
    EXPECT_NE(act.sa_flags & SA_RESTART, 0);
    EXPECT_EQ(wzsignal(SIGUSR1, SIG_DFL), noop);
    wzsignal(SIGALRM, noop);
    sigaction(SIGALRM, nullptr, &act);
    EXPECT_EQ(act.sa_flags & SA_RESTART, 0); /* an alarm must interrupt */
    wzsignal(SIGALRM, SIG_DFL);
}

TEST(WZExpBuffer, GrowsAndFormats)
{
    WZExpBuffer buf = createWZExpBuffer();
    ASSERT_NE(buf, nullptr);
    EXPECT_STREQ(buf->data, "");
    printfWZExpBuffer(buf, "%s-%d", "abc", 42);
    EXPECT_STREQ(buf->data, "abc-42");
    appendWZExpBufferChar(buf, '!');
    appendWZExpBufferStr(buf, "tail");
    appendBinaryWZExpBuffer(buf, "x\0y", 3);
    // 6 for "abc-42", 1 for the mark, 4 for "tail" and 3 for the binary bytes, whose NUL counts
    // like any other.
    EXPECT_EQ(buf->len, 14u);
    // Compares by length, since a C string comparison would stop at the NUL between x and y.
    EXPECT_EQ(std::string(buf->data, buf->len), std::string("abc-42!tailx\0y", 14));
    EXPECT_EQ(buf->data[buf->len], '\0');
    std::string big(5000, 'z');
    appendWZExpBuffer(buf, "%s", big.c_str());
    EXPECT_EQ(buf->len, 5014u);
    EXPECT_FALSE(WZExpBufferBroken(buf));
    // The printf form replaces the contents, while the append forms add to them.
    printfWZExpBuffer(buf, "again");
    EXPECT_STREQ(buf->data, "again");
    resetWZExpBuffer(buf);
    EXPECT_EQ(buf->len, 0u);
    /* More than a buffer may ever hold marks it broken, not crashed. */
    EXPECT_EQ(enlargeWZExpBuffer(buf, (size_t)1 << 40), 0);
    EXPECT_TRUE(WZExpBufferBroken(buf));
    // Appending to a broken buffer has no effect, yet data must stay a readable empty string.
    appendWZExpBufferStr(buf, "ignored");
    EXPECT_STREQ(buf->data, "");
    resetWZExpBuffer(buf); /* usable again */
    appendWZExpBufferStr(buf, "ok");
    EXPECT_STREQ(buf->data, "ok");
    destroyWZExpBuffer(buf);

    WZExpBufferData local;
    // The caller owns this struct, so it is paired with termWZExpBuffer; destroyWZExpBuffer
    // belongs to buffers from createWZExpBuffer.
    initWZExpBuffer(&local);
    appendWZExpBuffer(&local, "%05d", 7);
    EXPECT_STREQ(local.data, "00007");
    termWZExpBuffer(&local);
}

TEST(WZResultAccessors, NullResultsAreSafe)
{
    EXPECT_EQ(WZresultStatus(nullptr), WZRES_FATAL_ERROR);
    EXPECT_EQ(WZntuples(nullptr), 0);
    EXPECT_EQ(WZgetvalue(nullptr, 0, 0), nullptr);
    EXPECT_EQ(WZgetisnull(nullptr, 0, 0), 1);
    EXPECT_STREQ(WZresultErrorMessage(nullptr), "");
    EXPECT_STREQ(WZresStatus(WZRES_COPY_IN), "WZRES_COPY_IN");
    EXPECT_STREQ(WZresStatus((ExecStatusType)42), "invalid ExecStatusType code");
    // WZclear and WZfinish are not checked for a value; returning normally from a null argument is
    // the whole test.
    WZclear(nullptr);
    EXPECT_EQ(WZstatus(nullptr), CONNECTION_BAD);
    EXPECT_EQ(WZexec(nullptr, "SELECT 1"), nullptr);
    WZfinish(nullptr);
}

} // namespace
