/*
 * Exercises small portability helpers: caseless comparison and folding, sleeping, switching a
 * socket between blocking modes, and wrappers for error text and user lookup. The caseless tests
 * depend on LC_CTYPE, which is shared by the whole process: most expect the C locale, while one
 * switches to Latin-1 and puts the saved setting back before it ends. That test may also run
 * localedef and create a temporary directory, which it removes itself.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <clocale>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

#include "port/zq_noblock.h"
#include "port/zq_sleep.h"
#include "port/zq_strcasecmp.h"
#include "port/zq_syswrap.h"

static int sign(int v)
{
    // Reduces a comparison result to -1, 0 or 1, so the tables check its sign and not its size: 32
    // gives 1 - 0 = 1.
    return (v > 0) - (v < 0);
}

TEST(StrCaseCmp, AsciiFoldingAndOrder)
{
    struct {
        const char *a, *b;
        int expect;
    } cases[] = {
        {"ABC", "abd", -1},
        {"abd", "ABC", 1},
        {"Hello", "hELLO", 0},
        {"", "", 0},
        {"abc", "ABCD", -1},
        {"ABCD", "abc", 1},
        {"a_b", "A_B", 0},
        /* '[' (0x5B) sorts after 'Z' (0x5A) as a raw byte, but letters fold
         * to lower case before the bytes are compared. */
        {"[", "z", -1},
        {"[", "Z", -1},
        /* In the C locale high-bit bytes are not letters and do not fold. */
        {"\xC9", "\xE9", -1},
    };
    for (const auto &c : cases)
        EXPECT_EQ(sign(zq_strcasecmp(c.a, c.b)), c.expect) << c.a << " vs " << c.b;
}

TEST(StrCaseCmp, BoundedCompare)
{
    // A bound of 0 makes any strings equal, and 3 stops before x meets y. A bound of 100 still
    // ends at the terminator, and "abc" against "AB" is decided by 'c' against that terminator.
    struct {
        const char *a, *b;
        size_t n;
        int expect;
    } cases[] = {
        {"abc", "xyz", 0, 0}, {"ABCx", "abcy", 3, 0}, {"ABCx", "abcy", 4, -1},
        {"ab", "AB", 100, 0}, {"ab", "ABC", 100, -1}, {"abc", "AB", 3, 1},
    };
    for (const auto &c : cases)
        EXPECT_EQ(sign(zq_strncasecmp(c.a, c.b, c.n)), c.expect)
            << c.a << " vs " << c.b << " n=" << c.n;
}

TEST(StrCaseCmp, CaseFoldingOfSingleBytes)
{
    // '@' and '[' sit directly before 'A' and after 'Z', so a range check that is off by one would
    // show here.
    struct {
        unsigned char in, upper, lower;
    } cases[] = {
        {'a', 'A', 'a'},
        {'Z', 'Z', 'z'},
        {'m', 'M', 'm'},
        {'0', '0', '0'},
        {'@', '@', '@'},
        {'[', '[', '['},
        {0xE9, 0xE9, 0xE9} /* C locale */,
    };
    for (const auto &c : cases) {
        EXPECT_EQ(zq_toupper(c.in), c.upper) << int(c.in);
        EXPECT_EQ(zq_tolower(c.in), c.lower) << int(c.in);
    }
}

/* Sets LC_CTYPE to a Latin-1 locale: an installed one, or else one compiled
 * with localedef into a temporary directory found through LOCPATH. */
static bool set_latin1_ctype(std::string &tmpdir)
{
    const char *names[] = {"en_US.ISO-8859-1", "en_US.iso88591", "de_DE.ISO-8859-1"};
    // A failed setlocale leaves the locale as it was, so the next name can be tried. On success
    // tmpdir stays empty, which tells the caller there is nothing to remove.
    for (const char *n : names)
        if (setlocale(LC_CTYPE, n) != nullptr)
            return true;
    // Must be a writable array, since mkdtemp replaces the X characters in place.
    char tmpl[] = "/tmp/zq_locale_XXXXXX";
    if (mkdtemp(tmpl) == nullptr)
        return false;
    // Set before localedef runs, so that the caller removes the directory even when compiling
    // fails.
    tmpdir = tmpl;
    std::string cmd = "localedef -i en_US -f ISO-8859-1 " + tmpdir + "/zq_latin1 >/dev/null 2>&1";
    if (system(cmd.c_str()) != 0)
        return false;
    // LOCPATH is needed only while setlocale loads the files; the locale stays in force after it
    // is unset.
    setenv("LOCPATH", tmpdir.c_str(), 1);
    bool ok = setlocale(LC_CTYPE, "zq_latin1") != nullptr;
    unsetenv("LOCPATH");
    return ok;
}

/* With a single-byte locale the accented letters fold through the C library;
 * ASCII letters fold the same as ever. */
