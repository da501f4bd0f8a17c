/*
 * The free space map (see freespace.h, and fsm_internal.h for its layout
 * and invariants).
 *
 * Sharing the arena: a relation's request is the chunks VACUUM's last report
 * needs beyond its guaranteed one; its target allocation is its request plus
 * one while the spare chunks cover all requests, else its proportional share
 * of the spare chunks plus one.  A relation is given new storage (at the end
 * of the arena, after compacting the others to their targets) only when both
 * its target and its immediate need exceed what it has.  A heap list that
 * does not fit is thinned to the pages with the most free space.  When
 * max_fsm_relations relations are known, asking about a new one forgets the
 * least recently used.
 */
#include <cmath>

#include "server/foundation/elog.h"
#include "server/foundation/hsearch.h"
#include "server/storage/freespace/fsm_internal.h"
#include "server/storage/lwlock.h"
#include "server/storage/shmem.h"

int MaxFSMRelations = 1000;
int MaxFSMPages = 20000;

namespace zq_fsm
{

FSMHeader *FreeSpaceMap = nullptr;

} // namespace zq_fsm

using namespace zq_fsm;

static DynaHashTable *FreeSpaceMapRelHash = nullptr;

/* Heap free-space amounts are binned for thinning: 64 bins of 128 bytes. */
#define HISTOGRAM_BINS 64

