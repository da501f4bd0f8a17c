/*
 * TID bitmaps (see tidbitmap.h).
 *
 * A bitmap holding one page keeps it inline; more pages go into a hash table
 * keyed by block number whose entries (exact pages and lossy chunks) keep
 * their addresses, so the sorted arrays made for iteration can point at
 * them.  The number of entries is held under entryLimit, derived from the
 * memory budget at 56 bytes per entry, by turning exact pages lossy.
 */
#include "server/nodes/tidbitmap.h"

#include <cstdlib>

#include "server/foundation/elog.h"
#include "server/foundation/hsearch.h"
#include "server/foundation/palloc.h"
#include "server/foundation/palloc_typed.h"
#include "server/storage/itemptr.h"

#define PAGES_PER_CHUNK 256
#define WORDS_PER_PAGE 8
#define BITS_PER_WORD 32
#define INITIAL_NENTRIES 128
#define ENTRY_COST 56

/* An exact page or a lossy chunk; also the page table's entry, keyed by block. */
struct TbmPageEntry {
    uint32 block; /* the page, or the first page of a chunk */
    bool isChunk;
    uint32 words[WORDS_PER_PAGE];
};
static_assert(sizeof(TbmPageEntry) == 40, "page entries are 40 bytes");

enum TBMStatus {
    TBM_EMPTY = 0,
    TBM_ONE_PAGE = 1,
    TBM_HASH = 2,
};

struct TIDBitmap : Node {
    MemoryContext context;
    TBMStatus status;
    DynaHashTable *pageTable; /* in status TBM_HASH */
    int entryCount;
    int entryLimit;
    int exactPageCount;
    int chunkCount;
    bool iterating;
    TbmPageEntry inlineEntry;
    TbmPageEntry **sortedPages;
    TbmPageEntry **sortedChunks;
    int nextPage;
    int nextChunk;
    int nextChunkBit;
    TbmPageResult result;
};
template <> inline constexpr NodeTag node_tag_of<TIDBitmap> = T_TIDBitmap;

/* ---- the page table ---- */

static TbmPageEntry *table_find(const TIDBitmap *tbm, uint32 block)
{
    return (TbmPageEntry *)hash_search(tbm->pageTable, &block, HASHACTION_FIND, NULL);
}

/* Finds or makes the entry of block; a new one is zeroed with *found false. */
static TbmPageEntry *table_enter(TIDBitmap *tbm, uint32 block, bool *found)
{
    TbmPageEntry *page =
        (TbmPageEntry *)hash_search(tbm->pageTable, &block, HASHACTION_ENTER, found);
    if (!*found) {
        memset(page, 0, sizeof(TbmPageEntry));
        page->block = block;
    }
    return page;
}

static bool table_remove(TIDBitmap *tbm, uint32 block)
{
    return hash_search(tbm->pageTable, &block, HASHACTION_REMOVE, NULL) != NULL;
}

/*
 * The block numbers of the entries, in table order, for scans that add or
 * remove entries as they go (the table's own scan may then miss or repeat
 * entries).  With exact_only, chunks and chunk-first pages are left out.
 */
static uint32 *table_blocks(const TIDBitmap *tbm, bool exact_only, int *n)
{
    uint32 *blocks = palloc_array<uint32>((Size)tbm->entryCount + 1);
    int count = 0;
    DynaHashSeqStatus scan;
    hash_seq_init(&scan, tbm->pageTable);
    TbmPageEntry *page;
    while ((page = (TbmPageEntry *)hash_seq_search(&scan)) != NULL) {
        if (exact_only && (page->isChunk || page->block % PAGES_PER_CHUNK == 0))
            continue;
        Assert(count < tbm->entryCount);
        blocks[count++] = page->block;
    }
    *n = count;
    return blocks;
}

static void tbm_create_pagetable(TIDBitmap *tbm)
{
    Assert(tbm->status != TBM_HASH);
    DynaHashParams info;
    memset(&info, 0, sizeof(info));
    info.keysize = sizeof(uint32);
    info.entrysize = sizeof(TbmPageEntry);
    info.hash = tag_hash;
    info.hcxt = tbm->context;
    tbm->pageTable = hash_create("TIDBitmap", INITIAL_NENTRIES, &info,
                                 HASHFLAG_ELEM | HASHFLAG_FUNCTION | HASHFLAG_CONTEXT);
    if (tbm->status == TBM_ONE_PAGE) {
        bool found;
        TbmPageEntry *page = table_enter(tbm, tbm->inlineEntry.block, &found);
        Assert(!found);
        *page = tbm->inlineEntry;
    }
    tbm->status = TBM_HASH;
}

