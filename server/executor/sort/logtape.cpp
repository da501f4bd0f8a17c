/*
 * Logical tapes (see logtape.h).
 *
 * Block pool: nFileBlocks is the next block number never used; freeBlocks
 * holds released numbers as a binary min-heap, so the lowest one is taken
 * first and the file stays as short as the live data allows.  (A merge
 * releases its inputs' blocks in rising order: kept as a sorted array,
 * each release would shift every number before it.)
 *
 * The block order of a tape is kept in a hierarchy of indirect blocks, each
 * a full BLCKSZ of block numbers.  Only one indirect block per level is in
 * memory; a full level is written to a block of its own whose number goes
 * into the level above.  After a write phase, a level that is not full
 * carries a -1 sentinel after its last number; a level that was written out
 * while writing is always full.  In every level, nextSlot is the slot after
 * the number most recently handed out (the current block), so walking
 * forward and backward are mirror images.
 *
 * Per tape: the buffer holds logical block curBlockNumber of the tape; pos is
 * the read/write position in it and nbytes the valid bytes.  While writing,
 * a full buffer is written only when more data follows, so the last block of
 * a write phase stays in memory until the phase ends; numFullBlocks counts
 * the blocks written before it and lastBlockBytes (set when the phase ends)
 * the bytes of that last block.
 */
#include "server/executor/sort/logtape.h"

#include <cerrno>
#include <cstring>

#include "server/foundation/elog.h"
#include "server/foundation/palloc.h"
#include "server/foundation/palloc_typed.h"
#include "server/storage/file/buffile.h"

namespace
{

constexpr int BLOCKS_PER_INDIR_BLOCK = int(BLCKSZ / sizeof(int32));

struct IndirectBlock {
    int nextSlot;          /* next slot to write or read */
    IndirectBlock *nextup; /* parent level, or null at the top */
    int32 ptrs[BLOCKS_PER_INDIR_BLOCK];
};
static_assert(sizeof(IndirectBlock::ptrs) == BLCKSZ);

struct LogicalTape {
    IndirectBlock *indirect; /* bottom level of the hierarchy */
    bool writing;            /* in a write phase */
    bool frozen;             /* blocks are kept when read */
    bool dirty;              /* the buffer holds data not yet written */
    int32 numFullBlocks;     /* blocks before the last one */
    int lastBlockBytes;      /* valid bytes of the last block */
    int32 curBlockNumber;    /* logical number of the block in the buffer */
    int pos;                 /* read/write position in the buffer */
    int nbytes;              /* valid bytes in the buffer */
    char buffer[BLCKSZ];
};

} // namespace

struct LogicalTapeSet {
    BufFile *pfile;
    int32 nFileBlocks; /* blocks in the file so far */
    int32 *freeBlocks; /* released blocks, a min-heap */
    int nFreeBlocks;
    int freeBlocksLen;
    int nTapes;
    LogicalTape *tapes[]; /* GCC extension: flexible array member */
};

