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
 * Blocks of ALLOC_MAP_MIN bytes or more (large chunks' blocks, and regular
 * blocks when the maximum block size reaches that far) are mappings of
 * their own rather than malloc'd memory, the mapping's length in a word
 * before the block.  A large chunk grows in its mapping while the mapping
 * has room, else by remapping its pages (no copy of its contents, and its
 * pages are not touched again).  A freed mapping is kept for the next
 * block, up to kept_map_limit() bytes in the process, so that the next large
 * sort or hash table of the same backend writes into pages it already has
 * instead of faulting fresh ones in (about 20 us per 4 KB page on a virtual
 * machine).  They are not offered back with MADV_FREE: on this kind of
 * virtual machine writing a page the kernel had marked clean costs about
 * as much as a fresh one (measured: a 64 MB sort took 1.4x the 1 MB sort's
 * time with it, 0.8-1.0x without).  Kept mappings are private to the process: a forked child
 * drops what it inherited (its writes would copy the parent's pages).
 * Memory kept this way belongs to no context, so no context's figures move.
 *
 * Built with AddressSanitizer (the sanitizer run), the data of free chunks
 * and the unused rest of each block are poisoned, so that touching memory
 * that palloc has not handed out, or that was pfree'd, is reported like a
 * bad access to malloc'd memory.  Chunk and block headers stay readable.
 */
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <pthread.h>
#include <sys/mman.h>

#include "server/foundation/elog.h"
#include "server/foundation/memutils.h"
#include "server/foundation/miscadmin.h"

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
/* Blocks from this size on are mappings of their own, and freed mappings
 * are kept for reuse up to kept_map_limit() bytes in ALLOC_MAP_KEEP_COUNT
 * pieces.  The sanitized run keeps every block in malloc'd memory, whose
 * shadow the sanitizer follows (a remapped page's shadow would not move). */
#if defined(__SANITIZE_ADDRESS__)
#define ALLOC_MAP_MIN (~(Size)0)
#else
#define ALLOC_MAP_MIN ((Size)256 * 1024)
#endif
#define ALLOC_MAP_KEEP ((Size)128 * 1024 * 1024)

#define ALLOC_MAP_KEEP_COUNT 256

/* How much freed memory a process keeps: no more than one sort or hash
 * table may use (the larger of the two memory settings), so that an idle
 * backend holds no more than its queries were allowed, and never more than
 * ALLOC_MAP_KEEP. */
static Size kept_map_limit(void)
{
    Size allowed = (Size)Max(work_mem, maintenance_work_mem) * 1024;
    return Min(allowed, ALLOC_MAP_KEEP);
}
/* The word before a mapped block: the mapping's length (16 bytes, so that
 * chunks stay 16-aligned). */
#define ALLOC_MAP_PREFIX ((Size)16)
#define ALLOC_MAP_PAGE ((Size)4096)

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

/*
 * Mappings of large blocks and the freed ones kept for reuse (see the top of
 * the file).  Every piece is a page-aligned range of private anonymous
 * memory; a kept piece may be part of a larger mapping (a piece is split
 * when only its front is needed), so the functions fall back to a fresh
 * mapping, or a copy, when the kernel refuses to remap a range that spans
 * two of its mappings.
 */
struct KeptMapping {
    char *addr;
    Size len;
};
static KeptMapping kept_maps[ALLOC_MAP_KEEP_COUNT];
static int nkept_maps;
static Size kept_map_bytes;

static Size map_round(Size size)
{
    return TYPEALIGN(ALLOC_MAP_PAGE, size);
}

static void kept_remove(int i)
{
    kept_map_bytes -= kept_maps[i].len;
    kept_maps[i] = kept_maps[--nkept_maps];
}

/* Hands out the front size bytes of kept piece i, keeping the rest when it
 * is worth keeping; returns the length handed out. */
static Size kept_take_front(int i, Size size)
{
    Size len = kept_maps[i].len;
    if (len - size >= ALLOC_MAP_MIN) {
        kept_maps[i].addr += size;
        kept_maps[i].len -= size;
        kept_map_bytes -= size;
        return size;
    }
    kept_remove(i);
    return len;
}

/* The smallest kept piece of at least size bytes, or -1. */
static int kept_best_fit(Size size)
{
    int best = -1;
    for (int i = 0; i < nkept_maps; i++)
        /* Among equals the latest kept, whose pages are likelier cached. */
        if (kept_maps[i].len >= size && (best < 0 || kept_maps[i].len <= kept_maps[best].len))
            best = i;
    return best;
}

static void kept_drop_all(void)
{
    for (int i = 0; i < nkept_maps; i++)
        munmap(kept_maps[i].addr, kept_maps[i].len);
    nkept_maps = 0;
    kept_map_bytes = 0;
}

static void map_give(char *addr, Size len);

/* A mapping of at least size bytes; *length is its length.  Null when the
 * kernel has no memory for it. */
static char *map_take(Size size, Size *length)
{
    size = map_round(size);
    int best = kept_best_fit(size);
    if (best >= 0) {
        char *addr = kept_maps[best].addr;
        *length = kept_take_front(best, size);
        return addr;
    }
    /* The largest kept piece, grown: its pages are reused, the rest is new. */
    int largest = -1;
    for (int i = 0; i < nkept_maps; i++)
        if (largest < 0 || kept_maps[i].len > kept_maps[largest].len)
            largest = i;
    if (largest >= 0) {
        KeptMapping piece = kept_maps[largest];
        kept_remove(largest);
        void *p = mremap(piece.addr, piece.len, size, MREMAP_MAYMOVE);
        if (p != MAP_FAILED) {
            *length = size;
            return (char *)p;
        }
        munmap(piece.addr, piece.len);
    }
    void *p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED && nkept_maps > 0) {
        kept_drop_all();
        p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    }
    if (p == MAP_FAILED)
        return nullptr;
    *length = size;
    return (char *)p;
}

