/*
 * Declarations of the settings and hooks that belong to modules not built
 * yet, as the configuration registry uses them.  Their least working
 * definitions are in guc_pending_vars.cpp; each module that takes one over
 * moves its declaration into its own header and its definition into its own
 * source, and removes both from here.
 */
#ifndef ZQ_FOUNDATION_GUC_PENDING_H
#define ZQ_FOUNDATION_GUC_PENDING_H

#include "server/foundation/guc.h"
#include "server/process/libzq_be.h"

/* ---- planner (server/optimizer) ---- */
extern bool enable_seqscan, enable_indexscan, enable_bitmapscan, enable_tidscan, enable_sort,
    enable_hashagg, enable_nestloop, enable_mergejoin, enable_hashjoin, constraint_exclusion,
    enable_geqo;
extern int geqo_threshold, Geqo_effort, Geqo_pool_size, Geqo_generations, from_collapse_limit,
    join_collapse_limit;
extern double effective_cache_size, random_page_cost, cpu_tuple_cost, cpu_index_tuple_cost,
    cpu_operator_cost, Geqo_selection_bias;

/* ---- ANALYZE (server/commands) ---- */
extern int default_statistics_target;

/* ---- session identity and SET hooks (server/commands, variable hooks) ---- */
extern bool session_auth_is_superuser;
const char *assign_datestyle(const char *newval, bool doit, GucSource source);
const char *assign_default_tablespace(const char *newval, bool doit, GucSource source);
const char *assign_role(const char *newval, bool doit, GucSource source);
const char *show_role(void);
const char *assign_session_authorization(const char *newval, bool doit, GucSource source);
const char *show_session_authorization(void);
const char *assign_XactIsoLevel(const char *newval, bool doit, GucSource source);
const char *show_XactIsoLevel(void);
/* Is the current user a superuser? */
bool superuser(void);

/* ---- supervisor, sockets and authentication (server/process) ---- */
extern bool EnableSSL, SilentMode, Log_connections, Log_disconnections, log_hostname,
    Db_user_namespace, zq_krb_caseins_users;
extern int MaxBackends, ReservedBackends, PostPortNumber, Unix_socket_permissions,
    AuthenticationTimeout, PreAuthDelay, tcp_keepalives_idle, tcp_keepalives_interval,
    tcp_keepalives_count;
extern char *zq_krb_server_keyfile, *zq_krb_srvnam, *zq_krb_server_hostname, *bonjour_name,
    *Unix_socket_group, *UnixSocketDir, *ListenAddresses, *preload_libraries_string;
int wz_setkeepalivesidle(int idle, struct Port *port);
int wz_setkeepalivesinterval(int interval, struct Port *port);
int wz_setkeepalivescount(int count, struct Port *port);
int wz_getkeepalivesidle(struct Port *port);
int wz_getkeepalivesinterval(struct Port *port);
int wz_getkeepalivescount(struct Port *port);

/* ---- backend main loop (server/process) ---- */
extern bool log_duration, Debug_print_parse, Debug_print_rewritten, Debug_print_plan,
    Debug_pretty_print, log_parser_stats, log_planner_stats, log_executor_stats,
    log_statement_stats;
extern int log_min_duration_statement, log_statement, StatementTimeout;
/* max_stack_depth is in server/process/zequanto.h. */
/* log_statement values */
#define LOGSTMT_NONE 0
#define LOGSTMT_DDL 1
#define LOGSTMT_MOD 2
#define LOGSTMT_ALL 3

/* ---- shared settings of every process (server/process globals) ---- */
extern int work_mem, maintenance_work_mem, VacuumCostPageHit, VacuumCostPageMiss,
    VacuumCostPageDirty, VacuumCostLimit, VacuumCostDelay;

/* ---- statistics collector (server/process) ---- */
extern bool zqstat_collect_startcollector, zqstat_collect_resetonpmstart,
    zqstat_collect_querystring, zqstat_collect_tuplelevel, zqstat_collect_blocklevel;

/* ---- autovacuum (server/process) ---- */
extern bool autovacuum_start_daemon;
extern int autovacuum_vac_cost_delay, autovacuum_vac_cost_limit, autovacuum_naptime,
    autovacuum_vac_thresh, autovacuum_anl_thresh;
extern double autovacuum_vac_scale, autovacuum_anl_scale;

/* ---- background writer (server/process) ---- */
extern int BgWriterDelay, bgwriter_lru_maxpages, bgwriter_all_maxpages;
extern double bgwriter_lru_percent, bgwriter_all_percent;

/* ---- system logger (server/process) ---- */
extern bool Redirect_stderr, Log_truncate_on_rotation;
extern int Log_RotationAge, Log_RotationSize;
extern char *Log_directory, *Log_filename;

/* ---- buffers and files (server/storage) ---- */
extern bool zero_damaged_pages, enableFsync;
extern int NBuffers, num_temp_buffers, NLocBuffer, MaxFSMRelations, MaxFSMPages,
    max_locks_per_xact;

/* ---- transactions and checkpoints (server/transam) ---- */
/* The WAL's settings are in server/transam/xlog.h. */
extern bool DefaultXactReadOnly, XactReadOnly;
extern int CheckPointTimeout, CheckPointWarning, CommitDelay, CommitSiblings, max_prepared_xacts,
    DefaultXactIsoLevel;
/* Nesting depth of the current transaction: 0 outside any, 1 for the top
 * level, one more per open subtransaction. */
int GetCurrentTransactionNestLevel(void);
bool IsSubTransaction(void);
/* Isolation levels */
#define XACT_READ_UNCOMMITTED 0
#define XACT_READ_COMMITTED 1
#define XACT_REPEATABLE_READ 2
#define XACT_SERIALIZABLE 3

/* ---- parser (server/parser) ---- */
/* escape_string_warning is in server/parser/parser.h, truncate_identifier in
 * server/parser/scansup.h. */
extern bool SQL_inheritance, add_missing_from, default_with_oids, Transform_null_equals,
    standard_conforming_strings;

/* ---- utility commands (server/commands) ---- */
extern bool Explain_pretty_print, Trace_notify, Password_encryption, check_function_bodies;
extern char *default_tablespace;

/* ---- catalogs (server/catalog) ---- */
extern char *namespace_search_path;
const char *assign_search_path(const char *newval, bool doit, GucSource source);

/* ---- sorting (server/executor) ---- */
extern bool trace_sort;

/* ---- regular expressions (server/types/regex) ---- */
extern char *regex_flavor_string;
const char *assign_regex_flavor(const char *value, bool doit, GucSource source);

/* ---- encodings and loadable modules (function manager work) ---- */
extern char *client_encoding_string, *server_encoding_string, *Dynamic_library_path;
const char *assign_client_encoding(const char *value, bool doit, GucSource source);

/* ---- time zones (time zone work) ---- */
extern char *timezone_string;

/* ---- identifier quoting (server/types, rule deparsing) ---- */
/* The name itself when it needs no quotes, else a palloc'd quoted copy. */
const char *quote_identifier(const char *ident);

#endif