namespace
{

static void ltsWriteBlock(LogicalTapeSet *lts, int32 blocknum, const void *buffer)
{
    if (BufFileSeekBlock(lts->pfile, blocknum) != 0 ||
        BufFileWrite(lts->pfile, buffer, BLCKSZ) != BLCKSZ)
        ereport(ERROR, (errcode_for_file_access(),
                        errmsg("could not write block %ld of temporary file: %m", long(blocknum)),
                        errhint("Perhaps out of disk space?")));
}

static void ltsReadBlock(LogicalTapeSet *lts, int32 blocknum, void *buffer)
{
    if (BufFileSeekBlock(lts->pfile, blocknum) != 0 ||
        BufFileRead(lts->pfile, buffer, BLCKSZ) != BLCKSZ)
        ereport(ERROR, (errcode_for_file_access(),
                        errmsg("could not read block %ld of temporary file: %m", long(blocknum))));
}

static int32 ltsGetFreeBlock(LogicalTapeSet *lts)
{
    if (lts->nFreeBlocks == 0)
        return lts->nFileBlocks++;
    int32 *heap = lts->freeBlocks;
    int32 lowest = heap[0];
    int n = --lts->nFreeBlocks;
    /* The last number sifts down from the top. */
    int32 moved = heap[n];
    int i = 0;
    for (;;) {
        int j = 2 * i + 1;
        if (j >= n)
            break;
        if (j + 1 < n && heap[j + 1] < heap[j])
            j++;
        if (moved <= heap[j])
            break;
        heap[i] = heap[j];
        i = j;
    }
    heap[i] = moved;
    return lowest;
}

static void ltsReleaseBlock(LogicalTapeSet *lts, int32 blocknum)
{
    if (lts->nFreeBlocks >= lts->freeBlocksLen) {
        lts->freeBlocksLen *= 2;
        lts->freeBlocks = repalloc_array(lts->freeBlocks, lts->freeBlocksLen);
    }
    int32 *heap = lts->freeBlocks;
    int i = lts->nFreeBlocks++;
    while (i > 0 && heap[(i - 1) / 2] > blocknum) {
        heap[i] = heap[(i - 1) / 2];
        i = (i - 1) / 2;
    }
    heap[i] = blocknum;
}

static IndirectBlock *newIndirectBlock(void)
{
    IndirectBlock *ib = palloc_object(IndirectBlock);
    ib->nextSlot = 0;
    ib->nextup = nullptr;
    return ib;
}

/* Appends a block number to a level, writing the level out (into the level
 * above) first when it is full. */
static void ltsRecordBlockNum(LogicalTapeSet *lts, IndirectBlock *indirect, int32 blocknum)
{
    if (indirect->nextSlot >= BLOCKS_PER_INDIR_BLOCK) {
        int32 indirblock = ltsGetFreeBlock(lts);
        ltsWriteBlock(lts, indirblock, indirect->ptrs);
        if (indirect->nextup == nullptr)
            indirect->nextup = newIndirectBlock();
        ltsRecordBlockNum(lts, indirect->nextup, indirblock);
        indirect->nextSlot = 0;
    }
    indirect->ptrs[indirect->nextSlot++] = blocknum;
}

/* The first number of a level just positioned at its start (-1 when
 * empty), leaving nextSlot after it. */
static int32 firstOfLevel(IndirectBlock *indirect)
{
    indirect->nextSlot = 0;
    if (indirect->ptrs[0] == -1)
        return -1;
    indirect->nextSlot = 1;
    return indirect->ptrs[0];
}

/* Ends the write phase of a hierarchy and positions every level at its
 * start; returns the first data block or -1.  Indirect blocks read back are
 * released unless the tape is being frozen. */
static int32 ltsRewindIndirectBlock(LogicalTapeSet *lts, IndirectBlock *indirect, bool freezing)
{
    if (indirect->nextSlot < BLOCKS_PER_INDIR_BLOCK)
        indirect->ptrs[indirect->nextSlot] = -1;
    if (indirect->nextup != nullptr) {
        int32 indirblock = ltsGetFreeBlock(lts);
        ltsWriteBlock(lts, indirblock, indirect->ptrs);
        ltsRecordBlockNum(lts, indirect->nextup, indirblock);
        indirblock = ltsRewindIndirectBlock(lts, indirect->nextup, freezing);
        Assert(indirblock != -1);
        ltsReadBlock(lts, indirblock, indirect->ptrs);
        if (!freezing)
            ltsReleaseBlock(lts, indirblock);
    }
    return firstOfLevel(indirect);
}

/* Positions every level of a frozen hierarchy at its start; returns the
 * first data block or -1. */
static int32 ltsRewindFrozenIndirectBlock(LogicalTapeSet *lts, IndirectBlock *indirect)
{
    if (indirect->nextup != nullptr) {
        int32 indirblock = ltsRewindFrozenIndirectBlock(lts, indirect->nextup);
        Assert(indirblock != -1);
        ltsReadBlock(lts, indirblock, indirect->ptrs);
    }
    return firstOfLevel(indirect);
}

/* The next block number in reading order, or -1 at the end of the tape. */
static int32 ltsRecallNextBlockNum(LogicalTapeSet *lts, IndirectBlock *indirect, bool frozen)
{
    if (indirect->nextSlot >= BLOCKS_PER_INDIR_BLOCK || indirect->ptrs[indirect->nextSlot] == -1) {
        if (indirect->nextup == nullptr)
            return -1;
        int32 indirblock = ltsRecallNextBlockNum(lts, indirect->nextup, frozen);
        if (indirblock == -1)
            return -1;
        ltsReadBlock(lts, indirblock, indirect->ptrs);
        if (!frozen)
            ltsReleaseBlock(lts, indirblock);
        indirect->nextSlot = 0;
        if (indirect->ptrs[0] == -1)
            return -1;
    }
    return indirect->ptrs[indirect->nextSlot++];
}

/* The block number before the current one (frozen tapes), or -1 at the
 * start of the tape. */
static int32 ltsRecallPrevBlockNum(LogicalTapeSet *lts, IndirectBlock *indirect)
{
    if (indirect->nextSlot <= 1) {
        if (indirect->nextup == nullptr)
            return -1;
        int32 indirblock = ltsRecallPrevBlockNum(lts, indirect->nextup);
        if (indirblock == -1)
            return -1;
        ltsReadBlock(lts, indirblock, indirect->ptrs);
        /* A level that was written out is full: no sentinel to look for. */
        indirect->nextSlot = BLOCKS_PER_INDIR_BLOCK + 1;
    }
    indirect->nextSlot--;
    return indirect->ptrs[indirect->nextSlot - 1];
}

/* Writes the buffer to a new block and records it. */
static void ltsDumpBuffer(LogicalTapeSet *lts, LogicalTape *lt)
{
    int32 datablock = ltsGetFreeBlock(lts);
    Assert(lt->dirty);
    ltsWriteBlock(lts, datablock, lt->buffer);
    ltsRecordBlockNum(lts, lt->indirect, datablock);
    lt->dirty = false;
}

/* Valid bytes of the block now in the buffer. */
static int validBytesOfCurrentBlock(const LogicalTape *lt)
{
    return lt->curBlockNumber < lt->numFullBlocks ? BLCKSZ : lt->lastBlockBytes;
}

/* Loads the first block after a rewind or freeze (none: empty buffer). */
static void loadFirstBlock(LogicalTapeSet *lts, LogicalTape *lt, int32 datablocknum)
{
    lt->curBlockNumber = 0;
    lt->pos = 0;
    lt->nbytes = 0;
    if (datablocknum != -1) {
        ltsReadBlock(lts, datablocknum, lt->buffer);
        if (!lt->frozen)
            ltsReleaseBlock(lts, datablocknum);
        lt->nbytes = validBytesOfCurrentBlock(lt);
    }
}

/* Ends a write phase: the buffer goes out and its size is remembered. */
static void endWritePhase(LogicalTapeSet *lts, LogicalTape *lt)
{
    if (lt->dirty)
        ltsDumpBuffer(lts, lt);
    lt->lastBlockBytes = lt->nbytes;
    lt->writing = false;
}

static LogicalTape *tapeOf(LogicalTapeSet *lts, int tapenum)
{
    Assert(tapenum >= 0 && tapenum < lts->nTapes);
    return lts->tapes[tapenum];
}

static LogicalTape *frozenTape(LogicalTapeSet *lts, int tapenum)
{
    LogicalTape *lt = tapeOf(lts, tapenum);
    if (!lt->frozen)
        elog(ERROR, "invalid logtape state: tape %d is not frozen", tapenum);
    return lt;
}

/* An empty tape in write mode (its bottom level kept, emptied). */
static void startWritePhase(LogicalTape *lt)
{
    lt->indirect->nextSlot = 0;
    lt->writing = true;
    lt->frozen = false;
    lt->dirty = false;
    lt->numFullBlocks = 0;
    lt->lastBlockBytes = 0;
    lt->curBlockNumber = 0;
    lt->pos = 0;
    lt->nbytes = 0;
}

static void freeIndirectLevels(IndirectBlock *ib)
{
    while (ib != nullptr) {
        IndirectBlock *up = ib->nextup;
        pfree(ib);
        ib = up;
    }
}

} // namespace

