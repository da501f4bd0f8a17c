/*
 * The autovacuum daemon.
 *
 * The supervisor forks an autovacuum process at most once per
 * autovacuum_naptime, counted from the end of the previous run (and from
 * the start of the last attempt, so that a failing fork is not retried in
 * a loop).  The process reads the flat file of databases and the
 * statistics file (once, every database), picks one database, reports to
 * the collector that it works on it (so that the next run prefers
 * another), connects to it as the bootstrap superuser, and either vacuums
 * the whole database (its transaction ids near wrap-around) or vacuums and
 * analyses the tables whose dead or changed rows passed their thresholds.
 * Then it exits.
 *
 * Any ERROR is logged and ends the process with status 0; the supervisor
 * counts only a death by signal or another status as a crash.  What must
 * outlive the transactions that VACUUM commits (the work list) lives in
 * the "Autovacuum context".  Signal handlers are the backend's: they only
 * raise flags.
 */
#include "server/process/autovacuum.h"

#include <csignal>
#include <cstring>
#include <ctime>
#include <unistd.h>

#include "server/access/btree/nbtree.h"
#include "server/access/common/heaptuple.h"
#include "server/access/heap/heapam.h"
#include "server/access/index/genam.h"
#include "server/catalog/catalog_oids.h"
#include "server/catalog/namespace.h"
#include "server/catalog/relcache.h"
#include "server/catalog/syscache.h"
#include "server/commands/vacuum.h"
#include "server/foundation/elog.h"
#include "server/foundation/memutils.h"
#include "server/foundation/miscadmin.h"
#include "server/foundation/ps_status.h"
#include "server/init/flatfiles.h"
#include "server/init/postinit.h"
#include "server/nodes/parsenodes.h"
#include "server/process/fork_process.h"
#include "server/process/hba.h"
#include "server/process/zequanto.h"
#include "server/process/zequhub.h"
#include "server/process/zqsignal.h"
#include "server/process/zqstat.h"
#include "server/storage/file/fd.h"
#include "server/storage/ipc.h"
#include "server/transam/snapshot.h"
#include "server/transam/xact.h"
#include "server/transam/zq_control.h"

bool autovacuum_start_daemon = false;
int autovacuum_vac_cost_delay = -1;
int autovacuum_vac_cost_limit = -1;
int autovacuum_naptime = 60;
int autovacuum_vac_thresh = 1000;
int autovacuum_anl_thresh = 500;
double autovacuum_vac_scale = 0.4;
double autovacuum_anl_scale = 0.2;

