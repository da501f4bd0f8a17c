/*
 * The autovacuum daemon: a short-lived process that the supervisor starts
 * at most once per autovacuum_naptime; it picks one database, vacuums and
 * analyses the tables whose statistics show enough change (or the whole
 * database when its transaction ids near wrap-around), and exits.
 */
#ifndef ZQ_PROCESS_AUTOVACUUM_H
#define ZQ_PROCESS_AUTOVACUUM_H

#include "server/catalog/catalog_structs.h"
#include "server/nodes/list.h"
#include "server/transam/transam.h"

struct StatDBEntry;
struct StatTabEntry;

extern bool autovacuum_start_daemon;
extern int autovacuum_vac_cost_delay, autovacuum_vac_cost_limit, autovacuum_naptime,
    autovacuum_vac_thresh, autovacuum_anl_thresh;
extern double autovacuum_vac_scale, autovacuum_anl_scale;

/* The supervisor's side: whether autovacuum is on (and the statistics it
 * needs), its check at start, the start of a run (the process id, 0 when
 * none starts) and the note that a run ended. */
bool AutoVacuumingActive(void);
void autovac_init(void);
int autovac_start(void);
void autovac_stopped(void);

/* The body of the autovacuum process. */
[[noreturn]] void AutoVacMain(void);
/* True in the autovacuum process. */
bool IsAutoVacuumProcess(void);

/* ---- Internals, exposed for tests ---- */
namespace zq_autovac
{

/* Age above which a database gets a whole-database VACUUM: a hundred
 * thousand transactions before VACUUM starts warning of wrap-around. */
constexpr int32 kWraparoundAge = (int32)((0xFFFFFFFFu >> 3) * 3 - 100000);

/* One line of the flat database file, with its statistics entry (null
 * when the database was not used since the statistics were reset). */
struct AutovacDatabase {
    Oid oid;
    char *name;
    TransactionId frozenxid;
    TransactionId vacuumxid;
    StatDBEntry *entry;
    int32 age;
};

/* Picks the database to work on (its index, -1 for none) and tells
 * whether it needs a whole-database VACUUM; fills every candidate's age. */
int choose_database(AutovacDatabase *dbs, int ndbs, TransactionId nextXid, bool *whole_db);
/* A whole-database VACUUM freezes a template or a database that refuses
 * connections. */
bool whole_db_freeze(const FormData_zq_database *dbForm);

/* A table to work on. */
struct AutovacTable {
    Oid relid;
    Oid toastrelid;
    bool dovacuum;
    bool doanalyze;
    int vacuum_cost_delay;
    int vacuum_cost_limit;
};

/* The thresholds decision for one ordinary or TOAST table: appends an
 * AutovacTable to *tables (an ordinary table that needs work or has a
 * TOAST table) or the OID of a TOAST table needing VACUUM to *toast_ids.
 * avForm is its zq_autovac row or null; tabentry its statistics or null. */
void table_decision(Oid relid, const char *relname, const FormData_zq_class *classForm,
                    const FormData_zq_autovac *avForm, const StatTabEntry *tabentry,
                    List **tables, List **toast_ids);
/* A table whose TOAST table needs VACUUM is vacuumed too. */
void resolve_toast(List *tables, List *toast_ids);

} // namespace zq_autovac

#endif
