/*
 * Least version of the hash index method until it exists: its procedures
 * (named in the zq_am row of access method 405) refuse to run, its WAL
 * records cannot be replayed, and no scan keeps per-process state, so
 * there is nothing to release.
 */
#include "server/access/hash/hash.h"

#include "server/foundation/elog.h"
#include "server/foundation/fmgr.h"
#include "server/foundation/fmgrprotos.h"

[[noreturn]] static void hash_unavailable(void)
{
    ereport(ERROR,
            (errcode(ERRCODE_FEATURE_NOT_SUPPORTED), errmsg("hash indexes are not available yet")));
}

#define HASH_ENTRY_POINT(name)                                                                     \
    Datum name(ZQ_FUNCTION_ARGS)                                                                   \
    {                                                                                              \
        (void)fcinfo;                                                                              \
        hash_unavailable();                                                                        \
    }

HASH_ENTRY_POINT(hashinsert)
HASH_ENTRY_POINT(hashbeginscan)
HASH_ENTRY_POINT(hashgettuple)
HASH_ENTRY_POINT(hashgetmulti)
HASH_ENTRY_POINT(hashrescan)
HASH_ENTRY_POINT(hashendscan)
HASH_ENTRY_POINT(hashmarkpos)
HASH_ENTRY_POINT(hashrestrpos)
HASH_ENTRY_POINT(hashbuild)
HASH_ENTRY_POINT(hashbulkdelete)

void hash_redo(XLogRecPtr, XLogRecordHeader *)
{
    elog(PANIC, "hash index redo is not available yet");
}

void hash_desc(StringInfoData *, uint8, char *) {}

void ReleaseResources_hash(void) {}
