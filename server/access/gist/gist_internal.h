/*
 * The GiST method's insides: entry conventions, the per-index procedure
 * state, insertion paths, planned page changes, WAL record kinds and the
 * routines the method's modules share.
 *
 * Module map:
 *   gist.cpp       build, insertion (descent, planning level by level,
 *                  commit), finding a parent again
 *   gistplan.cpp   planned page changes: a page's split and the new root
 *                  made on private page images, the update of one page,
 *                  and their commit with their WAL records
 *   gistutil.cpp   calls of the support procedures: compression, unions,
 *                  parent-key adjustment, subtree choice, picksplit with its
 *                  multi-column refinement; page routines
 *   gistxlog.cpp   WAL records: writing, replay (an insertion whole or not
 *                  at all), description
 *   gistscan.cpp   scan start, rescan, end, mark and restore; the registry
 *                  of a backend's open scans
 *   gistget.cpp    the tree walk of scans, the key test, dead entries
 *   gistvacuum.cpp bulk delete, cleanup and the VACUUM FULL rewrite of keys
 *   gistproc.cpp   the operator classes of box, polygon and circle
 *
 * Invariants every module relies on:
 *   - Block 0 is the root, for ever; all leaves are at the same depth.
 *   - A leaf entry's tid is the heap row's; an inner entry's tid is (child
 *     block, GIST_TUPLE_VALID) and its keys cover every key below it.  An
 *     invalid entry (offset GIST_TUPLE_INVALID, 8 bytes, no key), which
 *     crash recovery of older builds left where an insertion was cut
 *     short, is always descended into and repaired only by VACUUM FULL
 *     (or REINDEX).
 *   - The first column of an entry is never null.
 *   - A page split before a reader saw its parent change keeps the new
 *     pages reachable: the split page's right_link leads to them and its
 *     split_lsn is newer than any parent LSN a reader saw before the split.
 *   - Locks go child before parent, upward, and to the right along a
 *     level; a descent holds one page lock at a time.  An insertion holds
 *     every page it changes exclusively, from the leaf up to the highest
 *     level it changes, until all of them are written.
 *   - Nothing that can fail runs while a shared page holds a change its
 *     parent does not know: every support-procedure call, allocation and
 *     page read of an insertion (or of a VACUUM FULL rewrite) is made while
 *     planning on private page images; then one critical section copies
 *     the images in and writes the records, lowest level first.  An ERROR
 *     leaves the tree as it was, at most with blocks added to the file that
 *     stay new (all zeros) until VACUUM records them free.
 *   - An insertion is one unit in the WAL too: its records share its key,
 *     the last one ends it (the root's change or a complete_insert), every
 *     page it changes carries that record's position, and no checkpoint's
 *     redo position falls between its records.  Replay applies an
 *     insertion whole once its last record is read and leaves out one the
 *     WAL ends inside, so no crash leaves an entry without a key.
 *   - A record that rewrites its pages whole (page_split, new_root,
 *     create_index) is replayed whatever the pages' LSN; any other record
 *     carries the image of its page when the page's first change after a
 *     checkpoint is logged (full_page_writes), so a page torn by a power
 *     loss is repaired.

 *
 * Names: the routines declared at global scope keep the names the rest of
 * the server and the documentation know them by, spelled as those are
 * (gistFindPath, GISTInitBuffer, gistnospace, gist_form_invalid_tuple), so
 * that each is found by its name; the helpers added beside them live in
 * namespace zq_gist, all in lower case with underscores.
 */
#ifndef ZQ_ACCESS_GIST_GIST_INTERNAL_H
#define ZQ_ACCESS_GIST_GIST_INTERNAL_H

#include "server/access/gist/gist.h"
#include "server/access/index/genam.h"
#include "server/access/index/pagescan.h"
#include "server/storage/buffer/bufmgr.h"

#define GIST_ROOT_BLKNO ((BlockNumber)0)

