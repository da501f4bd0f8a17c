/*
 * Tablespaces: directories named by absolute paths in which relations may
 * be stored.
 *
 * Tablespace N is the link "zq_tblspc/N" in the data directory pointing at
 * its location, which holds the file ZQ_VERSION and one directory per
 * database that has relations there (made on first use by
 * TablespaceNewbasespace).  The built-in tablespaces 1663 ("base") and
 * 1664 ("global") have no link and cannot be dropped.
 *
 * CREATE writes the catalog row first and then touches the file system; an
 * error after it has made the version file or the link removes them again
 * in the error path, so the location stays usable and a later tablespace
 * with the same OID finds no stray link.  DROP removes the directories
 * under TablespaceCreateLock, so no database directory can appear between
 * the emptiness test and the removal.  Both write a WAL record (resource
 * manager 5) that replay repeats without the checks.
 */
#include "server/commands/tablespace.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include "port/path.h"
#include "server/access/heap/heapam.h"
#include "server/catalog/aclchk.h"
#include "server/catalog/catalog.h"
#include "server/catalog/catalog_ids.h"
#include "server/catalog/catalog_oids.h"
#include "server/catalog/dependency.h"
#include "server/catalog/indexing.h"
#include "server/catalog/lsyscache.h"
#include "server/catalog/syscache.h"
#include "server/commands/cmdsupport.h"
#include "server/foundation/copydir.h"
#include "server/foundation/elog.h"
#include "server/foundation/palloc_typed.h"
#include "server/foundation/pathfmt.h"
#include "server/storage/file/fd.h"
#include "server/foundation/miscadmin.h"
#include "server/foundation/ps_status.h"
#include "server/foundation/stringinfo.h"
#include "server/process/zequanto.h"
#include "server/storage/lwlock.h"
#include "server/transam/rmgr.h"
#include "server/transam/snapshot.h"
#include "server/transam/xact.h"
#include "server/types/acl.h"
#include "server/types/name.h"
#include "server/types/varlena.h"
#include "zq_config.h"

// Name of the tablespace used when a command names none; null or an empty string means the current
// database's own. assign_default_tablespace checks new values, and GetDefaultTablespace looks the
// name up again at each call because the tablespace may have been dropped or renamed since.
char *default_tablespace = nullptr;

