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
#include "server/foundation/palloc.h"

#define PAGES_PER_CHUNK 256
#define WORDS_PER_PAGE 8
#define BITS_PER_WORD 32
#define INITIAL_BUCKETS 128
#define ENTRY_COST 56

struct PageEntry {
    uint32 blockno; /* the page, or the first page of a chunk */
    bool ischunk;
    uint32 words[WORDS_PER_PAGE];
};

struct HashEntry {
    HashEntry *next;
    PageEntry page;
};

enum TBMStatus {
    TBM_EMPTY = 0,
    TBM_ONE_PAGE = 1,
    TBM_HASH = 2,
};

struct TIDBitmap : Node {
    MemoryContext context;
    TBMStatus status;
    HashEntry **buckets; /* the page table, in status TBM_HASH */
    int nbuckets;
    HashEntry *freelist;
    int entryCount;
    int entryLimit;
    int exactPageCount;
    int chunkCount;
    bool iterating;
    PageEntry inlineEntry;
    PageEntry **sortedPages;
    PageEntry **sortedChunks;
    int nextPage;
    int nextChunk;
    int nextChunkBit;
    TBMIterateResult result;
};

/* ---- the page table ---- */

static inline uint32 hash_block(uint32 blockno)
{
    uint32 h = blockno * 0x9E3779B1u;
    return h ^ (h >> 15);
}

static HashEntry *table_find(const TIDBitmap *tbm, uint32 blockno)
{
    for (HashEntry *e = tbm->buckets[hash_block(blockno) & (tbm->nbuckets - 1)]; e; e = e->next)
        if (e->page.blockno == blockno)
            return e;
    return NULL;
}

static void table_grow(TIDBitmap *tbm)
{
    int newsize = tbm->nbuckets * 2;
    HashEntry **nb =
        (HashEntry **)MemoryContextAllocZero(tbm->context, newsize * sizeof(HashEntry *));
    for (int i = 0; i < tbm->nbuckets; i++) {
        HashEntry *e = tbm->buckets[i];
        while (e) {
            HashEntry *next = e->next;
            uint32 b = hash_block(e->page.blockno) & (newsize - 1);
            e->next = nb[b];
            nb[b] = e;
            e = next;
        }
    }
    pfree(tbm->buckets);
    tbm->buckets = nb;
    tbm->nbuckets = newsize;
}

/* Finds or makes the entry of blockno; a new one is zeroed with *found false. */
static PageEntry *table_enter(TIDBitmap *tbm, uint32 blockno, bool *found)
{
    HashEntry *e = table_find(tbm, blockno);
    if (e) {
        *found = true;
        return &e->page;
    }
    *found = false;
    if (tbm->entryCount >= tbm->nbuckets)
        table_grow(tbm);
    if (tbm->freelist) {
        e = tbm->freelist;
        tbm->freelist = e->next;
    } else {
        e = (HashEntry *)MemoryContextAlloc(tbm->context, sizeof(HashEntry));
    }
    memset(&e->page, 0, sizeof(PageEntry));
    e->page.blockno = blockno;
    uint32 b = hash_block(blockno) & (tbm->nbuckets - 1);
    e->next = tbm->buckets[b];
    tbm->buckets[b] = e;
    return &e->page;
}

static bool table_remove(TIDBitmap *tbm, uint32 blockno)
{
    HashEntry **link = &tbm->buckets[hash_block(blockno) & (tbm->nbuckets - 1)];
    for (HashEntry *e = *link; e; link = &e->next, e = e->next) {
        if (e->page.blockno == blockno) {
            *link = e->next;
            e->next = tbm->freelist;
            tbm->freelist = e;
            return true;
        }
    }
    return false;
}

/* The entries in table order, for scans that change the table. */
static PageEntry **table_snapshot(const TIDBitmap *tbm, int *n)
{
    int count = 0;
    for (int i = 0; i < tbm->nbuckets; i++)
        for (HashEntry *e = tbm->buckets[i]; e; e = e->next)
            count++;
    PageEntry **list = (PageEntry **)palloc((count + 1) * sizeof(PageEntry *));
    count = 0;
    for (int i = 0; i < tbm->nbuckets; i++)
        for (HashEntry *e = tbm->buckets[i]; e; e = e->next)
            list[count++] = &e->page;
    *n = count;
    return list;
}