/* Grows the mapping at addr of len bytes to at least size bytes, keeping
 * its contents; returns where it now is (*length its length), or null when
 * the kernel has no memory (the old mapping then stays). */
static char *map_grow(char *addr, Size len, Size size, Size *length)
{
    size = map_round(size);
    /* A kept piece right after it: the pages are there already. */
    for (int i = 0; i < nkept_maps; i++) {
        if (kept_maps[i].addr == addr + len && len + kept_maps[i].len >= size) {
            *length = len + kept_take_front(i, size - len);
            return addr;
        }
    }
    /* A kept piece that holds it: the pages move onto its front. */
    int best = kept_best_fit(size);
    if (best >= 0) {
        char *to = kept_maps[best].addr;
        Size tolen = kept_take_front(best, size);
        void *p = mremap(addr, len, len, MREMAP_MAYMOVE | MREMAP_FIXED, to);
        if (p != MAP_FAILED) {
            *length = tolen;
            return to;
        }
        map_give(to, tolen);
    }
    void *p = mremap(addr, len, size, MREMAP_MAYMOVE);
    if (p != MAP_FAILED) {
        *length = size;
        return (char *)p;
    }
    char *to = map_take(size, length);
    if (to == nullptr)
        return nullptr;
    memcpy(to, addr, len);
    map_give(addr, len);
    return to;
}

void AllocSetDropKeptBlocks(void)
{
    kept_drop_all();
}

/* Keeps a freed mapping for reuse, or unmaps it when the keep is full. */
static void map_give(char *addr, Size len)
{
    static bool fork_handler_set = false;
    if (kept_map_bytes + len > kept_map_limit() || nkept_maps == ALLOC_MAP_KEEP_COUNT) {
        munmap(addr, len);
        return;
    }
    if (!fork_handler_set) {
        if (pthread_atfork(nullptr, nullptr, AllocSetDropKeptBlocks) != 0) {
            munmap(addr, len);
            return;
        }
        fork_handler_set = true;
    }
    kept_maps[nkept_maps].addr = addr;
    kept_maps[nkept_maps].len = len;
    nkept_maps++;
    kept_map_bytes += len;
}

/* Memory for a block of blksize bytes: a mapping of its own from
 * ALLOC_MAP_MIN on, else malloc'd. */
static AllocBlock block_alloc(Size blksize)
{
    if (blksize < ALLOC_MAP_MIN)
        return (AllocBlock)malloc(blksize);
    Size length;
    char *map = map_take(blksize + ALLOC_MAP_PREFIX, &length);
    if (map == nullptr)
        return nullptr;
    *(Size *)map = length;
    return (AllocBlock)(map + ALLOC_MAP_PREFIX);
}

/* Frees a block; its size (endptr - block) tells how it was taken. */
static void block_free(AllocBlock block)
{
    if ((Size)(block->endptr - (char *)block) < ALLOC_MAP_MIN) {
        free(block);
        return;
    }
    char *map = ((char *)block) - ALLOC_MAP_PREFIX;
    map_give(map, *(Size *)map);
}

/* Resizes the block of a large chunk to blksize bytes (more than it has),
 * keeping its contents; null when there is no memory (the block stays). */
static AllocBlock block_grow(AllocBlock block, Size blksize)
{
    Size oldsize = block->endptr - (char *)block;
    if (oldsize >= ALLOC_MAP_MIN) {
        char *map = ((char *)block) - ALLOC_MAP_PREFIX;
        Size length = *(Size *)map;
        if (blksize + ALLOC_MAP_PREFIX > length) {
            map = map_grow(map, length, blksize + ALLOC_MAP_PREFIX, &length);
            if (map == nullptr)
                return nullptr;
            *(Size *)map = length;
        }
        return (AllocBlock)(map + ALLOC_MAP_PREFIX);
    }
    if (blksize >= ALLOC_MAP_MIN) {
        AllocBlock grown = block_alloc(blksize);
        if (grown == nullptr)
            return nullptr;
        memcpy(grown, block, oldsize);
        free(block);
        return grown;
    }
    return (AllocBlock)realloc(block, blksize);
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
        AllocBlock block = block_alloc(blksize);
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
            block_free(block);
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
        block_free(block);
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
        block = block_alloc(blksize);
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

        block = block_alloc(blksize);
        /* A big block may fail where a smaller one would not. */
        while (block == nullptr && blksize > ALLOC_BLOCK_RETRY_FLOOR) {
            blksize >>= 1;
            if (blksize < required_size)
                break;
            block = block_alloc(blksize);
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
        block_free(block);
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
        block = block_grow(block, blksize);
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
