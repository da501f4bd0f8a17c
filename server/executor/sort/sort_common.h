/*
 * What tuple sorts and tuple stores share: their memory budget, and the
 * reading contract of an array of items held in memory.
 *
 * Budget: availMem starts at the budget in bytes; items are charged and
 * credited by their allocator chunk sizes, and memory is lacking when it
 * is below zero.
 *
 * Reading in memory: current is the index of the next item forward.  A
 * forward read past the last item sets eof_reached instead of advancing, so
 * a backward read then returns the last item again; otherwise a backward
 * read returns the item before the one returned last, and nothing before
 * the first.
 *
 * A heap row read back from a file is a fresh record with its stored bytes
 * right behind it, an invalid tid and no table.
 */
#ifndef ZQ_EXECUTOR_SORT_SORT_COMMON_H
#define ZQ_EXECUTOR_SORT_SORT_COMMON_H

#include "server/access/common/heaptuple.h"

namespace zq_sort_common
{

template <typename State> inline bool LACKMEM(const State *state)
{
    return state->availMem < 0;
}
template <typename State> inline void USEMEM(State *state, Size amt)
{
    state->availMem -= int64(amt);
}
template <typename State> inline void FREEMEM(State *state, Size amt)
{
    state->availMem += int64(amt);
}

/* The next item of items[0 .. count-1] in the direction; false at either
 * end. */
template <typename Item>
inline bool read_in_memory(const Item *items, int count, int *current, bool *eof_reached,
                           bool forward, Item *out)
{
    if (forward) {
        if (*current < count) {
            *out = items[(*current)++];
            return true;
        }
        *eof_reached = true;
        return false;
    }
    if (*current <= 0)
        return false;
    if (*eof_reached)
        *eof_reached = false; /* the last item comes again */
    else if (--*current <= 0)
        return false; /* nothing before the first */
    *out = items[*current - 1];
    return true;
}

/* The record of a row of len stored bytes in memory of HEAPTUPLESIZE + len
 * bytes, the bytes still to be filled. */
inline HeapTuple init_heap_tuple(void *memory, uint32 len)
{
    HeapTuple tuple = static_cast<HeapTuple>(memory);
    tuple->t_len = len;
    ItemPointerSetInvalid(&tuple->t_self);
    tuple->t_tableOid = InvalidOid;
    tuple->t_datamcxt = CurrentMemoryContext;
    tuple->t_data =
        reinterpret_cast<HeapTupleHeader>(reinterpret_cast<char *>(tuple) + HEAPTUPLESIZE);
    return tuple;
}

/* The same in a chunk of its own. */
inline HeapTuple alloc_heap_tuple(uint32 len)
{
    return init_heap_tuple(palloc(HEAPTUPLESIZE + len), len);
}

} // namespace zq_sort_common

#endif