namespace
{

// Operation codes in the info byte of the WAL record. They must stay clear of the XLR_INFO_MASK
// bits, which tblspc_redo and tblspc_desc strip before comparing.
constexpr uint8 XLOG_TBLSPC_CREATE = 0x00;
constexpr uint8 XLOG_TBLSPC_DROP = 0x10;
/* Room for "zq_tblspc/<oid>/<oid>/<relfilenode>.<segment>" below
 * MAXZQPATH (1024) keeps the location at 990 bytes at most. */
constexpr size_t kMaxLocationLength = 990;

/* The records' fixed parts: uint32 fields only, so their stored layout
 * is their in-memory layout. */
struct TablespaceCreateRecord {
    uint32 ts_id;
    // Readers treat this as a C string, so the terminator is part of the record. The record's size
    // is offsetof(ts_path) plus the string with its NUL; sizeof would count tail padding.
    char ts_path[1]; /* NUL-terminated, really longer */
};
static_assert(offsetof(TablespaceCreateRecord, ts_path) == 4, "create record layout");
struct TablespaceDropRecord {
    uint32 ts_id;
};
static_assert(sizeof(TablespaceDropRecord) == 4, "drop record layout");

// Inserts one record built from a single contiguous piece that belongs to no buffer. The byte
// count comes from the caller, since the create record has variable length.
void log_tablespace_record(uint8 info, char *data, uint32 len)
{
    XLogDataPiece rdata = {data, len, InvalidBuffer, false, nullptr};
    (void)XLogInsert(RM_TBLSPC_ID, info, &rdata);
}

/* The version file's text: the server version up to its second dot or
 * its first character that is neither a digit nor a dot. */
void short_version(char *buf, size_t size)
{
    // Works on a copy cut in place: a version "9.3.7" is cut at the second dot to "9.3", and
    // "9.4beta2" at the letter to "9.4". A string with neither, such as "10", stays whole.
    snprintf(buf, size, "%s", ZQ_VERSION);
    bool gotdot = false;
    for (char *end = buf; *end != '\0'; end++) {
        if (*end == '.') {
            if (gotdot) {
                *end = '\0';
                break;
            }
            gotdot = true;
        } else if (*end < '0' || *end > '9') {
            *end = '\0';
            break;
        }
    }
}

// Writes the short version and a newline to ZQ_VERSION under path. Mode "w" truncates an existing
// file, so replaying a create over a location that already has one gives the same result.
void set_short_version(const char *path)
{
    char version[64];
    short_version(version, sizeof(version));
    char fullname[MAXZQPATH];
    snprintf_path(fullname, sizeof(fullname), "%s/ZQ_VERSION", path);
    FILE *version_file = AllocateFile(fullname, "w");
    if (version_file == nullptr)
        ereport(ERROR, (errcode_for_file_access(),
                        errmsg("could not write to file \"%s\": %m", fullname)));
    fprintf(version_file, "%s\n", version);
    // Output is buffered, so a full disk may only show when the stream is closed; the result of
    // the close is therefore checked before the file is taken as written.
    if (FreeFile(version_file))
        ereport(ERROR, (errcode_for_file_access(),
                        errmsg("could not write to file \"%s\": %m", fullname)));
}

// Restricts the location to the server's user. Since chmod fails for a missing path or one owned
// by another user, this also makes sure that the directory was prepared beforehand; CREATE does
// not make it.
void set_location_mode(const char *location)
{
    if (chmod(location, 0700) != 0)
        ereport(ERROR, (errcode_for_file_access(),
                        errmsg("could not set permissions on directory \"%s\": %m", location)));
}

/* The zq_tablespace row of the name, a copy, or null. */
HeapTuple find_tablespace(Relation rel, const char *name)
{
    // Compares names row by row over the whole catalog. The match is copied because the scan's
    // tuple must not be used after heap_endscan; a caller that keeps the copy can edit it and
    // releases it with heap_freetuple.
    HeapScanDescriptor scan = heap_beginscan(rel, SnapshotNow, 0, nullptr);
    HeapTuple found = nullptr;
    HeapTuple tuple;
    while (found == nullptr && (tuple = heap_getnext(scan, ForwardScanDirection)) != nullptr)
        if (strcmp(NameStr(((Form_zq_tablespace)GETSTRUCT(tuple))->spcname), name) == 0)
            found = heap_copytuple(tuple);
    heap_endscan(scan);
    return found;
}

// Removes the empty database directories, the version file and then the link, and returns false as
// soon as a database directory still holds something. Empty directories removed before that point
// stay removed, which does no harm because TablespaceNewbasespace makes them again when needed.
// Other failures raise an error. The directory behind the link is left in place for the
// administrator.
bool remove_tablespace_directories(Oid tablespaceoid, bool redo)
{
    char location[MAXZQPATH];
    snprintf_path(location, sizeof(location), "zq_tblspc/%u", tablespaceoid);
    DIR *dirdesc = AllocateDir(location);
    if (dirdesc == nullptr) {
        // In replay a missing entry means the drop has already taken effect on disk, so there is
        // nothing left to do. Outside replay it is an error.
        if (redo && errno == ENOENT)
            return true;
        /* The directory reader reports the failure. */
        (void)ReadDir(dirdesc, location);
    }
    struct dirent *de;
    while ((de = ReadDir(dirdesc, location)) != nullptr) {
        // The version file is skipped here and removed after the loop, so a tablespace found to be
        // in use keeps it.
        if (strcmp(de->d_name, ".") == 0 || strcmp(de->d_name, "..") == 0 ||
            strcmp(de->d_name, "ZQ_VERSION") == 0)
            continue;
        char subfile[MAXZQPATH];
        snprintf_path(subfile, sizeof(subfile), "%s/%s", location, de->d_name);
        if (!directory_is_empty(subfile)) {
            FreeDir(dirdesc);
            return false;
        }
        if (rmdir(subfile) < 0)
            ereport(ERROR, (errcode_for_file_access(),
                            errmsg("could not delete directory \"%s\": %m", subfile)));
    }
    FreeDir(dirdesc);

    char versionfile[MAXZQPATH];
    snprintf_path(versionfile, sizeof(versionfile), "%s/ZQ_VERSION", location);
    // A version file that is already gone is accepted, so a removal that was interrupted after
    // this step can be repeated.
    if (unlink(versionfile) < 0 && errno != ENOENT)
        ereport(ERROR, (errcode_for_file_access(),
                        errmsg("could not remove file \"%s\": %m", versionfile)));

    struct stat st;
    // lstat looks at the entry itself. stat would follow the link and report a directory, and
    // rmdir fails on a symbolic link. A real directory can stand here when TablespaceNewbasespace
    // made the parent during replay.
    if (lstat(location, &st) == 0 && S_ISDIR(st.st_mode)) {
        if (rmdir(location) < 0)
            ereport(ERROR, (errcode_for_file_access(),
                            errmsg("could not remove directory \"%s\": %m", location)));
    } else if (unlink(location) < 0) {
        ereport(ERROR, (errcode_for_file_access(),
                        errmsg("could not remove symbolic link \"%s\": %m", location)));
    }
    return true;
}

/* True when dir exists as a directory, false when it does not exist. */
bool directory_exists(const char *dir)
{
    struct stat st;
    // stat follows symbolic links, so a path that leads through "zq_tblspc/N" is judged by the
    // directory it ends at.
    if (stat(dir, &st) == 0) {
        if (!S_ISDIR(st.st_mode))
            ereport(ERROR, (errcode(ERRCODE_WRONG_OBJECT_TYPE),
                            errmsg("\"%s\" exists but is not a directory", dir)));
        return true;
    }
    // Only a missing path counts as "does not exist". Another failure, such as denied access, is
    // raised so that the caller does not try to create something whose state is unknown.
    if (errno != ENOENT)
        ereport(ERROR,
                (errcode_for_file_access(), errmsg("could not stat directory \"%s\": %m", dir)));
    return false;
}

/* Steps 8 to 11 of CREATE TABLESPACE; on an error the version file and
 * the link made so far are removed before the error goes on. */
void make_tablespace_files(Oid tablespaceoid, const char *location)
{
    set_location_mode(location);
    // This test stays outside the ZQ_TRY block. A location already used by another tablespace
    // holds that one's ZQ_VERSION, and the cleanup below would delete it if this error passed
    // through there.
    if (!directory_is_empty(location))
        ereport(ERROR, (errcode(ERRCODE_OBJECT_NOT_IN_PREREQUISITE_STATE),
                        errmsg("directory \"%s\" is not empty", location)));
    char linkloc[MAXZQPATH];
    char versionfile[MAXZQPATH];
    snprintf_path(linkloc, sizeof(linkloc), "zq_tblspc/%u", tablespaceoid);
    snprintf_path(versionfile, sizeof(versionfile), "%s/ZQ_VERSION", location);
    // Tells the cleanup whether the link is this command's own. If symlink fails because the name
    // is taken, the existing entry must not be removed.
    bool linked = false;
    ZQ_TRY();
    {
        set_short_version(location);
        if (symlink(location, linkloc) < 0)
            ereport(ERROR, (errcode_for_file_access(),
                            errmsg("could not create symbolic link \"%s\": %m", linkloc)));
        linked = true;
    }
    ZQ_CATCH();
    {
        if (linked)
            (void)unlink(linkloc);
        (void)unlink(versionfile);
        // The cleanup ignores its own unlink failures, so the caller sees the error that started
        // it. That error then aborts the transaction, which also undoes the catalog row.
        ZQ_RE_THROW();
    }
    ZQ_END_TRY();
}

} // namespace

