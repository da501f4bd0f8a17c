/*
 * Least version of database commands until it exists: its WAL records cannot be
 * replayed yet; names of databases and tablespaces by a scan of their
 * catalog.
 */
#include "server/commands/dbcommands.h"

#include "server/access/heap/heapam.h"
#include "server/catalog/catalog_oids.h"
#include "server/catalog/catalog_structs.h"
#include "server/catalog/syscache.h"
#include "server/foundation/elog.h"
#include "server/foundation/palloc.h"
#include "server/transam/snapshot.h"

void dbase_redo(XLogRecPtr, XLogRecordHeader *)
{
    elog(PANIC, "database redo is not available yet");
}

void dbase_desc(StringInfoData *, uint8, char *) {}

/* The name column of the row with the OID in a shared catalog whose first
 * column is the name. */
static char *SharedRowName(Oid catalog, Oid objectId)
{
    Relation rel = heap_open(catalog, AccessShareLock);
    HeapScanDescriptor scan = heap_beginscan(rel, SnapshotNow, 0, nullptr);
    char *result = nullptr;
    HeapTuple tuple;
    while ((tuple = heap_getnext(scan, ForwardScanDirection)) != nullptr) {
        if (HeapTupleGetOid(tuple) == objectId) {
            result = pstrdup(NameStr(*(Name)GETSTRUCT(tuple)));
            break;
        }
    }
    heap_endscan(scan);
    heap_close(rel, AccessShareLock);
    return result;
}

char *get_database_name(Oid dbid)
{
    return SharedRowName(ZQ_DATABASE_RELATION_ID, dbid);
}

char *get_tablespace_name(Oid spc_oid)
{
    return SharedRowName(ZQ_TABLESPACE_RELATION_ID, spc_oid);
}