LogicalTapeSet *LogicalTapeSetCreate(int ntapes)
{
    Assert(ntapes > 0);
    LogicalTapeSet *lts = palloc_sized<LogicalTapeSet>(
        palloc_flex_size<LogicalTape *>(offsetof(LogicalTapeSet, tapes), ntapes));
    lts->pfile = BufFileCreateTemp(false);
    lts->nFileBlocks = 0;
    lts->freeBlocksLen = 32;
    lts->freeBlocks = palloc_array(int32, lts->freeBlocksLen);
    lts->nFreeBlocks = 0;
    lts->nTapes = ntapes;
    for (int i = 0; i < ntapes; i++) {
        LogicalTape *lt = palloc_object(LogicalTape);
        lt->indirect = newIndirectBlock();
        startWritePhase(lt);
        lts->tapes[i] = lt;
    }
    return lts;
}

void LogicalTapeSetClose(LogicalTapeSet *lts)
{
    BufFileClose(lts->pfile);
    for (int i = 0; i < lts->nTapes; i++) {
        freeIndirectLevels(lts->tapes[i]->indirect);
        pfree(lts->tapes[i]);
    }
    pfree(lts->freeBlocks);
    pfree(lts);
}

void LogicalTapeWrite(LogicalTapeSet *lts, int tapenum, const void *ptr, size_t size)
{
    LogicalTape *lt = tapeOf(lts, tapenum);
    /* Writing into a buffer that is being read would scramble the tape. */
    if (!lt->writing)
        elog(ERROR, "invalid logtape state: tape %d is not being written", tapenum);
    const char *src = static_cast<const char *>(ptr);
    while (size > 0) {
        if (lt->pos >= BLCKSZ) {
            /* Buffer full: write it out now that more data follows. */
            if (!lt->dirty)
                elog(ERROR, "invalid logtape state: should be dirty");
            ltsDumpBuffer(lts, lt);
            lt->numFullBlocks++;
            lt->curBlockNumber++;
            lt->pos = 0;
            lt->nbytes = 0;
        }
        size_t nthistime = Min(size, size_t(BLCKSZ - lt->pos));
        memcpy(lt->buffer + lt->pos, src, nthistime);
        lt->dirty = true;
        lt->pos += int(nthistime);
        if (lt->nbytes < lt->pos)
            lt->nbytes = lt->pos;
        src += nthistime;
        size -= nthistime;
    }
}

