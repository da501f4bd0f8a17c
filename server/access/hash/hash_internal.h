/*
 * The hash index method's insides: page trailer, metapage, scan state, WAL
 * record kinds and the routines its modules share.
 *
 * Module map:
 *   hashpage.cpp    buffers and page locks, the metapage, bucket expansion
 *   hashovfl.cpp    overflow pages, bitmap pages, chain compaction
 *   hashutil.cpp    numbering, hashing of keys, item copies, the key test
 *   hashinsert.cpp  insertion of one entry
 *   hashsearch.cpp  scan positioning and stepping
 *   hashscan.cpp    the per-process registry of open scans
 *   hash.cpp        the procedures of the zq_am row and bulk delete
 *   hashxlog.cpp    WAL records: writing, replay, description
 *
 * Invariants every module relies on:
 *   - Block 0 is the metapage; bucket b lies at the block computed from
 *     max_bucket's split point and overflow_counts (_hash_bucket_block);
 *     overflow and bitmap pages are numbered by their bitmap bit.
 *   - An entry lies in the chain of the bucket its key's hash maps to, or
 *     (after a crash in the middle of a split) is a left-over copy in the
 *     old bucket of a split: equal keys hash alike, so such a copy never
 *     matches a search, and the entry in the new bucket is the one found.
 *   - The split lock (page lock on block 0) is held share while a bucket
 *     is computed and its bucket lock taken, exclusive while the bucket
 *     numbering changes.  Bucket locks (page locks on the bucket's primary
 *     block) are share for inserters and scans, exclusive for splits,
 *     compaction and vacuum.
 *   - Every page change of an index that is neither temporary nor being
 *     built is logged before its buffer lock is let go; only tuple_count
 *     and first_free may be stale after a crash.
 */
#ifndef ZQ_ACCESS_HASH_HASH_INTERNAL_H
#define ZQ_ACCESS_HASH_HASH_INTERNAL_H

#include <cstring>

#include "server/access/common/indextuple.h"
#include "server/access/common/sdir.h"
#include "server/access/hash/hash.h"
#include "server/access/index/genam.h"
#include "server/storage/buffer/bufmgr.h"
#include "server/storage/page/bufpage.h"

/* ---- Pages ---- */

#define HASH_OVERFLOW_PAGE 1
#define HASH_BUCKET_PAGE 2
#define HASH_BITMAP_PAGE 4
#define HASH_META_PAGE 8
#define HASH_PAGE_MARKER 0x1234

#define HASH_METAPAGE 0
#define HASH_MAGIC 0x06440640
#define HASH_VERSION 1
#define HASH_NO_BLOCK ((BlockNumber)0xFFFFFFFF)
#define HASH_NO_BUCKET ((uint32)0xFFFFFFFF)

/* Buffer lock modes; no-lock keeps only the pin. */
#define HASH_NOLOCK (-1)
#define HASH_READ BUF_SHARE
#define HASH_WRITE BUF_EXCLUSIVE

/* Heavyweight page-lock modes of the split and bucket locks. */
#define HASH_SHARE 5
#define HASH_EXCLUSIVE 7

/* The equality strategy, the only one. */
#define HTEqualStrategyNumber 1
#define HASHPROC 1

/* The page's special area (16 bytes). */
typedef struct HashPageTrailer {
    BlockNumber prev_block;
    BlockNumber next_block;
    uint32 bucket;
    uint16 page_kind;
    uint16 marker;
} HashPageTrailer;

static_assert(sizeof(HashPageTrailer) == 16);

static inline HashPageTrailer *HashPageGetTrailer(Page page)
{
    return reinterpret_cast<HashPageTrailer *>(PageGetSpecialPointer(page));
}

#define HASH_SPLIT_POINTS 32
#define HASH_MAX_BITMAPS 128

/* The metadata at byte 24 of block 0.  tuple_count is a double at a
 * 4-aligned place: read and written through the accessors only. */
