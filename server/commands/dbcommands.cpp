/*
 * Database commands (see dbcommands.h).
 *
 * A database is a row of the shared catalog zq_database plus one directory
 * per tablespace holding its files ("base/<oid>" in the default one).
 * CREATE DATABASE copies the template's directories file by file, then
 * inserts the row; DROP DATABASE deletes the row and has the directories
 * removed at commit.  Directory copies are not transactional: each is
 * logged on its own (a create record per directory) and replay repeats the
 * copy.  So that nothing of a failed CREATE stays behind, an error after
 * the copy started removes every directory made for the new database
 * (logging drop records) before it goes on; what a crash in the middle
 * leaves is removed at the next start-up (RemoveStrayDatabaseDirectories),
 * and a new database never takes an OID whose directory still exists.
 * The directories of a dropped database go only once the drop is durable:
 * they travel in the commit record as pending deletes (smgr), removed
 * after the commit and again by its replay, so a crash before the commit
 * leaves the database whole.  A database whose directory in some
 * tablespace is gone (a location not mounted) can be dropped too: once no
 * session is on it, its pages there, which nobody can write, are thrown
 * away before the drop's catalog work, and a checkpoint puts every change
 * to it behind the redo point.
 *
 * The template of CREATE, and the database DROP or RENAME acts on, must
 * have no other sessions; as one that has just ended may still be on its
 * way out, they wait a few seconds for them to go.
 *
 * Before the copy all dirty shared buffers are written, so the template's
 * files on disk are current; after it a checkpoint makes the copy the
 * starting point of any later replay.
 *
 * CREATE, DROP and RENAME hold ExclusiveLock on zq_database until commit
 * and mark the flat file of databases, which the supervisor reads, for
 * rewrite at commit.
 */
#include "server/commands/dbcommands.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <sys/stat.h>

#include "port/zq_encnames.h"
#include "port/zq_sleep.h"
#include "server/access/heap/heapam.h"
#include "server/access/index/genam.h"
#include "server/catalog/aclchk.h"
#include "server/catalog/catalog.h"
#include "server/catalog/catalog_oids.h"
#include "server/catalog/catalog_structs.h"
#include "server/catalog/dependency.h"
#include "server/catalog/indexing.h"
#include "server/catalog/lsyscache.h"
#include "server/catalog/syscache.h"
#include "server/commands/cmdsupport.h"
#include "server/commands/defrem.h"
#include "server/commands/tablespace.h"
#include "server/foundation/copydir.h"
#include "server/foundation/elog.h"
#include "server/init/flatfiles.h"
#include "server/foundation/guc.h"
#include "server/foundation/mbutils.h"
#include "server/foundation/miscadmin.h"
#include "server/foundation/ps_status.h"
#include "server/foundation/stringinfo.h"
#include "server/nodes/value.h"
#include "server/process/bgwriter.h"
#include "server/storage/buffer/bufmgr.h"
#include "server/storage/file/fd.h"
#include "server/storage/procarray.h"
#include "server/storage/smgr/smgr.h"
#include "server/transam/rmgr.h"
#include "server/transam/snapshot.h"
#include "server/transam/xact.h"
#include "server/types/acl.h"
#include "server/types/array.h"
#include "server/types/name.h"
#include "port/zq_mbtext.h"

namespace
{
void remove_dbtablespaces(Oid db_id);
bool have_newbase_privilege(void);
} // namespace