void CreateTableSpace(CreateTableSpaceStmt *stmt)
{
    // A rollback cannot undo changes to directories and links, so the command must not run inside
    // a transaction block, where later statements could still fail.
    PreventTransactionChain(stmt, "CREATE TABLESPACE");
    if (!superuser())
        ereport(ERROR,
                (errcode(ERRCODE_INSUFFICIENT_PRIVILEGE),
                 errmsg("permission denied to create tablespace \"%s\"", stmt->tablespacename),
                 errhint("Must be superuser to create a tablespace.")));
    Oid ownerid = stmt->owner != nullptr ? get_roleid_checked(stmt->owner) : GetUserId();

    // Cleans up a private copy, leaving the statement's string alone. The checks below, the
    // catalog row, the link and the WAL record all use this cleaned form, so they agree on the
    // path.
    char *location = pstrdup(stmt->directory);
    canonicalize_path(location);
    if (strchr(location, '\'') != nullptr)
        ereport(ERROR, (errcode(ERRCODE_INVALID_NAME),
                        errmsg("tablespace location may not contain single quotes")));
    if (location[0] != '/')
        ereport(ERROR, (errcode(ERRCODE_INVALID_OBJECT_DEFINITION),
                        errmsg("tablespace location must be an absolute path")));
    // A location of 990 bytes passes and one of 991 is refused; the terminator is not counted.
    if (strlen(location) > kMaxLocationLength)
        ereport(ERROR, (errcode(ERRCODE_INVALID_OBJECT_DEFINITION),
                        errmsg("tablespace location \"%s\" is too long", location)));
    if (!allowSystemTableMods && IsReservedName(stmt->tablespacename))
        ereport(ERROR,
                (errcode(ERRCODE_RESERVED_NAME),
                 errmsg("unacceptable tablespace name \"%s\"", stmt->tablespacename),
                 errdetail("The prefix \"zq_\" is reserved for system tablespaces.")));
    if (OidIsValid(get_tablespace_oid(stmt->tablespacename)))
        ereport(ERROR, (errcode(ERRCODE_DUPLICATE_OBJECT),
                        errmsg("tablespace \"%s\" already exists", stmt->tablespacename)));

    Relation rel = heap_open(ZQ_TABLESPACE_RELATION_ID, RowExclusiveLock);
    // values is not cleared, so each column must either be set here or be marked null. spcacl is
    // marked null: a new tablespace starts with no stored access list.
    Datum values[Natts_zq_tablespace];
    bool nulls[Natts_zq_tablespace] = {};
    NameData spcname;
    namestrcpy(&spcname, stmt->tablespacename);
    values[Anum_zq_tablespace_spcname - 1] = NameGetDatum(&spcname);
    values[Anum_zq_tablespace_spcowner - 1] = ObjectIdGetDatum(ownerid);
    values[Anum_zq_tablespace_spclocation - 1] = PointerGetDatum(text_from_bytes(location, (int)strlen(location)));
    nulls[Anum_zq_tablespace_spcacl - 1] = true;
    HeapTuple tuple = heap_form_tuple(RelationGetDescr(rel), values, nulls);
    // The insert assigns the OID, which is needed to name the link. That is why the row comes
    // before the file system work.
    Oid tablespaceoid = simple_heap_insert(rel, tuple);
    CatalogUpdateIndexes(rel, tuple);
    heap_freetuple(tuple);
    // Ties the tablespace to its owner in the shared dependency records. AlterTableSpaceOwner and
    // DropTableSpace have to keep this entry in step with the row.
    recordDependencyOnOwner(ZQ_TABLESPACE_RELATION_ID, tablespaceoid, ownerid);

    make_tablespace_files(tablespaceoid, location);

    // Counts the terminating NUL, which replay relies on. For "/data/ts1" pathlen is 10, and with
    // the 4-byte OID in front the record is 14 bytes long.
    size_t pathlen = strlen(location) + 1;
    auto *xlrec =
        palloc_sized<TablespaceCreateRecord>(offsetof(TablespaceCreateRecord, ts_path) + pathlen);
    xlrec->ts_id = tablespaceoid;
    memcpy(xlrec->ts_path, location, pathlen);
    // Logged after the files were made, so a create that failed on a bad location leaves no record
    // for replay to repeat.
    log_tablespace_record(XLOG_TBLSPC_CREATE, (char *)xlrec,
                          (uint32)(offsetof(TablespaceCreateRecord, ts_path) + pathlen));
    pfree(xlrec);
    // Closing with NoLock keeps the RowExclusiveLock on the catalog until the transaction ends.
    heap_close(rel, NoLock);
}

