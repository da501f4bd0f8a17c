/*
 * Process and database initialisation (see postinit.h).
 *
 * The order matters: shared memory before the process record, the process
 * record and the invalidation queue slot before any catalog access, the
 * relation cache's first phase before the catalog caches, the second phase
 * (critical indexes) inside a transaction, the third (init file) last.
 */
#include "server/foundation/postinit.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unistd.h>

#include "server/catalog/catalog.h"
#include "server/catalog/namespace.h"
#include "server/catalog/relcache.h"
#include "server/catalog/syscache.h"
#include "server/foundation/datadir.h"
#include "server/foundation/elog.h"
#include "server/foundation/mbutils.h"
#include "server/foundation/miscadmin.h"
#include "server/foundation/portal.h"
#include "server/foundation/ps_status.h"
#include "server/storage/buffer/bufmgr.h"
#include "server/storage/file/fd.h"
#include "server/storage/ipc.h"
#include "server/storage/ipci.h"
#include "server/storage/lmgr/lock.h"
#include "server/storage/proc.h"
#include "server/storage/sinval.h"
#include "server/storage/smgr/smgr.h"
#include "server/transam/xact.h"
#include "server/transam/xlog.h"
#include "server/types/acl.h"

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
 * lines of the quoted name, the OID, the tablespace and two transaction
 * ids. */
bool FindMyDatabase(const char *name, Oid *db_id, Oid *db_tablespace)
{
    const char *filename = "global/zq_database";
    FILE *db_file = AllocateFile(filename, "r");
    if (db_file == nullptr)
        ereport(FATAL,
                (errcode_for_file_access(), errmsg("could not open file \"%s\": %m", filename)));
    char line[256];
    bool found = false;
    while (!found && fgets(line, sizeof(line), db_file) != nullptr) {
        char thisname[NAMEDATALEN];
        unsigned int oid, spc, frozen, vacuum;
        if (sscanf(line, "\"%63[^\"]\" %u %u %u %u", thisname, &oid, &spc, &frozen, &vacuum) != 5)
            ereport(FATAL, (errmsg("bad data in flat zq_database file")));
        if (strcmp(thisname, name) == 0) {
            *db_id = oid;
            *db_tablespace = spc;
            found = true;
        }
    }
    FreeFile(db_file);
    return found;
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
    RelationCacheInitializePhase2();
    RelationCacheInitializePhase3();
    /* Who the session acts as: stand-alone processes (and processes
     * without a client, given no role) run as the bootstrap superuser,
     * backends of the supervisor as the role that logged in. */
    if (bootstrap || !IsUnderZequhub || username == nullptr)
        InitializeSessionUserIdStandalone();
    else
        InitializeSessionUserId(username);
    initialize_acl();
    InitializeSearchPath();
    InitializeClientEncoding();
    if (!bootstrap)
        CommitTransactionCommand();
    return superuser();
}