namespace
{

constexpr StrategyNumber kEqual = 3;

/* What get_db_info reports of a zq_database row. */
struct DbInfo {
    Oid id = InvalidOid;
    Oid owner = InvalidOid;
    int encoding = 0;
    bool istemplate = false;
    bool allowconn = false;
    Oid lastsysoid = InvalidOid;
    TransactionId vacuumxid = 0;
    TransactionId frozenxid = 0;
    Oid tablespace = InvalidOid;
};

/* A copy of the row of that name read under the caller's lock on rel, or
 * null. */
HeapTuple find_database_row(Relation rel, const char *name)
{
    NameData key_name;
    namestrcpy(&key_name, name);
    ScanKeyData key;
    ScanKeyInit(&key, Anum_zq_database_datname, kEqual, F_NAMEEQ, NameGetDatum(&key_name));
    CatalogScanDescriptor scan =
        systable_beginscan(rel, ZQ_DATABASE_DATNAME_INDEX_ID, true, SnapshotNow, 1, &key);
    HeapTuple tuple = systable_getnext(scan);
    if (HeapTupleIsValid(tuple))
        tuple = heap_copytuple(tuple);
    systable_endscan(scan);
    return tuple;
}

/* Reads the row of that name; false when there is none. */
bool get_db_info(const char *name, DbInfo *info)
{
    Relation rel = heap_open(ZQ_DATABASE_RELATION_ID, AccessShareLock);
    HeapTuple tuple = find_database_row(rel, name);
    heap_close(rel, AccessShareLock);
    if (!HeapTupleIsValid(tuple))
        return false;
    if (info != nullptr) {
        auto *form = (Form_zq_database)GETSTRUCT(tuple);
        info->id = HeapTupleGetOid(tuple);
        info->owner = form->datdba;
        info->encoding = form->encoding;
        info->istemplate = form->datistemplate;
        info->allowconn = form->datallowconn;
        info->lastsysoid = form->datlastsysoid;
        info->vacuumxid = form->datvacuumxid;
        info->frozenxid = form->datfrozenxid;
        info->tablespace = form->dattablespace;
    }
    heap_freetuple(tuple);
    return true;
}

/* As find_database_row; ERROR 3D000 when there is none. */
HeapTuple database_row(Relation rel, const char *name)
{
    HeapTuple tuple = find_database_row(rel, name);
    if (!HeapTupleIsValid(tuple))
        ereport(ERROR, (errcode(ERRCODE_UNDEFINED_DATABASE),
                        errmsg("database \"%s\" does not exist", name)));
    return tuple;
}

void check_database_owner(Oid dbid, const char *name)
{
    if (!zq_database_ownercheck(dbid, GetUserId()))
        aclcheck_error(ACLCHECK_NOT_OWNER, ACL_KIND_DATABASE, name);
}

/* Whether other sessions are connected to the database.  One whose client
 * has just left may not have ended yet (a script copies, drops or renames a
 * database right after its session on it), so they are given a few
 * seconds to go, checked every kInUseCheckMs. */
constexpr int kInUseWaitMs = 5000;
constexpr int kInUseCheckMs = 100;

bool database_in_use(Oid dbid)
{
    for (int waited = 0; DatabaseHasActiveBackends(dbid, true); waited += kInUseCheckMs) {
        if (waited >= kInUseWaitMs)
            return true;
        CHECK_FOR_INTERRUPTS();
        zq_usleep(kInUseCheckMs * 1000L);
    }
    return false;
}

/* DROP and RENAME: no other session may be connected to the database. */
void check_not_in_use(Oid dbid, const char *name)
{
    if (database_in_use(dbid))
        ereport(ERROR, (errcode(ERRCODE_OBJECT_IN_USE),
                        errmsg("database \"%s\" is being accessed by other users", name)));
}

void log_database_record(uint8 info, void *data, uint32 len)
{
    XLogDataPiece piece = {static_cast<char *>(data), len, InvalidBuffer, false, nullptr};
    XLogInsert(RM_DBASE_ID, uint8(info | XLOG_NOT_TRANSACTIONAL), &piece);
}

/* Removes a database directory completely; a failure is only warned of,
 * since the directory is of no use to anybody any more. */
void remove_database_directory(const char *path)
{
    if (!rmtree(path, true))
        ereport(WARNING, (errmsg("could not remove database directory \"%s\"", path)));
}

/* The tablespaces (not the global one) in which the database has a
 * directory; with anyEntry, in which anything at all is at its path. */
List *database_tablespaces(Oid db_id, bool anyEntry)
{
    List *result = NIL;
    Relation rel = heap_open(ZQ_TABLESPACE_RELATION_ID, AccessShareLock);
    HeapScanDescriptor scan = heap_beginscan(rel, SnapshotNow, 0, nullptr);
    HeapTuple tuple;
    while ((tuple = heap_getnext(scan, ForwardScanDirection)) != nullptr) {
        Oid spcid = HeapTupleGetOid(tuple);
        if (spcid == GLOBALTABLESPACE_OID)
            continue;
        char *path = GetDatabasePath(db_id, spcid);
        struct stat st;
        if (anyEntry ? lstat(path, &st) == 0 : is_directory(path))
            result = lappend_oid(result, spcid);
        pfree(path);
    }
    heap_endscan(scan);
    heap_close(rel, AccessShareLock);
    return result;
}

/* Whether a directory entry's name is a number that fits an OID. */
bool oid_of_name(const char *name, Oid *oid)
{
    char *end;
    errno = 0;
    unsigned long value = strtoul(name, &end, 10);
    if (name[0] < '0' || name[0] > '9' || *end != '\0' || errno != 0 || value > UINT32_MAX)
        return false;
    *oid = Oid(value);
    return true;
}

/* The tablespaces that may hold database directories, from the file
 * system alone: the default one, then every other one linked under
 * zq_tblspc. */
List *tablespaces_on_disk(void)
{
    List *result = list_make1_oid(DEFAULTTABLESPACE_OID);
    DIR *spcdir = AllocateDir("zq_tblspc");
    struct dirent *de;
    Oid oid;
    while (spcdir != nullptr && (de = ReadDir(spcdir, "zq_tblspc")) != nullptr) {
        if (oid_of_name(de->d_name, &oid) && oid != DEFAULTTABLESPACE_OID &&
            oid != GLOBALTABLESPACE_OID)
            result = lappend_oid(result, oid);
    }
    if (spcdir != nullptr)
        FreeDir(spcdir);
    return result;
}

/*
 * Throws away the database's buffers in every tablespace where it has no
 * directory (gone with a location not mounted, or removed by hand): nobody
 * can write them.  Returns whether a directory it had is gone: the one of
 * its default tablespace, or one it had buffers in (most tablespaces never
 * had a directory of it).  Reads the file system, no catalog.
 */
bool drop_unwritable_buffers(Oid db_id, Oid deftablespace)
{
    List *spaces = tablespaces_on_disk();
    Oid *missing = palloc_array<Oid>(list_length(spaces));
    int nmissing = 0;
    bool default_gone = false;
    ListCell *l;
    foreach (l, spaces) {
        char *path = GetDatabasePath(db_id, lfirst_oid(l));
        if (!is_directory(path)) {
            missing[nmissing++] = lfirst_oid(l);
            default_gone |= lfirst_oid(l) == deftablespace;
        }
        pfree(path);
    }
    int dropped = nmissing > 0 ? DropBuffersInTablespaces(db_id, missing, nmissing) : 0;
    pfree(missing);
    list_free(spaces);
    return default_gone || dropped > 0;
}

/* The options of CREATE DATABASE. */
struct NewbaseOptions {
    DefElem *tablespace = nullptr;
    DefElem *owner = nullptr;
    DefElem *dbtemplate = nullptr;
    DefElem *encoding = nullptr;
    DefElem *connlimit = nullptr;
};

NewbaseOptions read_newbase_options(List *options)
{
    NewbaseOptions opts;
    ListCell *lc;
    foreach (lc, options) {
        auto *item = static_cast<DefElem *>(lfirst(lc));
        if (strcmp(item->defname, "tablespace") == 0)
            take_option_once(&opts.tablespace, item);
        else if (strcmp(item->defname, "owner") == 0)
            take_option_once(&opts.owner, item);
        else if (strcmp(item->defname, "template") == 0)
            take_option_once(&opts.dbtemplate, item);
        else if (strcmp(item->defname, "encoding") == 0)
            take_option_once(&opts.encoding, item);
        else if (strcmp(item->defname, "connectionlimit") == 0)
            take_option_once(&opts.connlimit, item);
        else if (strcmp(item->defname, "location") == 0)
            ereport(WARNING, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                              errmsg("LOCATION is not supported anymore"),
                              errhint("Consider using tablespaces instead.")));
        else
            unrecognized_option(item);
    }
    return opts;
}

