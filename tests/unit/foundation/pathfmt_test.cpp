// The checked path formatter: a path that fits is written whole; one that
// does not raises "path too long" (the server's) or returns false (port's,
// for the client programs) and leaves no cut name in the buffer.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "port/path.h"
#include "server/foundation/elog.h"
#include "server/foundation/pathfmt.h"
#include "tests/support/zq_test.h"

namespace {

TEST(PathFormat, FitsOrRaises)
{
    struct Case {
        size_t size;
        const char *dir;
        bool fits;
    } cases[] = {
        {16, "zq_tblspc", true},    // "zq_tblspc/16384" is 15 bytes: fits with its terminator
        {15, "zq_tblspc", false},   // no room for the terminator
        {8, "zq_tblspc", false},    // cut in the middle of a component
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.size);
        char buf[64];
        memset(buf, 'x', sizeof(buf));
        if (c.fits) {
            snprintf_path(buf, c.size, "%s/%u", c.dir, 16384u);
            EXPECT_STREQ(buf, "zq_tblspc/16384");
        } else {
            EXPECT_ZQ_ERROR(snprintf_path(buf, c.size, "%s/%u", c.dir, 16384u),
                            ERRCODE_PROGRAM_LIMIT_EXCEEDED, "path too long");
            EXPECT_STREQ(buf, "");
        }
        memset(buf, 'x', sizeof(buf));
        EXPECT_EQ(format_path(buf, c.size, "%s/%u", c.dir, 16384u), c.fits);
        EXPECT_STREQ(buf, c.fits ? "zq_tblspc/16384" : "");
    }
}

} // namespace
