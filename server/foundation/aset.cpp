/*
 * AllocSet: the memory context kind used for every context.
 *
 * Requests up to ALLOC_CHUNK_LIMIT are rounded up to a power of two (at least
 * 8 bytes) and carved from the active block, the head of the block list.
 * Freed chunks go on one of eleven free lists by size and are reused as they
 * are; they are never merged or given back before a reset.  When the active
 * block cannot hold the next chunk, its remainder is cut into free-list
 * chunks and a new block is taken, each regular block twice the size of the
 * previous one up to the maximum block size.  A larger request gets a block of
 * its own, linked second so that the active block stays at the head, and is
 * returned to the C allocator as soon as it is freed.  The keeper block (the
 * block allocated for the minimum context size, or the first block when it
 * has the initial size) survives resets, so resetting such a context calls
 * the C allocator not at all.
 *
 * Built with AddressSanitizer (the sanitizer run), the data of free chunks
 * and the unused rest of each block are poisoned, so that touching memory
 * that palloc has not handed out, or that was pfree'd, is reported like a
 * bad access to malloc'd memory.  Chunk and block headers stay readable.
 */
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "server/foundation/elog.h"
#include "server/foundation/memutils.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#define POISON(addr, size) ASAN_POISON_MEMORY_REGION((addr), (size))
#define UNPOISON(addr, size) ASAN_UNPOISON_MEMORY_REGION((addr), (size))
#else
#define POISON(addr, size) ((void)0)
#define UNPOISON(addr, size) ((void)0)
#endif

#define ALLOC_MINBITS 3 /* smallest chunk is 8 bytes */
#define ALLOCSET_NUM_FREELISTS 11
#define ALLOC_CHUNK_LIMIT (1 << (ALLOCSET_NUM_FREELISTS - 1 + ALLOC_MINBITS))
/* Below this size a failed block request is not retried smaller. */
#define ALLOC_BLOCK_RETRY_FLOOR ((Size)1024 * 1024)
#define ALLOC_SMALLEST_INITBLOCK 1024
/* Sizes and addresses are kept 8-aligned so that chunks hold any type. */
#define ALLOC_ALIGN(len) TYPEALIGN(8, (len))

typedef struct AllocBlockData *AllocBlock;
typedef struct AllocChunkData *AllocChunk;

typedef struct AllocSetContext {
    MemoryContextData header;
    AllocBlock blocks; /* head is the active block */
    AllocChunk freelist[ALLOCSET_NUM_FREELISTS];
    Size initBlockSize;
    Size maxBlockSize;
    AllocBlock keeper;
} AllocSetContext;

typedef AllocSetContext *AllocSet;

typedef struct AllocBlockData {
    AllocSet aset;
    AllocBlock next;
    char *freeptr; /* first free byte */
    char *endptr;  /* end of the block */
} AllocBlockData;

/* The chunk header is the generic StandardChunkHeader; while the chunk sits
 * on a free list its first word links to the next free chunk. */
typedef struct AllocChunkData {
    void *aset;
    Size size;
} AllocChunkData;

#define ALLOC_BLOCKHDRSZ ALLOC_ALIGN(sizeof(AllocBlockData))
#define ALLOC_CHUNKHDRSZ ALLOC_ALIGN(sizeof(AllocChunkData))

static_assert(sizeof(AllocChunkData) == sizeof(StandardChunkHeader), "chunk header layout");
static_assert(ALLOC_BLOCKHDRSZ == 32 && ALLOC_CHUNKHDRSZ == 16, "64-bit header sizes");

#define AllocPointerGetChunk(ptr) ((AllocChunk)(((char *)(ptr)) - ALLOC_CHUNKHDRSZ))
#define AllocChunkGetPointer(chk) ((void *)(((char *)(chk)) + ALLOC_CHUNKHDRSZ))

static void *AllocSetAlloc(MemoryContext context, Size size);
static void AllocSetFree(MemoryContext context, void *pointer);
static void *AllocSetRealloc(MemoryContext context, void *pointer, Size size);
static void AllocSetInit(MemoryContext context);
static void AllocSetReset(MemoryContext context);
static void AllocSetDelete(MemoryContext context);
static Size AllocSetGetChunkSpace(MemoryContext context, void *pointer);
static bool AllocSetIsEmpty(MemoryContext context);
static void AllocSetStats(MemoryContext context);
static Size AllocSetSpaceUsed(MemoryContext context);

static MemoryContextMethods AllocSetMethods = {
    AllocSetAlloc,  AllocSetFree,          AllocSetRealloc, AllocSetInit,  AllocSetReset,
    AllocSetDelete, AllocSetGetChunkSpace, AllocSetIsEmpty, AllocSetStats, AllocSetSpaceUsed,
};

