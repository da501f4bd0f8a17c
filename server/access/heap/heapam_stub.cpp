/*
 * Least version of the heap access method until it exists: its WAL records cannot be
 * replayed yet.
 */
#include "server/access/heap/heapam.h"

#include "server/foundation/elog.h"

void heap_redo(XLogRecPtr, XLogRecordHeader *)
{
    elog(PANIC, "heap redo is not available yet");
}

void heap_desc(StringInfoData *, uint8, char *) {}
