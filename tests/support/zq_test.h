/*
 * Helpers for unit tests of server code.
 *
 * Every unit-test program runs with TopMemoryContext set up and with a catch
 * point installed around each test (see unit_main.cpp), so an ERROR raised by
 * the code under test throws instead of ending the program as FATAL.  Each
 * test runs in its own memory context, deleted when it ends, and fails when
 * it leaves TopMemoryContext holding more than before.  State meant to last
 * for the rest of the process is set up inside zq_process_lifetime:
 *
 *     zq_process_lifetime([&] { table = hash_create("shared", 10, ...); });
 *
 * To check that a statement raises an ERROR with a given message and SQLSTATE:
 *
 *     EXPECT_ZQ_ERROR(palloc(0x40000000), ERRCODE_INTERNAL_ERROR,
 *                     "invalid memory alloc request size 1073741824");
 *
 * To look at more of the report (detail, hint, context, positions), catch it:
 *
 *     ErrorData *e = zq_catch_error([&] { do_something(); });
 *     ASSERT_NE(e, nullptr);   // null when nothing was raised
 *     EXPECT_STREQ(e->detail, "...");
 *     FreeErrorData(e);
 *
 * FATAL and PANIC end the process: test them with death tests, e.g.
 *     EXPECT_EXIT(stmt, testing::ExitedWithCode(1), "FATAL:  .*message");
 *     EXPECT_DEATH(stmt, "PANIC:  .*message");
 */
#ifndef ZQ_TESTS_SUPPORT_ZQ_TEST_H
#define ZQ_TESTS_SUPPORT_ZQ_TEST_H

#include <gtest/gtest.h>

#include <string>
#include <unistd.h>

#include "server/foundation/elog.h"
#include "server/foundation/memutils.h"

/*
 * Runs fn under a catch point.  Returns a copy of the ERROR it raised
 * (allocated in the context that was current before, so it outlives the
 * flushed error state), or null when fn returned normally.
 */
template <typename Fn> ErrorData *zq_catch_error(Fn &&fn)
{
    MemoryContext oldcontext = CurrentMemoryContext;
    ErrorData *caught = nullptr;
    ZQ_TRY();
    {
        fn();
    }
    ZQ_CATCH();
    {
        MemoryContextSwitchTo(oldcontext);
        caught = CopyErrorData();
        FlushErrorState();
    }
    ZQ_END_TRY();
    return caught;
}

/* Bytes held by TopMemoryContext and its descendants other than the running
 * test's own context (unit_main.cpp). */
Size zq_test_memory_outside_test(void);
/* Lets the running test leave that many more bytes behind. */
void zq_test_allow_growth(Size bytes);

/*
 * Runs fn, which sets up state meant to outlive the test (a cache filled on
 * first use, the handle of a shared table, a setting the test keeps): what
 * fn leaves outside the test's own context is not counted as a leak.
 */
template <typename Fn> void zq_process_lifetime(Fn &&fn)
{
    Size before = zq_test_memory_outside_test();
    fn();
    Size after = zq_test_memory_outside_test();
    if (after > before)
        zq_test_allow_growth(after - before);
}

/*
 * Lets the running test grow a cache that lives in a memory context of its
 * own outside CacheMemoryContext (such as the time zone cache): what that
 * context gains while the object lives is not counted as a leak.  The
 * context must exist already (make it inside zq_process_lifetime).
 */
class ZqCacheGrowthAllowed
{
  public:
    explicit ZqCacheGrowthAllowed(MemoryContext cache)
        : cache_(cache), before_(MemoryContextSpaceUsed(cache, true))
    {
    }
    ~ZqCacheGrowthAllowed()
    {
        Size now = MemoryContextSpaceUsed(cache_, true);
        if (now > before_)
            zq_test_allow_growth(now - before_);
    }
    ZqCacheGrowthAllowed(const ZqCacheGrowthAllowed &) = delete;
    ZqCacheGrowthAllowed &operator=(const ZqCacheGrowthAllowed &) = delete;

  private:
    MemoryContext cache_;
    Size before_;
};

/* The five characters of a packed SQLSTATE, as a std::string. */
inline std::string zq_sqlstate_text(int sqlerrcode)
{
    return std::string(unpack_sql_state(sqlerrcode));
}

/* Runs f with standard error sent to a file and returns what was written
 * (the server log, for checking WARNING and LOG reports). */
template <typename F> std::string zq_capture_stderr(F f)
{
    fflush(stderr);
    char name[] = "/tmp/zq_stderr_XXXXXX";
    int fd = mkstemp(name);
    int saved = dup(STDERR_FILENO);
    dup2(fd, STDERR_FILENO);
    f();
    fflush(stderr);
    dup2(saved, STDERR_FILENO);
    close(saved);
    std::string text;
    lseek(fd, 0, SEEK_SET);
    char buf[4096];
    ssize_t n;
    while ((n = read(fd, buf, sizeof(buf))) > 0)
        text.append(buf, size_t(n));
    close(fd);
    unlink(name);
    return text;
}

#define EXPECT_ZQ_ERROR(statement, sqlstate, expected_message)                                     \
    do {                                                                                           \
        ErrorData *zq_err_ = zq_catch_error([&] { statement; });                                   \
        if (zq_err_ == nullptr) {                                                                  \
            ADD_FAILURE() << "expected ERROR \"" << (expected_message)                             \
                          << "\" but nothing was raised by: " #statement;                          \
        } else {                                                                                   \
            EXPECT_STREQ(zq_err_->message, (expected_message));                                    \
            EXPECT_EQ(zq_sqlstate_text(zq_err_->sqlerrcode), zq_sqlstate_text(sqlstate));          \
            FreeErrorData(zq_err_);                                                                \
        }                                                                                          \
    } while (0)

#endif