/* Free-list index of a request: 1..8 -> 0, 9..16 -> 1, ..., 4097..8192 -> 10. */
static inline int AllocSetFreeIndex(Size size)
{
    int idx = 0;
    if (size > 0) {
        size = (size - 1) >> ALLOC_MINBITS;
        while (size != 0) {
            idx++;
            size >>= 1;
        }
        Assert(idx < ALLOCSET_NUM_FREELISTS);
    }
    return idx;
}

[[noreturn]] static void out_of_memory(Size size)
{
    MemoryContextStats(TopMemoryContext);
    ereport(ERROR, (errcode(ERRCODE_OUT_OF_MEMORY), errmsg("out of memory"),
                    errdetail("Failed on request of size %lu.", (unsigned long)size)));
}

MemoryContext AllocSetContextCreate(MemoryContext parent, const char *name, Size minContextSize,
                                    Size initBlockSize, Size maxBlockSize)
{
    AllocSet context = (AllocSet)MemoryContextCreate(
        ZQ_ALLOCSET_CONTEXT_TAG, sizeof(AllocSetContext), &AllocSetMethods, parent, name);

    initBlockSize = ALLOC_ALIGN(initBlockSize);
    if (initBlockSize < ALLOC_SMALLEST_INITBLOCK)
        initBlockSize = ALLOC_SMALLEST_INITBLOCK;
    maxBlockSize = ALLOC_ALIGN(maxBlockSize);
    if (maxBlockSize < initBlockSize)
        maxBlockSize = initBlockSize;
    context->initBlockSize = initBlockSize;
    context->maxBlockSize = maxBlockSize;

    /* A minimum context size means a block allocated now and kept. */
    if (minContextSize > ALLOC_BLOCKHDRSZ + ALLOC_CHUNKHDRSZ) {
        Size blksize = ALLOC_ALIGN(minContextSize);
        AllocBlock block = (AllocBlock)malloc(blksize);
        if (block == nullptr) {
            MemoryContextStats(TopMemoryContext);
            ereport(ERROR, (errcode(ERRCODE_OUT_OF_MEMORY), errmsg("out of memory"),
                            errdetail("Failed while creating memory context \"%s\".", name)));
        }
        block->aset = context;
        block->freeptr = ((char *)block) + ALLOC_BLOCKHDRSZ;
        block->endptr = ((char *)block) + blksize;
        POISON(block->freeptr, block->endptr - block->freeptr);
        block->next = context->blocks;
        context->blocks = block;
        context->keeper = block;
    }

    context->header.isReset = true;
    return (MemoryContext)context;
}

static void AllocSetInit(MemoryContext context)
{
    (void)context;
}

static void AllocSetReset(MemoryContext context)
{
    AllocSet set = (AllocSet)context;
    AssertArg(MemoryContextIsValid(context));

    if (set->header.isReset)
        return;

    memset(set->freelist, 0, sizeof(set->freelist));

    AllocBlock block = set->blocks;
    set->blocks = set->keeper;
    while (block != nullptr) {
        AllocBlock next = block->next;
        if (block == set->keeper) {
            block->freeptr = ((char *)block) + ALLOC_BLOCKHDRSZ;
            block->next = nullptr;
            POISON(block->freeptr, block->endptr - block->freeptr);
        } else {
            free(block);
        }
        block = next;
    }
    set->header.isReset = true;
}

static void AllocSetDelete(MemoryContext context)
{
    AllocSet set = (AllocSet)context;
    AssertArg(MemoryContextIsValid(context));

    memset(set->freelist, 0, sizeof(set->freelist));
    AllocBlock block = set->blocks;
    set->blocks = nullptr;
    set->keeper = nullptr;
    while (block != nullptr) {
        AllocBlock next = block->next;
        free(block);
        block = next;
    }
}

