/*
 * Least version of database commands until it exists: its WAL records cannot be
 * replayed yet; a database's name is read from zq_database.
 */
#include "server/commands/dbcommands.h"

#include "server/access/heap/heapam.h"
#include "server/catalog/catalog_oids.h"
#include "server/catalog/syscache.h"
#include "server/foundation/elog.h"
#include "server/storage/lmgr/lock.h"

char *get_database_name(Oid dbid)
{
    Relation relation = heap_open(ZQ_DATABASE_RELATION_ID, AccessShareLock);
    HeapScanDescriptor scan = heap_beginscan(relation, SnapshotNow, 0, nullptr);
    char *result = nullptr;
    HeapTuple tuple;
    while ((tuple = heap_getnext(scan, ForwardScanDirection)) != nullptr) {
        if (HeapTupleGetOid(tuple) == dbid) {
            result = pstrdup(NameStr(((Form_zq_database)GETSTRUCT(tuple))->datname));
            break;
        }
    }
    heap_endscan(scan);
    heap_close(relation, AccessShareLock);
    return result;
}

void dbase_redo(XLogRecPtr, XLogRecordHeader *)
{
    elog(PANIC, "database redo is not available yet");
}

void dbase_desc(StringInfoData *, uint8, char *) {}
