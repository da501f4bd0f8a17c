/*
 * Sorting for comparators that may raise an error (throw) or be inconsistent.
 *
 * A stable merge sort: it never reads or writes outside the array whatever the
 * comparator answers, and frees its work space when the comparator throws.
 * The C library's qsort and std::sort give neither guarantee.
 */
#ifndef ZQ_PORT_SORT_H
#define ZQ_PORT_SORT_H

#include <cstddef>

typedef int (*zq_comparator)(const void *a, const void *b);
typedef int (*zq_comparator_arg)(const void *a, const void *b, void *arg);

void zq_qsort(void *base, size_t nel, size_t elsize, zq_comparator cmp);
void zq_qsort_arg(void *base, size_t nel, size_t elsize, zq_comparator_arg cmp, void *arg);

#endif
