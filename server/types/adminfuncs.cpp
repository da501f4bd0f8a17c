/*
 * Small administration functions: cancelling another server process,
 * re-reading the configuration, rotating the server log, the databases of
 * a tablespace, the current database's name, null tests, and the lock
 * status snapshot.
 *
 * A signal goes only to a process the server knows as one of its own
 * backends (IsBackendPid), so a superuser cannot use these functions to
 * signal arbitrary processes of the server account.
 */
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dirent.h>

#include "server/access/common/heaptuple.h"
#include "server/access/common/tupdesc.h"
#include "server/access/heap/heapam.h"
#include "server/catalog/namespace.h"
#include "server/catalog/catalog_oids.h"
#include "server/commands/dbcommands.h"
#include "server/executor/tuptable.h"
#include "server/foundation/elog.h"
#include "server/foundation/fmgr.h"
#include "server/foundation/fmgrprotos.h"
#include "server/executor/funcapi.h"
#include "server/foundation/memutils.h"
#include "server/foundation/miscadmin.h"
#include "server/foundation/pathfmt.h"
#include "server/foundation/ps_status.h"
#include "server/nodes/value.h"
#include "server/parser/parse_relation.h"
#include "server/process/syslogger.h"
#include "server/storage/file/fd.h"
#include "server/storage/ipc.h"
#include "server/storage/lmgr/lock.h"
#include "server/storage/proc.h"
#include "server/storage/procarray.h"
#include "server/types/name.h"
#include "server/types/varlena.h"

namespace adminfuncs
{

// Refusals come in two strengths: a caller who is not superuser gets an ERROR, which ends the
// statement, while an unknown pid or a failed kill() gives a WARNING and false, so a query that
// signals several pids goes on to the next. The pid check has to stay ahead of kill(), which takes
// zero and negative pids as process groups.
bool zq_signal_backend(int pid, int sig)
{
    if (!superuser())
        ereport(ERROR, (errcode(ERRCODE_INSUFFICIENT_PRIVILEGE),
                        errmsg("must be superuser to signal other server processes")));
    if (!IsBackendPid(pid)) {
        ereport(WARNING, (errmsg("PID %d is not a ZequantoDB server process", pid)));
        return false;
    }
    // The process can exit after the pid check, so kill() can still fail here. True means the
    // signal was sent, not that the process has acted on it.
    if (kill(pid, sig) != 0) {
        ereport(WARNING, (errmsg("could not send signal to process %d: %m", pid)));
        return false;
    }
    return true;
}

// Lives across the calls of one zq_tablespace_databases scan. The open directory stream holds the
// read position, so each call resumes after the entry the previous one returned.
struct TablespaceScan {
    char *location;
    DIR *dirdesc;
};

/* True when the directory holds an entry besides "." and "..". */
bool directory_has_entries(const char *path)
{
    DIR *dir = AllocateDir(path);
    // A path that cannot be opened as a directory, such as a plain file with a numeric name,
    // counts as having no entries, so the caller skips it.
    if (dir == nullptr)
        return false;
    bool found = false;
    struct dirent *de;
    while (!found && (de = ReadDir(dir, path)) != nullptr)
        found = strcmp(de->d_name, ".") != 0 && strcmp(de->d_name, "..") != 0;
    FreeDir(dir);
    return found;
}

/* The first-call state of zq_tablespace_databases; null dirdesc: no rows. */
TablespaceScan *begin_tablespace_scan(Oid tablespaceOid)
{
    // Zeroed memory makes dirdesc null from the start, which is what the early return for the
    // global tablespace relies on.
    auto *fctx = static_cast<TablespaceScan *>(palloc0(sizeof(TablespaceScan)));
    if (tablespaceOid == GLOBALTABLESPACE_OID) {
        ereport(WARNING, (errmsg("global tablespace never has databases")));
        return fctx;
    }
    // The longest result is "zq_tblspc/" with a ten-digit OID, 20 characters and a NUL, well
    // within 64 bytes.
    char *location = static_cast<char *>(palloc(64));
    if (tablespaceOid == DEFAULTTABLESPACE_OID)
        strcpy(location, "base");
    else
        snprintf_path(location, 64, "zq_tblspc/%u", tablespaceOid);
    fctx->location = location;
    fctx->dirdesc = AllocateDir(location);
    if (fctx->dirdesc == nullptr) {
        // A directory that does not exist is taken as a wrong OID: a warning, and the null dirdesc
        // then yields an empty result. Other failures, such as missing permission, are errors.
        if (errno != ENOENT)
            ereport(ERROR, (errcode_for_file_access(),
                            errmsg("could not open directory \"%s\": %m", location)));
        ereport(WARNING, (errmsg("%u is not a tablespace OID", tablespaceOid)));
    }
    return fctx;
}


/* Whether no row of the relation and column named by a qualified name
 * ("relation.column", the relation optionally schema-qualified) holds the
 * 4-byte value; rows are read under SnapshotNow. */
bool value_not_in_column(Datum value, text *qualified)
{
    List *names = textToQualifiedNameList(qualified);
    if (list_length(names) < 2)
        ereport(ERROR, (errcode(ERRCODE_INVALID_NAME), errmsg("invalid name syntax"),
                        errhint("Must provide \"relationname.columnname\".")));
    // The last name is the column and the rest name the relation: "s.t.c" gives column "c" and
    // relation "s.t". The column has to be taken before the list is cut.
    char *attribute = strVal(llast(names));
    names = list_truncate(names, list_length(names) - 1);
    Relation relation = heap_openrv(makeRangeVarFromNameList(names), AccessShareLock);
    int attnum = attnameAttNum(relation, attribute, true);
    // Stays true when the relation is empty or the column holds only nulls; the first equal value
    // turns it false and ends the scan.
    bool notin = true;
    HeapScanDescriptor scan = heap_beginscan(relation, SnapshotNow, 0, nullptr);
    HeapTuple tuple;
    while (notin && (tuple = heap_getnext(scan, ForwardScanDirection)) != nullptr) {
        bool isnull;
        Datum stored = heap_getattr(tuple, attnum, RelationGetDescr(relation), &isnull);
        // A stored null counts as different from the value, unlike SQL's NOT IN, where it would
        // make the answer null.
        notin = isnull || DatumGetInt32(stored) != DatumGetInt32(value);
    }
    heap_endscan(scan);
    heap_close(relation, AccessShareLock);
    return notin;
}

} // namespace adminfuncs

