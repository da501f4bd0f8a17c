/*
 * Least version of the hash index method until it exists: its WAL
 * records cannot be replayed yet, and no scan keeps per-process state, so
 * there is nothing to release.
 */
#include "server/access/hash/hash.h"

#include "server/foundation/elog.h"

void hash_redo(XLogRecPtr, XLogRecordHeader *)
{
    elog(PANIC, "hash index redo is not available yet");
}

void hash_desc(StringInfoData *, uint8, char *) {}

void ReleaseResources_hash(void) {}
