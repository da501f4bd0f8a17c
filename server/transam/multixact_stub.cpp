/*
 * Least version of the multixact caches until it exists: no shared memory of
 * its own, no counters to set, and its WAL records cannot be replayed yet.
 */
#include "server/transam/multixact.h"

#include "server/foundation/elog.h"

Size MultiXactShmemSize(void)
{
    return 0;
}

void MultiXactShmemInit(void) {}

void MultiXactSetNextMXact(MultiXactId, MultiXactOffset) {}

void MultiXactAdvanceNextMXact(MultiXactId, MultiXactOffset) {}

void multixact_redo(XLogRecPtr, XLogRecordHeader *)
{
    elog(PANIC, "multixact redo is not available yet");
}

void multixact_desc(StringInfoData *, uint8, char *) {}
