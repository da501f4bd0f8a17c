/*
 * The buffer manager: every page of every relation is read, changed and
 * written through it.
 *
 * A backend asks ReadBuffer for a block and gets a pinned buffer number; it
 * takes the buffer's content lock (LockBuffer) to read the page (share) or
 * change it (exclusive, which also marks the page dirty), and gives the pin
 * back with ReleaseBuffer, or with WriteBuffer after changing it.  Pages of
 * temporary relations live in the backend's local buffers (negative buffer
 * numbers) and are never shared, locked, WAL-logged or fsynced; every
 * operation here works on both kinds.
 *
 * Pins are counted per backend (PrivateRefCount, LocalRefCount) and
 * recorded in the current resource owner; the shared pin count of a buffer
 * counts each backend once.  A pinned buffer is never given to another
 * block.  Writing a dirty shared page first flushes the WAL up to the page's
 * LSN.  The pool's internals are in buf_internals.h.
 */
#ifndef ZQ_STORAGE_BUFFER_BUFMGR_H
#define ZQ_STORAGE_BUFFER_BUFMGR_H

#include "server/catalog/rel.h"
#include "server/foundation/stringinfo.h"
#include "server/storage/buffer/buf.h"
#include "server/storage/page/bufpage.h"

/* Settings: shared_buffers, temp_buffers, zero_damaged_pages. */
extern int NBuffers;
extern int num_temp_buffers;
extern bool zero_damaged_pages;

/* Local buffers of this backend; 0 until its first temporary page. */
extern int NLocBuffer;

/* The pages of the shared buffers, and each local buffer's page. */
extern char *BufferBlocks;
extern char **LocalBufferBlockPointers;
/* This backend's pin count of each shared and each local buffer. */
extern int32 *PrivateRefCount;
extern int32 *LocalRefCount;
/* Per shared buffer, while this backend's pin on it lasts: the line
 * pointers below this offset were all in use when a row was last placed
 * there by this backend (0: nothing known).  No line pointer of a heap page
 * becomes free while the pin lasts (freeing one takes a cleanup lock, which
 * waits out every other pin, or an exclusive lock on the relation), so the
 * next row placed there need not look at them.  Cleared when the backend
 * pins the buffer anew. */
extern OffsetNumber *PrivateUsedItemsBelow;

/* Counters of the usage report. */
extern long ReadBufferCount;
extern long BufferHitCount;
extern long BufferFlushCount;
extern long ReadLocalBufferCount;
extern long LocalBufferHitCount;
extern long LocalBufferFlushCount;
extern long NDirectFileRead;
extern long NDirectFileWrite;

/* ReadBuffer's block number for a new block at the end of the relation. */
#define P_NEW InvalidBlockNumber

/* Content lock modes of LockBuffer. */
#define BUF_UNLOCK 0
#define BUF_SHARE 1
#define BUF_EXCLUSIVE 2

static inline bool BufferIsValid(Buffer buffer)
{
    return buffer != InvalidBuffer && buffer >= -NLocBuffer && buffer <= NBuffers;
}

/* The page of a pinned buffer. */
static inline Page BufferGetPage(Buffer buffer)
{
    if (BufferIsLocal(buffer))
        return LocalBufferBlockPointers[-buffer - 1];
    return BufferBlocks + Size(buffer - 1) * BLCKSZ;
}

/* ---- Set-up ---- */
Size BufferShmemSize(void);
void InitBufferPool(void);
void InitBufferPoolAccess(void);
void InitBufferPoolBackend(void);

/* ---- Reading, pinning, dirty marking ---- */
Buffer ReadBuffer(Relation reln, BlockNumber blockNum);
void ReleaseBuffer(Buffer buffer);
void IncrBufferRefCount(Buffer buffer);
Buffer ReleaseAndReadBuffer(Buffer buffer, Relation relation, BlockNumber blockNum);
/* ReleaseAndReadBuffer for a forward scan of the blocks below scanEnd: a
 * block not in the pool is read together with the following ones of the
 * scan that are not there either, in one system call, and those are left
 * in the pool for the scan's next calls. */
Buffer ReleaseAndReadBufferAhead(Buffer buffer, Relation relation, BlockNumber blockNum,
                                 BlockNumber scanEnd);
void WriteBuffer(Buffer buffer);
void WriteNoReleaseBuffer(Buffer buffer);
void SetBufferCommitInfoNeedsSave(Buffer buffer);
BlockNumber BufferGetBlockNumber(Buffer buffer);
RelFileNode BufferGetFileNode(Buffer buffer);
BlockNumber RelationGetNumberOfBlocks(Relation relation);
void RelationTruncate(Relation rel, BlockNumber nblocks);

/* ---- Content locks ---- */
void LockBuffer(Buffer buffer, int mode);
bool ConditionalLockBuffer(Buffer buffer);
void LockBufferForCleanup(Buffer buffer);
/* Does this process hold the buffer's content lock in mode (BUF_SHARE or
 * BUF_EXCLUSIVE)?  For assertions.  A local buffer is the process's own and
 * takes no lock: it counts as locked in either mode. */
bool BufferIsLockedByMe(Buffer buffer, int mode);
/* Error recovery: end a wait for a cleanup lock, and an unfinished I/O. */
void UnlockBuffers(void);
void AbortBufferIO(void);

/* ---- Write-back, invalidation, scans ---- */
void FlushRelationBuffers(Relation rel);
void DropRelFileNodeBuffers(RelFileNode rnode, bool istemp, BlockNumber firstDelBlock);
void DropBuffers(Oid dbid);
/* DropBuffers for the database's files in the given tablespaces only;
 * returns how many buffers it found. */
int DropBuffersInTablespaces(Oid dbid, const Oid *spcids, int nspcids);
void BufferSync(void);
void BgBufferSync(void);
void FlushBufferPool(void);
void BufmgrCommit(void);

/* ---- Transaction end, process exit, reports ---- */
void AtEOXact_Buffers(bool isCommit);
void AtProcExit_Buffers(int code, Datum arg);
void PrintBufferLeakWarning(Buffer buffer);
char *ShowBufferUsage(void);
void ResetBufferUsage(void);

/* The VACUUM hint: pages it releases go back to the free list. */
void StrategyHintVacuum(bool inVacuum);

#endif
