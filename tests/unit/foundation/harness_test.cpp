// The unit-test harness itself (tests/support/unit_main.cpp): each test runs
// in its own memory context, and one that leaves TopMemoryContext holding
// more than before fails.  The cases are disabled tests of this program, run
// in a child process of their own.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include "server/foundation/memutils.h"
#include "server/foundation/palloc.h"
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
    palloc(100);
    AllocSetContextCreate(CurrentMemoryContext, "child of the test's", 0, 1024, 8192);
}

TEST(DISABLED_HarnessCase, KeepsStateOnPurpose)
{
    zq_process_lifetime([] { MemoryContextAlloc(TopMemoryContext, 100); });
}

TEST(DISABLED_HarnessCase, FreesWhatItTookFromTopMemoryContext)
{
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
    char exe[4096] = {0};
    ASSERT_GT(readlink("/proc/self/exe", exe, sizeof(exe) - 1), 0);
    for (const auto &c : cases) {
        std::string cmd = std::string(exe) +
                          " --gtest_also_run_disabled_tests --gtest_filter=DISABLED_HarnessCase." +
                          c.test + " 2>&1";
        FILE *p = popen(cmd.c_str(), "r");
        ASSERT_NE(p, nullptr);
        std::string out;
        char buf[4096];
        size_t n;
        while ((n = fread(buf, 1, sizeof(buf), p)) > 0)
            out.append(buf, n);
        int status = pclose(p);
        ASSERT_TRUE(WIFEXITED(status)) << c.test;
        EXPECT_EQ(WEXITSTATUS(status) == 0, c.passes) << c.test << "\n" << out;
        EXPECT_EQ(out.find("bytes more than before it") == std::string::npos, c.passes)
            << c.test << "\n" << out;
    }
}