/* ---- creation ---- */

TIDBitmap *tbm_create(long maxbytes)
{
    TIDBitmap *tbm = makeNode(TIDBitmap);
    tbm->context = CurrentMemoryContext;
    tbm->status = TBM_EMPTY;
    unsigned long limit = (unsigned long)maxbytes / ENTRY_COST;
    if (limit > 2147483646UL)
        limit = 2147483646UL;
    if (limit < 16)
        limit = 16;
    tbm->entryLimit = (int)limit;
    return tbm;
}

void tbm_free(TIDBitmap *tbm)
{
    if (tbm->status == TBM_HASH)
        hash_destroy(tbm->pageTable);
    if (tbm->sortedPages)
        pfree(tbm->sortedPages);
    if (tbm->sortedChunks)
        pfree(tbm->sortedChunks);
    pfree(tbm);
}

/* ---- entries ---- */

static const TbmPageEntry *tbm_find_pageentry(const TIDBitmap *tbm, uint32 pageno)
{
    if (tbm->status == TBM_EMPTY)
        return NULL;
    if (tbm->status == TBM_ONE_PAGE)
        return tbm->inlineEntry.block == pageno ? &tbm->inlineEntry : NULL;
    const TbmPageEntry *page = table_find(tbm, pageno);
    if (page == NULL || page->isChunk)
        return NULL;
    return page;
}

static TbmPageEntry *tbm_get_pageentry(TIDBitmap *tbm, uint32 pageno)
{
    if (tbm->status == TBM_EMPTY) {
        memset(&tbm->inlineEntry, 0, sizeof(TbmPageEntry));
        tbm->inlineEntry.block = pageno;
        tbm->status = TBM_ONE_PAGE;
        tbm->entryCount++;
        tbm->exactPageCount++;
        return &tbm->inlineEntry;
    }
    if (tbm->status == TBM_ONE_PAGE) {
        if (tbm->inlineEntry.block == pageno)
            return &tbm->inlineEntry;
        tbm_create_pagetable(tbm);
    }
    bool found;
    TbmPageEntry *page = table_enter(tbm, pageno, &found);
    if (!found) {
        tbm->entryCount++;
        tbm->exactPageCount++;
    }
    return page;
}

static bool tbm_page_is_lossy(const TIDBitmap *tbm, uint32 pageno)
{
    if (tbm->chunkCount == 0)
        return false;
    Assert(tbm->status == TBM_HASH);
    uint32 bitno = pageno % PAGES_PER_CHUNK;
    const TbmPageEntry *chunk = table_find(tbm, pageno - bitno);
    if (chunk != NULL && chunk->isChunk)
        return (chunk->words[bitno / BITS_PER_WORD] & (1u << (bitno % BITS_PER_WORD))) != 0;
    return false;
}

static void tbm_mark_page_lossy(TIDBitmap *tbm, uint32 pageno)
{
    if (tbm->status != TBM_HASH)
        tbm_create_pagetable(tbm);
    uint32 bitno = pageno % PAGES_PER_CHUNK;
    uint32 chunk_pageno = pageno - bitno;

    /* The page's exact entry goes; only a chunk's first page can hold a chunk
     * entry, and that one keeps its entry (below). */
    if (bitno != 0 && table_remove(tbm, pageno)) {
        tbm->entryCount--;
        tbm->exactPageCount--;
    }

    bool found;
    TbmPageEntry *page = table_enter(tbm, chunk_pageno, &found);
    if (!found) {
        page->isChunk = true;
        tbm->entryCount++;
        tbm->chunkCount++;
    } else if (!page->isChunk) {
        /* The chunk's first page had an exact entry: it stays in, now lossy. */
        memset(page->words, 0, sizeof(page->words));
        page->isChunk = true;
        page->words[0] = 1u;
        tbm->chunkCount++;
        tbm->exactPageCount--;
    }
    page->words[bitno / BITS_PER_WORD] |= 1u << (bitno % BITS_PER_WORD);
}

/* Turns exact pages lossy until the entry count is within the limit. */
static void tbm_lossify(TIDBitmap *tbm)
{
    Assert(tbm->status == TBM_HASH);
    int nblocks;
    uint32 *blocks = table_blocks(tbm, true, &nblocks);
    for (int i = 0; i < nblocks && tbm->entryCount > tbm->entryLimit; i++)
        tbm_mark_page_lossy(tbm, blocks[i]);
    pfree(blocks);
}

/* ---- adding and combining ---- */