namespace
{

/* The supervisor's timing of runs. */
time_t last_autovac_start_time = 0;
time_t last_autovac_stop_time = 0;

/* In the autovacuum process. */
bool am_autovacuum = false;
MemoryContext AutovacMemCxt = nullptr;

/* Runs VACUUM and/or ANALYZE of relids (NIL: the whole database). */
void autovacuum_do_vac_analyze(List *relids, bool dovacuum, bool doanalyze, bool freeze)
{
    MemoryContext old_cxt = MemoryContextSwitchTo(AutovacMemCxt);
    VacuumStmt *vacstmt = makeNode(VacuumStmt);
    vacstmt->doVacuum = dovacuum;
    vacstmt->isFull = false;
    vacstmt->doAnalyze = doanalyze;
    vacstmt->isFreeze = freeze;
    vacstmt->isVerbose = false;
    vacstmt->relation = nullptr;
    vacstmt->columns = NIL;
    /* The statement stands for a query of its own, not one run from a
     * function: VACUUM refuses the latter. */
    QueryContext = AutovacMemCxt;
    vacuum(vacstmt, relids);
    pfree(vacstmt);
    MemoryContextSwitchTo(old_cxt);
}

/* A scan of a catalog through its index on an OID column; key is the
 * scan's key storage. */
CatalogScanDescriptor begin_oid_scan(Relation rel, Oid indexId, AttrNumber attno, Oid value,
                                     ScanKeyData *key)
{
    ScanKeyInit(key, attno, BTEqualStrategyNumber, F_OIDEQ, ObjectIdGetDatum(value));
    return systable_beginscan(rel, indexId, true, SnapshotNow, 1, key);
}

/* A whole-database VACUUM, FREEZE where nobody can connect to fix it. */
void process_whole_db(void)
{
    StartTransactionCommand();
    ActiveSnapshot = CopySnapshot(GetTransactionSnapshot());
    zqstat_vacuum_tabstat();

    Relation dbRel = heap_open(ZQ_DATABASE_RELATION_ID, AccessShareLock);
    ScanKeyData key;
    CatalogScanDescriptor scan = begin_oid_scan(dbRel, ZQ_DATABASE_OID_INDEX_ID,
                                                ObjectIdAttributeNumber, MyDatabaseId, &key);
    HeapTuple tup = systable_getnext(scan);
    if (!HeapTupleIsValid(tup))
        elog(ERROR, "could not find tuple for database %u", MyDatabaseId);
    bool freeze = zq_autovac::whole_db_freeze(reinterpret_cast<Form_zq_database>(GETSTRUCT(tup)));
    systable_endscan(scan);
    heap_close(dbRel, AccessShareLock);

    elog(DEBUG2, "autovacuum: VACUUM%s whole database", freeze ? " FREEZE" : "");
    autovacuum_do_vac_analyze(NIL, true, false, freeze);
    CommitTransactionCommand();
}

/* The statistics entry of a table, in the shared entry for a shared
 * catalog. */
const StatTabEntry *table_stats(const FormData_zq_class *classForm, Oid relid,
                                const StatDBEntry *dbentry, const StatDBEntry *shared)
{
    const StatDBEntry *holder = classForm->relisshared && shared != nullptr ? shared : dbentry;
    if (holder == nullptr || holder->tables == nullptr)
        return nullptr;
    return static_cast<const StatTabEntry *>(
        hash_search(holder->tables, &relid, HASHACTION_FIND, nullptr));
}

/* Opens the relation for its name; a table dropped meanwhile is left
 * alone. */
void test_rel_for_autovac(Oid relid, const StatTabEntry *tabentry,
                          const FormData_zq_class *classForm, const FormData_zq_autovac *avForm,
                          List **tables, List **toast_ids)
{
    if ((avForm != nullptr && !avForm->enabled) || tabentry == nullptr)
        return;
    Relation rel = RelationIdGetRelation(relid);
    if (rel == nullptr)
        return;
    zq_autovac::table_decision(relid, RelationGetRelationName(rel), classForm, avForm, tabentry,
                               tables, toast_ids);
    RelationClose(rel);
}

/* The table pass over the database. */
void do_autovacuum(StatDBEntry *dbentry)
{
    StartTransactionCommand();
    ActiveSnapshot = CopySnapshot(GetTransactionSnapshot());
    zqstat_vacuum_tabstat();
    MemoryContextSwitchTo(AutovacMemCxt);
    StatDBEntry *shared = zqstat_fetch_stat_dbentry(InvalidOid);

    Relation classRel = heap_open(ZQ_CLASS_RELATION_ID, AccessShareLock);
    Relation avRel = heap_open(ZQ_AUTOVAC_RELATION_ID, AccessShareLock);
    List *tables = NIL;
    List *toast_ids = NIL;
    HeapScanDescriptor relScan = heap_beginscan(classRel, SnapshotNow, 0, nullptr);
    HeapTuple tuple;
    while ((tuple = heap_getnext(relScan, ForwardScanDirection)) != nullptr) {
        auto *classForm = reinterpret_cast<Form_zq_class>(GETSTRUCT(tuple));
        if (classForm->relkind != 'r' && classForm->relkind != 't')
            continue;
        if (isAnyTempNamespace(classForm->relnamespace))
            continue;
        Oid relid = HeapTupleGetOid(tuple);

        ScanKeyData key;
        CatalogScanDescriptor avScan = begin_oid_scan(avRel, ZQ_AUTOVAC_VACRELID_INDEX_ID,
                                                      Anum_zq_autovac_vacrelid, relid, &key);
        HeapTuple avTup = systable_getnext(avScan);
        auto *avForm =
            HeapTupleIsValid(avTup) ? reinterpret_cast<Form_zq_autovac>(GETSTRUCT(avTup)) : nullptr;
        test_rel_for_autovac(relid, table_stats(classForm, relid, dbentry, shared), classForm,
                             avForm, &tables, &toast_ids);
        systable_endscan(avScan);
    }
    heap_endscan(relScan);
    heap_close(avRel, AccessShareLock);
    heap_close(classRel, AccessShareLock);

    zq_autovac::resolve_toast(tables, toast_ids);
    /* The work list outlives the transactions VACUUM commits. */
    Assert(tables == NIL || MemoryContextContains(AutovacMemCxt, tables));
    ListCell *cell;
    foreach (cell, tables) {
        auto *tab = static_cast<zq_autovac::AutovacTable *>(lfirst(cell));
        CHECK_FOR_INTERRUPTS();
        if (!tab->dovacuum && !tab->doanalyze)
            continue;
        VacuumCostDelay = tab->vacuum_cost_delay;
        VacuumCostLimit = tab->vacuum_cost_limit;
        autovacuum_do_vac_analyze(list_make1_oid(tab->relid), tab->dovacuum, tab->doanalyze,
                                  false);
    }
    CommitTransactionCommand();
}

/* The candidates: every line of the flat database file. */
List *autovac_get_database_list(void)
{
    char *filename = database_getflatfilename();
    FILE *db_file = AllocateFile(filename, "r");
    if (db_file == nullptr)
        ereport(FATAL,
                (errcode_for_file_access(), errmsg("could not open file \"%s\": %m", filename)));
    List *dblist = NIL;
    char thisname[NAMEDATALEN];
    Oid db_id, db_tablespace;
    TransactionId frozenxid, vacuumxid;
    while (read_zq_database_line(db_file, thisname, &db_id, &db_tablespace, &frozenxid,
                                 &vacuumxid)) {
        auto *db = palloc0_object(zq_autovac::AutovacDatabase);
        db->oid = db_id;
        db->name = pstrdup(thisname);
        db->frozenxid = frozenxid;
        db->vacuumxid = vacuumxid;
        dblist = lappend(dblist, db);
    }
    FreeFile(db_file);
    pfree(filename);
    return dblist;
}

/* Everything after the process's set-up, under its recovery point. */
void autovac_run(void)
{
    List *dblist = autovac_get_database_list();
    int ndbs = list_length(dblist);
    auto *dbs = palloc_array<zq_autovac::AutovacDatabase>((Size)(ndbs > 0 ? ndbs : 1));
    int i = 0;
    ListCell *cell;
    foreach (cell, dblist) {
        dbs[i] = *static_cast<zq_autovac::AutovacDatabase *>(lfirst(cell));
        /* Read once for the process: every database, every table. */
        dbs[i].entry = zqstat_fetch_stat_dbentry(dbs[i].oid);
        i++;
    }
    bool whole_db = false;
    int chosen = zq_autovac::choose_database(dbs, ndbs, GetRecentNextXid(), &whole_db);
    if (chosen < 0)
        return;
    zq_autovac::AutovacDatabase *db = &dbs[chosen];

    /* Reported before connecting: a database that cannot be entered is
     * not tried again at once. */
    zqstat_report_autovac(db->oid);
    InitZequanto(db->name, nullptr);
    SetProcessingMode(NormalProcessing);
    set_ps_display(db->name);
    ereport(LOG, (errmsg("autovacuum: processing database \"%s\"", db->name)));
    AutovacMemCxt = AllocSetContextCreate(TopMemoryContext, "Autovacuum context", 0, 8192,
                                          8 * 1024 * 1024);
    if (whole_db)
        process_whole_db();
    else
        do_autovacuum(db->entry);
}

} // namespace