// Deletes the catalog row first and the files last. If the tablespace turns out to be in use, the
// error aborts the transaction and the row survives; the reverse order could leave a row whose
// files are gone.
void DropTableSpace(DropTableSpaceStmt *stmt)
{
    PreventTransactionChain(stmt, "DROP TABLESPACE");
    Relation rel = heap_open(ZQ_TABLESPACE_RELATION_ID, RowExclusiveLock);
    HeapTuple tuple = find_tablespace(rel, stmt->tablespacename);
    if (tuple == nullptr)
        ereport(ERROR, (errcode(ERRCODE_UNDEFINED_OBJECT),
                        errmsg("tablespace \"%s\" does not exist", stmt->tablespacename)));
    Oid tablespaceoid = HeapTupleGetOid(tuple);
    if (!zq_tablespace_ownercheck(tablespaceoid, GetUserId()))
        aclcheck_error(ACLCHECK_NOT_OWNER, ACL_KIND_TABLESPACE, stmt->tablespacename);
    // Comes after the ownership check, so even the owner of a built-in tablespace is refused, here
    // with a "no privilege" error.
    if (tablespaceoid == GLOBALTABLESPACE_OID || tablespaceoid == DEFAULTTABLESPACE_OID)
        aclcheck_error(ACLCHECK_NO_PRIV, ACL_KIND_TABLESPACE, stmt->tablespacename);

    simple_heap_delete(rel, &tuple->t_self);
    heap_freetuple(tuple);
    deleteSharedDependencyRecordsFor(ZQ_TABLESPACE_RELATION_ID, tablespaceoid);

    // Held exclusively from the emptiness test until the WAL record is written.
    // TablespaceNewbasespace takes the same lock before making a database directory, so it cannot
    // slip one in between.
    LWLockAcquire(TablespaceCreateLock, LW_EXCLUSIVE);
    if (!remove_tablespace_directories(tablespaceoid, false))
        ereport(ERROR, (errcode(ERRCODE_OBJECT_NOT_IN_PREREQUISITE_STATE),
                        errmsg("tablespace \"%s\" is not empty", stmt->tablespacename)));
    TablespaceDropRecord xlrec = {tablespaceoid};
    log_tablespace_record(XLOG_TBLSPC_DROP, (char *)&xlrec, sizeof(xlrec));
    LWLockRelease(TablespaceCreateLock);
    heap_close(rel, NoLock);
}

