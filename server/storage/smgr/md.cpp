/*
 * The magnetic disk storage manager: a relation is a chain of segment files
 * of at most RELSEG_SIZE blocks (1 GB), segment 0 at relpath(node) and
 * segment n at that path followed by ".n".  Block b lives in segment
 * b / RELSEG_SIZE at byte (b % RELSEG_SIZE) * BLCKSZ.
 *
 * Invariants:
 * - Every segment but the last is exactly RELSEG_SIZE blocks; so counting
 *   measures only the last open segment (earlier ones are trusted full).
 * - Segment files are opened lazily through the virtual file layer and
 *   kept open in the handle's chain (segments, in order) until mdclose.
 * - At most one new segment file is made per access, except during WAL
 *   replay, which makes every missing segment up to the target.  An access
 *   that accepts a missing file (the fsync pass, write-back hints, the test
 *   whether a file exists) makes none, so no file of a dropped relation
 *   comes back.
 * - A segment written since the last checkpoint is fsynced before that
 *   checkpoint completes: this process remembers it in its pending-fsync
 *   table when it has one (a stand-alone or bootstrap-mode process), else
 *   hands it to the background writer, else fsyncs it at once.
 * - A failed count is an error, never 0: a count of 0 would let the next
 *   extension overwrite existing blocks.
 */
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

#include "server/catalog/catalog.h"
#include "server/foundation/elog.h"
#include "server/foundation/hsearch.h"
#include "server/foundation/memutils.h"
#include "server/foundation/miscadmin.h"
#include "server/foundation/palloc_typed.h"
#include "server/foundation/pathfmt.h"
#include "server/process/bgwriter.h"
#include "server/storage/file/fd.h"
#include "server/storage/smgr/smgr.h"

/* One open segment file of a relation. */
struct MdSegment {
    File file;       /* the open segment */
    uint32 number;   /* segment number, from 0 */
    MdSegment *next; /* next higher segment, or null */
};

/* An fsync owed at the next checkpoint; the whole entry is the key. */
typedef struct PendingFsyncEntry {
    RelFileNode node;
    uint32 segment;
} PendingFsyncEntry;

static_assert(sizeof(PendingFsyncEntry) == 16);

static MemoryContext MdCxt = nullptr;
static DynaHashTable *pendingOpsTable = nullptr;

