/*
 * Least working definitions of the settings and hooks that belong to modules
 * not built yet (declared in guc_pending.h).  One block per future owner:
 * when a module is built it moves its block into its own sources (and its
 * declarations into its own header) and deletes it here.  The initial values
 * equal the built-in defaults of the configuration table.
 */
#include "server/foundation/guc_pending.h"

#include <clocale>
#include <cstring>
#include <strings.h>

#include "server/foundation/elog.h"
#include "server/foundation/mbutils.h"
#include "server/foundation/miscadmin.h"
#include "server/foundation/palloc.h"

/* ---- planner (server/optimizer) ---- */
bool enable_seqscan = true;
bool enable_indexscan = true;
bool enable_bitmapscan = true;
bool enable_tidscan = true;
bool enable_sort = true;
bool enable_hashagg = true;
bool enable_nestloop = true;
bool enable_mergejoin = true;
bool enable_hashjoin = true;
bool constraint_exclusion = false;
bool enable_geqo = true;
int geqo_threshold = 12;
int Geqo_effort = 5;
int Geqo_pool_size = 0;
int Geqo_generations = 0;
int from_collapse_limit = 8;
int join_collapse_limit = 8;
double effective_cache_size = 1000;
double random_page_cost = 4;
double cpu_tuple_cost = 0.01;
double cpu_index_tuple_cost = 0.001;
double cpu_operator_cost = 0.0025;
double Geqo_selection_bias = 2;

/* ---- ANALYZE (server/commands) ---- */
int default_statistics_target = 10;

/* ---- session identity and SET hooks (server/commands, variable hooks) ---- */
bool session_auth_is_superuser = false;

/* Until the SET hooks of the session settings exist, their values are
 * accepted as given. */
const char *assign_datestyle(const char *newval, bool, GucSource)
{
    return newval;
}
const char *assign_default_tablespace(const char *newval, bool, GucSource)
{
    return newval;
}
const char *assign_role(const char *newval, bool, GucSource)
{
    return newval;
}
const char *show_role(void)
{
    return "none";
}
const char *assign_session_authorization(const char *newval, bool, GucSource)
{
    return newval;
}
const char *show_session_authorization(void)
{
    return "";
}
const char *assign_XactIsoLevel(const char *newval, bool, GucSource)
{
    return newval;
}
const char *show_XactIsoLevel(void)
{
    return "read committed";
}
/* Role identity takes this over; until then the is_superuser setting says. */
bool superuser(void)
{
    return session_auth_is_superuser;
}

/* ---- supervisor, sockets and authentication (server/process) ---- */
bool EnableSSL = false;
bool SilentMode = false;
bool Log_connections = false;
bool Log_disconnections = false;
bool log_hostname = false;
bool Db_user_namespace = false;
bool zq_krb_caseins_users = false;
int MaxBackends = 100;
int ReservedBackends = 2;
int PostPortNumber = 5432;
int Unix_socket_permissions = 511;
int AuthenticationTimeout = 60;
int PreAuthDelay = 0;
int tcp_keepalives_idle = 0;
int tcp_keepalives_interval = 0;
int tcp_keepalives_count = 0;
char *zq_krb_server_keyfile = nullptr;
char *zq_krb_srvnam = nullptr;
char *zq_krb_server_hostname = nullptr;
char *bonjour_name = nullptr;
char *Unix_socket_group = nullptr;
char *UnixSocketDir = nullptr;
char *ListenAddresses = nullptr;
char *preload_libraries_string = nullptr;

/* Without a connection socket the keepalive settings cannot be applied:
 * setting succeeds and the values in effect read as 0 (system default). */
int wz_setkeepalivesidle(int, struct Port *)
{
    return 0;
}
int wz_setkeepalivesinterval(int, struct Port *)
{
    return 0;
}
int wz_setkeepalivescount(int, struct Port *)
{
    return 0;
}
int wz_getkeepalivesidle(struct Port *)
{
    return 0;
}
int wz_getkeepalivesinterval(struct Port *)
{
    return 0;
}
int wz_getkeepalivescount(struct Port *)
{
    return 0;
}

/* ---- backend main loop (server/process) ---- */
bool log_duration = false;
bool Debug_print_parse = false;
bool Debug_print_rewritten = false;
bool Debug_print_plan = false;
bool Debug_pretty_print = false;
bool log_parser_stats = false;
bool log_planner_stats = false;
bool log_executor_stats = false;
bool log_statement_stats = false;
int log_min_duration_statement = -1;
int log_statement = 0;
int StatementTimeout = 0;

/* ---- shared settings of every process (server/process globals) ---- */
int work_mem = 1024;
int maintenance_work_mem = 16384;
int VacuumCostPageHit = 1;
int VacuumCostPageMiss = 10;
int VacuumCostPageDirty = 20;
int VacuumCostLimit = 200;
int VacuumCostDelay = 0;

