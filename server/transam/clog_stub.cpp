/*
 * Least version of the commit log until it exists: no shared memory of its
 * own, and its WAL records cannot be replayed yet.
 */
#include "server/transam/clog.h"

#include "server/foundation/elog.h"

Size CLOGShmemSize(void)
{
    return 0;
}

void CLOGShmemInit(void) {}

void clog_redo(XLogRecPtr, XLogRecordHeader *)
{
    elog(PANIC, "commit log redo is not available yet");
}

void clog_desc(StringInfoData *, uint8, char *) {}
