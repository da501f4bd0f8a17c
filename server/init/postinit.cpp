/*
 * Process and database initialisation (see postinit.h).
 *
 * The order matters: shared memory before the process record, the process
 * record and the invalidation queue slot before any catalog access, the
 * relation cache's first phase before the catalog caches, the second phase
 * (critical indexes) inside a transaction, the third (init file) last.
 */
#include "server/init/postinit.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unistd.h>

#include "port/path.h"
#include "server/access/common/scankey.h"
#include "server/access/heap/heapam.h"
#include "server/access/index/genam.h"
#include "server/catalog/catalog.h"
#include "server/catalog/catalog_oids.h"
#include "server/catalog/catalog_structs.h"
#include "server/catalog/namespace.h"
#include "server/catalog/relcache.h"
#include "server/catalog/syscache.h"
#include "server/foundation/datadir.h"
#include "server/foundation/elog.h"
#include "server/foundation/fmgr.h"
#include "server/foundation/guc.h"
#include "server/foundation/mbutils.h"
#include "server/foundation/miscadmin.h"
#include "server/process/portal.h"
#include "server/foundation/ps_status.h"
#include "server/process/hba.h"
#include "server/process/autovacuum.h"
#include "server/process/zqstat.h"
#include "server/storage/buffer/bufmgr.h"
#include "server/storage/file/fd.h"
#include "server/storage/ipc.h"
#include "server/storage/ipci.h"
#include "server/storage/lmgr/lock.h"
#include "server/storage/proc.h"
#include "server/storage/procarray.h"
#include "server/storage/sinval.h"
#include "server/storage/smgr/smgr.h"
#include "server/transam/snapshot.h"
#include "server/transam/xact.h"
#include "server/transam/xlog.h"
#include "server/types/acl.h"
#include "server/types/array.h"
#include "server/types/name.h"

