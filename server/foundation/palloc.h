/*
 * Allocation in memory contexts.
 *
 * Every allocation of a server process is made in a memory context.  palloc
 * and palloc0 allocate in CurrentMemoryContext; pfree and repalloc find the
 * owning context from the chunk header, so they need only the pointer.
 * Requests above MaxAllocSize (1 GB - 1) raise ERROR "invalid memory alloc
 * request size %lu"; an exhausted C allocator raises ERROR "out of memory".
 */
#ifndef ZQ_FOUNDATION_PALLOC_H
#define ZQ_FOUNDATION_PALLOC_H

#include "server/foundation/c.h"

typedef struct MemoryContextData *MemoryContext;

/* Where allocations go by default; switched with MemoryContextSwitchTo. */
extern MemoryContext CurrentMemoryContext;

/* Process-wide contexts (see memutils.h for the ones made at start). */
extern MemoryContext TopMemoryContext;
extern MemoryContext ErrorContext;
extern MemoryContext ZequhubContext;
extern MemoryContext CacheMemoryContext;
extern MemoryContext MessageContext;
extern MemoryContext TopTransactionContext;
extern MemoryContext CurTransactionContext;
extern MemoryContext QueryContext;
extern MemoryContext PortalContext;

void *MemoryContextAlloc(MemoryContext context, Size size);
void *MemoryContextAllocZero(MemoryContext context, Size size);
/* For sizes that are a multiple of 4: zeroes word by word. */
void *MemoryContextAllocZeroAligned(MemoryContext context, Size size);
char *MemoryContextStrdup(MemoryContext context, const char *string);

void *palloc(Size size);
void *palloc0(Size size);
void pfree(void *pointer);
void *repalloc(void *pointer, Size size);
char *pstrdup(const char *in);
/* Copies at most len bytes (stopping at a NUL) and terminates the copy. */
char *pnstrdup(const char *in, Size len);

/* Makes context current; returns the previously current context. */
static inline MemoryContext MemoryContextSwitchTo(MemoryContext context)
{
    MemoryContext old = CurrentMemoryContext;
    CurrentMemoryContext = context;
    return old;
}

/* The size of n objects of type T: n * sizeof(T), or, when the product
 * overflows, the largest size, which palloc refuses like any request above
 * MaxAllocSize.  T must be trivially destructible: resetting a context frees
 * its memory without running destructors. */
template <typename T> constexpr Size palloc_array_size(Size n)
{
    static_assert(std::is_trivially_destructible_v<T>,
                  "objects in memory contexts are freed without destructors");
    Size bytes;
    return __builtin_mul_overflow(n, sizeof(T), &bytes) ? SIZE_MAX : bytes;
}

/* n objects of type T in the current context, uninitialised or zeroed. */
template <typename T> inline T *palloc_array(Size n)
{
    return static_cast<T *>(palloc(palloc_array_size<T>(n)));
}
template <typename T> inline T *palloc0_array(Size n)
{
    return static_cast<T *>(palloc0(palloc_array_size<T>(n)));
}

/* The same with the type as an argument; one object. */
#define palloc_array(type, count) palloc_array<type>(count)
#define palloc0_array(type, count) palloc0_array<type>(count)
#define palloc_object(type) palloc_array<type>(1)
#define palloc0_object(type) palloc0_array<type>(1)

#endif