// Makes the directory of database dbNode in tablespace spcNode if it is missing. The first test
// runs without the lock so that the usual case, an existing directory, stays cheap. The global
// tablespace has no per-database directories and returns at once.
void TablespaceNewbasespace(Oid spcNode, Oid dbNode, bool isRedo)
{
    if (spcNode == GLOBALTABLESPACE_OID)
        return;
    char *dir = GetDatabasePath(dbNode, spcNode);
    if (directory_exists(dir))
        return;

    /* Another process may be making it too: check again under the lock. */
    LWLockAcquire(TablespaceCreateLock, LW_EXCLUSIVE);
    if (!directory_exists(dir) && mkdir(dir, S_IRWXU) < 0) {
        /* Replay may come before the tablespace's own directory. */
        char *parent = pstrdup(dir);
        get_parent_directory(parent);
        // The second attempt is for replay with a missing parent. For "zq_tblspc/16400/16384" the
        // parent "zq_tblspc/16400" is made as a plain directory where the link would be, and then
        // the mkdir is repeated. A parent that already exists is accepted; in normal running the
        // first failure is reported.
        if (errno != ENOENT || !isRedo || (mkdir(parent, S_IRWXU) < 0 && errno != EEXIST) ||
            mkdir(dir, S_IRWXU) < 0)
            ereport(ERROR, (errcode_for_file_access(),
                            errmsg("could not create directory \"%s\": %m", dir)));
    }
    LWLockRelease(TablespaceCreateLock);
}

