/*
 * The generic index interface: every index, whatever its method, is reached
 * through these operations, which call the twelve procedures named in the
 * method's zq_am row through the function manager.
 *
 * The procedures are looked up on first use and cached in the index's
 * relation record (amInfo, in its indexContext), as are the support
 * procedures of its operator classes (supportInfo).  A scan descriptor is
 * made by the method's begin-scan procedure with RelationGetIndexScan and
 * owned by the scan; between calls it holds the index's cache reference,
 * AccessShareLock on the index, at most one heap buffer pin and whatever the
 * method keeps in its private state.  An error leaves locks, pins and
 * references to abort processing.
 *
 * Catalog scans (systable_*) use an index when the caller allows it and
 * fall back to a heap scan otherwise; they always read forward.
 *
 * Rows returned by index_getnext point into the pinned heap buffer and stay
 * valid until the next call on the same scan.
 */
#ifndef ZQ_ACCESS_INDEX_GENAM_H
#define ZQ_ACCESS_INDEX_GENAM_H

#include "server/access/common/heaptuple.h"
#include "server/access/common/scankey.h"
#include "server/access/common/sdir.h"
#include "server/catalog/rel.h"
#include "server/process/zqstat.h"
#include "server/storage/buffer/buf.h"
#include "server/transam/snapshot.h"

struct RangeVar;
struct HeapScanDescData;

/* The twelve procedure slots of a zq_am row, in column order; the index of
 * each FmgrInfo in a relation's amInfo. */
enum IndexAmProcSlot {
    AMPROC_INSERT = 0,
    AMPROC_BEGINSCAN,
    AMPROC_GETTUPLE,
    AMPROC_GETMULTI,
    AMPROC_RESCAN,
    AMPROC_ENDSCAN,
    AMPROC_MARKPOS,
    AMPROC_RESTRPOS,
    AMPROC_BUILD,
    AMPROC_BULKDELETE,
    AMPROC_VACUUMCLEANUP,
    AMPROC_COSTESTIMATE,
    AMPROC_COUNT
};

/* One index scan. */
typedef struct IndexScanDescData {
    Relation heapRelation;           /* set by index_beginscan; null for a tid-batch scan */
    Relation indexRelation;          /* the index */
    Snapshot xs_snapshot;            /* SnapshotNow until index_beginscan sets the caller's */
    int numberOfKeys;                /* entries of keyData */
    ScanKey keyData;                 /* the scan's own copy, filled by the method's rescan */
    bool is_multiscan;               /* made by index_beginscan_multi */
    bool kill_prior_tuple;           /* the row last returned is dead for everybody */
    bool ignore_killed_tuples;       /* skip entries already marked dead */
    bool keys_are_unique;            /* at most one row can match */
    bool got_tuple;                  /* a row was returned since the last rescan */
    void *opaque;                    /* the method's private state */
    ItemPointerData currentItemData; /* position inside the index, or invalid */
    ItemPointerData currentMarkData; /* marked position, or invalid */
    HeapTupleData xs_ctup;           /* current row: t_self the heap tid, t_data the fetched row */
    Buffer xs_cbuf;                  /* pinned buffer of the current row, or InvalidBuffer */
    BlockNumber xs_vblock;           /* page of xs_cbuf whose visible rows are decided, or invalid */
    int xs_vruns;                    /* rows fetched in a row from xs_cbuf's page */
    uint64 xs_visible[MaxOffsetNumber / 64 + 1]; /* of xs_vblock: a bit per visible row */
    int unique_tuple_pos;            /* -1 before, 0 on, +1 after the row of a unique scan */
    int unique_tuple_mark;           /* the same, saved by index_markpos */
    TabStatEntry *xs_pgstat_info;    /* the index's statistics entry, or null */
} IndexScanDescData;

typedef IndexScanDescData *IndexScanDescriptor;

/* A catalog scan: through an index, or through the heap. */
typedef struct CatalogScanDescData {
    Relation heap_rel;
    Relation irel;                 /* null when the heap is scanned */
    struct HeapScanDescData *scan; /* the heap scan, or null */
    IndexScanDescriptor iscan;     /* the index scan, or null */
} CatalogScanDescData;

