/*
 * The memory context tree and the AllocSet context kind.
 *
 * Contexts form a tree rooted at TopMemoryContext.  Resetting a context frees
 * everything allocated in it and in its descendants (the contexts stay);
 * deleting it frees the contexts too.  The only kind is the AllocSet:
 * power-of-two chunks carved from blocks that come from the C allocator, with
 * eleven free lists (8 .. 8192 bytes), block sizes doubling from the initial
 * to the maximum block size, an optional keeper block that survives resets,
 * and a block of its own for every chunk above 8192 bytes.
 */
#ifndef ZQ_FOUNDATION_MEMUTILS_H
#define ZQ_FOUNDATION_MEMUTILS_H

#include "server/foundation/palloc.h"

/* The largest request any allocation entry point accepts (1 GB - 1). */
#define MaxAllocSize ((Size)0x3fffffff)
#define AllocSizeIsValid(size) ((Size)(size) <= MaxAllocSize)

/* Operations of a context kind, dispatched through the context header. */
typedef struct MemoryContextMethods {
    void *(*alloc)(MemoryContext context, Size size);
    void (*free_p)(MemoryContext context, void *pointer);
    void *(*realloc)(MemoryContext context, void *pointer, Size size);
    void (*init)(MemoryContext context);
    void (*reset)(MemoryContext context);
    void (*delete_)(MemoryContext context);
    Size (*get_chunk_space)(MemoryContext context, void *pointer);
    bool (*is_empty)(MemoryContext context);
    void (*stats)(MemoryContext context);
    Size (*space_used)(MemoryContext context); /* bytes handed out, headers included */
} MemoryContextMethods;

/* Node tag of every memory context of this system. */
#define ZQ_ALLOCSET_CONTEXT_TAG 601

/* The generic header every context kind begins with. */
typedef struct MemoryContextData {
    int32 type; /* node tag: ZQ_ALLOCSET_CONTEXT_TAG */
    MemoryContextMethods *methods;
    MemoryContext parent;
    MemoryContext firstchild; /* newest child first */
    MemoryContext nextchild;  /* next sibling */
    char *name;               /* stored right after the context record */
    bool isReset;             /* nothing allocated since creation or the last reset */
} MemoryContextData;

#define MemoryContextIsValid(context)                                                              \
    ((context) != NULL && (context)->type == ZQ_ALLOCSET_CONTEXT_TAG)

/*
 * Header in front of every chunk: the owning context (the next free chunk
 * while the chunk is on a free list) and the allotted size.  The address
 * handed out is just after it, so chunks are 8-aligned.
 */
typedef struct StandardChunkHeader {
    MemoryContext context;
    Size size;
} StandardChunkHeader;
#define STANDARDCHUNKHEADERSIZE sizeof(StandardChunkHeader)

/* Size triples (minimum context size, initial block, maximum block). */
#define ALLOCSET_DEFAULT_MINSIZE 0
#define ALLOCSET_DEFAULT_INITSIZE (8 * 1024)
#define ALLOCSET_DEFAULT_MAXSIZE (8 * 1024 * 1024)
#define ALLOCSET_SMALL_MINSIZE 0
#define ALLOCSET_SMALL_INITSIZE (1 * 1024)
#define ALLOCSET_SMALL_MAXSIZE (8 * 1024)

/* Generic layer (mcxt.cpp). */
void MemoryContextInit(void);
void MemoryContextResetContents(MemoryContext context);
/* Frees everything allocated in the context and its descendants.  A
 * context without children in which nothing was allocated since its last
 * reset (a per-row context of rows that needed no memory) costs one test. */
inline void MemoryContextReset(MemoryContext context)
{
    if (context->firstchild == nullptr && context->isReset)
        return;
    MemoryContextResetContents(context);
}
void MemoryContextDelete(MemoryContext context);
void MemoryContextDeleteChildren(MemoryContext context);
void MemoryContextResetAndDeleteChildren(MemoryContext context);
Size GetMemoryChunkSpace(void *pointer);
MemoryContext GetMemoryChunkContext(void *pointer);
bool MemoryContextIsEmpty(MemoryContext context);
/* Prints one line per context of the subtree on standard error. */
void MemoryContextStats(MemoryContext context);
/* Bytes of the context (and, with recurse, of its whole subtree) that are
 * allocated and not freed, chunk headers included. */
Size MemoryContextSpaceUsed(MemoryContext context, bool recurse);
/* Plausibility test: does pointer look like a chunk of context? */
bool MemoryContextContains(MemoryContext context, void *pointer);

/* Used by the create function of a context kind. */
MemoryContext MemoryContextCreate(int32 tag, Size size, MemoryContextMethods *methods,
                                  MemoryContext parent, const char *name);

/* The AllocSet kind (aset.cpp). */
MemoryContext AllocSetContextCreate(MemoryContext parent, const char *name, Size minContextSize,
                                    Size initBlockSize, Size maxBlockSize);
/* Unmaps the freed large blocks the process keeps for reuse (see aset.cpp);
 * a forked child does so by itself. */
void AllocSetDropKeptBlocks(void);

#endif