/* Tid offsets of inner entries. */
#define GIST_TUPLE_VALID ((OffsetNumber)0xFFFF)
#define GIST_TUPLE_INVALID ((OffsetNumber)0xFFFE)

static inline bool GistTupleIsInvalid(const IndexTupleData *itup)
{
    return ItemPointerGetOffsetNumber(&itup->t_tid) == GIST_TUPLE_INVALID;
}

/* The child block an inner entry leads to. */
static inline void GistTupleSetBlock(IndexTuple itup, BlockNumber blkno)
{
    ItemPointerSet(&itup->t_tid, blkno, ItemPointerGetOffsetNumber(&itup->t_tid));
}

static inline IndexTuple GistPageGetItem(Page page, OffsetNumber off)
{
    return reinterpret_cast<IndexTuple>(PageGetItem(page, PageGetItemId(page, off)));
}

/* The LSN every changed page of a temporary index gets: temporary indexes
 * write no WAL, and a constant never looks like a split. */
extern const XLogRecPtr XLogRecPtrForTemp;

/* The support procedures of an index, per column, and its descriptor. */
typedef struct GISTstate {
    FmgrInfo consistentFn[INDEX_MAX_KEYS];
    FmgrInfo unionFn[INDEX_MAX_KEYS];
    FmgrInfo compressFn[INDEX_MAX_KEYS];
    FmgrInfo decompressFn[INDEX_MAX_KEYS];
    FmgrInfo penaltyFn[INDEX_MAX_KEYS];
    FmgrInfo picksplitFn[INDEX_MAX_KEYS];
    FmgrInfo equalFn[INDEX_MAX_KEYS];
    TupleDesc tupdesc;
} GISTstate;

/* One level of an insertion path (allocated zeroed). */
typedef struct GistPathEntry {
    BlockNumber blkno;
    Buffer buffer; /* pinned while the entry is on the path */
    Page page;
    XLogRecPtr lsn;           /* page LSN when last read under lock; 0/0 = not read */
    OffsetNumber childoffnum; /* entry leading one level down; 0 = not chosen */
    struct GistPathEntry *parent;
    struct GistPathEntry *child;
    struct GistPathEntry *next; /* breadth-first work list of gistFindPath */
} GistPathEntry;

/* One page a planned change writes; a split's pages form a list, newest
 * first until the split is planned whole, then in right-link order. */
typedef struct GistSplitPage {
    BlockNumber block;
    int32 num;          /* entries placed on it (a split's record) */
    char *tuples;       /* those entries back to back, in page order */
    int32 lentuples;    /* bytes of tuples */
    Buffer buffer;      /* pinned and exclusively locked */
    Page image;         /* the page's new contents, private until the commit */
    bool takesSplitLsn; /* its split_lsn becomes its new LSN at the commit */
    bool ownsPin;       /* the change lets the pin go once written (a new page) */
    struct GistSplitPage *next;
} GistSplitPage;

/* One level's planned change: the pages it writes with their images, and
 * the WAL record that logs them. */
typedef struct GistPlannedChange {
    uint8 info;                     /* XLOG_GIST_ENTRY_UPDATE or XLOG_GIST_PAGE_SPLIT */
    ItemPointerData key;            /* its record's key (invalid: none) */
    XLogDataPiece *rdata;           /* its record; null for a temporary index */
    GistSplitPage *pages;           /* an update's page, or a split's pages */
    GistSplitPage *root;            /* a root split: block 0 as the new pages' parent */
    XLogDataPiece *rootrdata;       /* and its new_root record */
    OffsetNumber deleted;           /* an inner page's entry replaced (scans are told), else 0 */
    XLogRecPtr oldlsn;              /* that page's LSN before the change */
    struct GistPlannedChange *next; /* committed after this one */
} GistPlannedChange;

/* ---- Scans ---- */

