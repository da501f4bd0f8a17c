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

/* Allocates a zeroed object of type T in the current context. */
#define palloc_object(type) ((type *)palloc(sizeof(type)))
#define palloc0_object(type) ((type *)palloc0(sizeof(type)))
#define palloc_array(type, count) ((type *)palloc(sizeof(type) * (count)))
#define palloc0_array(type, count) ((type *)palloc0(sizeof(type) * (count)))

#endif