void LogicalTapeRewind(LogicalTapeSet *lts, int tapenum, bool forWrite)
{
    LogicalTape *lt = tapeOf(lts, tapenum);
    if (!forWrite) {
        int32 datablocknum;
        if (lt->writing) {
            endWritePhase(lts, lt);
            datablocknum = ltsRewindIndirectBlock(lts, lt->indirect, false);
        } else {
            /* A tape read destructively has given its blocks away. */
            if (!lt->frozen)
                elog(ERROR, "invalid logtape state: tape %d cannot be read again", tapenum);
            datablocknum = ltsRewindFrozenIndirectBlock(lts, lt->indirect);
        }
        loadFirstBlock(lts, lt, datablocknum);
        return;
    }
    /* Empty the tape for a new write phase; blocks not read stay lost. */
    freeIndirectLevels(lt->indirect->nextup);
    lt->indirect->nextup = nullptr;
    startWritePhase(lt);
}

size_t LogicalTapeRead(LogicalTapeSet *lts, int tapenum, void *ptr, size_t size)
{
    LogicalTape *lt = tapeOf(lts, tapenum);
    if (lt->writing)
        elog(ERROR, "invalid logtape state: tape %d is being written", tapenum);
    char *dst = static_cast<char *>(ptr);
    size_t nread = 0;
    while (size > 0) {
        if (lt->pos >= lt->nbytes) {
            int32 datablocknum = ltsRecallNextBlockNum(lts, lt->indirect, lt->frozen);
            if (datablocknum == -1)
                break; /* end of tape */
            lt->curBlockNumber++;
            lt->pos = 0;
            ltsReadBlock(lts, datablocknum, lt->buffer);
            if (!lt->frozen)
                ltsReleaseBlock(lts, datablocknum);
            lt->nbytes = validBytesOfCurrentBlock(lt);
            if (lt->nbytes <= 0)
                break;
        }
        size_t nthistime = Min(size, size_t(lt->nbytes - lt->pos));
        memcpy(dst, lt->buffer + lt->pos, nthistime);
        lt->pos += int(nthistime);
        dst += nthistime;
        size -= nthistime;
        nread += nthistime;
    }
    return nread;
}

