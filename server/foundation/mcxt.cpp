/*
 * The memory context tree and the generic allocation entry points.
 *
 * Each context kind provides a method table; this layer keeps the tree
 * (parent, first child, next sibling), the current-context pointer and the
 * size checks, and dispatches everything else.  The owning context of a chunk
 * is found in the header just before it, so pfree and repalloc need only the
 * pointer.
 */
#include <cstdlib>
#include <cstring>
#include <malloc.h>

#include "server/foundation/elog.h"
#include "server/foundation/memutils.h"

static void MemoryContextResetChildren(MemoryContext context);

MemoryContext CurrentMemoryContext = nullptr;
MemoryContext TopMemoryContext = nullptr;
MemoryContext ErrorContext = nullptr;
MemoryContext ZequhubContext = nullptr;
MemoryContext CacheMemoryContext = nullptr;
MemoryContext MessageContext = nullptr;
MemoryContext TopTransactionContext = nullptr;
MemoryContext CurTransactionContext = nullptr;
MemoryContext QueryContext = nullptr;
MemoryContext PortalContext = nullptr;

static void MemoryContextStatsInternal(MemoryContext context);

/*
 * Contexts grow by doubling blocks up to ALLOCSET_DEFAULT_MAXSIZE and give
 * them back on every reset.  By default the C library maps blocks of 128 kB
 * and more anew each time and trims the heap whenever its free top passes a
 * threshold that it moves as it goes, so a context that is reset and filled
 * again (a message, a query) paid for fresh zeroed pages on every round, and
 * the cost per byte of a large statement was several times that of a small
 * one.  Fixed thresholds above the largest block keep the blocks of a
 * process's contexts in its heap; only single chunks larger than that are
 * mapped, and at most that much free heap is kept.
 */
static constexpr int kMallocKeepBytes = 2 * ALLOCSET_DEFAULT_MAXSIZE;

static void keep_freed_blocks_in_process(void)
{
    mallopt(M_MMAP_THRESHOLD, kMallocKeepBytes);
    mallopt(M_TRIM_THRESHOLD, kMallocKeepBytes);
}

static inline StandardChunkHeader *chunk_header(const void *pointer)
{
    return (StandardChunkHeader *)((char *)pointer - STANDARDCHUNKHEADERSIZE);
}

static inline MemoryContext chunk_context(const void *pointer)
{
    Assert(pointer != nullptr);
    MemoryContext context = chunk_header(pointer)->context;
    Assert(MemoryContextIsValid(context));
    return context;
}

void MemoryContextInit(void)
{
    if (TopMemoryContext != nullptr)
        return;
    keep_freed_blocks_in_process();
    TopMemoryContext = AllocSetContextCreate(nullptr, "TopMemoryContext", 0, 8 * 1024, 8 * 1024);
    CurrentMemoryContext = TopMemoryContext;
    /* 8 KB kept for the life of the process, so that an error can still be
     * reported when memory is exhausted. */
    ErrorContext =
        AllocSetContextCreate(TopMemoryContext, "ErrorContext", 8 * 1024, 8 * 1024, 8 * 1024);
}

void MemoryContextResetContents(MemoryContext context)
{
    AssertArg(MemoryContextIsValid(context));
    if (context->firstchild != nullptr)
        MemoryContextResetChildren(context);
    (*context->methods->reset)(context);
}

static void MemoryContextResetChildren(MemoryContext context)
{
    AssertArg(MemoryContextIsValid(context));
    for (MemoryContext child = context->firstchild; child != nullptr; child = child->nextchild)
        MemoryContextReset(child);
}

void MemoryContextDelete(MemoryContext context)
{
    AssertArg(MemoryContextIsValid(context));
    /* The root is never deleted, and a context must not be deleted while
     * allocations would still go to it. */
    Assert(context != TopMemoryContext);
    Assert(context != CurrentMemoryContext);

    MemoryContextDeleteChildren(context);

    MemoryContext parent = context->parent;
    if (parent != nullptr) {
        if (context == parent->firstchild) {
            parent->firstchild = context->nextchild;
        } else {
            for (MemoryContext child = parent->firstchild; child != nullptr;
                 child = child->nextchild) {
                if (context == child->nextchild) {
                    child->nextchild = context->nextchild;
                    break;
                }
            }
        }
    }
    (*context->methods->delete_)(context);
    pfree(context);
}

void MemoryContextDeleteChildren(MemoryContext context)
{
    AssertArg(MemoryContextIsValid(context));
    while (context->firstchild != nullptr)
        MemoryContextDelete(context->firstchild);
}

void MemoryContextResetAndDeleteChildren(MemoryContext context)
{
    AssertArg(MemoryContextIsValid(context));
    MemoryContextDeleteChildren(context);
    (*context->methods->reset)(context);
}

