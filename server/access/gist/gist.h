/*
 * The GiST index method as the rest of the server and operator-class
 * authors see it: the page trailer, the records the seven support
 * procedures of an operator class receive, the WAL routines of resource
 * manager 14 and the scan registry's resource-owner hook.  The method's
 * procedures (gistbuild, gistinsert, the scan and vacuum procedures) are
 * called through the function manager and declared in fmgrprotos.h; its
 * insides are in gist_internal.h.
 *
 * Support procedures of a GiST operator class (keys are handed to them in
 * decompressed form unless said otherwise):
 *   1 consistent (GistEntry *, query, strategy uint16, subtype oid) -> bool:
 *     false only when nothing below an inner entry, or the leaf entry
 *     itself, can satisfy the strategy's operator with the query
 *   2 union (GistEntryArray *, int *size) -> key covering all (n >= 2),
 *     its byte size written through size
 *   3 compress (GistEntry *) -> GistEntry * holding what is stored
 *   4 decompress (GistEntry *) -> GistEntry * holding the usable key
 *   5 penalty (GistEntry *existing, GistEntry *new, float *) -> the cost
 *     (>= 0) of putting new under existing
 *   6 picksplit (GistEntryArray *, GistSplitPlan *): entries 1 .. n-1
 *     (slot 0 unused) shared out over the two sides, with their unions
 *   7 same (key, key, bool *) -> whether the two keys are equal
 */
#ifndef ZQ_ACCESS_GIST_GIST_H
#define ZQ_ACCESS_GIST_GIST_H

#include "server/access/common/indextuple.h"
#include "server/catalog/rel.h"
#include "server/storage/page/bufpage.h"
#include "server/transam/xlog.h"

/* Support procedure numbers. */
#define GIST_CONSISTENT_PROC 1
#define GIST_UNION_PROC 2
#define GIST_COMPRESS_PROC 3
#define GIST_DECOMPRESS_PROC 4
#define GIST_PENALTY_PROC 5
#define GIST_PICKSPLIT_PROC 6
#define GIST_EQUAL_PROC 7
#define GISTNProcs 7

/* ---- Pages ---- */

/* Trailer flags. */
#define GIST_LEAF 0x1           /* a leaf page */
#define GIST_DELETED 0x2        /* emptied by VACUUM FULL, free for reuse */
#define GIST_TUPLES_DELETED 0x4 /* entries removed since the parent key was recomputed */

/* The page's special area (16 bytes). */
typedef struct GistPageTrailer {
    uint32 flags;
    BlockNumber right_link; /* page that took part of the entries at the last split */
    XLogRecPtr split_lsn;   /* the page's LSN at that split; 0/0 on a fresh page */
} GistPageTrailer;

static_assert(sizeof(GistPageTrailer) == 16);
static_assert(offsetof(GistPageTrailer, split_lsn) == 8);

static inline GistPageTrailer *GistPageGetTrailer(Page page)
{
    return reinterpret_cast<GistPageTrailer *>(PageGetSpecialPointer(page));
}

static inline bool GistPageIsLeaf(Page page)
{
    return (GistPageGetTrailer(page)->flags & GIST_LEAF) != 0;
}

static inline bool GistPageIsDeleted(Page page)
{
    return (GistPageGetTrailer(page)->flags & GIST_DELETED) != 0;
}

/* ---- What the support procedures receive ---- */

/* One key. */
typedef struct GistEntry {
    Datum key;           /* the key (a pointer for by-reference keys); 0 when null */
    Relation rel;        /* the index, or null */
    Page page;           /* the page holding the entry, or null */
    OffsetNumber offset; /* its offset there, or 0 */
    int bytes;           /* size of the key; -1 for a raw leaf value, 0 for a null key */
    bool leafkey;        /* a raw value being compressed for a leaf entry */
} GistEntry;

static inline void gistentryinit(GistEntry &e, Datum key, Relation rel, Page page,
                                 OffsetNumber offset, int bytes, bool leafkey)
{
    e.key = key;
    e.rel = rel;
    e.page = page;
    e.offset = offset;
    e.bytes = bytes;
    e.leafkey = leafkey;
}

/* A vector of keys: n entries follow the count. */
typedef struct GistEntryArray {
    int32 n;
    GistEntry vector[1];
} GistEntryArray;

/* Bytes of a GistEntryArray of n entries. */
static inline Size GistEntryArraySize(int n)
{
    return offsetof(GistEntryArray, vector) + Size(n) * sizeof(GistEntry);
}

/* The split of one page's entries.  Picksplit fills each side's list of
 * entry numbers, its count and the union of the first column's keys; the
 * core fills the rest. */
typedef struct GistSplitPlan {
    OffsetNumber *left;
    int nleft;
    Datum left_union;
    Datum left_col_union[INDEX_MAX_KEYS];
    int left_col_size[INDEX_MAX_KEYS];
    bool left_col_null[INDEX_MAX_KEYS];
    bool left_valid; /* false: the side's parent entry is an invalid one */

    OffsetNumber *right;
    int nright;
    Datum right_union;
    Datum right_col_union[INDEX_MAX_KEYS];
    int right_col_size[INDEX_MAX_KEYS];
    bool right_col_null[INDEX_MAX_KEYS];
    bool right_valid;

    /* Multi-column splits: groups of entries whose first-column keys are
     * equal across the sides (0 = no group), per group its remaining size
     * and 0x1 / 0x2 when a member went left / right. */
    int *group_id;
    int *group_size;
    char *group_flags;
} GistSplitPlan;

/* ---- WAL (resource manager 14) ---- */

void gist_redo(XLogRecPtr lsn, XLogRecordHeader *record);
void gist_desc(struct StringInfoData *buf, uint8 xl_info, char *rec);
void gist_xlog_startup(void);
void gist_xlog_cleanup(void);

/* At the end of a (sub)transaction or portal: forgets the registered
 * scans of the current resource owner. */
void ReleaseResources_gist(void);

#endif
