/*
 * Entry point of every unit-test program.
 *
 * Sets up what every server process has before any other code runs
 * (TopMemoryContext and ErrorContext, the process id, the stack base), and
 * installs a catch point for the whole run so that an ERROR escaping a test
 * is reported by the test framework as an exception (with the error's
 * message) instead of ending the program as FATAL.
 *
 * Each test runs with its own memory context ("unit test", a child of
 * TopMemoryContext) as the current one; it is deleted when the test ends, so
 * what a test allocates goes with it.  A test that leaves TopMemoryContext
 * and its other descendants holding more than they held when it started
 * (memory allocated there and never freed, or a context left behind) fails.
 * CacheMemoryContext exists from the start, as in a backend, and what the
 * caches keep there is not counted: caches grow by design.  Other state
 * meant to outlive the test (a shared table's handle, a cache kept
 * elsewhere) is set up inside zq_process_lifetime or allowed with
 * ZqCacheGrowthAllowed (zq_test.h).
 * After each test the error state is flushed and the interrupt and critical
 * section counters cleared, so one failing test does not disturb the next.
 * See zq_test.h for checking errors in tests.
 */
#include <gtest/gtest.h>
#include <cstdlib>
#include <unistd.h>

#include "server/foundation/elog.h"
#include "server/foundation/memutils.h"
#include "server/foundation/miscadmin.h"
#include "tests/support/zq_test.h"

namespace
{

bool is_child_of(MemoryContext parent, MemoryContext context)
{
    for (MemoryContext c = parent->firstchild; c != nullptr; c = c->nextchild)
        if (c == context)
            return true;
    return false;
}

/* The running test's own context, and what it may leave behind. */
MemoryContext test_context = nullptr;
Size allowance = 0;

class ZqTestIsolation : public testing::EmptyTestEventListener
{
    void OnTestStart(const testing::TestInfo &) override
    {
        MemoryContextSwitchTo(TopMemoryContext);
        allowance = 0;
        baseline_ = zq_test_memory_outside_test();
        test_context =
            AllocSetContextCreate(TopMemoryContext, "unit test", ALLOCSET_DEFAULT_MINSIZE,
                                  ALLOCSET_DEFAULT_INITSIZE, ALLOCSET_DEFAULT_MAXSIZE);
        MemoryContextSwitchTo(test_context);
    }

    void OnTestEnd(const testing::TestInfo &) override
    {
        FlushErrorState();
        CritSectionCount = 0;
        InterruptHoldoffCount = 0;
        MemoryContextSwitchTo(TopMemoryContext);
        if (is_child_of(TopMemoryContext, test_context))
            MemoryContextDelete(test_context);
        test_context = nullptr;
        Size now = zq_test_memory_outside_test();
        if (now > baseline_ + allowance) {
            ADD_FAILURE() << "the test left TopMemoryContext and its descendants holding "
                          << (now - baseline_ - allowance) << " bytes more than before it";
            MemoryContextStats(TopMemoryContext);
        }
    }

    Size baseline_ = 0;
};

} // namespace

/* The headers of a context and its descendants, which live in
 * TopMemoryContext. */
static Size ContextHeaderSpace(MemoryContext context)
{
    Size total = GetMemoryChunkSpace(context);
    for (MemoryContext child = context->firstchild; child != nullptr; child = child->nextchild)
        total += ContextHeaderSpace(child);
    return total;
}

Size zq_test_memory_outside_test(void)
{
    Size total = MemoryContextSpaceUsed(TopMemoryContext, true);
    if (test_context != nullptr && is_child_of(TopMemoryContext, test_context))
        total -= MemoryContextSpaceUsed(test_context, true);
    /* The caches grow for the life of the process, contexts of their own
     * (hash tables, index and rule contexts) included. */
    if (CacheMemoryContext != nullptr && is_child_of(TopMemoryContext, CacheMemoryContext)) {
        total -= MemoryContextSpaceUsed(CacheMemoryContext, true);
        total -= ContextHeaderSpace(CacheMemoryContext);
    }
    return total;
}

void zq_test_allow_growth(Size bytes)
{
    allowance += bytes;
}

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
    CacheMemoryContext = AllocSetContextCreate(TopMemoryContext, "CacheMemoryContext",
                                               ALLOCSET_DEFAULT_MINSIZE, ALLOCSET_DEFAULT_INITSIZE,
                                               ALLOCSET_DEFAULT_MAXSIZE);
    testing::UnitTest::GetInstance()->listeners().Append(new ZqTestIsolation);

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