namespace
{

MdSegment *_fdvec_alloc(void)
{
    return MemoryContextAlloc_object<MdSegment>(MdCxt);
}

MdSegment *new_segment(File file, uint32 number)
{
    MdSegment *v = _fdvec_alloc();
    v->file = file;
    v->number = number;
    v->next = nullptr;
    return v;
}

/* "%s" for segment 0, "%s.%u" for the others; in the current context. */
char *segment_path(const RelFileNode &node, uint32 segno)
{
    char *path = relpath(node);
    if (segno == 0)
        return path;
    Size len = strlen(path) + 12;
    char *fullpath = static_cast<char *>(palloc(len));
    snprintf_path(fullpath, len, "%s.%u", path, segno);
    pfree(path);
    return fullpath;
}

/* Opens segment segno read-write plus extra flags; null with errno kept. */
MdSegment *_mdfd_openseg(SMgrRelation reln, uint32 segno, int oflags)
{
    char *fullpath = segment_path(reln->node, segno);
    File fd = PathNameOpenFile(fullpath, O_RDWR | oflags, 0600);
    int save_errno = errno;
    pfree(fullpath);
    if (fd < 0) {
        errno = save_errno;
        return nullptr;
    }
    return new_segment(fd, segno);
}

/* The first segment, opened if need be; null only when allowNotFound and
 * the file does not exist. */
MdSegment *mdopen(SMgrRelation reln, bool allowNotFound)
{
    if (reln->segments != nullptr)
        return reln->segments;

    char *path = relpath(reln->node);
    File fd = PathNameOpenFile(path, O_RDWR, 0600);
    /* Bootstrap reaches some catalogs before the script creates them.  A
     * caller that accepts a missing file (the checkpoint's fsync pass, in
     * the background writer, which also runs in bootstrap mode) must not
     * bring a dropped relation's file back as an empty one. */
    if (fd < 0 && IsBootstrapProcessingMode() && !allowNotFound)
        fd = PathNameOpenFile(path, O_RDWR | O_CREAT | O_EXCL, 0600);
    int save_errno = errno;
    pfree(path);
    if (fd < 0) {
        if (allowNotFound && save_errno == ENOENT)
            return nullptr;
        errno = save_errno;
        ereport(ERROR, (errcode_for_file_access(),
                        errmsg("could not open relation %u/%u/%u: %m", reln->node.spcNode,
                               reln->node.dbNode, reln->node.relNode)));
    }
    reln->segments = new_segment(fd, 0);
    return reln->segments;
}

/* The segment holding blkno, opening the segments before it. */
MdSegment *_mdfd_getseg(SMgrRelation reln, BlockNumber blkno, bool allowNotFound)
{
    MdSegment *v = mdopen(reln, allowNotFound);
    if (v == nullptr)
        return nullptr;

    BlockNumber targetseg = blkno / RELSEG_SIZE;
    for (BlockNumber nextsegno = 1; nextsegno <= targetseg; nextsegno++) {
        Assert(nextsegno == v->number + 1);
        if (v->next == nullptr) {
            /* Only the target is created (a wild block number must not make
             * thousands of empty files), except during replay, whose block
             * numbers are checked and may lie in a since-removed tail.  A
             * caller that accepts a missing segment creates none. */
            int oflags = !allowNotFound && (nextsegno == targetseg || InRecovery) ? O_CREAT : 0;
            v->next = _mdfd_openseg(reln, nextsegno, oflags);
            if (v->next == nullptr) {
                if (allowNotFound && errno == ENOENT)
                    return nullptr;
                ereport(
                    ERROR,
                    (errcode_for_file_access(),
                     errmsg("could not open segment %u of relation %u/%u/%u (target block %u): %m",
                            nextsegno, reln->node.spcNode, reln->node.dbNode, reln->node.relNode,
                            blkno)));
            }
        }
        v = v->next;
    }
    return v;
}

/* Whole blocks in the file; InvalidBlockNumber when it cannot be measured. */
BlockNumber _mdnblocks(File file, Size blcksz)
{
    off_t len = FileSeek(file, 0, SEEK_END);
    if (len < 0)
        return InvalidBlockNumber;
    return BlockNumber(len / off_t(blcksz));
}

/* Arranges the fsync of a segment just written. */
bool register_dirty_segment(SMgrRelation reln, MdSegment *seg)
{
    if (pendingOpsTable != nullptr) {
        PendingFsyncEntry entry;
        memset(&entry, 0, sizeof(entry));
        entry.node = reln->node;
        entry.segment = seg->number;
        hash_search(pendingOpsTable, &entry, HASHACTION_ENTER, nullptr);
        return true;
    }
    if (ForwardFsyncRequest(reln->node, seg->number))
        return true;
    return FileSync(seg->file) >= 0;
}

/* The segment holding blocknum, positioned at the block; null when the
 * seek does not land there. */
MdSegment *seek_to_block(SMgrRelation reln, BlockNumber blocknum, off_t *seekpos)
{
    MdSegment *v = _mdfd_getseg(reln, blocknum, false);
    *seekpos = off_t(BLCKSZ) * off_t(blocknum % RELSEG_SIZE);
    return FileSeek(v->file, *seekpos, SEEK_SET) == *seekpos ? v : nullptr;
}

} // namespace

bool mdinit(void)
{
    MdCxt = AllocSetContextCreate(TopMemoryContext, "MdSmgr", 0, 8 * 1024, 8 * 1024 * 1024);

    /* Processes that run checkpoints keep the fsync requests themselves:
     * stand-alone ones and those started in bootstrap mode (bootstrap, the
     * startup process, the background writer). */
    if (!IsUnderZequhub || IsBootstrapProcessingMode()) {
        DynaHashParams info;
        memset(&info, 0, sizeof(info));
        info.keysize = sizeof(PendingFsyncEntry);
        info.entrysize = sizeof(PendingFsyncEntry);
        info.hash = tag_hash;
        info.hcxt = MdCxt;
        pendingOpsTable = hash_create("Pending Ops Table", 100, &info,
                                      HASHFLAG_ELEM | HASHFLAG_FUNCTION | HASHFLAG_CONTEXT);
    } else {
        pendingOpsTable = nullptr;
    }
    return true;
}