namespace
{

/* The template database every new cluster starts with. */
constexpr Oid kTemplateDatabase = 1;
constexpr Oid kDefaultTablespace = 1663;

/* At shared-memory exit: leave any transaction and drop the user locks. */
void ShutdownZequanto(int, Datum)
{
    AbortOutOfAnyTransaction();
    LockReleaseAll(USER_LOCKMETHOD, true);
}

/* The database's OID and tablespace from the flat file of databases:
 * lines of the quoted name (quotes doubled inside), the OID, the
 * tablespace and two transaction ids, read as the supervisor reads them. */
bool FindMyDatabase(const char *name, Oid *db_id, Oid *db_tablespace)
{
    const char *filename = "global/zq_database";
    FILE *db_file = AllocateFile(filename, "r");
    if (db_file == nullptr)
        ereport(FATAL,
                (errcode_for_file_access(), errmsg("could not open file \"%s\": %m", filename)));
    bool found = false;
    char thisname[NAMEDATALEN];
    Oid oid, spc;
    TransactionId frozen, vacuum;
    while (!found && read_zq_database_line(db_file, thisname, &oid, &spc, &frozen, &vacuum)) {
        if (strcmp(thisname, name) == 0) {
            *db_id = oid;
            *db_tablespace = spc;
            found = true;
        }
    }
    FreeFile(db_file);
    return found;
}

/* Whether zq_authid holds any role (a stand-alone backend warns when it
 * does not). */
bool ThereIsAtLeastOneRole(void)
{
    constexpr Oid kAuthIdRelation = 1260;
    Relation authidRel = heap_open(kAuthIdRelation, AccessExclusiveLock);
    HeapScanDescriptor scan = heap_beginscan(authidRel, SnapshotNow, 0, nullptr);
    bool result = heap_getnext(scan, ForwardScanDirection) != nullptr;
    heap_endscan(scan);
    heap_close(authidRel, AccessExclusiveLock);
    return result;
}

/* The flat file may be stale: the database is looked up again in
 * zq_database, inside the start-up transaction, and its encoding taken
 * from the row. */
void ReverifyMyDatabase(const char *name, bool am_superuser, bool am_autovacuum)
{
    constexpr Oid kDatabaseRelation = 1262;
    constexpr Oid kDatabaseNameIndex = 2671;
    constexpr RegProcedure kNameEqual = 62;
    constexpr StrategyNumber kEqualStrategy = 3;

    Relation pgdbrel = heap_open(kDatabaseRelation, RowShareLock);
    ScanKeyData key;
    ScanKeyInit(&key, 1, kEqualStrategy, kNameEqual, CStringGetDatum(name));
    CatalogScanDescriptor pgdbscan =
        systable_beginscan(pgdbrel, kDatabaseNameIndex, true, SnapshotNow, 1, &key);
    HeapTuple tup = systable_getnext(pgdbscan);
    if (!HeapTupleIsValid(tup) || HeapTupleGetOid(tup) != MyDatabaseId) {
        systable_endscan(pgdbscan);
        heap_close(pgdbrel, RowShareLock);
        DropBuffers(MyDatabaseId);
        ereport(FATAL, (errcode(ERRCODE_UNDEFINED_DATABASE),
                        errmsg("database \"%s\", OID %u, has disappeared from zq_database", name,
                               MyDatabaseId)));
    }
    auto *dbform = reinterpret_cast<Form_zq_database>(GETSTRUCT(tup));
    /* Autovacuum must reach templates and databases closed to clients. */
    if (IsUnderZequhub && !am_autovacuum) {
        if (!dbform->datallowconn)
            ereport(FATAL,
                    (errcode(ERRCODE_OBJECT_NOT_IN_PREREQUISITE_STATE),
                     errmsg("database \"%s\" is not currently accepting connections", name)));
        if (dbform->datconnlimit >= 0 && !am_superuser &&
            CountDBBackends(MyDatabaseId) > dbform->datconnlimit)
            ereport(FATAL, (errcode(ERRCODE_TOO_MANY_CONNECTIONS),
                            errmsg("too many connections for database \"%s\"", name)));
    }
    SetDatabaseEncoding(dbform->encoding);
    SetConfigOption("server_encoding", GetDatabaseEncodingName(), GUC_INTERNAL, GUC_S_OVERRIDE);
    SetConfigOption("client_encoding", GetDatabaseEncodingName(), GUC_BACKEND, GUC_S_DEFAULT);
    /* The database's own settings (ALTER DATABASE ... SET); a role's
     * settings, applied at a higher source, win over them. */
    if (IsUnderZequhub) {
        bool isnull;
        Datum config = heap_getattr(tup, Anum_zq_database_datconfig, RelationGetDescr(pgdbrel),
                                    &isnull);
        if (!isnull)
            ProcessGUCArray(DatumGetArrayValueP(config), GUC_S_DATABASE);
    }
    systable_endscan(pgdbscan);
    heap_close(pgdbrel, RowShareLock);
}

} // namespace

void BaseInit(void)
{
    /* A process under the supervisor inherited the shared memory. */
    if (!IsUnderZequhub)
        CreateSharedMemoryAndSemaphores(true, 0);
    DebugFileOpen();
    InitFileAccess();
    smgrinit();
    InitBufferPoolAccess();
}

