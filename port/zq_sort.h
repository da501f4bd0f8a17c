/*
 * Sorting for comparators that may raise an error (throw) or be inconsistent.
 *
 * A stable merge sort: it never reads or writes outside the array whatever the
 * comparator answers, and frees its work space when the comparator throws.
 * The C library's qsort and std::sort give neither guarantee.
 *
 * zq_qsort and zq_qsort_arg sort elements of a size given at run time;
 * zq_sort_typed sorts an array of a trivially copyable type with a
 * comparator object, so that moves and comparisons need no call through a
 * pointer where that cost shows.
 *
 * zq_sort_unstable_typed is an in-place introspective sort for large arrays
 * whose order among equal elements does not matter: no work space at all,
 * O(n log n) comparisons in every case (heap sort when partitioning goes
 * badly), and every index it touches is bounded by the array, so an
 * inconsistent comparator only gives a meaningless order.
 */
#ifndef ZQ_PORT_SORT_H
#define ZQ_PORT_SORT_H

#include <cstddef>
#include <memory>
#include <type_traits>

typedef int (*zq_comparator)(const void *a, const void *b);
typedef int (*zq_comparator_arg)(const void *a, const void *b, void *arg);

void zq_qsort(void *base, size_t nel, size_t elsize, zq_comparator cmp);
void zq_qsort_arg(void *base, size_t nel, size_t elsize, zq_comparator_arg cmp, void *arg);

