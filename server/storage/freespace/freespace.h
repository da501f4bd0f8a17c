/*
 * The free space map: in a fixed amount of shared memory, which pages of
 * which relations have room.  Heap relations keep (page, free bytes) pairs,
 * indexes a list of wholly free pages.  VACUUM replaces a relation's list;
 * inserters ask for a page with enough room.  The map is advisory: a page it
 * offers may have filled meanwhile.  It is saved to "global/zq_fsm.cache"
 * at shutdown and loaded at start-up.
 */
#ifndef ZQ_STORAGE_FREESPACE_FREESPACE_H
#define ZQ_STORAGE_FREESPACE_FREESPACE_H

#include "server/storage/block.h"
#include "server/storage/relfilenode.h"

/* Settings: max_fsm_relations, max_fsm_pages. */
extern int MaxFSMRelations;
extern int MaxFSMPages;

/* One page of VACUUM's report on a heap relation. */
typedef struct PageFreeSpaceInfo {
    BlockNumber blkno;
    Size avail;
} PageFreeSpaceInfo;

#define FSM_CACHE_FILENAME "global/zq_fsm.cache"

Size FreeSpaceShmemSize(void);
void InitFreeSpaceMap(void);

/* Inserters: a page with at least spaceNeeded bytes, or InvalidBlockNumber. */
BlockNumber GetPageWithFreeSpace(const RelFileNode *rel, Size spaceNeeded);
BlockNumber RecordAndGetPageWithFreeSpace(const RelFileNode *rel, BlockNumber oldPage,
                                          Size oldSpaceAvail, Size spaceNeeded);
Size GetAvgFSMRequestSize(const RelFileNode *rel);
/* VACUUM's report; pages in strictly increasing order. */
void RecordRelationFreeSpace(const RelFileNode *rel, int nPages, PageFreeSpaceInfo *pageSpaces);

/* Index methods. */
BlockNumber GetFreeIndexPage(const RelFileNode *rel);
void RecordIndexFreeSpace(const RelFileNode *rel, int nPages, BlockNumber *pages);

/* Truncation, removal and dropped databases. */
void FreeSpaceMapTruncateRel(const RelFileNode *rel, BlockNumber nblocks);
void FreeSpaceMapForgetRel(const RelFileNode *rel);
void FreeSpaceMapForgetDatabase(Oid dbid);

void PrintFreeSpaceMapStatistics(int elevel);

/* The cache file, at shutdown and start-up. */
void DumpFreeSpaceMap(void);
void LoadFreeSpaceMap(void);

#endif
