/*
 * Typed allocation for the client programs and port/: the type is named
 * once, and a size computed from a count or from input is checked for
 * overflow.  (The server allocates from memory contexts with the helpers
 * of server/foundation/palloc.h instead.)
 *
 * Each helper takes the allocator to call, malloc (calloc for the calloc_
 * forms, realloc for realloc_array) when none is given: a program's own
 * allocator, one that ends the program when memory runs out, fits as well
 * as malloc, whose caller handles a null result.  A size that overflows
 * becomes SIZE_MAX, which no allocator can satisfy, so the allocator's
 * out-of-memory path covers it too.  zq_size_add and zq_size_mul compute
 * sizes in the same way for the callers that add lengths themselves.
 *
 * scripts/check_alloc_casts.py refuses a cast of an allocation's result to
 * a typed pointer anywhere else in clients/ and port/.
 */
#ifndef ZQ_PORT_TYPED_ALLOC_H
#define ZQ_PORT_TYPED_ALLOC_H

#include <cstddef>
#include <cstdint>
#include <cstdlib>

/* a + b, or SIZE_MAX when the sum overflows. */
inline size_t zq_size_add(size_t a, size_t b)
{
    size_t sum;
    return __builtin_add_overflow(a, b, &sum) ? SIZE_MAX : sum;
}

/* n * size, or SIZE_MAX when the product overflows. */
inline size_t zq_size_mul(size_t n, size_t size)
{
    size_t product;
    return __builtin_mul_overflow(n, size, &product) ? SIZE_MAX : product;
}

using ZqMallocFn = void *(*)(size_t);
using ZqCallocFn = void *(*)(size_t, size_t);
using ZqReallocFn = void *(*)(void *, size_t);

/* One T. */
template <typename T, typename Alloc = ZqMallocFn> inline T *malloc_object(Alloc alloc = malloc)
{
    return static_cast<T *>(alloc(sizeof(T)));
}

/* n objects of T. */
template <typename T, typename Alloc = ZqMallocFn>
inline T *malloc_array(size_t n, Alloc alloc = malloc)
{
    return static_cast<T *>(alloc(zq_size_mul(n, sizeof(T))));
}

/* A T followed by more data (a struct ending in an array, or texts stored
 * behind it): bytes in all, never less than a T. */
template <typename T, typename Alloc = ZqMallocFn>
inline T *malloc_sized(size_t bytes, Alloc alloc = malloc)
{
    return static_cast<T *>(alloc(bytes < sizeof(T) ? sizeof(T) : bytes));
}

/* One T, zeroed. */
template <typename T, typename Alloc = ZqCallocFn> inline T *calloc_object(Alloc alloc = calloc)
{
    return static_cast<T *>(alloc(1, sizeof(T)));
}

/* n objects of T, zeroed. */
template <typename T, typename Alloc = ZqCallocFn>
inline T *calloc_array(size_t n, Alloc alloc = calloc)
{
    return static_cast<T *>(alloc(1, zq_size_mul(n, sizeof(T))));
}

/* The array at p grown or shrunk to n objects; null (p left as it was)
 * when that fails. */
template <typename T, typename Realloc = ZqReallocFn>
inline T *realloc_array(T *p, size_t n, Realloc re = realloc)
{
    return static_cast<T *>(re(p, zq_size_mul(n, sizeof(T))));
}

#endif
