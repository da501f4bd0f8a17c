/*
 * Least version of the R-tree index method until it exists: its WAL
 * records cannot be replayed yet, and no scan keeps per-process state, so
 * there is nothing to release.
 */
#include "server/access/rtree/rtree.h"

#include "server/foundation/elog.h"

void rtree_redo(XLogRecPtr, XLogRecordHeader *)
{
    elog(PANIC, "R-tree redo is not available yet");
}

void rtree_desc(StringInfoData *, uint8, char *) {}

void ReleaseResources_rtree(void) {}