static void tbm_create_pagetable(TIDBitmap *tbm)
{
    Assert(tbm->status != TBM_HASH);
    tbm->nbuckets = INITIAL_BUCKETS;
    tbm->buckets =
        (HashEntry **)MemoryContextAllocZero(tbm->context, INITIAL_BUCKETS * sizeof(HashEntry *));
    tbm->freelist = NULL;
    if (tbm->status == TBM_ONE_PAGE) {
        bool found;
        PageEntry *page = table_enter(tbm, tbm->inlineEntry.blockno, &found);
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
    if (tbm->status == TBM_HASH) {
        for (int i = 0; i < tbm->nbuckets; i++) {
            HashEntry *e = tbm->buckets[i];
            while (e) {
                HashEntry *next = e->next;
                pfree(e);
                e = next;
            }
        }
        while (tbm->freelist) {
            HashEntry *next = tbm->freelist->next;
            pfree(tbm->freelist);
            tbm->freelist = next;
        }
        pfree(tbm->buckets);
    }
    if (tbm->sortedPages)
        pfree(tbm->sortedPages);
    if (tbm->sortedChunks)
        pfree(tbm->sortedChunks);
    pfree(tbm);
}

/* ---- entries ---- */

static const PageEntry *tbm_find_pageentry(const TIDBitmap *tbm, uint32 pageno)
{
    if (tbm->status == TBM_EMPTY)
        return NULL;
    if (tbm->status == TBM_ONE_PAGE)
        return tbm->inlineEntry.blockno == pageno ? &tbm->inlineEntry : NULL;
    HashEntry *e = table_find(tbm, pageno);
    if (e == NULL || e->page.ischunk)
        return NULL;
    return &e->page;
}

static PageEntry *tbm_get_pageentry(TIDBitmap *tbm, uint32 pageno)
{
    if (tbm->status == TBM_EMPTY) {
        memset(&tbm->inlineEntry, 0, sizeof(PageEntry));
        tbm->inlineEntry.blockno = pageno;
        tbm->status = TBM_ONE_PAGE;
        tbm->entryCount++;
        tbm->exactPageCount++;
        return &tbm->inlineEntry;
    }
    if (tbm->status == TBM_ONE_PAGE) {
        if (tbm->inlineEntry.blockno == pageno)
            return &tbm->inlineEntry;
        tbm_create_pagetable(tbm);
    }
    bool found;
    PageEntry *page = table_enter(tbm, pageno, &found);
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
    HashEntry *e = table_find(tbm, pageno - bitno);
    if (e != NULL && e->page.ischunk)
        return (e->page.words[bitno / BITS_PER_WORD] & (1u << (bitno % BITS_PER_WORD))) != 0;
    return false;
}

static void tbm_mark_page_lossy(TIDBitmap *tbm, uint32 pageno)
{
    if (tbm->status != TBM_HASH)
        tbm_create_pagetable(tbm);
    uint32 bitno = pageno % PAGES_PER_CHUNK;
    uint32 chunk_pageno = pageno - bitno;

    /* The page's exact entry goes (a chunk's first page keeps its entry, below). */
    if (bitno != 0) {
        HashEntry *e = table_find(tbm, pageno);
        if (e != NULL && !e->page.ischunk && table_remove(tbm, pageno)) {
            tbm->entryCount--;
            tbm->exactPageCount--;
        }
    }

    bool found;
    PageEntry *page = table_enter(tbm, chunk_pageno, &found);
    if (!found) {
        page->ischunk = true;
        tbm->entryCount++;
        tbm->chunkCount++;
    } else if (!page->ischunk) {
        /* The chunk's first page had an exact entry: it stays in, now lossy. */
        memset(page->words, 0, sizeof(page->words));
        page->ischunk = true;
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
    int n;
    PageEntry **entries = table_snapshot(tbm, &n);
    uint32 *blocks = (uint32 *)palloc((n + 1) * sizeof(uint32));
    int nblocks = 0;
    for (int i = 0; i < n; i++)
        if (!entries[i]->ischunk && entries[i]->blockno % PAGES_PER_CHUNK != 0)
            blocks[nblocks++] = entries[i]->blockno;
    pfree(entries);
    for (int i = 0; i < nblocks && tbm->entryCount > tbm->entryLimit; i++)
        tbm_mark_page_lossy(tbm, blocks[i]);
    pfree(blocks);
}

/* ---- adding and combining ---- */

void tbm_add_tuples(TIDBitmap *tbm, const ItemPointerData *tids, int ntids)
{
    Assert(!tbm->iterating);
    const unsigned char *p = (const unsigned char *)tids;
    for (int i = 0; i < ntids; i++, p += 6) {
        uint16 hi, lo, off;
        memcpy(&hi, p, 2);
        memcpy(&lo, p + 2, 2);
        memcpy(&off, p + 4, 2);
        uint32 blk = ((uint32)hi << 16) | lo;
        if (off < 1 || off > TBM_MAX_TUPLES_PER_PAGE)
            elog(ERROR, "tuple offset out of range: %u", (unsigned int)off);
        if (tbm_page_is_lossy(tbm, blk))
            continue;
        PageEntry *page = tbm_get_pageentry(tbm, blk);
        if (page->ischunk) {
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

static void tbm_union_page(TIDBitmap *a, const PageEntry *bpage)
{
    if (bpage->ischunk) {
        for (int w = 0; w < WORDS_PER_PAGE; w++) {
            uint32 bits = bpage->words[w];
            for (int b = 0; bits != 0; b++, bits >>= 1)
                if (bits & 1)
                    tbm_mark_page_lossy(a, bpage->blockno + w * BITS_PER_WORD + b);
        }
    } else if (!tbm_page_is_lossy(a, bpage->blockno)) {
        PageEntry *apage = tbm_get_pageentry(a, bpage->blockno);
        if (apage->ischunk) {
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
    int n;
    PageEntry **entries = table_snapshot(b, &n);
    for (int i = 0; i < n; i++)
        tbm_union_page(a, entries[i]);
    pfree(entries);
}

/* Intersects one entry of a with b; true when the entry became empty. */
static bool tbm_intersect_page(TIDBitmap *a, PageEntry *apage, const TIDBitmap *b)
{
    if (apage->ischunk) {
        bool empty = true;
        for (int w = 0; w < WORDS_PER_PAGE; w++) {
            uint32 bits = apage->words[w];
            uint32 keep = 0;
            for (int bit = 0; bit < BITS_PER_WORD; bit++) {
                if ((bits & (1u << bit)) == 0)
                    continue;
                uint32 pg = apage->blockno + w * BITS_PER_WORD + bit;
                if (tbm_page_is_lossy(b, pg) || tbm_find_pageentry(b, pg) != NULL)
                    keep |= 1u << bit;
            }
            apage->words[w] = keep;
            if (keep != 0)
                empty = false;
        }
        return empty;
    }
    if (tbm_page_is_lossy(b, apage->blockno)) {
        /* Every tuple of the page will be rechecked. */
        tbm_mark_page_lossy(a, apage->blockno);
        return false;
    }
    const PageEntry *bpage = tbm_find_pageentry(b, apage->blockno);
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
    PageEntry **entries = table_snapshot(a, &n);
    uint32 *blocks = (uint32 *)palloc((n + 1) * sizeof(uint32));
    for (int i = 0; i < n; i++)
        blocks[i] = entries[i]->blockno;
    pfree(entries);
    for (int i = 0; i < n; i++) {
        HashEntry *e = table_find(a, blocks[i]);
        if (e == NULL)
            continue; /* made lossy (and removed) meanwhile */
        PageEntry *apage = &e->page;
        if (tbm_intersect_page(a, apage, b)) {
            if (apage->ischunk)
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
    uint32 a = (*(PageEntry *const *)l)->blockno;
    uint32 b = (*(PageEntry *const *)r)->blockno;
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
        tbm->sortedPages = (PageEntry **)MemoryContextAlloc(tbm->context, tbm->exactPageCount *
                                                                              sizeof(PageEntry *));
    if (tbm->sortedChunks == NULL && tbm->chunkCount > 0)
        tbm->sortedChunks =
            (PageEntry **)MemoryContextAlloc(tbm->context, tbm->chunkCount * sizeof(PageEntry *));
    int npages = 0, nchunks = 0;
    for (int i = 0; i < tbm->nbuckets; i++) {
        for (HashEntry *e = tbm->buckets[i]; e; e = e->next) {
            if (e->page.ischunk)
                tbm->sortedChunks[nchunks++] = &e->page;
            else
                tbm->sortedPages[npages++] = &e->page;
        }
    }
    Assert(npages == tbm->exactPageCount && nchunks == tbm->chunkCount);
    /* Plain comparisons of block numbers cannot fail, so the C sort is safe. */
    if (npages > 1)
        qsort(tbm->sortedPages, npages, sizeof(PageEntry *), compare_blocks);
    if (nchunks > 1)
        qsort(tbm->sortedChunks, nchunks, sizeof(PageEntry *), compare_blocks);
}

TBMIterateResult *tbm_iterate(TIDBitmap *tbm)
{
    TBMIterateResult *output = &tbm->result;
    Assert(tbm->iterating);

    /* Advance to the next lossy page bit, if any. */
    while (tbm->nextChunk < tbm->chunkCount) {
        const PageEntry *chunk = tbm->sortedChunks[tbm->nextChunk];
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
        uint32 chunk_blockno =
            tbm->sortedChunks[tbm->nextChunk]->blockno + (uint32)tbm->nextChunkBit;
        if (tbm->nextPage >= tbm->exactPageCount ||
            chunk_blockno < tbm->sortedPages[tbm->nextPage]->blockno) {
            output->blockno = chunk_blockno;
            output->ntuples = -1;
            tbm->nextChunkBit++;
            return output;
        }
    }

    if (tbm->nextPage < tbm->exactPageCount) {
        const PageEntry *page =
            tbm->status == TBM_ONE_PAGE ? &tbm->inlineEntry : tbm->sortedPages[tbm->nextPage];
        int ntuples = 0;
        for (int w = 0; w < WORDS_PER_PAGE; w++) {
            uint32 bits = page->words[w];
            for (int b = 0; bits != 0; b++, bits >>= 1)
                if (bits & 1)
                    output->offsets[ntuples++] = (uint16)(w * BITS_PER_WORD + b + 1);
        }
        output->blockno = page->blockno;
        output->ntuples = ntuples;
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