namespace
{

/* ---- Page entries ---- */

BlockNumber FSMPageGetPageNum(const FSMPageData *ptr)
{
    return BlockIdGetBlockNumber(&ptr->page);
}

Size FSMPageGetSpace(const FSMPageData *ptr)
{
    return Size(ptr->bytes);
}

void FSMPageSet(FSMPageData *ptr, BlockNumber page, Size avail)
{
    BlockIdSet(&ptr->page, page);
    ptr->bytes = uint16(avail);
}

BlockNumber IndexFSMPageGetPageNum(const IndexFSMPageData *ptr)
{
    return BlockIdGetBlockNumber(&ptr->page);
}

/* ---- The two lists ---- */

void link_fsm_rel_usage(FSMRelation *fsmrel)
{
    fsmrel->priorUsage = nullptr;
    fsmrel->nextUsage = FreeSpaceMap->usageList;
    FreeSpaceMap->usageList = fsmrel;
    if (fsmrel->nextUsage != nullptr)
        fsmrel->nextUsage->priorUsage = fsmrel;
    else
        FreeSpaceMap->usageListTail = fsmrel;
}

void unlink_fsm_rel_usage(FSMRelation *fsmrel)
{
    if (fsmrel->priorUsage != nullptr)
        fsmrel->priorUsage->nextUsage = fsmrel->nextUsage;
    else
        FreeSpaceMap->usageList = fsmrel->nextUsage;
    if (fsmrel->nextUsage != nullptr)
        fsmrel->nextUsage->priorUsage = fsmrel->priorUsage;
    else
        FreeSpaceMap->usageListTail = fsmrel->priorUsage;
    /* The caller re-links it at once or deletes it. */
}

void link_fsm_rel_storage(FSMRelation *fsmrel)
{
    fsmrel->nextPhysical = nullptr;
    fsmrel->priorPhysical = FreeSpaceMap->lastRel;
    if (FreeSpaceMap->lastRel != nullptr)
        FreeSpaceMap->lastRel->nextPhysical = fsmrel;
    else
        FreeSpaceMap->firstRel = fsmrel;
    FreeSpaceMap->lastRel = fsmrel;
}

/* Also takes its storage away; the arena space comes back at the next
 * compaction. */
void unlink_fsm_rel_storage(FSMRelation *fsmrel)
{
    if (fsmrel->priorPhysical != nullptr || FreeSpaceMap->firstRel == fsmrel) {
        if (fsmrel->priorPhysical != nullptr)
            fsmrel->priorPhysical->nextPhysical = fsmrel->nextPhysical;
        else
            FreeSpaceMap->firstRel = fsmrel->nextPhysical;
        if (fsmrel->nextPhysical != nullptr)
            fsmrel->nextPhysical->priorPhysical = fsmrel->priorPhysical;
        else
            FreeSpaceMap->lastRel = fsmrel->priorPhysical;
    }
    fsmrel->nextPhysical = nullptr;
    fsmrel->priorPhysical = nullptr;
    fsmrel->firstChunk = -1;
    fsmrel->storedPages = 0;
}

/* ---- Sizes ---- */

int pages_per_chunk(bool isIndex)
{
    return isIndex ? INDEXCHUNKPAGES : CHUNKPAGES;
}

/* Chunks wanted beyond the one every relation is guaranteed. */
int fsm_calc_request(const FSMRelation *fsmrel)
{
    int chunkCount = (fsmrel->lastPageCount - 1) / pages_per_chunk(fsmrel->isIndex);
    return chunkCount <= 0 ? 0 : chunkCount;
}

int fsm_calc_target_allocation(int myRequest)
{
    double spareChunks = FreeSpaceMap->totalChunks - FreeSpaceMap->numRels;
    Assert(spareChunks > 0);
    int extra;
    if (spareChunks >= FreeSpaceMap->sumRequests) {
        extra = myRequest; /* not oversubscribed */
    } else {
        extra = int(rint(spareChunks * myRequest / FreeSpaceMap->sumRequests));
        if (extra < 0)
            extra = 0;
    }
    return 1 + extra;
}

/* Chunks its stored pages fill. */
int fsm_current_chunks(const FSMRelation *fsmrel)
{
    if (fsmrel->storedPages <= 0)
        return 0;
    return (fsmrel->storedPages - 1) / pages_per_chunk(fsmrel->isIndex) + 1;
}

/* Chunks it owns: up to the next relation's storage (or the used end). */
int fsm_current_allocation(const FSMRelation *fsmrel)
{
    if (fsmrel->nextPhysical != nullptr)
        return fsmrel->nextPhysical->firstChunk - fsmrel->firstChunk;
    if (fsmrel == FreeSpaceMap->lastRel)
        return FreeSpaceMap->usedChunks - fsmrel->firstChunk;
    Assert(fsmrel->firstChunk < 0 && fsmrel->storedPages == 0);
    return 0;
}

/* ---- Relations ---- */

FSMRelation *lookup_fsm_rel(const RelFileNode *rel)
{
    return static_cast<FSMRelation *>(
        hash_search(FreeSpaceMapRelHash, rel, HASHACTION_FIND, nullptr));
}

void delete_fsm_rel(FSMRelation *fsmrel)
{
    FreeSpaceMap->sumRequests -= fsm_calc_request(fsmrel);
    unlink_fsm_rel_usage(fsmrel);
    unlink_fsm_rel_storage(fsmrel);
    FreeSpaceMap->numRels--;
    if (hash_search(FreeSpaceMapRelHash, &fsmrel->key, HASHACTION_REMOVE, nullptr) == nullptr)
        elog(ERROR, "FreeSpaceMap hashtable corrupted");
}

/* Binary search by block number: true and its index when stored, else
 * false and the index of the first entry above it. */
bool lookup_fsm_page_entry(const FSMRelation *fsmrel, BlockNumber page, int *outPageIndex)
{
    if (fsmrel->storedPages <= 0) {
        *outPageIndex = 0;
        return false;
    }
    const char *base = fsm_rel_storage(fsmrel);
    int low = 0, high = fsmrel->storedPages - 1;
    while (low <= high) {
        int middle = low + (high - low) / 2;
        BlockNumber probe =
            fsmrel->isIndex
                ? IndexFSMPageGetPageNum(reinterpret_cast<const IndexFSMPageData *>(base) + middle)
                : FSMPageGetPageNum(reinterpret_cast<const FSMPageData *>(base) + middle);
        if (probe == page) {
            *outPageIndex = middle;
            return true;
        }
        if (probe < page)
            low = middle + 1;
        else
            high = middle - 1;
    }
    *outPageIndex = low;
    return false;
}

/* avg += (n - avg) / 32, for requests of a plausible size. */
void update_avg_request(FSMRelation *fsmrel, Size spaceNeeded)
{
    if (spaceNeeded > 0 && spaceNeeded < BLCKSZ) {
        int cur_avg = int(fsmrel->avgRequest);
        cur_avg += (int(spaceNeeded) - cur_avg) / 32;
        fsmrel->avgRequest = Size(cur_avg);
    }
}

/* The first stored page from nextPage on (wrapping) with enough room; its
 * amount is reduced by the request. */
BlockNumber find_free_space(FSMRelation *fsmrel, Size spaceNeeded)
{
    if (fsmrel->isIndex)
        elog(ERROR, "find_free_space called for an index relation");
    int pageIndex = fsmrel->nextPage;
    if (pageIndex >= fsmrel->storedPages)
        pageIndex = 0;
    for (int pagesToCheck = fsmrel->storedPages; pagesToCheck > 0; pagesToCheck--) {
        FSMPageData *page = reinterpret_cast<FSMPageData *>(fsm_rel_storage(fsmrel)) + pageIndex;
        Size spaceAvail = FSMPageGetSpace(page);
        if (spaceAvail >= spaceNeeded) {
            FSMPageSet(page, FSMPageGetPageNum(page), spaceAvail - spaceNeeded);
            fsmrel->nextPage = pageIndex + 1;
            return FSMPageGetPageNum(page);
        }
        if (++pageIndex >= fsmrel->storedPages)
            pageIndex = 0;
    }
    return InvalidBlockNumber;
}

/* Removes and returns the lowest free index page. */
BlockNumber find_index_free_space(FSMRelation *fsmrel)
{
    /* A relation never reported on still has the default kind. */
    if (!fsmrel->isIndex) {
        if (fsmrel->storedPages == 0)
            return InvalidBlockNumber;
        elog(ERROR, "find_index_free_space called for a non-index relation");
    }
    if (fsmrel->storedPages <= 0)
        return InvalidBlockNumber;
    IndexFSMPageData *info = reinterpret_cast<IndexFSMPageData *>(fsm_rel_storage(fsmrel));
    BlockNumber result = IndexFSMPageGetPageNum(info);
    fsmrel->storedPages--;
    memmove(info, info + 1, Size(fsmrel->storedPages) * sizeof(IndexFSMPageData));
    return result;
}

/* Sets the amount of a stored heap page; a page not stored stays out (if it
 * cannot serve the caller it is of little use to anyone). */
void fsm_record_free_space(FSMRelation *fsmrel, BlockNumber page, Size spaceAvail)
{
    if (fsmrel->isIndex)
        elog(ERROR, "fsm_record_free_space called for an index relation");
    int pageIndex;
    if (lookup_fsm_page_entry(fsmrel, page, &pageIndex)) {
        FSMPageData *info = reinterpret_cast<FSMPageData *>(fsm_rel_storage(fsmrel)) + pageIndex;
        FSMPageSet(info, page, spaceAvail);
    }
}

/* ---- Compaction ---- */

void move_chunks(int newChunkIndex, int oldChunkIndex, int nchunks)
{
    if (nchunks > 0 && newChunkIndex != oldChunkIndex)
        memmove(FreeSpaceMap->arena + Size(newChunkIndex) * CHUNKBYTES,
                FreeSpaceMap->arena + Size(oldChunkIndex) * CHUNKBYTES, Size(nchunks) * CHUNKBYTES);
}

/* Moves every relation after afterRel as far toward the end of the arena as
 * it goes, making room behind afterRel; they never move toward the front. */
void push_fsm_rels_after(FSMRelation *afterRel)
{
    int nextChunkIndex = FreeSpaceMap->totalChunks;
    FreeSpaceMap->usedChunks = FreeSpaceMap->totalChunks;
    for (FSMRelation *fsmrel = FreeSpaceMap->lastRel; fsmrel != nullptr && fsmrel != afterRel;
         fsmrel = fsmrel->priorPhysical) {
        int chunkCount = fsm_current_chunks(fsmrel);
        nextChunkIndex -= chunkCount;
        int oldChunkIndex = fsmrel->firstChunk;
        if (nextChunkIndex < oldChunkIndex)
            elog(PANIC, "inconsistent entry sizes in FSM");
        move_chunks(nextChunkIndex, oldChunkIndex, chunkCount);
        fsmrel->firstChunk = nextChunkIndex;
    }
    Assert(nextChunkIndex >= 0);
}

/* First chunk past the relation's room: the next relation's start, or the
 * arena's end. */
int storage_limit(const FSMRelation *fsmrel)
{
    return fsmrel->nextPhysical != nullptr ? fsmrel->nextPhysical->firstChunk
                                           : FreeSpaceMap->totalChunks;
}

/*
 * Packs every relation with storage against the start of the arena, each
 * at its target allocation, in storage order.  A relation that must move
 * toward the end (earlier ones grew) may first push the rest to the end of
 * the arena (once); if the room still falls short (rounding), it drops pages
 * from the end of its list until it fits.
 */
void compact_fsm_storage(void)
{
    int nextChunkIndex = 0;
    bool did_push = false;
    for (FSMRelation *fsmrel = FreeSpaceMap->firstRel; fsmrel != nullptr;
         fsmrel = fsmrel->nextPhysical) {
        int perChunk = pages_per_chunk(fsmrel->isIndex);
        int newAlloc = fsm_calc_target_allocation(fsm_calc_request(fsmrel));
        if (newAlloc > FreeSpaceMap->totalChunks - nextChunkIndex)
            newAlloc = FreeSpaceMap->totalChunks - nextChunkIndex;
        int newAllocPages = newAlloc * perChunk;
        int curChunks = fsm_current_chunks(fsmrel);
        int oldChunkIndex = fsmrel->firstChunk;
        int newChunkIndex = nextChunkIndex;

        if (newChunkIndex > oldChunkIndex) {
            if (newAllocPages < fsmrel->storedPages) {
                fsmrel->storedPages = newAllocPages;
                curChunks = fsm_current_chunks(fsmrel);
            }
            if (newChunkIndex + curChunks > storage_limit(fsmrel)) {
                if (!did_push) {
                    push_fsm_rels_after(fsmrel);
                    did_push = true;
                }
                int limitChunkIndex = storage_limit(fsmrel);
                if (newChunkIndex + curChunks > limitChunkIndex) {
                    /* Below 0 only while its start lies in a later relation's
                     * current room; nothing is copied then, and the pass
                     * restores the order. */
                    newAlloc = limitChunkIndex - newChunkIndex;
                    if (newAlloc < 0)
                        newAlloc = 0;
                    fsmrel->storedPages = newAlloc * perChunk;
                    curChunks = fsm_current_chunks(fsmrel);
                }
            }
            move_chunks(newChunkIndex, oldChunkIndex, curChunks);
        } else if (newAllocPages < fsmrel->storedPages) {
            if (fsmrel->isIndex) {
                fsmrel->storedPages = newAllocPages;
                move_chunks(newChunkIndex, oldChunkIndex, newAlloc);
            } else {
                pack_existing_pages(reinterpret_cast<FSMPageData *>(
                                        FreeSpaceMap->arena + Size(newChunkIndex) * CHUNKBYTES),
                                    newAllocPages,
                                    reinterpret_cast<const FSMPageData *>(fsm_rel_storage(fsmrel)),
                                    fsmrel->storedPages);
                fsmrel->storedPages = newAllocPages;
            }
        } else {
            move_chunks(newChunkIndex, oldChunkIndex, curChunks);
        }
        fsmrel->firstChunk = newChunkIndex;
        nextChunkIndex += newAlloc;
    }
    Assert(nextChunkIndex <= FreeSpaceMap->totalChunks);
    FreeSpaceMap->usedChunks = nextChunkIndex;
}

/* ---- Thinning a heap list ---- */

/* The histogram's break bin: keep everything above it, and `take` entries
 * of it (the first in page order).  Returns the bin. */
int find_break_bin(const int *histogram, int newPages, int *take)
{
    int above = 0;
    int i;
    for (i = HISTOGRAM_BINS - 1; i >= 0; i--) {
        int sum = above + histogram[i];
        if (sum > newPages)
            break;
        above = sum;
    }
    Assert(i >= 0);
    *take = newPages - above;
    return i;
}

void add_to_histogram(int *histogram, Size avail)
{
    /* An amount of a page or more would fall outside the histogram. */
    if (avail >= BLCKSZ)
        elog(ERROR, "bogus freespace amount");
    histogram[avail / (BLCKSZ / HISTOGRAM_BINS)]++;
}

/* Thins VACUUM's pairs into newPages entries at newLocation. */
void pack_incoming_pages(FSMPageData *newLocation, int newPages,
                         const PageFreeSpaceInfo *pageSpaces, int nPages)
{
    Assert(newPages < nPages);
    int histogram[HISTOGRAM_BINS] = {};
    for (int i = 0; i < nPages; i++)
        add_to_histogram(histogram, pageSpaces[i].avail);

    int binct;
    int bin = find_break_bin(histogram, newPages, &binct);
    Size thresholdL = Size(bin) * BLCKSZ / HISTOGRAM_BINS;
    Size thresholdU = Size(bin + 1) * BLCKSZ / HISTOGRAM_BINS;
    for (int i = 0; i < nPages; i++) {
        BlockNumber page = pageSpaces[i].blkno;
        Size avail = pageSpaces[i].avail;
        if (i > 0 && page <= pageSpaces[i - 1].blkno)
            elog(ERROR, "free-space data is not in page order");
        if (avail >= thresholdU || (avail >= thresholdL && (--binct >= 0))) {
            FSMPageSet(newLocation++, page, avail);
            newPages--;
        }
    }
    Assert(newPages == 0);
}

} // namespace

