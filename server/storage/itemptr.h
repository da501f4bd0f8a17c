/*
 * Row addresses (tids): a block number stored as two 16-bit halves, high
 * half first, and the row's 1-based line-pointer number; 6 bytes wherever
 * they are stored.  The invalid tid has block 0xFFFFFFFF and line 0.
 */
#ifndef ZQ_STORAGE_ITEMPTR_H
#define ZQ_STORAGE_ITEMPTR_H

#include "server/foundation/c.h"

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

static inline bool ItemPointerIsValid(const ItemPointerData *pointer)
{
    return pointer != nullptr && pointer->ip_posid != 0;
}

#endif
