/* Helpers shared by the benchmark programs. */
#ifndef ZQ_BENCH_BENCH_UTIL_H
#define ZQ_BENCH_BENCH_UTIL_H

#include <chrono>
#include <cstdint>
#include <fcntl.h>
#include <unistd.h>

#include "server/foundation/memutils.h"

/*
 * A private allocation-set context under TopMemoryContext, made current for
 * the object's lifetime and deleted with it.  minsize > 0 gives the context a
 * keeper block of that size.
 */
class BenchContext
{
  public:
    explicit BenchContext(const char *name, Size minsize = 0)
        : cxt_(AllocSetContextCreate(TopMemoryContext, name, minsize, ALLOCSET_DEFAULT_INITSIZE,
                                     ALLOCSET_DEFAULT_MAXSIZE)),
          old_(MemoryContextSwitchTo(cxt_))
    {
    }
    ~BenchContext()
    {
        MemoryContextSwitchTo(old_);
        MemoryContextDelete(cxt_);
    }
    BenchContext(const BenchContext &) = delete;
    BenchContext &operator=(const BenchContext &) = delete;

    MemoryContext get() const { return cxt_; }
    void reset() { MemoryContextReset(cxt_); }

  private:
    MemoryContext cxt_;
    MemoryContext old_;
};

/* Seconds of the steady clock since start. */
inline double SecondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

/* Nanoseconds per lock() + unlock() pair, over n pairs. */
template <typename Lock, typename Unlock> double ns_per_pair(int64_t n, Lock lock, Unlock unlock)
{
    auto start = std::chrono::steady_clock::now();
    for (int64_t i = 0; i < n; i++) {
        lock();
        unlock();
    }
    return std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start)
               .count() /
           double(n);
}

/* Rate per second of n 8 KB writes, each followed by fdatasync, of a new
 * file at path (removed after): the reference of the durable-commit
 * benchmarks, taken in the directory the database writes to. */
inline double WriteSyncRate(const char *path, int n)
{
    int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0)
        return 0;
    char page[8192] = {};
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < n; i++) {
        if (pwrite(fd, page, sizeof(page), 0) != ssize_t(sizeof(page)) || fdatasync(fd) != 0)
            break;
    }
    double rate =
        n / std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    close(fd);
    unlink(path);
    return rate;
}

#endif
