/* The parser's recursion stops at the process's stack depth limit: the
 * compile fails with "out of memory" instead of overflowing the stack. */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "server/foundation/miscadmin.h"
#include "tests/unit/regex/regex_test_util.h"

TEST(RegexStack, NestingStopsAtTheStackLimit)
{
    /* 200 nested groups: within the parser's own nesting bound. */
    std::string nested = std::string(200, '(') + "a" + std::string(200, ')');
    ASSERT_EQ(rx::compile_code(nested, rx::ADVANCED), rx::OKAY);

    /* Allow only 16 kB more than this frame already uses. */
    long here = labs((long)(stack_base_ptr - (char *)__builtin_frame_address(0)));
    int saved = max_stack_depth_bytes;
    max_stack_depth_bytes = (int)here + 16 * 1024;
    int code = rx::compile_code(nested, rx::ADVANCED);
    int shallow = rx::compile_code("(((a)))", rx::ADVANCED);
    max_stack_depth_bytes = saved;
    EXPECT_EQ(code, rx::ESPACE);
    EXPECT_EQ(shallow, rx::OKAY);
}
