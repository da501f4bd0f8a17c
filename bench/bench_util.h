/* Helpers shared by the benchmark programs. */
#ifndef ZQ_BENCH_BENCH_UTIL_H
#define ZQ_BENCH_BENCH_UTIL_H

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

#endif