static void *AllocSetAlloc(MemoryContext context, Size size)
{
    AllocSet set = (AllocSet)context;
    AllocBlock block;
    AllocChunk chunk;
    Size chunk_size;
    Size blksize;

    AssertArg(MemoryContextIsValid(context));

    /* A large request gets a block of its own. */
    if (size > ALLOC_CHUNK_LIMIT) {
        chunk_size = ALLOC_ALIGN(size);
        blksize = chunk_size + ALLOC_BLOCKHDRSZ + ALLOC_CHUNKHDRSZ;
        block = (AllocBlock)malloc(blksize);
        if (block == nullptr)
            out_of_memory(size);
        block->aset = set;
        block->freeptr = block->endptr = ((char *)block) + blksize;

        chunk = (AllocChunk)(((char *)block) + ALLOC_BLOCKHDRSZ);
        chunk->aset = set;
        chunk->size = chunk_size;

        /* Second in the list, so that the active block stays at the head. */
        if (set->blocks != nullptr) {
            block->next = set->blocks->next;
            set->blocks->next = block;
        } else {
            block->next = nullptr;
            set->blocks = block;
        }
        set->header.isReset = false;
        return AllocChunkGetPointer(chunk);
    }

    /* A chunk of the right size on the free list? */
    int fidx = AllocSetFreeIndex(size);
    chunk = set->freelist[fidx];
    if (chunk != nullptr) {
        Assert(chunk->size >= size);
        set->freelist[fidx] = (AllocChunk)chunk->aset;
        chunk->aset = (void *)set;
        set->header.isReset = false;
        UNPOISON(AllocChunkGetPointer(chunk), chunk->size);
        return AllocChunkGetPointer(chunk);
    }

    chunk_size = (Size)1 << (fidx + ALLOC_MINBITS);
    Assert(chunk_size >= size);

    /* If the active block is too small, cut its remainder into free-list
     * chunks, then take a new block. */
    if ((block = set->blocks) != nullptr) {
        Size availspace = block->endptr - block->freeptr;
        if (availspace < chunk_size + ALLOC_CHUNKHDRSZ) {
            while (availspace >= ((1 << ALLOC_MINBITS) + ALLOC_CHUNKHDRSZ)) {
                Size availchunk = availspace - ALLOC_CHUNKHDRSZ;
                int a_fidx = AllocSetFreeIndex(availchunk);
                /* The free index rounds up; step down unless exact. */
                if (availchunk != ((Size)1 << (a_fidx + ALLOC_MINBITS))) {
                    a_fidx--;
                    Assert(a_fidx >= 0);
                    availchunk = ((Size)1 << (a_fidx + ALLOC_MINBITS));
                }
                chunk = (AllocChunk)(block->freeptr);
                UNPOISON(chunk, ALLOC_CHUNKHDRSZ);
                block->freeptr += (availchunk + ALLOC_CHUNKHDRSZ);
                availspace -= (availchunk + ALLOC_CHUNKHDRSZ);
                chunk->size = availchunk;
                chunk->aset = (void *)set->freelist[a_fidx];
                set->freelist[a_fidx] = chunk;
            }
            block = nullptr;
        }
    }

    if (block == nullptr) {
        Size required_size = chunk_size + ALLOC_BLOCKHDRSZ + ALLOC_CHUNKHDRSZ;
        bool list_was_empty = (set->blocks == nullptr);

        /* Each regular block doubles the previous one, up to the maximum. */
        blksize = set->initBlockSize;
        if (set->blocks != nullptr) {
            Size prev = set->blocks->endptr - (char *)set->blocks;
            while (blksize <= prev)
                blksize <<= 1;
        }
        if (blksize > set->maxBlockSize)
            blksize = set->maxBlockSize;
        while (blksize < required_size)
            blksize <<= 1;

        block = (AllocBlock)malloc(blksize);
        /* A big block may fail where a smaller one would not. */
        while (block == nullptr && blksize > ALLOC_BLOCK_RETRY_FLOOR) {
            blksize >>= 1;
            if (blksize < required_size)
                break;
            block = (AllocBlock)malloc(blksize);
        }
        if (block == nullptr)
            out_of_memory(size);

        block->aset = set;
        block->freeptr = ((char *)block) + ALLOC_BLOCKHDRSZ;
        block->endptr = ((char *)block) + blksize;
        POISON(block->freeptr, block->endptr - block->freeptr);

        if (list_was_empty && blksize == set->initBlockSize)
            set->keeper = block;

        block->next = set->blocks;
        set->blocks = block;
    }

    chunk = (AllocChunk)(block->freeptr);
    UNPOISON(chunk, chunk_size + ALLOC_CHUNKHDRSZ);
    block->freeptr += (chunk_size + ALLOC_CHUNKHDRSZ);
    Assert(block->freeptr <= block->endptr);
    chunk->aset = (void *)set;
    chunk->size = chunk_size;
    set->header.isReset = false;
    return AllocChunkGetPointer(chunk);
}

/* Finds the own block of a large chunk, and the block before it in the list. */
static AllocBlock find_large_block(AllocSet set, AllocChunk chunk, AllocBlock *prevblock)
{
    AllocBlock prev = nullptr;
    AllocBlock block = set->blocks;
    while (block != nullptr) {
        if (chunk == (AllocChunk)(((char *)block) + ALLOC_BLOCKHDRSZ))
            break;
        prev = block;
        block = block->next;
    }
    if (block == nullptr)
        elog(ERROR, "could not find block containing chunk %p", (void *)chunk);
    /* A large chunk fills its block exactly. */
    Assert(block->freeptr == ((char *)chunk) + (chunk->size + ALLOC_CHUNKHDRSZ));
    *prevblock = prev;
    return block;
}