Size GetMemoryChunkSpace(void *pointer)
{
    MemoryContext context = chunk_context(pointer);
    return (*context->methods->get_chunk_space)(context, pointer);
}

MemoryContext GetMemoryChunkContext(void *pointer)
{
    return chunk_context(pointer);
}

bool MemoryContextIsEmpty(MemoryContext context)
{
    AssertArg(MemoryContextIsValid(context));
    if (context->firstchild != nullptr)
        return false;
    return (*context->methods->is_empty)(context);
}

void MemoryContextStats(MemoryContext context)
{
    MemoryContextStatsInternal(context);
}

static void MemoryContextStatsInternal(MemoryContext context)
{
    AssertArg(MemoryContextIsValid(context));
    (*context->methods->stats)(context);
    for (MemoryContext child = context->firstchild; child != nullptr; child = child->nextchild)
        MemoryContextStatsInternal(child);
}

Size MemoryContextSpaceUsed(MemoryContext context, bool recurse)
{
    AssertArg(MemoryContextIsValid(context));
    Size total = (*context->methods->space_used)(context);
    if (recurse)
        for (MemoryContext child = context->firstchild; child != nullptr; child = child->nextchild)
            total += MemoryContextSpaceUsed(child, true);
    return total;
}

bool MemoryContextContains(MemoryContext context, void *pointer)
{
    if (pointer == nullptr)
        return false;
    if ((uintptr_t)pointer != TYPEALIGN(sizeof(void *), (uintptr_t)pointer))
        return false;
    const StandardChunkHeader *header = chunk_header(pointer);
    return header->context == context && AllocSizeIsValid(header->size);
}

MemoryContext MemoryContextCreate(int32 tag, Size size, MemoryContextMethods *methods,
                                  MemoryContext parent, const char *name)
{
    Size needed = size + strlen(name) + 1;
    MemoryContext node;

    if (TopMemoryContext != nullptr) {
        node = (MemoryContext)MemoryContextAlloc(TopMemoryContext, needed);
    } else {
        /* Only the very first context, TopMemoryContext itself. */
        node = (MemoryContext)malloc(needed);
        if (node == nullptr) {
            write_stderr("out of memory while creating memory context \"%s\"\n", name);
            abort();
        }
    }

    memset(node, 0, size);
    node->type = tag;
    node->methods = methods;
    node->parent = nullptr;
    node->firstchild = nullptr;
    node->nextchild = nullptr;
    node->name = ((char *)node) + size;
    strcpy(node->name, name);

    (*node->methods->init)(node);

    if (parent != nullptr) {
        node->parent = parent;
        node->nextchild = parent->firstchild;
        parent->firstchild = node;
    }
    return node;
}

[[noreturn]] static void invalid_request_size(Size size)
{
    elog(ERROR, "invalid memory alloc request size %lu", (unsigned long)size);
}

void *MemoryContextAlloc(MemoryContext context, Size size)
{
    AssertArg(MemoryContextIsValid(context));
    if (!AllocSizeIsValid(size))
        invalid_request_size(size);
    return (*context->methods->alloc)(context, size);
}

void *MemoryContextAllocZero(MemoryContext context, Size size)
{
    void *ret = MemoryContextAlloc(context, size);
    memset(ret, 0, size);
    return ret;
}

/* Chunks are word-aligned, so the compiler's inline zeroing already works in
 * whole words: the aligned form is the plain one. */
void *MemoryContextAllocZeroAligned(MemoryContext context, Size size)
{
    return MemoryContextAllocZero(context, size);
}

char *MemoryContextStrdup(MemoryContext context, const char *string)
{
    Size len = strlen(string) + 1;
    char *nstr = (char *)MemoryContextAlloc(context, len);
    memcpy(nstr, string, len);
    return nstr;
}

void *palloc(Size size)
{
    return MemoryContextAlloc(CurrentMemoryContext, size);
}

void *palloc0(Size size)
{
    return MemoryContextAllocZero(CurrentMemoryContext, size);
}

void pfree(void *pointer)
{
    MemoryContext context = chunk_context(pointer);
    (*context->methods->free_p)(context, pointer);
}

void *repalloc(void *pointer, Size size)
{
    MemoryContext context = chunk_context(pointer);
    if (!AllocSizeIsValid(size))
        invalid_request_size(size);
    return (*context->methods->realloc)(context, pointer, size);
}

char *pstrdup(const char *in)
{
    return MemoryContextStrdup(CurrentMemoryContext, in);
}

char *pnstrdup(const char *in, Size len)
{
    Size n = strnlen(in, len);
    char *out = (char *)palloc(n + 1);
    memcpy(out, in, n);
    out[n] = '\0';
    return out;
}
