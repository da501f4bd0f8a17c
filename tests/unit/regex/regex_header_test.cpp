/* The engine's header and the C library's <regex.h> in one file: no public
 * name of the engine may clash with the C library's types and macros. */
#include "server/types/regex/regex.h"

#include <regex.h>

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(RegexHeader, CoexistsWithTheCLibraryEngine)
{
    regex_t libc;
    ASSERT_EQ(regcomp(&libc, "a+b", REG_EXTENDED), 0);
    regmatch_t lm[1];
    ASSERT_EQ(regexec(&libc, "xaab", 1, lm, 0), 0);
    regfree(&libc);

    zq_regex_t ours;
    std::vector<zq_wchar> p = {'a', '+', 'b'}, s = {'x', 'a', 'a', 'b'};
    ASSERT_EQ(zq_regcomp(&ours, p.data(), p.size(), ZQ_REG_EXTENDED), ZQ_REG_OKAY);
    zq_regmatch_t om[1];
    ASSERT_EQ(zq_regexec(&ours, s.data(), s.size(), 0, 1, om, 0), ZQ_REG_OKAY);
    zq_regfree(&ours);

    EXPECT_EQ(om[0].rm_so, lm[0].rm_so);
    EXPECT_EQ(om[0].rm_eo, lm[0].rm_eo);
}

} // namespace
