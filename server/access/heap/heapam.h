/*
 * The heap access method: opening relations with a lock, sequential scans
 * in either direction under a snapshot, fetching rows by tid and following
 * update chains (heapam.cpp); inserting, deleting, updating and row-locking
 * under multi-version rules (heapmodify.cpp); replaying and describing the
 * heap's WAL records (heapxlog.cpp).
 *
 * Rows returned by scans and fetches point into a pinned shared buffer and
 * stay valid until the next call on the same scan (heap_fetch leaves the pin
 * to its caller).  Pins and relation references are released explicitly,
 * never by destructors: an error leaves them to abort processing.
 */
#ifndef ZQ_ACCESS_HEAP_HEAPAM_H
#define ZQ_ACCESS_HEAP_HEAPAM_H

#include "server/access/common/heaptuple.h"
#include "server/access/common/scankey.h"
#include "server/access/common/sdir.h"
#include "server/catalog/rel.h"
#include "server/process/zqstat.h"
#include "server/storage/buffer/bufmgr.h"
#include "server/transam/snapshot.h"
#include "server/transam/transam.h"
#include "server/transam/visibility.h"
#include "server/transam/xlog.h"

struct RangeVar;

/* One sequential scan. */
typedef struct HeapScanDescData {
    Relation rs_rd;           /* referenced for the scan's lifetime */
    Snapshot rs_snapshot;     /* decides visibility */
    int rs_nkeys;             /* number of keys */
    ScanKey rs_key;           /* the scan's own copy, or null */
    BlockNumber rs_nblocks;   /* blocks when the scan started; later ones are not seen */
    HeapTupleData rs_ctup;    /* current row; t_data null before the first and after the end */
    Buffer rs_cbuf;           /* pinned buffer of the current row, or InvalidBuffer */
    ItemPointerData rs_mctid; /* position saved by heap_markpos, or invalid */
    TabStatEntry *rs_stats;   /* the table's statistics entry, or null */
    /* Page at a time (MVCC snapshots and SnapshotAny): the rows of block
     * rs_vblock that pass the keys and are visible, decided under one share
     * lock while the page is pinned in rs_cbuf; rs_vindex is the current
     * row's place among them. */
    bool rs_pageatatime;
    BlockNumber rs_vblock;      /* InvalidBlockNumber when no page is decided */
    int rs_nvisible;
    int rs_vindex;
    OffsetNumber *rs_visible;   /* MaxOffsetNumber entries, page mode only */
} HeapScanDescData;

typedef HeapScanDescData *HeapScanDescriptor;

/* Row lock modes of heap_lock_tuple. */
typedef enum LockTupleMode { LockTupleShared = 0, LockTupleExclusive = 1 } LockTupleMode;

/* Whether the row is visible under the snapshot: the rules each special
 * snapshot selects, SnapshotAny seeing everything, MVCC rules otherwise.
 * The caller holds a pin and at least a share lock on the buffer. */
static inline bool HeapTupleSatisfiesVisibility(HeapTuple tuple, Snapshot snapshot, Buffer buffer)
{
    if (IsMVCCSnapshot(snapshot)) {
        if (HeapTupleHintsShowVisible(tuple->t_data, snapshot->xmin))
            return true;
        return HeapTupleSatisfiesSnapshot(tuple->t_data, snapshot, buffer);
    }
    if (snapshot == SnapshotNow)
        return HeapTupleSatisfiesNow(tuple->t_data, buffer);
    if (snapshot == SnapshotItself)
        return HeapTupleSatisfiesItself(tuple->t_data, buffer);
    if (snapshot == SnapshotAny)
        return true;
    if (snapshot == SnapshotToast)
        return HeapTupleSatisfiesToast(tuple->t_data, buffer);
    if (snapshot == SnapshotDirty)
        return HeapTupleSatisfiesDirty(tuple->t_data, buffer);
    return HeapTupleSatisfiesSnapshot(tuple->t_data, snapshot, buffer);
}

/* ---- Opening and closing ---- */

/* The relation with a reference, locked in lockmode unless it is NoLock;
 * ERROR "could not open relation with OID %u". */
Relation relation_open(Oid relationId, LockMode lockmode);
/* The same; with nowait the lock is only tried: ERROR 55P03 "could not
 * obtain lock on relation \"%s\"". */
Relation conditional_relation_open(Oid relationId, LockMode lockmode, bool nowait);
/* The relation named, after pending invalidations when a lock is wanted. */
Relation relation_openrv(const struct RangeVar *relation, LockMode lockmode);
/* Releases the lock (unless NoLock), then the reference. */
void relation_close(Relation relation, LockMode lockmode);
/* As relation_open, refusing indexes, special relations and composite
 * types (ERROR 42809), and attaching the table's statistics entry. */
Relation heap_open(Oid relationId, LockMode lockmode);
Relation heap_openrv(const struct RangeVar *relation, LockMode lockmode);