void tbm_add_tuples(TIDBitmap *tbm, const ItemPointerData *tids, int ntids)
{
    Assert(!tbm->iterating);
    for (int i = 0; i < ntids; i++) {
        BlockNumber blk = ItemPointerGetBlockNumber(&tids[i]);
        OffsetNumber off = ItemPointerGetOffsetNumber(&tids[i]);
        if (off < 1 || off > TBM_MAX_TUPLES_PER_PAGE)
            elog(ERROR, "tuple offset out of range: %u", (unsigned int)off);
        if (tbm_page_is_lossy(tbm, blk))
            continue;
        TbmPageEntry *page = tbm_get_pageentry(tbm, blk);
        if (page->isChunk) {
            /* The first page of a chunk: the whole page is already lossy. */
            page->words[0] |= 1u;
        } else {
            int bitno = off - 1;
            page->words[bitno / BITS_PER_WORD] |= 1u << (bitno % BITS_PER_WORD);
        }
        if (tbm->entryCount > tbm->entryLimit)
            tbm_lossify(tbm);
    }
}

static void tbm_union_page(TIDBitmap *a, const TbmPageEntry *bpage)
{
    if (bpage->isChunk) {
        for (int w = 0; w < WORDS_PER_PAGE; w++) {
            uint32 bits = bpage->words[w];
            for (int b = 0; bits != 0; b++, bits >>= 1)
                if (bits & 1)
                    tbm_mark_page_lossy(a, bpage->block + w * BITS_PER_WORD + b);
        }
    } else if (!tbm_page_is_lossy(a, bpage->block)) {
        TbmPageEntry *apage = tbm_get_pageentry(a, bpage->block);
        if (apage->isChunk) {
            apage->words[0] |= 1u;
        } else {
            for (int w = 0; w < WORDS_PER_PAGE; w++)
                apage->words[w] |= bpage->words[w];
        }
    }
    if (a->entryCount > a->entryLimit)
        tbm_lossify(a);
}

void tbm_union(TIDBitmap *a, const TIDBitmap *b)
{
    Assert(!a->iterating);
    if (b->entryCount == 0)
        return;
    if (b->status == TBM_ONE_PAGE) {
        tbm_union_page(a, &b->inlineEntry);
        return;
    }
    /* b is not changed, so its own table scan serves. */
    DynaHashSeqStatus scan;
    hash_seq_init(&scan, b->pageTable);
    const TbmPageEntry *bpage;
    while ((bpage = (const TbmPageEntry *)hash_seq_search(&scan)) != NULL)
        tbm_union_page(a, bpage);
}

/* Intersects one entry of a with b; true when the entry became empty. */
static bool tbm_intersect_page(TIDBitmap *a, TbmPageEntry *apage, const TIDBitmap *b)
{
    if (apage->isChunk) {
        bool empty = true;
        for (int w = 0; w < WORDS_PER_PAGE; w++) {
            uint32 bits = apage->words[w];
            uint32 keep = 0;
            for (int bit = 0; bit < BITS_PER_WORD; bit++) {
                if ((bits & (1u << bit)) == 0)
                    continue;
                uint32 pg = apage->block + w * BITS_PER_WORD + bit;
                if (tbm_page_is_lossy(b, pg) || tbm_find_pageentry(b, pg) != NULL)
                    keep |= 1u << bit;
            }
            apage->words[w] = keep;
            if (keep != 0)
                empty = false;
        }
        return empty;
    }
    if (tbm_page_is_lossy(b, apage->block)) {
        /* Every tuple of the page will be rechecked. */
        tbm_mark_page_lossy(a, apage->block);
        return false;
    }
    const TbmPageEntry *bpage = tbm_find_pageentry(b, apage->block);
    if (bpage == NULL)
        return true;
    bool empty = true;
    for (int w = 0; w < WORDS_PER_PAGE; w++) {
        apage->words[w] &= bpage->words[w];
        if (apage->words[w] != 0)
            empty = false;
    }
    return empty;
}

void tbm_intersect(TIDBitmap *a, const TIDBitmap *b)
{
    Assert(!a->iterating);
    if (a->entryCount == 0)
        return;
    if (a->status == TBM_ONE_PAGE) {
        if (tbm_intersect_page(a, &a->inlineEntry, b)) {
            a->status = TBM_EMPTY;
            a->exactPageCount--;
            a->entryCount--;
        }
        return;
    }
    int n;
    uint32 *blocks = table_blocks(a, false, &n);
    for (int i = 0; i < n; i++) {
        TbmPageEntry *apage = table_find(a, blocks[i]);
        if (apage == NULL)
            continue; /* made lossy (and removed) meanwhile */
        if (tbm_intersect_page(a, apage, b)) {
            if (apage->isChunk)
                a->chunkCount--;
            else
                a->exactPageCount--;
            a->entryCount--;
            if (!table_remove(a, blocks[i]))
                elog(ERROR, "hash table corrupted");
        }
    }
    pfree(blocks);
}