static void AllocSetFree(MemoryContext context, void *pointer)
{
    AllocSet set = (AllocSet)context;
    AllocChunk chunk = AllocPointerGetChunk(pointer);

    if (chunk->size > ALLOC_CHUNK_LIMIT) {
        AllocBlock prevblock;
        AllocBlock block = find_large_block(set, chunk, &prevblock);
        if (prevblock == nullptr)
            set->blocks = block->next;
        else
            prevblock->next = block->next;
        free(block);
    } else {
        int fidx = AllocSetFreeIndex(chunk->size);
        chunk->aset = (void *)set->freelist[fidx];
        set->freelist[fidx] = chunk;
        POISON(pointer, chunk->size);
    }
}

static void *AllocSetRealloc(MemoryContext context, void *pointer, Size size)
{
    AllocSet set = (AllocSet)context;
    AllocChunk chunk = AllocPointerGetChunk(pointer);
    Size oldsize = chunk->size;

    /* Chunks never shrink. */
    if (oldsize >= size)
        return pointer;

    if (oldsize > ALLOC_CHUNK_LIMIT) {
        /* A chunk with a block of its own: resize the whole block. */
        AllocBlock prevblock;
        AllocBlock block = find_large_block(set, chunk, &prevblock);
        Size chksize = ALLOC_ALIGN(size);
        Size blksize = chksize + ALLOC_BLOCKHDRSZ + ALLOC_CHUNKHDRSZ;
        block = (AllocBlock)realloc(block, blksize);
        if (block == nullptr)
            out_of_memory(size);
        block->freeptr = block->endptr = ((char *)block) + blksize;
        chunk = (AllocChunk)(((char *)block) + ALLOC_BLOCKHDRSZ);
        if (prevblock == nullptr)
            set->blocks = block;
        else
            prevblock->next = block;
        chunk->size = chksize;
        return AllocChunkGetPointer(chunk);
    }

    /* The last chunk carved from the active block grows in place while the
     * block has room. */
    AllocBlock block = set->blocks;
    if (size <= ALLOC_CHUNK_LIMIT && block != nullptr &&
        ((char *)chunk) + (oldsize + ALLOC_CHUNKHDRSZ) == block->freeptr) {
        Size chksize = (Size)1 << (AllocSetFreeIndex(size) + ALLOC_MINBITS);
        Size growth = chksize - oldsize;
        if ((Size)(block->endptr - block->freeptr) >= growth) {
            UNPOISON(block->freeptr, growth);
            block->freeptr += growth;
            chunk->size += growth;
            return pointer;
        }
    }

    void *newpointer = AllocSetAlloc(context, size);
    memcpy(newpointer, pointer, oldsize);
    AllocSetFree(context, pointer);
    return newpointer;
}

static Size AllocSetGetChunkSpace(MemoryContext context, void *pointer)
{
    (void)context;
    AllocChunk chunk = AllocPointerGetChunk(pointer);
    return chunk->size + ALLOC_CHUNKHDRSZ;
}

static bool AllocSetIsEmpty(MemoryContext context)
{
    return context->isReset;
}

/* Space of a set's blocks, and how much of it is free (block tails and
 * chunks on the free lists). */
struct AllocSetSpace {
    long nblocks = 0;
    long nchunks = 0; /* free chunks */
    long totalspace = 0;
    long freespace = 0;
};

static AllocSetSpace AllocSetMeasure(AllocSet set)
{
    AllocSetSpace s;
    for (AllocBlock block = set->blocks; block != nullptr; block = block->next) {
        s.nblocks++;
        s.totalspace += block->endptr - ((char *)block);
        s.freespace += block->endptr - block->freeptr;
    }
    for (int fidx = 0; fidx < ALLOCSET_NUM_FREELISTS; fidx++) {
        for (AllocChunk chunk = set->freelist[fidx]; chunk != nullptr;
             chunk = (AllocChunk)chunk->aset) {
            s.nchunks++;
            s.freespace += chunk->size + ALLOC_CHUNKHDRSZ;
        }
    }
    return s;
}

static void AllocSetStats(MemoryContext context)
{
    AllocSet set = (AllocSet)context;
    AllocSetSpace s = AllocSetMeasure(set);
    fprintf(stderr, "%s: %ld total in %ld blocks; %ld free (%ld chunks); %ld used\n",
            set->header.name, s.totalspace, s.nblocks, s.freespace, s.nchunks,
            s.totalspace - s.freespace);
}

/* The chunks handed out and not freed, with their headers; block headers do
 * not count, so freeing everything brings the figure back where it was even
 * when new blocks were made on the way. */
static Size AllocSetSpaceUsed(MemoryContext context)
{
    AllocSetSpace s = AllocSetMeasure((AllocSet)context);
    return (Size)(s.totalspace - s.freespace - s.nblocks * (long)ALLOC_BLOCKHDRSZ);
}
