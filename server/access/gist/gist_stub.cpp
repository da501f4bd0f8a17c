/*
 * Least version of the GiST index method until it exists: its WAL
 * records cannot be replayed yet, and no scan keeps per-process state, so
 * there is nothing to release.
 */
#include "server/access/gist/gist.h"

#include "server/foundation/elog.h"

void gist_redo(XLogRecPtr, XLogRecordHeader *)
{
    elog(PANIC, "GiST redo is not available yet");
}

void gist_desc(StringInfoData *, uint8, char *) {}

void gist_xlog_startup(void) {}

void gist_xlog_cleanup(void) {}

void ReleaseResources_gist(void) {}