/* The method state of a scan. */
typedef struct GistScanState {
    PageScanPosition cur;
    PageScanPosition mark;
    GISTstate giststate;
    MemoryContext scanCxt; /* where the positions live */
    MemoryContext tempCxt; /* support-procedure calls, reset per page */
} GistScanState;

/* ---- WAL record kinds (high four bits of info) ---- */

#define XLOG_GIST_ENTRY_UPDATE 0x00
#define XLOG_GIST_ENTRY_DELETE 0x10
#define XLOG_GIST_NEW_ROOT 0x20
#define XLOG_GIST_PAGE_SPLIT 0x30
#define XLOG_GIST_INSERT_COMPLETE 0x40
#define XLOG_GIST_CREATE_INDEX 0x50

/* Fixed parts of the bodies. */
constexpr uint32 SizeOfGistKey = 6;
constexpr uint32 SizeOfGistEntryUpdate = 28;
constexpr uint32 SizeOfGistPageSplit = 24;
constexpr uint32 SizeOfGistSplitPageHeader = 8;

/* ---- gist.cpp ---- */

/* The path from the parent of block child up to the root (the parent
 * first), or null; read reads a block pinned and locked.  Blocks on the
 * chain below (child entries of an insertion path, which the caller holds
 * locked) are never read. */
GistPathEntry *gistFindPath(Relation r, BlockNumber child,
                            Buffer (*read)(Relation r, BlockNumber blkno),
                            const GistPathEntry *below = nullptr);
Buffer gistReadAndLockBuffer(Relation r, BlockNumber blkno);
void initGISTstate(GISTstate *giststate, Relation index);
void freeGISTstate(GISTstate *giststate);
MemoryContext createTempGistContext(void);

/* ---- gistutil.cpp ---- */

void gistdentryinit(GISTstate *giststate, int nkey, GistEntry *e, Datum k, Relation r, Page pg,
                    OffsetNumber o, int b, bool l, bool isNull);
IndexTuple gistFormTuple(GISTstate *giststate, Relation r, Datum *attdata, int *datumsize,
                         bool *isnull);
IndexTuple gistunion(Relation r, IndexTuple *itvec, int len, GISTstate *giststate);
IndexTuple gistgetadjusted(Relation r, IndexTuple oldtup, IndexTuple addtup, GISTstate *giststate);
OffsetNumber gistchoose(Relation r, Page p, IndexTuple it, GISTstate *giststate);
void gistUserPicksplit(Relation r, GistEntryArray *entryvec, GistSplitPlan *v, IndexTuple *itup,
                       int len, GISTstate *giststate);
void gistunionsubkey(Relation r, GISTstate *giststate, IndexTuple *itvec, GistSplitPlan *spl,
                     bool isall);
void GISTInitBuffer(Buffer b, uint32 f);
/* A page for a split, exclusively locked: a free one (deleted, or left new
 * by an insertion that failed) from the free space map, or a new block at
 * the end of the file.  Its contents are the caller's to replace. */
Buffer gistNewBuffer(Relation r);
OffsetNumber gistfillbuffer(Relation r, Page page, IndexTuple *itup, int len, OffsetNumber off);
bool gistnospace(Page page, IndexTuple *itvec, int len);
IndexTuple *gistjoinvector(IndexTuple *itvec, int *len, IndexTuple *additvec, int addlen);

/* ---- gistxlog.cpp ---- */

/* Record pieces (allocated in the current context) of an entry_update or
 * new_root body; a null key is written as the invalid key.  With a buffer,
 * the pieces after the header are tied to it, so the record carries the
 * page's image instead when the page's first change after a checkpoint is
 * logged. */
XLogDataPiece *formUpdateRdata(RelFileNode node, BlockNumber blkno, OffsetNumber *todelete,
                               int ntodelete, bool emptypage, IndexTuple *itup, int ituplen,
                               ItemPointer key, Buffer buffer = InvalidBuffer);