static inline void heap_close(Relation relation, LockMode lockmode)
{
    relation_close(relation, lockmode);
}

/* ---- Scans ---- */

HeapScanDescriptor heap_beginscan(Relation relation, Snapshot snapshot, int nkeys, ScanKey key);
/* Restarts the scan (the block count is read anew), with new keys unless
 * key is null. */
void heap_rescan(HeapScanDescriptor scan, ScanKey key);
void heap_endscan(HeapScanDescriptor scan);
/* The next row in the direction that passes the keys and is visible, or
 * null at the end; after the end a scan starts again from its first (or,
 * backward, last) row. */
HeapTuple heap_getnext(HeapScanDescriptor scan, ScanDirection direction);
/* The number of rows heap_getnext going forward would still return (each
 * counted as returned), leaving the scan at its end; a page's decided rows
 * are counted at once.  It services interrupts once a page. */
int64 heap_count_rest(HeapScanDescriptor scan);
void heap_markpos(HeapScanDescriptor scan);
void heap_restrpos(HeapScanDescriptor scan);

/* Reads the row at tuple->t_self.  True when it exists and is visible:
 * *userbuf is then its pinned buffer.  Otherwise false, with *userbuf
 * pinned only when keep_buf is set; tuple->t_data is null when there is no
 * row at all, else it points at the invisible row. */
bool heap_fetch(Relation relation, Snapshot snapshot, HeapTuple tuple, Buffer *userbuf,
                bool keep_buf, TabStatEntry *pgstat_info);
/* The same, *userbuf holding a buffer pinned by an earlier call (or
 * InvalidBuffer), reused when it holds the block. */
bool heap_release_fetch(Relation relation, Snapshot snapshot, HeapTuple tuple, Buffer *userbuf,
                        bool keep_buf, TabStatEntry *pgstat_info);
/* Follows the update chain from *tid; *tid ends as the last version
 * visible under the snapshot (unchanged when none was). */
void heap_get_latest_tid(Relation relation, Snapshot snapshot, ItemPointer tid);

/* Sets visible[o / 64] bit o % 64 for each line pointer o of the pinned
 * page whose row is visible under the snapshot (an MVCC one), all decided
 * under one share lock. */
void heap_page_visible_rows(Relation relation, Snapshot snapshot, Buffer buffer, uint64 *visible);
/* Points tuple at the row at tuple->t_self of the pinned page buffer,
 * decided visible by heap_page_visible_rows while the pin was held. */
void heap_fetch_decided(Relation relation, HeapTuple tuple, Buffer buffer,
                        TabStatEntry *pgstat_info);

/* ---- Changes ---- */

/* Stores a new row version; returns its oid (0 without).  tup->t_self is
 * where it went.  keep: the page kept pinned between the rows of one
 * statement (see RelationGetBufferForTuple), or null. */
Oid heap_insert(Relation relation, HeapTuple tup, CommandId cid, bool use_wal, bool use_fsm,
                Buffer *keep = nullptr);
/* heap_insert of the row formed from values (WAL and free space map on),
 * formed in place on its page rather than formed and then copied; *tid is
 * where it went.  Returns false, having done nothing, for a row that must
 * take heap_insert: a relation with oids, a catalog, or a row that needs
 * the toaster or cannot be formed in place (see heap_form_tuple_length). */
bool heap_insert_values(Relation relation, TupleDesc tupleDesc, Datum *values, bool *isnull,
                        CommandId cid, Buffer *keep, ItemPointer tid);
HeapTupleUpdateResult heap_delete(Relation relation, ItemPointer tid, ItemPointer ctid,
                                  TransactionId *update_xmax, CommandId cid, Snapshot crosscheck,
                                  bool wait);
HeapTupleUpdateResult heap_update(Relation relation, ItemPointer otid, HeapTuple newtup,
                                  ItemPointer ctid, TransactionId *update_xmax, CommandId cid,
                                  Snapshot crosscheck, bool wait);
/* Locks the row at tuple->t_self, pointing tuple at it; *buffer stays
 * pinned (unless the row was invisible), the caller releases it. */
HeapTupleUpdateResult heap_lock_tuple(Relation relation, HeapTuple tuple, Buffer *buffer,
                                      ItemPointer ctid, TransactionId *update_xmax, CommandId cid,
                                      LockTupleMode mode, bool nowait);

/* Catalog rows: the current command, WAL and free space map on, waiting;
 * concurrent changes are errors. */
Oid simple_heap_insert(Relation relation, HeapTuple tup);
void simple_heap_delete(Relation relation, ItemPointer tid);
void simple_heap_update(Relation relation, ItemPointer otid, HeapTuple tup);

/* ---- WAL (resource manager 10) ---- */

void heap_redo(XLogRecPtr lsn, XLogRecordHeader *record);
void heap_desc(struct StringInfoData *buf, uint8 xl_info, char *rec);

#endif
