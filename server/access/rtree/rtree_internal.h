/*
 * The R-tree method's insides: entry conventions, the procedure state, the
 * work set of an insertion, split plans, scans, WAL record kinds and the
 * routines the method's modules share.
 *
 * Module map:
 *   rtree.cpp     build, insertion entry point, bulk delete
 *   rtinsert.cpp  an insertion: the descent by least enlargement, the
 *                 tightening of parent keys, splits and the new root, on
 *                 private copies of the pages that are then committed
 *                 together with their WAL record
 *   rtsplit.cpp   the quadratic split plan
 *   rtutil.cpp    the procedure state and the calls of the support
 *                 procedures; page formatting
 *   rtscan.cpp    scan start, rescan, end, mark and restore; the strategy
 *                 map; the registry of a backend's open scans
 *   rtget.cpp     the tree walk of scans, dead entries
 *   rtxlog.cpp    WAL records: writing, replay, description
 *   rtproc.cpp    the support functions of the box and polygon classes
 *
 * Invariants every module relies on:
 *   - Block 0 is the root, for ever; all leaves are at the same depth.
 *   - A leaf entry's tid is the heap row's; an inner entry's tid is (child
 *     block, 1) and its key is the union of every key below it.
 *   - Entries with a null key are never stored: the key starts 8 bytes
 *     into every entry.
 *   - Writers hold the index exclusively (its access method is not marked
 *     concurrent), so only the writing backend's own scans can see a change
 *     happen; they are told through rtadjscans.
 *   - An insertion changes nothing until every support-procedure call and
 *     allocation it needs is done: then all its pages change in one
 *     critical section with the one WAL record that covers them (the
 *     "insert" record when only its leaf changes, else the "pages" record
 *     of their whole images).  Each changed page stays exclusively locked
 *     until it is stamped with that record.
 *   - A block is never freed; a block taken by an insertion that then
 *     failed is left new (all zeros) at the end of the file and taken again
 *     by the next insertion that needs a page.
 */
#ifndef ZQ_ACCESS_RTREE_RTREE_INTERNAL_H
#define ZQ_ACCESS_RTREE_RTREE_INTERNAL_H

#include "server/access/common/indextuple.h"
#include "server/access/index/genam.h"
#include "server/access/index/pagescan.h"
#include "server/access/rtree/rtree.h"
#include "server/catalog/rel.h"
#include "server/storage/buffer/bufmgr.h"

#define RT_ROOT_BLKNO ((BlockNumber)0)

/* Room for entries on a page: 8192 - 20 (page header) - 4 (trailer). */
constexpr Size RT_PAGE_SPACE = BLCKSZ - SizeOfPageHeaderData - sizeof(RTPageTrailer);

static inline IndexTuple RTPageGetItem(Page page, OffsetNumber off)
{
    return reinterpret_cast<IndexTuple>(PageGetItem(page, PageGetItemId(page, off)));
}

/* The key of an entry (no null bitmap: keys are never null). */
static inline Datum RTEntryKey(IndexTuple itup)
{
    return PointerGetDatum(reinterpret_cast<char *>(itup) + sizeof(IndexTupleData));
}

/* What an entry takes of a page: its rounded size and its line pointer. */
static inline Size RTEntrySpace(const IndexTupleData *itup)
{
    return MAXALIGN(IndexTupleSize(itup)) + sizeof(ItemIdData);
}

/* The support procedures of an index's column, in the order of the
 * original layout: union, size, intersection. */
typedef struct Rtstate {
    FmgrInfo unionFn;
    FmgrInfo sizeFn;
    FmgrInfo interFn;
    int16 keylen; /* the key column's length: > 0 fixed, -1 variable */
    bool boxes;   /* the built-in box procedures: computed without calls */
} Rtstate;

/* One level of a descent, innermost first. */
typedef struct RTStackEntry {
    struct RTStackEntry *parent;
    OffsetNumber child; /* the entry followed on this page */
    BlockNumber block;
} RTStackEntry;

/* A split of a page's entries and the new one (numbered m + 1). */
typedef struct RTSplitPlan {
    OffsetNumber *left; /* entry numbers, 0-terminated */
    int nleft;
    Datum left_union;
    OffsetNumber *right;
    int nright;
    Datum right_union;
} RTSplitPlan;

/* One entry's preference, for the order in which entries are placed. */
typedef struct RTSplitCost {
    OffsetNumber entry;
    float cost; /* magnitude of the difference of the growths */
    bool prefers_left;
} RTSplitCost;

/* ---- An insertion's pages ---- */

