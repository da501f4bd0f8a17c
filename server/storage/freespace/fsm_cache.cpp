/*
 * The free space map's cache file "global/zq_fsm.cache": written at
 * shutdown, read back (and removed, so it can never go stale) at start-up.
 *
 * Layout (native byte order): a 16-byte header ("FSM\0", byte-order mark
 * 0x01020304, version 20030305, relation count), then per relation, from
 * the least to the most recently used, a 28-byte header (file node, index
 * flag, three zero bytes, average request, last page count, stored pages)
 * followed by its entries exactly as in the arena (6 bytes per heap page,
 * 4 per index page).  Loading recreates the relations in that order, so the
 * usage order comes back and, if max_fsm_relations shrank, the least
 * recently used drop out.  A damaged file is reported in the log and loads
 * as far as it is sound; the map is only advisory.
 */
#include <cerrno>
#include <cstdio>
#include <unistd.h>

#include "server/foundation/elog.h"
#include "server/foundation/palloc.h"
#include "server/storage/file/fd.h"
#include "server/storage/freespace/fsm_internal.h"
#include "server/storage/lwlock.h"

using namespace zq_fsm;

namespace
{

const char FSM_CACHE_LABEL[4] = {'F', 'S', 'M', '\0'};
constexpr uint32 FSM_CACHE_ENDIAN = 0x01020304;
constexpr uint32 FSM_CACHE_VERSION = 20030305;

typedef struct FsmCacheFileHeader {
    char label[4];
    uint32 endian;
    uint32 version;
    int32 numRels;
} FsmCacheFileHeader;

typedef struct FsmCacheRelHeader {
    RelFileNode key;
    uint8 isIndex; /* 0 or 1 */
    uint8 zero[3];
    uint32 avgRequest;
    int32 lastPageCount;
    int32 storedPages;
} FsmCacheRelHeader;

static_assert(sizeof(FsmCacheFileHeader) == 16);
static_assert(sizeof(FsmCacheRelHeader) == 28);
static_assert(offsetof(FsmCacheRelHeader, isIndex) == 12 &&
              offsetof(FsmCacheRelHeader, avgRequest) == 16 &&
              offsetof(FsmCacheRelHeader, lastPageCount) == 20 &&
              offsetof(FsmCacheRelHeader, storedPages) == 24);

Size entry_size(bool isIndex)
{
    return isIndex ? sizeof(IndexFSMPageData) : sizeof(FSMPageData);
}

/* Writes the header and every relation, least recently used first; false
 * on a short write. */
bool write_fsm_cache(FILE *fp)
{
    FsmCacheFileHeader header;
    memset(&header, 0, sizeof(header));
    memcpy(header.label, FSM_CACHE_LABEL, sizeof(header.label));
    header.endian = FSM_CACHE_ENDIAN;
    header.version = FSM_CACHE_VERSION;
    header.numRels = FreeSpaceMap->numRels;
    if (fwrite(&header, 1, sizeof(header), fp) != sizeof(header))
        return false;

    for (FSMRelation *fsmrel = FreeSpaceMap->usageListTail; fsmrel != nullptr;
         fsmrel = fsmrel->priorUsage) {
        FsmCacheRelHeader relheader;
        memset(&relheader, 0, sizeof(relheader));
        relheader.key = fsmrel->key;
        relheader.isIndex = fsmrel->isIndex ? 1 : 0;
        relheader.avgRequest = uint32(fsmrel->avgRequest);
        relheader.lastPageCount = fsmrel->lastPageCount;
        relheader.storedPages = fsmrel->storedPages;
        if (fwrite(&relheader, 1, sizeof(relheader), fp) != sizeof(relheader))
            return false;
        if (fsmrel->storedPages > 0) {
            Size len = Size(fsmrel->storedPages) * entry_size(fsmrel->isIndex);
            if (fwrite(fsm_rel_storage(fsmrel), 1, len, fp) != len)
                return false;
        }
    }
    return true;
}

/* Bytes left in the file from the current position (0 when unknown). */
long remaining_bytes(FILE *fp)
{
    long here = ftell(fp);
    if (here < 0 || fseek(fp, 0, SEEK_END) != 0)
        return 0;
    long end = ftell(fp);
    fseek(fp, here, SEEK_SET);
    return end > here ? end - here : 0;
}

/* Gives a loaded relation its entries (data holds nPages of them). */
void install_loaded_pages(FSMRelation *fsmrel, const FsmCacheRelHeader &relheader, const char *data,
                          int nPages)
{
    int curAlloc = realloc_fsm_rel(fsmrel, relheader.lastPageCount, relheader.isIndex != 0);
    if (relheader.isIndex) {
        /* What does not fit is simply forgotten. */
        int curAllocPages = curAlloc * INDEXCHUNKPAGES;
        if (nPages > curAllocPages)
            nPages = curAllocPages;
        if (nPages > 0)
            memcpy(fsm_rel_storage(fsmrel), data, Size(nPages) * sizeof(IndexFSMPageData));
        fsmrel->storedPages = nPages;
        return;
    }
    int curAllocPages = curAlloc * CHUNKPAGES;
    if (nPages <= curAllocPages) {
        if (nPages > 0)
            memcpy(fsm_rel_storage(fsmrel), data, Size(nPages) * sizeof(FSMPageData));
        fsmrel->storedPages = nPages;
    } else {
        pack_existing_pages(reinterpret_cast<FSMPageData *>(fsm_rel_storage(fsmrel)), curAllocPages,
                            reinterpret_cast<const FSMPageData *>(data), nPages);
        fsmrel->storedPages = curAllocPages;
    }
}

/* Reads every relation record; stops (with a LOG) at the first bad one,
 * keeping those loaded before it. */
void read_fsm_cache(FILE *fp)
{
    FsmCacheFileHeader header;
    if (fread(&header, 1, sizeof(header), fp) != sizeof(header) ||
        memcmp(header.label, FSM_CACHE_LABEL, sizeof(header.label)) != 0 ||
        header.endian != FSM_CACHE_ENDIAN || header.version != FSM_CACHE_VERSION ||
        header.numRels < 0) {
        elog(LOG, "bogus file header in \"%s\"", FSM_CACHE_FILENAME);
        return;
    }

    for (int relno = 0; relno < header.numRels; relno++) {
        FsmCacheRelHeader relheader;
        if (fread(&relheader, 1, sizeof(relheader), fp) != sizeof(relheader) ||
            relheader.isIndex > 1 || relheader.avgRequest >= BLCKSZ ||
            relheader.lastPageCount < 0 || relheader.storedPages < 0) {
            elog(LOG, "bogus rel header in \"%s\"", FSM_CACHE_FILENAME);
            return;
        }
        if (relheader.lastPageCount > MaxFSMPages)
            relheader.lastPageCount = MaxFSMPages;

        /* A count larger than what is left of the file is damage, not a
         * reason to allocate that much. */
        int nPages = relheader.storedPages;
        Size len = Size(nPages) * entry_size(relheader.isIndex != 0);
        if (len > Size(remaining_bytes(fp))) {
            elog(LOG, "premature EOF in \"%s\"", FSM_CACHE_FILENAME);
            return;
        }
        char *data = static_cast<char *>(palloc(len > 0 ? len : 1));
        if (fread(data, 1, len, fp) != len) {
            elog(LOG, "premature EOF in \"%s\"", FSM_CACHE_FILENAME);
            pfree(data);
            return;
        }

        FSMRelation *fsmrel = create_fsm_rel(&relheader.key);
        fsmrel->avgRequest = relheader.avgRequest;
        install_loaded_pages(fsmrel, relheader, data, nPages);
        pfree(data);
    }
}

} // namespace