void LogicalTapeFreeze(LogicalTapeSet *lts, int tapenum)
{
    LogicalTape *lt = tapeOf(lts, tapenum);
    if (!lt->writing)
        elog(ERROR, "invalid logtape state: tape %d is not being written", tapenum);
    endWritePhase(lts, lt);
    lt->frozen = true;
    int32 datablocknum = ltsRewindIndirectBlock(lts, lt->indirect, true);
    loadFirstBlock(lts, lt, datablocknum);
}

bool LogicalTapeBackspace(LogicalTapeSet *lts, int tapenum, size_t size)
{
    LogicalTape *lt = frozenTape(lts, tapenum);
    if (size <= size_t(lt->pos)) {
        lt->pos -= int(size);
        return true;
    }
    /* Back over the rest of this block, then whole blocks. */
    size -= size_t(lt->pos);
    size_t nblocks = size / BLCKSZ;
    size_t remainder = size % BLCKSZ;
    int newpos = 0;
    if (remainder > 0) {
        nblocks++;
        newpos = int(BLCKSZ - remainder);
    }
    if (nblocks > size_t(lt->curBlockNumber))
        return false;
    while (nblocks-- > 0) {
        int32 datablocknum = ltsRecallPrevBlockNum(lts, lt->indirect);
        if (datablocknum == -1)
            elog(ERROR, "unexpected end of tape");
        lt->curBlockNumber--;
        if (nblocks == 0) {
            ltsReadBlock(lts, datablocknum, lt->buffer);
            lt->nbytes = BLCKSZ;
        }
    }
    lt->pos = newpos;
    return true;
}

bool LogicalTapeSeek(LogicalTapeSet *lts, int tapenum, long blocknum, int offset)
{
    LogicalTape *lt = frozenTape(lts, tapenum);
    if (offset < 0 || offset > BLCKSZ)
        return false;
    if (blocknum == lt->curBlockNumber && offset <= lt->nbytes) {
        lt->pos = offset;
        return true;
    }
    if (blocknum < 0 || blocknum > lt->numFullBlocks ||
        (blocknum == lt->numFullBlocks && offset > lt->lastBlockBytes))
        return false;
    while (lt->curBlockNumber > blocknum) {
        int32 datablocknum = ltsRecallPrevBlockNum(lts, lt->indirect);
        if (datablocknum == -1)
            elog(ERROR, "unexpected end of tape");
        if (--lt->curBlockNumber == blocknum)
            ltsReadBlock(lts, datablocknum, lt->buffer);
    }
    while (lt->curBlockNumber < blocknum) {
        int32 datablocknum = ltsRecallNextBlockNum(lts, lt->indirect, true);
        if (datablocknum == -1)
            elog(ERROR, "unexpected end of tape");
        if (++lt->curBlockNumber == blocknum)
            ltsReadBlock(lts, datablocknum, lt->buffer);
    }
    lt->nbytes = validBytesOfCurrentBlock(lt);
    lt->pos = offset;
    return true;
}

void LogicalTapeTell(LogicalTapeSet *lts, int tapenum, long *blocknum, int *offset)
{
    LogicalTape *lt = frozenTape(lts, tapenum);
    *blocknum = lt->curBlockNumber;
    *offset = lt->pos;
}

long LogicalTapeSetBlocks(LogicalTapeSet *lts)
{
    return lts->nFileBlocks;
}