/* The encoding id an ENCODING option names; -1 without the option.  A
 * client-only encoding is named too: newbase refuses it as the encoding of
 * a database, saying why. */
int encoding_option(const DefElem *item)
{
    if (item == nullptr || item->arg == nullptr)
        return -1;
    if (IsA(item->arg, Integer)) {
        int code = option_int(item);
        if (strcmp(zq_encoding_to_char(code), "") == 0)
            ereport(ERROR, (errcode(ERRCODE_UNDEFINED_OBJECT),
                            errmsg("%d is not a valid encoding code", code)));
        return code;
    }
    if (IsA(item->arg, String)) {
        const char *name = option_string(item);
        int code = zq_char_to_encoding(name);
        if (code < 0)
            ereport(ERROR, (errcode(ERRCODE_UNDEFINED_OBJECT),
                            errmsg("%s is not a valid encoding name", name)));
        return code;
    }
    elog(ERROR, "unrecognized node type: %d", (int)nodeTag(item->arg));
    return -1;
}

/* The new default tablespace (checked for existence and privilege), or
 * the template's when the option is absent. */
Oid tablespace_option(const DefElem *item, const DbInfo &src, const char *srcname)
{
    if (item == nullptr || item->arg == nullptr)
        return src.tablespace;
    const char *name = option_string(item);
    Oid spcid = get_tablespace_oid(name);
    if (!OidIsValid(spcid))
        ereport(ERROR, (errcode(ERRCODE_UNDEFINED_OBJECT),
                        errmsg("tablespace \"%s\" does not exist", name)));
    AclResult aclresult = zq_tablespace_aclcheck(spcid, GetUserId(), ACL_CREATE);
    if (aclresult != ACLCHECK_OK)
        aclcheck_error(aclresult, ACL_KIND_TABLESPACE, name);
    /* The copy would put the template's files of that tablespace and of
     * its default tablespace into one directory. */
    if (spcid != src.tablespace) {
        char *srcpath = GetDatabasePath(src.id, spcid);
        if (is_directory(srcpath) && !directory_is_empty(srcpath))
            ereport(ERROR,
                    (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                     errmsg("cannot assign new default tablespace \"%s\"", name),
                     errdetail("There is a conflict because database \"%s\" already has some "
                               "tables in this tablespace.",
                               srcname)));
    }
    return spcid;
}