namespace zq_fsm
{

void pack_existing_pages(FSMPageData *newLocation, int newPages, const FSMPageData *oldLocation,
                         int oldPages)
{
    Assert(newPages < oldPages);
    int histogram[HISTOGRAM_BINS] = {};
    for (int i = 0; i < oldPages; i++)
        add_to_histogram(histogram, FSMPageGetSpace(oldLocation + i));

    int binct;
    int bin = find_break_bin(histogram, newPages, &binct);
    Size thresholdL = Size(bin) * BLCKSZ / HISTOGRAM_BINS;
    Size thresholdU = Size(bin + 1) * BLCKSZ / HISTOGRAM_BINS;
    /* Each entry is read before anything is written at or past it. */
    for (int i = 0; i < oldPages; i++) {
        BlockNumber page = FSMPageGetPageNum(oldLocation + i);
        Size avail = FSMPageGetSpace(oldLocation + i);
        if (avail >= thresholdU || (avail >= thresholdL && (--binct >= 0))) {
            FSMPageSet(newLocation++, page, avail);
            newPages--;
        }
    }
    Assert(newPages == 0);
}

FSMRelation *create_fsm_rel(const RelFileNode *rel)
{
    bool found;
    FSMRelation *fsmrel =
        static_cast<FSMRelation *>(hash_search(FreeSpaceMapRelHash, rel, HASHACTION_ENTER, &found));
    if (found) {
        if (fsmrel->priorUsage != nullptr) {
            unlink_fsm_rel_usage(fsmrel);
            link_fsm_rel_usage(fsmrel);
        }
        return fsmrel;
    }

    fsmrel->isIndex = false; /* until told otherwise */
    fsmrel->avgRequest = INITIAL_AVERAGE;
    fsmrel->lastPageCount = 0;
    fsmrel->firstChunk = -1;
    fsmrel->storedPages = 0;
    fsmrel->nextPage = 0;
    /* The table has room for one more than the limit, so the least recently
     * used goes after the new entry is made. */
    if (FreeSpaceMap->numRels >= MaxFSMRelations)
        delete_fsm_rel(FreeSpaceMap->usageListTail);
    link_fsm_rel_usage(fsmrel);
    fsmrel->nextPhysical = nullptr;
    fsmrel->priorPhysical = nullptr;
    FreeSpaceMap->numRels++;
    /* Its request is 0: the sum is unchanged. */
    return fsmrel;
}

int realloc_fsm_rel(FSMRelation *fsmrel, int nPages, bool isIndex)
{
    fsmrel->storedPages = 0;
    FreeSpaceMap->sumRequests -= fsm_calc_request(fsmrel);
    fsmrel->lastPageCount = nPages;
    fsmrel->isIndex = isIndex;
    int myRequest = fsm_calc_request(fsmrel);
    FreeSpaceMap->sumRequests += myRequest;
    int myAlloc = fsm_calc_target_allocation(myRequest);

    /* New storage only when both the target and the immediate need exceed
     * what it has; otherwise the new list goes where it is. */
    int curAlloc = fsm_current_allocation(fsmrel);
    if (myAlloc > curAlloc && myRequest + 1 > curAlloc && nPages > 0) {
        unlink_fsm_rel_storage(fsmrel);
        compact_fsm_storage();
        link_fsm_rel_storage(fsmrel);
        fsmrel->firstChunk = FreeSpaceMap->usedChunks;
        FreeSpaceMap->usedChunks += myAlloc;
        curAlloc = myAlloc;
        /* Rounding may leave less than the target. */
        if (FreeSpaceMap->usedChunks > FreeSpaceMap->totalChunks) {
            FreeSpaceMap->usedChunks = FreeSpaceMap->totalChunks;
            curAlloc = FreeSpaceMap->totalChunks - fsmrel->firstChunk;
        }
    }
    return curAlloc;
}

} // namespace zq_fsm