typedef struct HashMetaData {
    uint32 magic;
    uint32 version;
    uint8 tuple_count_bytes[8];
    uint16 fill_factor;
    uint16 page_size;
    uint16 bitmap_size;
    uint16 bitmap_shift;
    uint32 max_bucket;
    uint32 high_mask;
    uint32 low_mask;
    uint32 overflow_point;
    uint32 first_free;
    uint32 bitmap_count;
    Oid hash_proc;
    uint32 overflow_counts[HASH_SPLIT_POINTS];
    BlockNumber bitmaps[HASH_MAX_BITMAPS];
} HashMetaData;

#define HASH_META_OFFSET 24
static_assert(HASH_META_OFFSET + offsetof(HashMetaData, tuple_count_bytes) == 32);
static_assert(HASH_META_OFFSET + offsetof(HashMetaData, fill_factor) == 40);
static_assert(HASH_META_OFFSET + offsetof(HashMetaData, max_bucket) == 48);
static_assert(HASH_META_OFFSET + offsetof(HashMetaData, hash_proc) == 72);
static_assert(HASH_META_OFFSET + offsetof(HashMetaData, overflow_counts) == 76);
static_assert(HASH_META_OFFSET + offsetof(HashMetaData, bitmaps) == 204);
static_assert(HASH_META_OFFSET + sizeof(HashMetaData) == 716);
static_assert(alignof(HashMetaData) == 4);

static inline HashMetaData *HashPageGetMeta(Page page)
{
    return reinterpret_cast<HashMetaData *>(page + HASH_META_OFFSET);
}

static inline double hash_get_tuple_count(const HashMetaData *m)
{
    double d;
    memcpy(&d, m->tuple_count_bytes, sizeof(d));
    return d;
}

static inline void hash_set_tuple_count(HashMetaData *m, double d)
{
    memcpy(m->tuple_count_bytes, &d, sizeof(d));
}

/* The bitmap words of a bitmap page, at byte 24. */
static inline uint32 *HashPageGetBitmap(Page page)
{
    return reinterpret_cast<uint32 *>(page + HASH_META_OFFSET);
}

/* The largest item, aligned: a page with one line pointer less the
 * trailer and one more line pointer. */
#define HashMaxItemSize ((Size)(BLCKSZ - 44))

/* ---- Scan state ---- */

typedef struct HashScanState {
    uint32 bucket;           /* bucket being scanned */
    bool bucket_set;         /* a scan has started on it */
    BlockNumber bucket_block; /* its primary block, whose bucket lock we hold; 0 = none */
    Buffer current_buffer;   /* pinned page of the current item, or InvalidBuffer */
    Buffer mark_buffer;      /* pinned page of the marked item, or InvalidBuffer */
} HashScanState;

/* ---- WAL record kinds (resource manager 12) ---- */

#define XLOG_HASH_INSERT 0x00
#define XLOG_HASH_PAGES 0x10

/* The most pages one pages record carries. */
#define HASH_MAX_LOGGED_PAGES 4

/* ---- hashpage.cpp ---- */

Buffer _hash_getbuf(Relation rel, BlockNumber blkno, int access);
void _hash_relbuf(Relation rel, Buffer buf);
void _hash_dropbuf(Relation rel, Buffer buf);
void _hash_wrtbuf(Relation rel, Buffer buf);
void _hash_wrtnorelbuf(Relation rel, Buffer buf);
void _hash_chgbufaccess(Relation rel, Buffer buf, int from_access, int to_access);
void _hash_getlock(Relation rel, BlockNumber whichlock, int access);
void _hash_droplock(Relation rel, BlockNumber whichlock, int access);
/* Whether this process holds the split or bucket lock whichlock in the
 * mode or a stronger one (for assertions; a local index takes none). */
bool _hash_haslock(Relation rel, BlockNumber whichlock, int access);
void _hash_metapinit(Relation rel);
void _hash_checkpage(Relation rel, Page page, int flags);
void _hash_expandtable(Relation rel, Buffer metabuf);