/* Copies each non-empty directory of the template, logging each copy. */
void copy_template_directories(const DbInfo &src, Oid dboid, Oid dst_deftablespace)
{
    ListCell *l;
    foreach (l, database_tablespaces(src.id, false)) {
        Oid srctablespace = lfirst_oid(l);
        char *srcpath = GetDatabasePath(src.id, srctablespace);
        if (directory_is_empty(srcpath))
            continue;
        Oid dsttablespace = srctablespace == src.tablespace ? dst_deftablespace : srctablespace;
        copydir(srcpath, GetDatabasePath(dboid, dsttablespace), false);
        DatabaseCreateRecord rec = {dboid, dsttablespace, src.id, srctablespace};
        log_database_record(XLOG_DBASE_CREATE, &rec, sizeof(rec));
    }
}

void insert_database_row(Relation rel, Oid dboid, const char *dbname, Oid owner, int encoding,
                         int connlimit, const DbInfo &src, TransactionId vacuumxid,
                         TransactionId frozenxid, Oid deftablespace)
{
    Datum values[Natts_zq_database];
    bool nulls[Natts_zq_database] = {};
    NameData name;
    namestrcpy(&name, dbname);
    values[Anum_zq_database_datname - 1] = NameGetDatum(&name);
    values[Anum_zq_database_datdba - 1] = ObjectIdGetDatum(owner);
    values[Anum_zq_database_encoding - 1] = Int32GetDatum(encoding);
    values[Anum_zq_database_datistemplate - 1] = BoolGetDatum(false);
    values[Anum_zq_database_datallowconn - 1] = BoolGetDatum(true);
    values[Anum_zq_database_datconnlimit - 1] = Int32GetDatum(connlimit);
    values[Anum_zq_database_datlastsysoid - 1] = ObjectIdGetDatum(src.lastsysoid);
    values[Anum_zq_database_datvacuumxid - 1] = TransactionIdGetDatum(vacuumxid);
    values[Anum_zq_database_datfrozenxid - 1] = TransactionIdGetDatum(frozenxid);
    values[Anum_zq_database_dattablespace - 1] = ObjectIdGetDatum(deftablespace);
    nulls[Anum_zq_database_datconfig - 1] = true;
    nulls[Anum_zq_database_datacl - 1] = true;
    HeapTuple tuple = heap_form_tuple(RelationGetDescr(rel), values, nulls);
    HeapTupleSetOid(tuple, dboid);
    simple_heap_insert(rel, tuple);
    CatalogUpdateIndexes(rel, tuple);
}

} // namespace

