/*
 * Least version of database commands until it exists: its WAL records cannot be
 * replayed yet.
 */
#include "server/commands/dbcommands.h"

#include "server/foundation/elog.h"

void dbase_redo(XLogRecPtr, XLogRecordHeader *)
{
    elog(PANIC, "database redo is not available yet");
}

void dbase_desc(StringInfoData *, uint8, char *) {}