// Returns InvalidOid for an unknown name and leaves it to the caller whether that is an error. The
// lock is released at once, so the tablespace may be dropped after this returns.
Oid get_tablespace_oid(const char *tablespacename)
{
    Relation rel = heap_open(ZQ_TABLESPACE_RELATION_ID, AccessShareLock);
    HeapTuple tuple = find_tablespace(rel, tablespacename);
    Oid result = tuple != nullptr ? HeapTupleGetOid(tuple) : InvalidOid;
    heap_close(rel, AccessShareLock);
    return result;
}

// Scans for the row with this OID and returns a palloc'd copy of its name, or null if there is
// none. The name is copied because the row cannot be used once the scan has ended.
char *get_tablespace_name(Oid spc_oid)
{
    Relation rel = heap_open(ZQ_TABLESPACE_RELATION_ID, AccessShareLock);
    HeapScanDescriptor scan = heap_beginscan(rel, SnapshotNow, 0, nullptr);
    char *result = nullptr;
    HeapTuple tuple;
    while (result == nullptr && (tuple = heap_getnext(scan, ForwardScanDirection)) != nullptr)
        if (HeapTupleGetOid(tuple) == spc_oid)
            result = pstrdup(NameStr(((Form_zq_tablespace)GETSTRUCT(tuple))->spcname));
    heap_endscan(scan);
    heap_close(rel, AccessShareLock);
    return result;
}

// Picks the tablespace for a new relation and checks that the user may create in it. InvalidOid
// stands for the database's own tablespace and needs no permission check. An explicitly named
// tablespace is always checked, even if it is the database's own.
Oid GetCreationTablespace(const char *tablespacename)
{
    Oid tablespaceId;
    if (tablespacename != nullptr) {
        tablespaceId = get_tablespace_oid(tablespacename);
        if (!OidIsValid(tablespaceId))
            ereport(ERROR, (errcode(ERRCODE_UNDEFINED_OBJECT),
                            errmsg("tablespace \"%s\" does not exist", tablespacename)));
    } else {
        tablespaceId = GetDefaultTablespace();
    }
    if (OidIsValid(tablespaceId)) {
        AclResult aclresult = zq_tablespace_aclcheck(tablespaceId, GetUserId(), ACL_CREATE);
        if (aclresult != ACLCHECK_OK)
            aclcheck_error(aclresult, ACL_KIND_TABLESPACE, get_tablespace_name(tablespaceId));
    }
    return tablespaceId;
}

// Gives InvalidOid when nothing is set and also when the set name no longer exists, so a stale
// setting falls back to the database's tablespace without an error.
Oid GetDefaultTablespace(void)
{
    if (default_tablespace == nullptr || default_tablespace[0] == '\0')
        return InvalidOid;
    Oid result = get_tablespace_oid(default_tablespace);
    // The database's own tablespace is reported as InvalidOid, so naming it in the setting has the
    // same effect as leaving the setting empty, including the skipped permission check in
    // GetCreationTablespace.
    if (result == MyDatabaseTableSpace)
        return InvalidOid;
    return result;
}

