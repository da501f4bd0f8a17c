/*
 * The R-tree index method: what the WAL's resource manager table and
 * resource owners ask of it.
 */
#ifndef ZQ_ACCESS_RTREE_RTREE_H
#define ZQ_ACCESS_RTREE_RTREE_H

#include "server/transam/xlog.h"

void rtree_redo(XLogRecPtr lsn, XLogRecordHeader *record);
void rtree_desc(struct StringInfoData *buf, uint8 xl_info, char *rec);

/* At the end of a (sub)transaction or portal: forgets the per-process
 * state of index scans that were not ended. */
void ReleaseResources_rtree(void);

#endif
