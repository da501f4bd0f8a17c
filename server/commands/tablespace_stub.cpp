/*
 * Least version of the tablespace commands: the setting, accepted as given
 * (no catalog to check the name against yet), and the database directories
 * that relation files need, "base/%u" in the default tablespace and
 * "zq_tblspc/%u/%u" elsewhere; a tablespace found by name with a scan of
 * zq_tablespace, and its name by OID the same way; tablespace records cannot be replayed yet.
 */
#include "server/commands/tablespace.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>

#include "server/access/heap/heapam.h"
#include "server/catalog/catalog_oids.h"
#include "server/catalog/catalog_structs.h"
#include "server/catalog/syscache.h"
#include "server/transam/snapshot.h"
#include "server/foundation/elog.h"
#include "server/storage/lwlock.h"

char *default_tablespace = nullptr;

const char *assign_default_tablespace(const char *newval, bool, GucSource)
{
    return newval;
}

/* True when dir exists as a directory, false when it does not exist. */
static bool directory_exists(const char *dir)
{
    struct stat st;
    if (stat(dir, &st) == 0) {
        if (!S_ISDIR(st.st_mode))
            ereport(ERROR, (errcode(ERRCODE_WRONG_OBJECT_TYPE),
                            errmsg("\"%s\" exists but is not a directory", dir)));
        return true;
    }
    if (errno != ENOENT)
        ereport(ERROR,
                (errcode_for_file_access(), errmsg("could not stat directory \"%s\": %m", dir)));
    return false;
}

void TablespaceNewbasespace(Oid spcNode, Oid dbNode, bool isRedo)
{
    if (spcNode == GLOBALTABLESPACE_OID)
        return;

    char dir[64];
    char parent[64];
    if (spcNode == DEFAULTTABLESPACE_OID) {
        snprintf(dir, sizeof(dir), "base/%u", dbNode);
        snprintf(parent, sizeof(parent), "base");
    } else {
        snprintf(dir, sizeof(dir), "zq_tblspc/%u/%u", spcNode, dbNode);
        snprintf(parent, sizeof(parent), "zq_tblspc/%u", spcNode);
    }
    if (directory_exists(dir))
        return;

    /* Another process may be making it too: check again under the lock. */
    LWLockAcquire(TablespaceCreateLock, LW_EXCLUSIVE);
    if (!directory_exists(dir) && mkdir(dir, S_IRWXU) < 0) {
        /* Replay may come before the tablespace's own directory. */
        if (errno != ENOENT || !isRedo || (mkdir(parent, S_IRWXU) < 0 && errno != EEXIST) ||
            mkdir(dir, S_IRWXU) < 0)
            ereport(ERROR, (errcode_for_file_access(),
                            errmsg("could not create directory \"%s\": %m", dir)));
    }
    LWLockRelease(TablespaceCreateLock);
}

Oid get_tablespace_oid(const char *tablespacename)
{
    Relation rel = heap_open(ZQ_TABLESPACE_RELATION_ID, AccessShareLock);
    HeapScanDescriptor scan = heap_beginscan(rel, SnapshotNow, 0, nullptr);
    Oid result = InvalidOid;
    HeapTuple tuple;
    while (result == InvalidOid && (tuple = heap_getnext(scan, ForwardScanDirection)) != nullptr) {
        if (strcmp(NameStr(((Form_zq_tablespace)GETSTRUCT(tuple))->spcname), tablespacename) == 0)
            result = HeapTupleGetOid(tuple);
    }
    heap_endscan(scan);
    heap_close(rel, AccessShareLock);
    return result;
}

char *get_tablespace_name(Oid spc_oid)
{
    Relation rel = heap_open(ZQ_TABLESPACE_RELATION_ID, AccessShareLock);
    HeapScanDescriptor scan = heap_beginscan(rel, SnapshotNow, 0, nullptr);
    char *result = nullptr;
    HeapTuple tuple;
    while (result == nullptr && (tuple = heap_getnext(scan, ForwardScanDirection)) != nullptr) {
        if (HeapTupleGetOid(tuple) == spc_oid)
            result = pstrdup(NameStr(((Form_zq_tablespace)GETSTRUCT(tuple))->spcname));
    }
    heap_endscan(scan);
    heap_close(rel, AccessShareLock);
    return result;
}

void tblspc_redo(XLogRecPtr, XLogRecordHeader *)
{
    elog(PANIC, "tablespace redo is not available yet");
}

void tblspc_desc(StringInfoData *, uint8, char *) {}
