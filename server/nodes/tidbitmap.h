/*
 * TID bitmaps: the set of heap tuple ids a bitmap index scan collects and a
 * bitmap heap scan reads back in block order.
 *
 * Each heap page has an exact entry (one bit per line offset) while the
 * bitmap fits its memory budget; beyond it, pages become "lossy": a chunk
 * entry covers 256 pages with one bit per page, and every tuple of a lossy
 * page must be rechecked.  The bitmap and everything it holds live in the
 * memory context that was current at creation.
 */
#ifndef ZQ_NODES_TIDBITMAP_H
#define ZQ_NODES_TIDBITMAP_H

#include "server/nodes/nodes.h"

/* The 6-byte tuple id (server/storage/itemptr.h). */
struct ItemPointerData;

struct TIDBitmap; /* a node of tag T_TIDBitmap; opaque */

#define TBM_MAX_TUPLES_PER_PAGE 255

/* One page returned by tbm_iterate; overwritten by the next call. */
struct TbmPageResult {
    uint32 block;
    int count; /* offsets in offsets[], or -1: lossy, recheck every tuple */
    uint16 offsets[TBM_MAX_TUPLES_PER_PAGE];
};

/* A new empty bitmap in the current context; maxbytes is the memory budget. */
TIDBitmap *tbm_create(long maxbytes);
void tbm_free(TIDBitmap *tbm);

/* ERROR "tuple offset out of range: %u" for an offset outside 1..255. */
void tbm_add_tuples(TIDBitmap *tbm, const ItemPointerData *tids, int ntids);
void tbm_union(TIDBitmap *a, const TIDBitmap *b);
void tbm_intersect(TIDBitmap *a, const TIDBitmap *b);
bool tbm_is_empty(const TIDBitmap *tbm);

/* After tbm_begin_iterate the bitmap must not change. */
void tbm_begin_iterate(TIDBitmap *tbm);
TbmPageResult *tbm_iterate(TIDBitmap *tbm);

/* For tests and diagnostics: entry counts and the entry limit. */
void tbm_counts(const TIDBitmap *tbm, int *entries, int *exactPages, int *chunks, int *limit,
                int *status);

#endif
