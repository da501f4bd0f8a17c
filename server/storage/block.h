/*
 * Block numbers: the position of an 8192-byte page within a relation's files.
 *
 * All bits set is the invalid block number; passed to ReadBuffer it asks for
 * a new block at the end of the relation.  Where a block number is stored
 * inside other stored data (row addresses, free space map entries) it is
 * split into two 16-bit halves, high half first, so that the record needs no
 * 4-byte alignment.
 */
#ifndef ZQ_STORAGE_BLOCK_H
#define ZQ_STORAGE_BLOCK_H

#include "server/foundation/c.h"

typedef uint32 BlockNumber;

#define InvalidBlockNumber ((BlockNumber)0xFFFFFFFF)
#define MaxBlockNumber ((BlockNumber)0xFFFFFFFE)

static inline bool BlockNumberIsValid(BlockNumber blockNumber)
{
    return blockNumber != InvalidBlockNumber;
}

/* A block number as stored: two 16-bit halves, high half first. */
typedef struct BlockIdData {
    uint16 bi_hi;
    uint16 bi_lo;
} BlockIdData;

static_assert(sizeof(BlockIdData) == 4);

static inline void BlockIdSet(BlockIdData *blockId, BlockNumber blockNumber)
{
    blockId->bi_hi = uint16(blockNumber >> 16);
    blockId->bi_lo = uint16(blockNumber & 0xFFFF);
}

static inline BlockNumber BlockIdGetBlockNumber(const BlockIdData *blockId)
{
    return (BlockNumber(blockId->bi_hi) << 16) | BlockNumber(blockId->bi_lo);
}

#endif