using namespace adminfuncs;

Datum zq_cancel_backend(ZQ_FUNCTION_ARGS)
{
    ZQ_RETURN_BOOL(zq_signal_backend(ZQ_GETARG_INT32(0), SIGINT));
}

Datum zq_reload_conf(ZQ_FUNCTION_ARGS)
{
    (void)fcinfo;
    if (!superuser())
        ereport(ERROR, (errcode(ERRCODE_INSUFFICIENT_PRIVILEGE),
                        errmsg("must be superuser to signal the zequhub")));
    // True reports only that SIGHUP was delivered to that process; the configuration is re-read
    // later, outside this call.
    if (kill(ZequhubPid, SIGHUP) != 0) {
        ereport(WARNING, (errmsg("failed to send signal to zequhub: %m")));
        ZQ_RETURN_BOOL(false);
    }
    ZQ_RETURN_BOOL(true);
}

Datum zq_rotate_logfile(ZQ_FUNCTION_ARGS)
{
    (void)fcinfo;
    if (!superuser())
        ereport(ERROR, (errcode(ERRCODE_INSUFFICIENT_PRIVILEGE),
                        errmsg("must be superuser to rotate log files")));
    if (!Redirect_stderr) {
        ereport(WARNING, (errmsg("rotation not possible because log redirection not active")));
        ZQ_RETURN_BOOL(false);
    }
    SendZequhubSignal(ZHSIGNAL_ROTATE_LOGFILE);
    ZQ_RETURN_BOOL(true);
}