// Returns newval to accept the setting or null to refuse it. An unknown name raises an error for
// sources from GUC_S_INTERACTIVE up; for lower ones null alone signals the refusal. An empty
// string is accepted without a lookup.
const char *assign_default_tablespace(const char *newval, bool, GucSource source)
{
    /* Outside a transaction the catalog cannot be read: accept unchecked. */
    if (IsTransactionState() && newval[0] != '\0' && !OidIsValid(get_tablespace_oid(newval))) {
        if (source >= GUC_S_INTERACTIVE)
            ereport(ERROR, (errcode(ERRCODE_UNDEFINED_OBJECT),
                            errmsg("tablespace \"%s\" does not exist", newval)));
        return nullptr;
    }
    return newval;
}

// Repeats the file system part of a create or drop; the catalog row is not touched here. Replay
// may start from a point whose later effects are already on disk, so each step must tolerate
// finding its work done.
void tblspc_redo(XLogRecPtr, XLogRecordHeader *record)
{
    uint8 info = record->info & ~XLR_INFO_MASK;
    if (info == XLOG_TBLSPC_CREATE) {
        auto *xlrec = (TablespaceCreateRecord *)XLogRecGetData(record);
        const char *location = xlrec->ts_path;
        // There is no emptiness test as in make_tablespace_files: the location may already hold
        // the version file and database directories from before the crash.
        set_location_mode(location);
        set_short_version(location);
        char linkloc[MAXZQPATH];
        snprintf_path(linkloc, sizeof(linkloc), "zq_tblspc/%u", xlrec->ts_id);
        // An existing entry is accepted: either the link survived, or TablespaceNewbasespace put a
        // plain directory there earlier in replay.
        if (symlink(location, linkloc) < 0 && errno != EEXIST)
            ereport(ERROR, (errcode_for_file_access(),
                            errmsg("could not create symbolic link \"%s\": %m", linkloc)));
    } else if (info == XLOG_TBLSPC_DROP) {
        auto *xlrec = (TablespaceDropRecord *)XLogRecGetData(record);
        if (!remove_tablespace_directories(xlrec->ts_id, true))
            ereport(ERROR, (errcode(ERRCODE_OBJECT_NOT_IN_PREREQUISITE_STATE),
                            errmsg("tablespace %u is not empty", xlrec->ts_id)));
    } else {
        // An unknown record cannot be skipped, since the data directory would then silently miss a
        // change; recovery stops instead.
        elog(PANIC, "tblspc_redo: unknown op code %u", info);
    }
}

// Appends a readable form of a record to buf, for instance: create ts: 16400 "/data/ts1". Unlike
// tblspc_redo it accepts an unknown code, because it only describes the record. rec points at the
// record's data, not at its header.
void tblspc_desc(StringInfoData *buf, uint8 xl_info, char *rec)
{
    uint8 info = xl_info & ~XLR_INFO_MASK;
    if (info == XLOG_TBLSPC_CREATE) {
        auto *xlrec = (TablespaceCreateRecord *)rec;
        appendStringInfo(buf, "create ts: %u \"%s\"", xlrec->ts_id, xlrec->ts_path);
    } else if (info == XLOG_TBLSPC_DROP) {
        auto *xlrec = (TablespaceDropRecord *)rec;
        appendStringInfo(buf, "drop ts: %u", xlrec->ts_id);
    } else {
        appendStringInfoString(buf, "UNKNOWN");
    }
}

