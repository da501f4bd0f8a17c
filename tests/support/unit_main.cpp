/*
 * Entry point of every unit-test program.
 *
 * Sets up what every server process has before any other code runs
 * (TopMemoryContext and ErrorContext, the process id, the stack base), and
 * installs a catch point for the whole run so that an ERROR escaping a test
 * is reported by the test framework as an exception (with the error's
 * message) instead of ending the program as FATAL.  After each test the error state is flushed and
 * CurrentMemoryContext set back to TopMemoryContext, so one failing test does
 * not disturb the next.  See zq_test.h for checking errors in tests.
 */
#include <gtest/gtest.h>
#include <cstdlib>
#include <unistd.h>

#include "server/foundation/elog.h"
#include "server/foundation/memutils.h"
#include "server/foundation/miscadmin.h"

namespace
{

class ZqStateReset : public testing::EmptyTestEventListener
{
    void OnTestEnd(const testing::TestInfo &) override
    {
        FlushErrorState();
        CritSectionCount = 0;
        InterruptHoldoffCount = 0;
        MemoryContextSwitchTo(TopMemoryContext);
    }
};

} // namespace

int main(int argc, char **argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    /* Tests assume the C locale and UTC unless they set something else. */
    setenv("LC_ALL", "C", 1);
    if (getenv("TZ") == nullptr)
        setenv("TZ", "UTC", 1);
    MyProcPid = (int)getpid();
    set_stack_base(); /* deep trees fail with "stack depth limit exceeded" */
    MemoryContextInit();
    testing::UnitTest::GetInstance()->listeners().Append(new ZqStateReset);

    int result;
    ZQ_TRY();
    {
        result = RUN_ALL_TESTS();
    }
    ZQ_CATCH();
    {
        EmitErrorReport();
        result = 1;
    }
    ZQ_END_TRY();
    return result;
}
