// The stack depth check: the limit, its setting's hook, and the state before
// a stack base is recorded.
#include "server/foundation/miscadmin.h"
#include "server/process/zequanto.h"
#include "tests/support/zq_test.h"

namespace
{

// Recurses depth times with a frame of about 1 kB, checking on every level.
int recurse(int depth)
{
    volatile char frame[1024];
    frame[0] = (char)depth;
    check_stack_depth();
    if (depth == 0)
        return frame[0];
    return recurse(depth - 1) + frame[0];
}

// Runs fn with the given limit in kilobytes, restoring the previous one.
template <typename Fn> void with_limit_kb(int kb, Fn fn)
{
    int saved = max_stack_depth_bytes;
    assign_max_stack_depth(kb, true, GUC_S_DEFAULT);
    fn();
    max_stack_depth_bytes = saved;
}

} // namespace

TEST(StackDepth, DeepRecursionIsAnErrorWithHint)
{
    with_limit_kb(100, [] {
        EXPECT_NO_THROW(recurse(20)); // about 20 kB
        ErrorData *e = zq_catch_error([] { recurse(1000); });
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(zq_sqlstate_text(e->sqlerrcode), "54001");
        EXPECT_STREQ(e->message, "stack depth limit exceeded");
        EXPECT_STREQ(e->hint, "Increase the configuration parameter \"max_stack_depth\".");
        FreeErrorData(e);
        EXPECT_TRUE(zq_catch_error([] { recurse(20); }) == nullptr)
            << "the check holds no state after an error";
    });
}

TEST(StackDepth, HookAppliesOnlyWhenAsked)
{
    int saved = max_stack_depth_bytes;
    EXPECT_TRUE(assign_max_stack_depth(100, false, GUC_S_DEFAULT));
    EXPECT_EQ(max_stack_depth_bytes, saved);
    EXPECT_TRUE(assign_max_stack_depth(100, true, GUC_S_DEFAULT));
    EXPECT_EQ(max_stack_depth_bytes, 100 * 1024);
    max_stack_depth_bytes = saved;
}

TEST(StackDepth, NothingIsCheckedBeforeTheBaseIsRecorded)
{
    char *saved_base = stack_base_ptr;
    stack_base_ptr = nullptr;
    with_limit_kb(100, [] {
        EXPECT_FALSE(stack_is_too_deep());
        EXPECT_NO_THROW(recurse(400));
    });
    stack_base_ptr = saved_base;
    with_limit_kb(100, [] {
        ErrorData *e = zq_catch_error([] { recurse(400); });
        ASSERT_NE(e, nullptr);
        FreeErrorData(e);
    });
}