bool mdcreate(SMgrRelation reln, bool isRedo)
{
    if (isRedo && reln->segments != nullptr)
        return true; /* created and opened already */
    Assert(reln->segments == nullptr);

    char *path = relpath(reln->node);
    File fd = PathNameOpenFile(path, O_RDWR | O_CREAT | O_EXCL, 0600);
    if (fd < 0) {
        int save_errno = errno;
        /* Replay and bootstrap may find the file there already. */
        if (isRedo || IsBootstrapProcessingMode())
            fd = PathNameOpenFile(path, O_RDWR, 0600);
        if (fd < 0) {
            pfree(path);
            errno = save_errno; /* report the failure to create */
            return false;
        }
        errno = 0;
    }
    pfree(path);
    reln->segments = new_segment(fd, 0);
    return true;
}

bool mdunlink(RelFileNode rnode, bool isRedo)
{
    bool status = true;
    int save_errno = 0;

    char *path = relpath(rnode);
    if (unlink(path) < 0 && (!isRedo || errno != ENOENT)) {
        status = false;
        save_errno = errno;
    }
    if (status) {
        /* The following segments, until the first that is not there. */
        for (uint32 segno = 1;; segno++) {
            char *segpath = segment_path(rnode, segno);
            int rc = unlink(segpath);
            int err = errno;
            pfree(segpath);
            if (rc < 0) {
                if (err != ENOENT) {
                    status = false;
                    save_errno = err;
                }
                break;
            }
        }
    }
    pfree(path);
    errno = save_errno;
    return status;
}

namespace
{

/* Writes nbytes at the block's place; a partial write is cut off again, so
 * that no partial page stays at the end of the relation. */
MdSegment *write_new_blocks(SMgrRelation reln, BlockNumber blocknum, const char *buffer, int nbytes)
{
    off_t seekpos;
    MdSegment *v = seek_to_block(reln, blocknum, &seekpos);
    if (v == nullptr)
        return nullptr;
    int written = FileWrite(v->file, buffer, nbytes);
    if (written == nbytes)
        return v;
    if (written > 0) {
        int save_errno = errno;
        FileTruncate(v->file, seekpos);
        FileSeek(v->file, seekpos, SEEK_SET);
        errno = save_errno;
    }
    return nullptr;
}

} // namespace

bool mdextend(SMgrRelation reln, BlockNumber blocknum, char *buffer, bool isTemp)
{
    return mdextendrun(reln, blocknum, buffer, 1, isTemp);
}

bool mdextendrun(SMgrRelation reln, BlockNumber blocknum, char *buffer, BlockNumber nblocks,
                 bool isTemp)
{
    while (nblocks > 0) {
        /* One write per segment the run reaches into. */
        BlockNumber n = std::min<BlockNumber>(nblocks, RELSEG_SIZE - blocknum % RELSEG_SIZE);
        MdSegment *v = write_new_blocks(reln, blocknum, buffer, int(n) * BLCKSZ);
        if (v == nullptr || !(isTemp || register_dirty_segment(reln, v)))
            return false;
        blocknum += n;
        buffer += size_t(n) * BLCKSZ;
        nblocks -= n;
    }
    return true;
}

bool mdread(SMgrRelation reln, BlockNumber blocknum, char *buffer)
{
    off_t seekpos;
    MdSegment *v = seek_to_block(reln, blocknum, &seekpos);
    if (v == nullptr)
        return false;

    int nbytes = FileRead(v->file, buffer, BLCKSZ);
    if (nbytes == BLCKSZ)
        return true;
    /* At or beyond the end, or a partial block at the end: zeros. */
    if (nbytes == 0 || (nbytes > 0 && mdnblocks(reln) == blocknum)) {
        memset(buffer, 0, BLCKSZ);
        return true;
    }
    return false;
}