bool tbm_is_empty(const TIDBitmap *tbm)
{
    return tbm->entryCount == 0;
}

/* ---- iteration ---- */

static int compare_blocks(const void *l, const void *r)
{
    uint32 a = (*(TbmPageEntry *const *)l)->block;
    uint32 b = (*(TbmPageEntry *const *)r)->block;
    return a < b ? -1 : (a > b ? 1 : 0);
}

void tbm_begin_iterate(TIDBitmap *tbm)
{
    tbm->iterating = true;
    tbm->nextPage = 0;
    tbm->nextChunk = 0;
    tbm->nextChunkBit = 0;
    if (tbm->status != TBM_HASH || tbm->entryCount == 0)
        return;
    if (tbm->sortedPages == NULL && tbm->exactPageCount > 0)
        tbm->sortedPages =
            MemoryContextAlloc_array<TbmPageEntry *>(tbm->context, tbm->exactPageCount);
    if (tbm->sortedChunks == NULL && tbm->chunkCount > 0)
        tbm->sortedChunks = MemoryContextAlloc_array<TbmPageEntry *>(tbm->context, tbm->chunkCount);
    int npages = 0, nchunks = 0;
    DynaHashSeqStatus scan;
    hash_seq_init(&scan, tbm->pageTable);
    TbmPageEntry *page;
    while ((page = (TbmPageEntry *)hash_seq_search(&scan)) != NULL) {
        if (page->isChunk)
            tbm->sortedChunks[nchunks++] = page;
        else
            tbm->sortedPages[npages++] = page;
    }
    Assert(npages == tbm->exactPageCount && nchunks == tbm->chunkCount);
    /* Plain comparisons of block numbers cannot fail, so the C sort is safe. */
    if (npages > 1)
        qsort(tbm->sortedPages, npages, sizeof(TbmPageEntry *), compare_blocks);
    if (nchunks > 1)
        qsort(tbm->sortedChunks, nchunks, sizeof(TbmPageEntry *), compare_blocks);
}

TbmPageResult *tbm_iterate(TIDBitmap *tbm)
{
    TbmPageResult *output = &tbm->result;
    Assert(tbm->iterating);

    /* Advance to the next lossy page bit, if any. */
    while (tbm->nextChunk < tbm->chunkCount) {
        const TbmPageEntry *chunk = tbm->sortedChunks[tbm->nextChunk];
        int bit = tbm->nextChunkBit;
        while (bit < PAGES_PER_CHUNK &&
               (chunk->words[bit / BITS_PER_WORD] & (1u << (bit % BITS_PER_WORD))) == 0)
            bit++;
        if (bit < PAGES_PER_CHUNK) {
            tbm->nextChunkBit = bit;
            break;
        }
        tbm->nextChunk++;
        tbm->nextChunkBit = 0;
    }

    if (tbm->nextChunk < tbm->chunkCount) {
        uint32 chunk_block =
            tbm->sortedChunks[tbm->nextChunk]->block + (uint32)tbm->nextChunkBit;
        if (tbm->nextPage >= tbm->exactPageCount ||
            chunk_block < tbm->sortedPages[tbm->nextPage]->block) {
            output->block = chunk_block;
            output->count = -1;
            tbm->nextChunkBit++;
            return output;
        }
    }

    if (tbm->nextPage < tbm->exactPageCount) {
        const TbmPageEntry *page =
            tbm->status == TBM_ONE_PAGE ? &tbm->inlineEntry : tbm->sortedPages[tbm->nextPage];
        int ntuples = 0;
        for (int w = 0; w < WORDS_PER_PAGE; w++) {
            uint32 bits = page->words[w];
            for (int b = 0; bits != 0; b++, bits >>= 1)
                if (bits & 1)
                    output->offsets[ntuples++] = (uint16)(w * BITS_PER_WORD + b + 1);
        }
        output->block = page->block;
        output->count = ntuples;
        tbm->nextPage++;
        return output;
    }
    return NULL;
}

void tbm_counts(const TIDBitmap *tbm, int *entries, int *exactPages, int *chunks, int *limit,
                int *status)
{
    *entries = tbm->entryCount;
    *exactPages = tbm->exactPageCount;
    *chunks = tbm->chunkCount;
    *limit = tbm->entryLimit;
    *status = (int)tbm->status;
}
