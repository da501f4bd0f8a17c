#include "port/zq_sort.h"

#include <cstring>
#include <memory>

namespace {

struct Sorter {
    char *base;
    size_t size;
    zq_comparator_arg cmp;
    void *arg;
    char *work;

    char *at(char *array, size_t i) const { return array + i * size; }

    /* Sorts base[lo, hi) using work[lo, hi) as scratch. */
    void sort(size_t lo, size_t hi)
    {
        if (hi - lo < 2)
            return;
        if (hi - lo <= 8) {
            insertion(lo, hi);
            return;
        }
        size_t mid = lo + (hi - lo) / 2;
        sort(lo, mid);
        sort(mid, hi);
        if (cmp(at(base, mid - 1), at(base, mid), arg) <= 0)
            return; /* already in order */
        size_t i = lo, j = mid, k = lo;
        while (i < mid && j < hi) {
            if (cmp(at(base, j), at(base, i), arg) < 0)
                memcpy(at(work, k++), at(base, j++), size);
            else
                memcpy(at(work, k++), at(base, i++), size);
        }
        if (i < mid)
            memcpy(at(work, k), at(base, i), (mid - i) * size);
        else if (j < hi)
            memcpy(at(work, k), at(base, j), (hi - j) * size);
        memcpy(at(base, lo), at(work, lo), (hi - lo) * size);
    }

    void insertion(size_t lo, size_t hi)
    {
        char *tmp = at(work, lo); /* scratch slot, unused at this level */
        for (size_t i = lo + 1; i < hi; i++) {
            size_t j = i;
            memcpy(tmp, at(base, i), size);
            while (j > lo && cmp(tmp, at(base, j - 1), arg) < 0) {
                memcpy(at(base, j), at(base, j - 1), size);
                j--;
            }
            memcpy(at(base, j), tmp, size);
        }
    }
};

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
    Sorter s{static_cast<char *>(base), elsize, cmp, arg, work.get()};
    s.sort(0, nel);
}

void zq_qsort(void *base, size_t nel, size_t elsize, zq_comparator cmp)
{
    zq_qsort_arg(base, nel, elsize, call_plain, reinterpret_cast<void *>(cmp));
}
