/*
 * Least version of tablespace commands until it exists: its WAL records cannot be
 * replayed yet.
 */
#include "server/commands/tablespace.h"

#include "server/foundation/elog.h"

void tblspc_redo(XLogRecPtr, XLogRecordHeader *)
{
    elog(PANIC, "tablespace redo is not available yet");
}

void tblspc_desc(StringInfoData *, uint8, char *) {}