void newbase(const NewbaseStmt *stmt)
{
    PreventTransactionChain((void *)stmt, "CREATE DATABASE");
    const char *dbname = stmt->databaseName;
    NewbaseOptions opts = read_newbase_options(stmt->options);

    Oid owner = GetUserId();
    if (opts.owner != nullptr && opts.owner->arg != nullptr)
        owner = get_roleid_checked(option_string(opts.owner));
    const char *dbtemplate = opts.dbtemplate != nullptr && opts.dbtemplate->arg != nullptr
                                 ? option_string(opts.dbtemplate)
                                 : "template1";
    int encoding = encoding_option(opts.encoding);
    int connlimit = -1;
    if (opts.connlimit != nullptr && opts.connlimit->arg != nullptr)
        connlimit = option_int(opts.connlimit);

    if (!have_newbase_privilege())
        ereport(ERROR, (errcode(ERRCODE_INSUFFICIENT_PRIVILEGE),
                        errmsg("permission denied to create database")));
    check_is_member_of_role(GetUserId(), owner);

    if (get_db_info(dbname, nullptr))
        ereport(ERROR, (errcode(ERRCODE_DUPLICATE_DATABASE),
                        errmsg("database \"%s\" already exists", dbname)));
    DbInfo src;
    if (!get_db_info(dbtemplate, &src))
        ereport(ERROR, (errcode(ERRCODE_UNDEFINED_DATABASE),
                        errmsg("template database \"%s\" does not exist", dbtemplate)));
    if (!src.istemplate && !superuser() && GetUserId() != src.owner)
        ereport(ERROR, (errcode(ERRCODE_INSUFFICIENT_PRIVILEGE),
                        errmsg("permission denied to copy database \"%s\"", dbtemplate)));
    if (database_in_use(src.id))
        ereport(ERROR, (errcode(ERRCODE_OBJECT_IN_USE),
                        errmsg("source database \"%s\" is being accessed by other users",
                               dbtemplate)));
    if (encoding < 0)
        encoding = src.encoding;
    /* The server reads a database's SQL text byte by byte: no character
     * of its encoding may hold an ASCII byte (JOHAB, and the client-only
     * encodings, named by an ENCODING option). */
    if (zq_mb_embeds_ascii(encoding))
        ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                        errmsg("encoding \"%s\" cannot be the encoding of a database",
                               zq_encoding_to_char(encoding)),
                        errdetail("Its characters may hold bytes that SQL text reads as quotes and "
                                  "backslashes; it is a client encoding only."),
                        errhint("Create the database in UTF8; clients can still use %s as their "
                                "client encoding.",
                                zq_encoding_to_char(encoding))));
    if (!ZQ_VALID_BE_ENCODING(encoding))
        ereport(ERROR, (errcode(ERRCODE_WRONG_OBJECT_TYPE),
                        errmsg("invalid server encoding %d", encoding)));
    Oid deftablespace = tablespace_option(opts.tablespace, src, dbtemplate);

    /* A template that takes no connections is taken to be frozen. */
    TransactionId vacuumxid = src.vacuumxid, frozenxid = src.frozenxid;
    if (!src.allowconn)
        vacuumxid = frozenxid = GetCurrentTransactionId();

    /* A number whose directory exists (left by a crash) is passed over. */
    Relation rel = heap_open(ZQ_DATABASE_RELATION_ID, AccessShareLock);
    Oid dboid;
    do
        dboid = GetNewOid(rel);
    while (database_tablespaces(dboid, true) != NIL);
    heap_close(rel, AccessShareLock);
    rel = nullptr;

    /* The template's files on disk must be current before they are read. */
    BufferSync();

    ZQ_TRY();
    {
        copy_template_directories(src, dboid, deftablespace);
        rel = heap_open(ZQ_DATABASE_RELATION_ID, ExclusiveLock);
        if (get_db_info(dbname, nullptr))
            ereport(ERROR, (errcode(ERRCODE_DUPLICATE_DATABASE),
                            errmsg("database \"%s\" already exists", dbname)));
        insert_database_row(rel, dboid, dbname, owner, encoding, connlimit, src, vacuumxid,
                            frozenxid, deftablespace);
        recordDependencyOnOwner(ZQ_DATABASE_RELATION_ID, dboid, owner);
        copyTemplateDependencies(src.id, dboid);
        /* Later replay starts from the copied files, never the template's. */
        RequestCheckpoint(true, false);
        database_file_update_needed();
        heap_close(rel, NoLock);
    }
    ZQ_CATCH();
    {
        if (rel != nullptr)
            heap_close(rel, ExclusiveLock);
        remove_dbtablespaces(dboid);
        ZQ_RE_THROW();
    }
    ZQ_END_TRY();
}

