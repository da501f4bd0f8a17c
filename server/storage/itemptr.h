/*
 * Row addresses (ItemPointer, a tuple id): the block number stored as two
 * 16-bit halves, high half first, and the row's 1-based line pointer number
 * on that page; 6 bytes wherever they are stored (row headers, index
 * entries, invalidation messages).  The invalid tid has block 0xFFFFFFFF and
 * offset number 0.
 */
#ifndef ZQ_STORAGE_ITEMPTR_H
#define ZQ_STORAGE_ITEMPTR_H

#include "server/storage/block.h"

/* Line pointer numbers on a page: 1-based, 0 is none. */
typedef uint16 OffsetNumber;

#define InvalidOffsetNumber ((OffsetNumber)0)
#define FirstOffsetNumber ((OffsetNumber)1)
/* One line pointer per 4 bytes of an 8192-byte page. */
#define MaxOffsetNumber ((OffsetNumber)(BLCKSZ / 4))

static inline bool OffsetNumberIsValid(OffsetNumber offsetNumber)
{
    return offsetNumber != InvalidOffsetNumber && offsetNumber <= MaxOffsetNumber;
}

typedef struct ItemPointerData {
    BlockIdData ip_blkid;
    OffsetNumber ip_posid;
} ItemPointerData;

static_assert(sizeof(ItemPointerData) == 6);
static_assert(offsetof(ItemPointerData, ip_blkid) == 0);
static_assert(offsetof(ItemPointerData, ip_posid) == 4);

typedef ItemPointerData *ItemPointer;

static inline BlockNumber ItemPointerGetBlockNumber(const ItemPointerData *pointer)
{
    return BlockIdGetBlockNumber(&pointer->ip_blkid);
}

static inline OffsetNumber ItemPointerGetOffsetNumber(const ItemPointerData *pointer)
{
    return pointer->ip_posid;
}

static inline void ItemPointerSet(ItemPointer pointer, BlockNumber blockNumber, OffsetNumber offNum)
{
    BlockIdSet(&pointer->ip_blkid, blockNumber);
    pointer->ip_posid = offNum;
}

static inline void ItemPointerSetInvalid(ItemPointer pointer)
{
    ItemPointerSet(pointer, InvalidBlockNumber, InvalidOffsetNumber);
}

static inline bool ItemPointerIsValid(const ItemPointerData *pointer)
{
    return pointer != nullptr && pointer->ip_posid != 0;
}

/* True when both the whole 32-bit block numbers and the offset numbers are
 * equal. */
static inline bool ItemPointerEquals(const ItemPointerData *pointer1,
                                     const ItemPointerData *pointer2)
{
    return ItemPointerGetBlockNumber(pointer1) == ItemPointerGetBlockNumber(pointer2) &&
           ItemPointerGetOffsetNumber(pointer1) == ItemPointerGetOffsetNumber(pointer2);
}

#endif