// Returns one database OID per call, marked ExprMultipleResult, and ends with a null marked
// ExprEndResult. The caller must supply a SetResultInfo in resultinfo, since isDone is written
// through it on every path.
Datum zq_tablespace_databases(ZQ_FUNCTION_ARGS)
{
    // An empty fn_extra marks the first call of a scan; init_MultiFuncCall sets up the context
    // that later calls find again through per_MultiFuncCall.
    if (fcinfo->flinfo->fn_extra == nullptr) {
        MultiFuncCallContext *funcctx = init_MultiFuncCall(fcinfo);
        // The scan state and its location string must outlive this call, so they are allocated in
        // the multi-call context instead of the caller's current one.
        MemoryContext oldcontext = MemoryContextSwitchTo(funcctx->multi_call_memory_ctx);
        funcctx->user_fctx = begin_tablespace_scan(ZQ_GETARG_OID(0));
        MemoryContextSwitchTo(oldcontext);
    }
    MultiFuncCallContext *funcctx = per_MultiFuncCall(fcinfo);
    auto *fctx = static_cast<TablespaceScan *>(funcctx->user_fctx);
    auto *rsi = reinterpret_cast<SetResultInfo *>(fcinfo->resultinfo);
    if (fctx->dirdesc != nullptr) {
        struct dirent *de;
        while ((de = ReadDir(fctx->dirdesc, fctx->location)) != nullptr) {
            char *endp;
            // For "16384" endp stops past the digits and the OID is 16384; for a name with no
            // leading number strtoul leaves endp at the start, and the entry is skipped.
            Oid datOid = (Oid)strtoul(de->d_name, &endp, 10);
            if (endp == de->d_name)
                continue; /* not a number: ".", ".." and strays */
            char subdir[1024];
            snprintf_path(subdir, sizeof(subdir), "%s/%s", fctx->location, de->d_name);
            if (!directory_has_entries(subdir))
                continue; /* an empty database directory */
            funcctx->call_cntr++;
            rsi->isDone = ExprMultipleResult;
            return ObjectIdGetDatum(datOid);
        }
        // Reached only once the directory is read to its end; until then the stream stays open
        // between calls.
        FreeDir(fctx->dirdesc);
    }
    end_MultiFuncCall(fcinfo, funcctx);
    rsi->isDone = ExprEndResult;
    ZQ_RETURN_NULL();
}

Datum current_database(ZQ_FUNCTION_ARGS)
{
    (void)fcinfo;
    // A name is a fixed NAMEDATALEN bytes, so the whole buffer is allocated and zeroed, however
    // short the database name is.
    auto *db = static_cast<Name>(palloc0(NAMEDATALEN));
    namestrcpy(db, get_database_name(MyDatabaseId));
    ZQ_RETURN_NAME(db);
}

// Depends on being called with null arguments, so it must not be declared strict: a strict
// function is skipped when its argument is null. The same holds for nonnullvalue.
Datum nullvalue(ZQ_FUNCTION_ARGS)
{
    ZQ_RETURN_BOOL(ZQ_ARGISNULL(0));
}

Datum nonnullvalue(ZQ_FUNCTION_ARGS)
{
    ZQ_RETURN_BOOL(!ZQ_ARGISNULL(0));
}

Datum zq_backend_pid(ZQ_FUNCTION_ARGS)
{
    (void)fcinfo;
    ZQ_RETURN_INT32(MyProcPid);
}

Datum int4notin(ZQ_FUNCTION_ARGS)
{
    ZQ_RETURN_BOOL(value_not_in_column(ZQ_GETARG_DATUM(0), ZQ_GETARG_TEXT_P(1)));
}

// InvalidOid gives false without opening the relation. Other OIDs share the int4 comparison, which
// works because equality of four bytes does not depend on sign: 4294967295 is read as -1 on both
// sides.
Datum oidnotin(ZQ_FUNCTION_ARGS)
{
    if (ZQ_GETARG_OID(0) == InvalidOid)
        ZQ_RETURN_BOOL(false);
    ZQ_RETURN_BOOL(value_not_in_column(ZQ_GETARG_DATUM(0), ZQ_GETARG_TEXT_P(1)));
}