void delbase(const char *dbname)
{
    PreventTransactionChain((void *)dbname, "DROP DATABASE");
    char *current = get_database_name(MyDatabaseId);
    if (current != nullptr && strcmp(dbname, current) == 0)
        ereport(ERROR, (errcode(ERRCODE_OBJECT_IN_USE),
                        errmsg("cannot drop the currently open database")));

    Relation rel = heap_open(ZQ_DATABASE_RELATION_ID, ExclusiveLock);
    DbInfo info;
    if (!get_db_info(dbname, &info))
        ereport(ERROR, (errcode(ERRCODE_UNDEFINED_DATABASE),
                        errmsg("database \"%s\" does not exist", dbname)));
    check_database_owner(info.id, dbname);
    if (info.istemplate)
        ereport(ERROR, (errcode(ERRCODE_WRONG_OBJECT_TYPE),
                        errmsg("cannot drop a template database")));
    check_not_in_use(info.id, dbname);

    /* Its pages whose directory is gone go now, before the rest of the
     * drop's catalog work: no session is left on the database and none gets
     * past its start (a new one waits for our lock), so no such page is
     * dirtied any more, and these could only fail that work's buffer
     * replacement and every checkpoint until the commit.  Pages of files
     * that are there stay until the commit drops them, so a drop that fails
     * after this loses nothing that could have been written.  When a
     * directory it had is gone, a checkpoint follows: its redo point lies
     * after every change to the database, so replay after a crash never
     * needs the files that are gone (a directory missing can be made
     * again, a location missing cannot). */
    if (drop_unwritable_buffers(info.id, info.tablespace))
        RequestCheckpoint(true, false);

    ScanKeyData key;
    ScanKeyInit(&key, ObjectIdAttributeNumber, kEqual, F_OIDEQ, ObjectIdGetDatum(info.id));
    CatalogScanDescriptor scan =
        systable_beginscan(rel, ZQ_DATABASE_OID_INDEX_ID, true, SnapshotNow, 1, &key);
    HeapTuple tuple = systable_getnext(scan);
    if (!HeapTupleIsValid(tuple))
        elog(ERROR, "database \"%s\" doesn't exist despite earlier reports to the contrary",
             dbname);
    simple_heap_delete(rel, &tuple->t_self);
    systable_endscan(scan);

    DeleteComments(info.id, ZQ_DATABASE_RELATION_ID, 0);
    dropDatabaseDependencies(info.id);
    /* The directories go at commit, and again at the replay of the commit
     * record; the first one's removal drops all of the database's buffers
     * and free space before anything is unlinked.  The default tablespace
     * is listed even when its directory is missing (a tablespace not
     * mounted, a directory removed by hand), so that the buffers go
     * whatever directories exist: dirty ones left behind would fail every
     * later checkpoint. */
    List *tablespaces = database_tablespaces(info.id, false);
    if (!list_member_oid(tablespaces, info.tablespace))
        tablespaces = lappend_oid(tablespaces, info.tablespace);
    ListCell *l;
    foreach (l, tablespaces)
        smgrscheduledbunlink(lfirst_oid(l), info.id);

    heap_close(rel, NoLock);
    database_file_update_needed();
}

void RenameDatabase(const char *oldname, const char *newname)
{
    Relation rel = heap_open(ZQ_DATABASE_RELATION_ID, ExclusiveLock);
    HeapTuple tuple = database_row(rel, oldname);
    Oid dbid = HeapTupleGetOid(tuple);
    if (dbid == MyDatabaseId)
        ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                        errmsg("current database may not be renamed")));
    check_not_in_use(dbid, oldname);
    if (get_db_info(newname, nullptr))
        ereport(ERROR, (errcode(ERRCODE_DUPLICATE_DATABASE),
                        errmsg("database \"%s\" already exists", newname)));
    check_database_owner(dbid, oldname);
    if (!have_newbase_privilege())
        ereport(ERROR, (errcode(ERRCODE_INSUFFICIENT_PRIVILEGE),
                        errmsg("permission denied to rename database")));

    Datum values[Natts_zq_database] = {};
    bool nulls[Natts_zq_database] = {};
    bool replace[Natts_zq_database] = {};
    NameData name;
    namestrcpy(&name, newname);
    values[Anum_zq_database_datname - 1] = NameGetDatum(&name);
    replace[Anum_zq_database_datname - 1] = true;
    UpdateCatalogRow(rel, tuple, values, nulls, replace);
    heap_close(rel, NoLock);
    database_file_update_needed();
}

