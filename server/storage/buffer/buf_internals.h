/*
 * Internals of the buffer pool, shared by its modules: buffer descriptors
 * and tags, the lookup table (buf_table.cpp), the replacement strategy
 * (freelist.cpp), local buffers (localbuf.cpp), pins (bufmgr.cpp), the I/O
 * in progress, reads and writes of shared buffers (bufio.cpp) and
 * write-back (bufwrite.cpp).
 *
 * Locks and their order:
 * - BufferMappingLock guards the lookup table (shared to look up, exclusive
 *   to insert or delete); BufferFreeListLock guards the free list, the clock
 *   hand and every descriptor's free_next.  The two are never held at once.
 * - A descriptor's header spinlock guards its tag, flags, use_count, pins
 *   and waiter_pid; it is taken after the mapping or free-list lock, after
 *   the buffer's io_lock, held for a few instructions only, never across
 *   I/O or another lock acquisition.
 * - io_lock is held exclusive by the one backend doing a read or write of
 *   the buffer (BUF_IO_IN_PROGRESS); others wait for it by taking it shared.
 * - content_lock protects the page: share to read, exclusive to change.
 *
 * A buffer's shared pin count changes only on a backend's first pin and
 * last unpin; a buffer with pins is never retagged or invalidated.
 */
#ifndef ZQ_STORAGE_BUFFER_BUF_INTERNALS_H
#define ZQ_STORAGE_BUFFER_BUF_INTERNALS_H

#include "server/storage/buffer/bufmgr.h"
#include "server/storage/lwlock.h"
#include "server/storage/smgr/smgr.h"
#include "server/storage/spin.h"

/* The block a buffer holds. */
typedef struct BufferTag {
    RelFileNode rnode;
    BlockNumber blockNum;
} BufferTag;

static_assert(sizeof(BufferTag) == 16);

static inline void ClearBufferTag(BufferTag *tag)
{
    tag->rnode.spcNode = tag->rnode.dbNode = tag->rnode.relNode = InvalidOid;
    tag->blockNum = InvalidBlockNumber;
}

static inline void InitBufferTag(BufferTag *tag, const RelFileNode &rnode, BlockNumber blockNum)
{
    tag->rnode = rnode;
    tag->blockNum = blockNum;
}

static inline bool BufferTagsEqual(const BufferTag &a, const BufferTag &b)
{
    return RelFileNodeEquals(a.rnode, b.rnode) && a.blockNum == b.blockNum;
}

/* Flag bits of a descriptor. */
#define BUF_DIRTY 0x01          /* must be written before reuse */
#define BUF_VALID 0x02          /* contents are valid */
#define BUF_TAG_VALID 0x04      /* tag assigned and in the lookup table */
#define BUF_IO_IN_PROGRESS 0x08 /* a read or write is under way */
#define BUF_IO_ERROR 0x10       /* the previous I/O failed */
#define BUF_JUST_DIRTIED 0x20   /* dirtied since the current write started */
#define BUF_PIN_WAITER 0x40     /* a backend waits for pins to drop to 1 */

#define BUF_MAX_USAGE_COUNT 5

/* free_next values. */
#define FREENEXT_END_OF_LIST (-1)
#define FREENEXT_NOT_IN_LIST (-2)

typedef struct BufferDesc {
    BufferTag tag;
    uint16 flags;
    uint16 use_count; /* clock-sweep usage, 0..BUF_MAX_USAGE_COUNT */
    uint32 pins;      /* backends holding at least one pin */
    int waiter_pid;   /* backend waiting for pins to drop to 1 */
    SpinLock hdr_lock;
    int id;        /* index; local buffers: -i - 2 */
    int free_next; /* next in the free list, or a FREENEXT_ value */
    LWLockId io_lock;
    LWLockId content_lock;
} BufferDesc;

static inline Buffer BufferDescriptorGetBuffer(const BufferDesc *bdesc)
{
    return bdesc->id + 1;
}

/* Flags change under the header spinlock, but SetBufferCommitInfoNeedsSave
 * reads them without it: every change is one relaxed atomic store. */
static inline void BufSetFlags(BufferDesc *buf, unsigned bits)
{
    __atomic_store_n(&buf->flags, uint16(buf->flags | bits), __ATOMIC_RELAXED);
}

static inline void BufClearFlags(BufferDesc *buf, unsigned bits)
{
    __atomic_store_n(&buf->flags, uint16(buf->flags & ~bits), __ATOMIC_RELAXED);
}

#define LockBufHdr(bufHdr) SpinLockAcquire(&(bufHdr)->hdr_lock)
#define UnlockBufHdr(bufHdr) SpinLockRelease(&(bufHdr)->hdr_lock)

extern BufferDesc *BufferDescriptors;
extern BufferDesc *LocalBufferDescriptors;

static inline char *BufHdrGetBlock(const BufferDesc *bufHdr)
{
    return BufferBlocks + Size(bufHdr->id) * BLCKSZ;
}