namespace zq_autovac
{

int choose_database(AutovacDatabase *dbs, int ndbs, TransactionId nextXid, bool *whole_db)
{
    int chosen = -1;
    *whole_db = false;
    for (int i = 0; i < ndbs; i++) {
        AutovacDatabase *tmp = &dbs[i];
        int32 frozen_age = (int32)(nextXid - tmp->frozenxid);
        int32 vacuum_age = (int32)(nextXid - tmp->vacuumxid);
        tmp->age = frozen_age > vacuum_age ? frozen_age : vacuum_age;
        bool this_whole_db = tmp->age > kWraparoundAge;
        /* Once a database nears wrap-around only such databases count,
         * the oldest first. */
        if (*whole_db || this_whole_db) {
            if (!this_whole_db)
                continue;
            if (chosen < 0 || tmp->age > dbs[chosen].age) {
                chosen = i;
                *whole_db = true;
            }
            continue;
        }
        /* Not used since the statistics were reset, or being dropped. */
        if (tmp->entry == nullptr || tmp->entry->destroy > 0)
            continue;
        if (chosen < 0 || tmp->entry->last_autovac_time < dbs[chosen].entry->last_autovac_time)
            chosen = i;
    }
    return chosen;
}

bool whole_db_freeze(const FormData_zq_database *dbForm)
{
    return !dbForm->datallowconn || dbForm->datistemplate;
}

void table_decision(Oid relid, const char *relname, const FormData_zq_class *classForm,
                    const FormData_zq_autovac *avForm, const StatTabEntry *tabentry,
                    List **tables, List **toast_ids)
{
    if ((avForm != nullptr && !avForm->enabled) || tabentry == nullptr)
        return;
    float4 reltuples = classForm->reltuples;
    float4 vactuples = (float4)tabentry->n_dead_tuples;
    float4 anltuples =
        (float4)(tabentry->n_live_tuples + tabentry->n_dead_tuples - tabentry->last_anl_tuples);

    /* A zq_autovac value below 0 leaves the setting in force. */
    bool row = avForm != nullptr;
    float4 vac_scale_factor = row && avForm->vac_scale_factor >= 0 ? avForm->vac_scale_factor
                                                                   : (float4)autovacuum_vac_scale;
    int vac_base_thresh = row && avForm->vac_base_thresh >= 0 ? avForm->vac_base_thresh
                                                              : autovacuum_vac_thresh;
    float4 anl_scale_factor = row && avForm->anl_scale_factor >= 0 ? avForm->anl_scale_factor
                                                                   : (float4)autovacuum_anl_scale;
    int anl_base_thresh = row && avForm->anl_base_thresh >= 0 ? avForm->anl_base_thresh
                                                              : autovacuum_anl_thresh;
    int vac_cost_limit = row && avForm->vac_cost_limit >= 0 ? avForm->vac_cost_limit
                         : autovacuum_vac_cost_limit >= 0   ? autovacuum_vac_cost_limit
                                                            : VacuumCostLimit;
    int vac_cost_delay = row && avForm->vac_cost_delay >= 0 ? avForm->vac_cost_delay
                         : autovacuum_vac_cost_delay >= 0   ? autovacuum_vac_cost_delay
                                                            : VacuumCostDelay;

    float4 vacthresh = (float4)vac_base_thresh + vac_scale_factor * reltuples;
    float4 anlthresh = (float4)anl_base_thresh + anl_scale_factor * reltuples;
    elog(DEBUG3, "%s: vac: %.0f (threshold %.0f), anl: %.0f (threshold %.0f)", relname,
         (double)vactuples, (double)vacthresh, (double)anltuples, (double)anlthresh);
    bool dovacuum = vactuples > vacthresh;
    /* ANALYZE refuses the statistics catalog. */
    bool doanalyze = anltuples > anlthresh && relid != ZQ_STATISTIC_RELATION_ID;

    if (classForm->relkind == 'r') {
        if (dovacuum || doanalyze)
            elog(DEBUG2, "autovac: will%s%s %s", dovacuum ? " VACUUM" : "",
                 doanalyze ? " ANALYZE" : "", relname);
        /* A table with a TOAST table is kept: its TOAST table's need may
         * make it due. */
        if (dovacuum || doanalyze || OidIsValid(classForm->reltoastrelid)) {
            auto *tab = palloc_object(AutovacTable);
            tab->relid = relid;
            tab->toastrelid = classForm->reltoastrelid;
            tab->dovacuum = dovacuum;
            tab->doanalyze = doanalyze;
            tab->vacuum_cost_limit = vac_cost_limit;
            tab->vacuum_cost_delay = vac_cost_delay;
            *tables = lappend(*tables, tab);
        }
    } else if (dovacuum) {
        *toast_ids = lappend_oid(*toast_ids, relid);
    }
}

void resolve_toast(List *tables, List *toast_ids)
{
    ListCell *cell;
    foreach (cell, tables) {
        auto *tab = static_cast<AutovacTable *>(lfirst(cell));
        if (OidIsValid(tab->toastrelid) && !tab->dovacuum &&
            list_member_oid(toast_ids, tab->toastrelid)) {
            tab->dovacuum = true;
            elog(DEBUG2, "autovac: VACUUM %u because of TOAST table", tab->relid);
        }
    }
}

} // namespace zq_autovac

