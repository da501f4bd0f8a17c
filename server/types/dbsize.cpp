/*
 * Disk sizes of databases, tablespaces and relations, and their
 * human-readable form.  Every size is the sum of st_size of the files
 * found, as a 64-bit integer: a database's directories in every
 * tablespace, a tablespace's directory tree one level deep, a relation's
 * segment files (relfilenode, relfilenode.1, ...) until one is missing.
 */
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <sys/stat.h>

#include "server/access/heap/heapam.h"
#include "server/catalog/catalog_oids.h"
#include "server/catalog/namespace.h"
#include "server/catalog/rel.h"
#include "server/catalog/relcache.h"
#include "server/commands/dbcommands.h"
#include "server/commands/tablespace.h"
#include "server/foundation/elog.h"
#include "server/foundation/fmgr.h"
#include "server/foundation/fmgrprotos.h"
#include "server/foundation/miscadmin.h"
#include "server/foundation/pathfmt.h"
#include "server/storage/file/fd.h"
#include "server/types/name.h"
#include "server/types/varlena.h"

namespace
{

// Adds up file sizes by walking directories or probing segment names, and exposes the sums as
// SQL-callable functions taking an OID or a name. The name variants resolve to an OID and then
// share the calculation of the OID variants. Directory walks tolerate files that vanish meanwhile,
// while relation sizes are taken with the relation open under AccessShareLock. The results are
// therefore a reading over time, not a snapshot. Paths are built in stack buffers of MAXPATH
// bytes.
constexpr int MAXPATH = 1024;

/* stat() of a file a directory listing named; false when it is gone by now
 * (a relation dropped or rewritten while its directory is summed, or a
 * link to nothing), which counts as a file of no size. */
bool stat_listed_file(const char *path, struct stat *st)
{
    if (stat(path, st) == 0)
        return true;
    // errno is still the one set by stat here; anything but a missing file, such as a permission
    // failure, aborts the whole calculation.
    if (errno == ENOENT)
        return false;
    ereport(ERROR, (errcode_for_file_access(), errmsg("could not stat file \"%s\": %m", path)));
    return false;
}

/* Sum of the sizes of a directory's entries (not recursive); 0 when the
 * directory cannot be opened. */
int64 db_dir_size(const char *path)
{
    DIR *dirdesc = AllocateDir(path);
    if (dirdesc == nullptr)
        return 0;
    int64 dirsize = 0;
    char filename[MAXPATH];
    struct dirent *direntry;
    while ((direntry = ReadDir(dirdesc, path)) != nullptr) {
        // The listing includes the directory itself and its parent, whose own sizes do not belong
        // in the sum.
        if (strcmp(direntry->d_name, ".") == 0 || strcmp(direntry->d_name, "..") == 0)
            continue;
        snprintf_path(filename, MAXPATH, "%s/%s", path, direntry->d_name);
        struct stat fst;
        if (stat_listed_file(filename, &fst))
            dirsize += fst.st_size;
    }
    FreeDir(dirdesc);
    return dirsize;
}

// Unlike db_dir_size, which takes an unopenable directory as size 0, this raises an error, so
// callers can use the result without a null test.
DIR *open_tablespace_dir(const char *dirpath)
{
    DIR *dirdesc = AllocateDir(dirpath);
    if (dirdesc == nullptr)
        ereport(ERROR, (errcode_for_file_access(),
                        errmsg("could not open tablespace directory \"%s\": %m", dirpath)));
    return dirdesc;
}

// Sums base/<dbOid> and then <dbOid> under each entry of zq_tblspc. A tablespace this database
// does not use has no such subdirectory, and db_dir_size then adds 0.
int64 calculate_database_size(Oid dbOid)
{
    char pathname[MAXPATH];
    snprintf_path(pathname, MAXPATH, "%s/base/%u", DataDir, dbOid);
    int64 totalsize = db_dir_size(pathname);

    char dirpath[MAXPATH];
    snprintf_path(dirpath, MAXPATH, "%s/zq_tblspc", DataDir);
    DIR *dirdesc = open_tablespace_dir(dirpath);
    struct dirent *direntry;
    while ((direntry = ReadDir(dirdesc, dirpath)) != nullptr) {
        if (strcmp(direntry->d_name, ".") == 0 || strcmp(direntry->d_name, "..") == 0)
            continue;
        // The entry name is used as the path component as listed; pathname can be reused because
        // the base directory is already summed.
        snprintf_path(pathname, MAXPATH, "%s/zq_tblspc/%s/%u", DataDir, direntry->d_name, dbOid);
        totalsize += db_dir_size(pathname);
    }
    FreeDir(dirdesc);

    /* Every database has files in its default tablespace. */
    if (totalsize == 0)
        ereport(ERROR, (errcode(ERRCODE_INTERNAL_ERROR), errmsg("database with OID %u does not exist", dbOid)));
    return totalsize;
}

// The two built-in tablespaces live in base and global directly under DataDir; others are reached
// through zq_tblspc by OID.
int64 calculate_tablespace_size(Oid tblspcOid)
{
    char tblspcPath[MAXPATH];
    if (tblspcOid == DEFAULTTABLESPACE_OID)
        snprintf_path(tblspcPath, MAXPATH, "%s/base", DataDir);
    else if (tblspcOid == GLOBALTABLESPACE_OID)
        snprintf_path(tblspcPath, MAXPATH, "%s/global", DataDir);
    else
        snprintf_path(tblspcPath, MAXPATH, "%s/zq_tblspc/%u", DataDir, tblspcOid);

    DIR *dirdesc = open_tablespace_dir(tblspcPath);
    int64 totalsize = 0;
    char pathname[MAXPATH];
    struct dirent *direntry;
    while ((direntry = ReadDir(dirdesc, tblspcPath)) != nullptr) {
        if (strcmp(direntry->d_name, ".") == 0 || strcmp(direntry->d_name, "..") == 0)
            continue;
        snprintf_path(pathname, MAXPATH, "%s/%s", tblspcPath, direntry->d_name);
        struct stat fst;
        // An entry that vanished leaves fst unfilled, so it must be skipped before st_mode is
        // read.
        if (!stat_listed_file(pathname, &fst))
            continue;
        if (S_ISDIR(fst.st_mode))
            totalsize += db_dir_size(pathname);
        // Reached for directories too: a subdirectory counts its own st_size besides its contents.
        // One of 4096 bytes holding a single 8192-byte file adds 12288.
        totalsize += fst.st_size;
    }
    FreeDir(dirdesc);
    return totalsize;
}

/* The main files of a relation: every segment until one is missing. */
int64 calculate_relation_size(const RelFileNode &rfn)
{
    char dirpath[MAXPATH];
    // Shared relations sit directly in global, so that path has no database component; the other
    // two need dbNode.
    if (rfn.spcNode == DEFAULTTABLESPACE_OID)
        snprintf_path(dirpath, MAXPATH, "%s/base/%u", DataDir, rfn.dbNode);
    else if (rfn.spcNode == GLOBALTABLESPACE_OID)
        snprintf_path(dirpath, MAXPATH, "%s/global", DataDir);
    else
        snprintf_path(dirpath, MAXPATH, "%s/zq_tblspc/%u/%u", DataDir, rfn.spcNode, rfn.dbNode);

    int64 totalsize = 0;
    char pathname[MAXPATH];
    // Segment 0 has no suffix, so relNode 16384 is probed as 16384, 16384.1, 16384.2 and so on.
    // With no file at all the result is 0.
    for (unsigned int segcount = 0;; segcount++) {
        if (segcount == 0)
            snprintf_path(pathname, MAXPATH, "%s/%u", dirpath, rfn.relNode);
        else
            snprintf_path(pathname, MAXPATH, "%s/%u.%u", dirpath, rfn.relNode, segcount);
        struct stat fst;
        if (stat(pathname, &fst) < 0) {
            // A missing segment is the normal end of the loop, so segments beyond a gap are not
            // counted. Other failures raise an error rather than return a short total.
            if (errno == ENOENT)
                break;
            ereport(ERROR, (errcode_for_file_access(), errmsg("could not stat file \"%s\": %m", pathname)));
        }
        totalsize += fst.st_size;
    }
    return totalsize;
}

// Opening the relation gives its file location in rel->node, and the lock is held until the files
// have been measured. Indexes go through here too.
int64 relation_size_by_oid(Oid relOid)
{
    Relation rel = relation_open(relOid, AccessShareLock);
    int64 size = calculate_relation_size(rel->node);
    relation_close(rel, AccessShareLock);
    return size;
}

/* The relation, its indexes and its TOAST table with the TOAST index. */
int64 calculate_total_relation_size(Oid relOid)
{
    Relation heapRel = relation_open(relOid, AccessShareLock);
    int64 size = calculate_relation_size(heapRel->node);
    List *indexoidlist = RelationGetIndexList(heapRel);
    ListCell *cell;
    foreach (cell, indexoidlist)
        size += relation_size_by_oid(lfirst_oid(cell));
    list_free(indexoidlist);
    // Read while the relation is still open, since classRow belongs to the relation entry and
    // should not be touched after relation_close.
    Oid toastrelid = heapRel->classRow->reltoastrelid;
    relation_close(heapRel, AccessShareLock);
    // The recursion measures the TOAST table as a relation of its own, which brings in its index;
    // it stops at a relation whose reltoastrelid is invalid.
    if (OidIsValid(toastrelid))
        size += calculate_total_relation_size(toastrelid);
    return size;
}

// Splits the text into its name parts before the lookup, so a schema-qualified name works as well
// as a plain one.
Oid relation_name_to_oid(Datum relname)
{
    List *names = textToQualifiedNameList(reinterpret_cast<text *>(DatumGetPointer(relname)));
    return RangeVarGetRelid(makeRangeVarFromNameList(names), false);
}

char *name_arg(Datum d)
{
    return NameStr(*DatumGetName(d));
}

} // namespace