XLogDataPiece *formSplitRdata(RelFileNode node, BlockNumber blkno, ItemPointer key,
                              GistSplitPage *dist);
XLogRecPtr gistxlogInsertCompletion(RelFileNode node, ItemPointerData *keys, int len);
IndexTuple gist_form_invalid_tuple(BlockNumber blkno);

/* ---- gistscan.cpp ---- */

#define GISTOP_DEL 0
/* After an entry at (blkno, offnum) was deleted: scans of this backend
 * positioned after it on that page move back by one. */
void gistadjscans(Relation r, int op, BlockNumber blkno, OffsetNumber offnum, XLogRecPtr newlsn,
                  XLogRecPtr oldlsn);

/* ---- Shared helpers (not SQL-visible) ---- */

namespace zq_gist
{

/* A page formatted with the flags (GISTInitBuffer's work on an image). */
void init_page(Page page, uint32 flags);

/* Whether the index lives only in this backend: no extension lock. */
bool is_local_index(Relation rel);

/* Whether changes to the index are written to the WAL. */
static inline bool needs_wal(Relation rel)
{
    return !rel->isTemp;
}

/* A changed page's LSN: the record's position, or the temporary mark. */
void stamp_page(Page page, XLogRecPtr recptr);
void stamp_temp_page(Page page);

/* The bytes of a column value as the support procedures are told it. */
int key_size(const FormData_zq_attribute *att, Datum value, bool isnull);

/* Scans this backend has registered (tests). */
int registered_scan_count(void);

/* WAL insertion of a record of the method's kind (pieces chained). */
XLogRecPtr insert_record(uint8 info, XLogDataPiece *pieces);

/* The key a record carries: the given one, or the invalid key for none. */
ItemPointerData key_or_invalid(ItemPointer key);

/* The pieces of a complete_insert record of the keys. */
XLogDataPiece *form_completion(RelFileNode node, const ItemPointerData *keys, int len);

/* ---- Planned changes (gistplan.cpp) ---- */

/* The update of the page of buffer (pinned, exclusively locked) to image:
 * an entry_update record of the offsets deleted (positions at their own
 * deletion), the entries added and the key; emptypage: the page emptied
 * (freed, or at block 0 an empty leaf). */
GistPlannedChange *plan_update(Relation r, Buffer buffer, Page image, OffsetNumber *todelete,
                               int ntodelete, bool emptypage, IndexTuple *itup, int len,
                               ItemPointer key);

/* The split of the page of buffer (pinned, exclusively locked; only read)
 * over the entries itup, logged with the key: the left side keeps the
 * block (at block 0 every side gets a new page and block 0 becomes their
 * parent).  *parents gets the parent entries of the pages (none for a root
 * split), *nparents their count. */
GistPlannedChange *plan_split(Relation r, Buffer buffer, IndexTuple *itup, int len, ItemPointer key,
                              GISTstate *giststate, IndexTuple **parents, int *nparents);

/* Writes the changes in their order, all planned with the key (none: a
 * single change that stands alone), then, unless the last one changes the
 * root, a complete_insert of the key, all in one critical section: each
 * page gets its image and the position of the last record.  The pages
 * stay locked and pinned. */
void commit_changes(Relation r, GistPlannedChange *changes, ItemPointer key);

/* After the commit: every page written is marked dirty and unlocked, the
 * pins the changes own are let go, and this backend's scans learn of
 * replaced inner entries. */
void finish_changes(Relation r, GistPlannedChange *changes);

/* The key columns compressed for an entry: sizes per column, or null for
 * the raw values of a heap row (leaf keys). */
void compress_columns(GISTstate *giststate, Relation r, Datum *values, int *sizes, bool *isnull,
                      Datum *out);

/* The create_index record of a new index; the caller is in a critical
 * section. */
XLogRecPtr log_create_index(RelFileNode node);

} // namespace zq_gist

#endif