int mdreadv(SMgrRelation reln, BlockNumber blocknum, char *const *buffers, int nblocks)
{
    Assert(nblocks >= 1 && nblocks <= MD_MAX_READV);
    Assert(blocknum % RELSEG_SIZE + BlockNumber(nblocks) <= RELSEG_SIZE);
    if (nblocks > 1) {
        off_t seekpos;
        MdSegment *v = seek_to_block(reln, blocknum, &seekpos);
        if (v == nullptr)
            return -1;
        struct iovec iov[MD_MAX_READV];
        for (int i = 0; i < nblocks; i++)
            iov[i] = {buffers[i], BLCKSZ};
        ssize_t nbytes = FileReadV(v->file, iov, nblocks);
        if (nbytes >= ssize_t(BLCKSZ))
            return int(nbytes / BLCKSZ);
    }
    /* The first block was not read whole: it alone, as mdread does, so
     * that its end-of-relation and error cases are the same (a failure
     * among the later blocks does not fail it). */
    return mdread(reln, blocknum, buffers[0]) ? 1 : -1;
}

bool mdwrite(SMgrRelation reln, BlockNumber blocknum, char *buffer, bool isTemp)
{
    return mdwritev(reln, blocknum, &buffer, 1, isTemp);
}

bool mdwritev(SMgrRelation reln, BlockNumber blocknum, char *const *buffers, int nblocks,
              bool isTemp)
{
    Assert(nblocks >= 1 && nblocks <= MD_MAX_READV);
    Assert(blocknum % RELSEG_SIZE + BlockNumber(nblocks) <= RELSEG_SIZE);
    off_t seekpos;
    MdSegment *v = seek_to_block(reln, blocknum, &seekpos);
    if (v == nullptr)
        return false;
    struct iovec iov[MD_MAX_READV];
    for (int i = 0; i < nblocks; i++)
        iov[i] = {buffers[i], BLCKSZ};
    if (FileWriteV(v->file, iov, nblocks) != ssize_t(nblocks) * BLCKSZ)
        return false;
    return isTemp || register_dirty_segment(reln, v);
}

BlockNumber mdnblocks(SMgrRelation reln)
{
    MdSegment *v = mdopen(reln, false);

    /* Earlier segments are full; measure the last open one only. */
    BlockNumber segno = 0;
    while (v->next != nullptr) {
        segno++;
        v = v->next;
    }

    for (;;) {
        BlockNumber nblocks = _mdnblocks(v->file, BLCKSZ);
        if (nblocks == InvalidBlockNumber)
            return InvalidBlockNumber;
        if (nblocks > RELSEG_SIZE)
            elog(FATAL, "segment too big");
        if (nblocks < RELSEG_SIZE)
            return segno * RELSEG_SIZE + nblocks;

        /* A full segment: the count goes on in the next one, which is made
         * (empty) when missing. */
        segno++;
        if (v->next == nullptr) {
            v->next = _mdfd_openseg(reln, segno, O_CREAT);
            if (v->next == nullptr)
                return InvalidBlockNumber;
        }
        v = v->next;
    }
}

bool mdexists(SMgrRelation reln)
{
    /* An open first segment counts: writes through it reach the file. */
    return mdopen(reln, true) != nullptr;
}