Datum zq_database_size_oid(ZQ_FUNCTION_ARGS)
{
    ZQ_RETURN_INT64(calculate_database_size(ZQ_GETARG_OID(0)));
}

Datum zq_database_size_name(ZQ_FUNCTION_ARGS)
{
    const char *dbName = name_arg(ZQ_GETARG_DATUM(0));
    Oid dbOid = get_database_oid(dbName);
    // Checked here so that the message can show the name the user gave; calculate_database_size
    // could only report an OID.
    if (!OidIsValid(dbOid))
        ereport(ERROR, (errcode(ERRCODE_UNDEFINED_DATABASE), errmsg("database \"%s\" does not exist", dbName)));
    ZQ_RETURN_INT64(calculate_database_size(dbOid));
}

Datum zq_tablespace_size_oid(ZQ_FUNCTION_ARGS)
{
    ZQ_RETURN_INT64(calculate_tablespace_size(ZQ_GETARG_OID(0)));
}

Datum zq_tablespace_size_name(ZQ_FUNCTION_ARGS)
{
    const char *tblspcName = name_arg(ZQ_GETARG_DATUM(0));
    Oid tblspcOid = get_tablespace_oid(tblspcName);
    if (!OidIsValid(tblspcOid))
        ereport(ERROR, (errcode(ERRCODE_UNDEFINED_OBJECT),
                        errmsg("tablespace \"%s\" does not exist", tblspcName)));
    ZQ_RETURN_INT64(calculate_tablespace_size(tblspcOid));
}