bool AutoVacuumingActive(void)
{
    return autovacuum_start_daemon && zqstat_collect_startcollector && zqstat_collect_tuplelevel;
}

void autovac_init(void)
{
    if (!autovacuum_start_daemon)
        return;
    if (!zqstat_collect_startcollector || !zqstat_collect_tuplelevel) {
        ereport(WARNING, (errmsg("autovacuum not started because of misconfiguration"),
                          errhint("Enable options \"stats_start_collector\" and "
                                  "\"stats_row_level\".")));
        autovacuum_start_daemon = false;
    }
}

int autovac_start(void)
{
    if (!AutoVacuumingActive())
        return 0;
    /* The naptime counts from the end of the last run; the start time
     * keeps a failing fork from being retried at once. */
    time_t now = time(nullptr);
    if ((unsigned int)(now - last_autovac_stop_time) < (unsigned int)autovacuum_naptime ||
        (unsigned int)(now - last_autovac_start_time) < (unsigned int)autovacuum_naptime)
        return 0;
    last_autovac_start_time = now;
    pid_t pid = fork_process();
    if (pid < 0) {
        ereport(LOG, (errmsg("could not fork autovacuum process: %m")));
        return 0;
    }
    if (pid == 0) {
        CloseZequhubPorts(false);
        AutoVacMain();
    }
    return (int)pid;
}

void autovac_stopped(void)
{
    last_autovac_stop_time = time(nullptr);
}

bool IsAutoVacuumProcess(void)
{
    return am_autovacuum;
}

void AutoVacMain(void)
{
    IsUnderZequhub = true;
    am_autovacuum = true;
    MyProcPid = getpid();
    ForgetZequhubState();
    init_ps_display("autovacuum process", "", "");
    set_ps_display("");
    SetProcessingMode(InitProcessing);

    /* As a backend, but a reload waits for the next run and there are no
     * notifications. */
    InstallBackendSignals(SIG_IGN, SIG_IGN);
    sigprocmask(SIG_SETMASK, &BlockSig, nullptr);

    BaseInit();

    ZQ_TRY();
    {
        sigprocmask(SIG_SETMASK, &UnBlockSig, nullptr);
        autovac_run();
    }
    ZQ_CATCH();
    {
        /* No retry: the report, and the process ends. */
        HOLD_INTERRUPTS();
        EmitErrorReport();
        proc_exit(0);
    }
    ZQ_END_TRY();
    proc_exit(0);
}
