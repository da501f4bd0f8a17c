/*
 * Least version of the hash index method until it exists: its WAL records cannot be
 * replayed yet.
 */
#include "server/access/hash/hash.h"

#include "server/foundation/elog.h"

void hash_redo(XLogRecPtr, XLogRecordHeader *)
{
    elog(PANIC, "hash index redo is not available yet");
}

void hash_desc(StringInfoData *, uint8, char *) {}