/* ---- Set-up ---- */

static int fsm_arena_chunks(void)
{
    return (MaxFSMPages - 1) / CHUNKPAGES + 1;
}

Size FreeSpaceShmemSize(void)
{
    Size size = MAXALIGN(sizeof(FSMHeader));
    size = add_size(size, hash_estimate_size(MaxFSMRelations + 1, sizeof(FSMRelation)));
    return add_size(size, mul_size(Size(fsm_arena_chunks()), CHUNKBYTES));
}

void InitFreeSpaceMap(void)
{
    bool found;
    FreeSpaceMap = static_cast<FSMHeader *>(
        ShmemInitStruct("Free Space Map Header", sizeof(FSMHeader), &found));
    if (FreeSpaceMap == nullptr)
        ereport(FATAL, (errcode(ERRCODE_OUT_OF_MEMORY),
                        errmsg("insufficient shared memory for free space map")));
    if (!found)
        memset(FreeSpaceMap, 0, sizeof(FSMHeader));

    DynaHashParams info;
    memset(&info, 0, sizeof(info));
    info.keysize = sizeof(RelFileNode);
    info.entrysize = sizeof(FSMRelation);
    info.hash = tag_hash;
    FreeSpaceMapRelHash =
        ShmemInitHash("Free Space Map Hash", MaxFSMRelations + 1, MaxFSMRelations + 1, &info,
                      HASHFLAG_ELEM | HASHFLAG_FUNCTION);
    if (FreeSpaceMapRelHash == nullptr)
        ereport(FATAL, (errcode(ERRCODE_OUT_OF_MEMORY),
                        errmsg("insufficient shared memory for free space map")));
    if (found)
        return;

    /* Every relation is guaranteed a chunk, so there must be spare ones. */
    int nchunks = fsm_arena_chunks();
    if (nchunks <= MaxFSMRelations)
        ereport(FATAL, (errcode(ERRCODE_INVALID_PARAMETER_VALUE),
                        errmsg("max_fsm_pages must exceed max_fsm_relations * %d", CHUNKPAGES)));
    FreeSpaceMap->arena = static_cast<char *>(ShmemAlloc(Size(nchunks) * CHUNKBYTES));
    if (FreeSpaceMap->arena == nullptr)
        ereport(FATAL, (errcode(ERRCODE_OUT_OF_MEMORY),
                        errmsg("insufficient shared memory for free space map")));
    FreeSpaceMap->totalChunks = nchunks;
    FreeSpaceMap->usedChunks = 0;
    FreeSpaceMap->sumRequests = 0;
}

