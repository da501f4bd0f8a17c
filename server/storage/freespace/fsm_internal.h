/*
 * Internals of the free space map shared by the map (freespace.cpp) and
 * its cache file (fsm_cache.cpp).
 *
 * Storage: an arena of 96-byte chunks, each holding 16 heap page entries
 * (block as two u16 halves, then free bytes u16) or 24 index page entries
 * (block only).  A relation with storage owns consecutive chunks starting at
 * firstChunk; relations with storage are chained in arena order (the
 * storage list), every relation in most-recently-used order (the usage
 * list).  Entries of a relation are in strictly increasing block order.
 *
 * Every relation with storage is guaranteed one chunk; the chunks beyond
 * are shared in proportion to the relations' requests (what VACUUM last
 * reported, in chunks beyond the first).  Everything runs under
 * FreeSpaceMapLock exclusive.  The structures live in shared memory at the
 * same address in every process, so they link with plain pointers.
 */
#ifndef ZQ_STORAGE_FREESPACE_FSM_INTERNAL_H
#define ZQ_STORAGE_FREESPACE_FSM_INTERNAL_H

#include "server/storage/freespace/freespace.h"

namespace zq_fsm
{

/* A heap page entry (6 bytes, as stored in the arena and the cache file). */
typedef struct FSMPageData {
    BlockIdData page;
    uint16 bytes;
} FSMPageData;

/* An index page entry (4 bytes). */
typedef struct IndexFSMPageData {
    BlockIdData page;
} IndexFSMPageData;

static_assert(sizeof(FSMPageData) == 6 && sizeof(IndexFSMPageData) == 4);

constexpr int CHUNKPAGES = 16;
constexpr int CHUNKBYTES = CHUNKPAGES * int(sizeof(FSMPageData));
constexpr int INDEXCHUNKPAGES = CHUNKBYTES / int(sizeof(IndexFSMPageData));
static_assert(CHUNKBYTES == 96 && INDEXCHUNKPAGES == 24);

/* The average request of a relation nobody has asked about. */
constexpr Size INITIAL_AVERAGE = 256;

/* A relation's entry in "Free Space Map Hash". */
typedef struct FSMRelation {
    RelFileNode key; /* must be first */
    struct FSMRelation *nextUsage;
    struct FSMRelation *priorUsage;
    struct FSMRelation *nextPhysical;
    struct FSMRelation *priorPhysical;
    bool isIndex;
    Size avgRequest;   /* bytes */
    int lastPageCount; /* pages VACUUM last reported */
    int firstChunk;    /* -1: no storage */
    int storedPages;   /* entries stored */
    int nextPage;      /* where the next heap search starts */
} FSMRelation;

/* "Free Space Map Header". */
typedef struct FSMHeader {
    FSMRelation *usageList; /* most recently used first */
    FSMRelation *usageListTail;
    FSMRelation *firstRel; /* storage list, in arena order */
    FSMRelation *lastRel;
    int numRels;
    double sumRequests; /* sum of every relation's request */
    char *arena;
    int totalChunks;
    int usedChunks; /* the arena is used from chunk 0 up to here */
} FSMHeader;

extern FSMHeader *FreeSpaceMap;

/* The relation's entry, created (or moved to the front of the usage list)
 * as when it is asked about. */
FSMRelation *create_fsm_rel(const RelFileNode *rel);
/* Gives the relation storage for nPages pages of its kind (its stored pages
 * are forgotten); returns its allocation in chunks. */
int realloc_fsm_rel(FSMRelation *fsmrel, int nPages, bool isIndex);
/* Thins a heap list to newPages entries, keeping the roomiest; works in
 * place when newLocation <= oldLocation. */
void pack_existing_pages(FSMPageData *newLocation, int newPages, const FSMPageData *oldLocation,
                         int oldPages);

static inline char *fsm_rel_storage(const FSMRelation *fsmrel)
{
    Assert(fsmrel->firstChunk >= 0);
    return FreeSpaceMap->arena + Size(fsmrel->firstChunk) * CHUNKBYTES;
}

} // namespace zq_fsm

#endif
