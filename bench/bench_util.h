/* Helpers shared by the benchmark programs. */
#ifndef ZQ_BENCH_BENCH_UTIL_H
#define ZQ_BENCH_BENCH_UTIL_H

#include <chrono>
#include <cstdint>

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

#endif