/* ---- Inserters ---- */

BlockNumber GetPageWithFreeSpace(const RelFileNode *rel, Size spaceNeeded)
{
    LWLockAcquire(FreeSpaceMapLock, LW_EXCLUSIVE);
    FSMRelation *fsmrel = create_fsm_rel(rel);
    update_avg_request(fsmrel, spaceNeeded);
    BlockNumber freepage = find_free_space(fsmrel, spaceNeeded);
    LWLockRelease(FreeSpaceMapLock);
    return freepage;
}

BlockNumber RecordAndGetPageWithFreeSpace(const RelFileNode *rel, BlockNumber oldPage,
                                          Size oldSpaceAvail, Size spaceNeeded)
{
    LWLockAcquire(FreeSpaceMapLock, LW_EXCLUSIVE);
    FSMRelation *fsmrel = create_fsm_rel(rel);
    fsm_record_free_space(fsmrel, oldPage, oldSpaceAvail);
    update_avg_request(fsmrel, spaceNeeded);
    BlockNumber freepage = find_free_space(fsmrel, spaceNeeded);
    LWLockRelease(FreeSpaceMapLock);
    return freepage;
}

Size GetAvgFSMRequestSize(const RelFileNode *rel)
{
    LWLockAcquire(FreeSpaceMapLock, LW_EXCLUSIVE);
    FSMRelation *fsmrel = lookup_fsm_rel(rel);
    Size result = fsmrel != nullptr ? fsmrel->avgRequest : INITIAL_AVERAGE;
    LWLockRelease(FreeSpaceMapLock);
    return result;
}

