#include <gtest/gtest.h>

#include "server/foundation/c.h"

TEST(BasicHelpers, MinMaxReturnValuesNotReferences)
{
    int a = 3, b = 7;
    int lo = Min(a, b), hi = Max(a, b);
    EXPECT_EQ(lo, 3);
    EXPECT_EQ(hi, 7);
    static_assert(std::is_same_v<decltype(Min(a, b)), int>);
    static_assert(std::is_same_v<decltype(Max(a, 2u)), unsigned>);
}
