/*
 * What the scans of the GiST and R-tree methods share: a scan reads each
 * page whole in one visit, so its position is the list of pages still to
 * visit and the matching entries of the leaf it read last that were not
 * handed out yet; it holds no pin between calls.  And a per-backend
 * registry of open scans, so that the backend's own changes to an index
 * can keep the positions of its scans right, and so that an abort (which
 * never calls a scan's end) forgets the scans of the resource owner it
 * releases.
 */
#ifndef ZQ_ACCESS_INDEX_PAGESCAN_H
#define ZQ_ACCESS_INDEX_PAGESCAN_H

#include "server/access/common/indextuple.h"
#include "server/access/index/genam.h"
#include "server/foundation/resowner.h"
#include "server/storage/page/bufpage.h"
#include "server/transam/xlogdefs.h"

/* A page a scan still has to visit. */
typedef struct PageScanVisit {
    struct PageScanVisit *next;
    BlockNumber block;
    XLogRecPtr parentlsn; /* the parent's LSN when the page was queued (GiST); 0/0 otherwise */
} PageScanVisit;

/* A matching entry of the leaf a scan read last. */
typedef struct PageScanMatch {
    ItemPointerData heap_tid;
    OffsetNumber offset;
    bool dead; /* its line pointer was marked dead */
} PageScanMatch;

/* Where a scan stands: the pages to visit and the matches of the last leaf
 * not handed out yet (those at lo .. hi - 1). */
typedef struct PageScanPosition {
    PageScanVisit *stack;
    PageScanMatch *matches;
    int nmatches;
    int lo, hi;
    BlockNumber leaf;
    bool started;
} PageScanPosition;

/* Empties a position, freeing what it holds. */
void pagescan_free(PageScanPosition *pos);

/* dst becomes a copy of src, allocated in cxt. */
void pagescan_replace(PageScanPosition *dst, const PageScanPosition *src, MemoryContext cxt);

/* Queues block first among the pages to visit. */
void pagescan_push(PageScanPosition *pos, BlockNumber block, XLogRecPtr parentlsn,
                   MemoryContext cxt);

/* Starts the matches of a leaf of maxoff entries (they replace the
 * previous leaf's); the caller appends them, then calls
 * pagescan_end_leaf. */
void pagescan_begin_leaf(PageScanPosition *pos, BlockNumber leaf, OffsetNumber maxoff,
                         MemoryContext cxt);
void pagescan_add_match(PageScanPosition *pos, Page page, OffsetNumber off, IndexTuple itup);
void pagescan_end_leaf(PageScanPosition *pos);

/* Up to maxtids heap tids of matching entries, fewer only at the end:
 * the matches of the position are handed out in direction dir, and
 * visit reads the next page of scan's position whenever they are used up.
 * The first call queues the root (block 0), counting an index scan. */
int pagescan_next(IndexScanDescriptor scan, PageScanPosition *pos, MemoryContext cxt,
                  ScanDirection dir, ItemPointer tids, int maxtids, bool ignore_killed_tuples,
                  void (*visit)(IndexScanDescriptor scan));

/* After the entry at offnum of blkno was deleted: the scan's current and
 * marked tids and the matches of the positions that lie after it on that
 * page move back by one. */
void pagescan_adjust_delete(IndexScanDescriptor scan, PageScanPosition *cur, PageScanPosition *mark,
                            BlockNumber blkno, OffsetNumber offnum);

/* ---- The registry of a method's open scans ---- */

typedef struct PageScanListEntry {
    IndexScanDescriptor scan;
    ResourceOwner owner;
    struct PageScanListEntry *next;
} PageScanListEntry;

/* Adds scan with the current resource owner (the record lives in
 * TopMemoryContext: it must outlive the memory of an aborted query until
 * the owner is released). */
void pagescan_register(PageScanListEntry **list, IndexScanDescriptor scan);
/* Removes scan's record; false when it has none. */
bool pagescan_unregister(PageScanListEntry **list, IndexScanDescriptor scan);
/* Removes the records of the current resource owner. */
void pagescan_release_owner(PageScanListEntry **list);
int pagescan_count(const PageScanListEntry *list);

#endif