static int clamp_page_count(int nPages)
{
    return nPages < 0 ? 0 : (nPages > MaxFSMPages ? MaxFSMPages : nPages);
}

void RecordRelationFreeSpace(const RelFileNode *rel, int nPages, PageFreeSpaceInfo *pageSpaces)
{
    nPages = clamp_page_count(nPages);
    LWLockAcquire(FreeSpaceMapLock, LW_EXCLUSIVE);
    /* Relations nobody asked about are not stored: vacuuming an inactive
     * relation must not crowd out the others. */
    FSMRelation *fsmrel = lookup_fsm_rel(rel);
    if (fsmrel != nullptr) {
        int curAllocPages = realloc_fsm_rel(fsmrel, nPages, false) * CHUNKPAGES;
        if (nPages > 0) {
            FSMPageData *newLocation = reinterpret_cast<FSMPageData *>(fsm_rel_storage(fsmrel));
            if (nPages <= curAllocPages) {
                for (int i = 0; i < nPages; i++) {
                    if (i > 0 && pageSpaces[i].blkno <= pageSpaces[i - 1].blkno)
                        elog(ERROR, "free-space data is not in page order");
                    FSMPageSet(newLocation + i, pageSpaces[i].blkno, pageSpaces[i].avail);
                }
                fsmrel->storedPages = nPages;
            } else {
                pack_incoming_pages(newLocation, curAllocPages, pageSpaces, nPages);
                fsmrel->storedPages = curAllocPages;
            }
        }
    }
    LWLockRelease(FreeSpaceMapLock);
}

