// The archiver's choice of the next file: the smallest name among the
// ".ready" markers the WAL code makes (segments, timeline and backup history
// files), every other marker ignored.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "server/process/zqarch.h"

namespace
{

TEST(ZqArchReadyXlog, OldestFirstAndOnlyNamesTheWalCodeMakes)
{
    char tmpl[] = "/tmp/zqarchXXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof(cwd)), nullptr);
    ASSERT_EQ(chdir(tmpl), 0);
    ASSERT_EQ(mkdir("zq_xlog", 0700), 0);
    ASSERT_EQ(mkdir("zq_xlog/archive_status", 0700), 0);

    const char *markers[] = {
        "000000020000000000000001.ready",
        "00000002.history.ready",
        "000000010000000000000003.00000020.backup.ready",
        "000000010000000000000003.ready",
        "000000010000000000000004.done",          /* archived already */
        "00000000000000000000000a.ready",          /* lower case */
        "00000000000000000000000f.ready",          /* lower case */
        "000000000000000.ready",                   /* too short */
        "0000000000000000000000000.ready",         /* 25 digits */
        "00000000.HISTORY.ready",                  /* not the WAL code's name */
        "000000000000000000000000.0000002.backup.ready", /* offset of 7 digits */
        "000000000000000000000000.ready.tmp",
    };
    for (const char *m : markers)
        std::ofstream(std::string("zq_xlog/archive_status/") + m);

    std::vector<std::string> order;
    char xlog[MAX_XFN_CHARS + 1];
    while (zqarch_readyXlog(xlog) && order.size() < 10) {
        order.push_back(xlog);
        ASSERT_EQ(unlink(("zq_xlog/archive_status/" + order.back() + ".ready").c_str()), 0);
    }
    EXPECT_EQ(order, (std::vector<std::string>{"000000010000000000000003",
                                               "000000010000000000000003.00000020.backup",
                                               "00000002.history", "000000020000000000000001"}));

    ASSERT_EQ(chdir(cwd), 0);
    EXPECT_EQ(system((std::string("rm -rf ") + tmpl).c_str()), 0);
}

} // namespace
