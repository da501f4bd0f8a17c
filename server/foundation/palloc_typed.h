/*
 * Typed allocation beyond palloc.h's palloc_array and palloc_object: arrays
 * resized or made in a given context, and objects of a size computed by the
 * caller.
 *
 * Server code never casts what an allocation function returns to a typed
 * pointer (scripts/check_alloc_casts.py refuses it, `char *` apart): these
 * helpers name the type once, and every array size goes through
 * palloc_array_size, whose multiplication is overflow-checked (an
 * overflowing size becomes the largest size, which the allocator refuses
 * with ERROR "invalid memory alloc request size").  T must be trivially
 * destructible: resetting a context frees its memory without destructors.
 */
#ifndef ZQ_FOUNDATION_PALLOC_TYPED_H
#define ZQ_FOUNDATION_PALLOC_TYPED_H

#include "server/foundation/palloc.h"

/* The size of a header of `header` bytes followed by n objects of type T (a
 * struct ending in an array); overflow of the product or the sum gives the
 * largest size. */
template <typename T> constexpr Size palloc_flex_size(Size header, Size n)
{
    Size total;
    return __builtin_add_overflow(header, palloc_array_size<T>(n), &total) ? SIZE_MAX : total;
}

/* The array at pointer resized to n objects (its contents kept). */
template <typename T> inline T *repalloc_array(T *pointer, Size n)
{
    return static_cast<T *>(repalloc(pointer, palloc_array_size<T>(n)));
}

/* n objects of type T in the given context, uninitialised or zeroed, and
 * one object. */
template <typename T> inline T *MemoryContextAlloc_array(MemoryContext context, Size n)
{
    return static_cast<T *>(MemoryContextAlloc(context, palloc_array_size<T>(n)));
}
template <typename T> inline T *MemoryContextAllocZero_array(MemoryContext context, Size n)
{
    return static_cast<T *>(MemoryContextAllocZero(context, palloc_array_size<T>(n)));
}
template <typename T> inline T *MemoryContextAlloc_object(MemoryContext context)
{
    return MemoryContextAlloc_array<T>(context, 1);
}
template <typename T> inline T *MemoryContextAllocZero_object(MemoryContext context)
{
    return MemoryContextAllocZero_array<T>(context, 1);
}

/* An object of type T whose size the caller computes: a varlena, a struct
 * ending in an array (size it with palloc_flex_size), a node whose kind is
 * known at run time only. */
template <typename T> constexpr void palloc_sized_check()
{
    static_assert(std::is_trivially_destructible_v<T>,
                  "objects in memory contexts are freed without destructors");
}
template <typename T> inline T *palloc_sized(Size size)
{
    palloc_sized_check<T>();
    return static_cast<T *>(palloc(size));
}
template <typename T> inline T *palloc0_sized(Size size)
{
    palloc_sized_check<T>();
    return static_cast<T *>(palloc0(size));
}
template <typename T> inline T *repalloc_sized(T *pointer, Size size)
{
    palloc_sized_check<T>();
    return static_cast<T *>(repalloc(pointer, size));
}
template <typename T> inline T *MemoryContextAlloc_sized(MemoryContext context, Size size)
{
    palloc_sized_check<T>();
    return static_cast<T *>(MemoryContextAlloc(context, size));
}
template <typename T> inline T *MemoryContextAllocZero_sized(MemoryContext context, Size size)
{
    palloc_sized_check<T>();
    return static_cast<T *>(MemoryContextAllocZero(context, size));
}
template <typename T>
inline T *MemoryContextAllocZeroAligned_sized(MemoryContext context, Size size)
{
    palloc_sized_check<T>();
    return static_cast<T *>(MemoryContextAllocZeroAligned(context, size));
}

#endif