void AlterDatabase(AlterDatabaseStmt *stmt)
{
    DefElem *connlimit = nullptr;
    ListCell *lc;
    foreach (lc, stmt->options) {
        auto *item = static_cast<DefElem *>(lfirst(lc));
        if (strcmp(item->defname, "connectionlimit") == 0)
            take_option_once(&connlimit, item);
        else
            unrecognized_option(item);
    }
    Relation rel = heap_open(ZQ_DATABASE_RELATION_ID, RowExclusiveLock);
    HeapTuple tuple = database_row(rel, stmt->databaseName);
    check_database_owner(HeapTupleGetOid(tuple), stmt->databaseName);

    Datum values[Natts_zq_database] = {};
    bool nulls[Natts_zq_database] = {};
    bool replace[Natts_zq_database] = {};
    if (connlimit != nullptr) {
        values[Anum_zq_database_datconnlimit - 1] = Int32GetDatum(option_int(connlimit));
        replace[Anum_zq_database_datconnlimit - 1] = true;
    }
    UpdateCatalogRow(rel, tuple, values, nulls, replace);
    heap_close(rel, NoLock);
}

void AlterDatabaseSet(AlterDatabaseSetStmt *stmt)
{
    char *value = flatten_set_variable_args(stmt->varName, stmt->varValue);
    Relation rel = heap_open(ZQ_DATABASE_RELATION_ID, RowExclusiveLock);
    HeapTuple tuple = database_row(rel, stmt->databaseName);
    check_database_owner(HeapTupleGetOid(tuple), stmt->databaseName);

    bool isnull;
    Datum current = heap_getattr(tuple, Anum_zq_database_datconfig, RelationGetDescr(rel), &isnull);
    ArrayValue *config =
        ChangedSettingsArray(isnull ? nullptr : DatumGetArrayValueP(current), stmt->varName, value);
    Datum values[Natts_zq_database] = {};
    bool nulls[Natts_zq_database] = {};
    bool replace[Natts_zq_database] = {};
    replace[Anum_zq_database_datconfig - 1] = true;
    if (config != nullptr)
        values[Anum_zq_database_datconfig - 1] = PointerGetDatum(config);
    else
        nulls[Anum_zq_database_datconfig - 1] = true;
    UpdateCatalogRow(rel, tuple, values, nulls, replace);
    heap_close(rel, NoLock);
}

void AlterDatabaseOwner(const char *dbname, Oid newOwnerId)
{
    Relation rel = heap_open(ZQ_DATABASE_RELATION_ID, RowExclusiveLock);
    HeapTuple tuple = database_row(rel, dbname);
    auto *form = (Form_zq_database)GETSTRUCT(tuple);
    Oid dbid = HeapTupleGetOid(tuple);
    Oid oldOwnerId = form->datdba;
    if (oldOwnerId != newOwnerId) {
        check_database_owner(dbid, dbname);
        check_is_member_of_role(GetUserId(), newOwnerId);
        if (!have_newbase_privilege())
            ereport(ERROR, (errcode(ERRCODE_INSUFFICIENT_PRIVILEGE),
                            errmsg("permission denied to change owner of database")));

        Datum values[Natts_zq_database] = {};
        bool nulls[Natts_zq_database] = {};
        bool replace[Natts_zq_database] = {};
        values[Anum_zq_database_datdba - 1] = ObjectIdGetDatum(newOwnerId);
        replace[Anum_zq_database_datdba - 1] = true;
        bool isnull;
        Datum acl = heap_getattr(tuple, Anum_zq_database_datacl, RelationGetDescr(rel), &isnull);
        if (!isnull) {
            values[Anum_zq_database_datacl - 1] =
                PointerGetDatum(aclnewowner(DatumGetAclP(acl), oldOwnerId, newOwnerId));
            replace[Anum_zq_database_datacl - 1] = true;
        }
        UpdateCatalogRow(rel, tuple, values, nulls, replace);
        changeDependencyOnOwner(ZQ_DATABASE_RELATION_ID, dbid, newOwnerId);
    }
    heap_close(rel, NoLock);
}

Oid get_database_oid(const char *dbname)
{
    DbInfo info;
    return get_db_info(dbname, &info) ? info.id : InvalidOid;
}