/* One page an insertion read or changes. */
typedef struct RTWorkPage {
    BlockNumber blkno;
    Buffer buffer; /* pinned until the insertion ends */
    Page image;    /* the page as the insertion leaves it; null: unchanged */
    bool fresh;    /* taken for this insertion: all zeros on disk until committed */
} RTWorkPage;

/* A split the backend's scans must learn of once it is committed. */
typedef struct RTSplitNote {
    BlockNumber blkno;    /* the split page */
    BlockNumber newblkno; /* the page that took part of its entries */
} RTSplitNote;

typedef struct RTInsertion {
    Relation r;
    Rtstate *state;
    bool logged; /* changes are written to the WAL (not a build, not temporary) */
    RTWorkPage *pages;
    int npages, maxpages;
    /* Set while the insertion changed only its leaf by adding this entry. */
    BlockNumber leafblk;
    OffsetNumber leafoff;
    IndexTuple leafentry;
    RTSplitNote *splits;
    int nsplits, maxsplits;
} RTInsertion;

/* ---- Scans ---- */

/* The method state of a scan. */
typedef struct RTScanState {
    PageScanPosition cur;
    PageScanPosition mark;
    int nInternalKeys;
    ScanKey internalKeys;  /* the tests of inner entries */
    MemoryContext scanCxt; /* where the positions live */
} RTScanState;

/* Scan adjustments. */
#define RTOP_DEL 0
#define RTOP_SPLIT 1

/* ---- WAL record kinds (high four bits of info) ---- */

#define XLOG_RTREE_INSERT 0x00
#define XLOG_RTREE_PAGES 0x10

/* Fixed parts of the bodies:
 *   insert  file node(12) block(4) offset(2) pad(2), then the entry
 *   pages   file node(12) count(4), then per page block(4) and its image */
constexpr uint32 SizeOfRtreeInsert = 20;
constexpr uint32 SizeOfRtreePages = 16;
constexpr uint32 SizeOfRtreePageImage = 4 + BLCKSZ;

/* ---- rtutil.cpp ---- */

void initRtstate(Rtstate *rtstate, Relation index);
/* union(a, b): a new key. */
Datum rt_union(Rtstate *rtstate, Datum a, Datum b);
/* size(key), 0 for a null key. */
float rt_size(Rtstate *rtstate, Datum key);
/* size(union(a, b)) and size(intersection(a, b)), the keys freed. */
float rt_union_size(Rtstate *rtstate, Datum a, Datum b);
float rt_inter_size(Rtstate *rtstate, Datum a, Datum b);
/* The bytes of a key: the column's length, or a variable key's own. */
Size rt_key_size(Rtstate *rtstate, Datum key);
/* An inner entry for a key, pointing at block. */
IndexTuple rt_inner_entry(Relation r, Datum key, BlockNumber block);
void RTInitPage(Page page, uint32 flags);

/* ---- rtinsert.cpp ---- */

void rtdoinsert(Relation r, IndexTuple itup, Rtstate *rtstate, bool logged);
/* The offset of the entry of an inner page whose key grows least by key. */
OffsetNumber rtchoose(Rtstate *rtstate, Page page, Datum key);

/* ---- rtsplit.cpp ---- */

/* Shares the m entries of page and newentry (number m + 1) out over two
 * pages. */
void rtpicksplit(Relation r, Page page, RTSplitPlan *v, IndexTuple newentry, Rtstate *rtstate);

/* ---- rtscan.cpp ---- */

/* The strategy and negation that inner entries are tested with. */
StrategyNumber RTMapToInternalOperator(StrategyNumber strategy);
bool RTMapToInternalNegate(StrategyNumber strategy);

/* Repositions the backend's open scans of r after a change: op RTOP_DEL,
 * the entry at (blkno, offnum) was deleted; RTOP_SPLIT, blkno was split
 * and newblkno took part of its entries. */
void rtadjscans(Relation r, int op, BlockNumber blkno, OffsetNumber offnum, BlockNumber newblkno);

/* ---- rtxlog.cpp ---- */

/* The record pieces of an insertion's changed pages, made before its
 * critical section (the images are read when the record is inserted);
 * *info gets the record's kind. */
XLogDataPiece *rtxlog_form_insertion(RTInsertion *ins, uint8 *info);
/* The pages record of one buffer's page, read when the record is
 * inserted. */
XLogDataPiece *rtxlog_form_page(Relation r, Buffer buffer);
XLogRecPtr rtxlog_insert_record(uint8 info, XLogDataPiece *pieces);

namespace zq_rtree
{

/* Scans this backend has registered (tests). */
int registered_scan_count(void);

/* A changed page's LSN and timeline. */
void stamp_page(Page page, XLogRecPtr recptr);

} // namespace zq_rtree

#endif