/* ---- statistics collector (server/process) ---- */
bool zqstat_collect_startcollector = true;
bool zqstat_collect_resetonpmstart = false;
bool zqstat_collect_querystring = false;
bool zqstat_collect_tuplelevel = false;
bool zqstat_collect_blocklevel = false;

/* ---- autovacuum (server/process) ---- */
bool autovacuum_start_daemon = false;
int autovacuum_vac_cost_delay = -1;
int autovacuum_vac_cost_limit = -1;
int autovacuum_naptime = 60;
int autovacuum_vac_thresh = 1000;
int autovacuum_anl_thresh = 500;
double autovacuum_vac_scale = 0.4;
double autovacuum_anl_scale = 0.2;

/* ---- background writer (server/process) ---- */
int BgWriterDelay = 200;
int bgwriter_lru_maxpages = 5;
int bgwriter_all_maxpages = 5;
double bgwriter_lru_percent = 1;
double bgwriter_all_percent = 0.333;

/* ---- system logger (server/process) ---- */
bool Redirect_stderr = false;
bool Log_truncate_on_rotation = false;
int Log_RotationAge = 1440;
int Log_RotationSize = 10240;
char *Log_directory = nullptr;
char *Log_filename = nullptr;

/* ---- buffers and files (server/storage) ---- */
bool zero_damaged_pages = false;
bool enableFsync = true;
int NBuffers = 1000;
int num_temp_buffers = 1000;
int NLocBuffer = 0;
int MaxFSMRelations = 1000;
int MaxFSMPages = 20000;
int max_locks_per_xact = 64;

/* ---- transactions and checkpoints (server/transam) ---- */
bool DefaultXactReadOnly = false;
bool XactReadOnly = false;
int CheckPointTimeout = 300;
int CheckPointWarning = 30;
int CommitDelay = 0;
int CommitSiblings = 5;
int max_prepared_xacts = 5;
int DefaultXactIsoLevel = XACT_READ_COMMITTED;
/* No transactions yet: the nesting level is what the transaction manager's
 * tests set here (0 = outside any transaction). */
int guc_pending_nest_level = 0;
int GetCurrentTransactionNestLevel(void)
{
    return guc_pending_nest_level;
}
bool IsSubTransaction(void)
{
    return guc_pending_nest_level >= 2;
}

/* ---- parser (server/parser) ---- */
bool SQL_inheritance = true;
bool add_missing_from = false;
bool default_with_oids = false;
bool Transform_null_equals = false;
bool standard_conforming_strings = false;

/* ---- utility commands (server/commands) ---- */
bool Explain_pretty_print = true;
bool Trace_notify = false;
bool Password_encryption = true;
bool check_function_bodies = true;
char *default_tablespace = nullptr;

/* ---- catalogs (server/catalog) ---- */
char *namespace_search_path = nullptr;

const char *assign_search_path(const char *newval, bool, GucSource)
{
    return newval;
}

/* ---- sorting (server/executor) ---- */
bool trace_sort = false;

/* ---- regular expressions (server/types/regex) ---- */
char *regex_flavor_string = nullptr;

const char *assign_regex_flavor(const char *value, bool, GucSource)
{
    if (strcasecmp(value, "advanced") == 0 || strcasecmp(value, "extended") == 0 ||
        strcasecmp(value, "basic") == 0)
        return value;
    return nullptr;
}

/* ---- encodings and loadable modules (function manager work) ----
 * client_encoding_string, server_encoding_string: mbutils.cpp;
 * Dynamic_library_path: dfmgr.cpp. */

const char *assign_client_encoding(const char *value, bool, GucSource)
{
    return value;
}

/* ---- time zones (time zone work) ---- */
char *timezone_string = nullptr;

/* ---- identifier quoting (server/types, rule deparsing) ---- */
/* Until the keyword table exists, keywords are not recognised: a name is
 * quoted when it has anything but lower-case letters, digits and
 * underscores or starts with a digit. */
const char *quote_identifier(const char *ident)
{
    bool safe = (ident[0] >= 'a' && ident[0] <= 'z') || ident[0] == '_';
    int nquotes = 0;
    for (const char *p = ident; *p; p++) {
        char c = *p;
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_'))
            safe = false;
        if (c == '"')
            nquotes++;
    }
    if (safe)
        return ident;
    char *result = static_cast<char *>(palloc(strlen(ident) + nquotes + 3));
    char *optr = result;
    *optr++ = '"';
    for (const char *p = ident; *p; p++) {
        if (*p == '"')
            *optr++ = '"';
        *optr++ = *p;
    }
    *optr++ = '"';
    *optr = '\0';
    return result;
}