namespace zq_sort_impl
{

/*
 * The merge sort over the elements of an array base and a work array of the
 * same length, reached through Ops:
 *   cmp(i, j)        compares base[i] with base[j]
 *   cmp_work(w, j)   compares work[w] with base[j]
 *   to_work(i, w)    copies base[i] to work[w]
 *   from_work(w, i)  copies work[w] to base[i]
 *   shift(i, j)      copies base[i] to base[j]
 * Sorts base[lo, hi) using work[lo, hi) as scratch.
 */
template <typename Ops> void merge_sort(Ops &ops, size_t lo, size_t hi)
{
    if (hi - lo < 2)
        return;
    if (hi - lo <= 8) {
        /* Insertion sort; work[lo] holds the element being placed. */
        for (size_t i = lo + 1; i < hi; i++) {
            ops.to_work(i, lo);
            size_t j = i;
            while (j > lo && ops.cmp_work(lo, j - 1) < 0) {
                ops.shift(j - 1, j);
                j--;
            }
            ops.from_work(lo, j);
        }
        return;
    }
    size_t mid = lo + (hi - lo) / 2;
    merge_sort(ops, lo, mid);
    merge_sort(ops, mid, hi);
    if (ops.cmp(mid - 1, mid) <= 0)
        return; /* already in order */
    size_t i = lo, j = mid, k = lo;
    while (i < mid && j < hi) {
        if (ops.cmp(j, i) < 0)
            ops.to_work(j++, k++);
        else
            ops.to_work(i++, k++);
    }
    while (i < mid)
        ops.to_work(i++, k++);
    while (j < hi)
        ops.to_work(j++, k++);
    for (k = lo; k < hi; k++)
        ops.from_work(k, k);
}

template <typename T, typename Compare> struct TypedOps {
    T *base;
    T *work;
    Compare &compare;
    int cmp(size_t i, size_t j) { return compare(base[i], base[j]); }
    int cmp_work(size_t w, size_t j) { return compare(work[w], base[j]); }
    void to_work(size_t i, size_t w) { work[w] = base[i]; }
    void from_work(size_t w, size_t i) { base[i] = work[w]; }
    void shift(size_t i, size_t j) { base[j] = base[i]; }
};

template <typename T> inline void swap_elements(T *a, size_t i, size_t j)
{
    T tmp = a[i];
    a[i] = a[j];
    a[j] = tmp;
}

template <typename T, typename Compare>
void insertion_sort(T *a, size_t lo, size_t hi, Compare &cmp)
{
    for (size_t i = lo + 1; i < hi; i++) {
        T tmp = a[i];
        size_t j = i;
        while (j > lo && cmp(tmp, a[j - 1]) < 0) {
            a[j] = a[j - 1];
            j--;
        }
        a[j] = tmp;
    }
}

/* Sifts a[root] down the max-heap a[lo, lo + n) (root relative to lo). */
template <typename T, typename Compare>
void sift_down(T *a, size_t lo, size_t root, size_t n, Compare &cmp)
{
    for (;;) {
        size_t child = 2 * root + 1;
        if (child >= n)
            return;
        if (child + 1 < n && cmp(a[lo + child], a[lo + child + 1]) < 0)
            child++;
        if (cmp(a[lo + root], a[lo + child]) >= 0)
            return;
        swap_elements(a, lo + root, lo + child);
        root = child;
    }
}

template <typename T, typename Compare> void heap_sort(T *a, size_t lo, size_t hi, Compare &cmp)
{
    size_t n = hi - lo;
    for (size_t i = n / 2; i-- > 0;)
        sift_down(a, lo, i, n, cmp);
    for (size_t end = n; end-- > 1;) {
        swap_elements(a, lo, lo + end);
        sift_down(a, lo, 0, end, cmp);
    }
}

/*
 * Quicksort of a[lo, hi) with the median of three as pivot, stopping on
 * elements equal to the pivot from both sides (so runs of equal keys split
 * evenly); the scans are bounded by the range instead of by sentinels.
 * Recurses into the smaller part and loops on the larger one; after depth
 * bad splits the rest goes to heap sort.
 */
template <typename T, typename Compare>
void intro_sort(T *a, size_t lo, size_t hi, int depth, Compare &cmp)
{
    while (hi - lo > 16) {
        if (depth-- == 0) {
            heap_sort(a, lo, hi, cmp);
            return;
        }
        size_t mid = lo + (hi - lo) / 2, last = hi - 1;
        if (cmp(a[mid], a[lo]) < 0)
            swap_elements(a, mid, lo);
        if (cmp(a[last], a[mid]) < 0) {
            swap_elements(a, last, mid);
            if (cmp(a[mid], a[lo]) < 0)
                swap_elements(a, mid, lo);
        }
        swap_elements(a, lo, mid); /* the median is the pivot, at lo */
        T pivot = a[lo];
        size_t i = lo, j = hi;
        for (;;) {
            do
                i++;
            while (i < hi && cmp(a[i], pivot) < 0);
            do
                j--;
            while (j > lo && cmp(pivot, a[j]) < 0);
            if (i >= j)
                break;
            swap_elements(a, i, j);
        }
        swap_elements(a, lo, j);
        /* a[lo, j) <= pivot = a[j] <= a[j + 1, hi) */
        if (j - lo < hi - (j + 1)) {
            intro_sort(a, lo, j, depth, cmp);
            lo = j + 1;
        } else {
            intro_sort(a, j + 1, hi, depth, cmp);
            hi = j;
        }
    }
    insertion_sort(a, lo, hi, cmp);
}

} // namespace zq_sort_impl

template <typename T, typename Compare>
void zq_sort_unstable_typed(T *base, size_t nel, Compare cmp)
{
    static_assert(std::is_trivially_copyable_v<T>);
    int depth = 0;
    for (size_t n = nel; n > 1; n >>= 1)
        depth += 2;
    zq_sort_impl::intro_sort(base, 0, nel, depth, cmp);
}

/* cmp(const T &, const T &) -> negative, 0 or positive. */
template <typename T, typename Compare> void zq_sort_typed(T *base, size_t nel, Compare cmp)
{
    static_assert(std::is_trivially_copyable_v<T>);
    if (nel < 2)
        return;
    std::unique_ptr<T[]> work(new T[nel]);
    zq_sort_impl::TypedOps<T, Compare> ops{base, work.get(), cmp};
    zq_sort_impl::merge_sort(ops, 0, nel);
}

#endif