typedef CatalogScanDescData *CatalogScanDescriptor;

/* What a bulk delete returns and a cleanup updates; VACUUM reports it. */
typedef struct IndexBulkDeleteStats {
    BlockNumber num_pages;     /* pages of the index */
    BlockNumber pages_removed; /* pages cut off the end of the file */
    double num_index_tuples;   /* entries left */
    double tuples_removed;     /* entries removed */
    BlockNumber pages_deleted; /* unlinked pages, reusable later or already free */
    BlockNumber pages_free;    /* pages recorded as reusable */
} IndexBulkDeleteStats;

/* What VACUUM tells a cleanup. */
typedef struct IndexVacuumCleanupInfo {
    bool vacuum_full;  /* VACUUM FULL: deleted pages are reusable at once */
    int message_level; /* level of VACUUM's reports */
} IndexVacuumCleanupInfo;

/* Whether the index entry pointing at the heap tid must be removed. */
typedef bool (*IndexBulkDeleteCallback)(ItemPointer itemptr, void *state);

/* ---- Scan descriptors (called by the methods) ---- */

/* A new descriptor of the index; the method's rescan runs once inside. */
IndexScanDescriptor RelationGetIndexScan(Relation indexRelation, int nkeys, ScanKey key);
/* Frees the key array and the descriptor. */
void IndexScanEnd(IndexScanDescriptor scan);

/* ---- Catalog scans ---- */

/* The keys must name the index's leading columns in order when the index
 * is used; their column numbers are then rewritten in place. */
CatalogScanDescriptor systable_beginscan(Relation heapRelation, Oid indexId, bool indexOK,
                                         Snapshot snapshot, int nkeys, ScanKey key);
HeapTuple systable_getnext(CatalogScanDescriptor sysscan);
void systable_endscan(CatalogScanDescriptor sysscan);

/* ---- Opening and closing (no lock is taken) ---- */

/* ERROR 42809 "\"%s\" is not an index" for any other relation. */
Relation index_open(Oid relationId);
Relation index_openrv(const struct RangeVar *relation);
void index_close(Relation relation);

/* ---- Calls of the method's procedures ---- */

bool index_insert(Relation indexRelation, Datum *values, bool *isnull, ItemPointer heap_t_ctid,
                  Relation heapRelation, bool check_uniqueness);
IndexScanDescriptor index_beginscan(Relation heapRelation, Relation indexRelation,
                                    Snapshot snapshot, int nkeys, ScanKey key);
IndexScanDescriptor index_beginscan_multi(Relation indexRelation, Snapshot snapshot, int nkeys,
                                          ScanKey key);
void index_rescan(IndexScanDescriptor scan, ScanKey key);
void index_endscan(IndexScanDescriptor scan);
void index_markpos(IndexScanDescriptor scan);
void index_restrpos(IndexScanDescriptor scan);
/* The next visible heap row, or null at the end. */
HeapTuple index_getnext(IndexScanDescriptor scan, ScanDirection direction);
/* The next entry (its heap tid in scan->xs_ctup.t_self), without a heap
 * fetch. */
bool index_getnext_indexitem(IndexScanDescriptor scan, ScanDirection direction);
/* Up to max_tids heap tids; true when more may follow. */
bool index_getmulti(IndexScanDescriptor scan, ItemPointer tids, int32 max_tids,
                    int32 *returned_tids);
IndexBulkDeleteStats *index_bulk_delete(Relation indexRelation, IndexBulkDeleteCallback callback,
                                        void *callback_state);
IndexBulkDeleteStats *index_vacuum_cleanup(Relation indexRelation, IndexVacuumCleanupInfo *info,
                                           IndexBulkDeleteStats *stats);

/* ---- Support procedures of the operator classes ---- */

/* The procedure's OID, 0 when the class has none. */
RegProcedure index_getprocid(Relation irel, AttrNumber attnum, uint16 procnum);
/* The looked-up procedure, cached in the index's context; ERROR "missing
 * support function %d for attribute %d of index \"%s\"" when there is none. */
FmgrInfo *index_getprocinfo(Relation irel, AttrNumber attnum, uint16 procnum);

#endif