/* ---- Index methods ---- */

BlockNumber GetFreeIndexPage(const RelFileNode *rel)
{
    LWLockAcquire(FreeSpaceMapLock, LW_EXCLUSIVE);
    FSMRelation *fsmrel = create_fsm_rel(rel);
    BlockNumber freepage = find_index_free_space(fsmrel);
    LWLockRelease(FreeSpaceMapLock);
    return freepage;
}

void RecordIndexFreeSpace(const RelFileNode *rel, int nPages, BlockNumber *pages)
{
    nPages = clamp_page_count(nPages);
    LWLockAcquire(FreeSpaceMapLock, LW_EXCLUSIVE);
    FSMRelation *fsmrel = lookup_fsm_rel(rel);
    if (fsmrel != nullptr) {
        int curAllocPages = realloc_fsm_rel(fsmrel, nPages, true) * INDEXCHUNKPAGES;
        /* What does not fit is simply forgotten. */
        if (nPages > curAllocPages)
            nPages = curAllocPages;
        if (nPages > 0) {
            IndexFSMPageData *newLocation =
                reinterpret_cast<IndexFSMPageData *>(fsm_rel_storage(fsmrel));
            for (int i = 0; i < nPages; i++) {
                if (i > 0 && pages[i] <= pages[i - 1])
                    elog(ERROR, "free-space data is not in page order");
                BlockIdSet(&newLocation[i].page, pages[i]);
            }
        }
        fsmrel->storedPages = nPages;
    }
    LWLockRelease(FreeSpaceMapLock);
}

