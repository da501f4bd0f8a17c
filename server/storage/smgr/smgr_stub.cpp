/*
 * Least version of the storage manager until it exists: its WAL records cannot be
 * replayed yet.
 */
#include "server/storage/smgr/smgr.h"

#include "server/foundation/elog.h"

void smgr_redo(XLogRecPtr, XLogRecordHeader *)
{
    elog(PANIC, "storage manager redo is not available yet");
}

void smgr_desc(StringInfoData *, uint8, char *) {}
