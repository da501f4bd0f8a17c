/*
 * Least version of the B-tree index method until it exists: its WAL records cannot be
 * replayed yet.
 */
#include "server/access/btree/btree.h"

#include "server/foundation/elog.h"

void btree_redo(XLogRecPtr, XLogRecordHeader *)
{
    elog(PANIC, "B-tree redo is not available yet");
}

void btree_desc(StringInfoData *, uint8, char *) {}

void btree_xlog_startup(void) {}

void btree_xlog_cleanup(void) {}
