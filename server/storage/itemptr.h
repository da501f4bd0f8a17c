/*
 * Row addresses (tids): a block number stored as two 16-bit halves, high
 * half first, and the row's 1-based line-pointer number; 6 bytes wherever
 * they are stored.  The invalid tid has block 0xFFFFFFFF and line 0.
 */
#ifndef ZQ_STORAGE_ITEMPTR_H
#define ZQ_STORAGE_ITEMPTR_H

#include "server/foundation/c.h"

typedef uint32 BlockNumber;
typedef uint16 OffsetNumber;

typedef struct ItemPointerData {
    uint16 bi_hi;
    uint16 bi_lo;
    uint16 ip_posid;
} ItemPointerData;

static_assert(sizeof(ItemPointerData) == 6);

typedef ItemPointerData *ItemPointer;

static inline void ItemPointerSetInvalid(ItemPointer pointer)
{
    pointer->bi_hi = 0xFFFF;
    pointer->bi_lo = 0xFFFF;
    pointer->ip_posid = 0;
}

static inline BlockNumber ItemPointerGetBlockNumber(const ItemPointerData *pointer)
{
    return (BlockNumber(pointer->bi_hi) << 16) | BlockNumber(pointer->bi_lo);
}

static inline OffsetNumber ItemPointerGetOffsetNumber(const ItemPointerData *pointer)
{
    return pointer->ip_posid;
}

static inline void ItemPointerSet(ItemPointer pointer, BlockNumber blockNumber, OffsetNumber offNum)
{
    pointer->bi_hi = uint16(blockNumber >> 16);
    pointer->bi_lo = uint16(blockNumber & 0xFFFF);
    pointer->ip_posid = offNum;
}

static inline bool ItemPointerIsValid(const ItemPointerData *pointer)
{
    return pointer != nullptr && pointer->ip_posid != 0;
}

#endif