bool InitZequanto(const char *dbname, const char *username)
{
    bool bootstrap = IsBootstrapProcessingMode();
    bool am_autovacuum = IsAutoVacuumProcess();
    if (bootstrap) {
        MyDatabaseId = kTemplateDatabase;
        MyDatabaseTableSpace = kDefaultTablespace;
    } else if (!FindMyDatabase(dbname, &MyDatabaseId, &MyDatabaseTableSpace)) {
        ereport(FATAL, (errcode(ERRCODE_UNDEFINED_DATABASE),
                        errmsg("database \"%s\" does not exist", dbname)));
    }
    char *fullpath = GetDatabasePath(MyDatabaseId, MyDatabaseTableSpace);
    if (!bootstrap) {
        if (access(fullpath, F_OK) == -1) {
            if (errno == ENOENT)
                ereport(FATAL,
                        (errcode(ERRCODE_UNDEFINED_DATABASE),
                         errmsg("database \"%s\" does not exist", dbname),
                         errdetail("The database subdirectory \"%s\" is missing.", fullpath)));
            ereport(FATAL, (errcode_for_file_access(),
                            errmsg("could not access directory \"%s\": %m", fullpath)));
        }
        ValidateZqVersion(fullpath);
    }
    SetDatabasePath(fullpath);

    InitProcess();
    MyBackendId = InvalidBackendId;
    InitBackendSharedInvalidationState();
    if (MyBackendId > MaxBackends || MyBackendId <= 0)
        elog(FATAL, "bad backend id: %d", MyBackendId);
    InitBufferPoolBackend();
    if (!bootstrap)
        InitXLOGAccess();

    RelationCacheInitialize();
    InitCatalogCache();
    EnablePortalManager();
    on_shmem_exit(ShutdownZequanto, 0);

    if (!bootstrap)
        StartTransactionCommand();
    /* Without usable catalog indexes (-P) there are no critical index
     * records to build and no init file to write. */
    bool useIndexes = !IsIgnoringSystemIndexes();
    if (useIndexes)
        RelationCacheInitializePhase2();

    /* Who the session acts as: stand-alone processes, autovacuum (and
     * other processes without a client, given no role) run as the
     * bootstrap superuser, backends of the supervisor as the role that
     * logged in.  Whether it is a superuser is asked here, inside the
     * start-up transaction: the answer may need the role catalog. */
    if (bootstrap || am_autovacuum || !IsUnderZequhub || username == nullptr) {
        InitializeSessionUserIdStandalone();
        if (!bootstrap && !am_autovacuum && !ThereIsAtLeastOneRole())
            ereport(
                WARNING,
                (errcode(ERRCODE_UNDEFINED_OBJECT),
                 errmsg("no roles are defined in this database system"),
                 username != nullptr
                     ? errhint("You should immediately run CREATE USER \"%s\" NEWROLE;.", username)
                     : 0));
    } else
        InitializeSessionUserId(username);
    initialize_acl();
    bool am_superuser = bootstrap || am_autovacuum || superuser();
    if (!bootstrap)
        ReverifyMyDatabase(dbname, am_superuser, am_autovacuum);
    if (useIndexes)
        RelationCacheInitializePhase3();

    if (!am_superuser && ReservedBackends > 0 && !HaveNFreeProcs(ReservedBackends))
        ereport(FATAL, (errcode(ERRCODE_TOO_MANY_CONNECTIONS),
                        errmsg("connection limit exceeded for non-superusers")));
    InitializeSearchPath();
    InitializeClientEncoding();
    if (IsUnderZequhub)
        zqstat_bestart();
    if (!bootstrap)
        CommitTransactionCommand();
    return am_superuser;
}

void process_preload_libraries(char *preload_libraries_string)
{
    if (preload_libraries_string == nullptr)
        return;
    char *rawstring = pstrdup(preload_libraries_string);
    List *elemlist;
    if (!SplitIdentifierString(rawstring, ',', &elemlist)) {
        pfree(rawstring);
        list_free(elemlist);
        ereport(LOG, (errcode(ERRCODE_SYNTAX_ERROR),
                      errmsg("invalid list syntax for parameter \"preload_libraries\"")));
        return;
    }
    ListCell *l;
    foreach (l, elemlist) {
        char *filename = pstrdup(static_cast<char *>(lfirst(l)));
        /* "file:function" names an initialisation function. */
        char *funcname = strchr(filename, ':');
        if (funcname != nullptr)
            *funcname++ = '\0';
        canonicalize_path(filename);
        ZQFunction initfunc = load_external_function(filename, funcname, true, nullptr);
        if (initfunc != nullptr)
            reinterpret_cast<void (*)(void)>(initfunc)();
        if (funcname != nullptr)
            ereport(LOG, (errmsg("preloaded library \"%s\" with initialization function \"%s\"",
                                 filename, funcname)));
        else
            ereport(LOG, (errmsg("preloaded library \"%s\"", filename)));
        pfree(filename);
    }
    pfree(rawstring);
    list_free(elemlist);
}
