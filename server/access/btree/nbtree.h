/*
 * The B-tree index method's insides: the page trailer, the metapage, the
 * item conventions, the descent stack, the scan state, the WAL record
 * kinds, and the routines the method's modules share.
 *
 * Module map:
 *   nbtpage.cpp    metapage, root lookup, page allocation and recycling,
 *                  item removal, page deletion
 *   nbtsearch.cpp  comparison, binary search, descent, moving right, scan
 *                  positioning and stepping
 *   nbtutils.cpp   insertion and search keys, key preprocessing and the
 *                  item test of scans
 *   nbtinsert.cpp  insertion with the uniqueness check, page split, downlink
 *                  insertion, new root
 *   nbtsort.cpp    the bottom-up build from a sorted spool
 *   nbtree.cpp     the procedures of the zq_am row and vacuum
 *   nbtxlog.cpp    WAL records: writing, replay, description, completion of
 *                  splits left unfinished by a crash
 *
 * Invariants every module relies on:
 *   - Block 0 is the metapage; 0 doubles as "no page" in links.
 *   - Every page but the rightmost of its level holds its high key in slot
 *     1 (P_HIKEY), an upper bound of its keys; data items start at
 *     P_FIRSTDATAKEY and are in non-decreasing key order.
 *   - On an internal page each item is a downlink (tid = child block, slot
 *     1) whose key bounds its child from below; the first data item has no
 *     key (an 8-byte item) and compares below everything.
 *   - Pages are locked left to right on a level, children before parents,
 *     the metapage last; readers hold one page lock at a time.
 *   - Deleted and half-dead pages keep their links; searches step right
 *     past them.
 */
#ifndef ZQ_ACCESS_BTREE_NBTREE_H
#define ZQ_ACCESS_BTREE_NBTREE_H

#include "server/access/btree/btree.h"
#include "server/access/common/indextuple.h"
#include "server/access/common/sdir.h"
#include "server/access/index/genam.h"
#include "server/storage/buffer/bufmgr.h"

/* ---- Page trailer ---- */

typedef struct BTPageTrailer {
    BlockNumber left_link;  /* left neighbour on the level, or P_NONE */
    BlockNumber right_link; /* right neighbour on the level, or P_NONE */
    uint32 level;           /* leaves are 0; once deleted: delete_xid */
    uint16 flags;           /* BT_* */
    uint16 pad;
} BTPageTrailer;

static_assert(sizeof(BTPageTrailer) == 16);

#define BT_LEAF 0x01
#define BT_ROOT 0x02
#define BT_DELETED 0x04
#define BT_META 0x08
#define BT_HALF_DEAD 0x10

#define P_NONE ((BlockNumber)0)

static inline BTPageTrailer *BTPageGetTrailer(Page page)
{
    return reinterpret_cast<BTPageTrailer *>(PageGetSpecialPointer(page));
}

/* The deleted page's word that governs its reuse. */
static inline TransactionId BTPageGetDeleteXid(const BTPageTrailer *t)
{
    return t->level;
}

static inline bool P_LEFTMOST(const BTPageTrailer *t)
{
    return t->left_link == P_NONE;
}
static inline bool P_RIGHTMOST(const BTPageTrailer *t)
{
    return t->right_link == P_NONE;
}
static inline bool P_ISLEAF(const BTPageTrailer *t)
{
    return (t->flags & BT_LEAF) != 0;
}
static inline bool P_ISROOT(const BTPageTrailer *t)
{
    return (t->flags & BT_ROOT) != 0;
}
static inline bool P_ISDELETED(const BTPageTrailer *t)
{
    return (t->flags & BT_DELETED) != 0;
}
static inline bool P_ISHALFDEAD(const BTPageTrailer *t)
{
    return (t->flags & BT_HALF_DEAD) != 0;
}
/* Searches step right past these. */
static inline bool P_IGNORE(const BTPageTrailer *t)
{
    return (t->flags & (BT_DELETED | BT_HALF_DEAD)) != 0;
}

#define P_HIKEY ((OffsetNumber)1)
#define P_FIRSTKEY ((OffsetNumber)2)

static inline OffsetNumber P_FIRSTDATAKEY(const BTPageTrailer *t)
{
    return P_RIGHTMOST(t) ? P_HIKEY : P_FIRSTKEY;
}

/* The item at a used slot. */
static inline IndexTuple BTPageGetItem(Page page, OffsetNumber offnum)
{
    return reinterpret_cast<IndexTuple>(PageGetItem(page, PageGetItemId(page, offnum)));
}

/* ---- Metapage ---- */

#define BTREE_METAPAGE 0
#define BTREE_MAGIC 0x053162
#define BTREE_VERSION 2

typedef struct BTMetaData {
    uint32 magic;
    uint32 version;
    BlockNumber root;      /* the true root, or P_NONE in an empty index */
    uint32 level;          /* its level */
    BlockNumber fast_root; /* where descents start */
    uint32 fast_level;     /* its level */
} BTMetaData;

