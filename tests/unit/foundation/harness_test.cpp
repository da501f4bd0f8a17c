// The unit-test harness itself: each test runs in its own memory context,
// and one that leaves TopMemoryContext holding more than before fails
// (tests/support/unit_main.cpp; the cases are disabled tests of this
// program, run in a child process of their own); and the runner of SQL block
// files (tests/support/sql_blocks.cpp).
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include "server/foundation/memutils.h"
#include "server/foundation/palloc.h"
#include "tests/support/sql_blocks.h"
#include "tests/support/zq_test.h"

TEST(DISABLED_HarnessCase, LeavesChunkInTopMemoryContext)
{
    MemoryContextAlloc(TopMemoryContext, 100);
}

TEST(DISABLED_HarnessCase, LeavesContextBehind)
{
    AllocSetContextCreate(TopMemoryContext, "forgotten", 0, 1024, 8192);
}

TEST(DISABLED_HarnessCase, AllocatesInItsOwnContext)
{
    EXPECT_NE(CurrentMemoryContext, TopMemoryContext);
    // Neither this chunk nor the context below is freed here; the case still passes because both
    // belong to the test's own context.
    palloc(100);
    AllocSetContextCreate(CurrentMemoryContext, "child of the test's", 0, 1024, 8192);
}

TEST(DISABLED_HarnessCase, KeepsStateOnPurpose)
{
    // Leaves the same 100 bytes as the first case, but the wrapper exempts them from the check.
    zq_process_lifetime([] { MemoryContextAlloc(TopMemoryContext, 100); });
}

TEST(DISABLED_HarnessCase, FreesWhatItTookFromTopMemoryContext)
{
    // Two sizes because they are freed differently: a large chunk gives its block back, a small
    // one goes to a free list inside the context. Neither may count as still held.
    pfree(MemoryContextAlloc(TopMemoryContext, 100000));
    pfree(MemoryContextAlloc(TopMemoryContext, 100));
}

TEST(Harness, LeakCheck)
{
    struct {
        const char *test;
        bool passes;
    } cases[] = {
        {"LeavesChunkInTopMemoryContext", false},
        {"LeavesContextBehind", false},
        {"AllocatesInItsOwnContext", true},
        {"KeepsStateOnPurpose", true},
        {"FreesWhatItTookFromTopMemoryContext", true},
    };
    // readlink writes no terminator, so the zero fill and the byte held back supply one.
    char exe[4096] = {0};
    ASSERT_GT(readlink("/proc/self/exe", exe, sizeof(exe) - 1), 0);
    for (const auto &c : cases) {
        // Sends stderr into the pipe too, so the message is found on either stream.
        std::string cmd = std::string(exe) +
                          " --gtest_also_run_disabled_tests --gtest_filter=DISABLED_HarnessCase." +
                          c.test + " 2>&1";
        FILE *p = popen(cmd.c_str(), "r");
        ASSERT_NE(p, nullptr);
        std::string out;
        char buf[4096];
        size_t n;
        // Reads to end of file before pclose, or a child with much output could block on a full
        // pipe.
        while ((n = fread(buf, 1, sizeof(buf), p)) > 0)
            out.append(buf, n);
        int status = pclose(p);
        ASSERT_TRUE(WIFEXITED(status)) << c.test;
        EXPECT_EQ(WEXITSTATUS(status) == 0, c.passes) << c.test << "\n" << out;
        // A failing case must also print the leak message, so a child that fails for another
        // reason is not taken for a detected leak.
        EXPECT_EQ(out.find("bytes more than before it") == std::string::npos, c.passes)
            << c.test << "\n"
            << out;
    }
}

// SQL block files (tests/support/sql_blocks.h): blocks are read with their
// lines, results are compared, and rewriting replaces only expectations.
namespace
{

std::string write_temp(const std::string &text)
{
    // mkstemp overwrites the X's in place, so this must be a writable array. The caller unlinks
    // the returned path.
    char path[] = "/tmp/zq_blocks_XXXXXX";
    int fd = mkstemp(path);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(write(fd, text.data(), text.size()), (ssize_t)text.size());
    close(fd);
    return path;
}

std::string read_all(const std::string &path)
{
    std::string out;
    FILE *f = fopen(path.c_str(), "r");
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof(buf), f)) > 0)
        out.append(buf, n);
    fclose(f);
    return out;
}

const char *const kBlockFile = "# a comment\n"
                               "SELECT 1\n"
                               "----\n"
                               "one\n"
                               "\n"
                               "# two lines of SQL, two of result\n"
                               "SELECT 2,\n"
                               "  3\n"
                               "----\n"
                               "two\n"
                               "three\n";

/* The result a runner would give: the SQL upper-cased. */
std::string shout(const char *sql)
{
    std::string s = sql;
    // toupper is undefined for negative values other than EOF, hence the cast through unsigned
    // char.
    for (char &c : s)
        c = (char)toupper((unsigned char)c);
    return s;
}

} // namespace

TEST(SqlBlocks, ReadsBlocksWithTheirLines)
{
    std::string path = write_temp(kBlockFile);
    std::vector<SqlBlock> blocks = read_sql_blocks(path);
    ASSERT_EQ(blocks.size(), 2u);
    EXPECT_EQ(blocks[0].sql, "SELECT 1");
    EXPECT_EQ(blocks[0].expected, "one");
    EXPECT_EQ(blocks[0].line, 2);
    EXPECT_EQ(blocks[1].sql, "SELECT 2,\n  3");
    EXPECT_EQ(blocks[1].expected, "two\nthree");
    EXPECT_EQ(blocks[1].line, 7);
    unlink(path.c_str());
}

TEST(SqlBlocks, DifferencesAndMalformedFilesFail)
{
    std::string path = write_temp("select 1\n----\nSELECT 1\n\nselect 2\n----\nselect 2\n");
    EXPECT_NONFATAL_FAILURE(check_sql_blocks(path, shout), ":5:\nselect 2");
    unlink(path.c_str());
    path = write_temp("SELECT 1\n\nSELECT 2\n----\nx\n");
    EXPECT_NONFATAL_FAILURE(read_sql_blocks(path), ":1: SQL without a \"----\" line");
    unlink(path.c_str());
}

TEST(SqlBlocks, RewriteReplacesOnlyExpectations)
{
    std::string path = write_temp(kBlockFile);
    // Must be unset again before the last check, which would otherwise rewrite the file instead of
    // comparing.
    setenv("ZQ_TEST_REWRITE", "1", 1);
    check_sql_blocks(path, [](const char *sql) { return shout(sql) + "\nsecond line"; });
    unsetenv("ZQ_TEST_REWRITE");
    EXPECT_EQ(read_all(path), "# a comment\n"
                              "SELECT 1\n"
                              "----\n"
                              "SELECT 1\n"
                              "second line\n"
                              "\n"
                              "# two lines of SQL, two of result\n"
                              "SELECT 2,\n"
                              "  3\n"
                              "----\n"
                              "SELECT 2,\n"
                              "  3\n"
                              "second line\n");
    // Now compares: the rewritten file must satisfy the runner that produced it.
    check_sql_blocks(path, [](const char *sql) { return shout(sql) + "\nsecond line"; });
    unlink(path.c_str());
}
