/*
 * The resource manager table.
 *
 * Each row names the routines of the module that owns the records with that
 * id.  The reserved rows 7..9 own no records; the reader accepts their ids
 * (every id up to 15), so replaying such a record reaches reserved_redo,
 * which stops the start-up instead of skipping a change it cannot apply.
 */
#include "server/transam/rmgr.h"

#include "server/access/btree/btree.h"
#include "server/access/gist/gist.h"
#include "server/access/hash/hash.h"
#include "server/access/heap/heapam.h"
#include "server/access/rtree/rtree.h"
#include "server/commands/dbcommands.h"
#include "server/commands/sequence.h"
#include "server/commands/tablespace.h"
#include "server/foundation/elog.h"
#include "server/foundation/stringinfo.h"
#include "server/storage/smgr/smgr.h"
#include "server/transam/clog.h"
#include "server/transam/multixact.h"
#include "server/transam/xact.h"

namespace {

void reserved_redo(XLogRecPtr, XLogRecordHeader *record)
{
    elog(PANIC, "unrecognized resource manager id %u", unsigned(record->rmid));
}

void reserved_desc(StringInfoData *buf, uint8, char *)
{
    appendStringInfoString(buf, "UNKNOWN");
}

} // namespace

const RmgrEntry RmgrTable[RM_MAX_ID + 1] = {
    {"XLOG", xlog_redo, xlog_desc, nullptr, nullptr, false},
    {"Transaction", xact_redo, xact_desc, nullptr, nullptr, false},
    {"Storage", smgr_redo, smgr_desc, nullptr, nullptr, false},
    {"CLOG", clog_redo, clog_desc, nullptr, nullptr, false},
    {"Database", dbase_redo, dbase_desc, nullptr, nullptr, false},
    {"Tablespace", tblspc_redo, tblspc_desc, nullptr, nullptr, false},
    {"MultiXact", multixact_redo, multixact_desc, nullptr, nullptr, false},
    {"Reserved 7", reserved_redo, reserved_desc, nullptr, nullptr, false},
    {"Reserved 8", reserved_redo, reserved_desc, nullptr, nullptr, false},
    {"Reserved 9", reserved_redo, reserved_desc, nullptr, nullptr, false},
    {"Heap", heap_redo, heap_desc, nullptr, nullptr, false},
    {"Btree", btree_redo, btree_desc, btree_xlog_startup, btree_xlog_cleanup, false},
    {"Hash", hash_redo, hash_desc, nullptr, nullptr, false},
    {"Rtree", rtree_redo, rtree_desc, nullptr, nullptr, false},
    {"Gist", gist_redo, gist_desc, gist_xlog_startup, gist_xlog_cleanup, true},
    {"Sequence", seq_redo, seq_desc, nullptr, nullptr, false},
};