static_assert(sizeof(BTMetaData) == 24);

/* The metadata sits directly after the page header. */
static inline BTMetaData *BTPageGetMeta(Page page)
{
    return reinterpret_cast<BTMetaData *>(page + SizeOfPageHeaderData);
}

/* ---- Items ---- */

/* The largest item, aligned to 4: a third of a page less its overhead
 * ((8192 - 40) / 3 - 4 = 2713), rounded down to the alignment. */
#define BTMaxItemSize ((Size)2712)

/* An internal page's first data item: the 8-byte header without a key. */
#define BTMinusInfinityItemSize ((Size)sizeof(IndexTupleData))

/* Strategies of B-tree operator classes. */
#define BTLessStrategyNumber 1
#define BTLessEqualStrategyNumber 2
#define BTEqualStrategyNumber 3
#define BTGreaterEqualStrategyNumber 4
#define BTGreaterStrategyNumber 5
#define BTMaxStrategyNumber 5

/* Buffer lock modes of the B-tree code. */
#define BT_READ BUF_SHARE
#define BT_WRITE BUF_EXCLUSIVE

/* ---- Descent stack ---- */

typedef struct BTStackData {
    BlockNumber block;          /* internal page holding the downlink */
    OffsetNumber offset;        /* slot of the downlink */
    IndexTupleData downlink;    /* copy of its header: tid = (child, 1) */
    struct BTStackData *parent; /* the level above, or null below the fast root */
} BTStackData;

typedef BTStackData *BTStack;

/* ---- Scan state ---- */

/* An entry of the scan's current page that matched the keys and was not
 * handed out yet: its heap tid and where it was on the page when read. */
typedef struct BTBatchItem {
    ItemPointerData heap_tid;
    OffsetNumber offset;
} BTBatchItem;

typedef struct BTScanState {
    Buffer current_buffer;            /* pinned page of the current item, or InvalidBuffer */
    Buffer mark_buffer;               /* pinned page of the marked item, or InvalidBuffer */
    ItemPointerData current_heap_tid; /* heap tid of the item last returned */
    ItemPointerData mark_heap_tid;    /* heap tid of the marked item */
    bool keys_satisfiable;            /* false: the keys can never match */
    int key_count;                    /* preprocessed keys */
    int required_key_count;           /* the first this many end the scan when they fail */
    ScanKey keys;                     /* room for as many keys as the scan has */

    /* The batch: the matching entries that follow the current item on its
     * page, read under the lock that found it (scans under an MVCC
     * snapshot only), handed out at batch_next on without locking the
     * page again. */
    BTBatchItem *batch;      /* room for batch_room entries, or null */
    int batch_room;
    int batch_count;         /* entries read */
    int batch_next;          /* the next one to hand out */
    bool batch_ends;         /* the keys end the scan after the last one */
    ScanDirection batch_dir; /* the direction they were read in */
    uint64 batch_seq;        /* changes whenever the batch is read or dropped */
    uint64 mark_batch_seq;   /* batch_seq when the mark was set */
    int mark_batch_next;     /* batch_next when the mark was set */
} BTScanState;

/* ---- WAL record kinds (high four bits of info) ---- */

#define XLOG_BTREE_INSERT_LEAF 0x00
#define XLOG_BTREE_INSERT_UPPER 0x10
#define XLOG_BTREE_INSERT_META 0x20
#define XLOG_BTREE_SPLIT_L 0x30
#define XLOG_BTREE_SPLIT_R 0x40
#define XLOG_BTREE_SPLIT_L_ROOT 0x50
#define XLOG_BTREE_SPLIT_R_ROOT 0x60
#define XLOG_BTREE_DELETE 0x70
#define XLOG_BTREE_DELETE_PAGE 0x80
#define XLOG_BTREE_DELETE_PAGE_META 0x90
#define XLOG_BTREE_NEWROOT 0xA0
#define XLOG_BTREE_NEWMETA 0xB0

/* Body sizes: target = file node (12) + tid (6). */
constexpr uint32 SizeOfBtreeTarget = 18;
constexpr uint32 SizeOfBtreeMetaImage = 16;
constexpr uint32 SizeOfBtreeSplit = 38;
constexpr uint32 SizeOfBtreeDelete = 16;
constexpr uint32 SizeOfBtreeDeletePage = 32;
constexpr uint32 SizeOfBtreeNewroot = 20;
constexpr uint32 SizeOfBtreeNewmeta = 28;

/* ---- nbtpage.cpp ---- */