BlockNumber mdtruncate(SMgrRelation reln, BlockNumber nblocks, bool isTemp)
{
    BlockNumber curnblk = mdnblocks(reln); /* opens every segment */
    if (curnblk == InvalidBlockNumber || nblocks > curnblk)
        return InvalidBlockNumber;
    if (nblocks == curnblk)
        return nblocks;

    MdSegment *v = mdopen(reln, false);
    BlockNumber priorblocks = 0;
    while (v != nullptr) {
        MdSegment *ov = v;
        if (priorblocks > nblocks) {
            /* Not wanted at all (the chain was cut before it): emptied
             * first, so that a file another process keeps open holds no
             * space, then removed. */
            FileTruncate(v->file, 0);
            FileUnlink(v->file);
            v = v->next;
            pfree(ov);
        } else if (priorblocks + RELSEG_SIZE > nblocks) {
            /* The last segment kept.  A multiple of RELSEG_SIZE leaves the
             * next segment empty but in place (so 0 keeps segment 0). */
            BlockNumber lastsegblocks = nblocks - priorblocks;
            if (FileTruncate(v->file, off_t(lastsegblocks) * BLCKSZ) < 0)
                return InvalidBlockNumber;
            if (!isTemp && !register_dirty_segment(reln, v))
                return InvalidBlockNumber;
            v = v->next;
            ov->next = nullptr;
        } else {
            v = v->next; /* wholly kept */
        }
        priorblocks += RELSEG_SIZE;
    }
    return nblocks;
}

bool mdimmedsync(SMgrRelation reln)
{
    /* Counting opens every segment. */
    if (mdnblocks(reln) == InvalidBlockNumber)
        return false;
    for (MdSegment *v = mdopen(reln, false); v != nullptr; v = v->next)
        if (FileSync(v->file) < 0)
            return false;
    return true;
}

void mdwriteback(SMgrRelation reln, BlockNumber blocknum, BlockNumber nblocks)
{
    /* One hint per segment the range touches; the blocks were written, so
     * their segments exist. */
    while (nblocks > 0) {
        MdSegment *v = _mdfd_getseg(reln, blocknum, true);
        if (v == nullptr)
            return;
        BlockNumber inseg = std::min(nblocks, RELSEG_SIZE - blocknum % RELSEG_SIZE);
        FileWriteback(v->file, off_t(BLCKSZ) * off_t(blocknum % RELSEG_SIZE),
                      off_t(BLCKSZ) * off_t(inseg));
        blocknum += inseg;
        nblocks -= inseg;
    }
}

bool mdclose(SMgrRelation reln)
{
    MdSegment *v = reln->segments;
    /* Cleared first: an error below leaves no dangling chain. */
    reln->segments = nullptr;
    while (v != nullptr) {
        MdSegment *ov = v;
        if (v->file >= 0)
            FileClose(v->file);
        v = v->next;
        pfree(ov);
    }
    return true;
}

bool mdsync(void)
{
    /* Only processes that keep the table run checkpoints. */
    if (pendingOpsTable == nullptr)
        return false;

    AbsorbFsyncRequests();

    DynaHashSeqStatus hstat;
    hash_seq_init(&hstat, pendingOpsTable);
    PendingFsyncEntry *entry;
    while ((entry = static_cast<PendingFsyncEntry *>(hash_seq_search(&hstat))) != nullptr) {
        if (enableFsync) {
            /* The handle stays open; the background writer closes them all
             * after each checkpoint.  A relation or segment that is gone
             * needs no fsync. */
            SMgrRelation reln = smgropen(entry->node);
            MdSegment *seg = _mdfd_getseg(reln, entry->segment * RELSEG_SIZE, true);
            if (seg != nullptr && FileSync(seg->file) < 0 && errno != ENOENT) {
                /* This entry and the unvisited ones stay for the next try. */
                ereport(LOG, (errcode_for_file_access(),
                              errmsg("could not fsync segment %u of relation %u/%u/%u: %m",
                                     entry->segment, entry->node.spcNode, entry->node.dbNode,
                                     entry->node.relNode)));
                return false;
            }
        }
        if (hash_search(pendingOpsTable, entry, HASHACTION_REMOVE, nullptr) == nullptr)
            elog(ERROR, "pendingOpsTable corrupted");
    }
    return true;
}

void RememberFsyncRequest(RelFileNode rnode, uint32 segno)
{
    Assert(pendingOpsTable != nullptr);
    PendingFsyncEntry entry;
    memset(&entry, 0, sizeof(entry));
    entry.node = rnode;
    entry.segment = segno;
    hash_search(pendingOpsTable, &entry, HASHACTION_ENTER, nullptr);
}

long PendingFsyncCount(void)
{
    if (pendingOpsTable == nullptr)
        return -1;
    return long(pendingOpsTable->hctl->nentries);
}
