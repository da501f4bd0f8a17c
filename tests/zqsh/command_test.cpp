/*
 * Backslash commands: a name that is not a command reads none of the
 * arguments, so that the line can be scanned again for a shorter command
 * ("\ofile" runs "\o" with "file").
 */
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>

#include "clients/zqsh/command.h"
#include "clients/zqsh/settings.h"
#include "tests/zqsh/zqsh_test.h"

namespace
{

class CommandTest : public ZqshTest
{
};

TEST_F(CommandTest, AnUnknownNameReadsNoArgument)
{
    /* Unknown names inside the families that read arguments too. */
    for (const char *name : {"nosuch", "dx", "d?", "lo_foo", "lo_"}) {
        ZqshScanState state = zqsh_scan_create();
        const char line[] = "first second";
        zqsh_scan_setup(state, line, (int)strlen(line));
        EXPECT_EQ(exec_command(name, state, nullptr), CMD_UNKNOWN) << name;
        char *arg = zqsh_scan_slash_option(state, OT_NORMAL, nullptr, false);
        EXPECT_STREQ(arg, "first") << name;
        free(arg);
        zqsh_scan_destroy(state);
    }
}

} // namespace