void _bt_metapinit(Relation rel);
void _bt_initmetapage(Page page, BlockNumber rootbknum, uint32 level);
Buffer _bt_getroot(Relation rel, int access);
Buffer _bt_gettrueroot(Relation rel);
Buffer _bt_getbuf(Relation rel, BlockNumber blkno, int access);
Buffer _bt_relandgetbuf(Relation rel, Buffer obuf, BlockNumber blkno, int access);
void _bt_relbuf(Relation rel, Buffer buf);
void _bt_wrtbuf(Relation rel, Buffer buf);
void _bt_pageinit(Page page, Size size);
bool _bt_page_recyclable(Page page);
void _bt_delitems(Relation rel, Buffer buf, OffsetNumber *itemnos, int nitems);
int _bt_pagedel(Relation rel, Buffer buf, bool vacuum_full);

/* ---- nbtsearch.cpp ---- */

int32 _bt_compare(Relation rel, int keysz, ScanKey scankey, Page page, OffsetNumber offnum);
OffsetNumber _bt_binsrch(Relation rel, Buffer buf, int keysz, ScanKey scankey, bool nextkey);
Buffer _bt_moveright(Relation rel, Buffer buf, int keysz, ScanKey scankey, bool nextkey,
                     int access);
BTStack _bt_search(Relation rel, int keysz, ScanKey scankey, bool nextkey, Buffer *bufP,
                   int access);
Buffer _bt_get_endpoint(Relation rel, uint32 level, bool rightmost);
bool _bt_first(IndexScanDescriptor scan, ScanDirection dir);
bool _bt_next(IndexScanDescriptor scan, ScanDirection dir);

/* ---- nbtutils.cpp ---- */

ScanKey _bt_mkscankey(Relation rel, IndexTuple itup);
void _bt_freeskey(ScanKey skey);
void _bt_freestack(BTStack stack);
IndexTuple _bt_formitem(IndexTuple itup);
void _bt_preprocess_keys(IndexScanDescriptor scan);
bool _bt_checkkeys(IndexScanDescriptor scan, IndexTuple tuple, ScanDirection dir,
                   bool *continuescan);

/* ---- nbtinsert.cpp ---- */

void _bt_doinsert(Relation rel, IndexTuple itup, bool index_is_unique, Relation heapRel);
Buffer _bt_getstackbuf(Relation rel, BTStack stack, int access);
void _bt_insert_parent(Relation rel, Buffer buf, Buffer rbuf, BTStack stack, bool is_root,
                       bool is_only);

/* ---- nbtsort.cpp ---- */

typedef struct BTBuildSpool BTBuildSpool;

BTBuildSpool *_bt_spoolinit(Relation index, bool isunique, bool isdead);
void _bt_spooldestroy(BTBuildSpool *btspool);
void _bt_spool(IndexTuple itup, BTBuildSpool *btspool);
/* _bt_spool of the entry of these column values for the heap row at tid,
 * formed only where the sort needs it formed. */
void _bt_spool_values(const ItemPointerData *tid, Datum *values, bool *isnull,
                      BTBuildSpool *btspool);
void _bt_leafbuild(BTBuildSpool *btspool, BTBuildSpool *spool2);

/* ---- Shared helpers (not SQL-visible) ---- */

namespace zq_btree
{

/* The item-size check of insertion and build: ERROR 54000 with the hint. */
void check_item_size(Size itemsz);

/* Whether the index lives only in this backend (temporary, or created in
 * the current transaction): no extension lock is needed. */
bool is_local_index(Relation rel);

/* Whether a change to the index is written to the WAL. */
bool needs_wal(Relation rel);

/* The metapage image of a WAL record. */
struct MetaImage {
    BlockNumber root;
    uint32 level;
    BlockNumber fast_root;
    uint32 fast_level;
};

/* Writers of the WAL records; each returns the position to stamp on the
 * changed pages.  Callers are inside a critical section. */
XLogRecPtr log_insert(Relation rel, uint8 info, Buffer buf, OffsetNumber offnum, IndexTuple itup,
                      const MetaImage *meta);
XLogRecPtr log_split(Relation rel, bool newitemonleft, bool isroot, BlockNumber newitemblk,
                     OffsetNumber newitemoff, Page leftpage, BlockNumber leftblk, Page rightpage,
                     BlockNumber rightblk, Buffer rightneighbour);
XLogRecPtr log_delete(Relation rel, Buffer buf, OffsetNumber *itemnos, int nitems);
XLogRecPtr log_delete_page(Relation rel, BlockNumber parent, OffsetNumber poffset,
                           BlockNumber target, BlockNumber leftsib, BlockNumber rightsib,
                           const MetaImage *meta, Buffer pbuf, Buffer rbuf, Buffer lbuf);
XLogRecPtr log_newroot(Relation rel, BlockNumber rootblk, uint32 level, Page rootpage);
XLogRecPtr log_newmeta(Relation rel, const MetaImage &meta);

/* Stamps a page with a record position and the current timeline. */
void stamp_page(Page page, XLogRecPtr recptr);

/* The item area of a page: from its upper boundary to its special area. */
char *item_area(Page page, uint32 *len);

} // namespace zq_btree

#endif
