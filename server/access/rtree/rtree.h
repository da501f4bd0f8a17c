/*
 * The R-tree index method as the rest of the server and operator-class
 * authors see it: the page trailer, the support procedures of a class, the
 * WAL routines of resource manager 13 and the scan registry's
 * resource-owner hook.  The method's procedures (rtbuild, rtinsert, the
 * scan procedures, rtbulkdelete) are called through the function manager
 * and declared in fmgrprotos.h; its insides are in rtree_internal.h.
 *
 * Support procedures of an R-tree operator class, called with keys (the
 * entry data after the 8-byte entry header):
 *   1 union (key, key) -> a new key covering both; for every inner entry it
 *     must have one constant size
 *   2 intersection (key, key) -> a new key of the common part, or a null
 *     pointer (the call's null flag set, or a null pointer returned) when
 *     the keys do not meet
 *   3 size (key or null pointer, float *) -> writes the key's area, 0 for
 *     a null pointer
 */
#ifndef ZQ_ACCESS_RTREE_RTREE_H
#define ZQ_ACCESS_RTREE_RTREE_H

#include "server/storage/page/bufpage.h"
#include "server/transam/xlog.h"

/* Support procedure numbers. */
#define RT_UNION_PROC 1
#define RT_INTER_PROC 2
#define RT_SIZE_PROC 3
#define RTNProcs 3

/* Strategies: the twelve positional operators. */
#define RTNStrategies 12

/* ---- Pages ---- */

#define RT_LEAF 0x1 /* trailer flag of a leaf */

/* The page's special area (4 bytes). */
typedef struct RTPageTrailer {
    uint32 flags;
} RTPageTrailer;

static_assert(sizeof(RTPageTrailer) == 4);

static inline RTPageTrailer *RTPageGetTrailer(Page page)
{
    return reinterpret_cast<RTPageTrailer *>(PageGetSpecialPointer(page));
}

static inline bool RTPageIsLeaf(Page page)
{
    return (RTPageGetTrailer(page)->flags & RT_LEAF) != 0;
}

/* ---- WAL (resource manager 13) ---- */

void rtree_redo(XLogRecPtr lsn, XLogRecordHeader *record);
void rtree_desc(struct StringInfoData *buf, uint8 xl_info, char *rec);

/* At the end of a (sub)transaction or portal: forgets the registered scans
 * of the current resource owner. */
void ReleaseResources_rtree(void);

#endif