void DumpFreeSpaceMap(void)
{
    /* In case it exists with the wrong permissions. */
    unlink(FSM_CACHE_FILENAME);
    FILE *fp = AllocateFile(FSM_CACHE_FILENAME, "wb");
    if (fp == nullptr) {
        elog(LOG, "could not write \"%s\": %m", FSM_CACHE_FILENAME);
        return;
    }

    LWLockAcquire(FreeSpaceMapLock, LW_EXCLUSIVE);
    bool written = write_fsm_cache(fp);
    if (!written) {
        int save_errno = errno;
        LWLockRelease(FreeSpaceMapLock);
        errno = save_errno;
        elog(LOG, "could not write \"%s\": %m", FSM_CACHE_FILENAME);
        FreeFile(fp);
        unlink(FSM_CACHE_FILENAME);
        return;
    }
    LWLockRelease(FreeSpaceMapLock);

    if (FreeFile(fp) != 0) {
        elog(LOG, "could not write \"%s\": %m", FSM_CACHE_FILENAME);
        unlink(FSM_CACHE_FILENAME);
    }
}

void LoadFreeSpaceMap(void)
{
    FILE *fp = AllocateFile(FSM_CACHE_FILENAME, "rb");
    if (fp == nullptr) {
        if (errno != ENOENT)
            elog(LOG, "could not read \"%s\": %m", FSM_CACHE_FILENAME);
        return;
    }

    LWLockAcquire(FreeSpaceMapLock, LW_EXCLUSIVE);
    read_fsm_cache(fp);
    LWLockRelease(FreeSpaceMapLock);

    FreeFile(fp);
    /* Removed before it can go stale. */
    unlink(FSM_CACHE_FILENAME);
}
