/*
 * What the VACUUM and ANALYZE modules share among themselves (vacuum.cpp,
 * vacuumlazy.cpp, vacuum_full.cpp, vacuum_move.cpp, analyze.cpp): the
 * report level, the rights check, VACUUM FULL's page lists and its page
 * and index passes.
 */
#ifndef ZQ_COMMANDS_VACUUM_INTERNAL_H
#define ZQ_COMMANDS_VACUUM_INTERNAL_H

#include "server/access/common/heaptuple.h"
#include "server/access/index/genam.h"
#include "server/catalog/rel.h"
#include "server/storage/buffer/buf.h"
#include "server/storage/itemptr.h"

namespace zq_vacuum
{

/* The most tuples a heap page can hold (4-byte line pointers and headers
 * on an 8192-byte page). */
constexpr int kMaxHeapTuplesPerPage = 255;
/* The largest tuple that fits on an empty heap page. */
constexpr Size kMaxTupleSize = 8136;

/* Whether the current user may vacuum or analyze the relation: a
 * superuser, its owner, or the database's owner for an unshared one. */
bool may_process(Relation onerel);

/* Orders tuple ids by block, then offset. */
int compare_tids(const ItemPointerData *a, const ItemPointerData *b);

/* Frees the line pointers at the given offsets of the heap page in buffer
 * (exclusively locked, pinned by us alone) and compacts the page, in a
 * critical section, with its WAL record: the page-clean step of both kinds
 * of VACUUM. */
void clean_heap_page(Relation onerel, Buffer buffer, const OffsetNumber *offsets, int noffsets);

/* How long vacuum_delay_point sleeps now: the delay scaled by how far the
 * cost balance is over the limit, at most four delays; 0 when cost
 * accounting is off, the limit is not reached or an interrupt waits. */
int vacuum_delay_msec(void);

/* Reports of an index pass (the access method's statistics). */
void report_index_stats(Relation indrel, const IndexBulkDeleteStats *stats, int elevel,
                        bool vacuumed, const char *rusage);

/* ---- VACUUM FULL ---- */

/* One heap page: its free space after cleaning and the line pointers that
 * are unused or dead (page to clean) or moved off (page being emptied). */
typedef struct VacPageInfoData {
    BlockNumber blkno;
    Size free;
    uint16 offsets_used; /* tuples moved onto the page so far */
    uint16 offsets_free; /* entries of offsets */
    OffsetNumber offsets[1];
} VacPageInfoData;
typedef VacPageInfoData *VacPageInfo;

typedef struct VacPageListData {
    BlockNumber empty_end_pages; /* empty pages at the end of the table */
    int num_pages;
    int num_allocated_pages;
    VacPageInfo *pagedesc; /* increasing block order */
} VacPageListData;
typedef VacPageListData *VacPageList;

/* A recently dead row version whose ctid points at a newer one. */
typedef struct VacTupleLinkData {
    ItemPointerData new_tid;  /* the newer version */
    ItemPointerData this_tid; /* this, older version */
} VacTupleLinkData;
typedef VacTupleLinkData *VacTupleLink;

typedef struct VacRelStatsData {
    BlockNumber rel_pages;
    double rel_tuples;
    Size min_tlen, max_tlen;
    bool hasindex;
    int num_vtlinks;
    VacTupleLink vtlinks; /* sorted by new_tid */
} VacRelStatsData;
typedef VacRelStatsData *VacRelStats;

/* The report level and cut-offs of the relation being vacuumed. */
extern int full_elevel;
extern TransactionId full_OldestXmin;

/* A copy of the page's record at its exact size. */
VacPageInfo copy_vac_page(VacPageInfo vacpage);
/* Appends to the list (1024 slots first, doubling). */
void vpage_insert(VacPageList vacpagelist, VacPageInfo vpnew);

/* Clears the recorded line pointers of the page and compacts it, in a
 * critical section, with its WAL record. */
void vacuum_page(Relation onerel, Buffer buffer, VacPageInfo vacpage);
/* The index pass removing the entries of the pages' recorded tuples. */
void vacuum_index(VacPageList vacpagelist, Relation indrel, double num_tuples, int keep_tuples);

/* Moves tuples from the end of the table into free space lower down,
 * commits the moves and truncates the emptied tail (vacuum_move.cpp). */
void repair_frag(VacRelStats vacrelstats, Relation onerel, VacPageList vacuum_pages,
                 VacPageList fraged_pages, int nindexes, Relation *Irel);

} // namespace zq_vacuum

#endif