TEST(StrCaseCmp, Latin1LocaleFoldsAccentedLetters)
{
    // Copied into a string because later setlocale calls may overwrite the returned storage.
    std::string saved = setlocale(LC_CTYPE, nullptr);
    std::string tmpdir;
    bool have = set_latin1_ctype(tmpdir);
    if (have) {
        EXPECT_EQ(zq_strcasecmp("CAF\xC9", "caf\xE9"), 0);
        EXPECT_EQ(zq_strncasecmp("\xC0X", "\xE0x", 2), 0);
        EXPECT_EQ(zq_toupper(0xE9), 0xC9);
        EXPECT_EQ(zq_tolower(0xC9), 0xE9);
        EXPECT_EQ(zq_tolower('I'), 'i');
        // 0xC9 folds to 0xE9, one below 0xEA.
        EXPECT_LT(zq_strcasecmp("\xC9", "\xEA"), 0);
    }
    setlocale(LC_CTYPE, saved.c_str());
    if (!tmpdir.empty()) {
        std::string cmd = "rm -rf '" + tmpdir + "'";
        EXPECT_EQ(system(cmd.c_str()), 0);
    }
    // Skipping returns from the test, so it comes after the locale is restored and the directory
    // removed.
    if (!have)
        GTEST_SKIP() << "no Latin-1 locale available";
}

TEST(Sleep, ZeroAndNegativeReturnAtOnceLongerSleepsWholeTime)
{
    zq_usleep(0);
    zq_usleep(-5);

    /* More than a second: both the seconds and the microseconds part count. */
    auto start = std::chrono::steady_clock::now();
    zq_usleep(1100000);
    auto elapsed = std::chrono::steady_clock::now() - start;
    // Only a lower bound is checked, because the system may wake a sleeper late.
    EXPECT_GE(std::chrono::duration_cast<std::chrono::microseconds>(elapsed).count(), 1100000);
}

TEST(NoBlock, SwitchesSocketModes)
{
    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);

    ASSERT_TRUE(zq_set_noblock(sv[0]));
    EXPECT_EQ(fcntl(sv[0], F_GETFL) & O_NONBLOCK, O_NONBLOCK);
    char c;
    errno = 0;
    // Nothing has been written to sv[1] yet, so a socket still in blocking mode would hang here.
    EXPECT_EQ(read(sv[0], &c, 1), -1);
    EXPECT_EQ(errno, EAGAIN);

    ASSERT_TRUE(zq_set_block(sv[0]));
    EXPECT_EQ(fcntl(sv[0], F_GETFL) & O_NONBLOCK, 0);
    // The byte is sent first, since the read below now waits for data.
    ASSERT_EQ(write(sv[1], "x", 1), 1);
    EXPECT_EQ(read(sv[0], &c, 1), 1);

    close(sv[0]);
    close(sv[1]);
    // Both calls must report failure on a closed descriptor; this relies on its number not being
    // reused in between.
    EXPECT_FALSE(zq_set_noblock(sv[0]));
    EXPECT_FALSE(zq_set_block(sv[0]));
}

TEST(SysWrap, StrerrorCutsToBuffer)
{
    std::string full = strerror(ENOENT);
    // Guarantees that the 5-byte buffer below really cuts the text, to 4 characters and a
    // terminator.
    ASSERT_GT(full.size(), 4u);

    char buf[256];
    EXPECT_EQ(wzStrerror(ENOENT, buf, sizeof(buf)), buf);
    EXPECT_EQ(full, buf);

    memset(buf, 'X', sizeof(buf));
    wzStrerror(ENOENT, buf, 5);
    EXPECT_EQ(std::string(buf), full.substr(0, 4));

    memset(buf, 'X', sizeof(buf));
    wzStrerror(ENOENT, buf, 1);
    EXPECT_EQ(buf[0], '\0');

    // The fill shows that size 0 writes nothing, not even a terminator.
    memset(buf, 'X', sizeof(buf));
    wzStrerror(ENOENT, buf, 0);
    EXPECT_EQ(buf[0], 'X');
}

TEST(SysWrap, GetpwuidFindsOrReportsMissing)
{
    struct passwd pwbuf, *pw = nullptr;
    char text[1024];
    ASSERT_EQ(wzGetpwuid(0, &pwbuf, text, sizeof(text), &pw), 0);
    ASSERT_NE(pw, nullptr);
    EXPECT_STREQ(pw->pw_name, "root");

    // Starts non-null, so the null seen afterwards must have been stored by the call. The lookup
    // assumes that no account has this uid.
    pw = &pwbuf;
    EXPECT_EQ(wzGetpwuid(static_cast<uid_t>(3999999999u), &pwbuf, text, sizeof(text), &pw), -1);
    EXPECT_EQ(pw, nullptr);
}