/* ---- Truncation and removal ---- */

void FreeSpaceMapTruncateRel(const RelFileNode *rel, BlockNumber nblocks)
{
    LWLockAcquire(FreeSpaceMapLock, LW_EXCLUSIVE);
    FSMRelation *fsmrel = lookup_fsm_rel(rel);
    if (fsmrel != nullptr) {
        int pageIndex;
        lookup_fsm_page_entry(fsmrel, nblocks, &pageIndex);
        fsmrel->storedPages = pageIndex; /* drops it and every later one */
    }
    LWLockRelease(FreeSpaceMapLock);
}

void FreeSpaceMapForgetRel(const RelFileNode *rel)
{
    LWLockAcquire(FreeSpaceMapLock, LW_EXCLUSIVE);
    FSMRelation *fsmrel = lookup_fsm_rel(rel);
    if (fsmrel != nullptr)
        delete_fsm_rel(fsmrel);
    LWLockRelease(FreeSpaceMapLock);
}

void FreeSpaceMapForgetDatabase(Oid dbid)
{
    LWLockAcquire(FreeSpaceMapLock, LW_EXCLUSIVE);
    FSMRelation *nextrel;
    for (FSMRelation *fsmrel = FreeSpaceMap->usageList; fsmrel != nullptr; fsmrel = nextrel) {
        nextrel = fsmrel->nextUsage; /* before it goes */
        if (fsmrel->key.dbNode == dbid)
            delete_fsm_rel(fsmrel);
    }
    LWLockRelease(FreeSpaceMapLock);
}

/* ---- Statistics ---- */

static void check_free_space_map_limits(int elevel, int numRels, double needed)
{
    if (numRels == MaxFSMRelations)
        ereport(elevel,
                (errmsg("max_fsm_relations(%d) equals the number of relations checked",
                        MaxFSMRelations),
                 errhint("You have at least %d relations.  "
                         "Consider increasing the configuration parameter \"max_fsm_relations\".",
                         numRels)));
    else if (needed > MaxFSMPages)
        ereport(elevel,
                (errmsg("number of page slots needed (%.0f) exceeds max_fsm_pages (%d)", needed,
                        MaxFSMPages),
                 errhint("Consider increasing the configuration parameter \"max_fsm_pages\" "
                         "to a value over %.0f.",
                         needed)));
}

void PrintFreeSpaceMapStatistics(int elevel)
{
    LWLockAcquire(FreeSpaceMapLock, LW_EXCLUSIVE);
    int storedPages = 0;
    for (FSMRelation *fsmrel = FreeSpaceMap->firstRel; fsmrel != nullptr;
         fsmrel = fsmrel->nextPhysical)
        storedPages += fsmrel->storedPages;
    int numRels = FreeSpaceMap->numRels;
    double sumRequests = FreeSpaceMap->sumRequests;
    LWLockRelease(FreeSpaceMapLock);

    /* Chunks wanted, in page slots. */
    double needed = (sumRequests + numRels) * CHUNKPAGES;
    ereport(elevel,
            (errmsg("free space map contains %d pages in %d relations", storedPages, numRels),
             errdetail("A total of %.0f page slots are in use (including overhead).\n"
                       "%.0f page slots are required to track all free space.\n"
                       "Current limits are:  %d page slots, %d relations, using %.0f KB.",
                       needed < MaxFSMPages ? needed : double(MaxFSMPages), needed, MaxFSMPages,
                       MaxFSMRelations, double(FreeSpaceShmemSize()) / 1024.0)));
    check_free_space_map_limits(NOTICE, numRels, needed);
    /* The server log too: it concerns a setting. */
    check_free_space_map_limits(LOG, numRels, needed);
}
