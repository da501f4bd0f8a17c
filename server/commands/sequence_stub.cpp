/*
 * Least version of sequences until it exists: its WAL records cannot be
 * replayed yet.
 */
#include "server/commands/sequence.h"

#include "server/foundation/elog.h"

void seq_redo(XLogRecPtr, XLogRecordHeader *)
{
    elog(PANIC, "sequence redo is not available yet");
}

void seq_desc(StringInfoData *, uint8, char *) {}
