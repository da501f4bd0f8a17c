/*
 * Runs the header's merge sort on arrays whose element size is known only at run time. zq_qsort
 * passes its comparator on to zq_qsort_arg, which allocates one work slot per element and gives
 * merge_sort a ByteOps to turn indexes into addresses.
 */
#include "port/zq_sort.h"

#include <cstring>

namespace
{

/* Elements of a size known at run time, compared through a pointer. */
struct ByteOps {
    char *base;
    char *work;
    size_t size;
    zq_comparator_arg compare;
    void *arg;

    char *at(char *array, size_t i) const { return array + i * size; }
    int cmp(size_t i, size_t j) { return compare(at(base, i), at(base, j), arg); }
    int cmp_work(size_t w, size_t j) { return compare(at(work, w), at(base, j), arg); }
    void to_work(size_t i, size_t w) { memcpy(at(work, w), at(base, i), size); }
    void from_work(size_t w, size_t i) { memcpy(at(base, i), at(work, w), size); }
    // merge_sort shifts only from j - 1 to j, so the two memcpy ranges never overlap.
    void shift(size_t i, size_t j) { memcpy(at(base, j), at(base, i), size); }
};

// Here arg is the two-argument comparator itself, cast by zq_qsort and cast back for the call.
int call_plain(const void *a, const void *b, void *arg)
{
    return reinterpret_cast<zq_comparator>(arg)(a, b);
}

} // namespace

void zq_qsort_arg(void *base, size_t nel, size_t elsize, zq_comparator_arg cmp, void *arg)
{
    if (nel < 2 || elsize == 0)
        return;
    std::unique_ptr<char[]> work(new char[nel * elsize]);
    ByteOps ops{static_cast<char *>(base), work.get(), elsize, cmp, arg};
    zq_sort_impl::merge_sort(ops, 0, nel);
}

void zq_qsort(void *base, size_t nel, size_t elsize, zq_comparator cmp)
{
    zq_qsort_arg(base, nel, elsize, call_plain, reinterpret_cast<void *>(cmp));
}