static inline char *LocalBufHdrGetBlock(const BufferDesc *bufHdr)
{
    return LocalBufferBlockPointers[-(bufHdr->id + 2)];
}

/* ---- Pins (bufmgr.cpp) ---- */
void PinBuffer_Locked(BufferDesc *buf);
void UnpinBuffer(BufferDesc *buf, bool fixOwner, bool normalAccess);

/* ---- I/O in progress (bufio.cpp) ---- */
/* A block read alone: StartBufferIO starts our input I/O on a pinned buffer
 * (waiting for another I/O on it); false when someone read the page in
 * meanwhile.  TerminateBufferIO ends it, setting set_flag_bits. */
bool StartBufferIO(BufferDesc *buf);
void TerminateBufferIO(BufferDesc *buf, bool clear_dirty, int set_flag_bits);
/* Waits until no I/O is in progress on buf. */
void WaitIO(BufferDesc *buf);

/* The most blocks one read-ahead run reads (with the block asked for). */
#define READ_AHEAD_BLOCKS 16
static_assert(READ_AHEAD_BLOCKS <= MD_MAX_READV);

/* The end of the read-ahead run that starts at blockNum of a scan of the
 * blocks below scanEnd: at most READ_AHEAD_BLOCKS blocks and a quarter of the
 * pool, within one segment file, and blockNum + 1 at least (bufmgr.cpp). */
BlockNumber ReadAheadRunEnd(BlockNumber blockNum, BlockNumber scanEnd);

/* Read-ahead runs: buffers of consecutive blocks of one relation, each
 * pinned, read in one call.  StartReadRun takes the first, whose I/O
 * StartBufferIO started, into the run; JoinReadRun starts our input I/O on
 * the next block's buffer without waiting (false when it is busy or valid
 * already).  ReadBufferRun reads the run, ends the I/Os of the later
 * blocks (valid when read whole with a sound page header) and unpins them,
 * and leaves the first with its I/O in progress as after StartBufferIO;
 * returns the number of blocks of the run. */
void StartReadRun(BufferDesc *first);
bool JoinReadRun(BufferDesc *buf);
int ReadBufferRun(SMgrRelation reln);

/* The most consecutive blocks one write run writes. */
#define WRITE_RUN_BLOCKS 16
static_assert(WRITE_RUN_BLOCKS <= MD_MAX_READV);

/* The end of a write run that starts at block first: WRITE_RUN_BLOCKS at
 * most, no more than the pool divided among the backends (the run's
 * buffers stay pinned while it is written, and every backend may be
 * writing one at once), within one segment file, and first + 1 at least
 * (bufwrite.cpp). */
BlockNumber WriteRunEnd(BlockNumber first);

/* Write runs: buffers of consecutive blocks of one relation, each pinned
 * and share-locked by the caller, written in one call.  StartBufferWrite
 * starts our output I/O on the next block's buffer (waiting for another I/O
 * on it only when wait); false when it needs no write after all, or, not
 * waiting, is busy.  WriteBufferRun flushes the WAL up to the latest page
 * LSN of the run, writes it and ends its I/Os; AbortBufferIO ends a run an
 * error interrupted. */
bool StartBufferWrite(BufferDesc *buf, bool wait);
void WriteBufferRun(SMgrRelation reln);

/* ---- Write-back and invalidation (bufwrite.cpp) ---- */
/* Writes a dirty victim (pinned and share-locked by the caller) together
 * with the dirty, unpinned buffers of the blocks that follow it in its
 * relation, up to the first that is not such (within WRITE_RUN_BLOCKS and
 * one segment file): the victims the clock sweep takes next after a scan
 * dirtied its pages, written in one call. */
void FlushVictimRun(BufferDesc *victim);

/* ---- Replacement strategy (freelist.cpp) ---- */
/* An unpinned buffer with usage 0, returned with the free-list lock and its
 * header spinlock held.  When every buffer is pinned: the error, or (not
 * noneIsError) null with no lock held. */
BufferDesc *StrategyGetBuffer(bool noneIsError);
void StrategyFreeBuffer(BufferDesc *buf, bool at_head);
int StrategySyncStart(void);
Size StrategyShmemSize(void);
void StrategyInitialize(bool init);
/* Set while this backend runs VACUUM. */
extern bool strategy_hint_vacuum;

/* ---- Lookup table (buf_table.cpp) ---- */
Size BufTableShmemSize(int size);
void InitBufTable(int size);
int BufTableLookup(const BufferTag *tagPtr);
int BufTableInsert(const BufferTag *tagPtr, int buf_id);
void BufTableDelete(const BufferTag *tagPtr);

/* ---- Local buffers (localbuf.cpp) ---- */
BufferDesc *LocalBufferAlloc(Relation reln, BlockNumber blockNum, bool *foundPtr);
void WriteLocalBuffer(Buffer buffer, bool release);
void DropRelFileNodeLocalBuffers(RelFileNode rnode, BlockNumber firstDelBlock);
void AtEOXact_LocalBuffers(bool isCommit);
void AtProcExit_LocalBuffers(void);

#endif