// Changes the name in a copy of the row and writes that copy back over the old version. Relations
// refer to the tablespace by OID, so they are not affected.
void RenameTableSpace(const char *oldname, const char *newname)
{
    Relation rel = heap_open(ZQ_TABLESPACE_RELATION_ID, RowExclusiveLock);
    HeapTuple newtuple = find_tablespace(rel, oldname);
    if (newtuple == nullptr)
        ereport(ERROR, (errcode(ERRCODE_UNDEFINED_OBJECT),
                        errmsg("tablespace \"%s\" does not exist", oldname)));
    if (!zq_tablespace_ownercheck(HeapTupleGetOid(newtuple), GetUserId()))
        aclcheck_error(ACLCHECK_NO_PRIV, ACL_KIND_TABLESPACE, oldname);
    if (!allowSystemTableMods && IsReservedName(newname))
        ereport(ERROR, (errcode(ERRCODE_RESERVED_NAME),
                        errmsg("unacceptable tablespace name \"%s\"", newname),
                        errdetail("The prefix \"zq_\" is reserved for system tablespaces.")));
    // Searches the same catalog for the new name while the old row is still unchanged. Renaming a
    // tablespace to its present name therefore finds its own row and fails as a duplicate.
    HeapTuple existing = find_tablespace(rel, newname);
    if (existing != nullptr)
        ereport(ERROR, (errcode(ERRCODE_DUPLICATE_OBJECT),
                        errmsg("tablespace \"%s\" already exists", newname)));
    /* The link and directories are named by OID: only the row changes. */
    namestrcpy(&((Form_zq_tablespace)GETSTRUCT(newtuple))->spcname, newname);
    // t_self in the copy still gives the position of the original row, which is how the update
    // finds the version to replace.
    simple_heap_update(rel, &newtuple->t_self, newtuple);
    CatalogUpdateIndexes(rel, newtuple);
    heap_freetuple(newtuple);
    heap_close(rel, NoLock);
}

void AlterTableSpaceOwner(const char *name, Oid newOwnerId)
{
    Relation rel = heap_open(ZQ_TABLESPACE_RELATION_ID, RowExclusiveLock);
    HeapTuple tup = find_tablespace(rel, name);
    if (tup == nullptr)
        ereport(ERROR, (errcode(ERRCODE_UNDEFINED_OBJECT),
                        errmsg("tablespace \"%s\" does not exist", name)));
    Oid spcOid = HeapTupleGetOid(tup);
    Oid oldOwnerId = ((Form_zq_tablespace)GETSTRUCT(tup))->spcowner;
    // Setting the owner that is already there does nothing and is allowed to any user, as the
    // permission checks are inside this branch.
    if (oldOwnerId != newOwnerId) {
        if (!zq_tablespace_ownercheck(spcOid, GetUserId()))
            aclcheck_error(ACLCHECK_NOT_OWNER, ACL_KIND_TABLESPACE, name);
        // Owning the tablespace is not enough: the user must also belong to the new owner's role,
        // so nobody can hand a tablespace to an unrelated role.
        check_is_member_of_role(GetUserId(), newOwnerId);

        // Only columns flagged in replace are changed, so the zeroed values of the others are not
        // stored.
        Datum values[Natts_zq_tablespace] = {};
        bool nulls[Natts_zq_tablespace] = {};
        bool replace[Natts_zq_tablespace] = {};
        values[Anum_zq_tablespace_spcowner - 1] = ObjectIdGetDatum(newOwnerId);
        replace[Anum_zq_tablespace_spcowner - 1] = true;
        bool isNull;
        // A null access list means that no grants were stored, and it stays null. A stored list
        // names the old owner, so it is rewritten for the new one.
        Datum aclDatum = heap_getattr(tup, Anum_zq_tablespace_spcacl, RelationGetDescr(rel), &isNull);
        if (!isNull) {
            values[Anum_zq_tablespace_spcacl - 1] =
                PointerGetDatum(aclnewowner(DatumGetAclP(aclDatum), oldOwnerId, newOwnerId));
            replace[Anum_zq_tablespace_spcacl - 1] = true;
        }
        UpdateCatalogRow(rel, tup, values, nulls, replace);
        // Moves the shared dependency entry made by CreateTableSpace to the new owner. Without
        // this the old role would still count as owning the tablespace.
        changeDependencyOnOwner(ZQ_TABLESPACE_RELATION_ID, spcOid, newOwnerId);
    }
    heap_freetuple(tup);
    heap_close(rel, NoLock);
}