/* Formats a bucket or overflow page with its links. */
void _hash_formatpage(Page page, uint16 kind, uint32 bucket, BlockNumber prev, BlockNumber next);

/* ---- hashovfl.cpp ---- */

Buffer _hash_addovflpage(Relation rel, Buffer metabuf, Buffer buf);
BlockNumber _hash_getovflpage(Relation rel, Buffer metabuf);
BlockNumber _hash_freeovflpage(Relation rel, Buffer ovflbuf);
void _hash_initbitmap(Relation rel, HashMetaData *metap, BlockNumber blkno, Buffer *bitmapbuf);
uint32 blkno_to_bitno(const HashMetaData *metap, BlockNumber ovflblkno);
void _hash_squeezebucket(Relation rel, uint32 bucket, BlockNumber bucket_blkno);

/* ---- hashutil.cpp ---- */

uint32 _hash_log2(uint32 num);
uint32 _hash_hashkey2bucket(uint32 key, uint32 maxbucket, uint32 highmask, uint32 lowmask);
BlockNumber _hash_bucket_block(const HashMetaData *metap, uint32 bucket);
uint32 _hash_datum2hashkey(Relation rel, Datum key);
/* The bucket an entry's key maps to under the given numbering. */
uint32 _hash_item_bucket(Relation rel, IndexTuple itup, uint32 maxbucket, uint32 highmask,
                         uint32 lowmask);
IndexTuple _hash_formitem(IndexTuple itup);
bool _hash_checkqual(IndexScanDescriptor scan, IndexTuple itup);
uint16 _hash_fill_factor(Relation rel);
/* The item-size check of the values of one entry, before it is formed. */
void _hash_check_values_size(Relation rel, Datum *values, bool *isnull);

static inline IndexTuple HashPageGetItem(Page page, OffsetNumber offnum)
{
    return reinterpret_cast<IndexTuple>(PageGetItem(page, PageGetItemId(page, offnum)));
}

/* ---- hashinsert.cpp ---- */

void _hash_doinsert(Relation rel, IndexTuple itup);
/* ERROR 54000 with its hint for an item (aligned) above HashMaxItemSize. */
void _hash_check_itemsize(Size itemsz);
OffsetNumber _hash_pageaddtup(Relation rel, Buffer buf, Size itemsize, IndexTuple itup);

/* ---- hashsearch.cpp ---- */

bool _hash_first(IndexScanDescriptor scan, ScanDirection dir);
bool _hash_next(IndexScanDescriptor scan, ScanDirection dir);

/* ---- hashscan.cpp ---- */

void _hash_regscan(IndexScanDescriptor scan);
void _hash_dropscan(IndexScanDescriptor scan);
bool _hash_has_active_scan(Relation rel, uint32 bucket);

/* ---- hashxlog.cpp ---- */

namespace zq_hash
{

/* hashbuild's window without WAL (ended also when the build fails). */
void begin_build_without_wal(Relation rel);
void end_build_without_wal(void);

/* Logs the item just placed at offnum (an insert record, the buffer
 * attached) and stamps the page.  Inside the caller's critical section. */
void log_insert(Relation rel, Buffer buf, OffsetNumber offnum, IndexTuple itup, Size itemsz);

/* Logs the images of n exclusively locked, changed pages as one pages
 * record and stamps them.  Inside the caller's critical section. */
void log_pages(Relation rel, const Buffer *bufs, int n);

/* The metapage's tuple_count or first_free changed: a hint, logged (as a
 * pages record) only when this is its first change since the last
 * checkpoint, so a torn write is repaired.  Marks the buffer dirty keeping
 * pin and lock. */
void meta_hint(Relation rel, Buffer metabuf);

/* Whether the index lives only in this backend: no page locks needed. */
static inline bool is_local_index(Relation rel)
{
    return rel->isTemp || rel->createSubid != 0;
}

} // namespace zq_hash

#endif