Datum zq_relation_size_oid(ZQ_FUNCTION_ARGS)
{
    ZQ_RETURN_INT64(relation_size_by_oid(ZQ_GETARG_OID(0)));
}

Datum zq_relation_size_name(ZQ_FUNCTION_ARGS)
{
    ZQ_RETURN_INT64(relation_size_by_oid(relation_name_to_oid(ZQ_GETARG_DATUM(0))));
}

Datum zq_total_relation_size_oid(ZQ_FUNCTION_ARGS)
{
    ZQ_RETURN_INT64(calculate_total_relation_size(ZQ_GETARG_OID(0)));
}

Datum zq_total_relation_size_name(ZQ_FUNCTION_ARGS)
{
    ZQ_RETURN_INT64(calculate_total_relation_size(relation_name_to_oid(ZQ_GETARG_DATUM(0))));
}

/* Bytes below 10240, then the largest unit that keeps the number below
 * 10240, rounded half up (without overflow near the int64 maximum). */
Datum zq_size_pretty(ZQ_FUNCTION_ARGS)
{
    int64 size = ZQ_GETARG_INT64(0);
    char buf[64];
    int64 limit = 10 * 1024;
    int64 mult = 1;
    static const char *const units[] = {"bytes", "kB", "MB", "GB", "TB"};
    // Negative sizes also take this branch and print as plain bytes; 10239 stays "10239 bytes",
    // while 10240 becomes "10 kB".
    if (size < limit) {
        snprintf(buf, sizeof(buf), "%lld bytes", (long long)size);
    } else {
        int unit = 1;
        mult = 1024;
        // The unit test stops at TB, the last entry of units, which also bounds limit * mult at 10
        // * 1024^4, well within int64.
        while (unit < 4 && size >= limit * mult) {
            mult *= 1024;
            unit++;
        }
        // Rounding looks at the remainder instead of adding half a unit to size, which could
        // overflow. 10752 is 10 * 1024 + 512, and 512 reaches mult / 2, so it prints "11 kB";
        // 10751 prints "10 kB".
        snprintf(buf, sizeof(buf), "%lld %s", (long long)(size / mult + (size % mult >= mult / 2 ? 1 : 0)), units[unit]);
    }
    ZQ_RETURN_TEXT_P(text_from_bytes(buf, (int)strlen(buf)));
}