char *get_database_name(Oid dbid)
{
    Relation rel = heap_open(ZQ_DATABASE_RELATION_ID, AccessShareLock);
    ScanKeyData key;
    ScanKeyInit(&key, ObjectIdAttributeNumber, kEqual, F_OIDEQ, ObjectIdGetDatum(dbid));
    CatalogScanDescriptor scan =
        systable_beginscan(rel, ZQ_DATABASE_OID_INDEX_ID, true, SnapshotNow, 1, &key);
    HeapTuple tuple = systable_getnext(scan);
    char *result = HeapTupleIsValid(tuple)
                       ? pstrdup(NameStr(((Form_zq_database)GETSTRUCT(tuple))->datname))
                       : nullptr;
    systable_endscan(scan);
    heap_close(rel, AccessShareLock);
    return result;
}

namespace
{

/* True for a superuser, else the current role's rolnewbase. */
bool have_newbase_privilege(void)
{
    if (superuser())
        return true;
    HeapTuple tup = SearchSysCache(CACHE_ROLE_BY_OID, ObjectIdGetDatum(GetUserId()), 0, 0, 0);
    if (!HeapTupleIsValid(tup))
        return false;
    bool result = ((Form_zq_authid)GETSTRUCT(tup))->rolnewbase;
    ReleaseSysCache(tup);
    return result;
}

/* Removes the database's directory in every tablespace, logging each. */
void remove_dbtablespaces(Oid db_id)
{
    ListCell *l;
    foreach (l, database_tablespaces(db_id, false)) {
        Oid spcid = lfirst_oid(l);
        remove_database_directory(GetDatabasePath(db_id, spcid));
        DatabaseDropRecord rec = {db_id, spcid};
        log_database_record(XLOG_DBASE_DROP, &rec, sizeof(rec));
    }
}

} // namespace

void RemoveStrayDatabaseDirectories(const Oid *databases, int ndatabases)
{
    auto known = [&](Oid db) {
        for (int i = 0; i < ndatabases; i++)
            if (databases[i] == db)
                return true;
        return false;
    };
    List *spaces = tablespaces_on_disk();
    struct dirent *de;
    Oid oid;
    ListCell *l;
    foreach (l, spaces) {
        /* The tablespace's directory of databases: a database path's parent. */
        char *parent = GetDatabasePath(0, lfirst_oid(l));
        *strrchr(parent, '/') = '\0';
        DIR *dir = AllocateDir(parent);
        while (dir != nullptr && (de = ReadDir(dir, parent)) != nullptr) {
            if (!oid_of_name(de->d_name, &oid) || known(oid))
                continue;
            char *path = GetDatabasePath(oid, lfirst_oid(l));
            if (is_directory(path)) {
                ereport(LOG,
                        (errmsg("removing directory \"%s\", which belongs to no database", path)));
                remove_database_directory(path);
            }
            pfree(path);
        }
        if (dir != nullptr)
            FreeDir(dir);
        pfree(parent);
    }
}

void dbase_redo(XLogRecPtr, XLogRecordHeader *record)
{
    uint8 info = record->info & ~XLR_INFO_MASK;
    char *data = XLogRecGetData(record);
    if (info == XLOG_DBASE_CREATE) {
        DatabaseCreateRecord rec;
        memcpy(&rec, data, sizeof(rec));
        char *dst = GetDatabasePath(rec.db_id, rec.tablespace_id);
        char *src = GetDatabasePath(rec.src_db_id, rec.src_tablespace_id);
        /* A directory left by an earlier run of the same replay. */
        if (is_directory(dst))
            remove_database_directory(dst);
        BufferSync();
        copydir(src, dst, false);
    } else if (info == XLOG_DBASE_DROP) {
        DatabaseDropRecord rec;
        memcpy(&rec, data, sizeof(rec));
        DropBuffers(rec.db_id);
        remove_database_directory(GetDatabasePath(rec.db_id, rec.tablespace_id));
    } else
        elog(PANIC, "dbase_redo: unknown op code %u", unsigned(info) >> 4);
}

void dbase_desc(StringInfoData *buf, uint8 xl_info, char *rec)
{
    uint8 info = xl_info & ~XLR_INFO_MASK;
    if (info == XLOG_DBASE_CREATE) {
        DatabaseCreateRecord r;
        memcpy(&r, rec, sizeof(r));
        appendStringInfo(buf, "create db: copy dir %u/%u to %u/%u", r.src_db_id,
                         r.src_tablespace_id, r.db_id, r.tablespace_id);
    } else if (info == XLOG_DBASE_DROP) {
        DatabaseDropRecord r;
        memcpy(&r, rec, sizeof(r));
        appendStringInfo(buf, "drop db: dir %u/%u", r.db_id, r.tablespace_id);
    } else
        appendStringInfoString(buf, "UNKNOWN");
}
