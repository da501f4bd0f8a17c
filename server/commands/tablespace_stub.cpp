/*
 * Least version of the tablespace commands: the setting, accepted as given
 * (no catalog to check the name against yet); tablespace records cannot be
 * replayed yet.
 */
#include "server/commands/tablespace.h"

#include "server/foundation/elog.h"

char *default_tablespace = nullptr;

const char *assign_default_tablespace(const char *newval, bool, GucSource)
{
    return newval;
}

void tblspc_redo(XLogRecPtr, XLogRecordHeader *)
{
    elog(PANIC, "tablespace redo is not available yet");
}

void tblspc_desc(StringInfoData *, uint8, char *) {}
