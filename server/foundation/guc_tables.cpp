/*
 * The built-in configuration variables: one table per type, each ending with
 * an all-zero row, plus the display names of contexts, sources, groups and
 * types.  The registry (guc.cpp) sorts the rows by name; the order here is
 * only the order of definition.
 *
 * Every other module's settings are declared in that module's header and
 * defined in its source; settings read
 * by the error machinery live in elog.cpp; the string holders of settings
 * whose hooks convert the text into another form (levels, bit sets) and the
 * TCP keepalive settings, whose hooks are the registry's, live here.
 */
#include "server/foundation/guc_tables.h"

#include <cfloat>
#include <climits>

#include "server/catalog/namespace.h"
#include "server/catalog/zq_proc.h"
#include "server/commands/analyze.h"
#include "server/commands/async.h"
#include "server/commands/explain.h"
#include "server/commands/tablespace.h"
#include "server/commands/user.h"
#include "server/commands/variable.h"
#include "server/executor/sort/tuplesort.h"
#include "server/foundation/elog.h"
#include "server/foundation/fmgr.h"
#include "server/foundation/guc_hooks.h"
#include "server/foundation/mbutils.h"
#include "server/foundation/miscadmin.h"
#include "server/foundation/ps_status.h"
#include "server/foundation/tz/zq_tz.h"
#include "server/optimizer/cost.h"
#include "server/optimizer/geqo.h"
#include "server/optimizer/planmain.h"
#include "server/parser/parser.h"
#include "server/process/auth.h"
#include "server/process/autovacuum.h"
#include "server/process/bgwriter.h"
#include "server/process/syslogger.h"
#include "server/process/wire.h"
#include "server/process/zequanto.h"
#include "server/process/zequhub.h"
#include "server/process/zqstat.h"
#include "server/storage/buffer/bufmgr.h"
#include "server/storage/file/fd.h"
#include "server/storage/freespace/freespace.h"
#include "server/storage/lmgr/lock.h"
#include "server/storage/proc.h"
#include "server/transam/twophase.h"
#include "server/transam/xact.h"
#include "server/transam/xlog.h"
#include "server/types/datetime.h"
#include "server/types/float.h"
#include "server/types/regexp.h"
#include "server/types/zq_locale.h"
#include "zq_config.h"

// Ties each built-in setting's name to the variable that holds its value, together with a boot
// value, flags, hooks and, for numbers, limits. The short helpers B, I, R and S build the typed
// rows, and each goes through head for the part that all rows share. Building a row stores the
// variable's address and the boot value but writes nothing to the variable, which keeps the value
// of its own definition until the boot value is applied. Rows name their group by bare number, so
// the rows and config_group_names have to change together.
const char *const GucContext_Names[] = {"internal", "zequhub",   "sighup",
                                        "backend",  "superuser", "user"};

// Nothing but position ties a text to its GucSource value, so a source added in the middle of the
// enumeration needs its text at the same place here. No assertion guards the length of this list,
// unlike that of the group names.
const char *const GucSource_Names[] = {"default",
                                       "environment variable",
                                       "configuration file",
                                       "command line",
                                       "database",
                                       "user",
                                       "client",
                                       "override",
                                       "interactive",
                                       "test",
                                       "session"};

// Matched by position to the type tags that B, I, R and S hand to head: GUCT_BOOL, GUCT_INT,
// GUCT_REAL and GUCT_STRING. Because the array is const, C++ gives it internal linkage unless an
// extern declaration has been seen first, so the header has to be included above this definition
// for other files to link to it.
const char *const config_type_names[] = {"bool", "integer", "real", "string"};

// Rows select a group by its index here, from 0 to 35. For example, enable_seqscan has group 13,
// which is "Query Tuning / Planner Method Configuration". Add a new group just before the closing
// null or renumber the rows: a text inserted at index 5 would push each later one up by one, and
// 13 would then select plain "Query Tuning". A group may have no rows of its own, as with 2, which
// is the heading for 3 and 4.
const char *const config_group_names[] = {
    "Ungrouped",
    "File Locations",
    "Connections and Authentication",
    "Connections and Authentication / Connection Settings",
    "Connections and Authentication / Security and Authentication",
    "Resource Usage",
    "Resource Usage / Memory",
    "Resource Usage / Free Space Map",
    "Resource Usage / Kernel Resources",
    "Write-Ahead Log",
    "Write-Ahead Log / Settings",
    "Write-Ahead Log / Checkpoints",
    "Query Tuning",
    "Query Tuning / Planner Method Configuration",
    "Query Tuning / Planner Cost Constants",
    "Query Tuning / Genetic Query Optimizer",
    "Query Tuning / Other Planner Options",
    "Reporting and Logging",
    "Reporting and Logging / Where to Log",
    "Reporting and Logging / When to Log",
    "Reporting and Logging / What to Log",
    "Statistics",
    "Statistics / Monitoring",
    "Statistics / Query and Index Statistics Collector",
    "Auto Vacuum",
    "Client Connection Defaults",
    "Client Connection Defaults / Statement Behavior",
    "Client Connection Defaults / Locale and Formatting",
    "Client Connection Defaults / Other Defaults",
    "Lock Management",
    "Version and Platform Compatibility",
    "Version and Platform Compatibility / Previous ZequantoDB Versions",
    "Version and Platform Compatibility / Other Platforms and Clients",
    "Preset Options",
    "Customized Options",
    "Developer Options",
    nullptr,
};
// Counts 36 texts plus the closing null, which makes 37. The build stops when a text is added or
// dropped without a change to this number, a reminder to look at the group numbers in the rows
// too. It does not notice two texts that trade places, nor a row with the wrong number.
static_assert(sizeof(config_group_names) / sizeof(config_group_names[0]) == 37);

/* Settings that only the registry holds: read-only facts about the build,
 * and the text form of settings whose hooks store a converted value. */
bool phony_autocommit;
// The row is GUC_INTERNAL with boot value false, and GUCFLAG_REPORT marks it for reporting. Since
// the variable is static, code outside this file can reach it just through the address in that
// row.
static bool integer_datetimes;
// The row gives 100 as boot value, minimum and maximum alike, so no other number is within range.
// To change the figure, change all three together.
static int max_function_args;
// Pinned at 32 by equal limits; changing the boot value alone would put it outside the row's own
// range.
static int max_index_keys;
// Fixed at 63. The row has the number as a literal, so a change to the limit in the code that
// applies it does not carry over to what is shown here.
static int max_identifier_length;
// In bytes. The row fixes it at 8192, the same 8 kB page that the description of
// effective_cache_size counts in, so that text has to change with this number.
static int block_size;
// Gives the seed row a double to point at. The row starts at 0.5, accepts 0 to 1, and has both
// assign_random_seed and show_random_seed, so setting and showing the seed have code of their own.
static double phony_random_seed;
// The row starts it at notice. In the order that the row's description gives, this sends notice,
// warning and error to the client and holds back log and the five debug levels.
char *client_min_messages_str;
// The level order differs from that of client_min_messages: here log stands between error and
// fatal, not below notice. With the boot text notice, the server log takes notice, warning, error,
// log, fatal and panic, and leaves out info and the debug levels.
char *log_min_messages_str;
// The boot text "default" is a verbosity in its own right, between terse and verbose, and not a
// word that asks for a reset.
char *log_error_verbosity_str;
// The row starts it at none, so no kind of statement is logged on account of this setting. Logging
// by run time is governed by separate settings, log_duration and log_min_duration_statement, which
// have no text holder here.
char *log_statement_str;
// The boot text panic is the most severe level in the list given for log_min_messages, so at first
// just a statement that ends in a panic has its text logged. Its hook has a shorter name than the
// setting: assign_min_error_statement.
char *log_min_error_statement_str;
// Holds the level that new transactions start with, at first "read committed". The level of the
// current transaction has its own row and holder, XactIsoLevel_string.
char *default_iso_level_string;
// May name several targets at once, as in "stderr,syslog", which is why the row carries
// GUCFLAG_LIST. The boot text is stderr alone.
char *log_destination_string;
// One of the eight names LOCAL0 to LOCAL7, at first LOCAL0. The C library's syslog calls take the
// facility as a number, so this text cannot be handed to them as it stands.
char *syslog_facility_str;
// The boot text is the same "zequanto" as that of krb_srvname, but the two settings are
// independent and changing one leaves the other alone.
char *syslog_ident_str;
// Holds two choices in one list: the boot text "ISO, MDY" names an output style and the order of
// day and month in ambiguous input. The variable is static and assign_datestyle is not defined
// here, so that hook cannot read it by name and has to work from the text it is given.
static char *datestyle_string;
// The row takes its boot value from the ZQ_VERSION macro, so the shown version follows the build
// with no edit to the table.
static char *server_version_string;
// The boot text is "none". Both assign_role and show_role are attached, and
// GUCFLAG_KEEP_ON_RESET_ALL exempts the role from a general reset.
static char *role_string;
// No session user can be built in, so the row's boot value is null and this pointer is null until
// a user has been assigned. A reader has to allow for that.
static char *session_authorization_string;
// The boot value is null here too, because the isolation level belongs to a transaction and not to
// the configuration. The row's show hook, show_XactIsoLevel, supplies the text to display.
static char *XactIsoLevel_string;
// Null at first, as is the boot value, which means that no list has been given. Code that walks
// the list has to accept a null pointer.
char *custom_variable_classes;
// No built-in location exists, so the boot value is null. The row has no assign hook, so nothing
// in the row tidies the path, in contrast to external_pid_file.
char *data_directory;
// The row carries GUCFLAG_NOT_IN_FILE, because the place of the configuration file must be known
// before the file can be read. The rows for the data directory and for the hba and ident files
// lack that flag.
char *ConfigFileName;
// Null until a path is set, since the row has no boot value. GUCFLAG_SUPERUSER_VIEW restricts who
// may see the path, as it does for the other file locations.
char *HbaFileName;
// Set up like HbaFileName, with a null boot value and no hooks, so code that opens the file needs
// a path filled in first.
char *IdentFileName;
// Alone among the five settings of the "File Locations" group in having an assign hook. That hook,
// assign_canonical_path, also serves log_directory and unix_socket_directory, so a change to it
// affects all three settings.
char *external_pid_file;

// Builds the part that rows of all four types have in common. The type tag comes from the caller
// and is not checked against the struct being filled, so each helper has to pass the tag that fits
// its own row struct. Code that picks the struct by its tag would otherwise read the wrong
// members.
static GucVariable head(const char *name, GucContext context, int group, const char *short_desc,
                        const char *long_desc, int flags, GucVarType type)
{
    // The values are matched to members by position, so this list has to follow the member order
    // of GucVariable. Swapping two neighbours of the same type, such as short_desc and long_desc,
    // would still compile. After the type come a zero, three times GUC_S_DEFAULT and a null
    // pointer, so each row starts with the default source, whatever its context or flags.
    return GucVariable{name, context, group,         short_desc,    long_desc,     flags,
                       type, 0,       GUC_S_DEFAULT, GUC_S_DEFAULT, GUC_S_DEFAULT, nullptr};
}

// Makes one row for the bool table. The pointer type guards the choice of table: passing the
// address of an int setting such as work_mem does not compile here. Either hook may be null, as
// both are in the row for enable_seqscan, and the long description may be null too.
static GucBoolVariable B(const char *name, GucContext context, int group, const char *short_desc,
                         const char *long_desc, int flags, bool *variable, bool boot,
                         GucBoolAssignHook assign, GucShowHook show)
{
    // The last member starts as false whatever the boot value is. For enable_seqscan, boot is true
    // and the row still ends in false, so that member says nothing about the setting until it has
    // been filled in.
    return GucBoolVariable{head(name, context, group, short_desc, long_desc, flags, GUCT_BOOL),
                           variable,
                           boot,
                           assign,
                           show,
                           false};
}

// Makes one row for the integer table. The boot value, minimum and maximum are neighbouring ints,
// so a mixed-up order compiles without complaint. Nor does the helper check that min <= boot <=
// max; whoever adds a row has to see to it, as with shared_buffers, where 1000 lies between 16 and
// 1073741823.
static GucIntVariable I(const char *name, GucContext context, int group, const char *short_desc,
                        const char *long_desc, int flags, int *variable, int boot, int min, int max,
                        GucIntAssignHook assign, GucShowHook show)
{
    // The closing 0 is a starting state and does not respect the limits: the row for port accepts
    // 1 to 65535 and still ends in 0. Do not take it for a valid value of the setting.
    return GucIntVariable{head(name, context, group, short_desc, long_desc, flags, GUCT_INT),
                          variable,
                          boot,
                          min,
                          max,
                          assign,
                          show,
                          0};
}

// Makes one row for the real table. Whole numbers in the rows become doubles when they are passed,
// so the 4 of random_page_cost arrives as 4.0. A row with no natural upper limit passes DBL_MAX,
// which leaves just the minimum as a restriction.
static GucRealVariable R(const char *name, GucContext context, int group, const char *short_desc,
                         const char *long_desc, int flags, double *variable, double boot,
                         double min, double max, GucRealAssignHook assign, GucShowHook show)
{
    // As in the integer rows, the closing 0.0 may lie outside the limits: geqo_selection_bias
    // accepts 1.5 to 2. The limits are stored and not applied here.
    return GucRealVariable{head(name, context, group, short_desc, long_desc, flags, GUCT_REAL),
                           variable,
                           boot,
                           min,
                           max,
                           assign,
                           show,
                           0.0};
}

// Makes one row for the string table. There are no limits to pass, so a row that must refuse some
// texts needs an assign hook to do it. The boot text is const and often a string literal, while
// the setting is a plain char pointer. The compiler therefore rejects a direct assignment from one
// to the other, and a literal must not be written to or freed.
static GucStringVariable S(const char *name, GucContext context, int group, const char *short_desc,
                           const char *long_desc, int flags, char **variable, const char *boot,
                           GucStringAssignHook assign, GucShowHook show)
{
    // Two null pointers close the row, where the other types have a single value. They do not
    // depend on the boot text, so a row with the boot text "notice" begins with both of them null
    // as well.
    return GucStringVariable{head(name, context, group, short_desc, long_desc, flags, GUCT_STRING),
                             variable,
                             boot,
                             assign,
                             show,
                             nullptr,
                             nullptr};
}

// Rows without an assign hook name nothing to run on a change, so code that must react to one
// needs a hook here. The one for australian_timezones is ClearDateCache, as that setting changes
// how words such as CST and SAT are read. No row here has a show hook. Each GUC_INTERNAL row, in
// this table and the others, carries both GUCFLAG_NOT_IN_SAMPLE and GUCFLAG_NOT_IN_FILE; keep that
// up when adding one. New rows go above the closing {}, whose null name marks the end.
GucBoolVariable ConfigureNamesBool[] = {
    B("enable_seqscan", GUC_USER, 13, "Enables the planner's use of sequential-scan plans.",
      nullptr, 0, &enable_seqscan, true, nullptr, nullptr),
    B("enable_indexscan", GUC_USER, 13, "Enables the planner's use of index-scan plans.", nullptr,
      0, &enable_indexscan, true, nullptr, nullptr),
    B("enable_bitmapscan", GUC_USER, 13, "Enables the planner's use of bitmap-scan plans.", nullptr,
      0, &enable_bitmapscan, true, nullptr, nullptr),
    B("enable_tidscan", GUC_USER, 13, "Enables the planner's use of TID scan plans.", nullptr, 0,
      &enable_tidscan, true, nullptr, nullptr),
    B("enable_sort", GUC_USER, 13, "Enables the planner's use of explicit sort steps.", nullptr, 0,
      &enable_sort, true, nullptr, nullptr),
    B("enable_hashagg", GUC_USER, 13, "Enables the planner's use of hashed aggregation plans.",
      nullptr, 0, &enable_hashagg, true, nullptr, nullptr),
    B("enable_nestloop", GUC_USER, 13, "Enables the planner's use of nested-loop join plans.",
      nullptr, 0, &enable_nestloop, true, nullptr, nullptr),
    B("enable_mergejoin", GUC_USER, 13, "Enables the planner's use of merge join plans.", nullptr,
      0, &enable_mergejoin, true, nullptr, nullptr),
    B("enable_hashjoin", GUC_USER, 13, "Enables the planner's use of hash join plans.", nullptr, 0,
      &enable_hashjoin, true, nullptr, nullptr),
    B("constraint_exclusion", GUC_USER, 16,
      "Enables the planner to use constraints to optimize queries.",
      "Tables whose CHECK constraints prove that no row can satisfy the query are left out of the "
      "plan.",
      0, &constraint_exclusion, false, nullptr, nullptr),
    B("geqo", GUC_USER, 15, "Enables genetic query optimization.",
      "Large join problems are then planned by a genetic search instead of trying every join "
      "order.",
      0, &enable_geqo, true, nullptr, nullptr),
    B("is_superuser", GUC_INTERNAL, 0, "Shows whether the current user is a superuser.", nullptr,
      GUCFLAG_HIDE_IN_SHOW_ALL | GUCFLAG_KEEP_ON_RESET_ALL | GUCFLAG_REPORT |
          GUCFLAG_NOT_IN_SAMPLE | GUCFLAG_NOT_IN_FILE,
      &session_auth_is_superuser, false, nullptr, nullptr),
    B("ssl", GUC_ZEQUHUB, 4, "Enables SSL connections.", nullptr, 0, &EnableSSL, false, nullptr,
      nullptr),
    B("fsync", GUC_SIGHUP, 10, "Forces synchronization of updates to disk.",
      "The server forces each write that must survive a crash onto disk; turning this off risks an "
      "inconsistent database after an operating system or hardware failure.",
      0, &enableFsync, true, nullptr, nullptr),
    B("zero_damaged_pages", GUC_SUPERUSER, 35, "Continues processing past damaged page headers.",
      "Normally a damaged page header is an error that aborts the transaction. With this on, the "
      "server warns, zeroes the page in memory and carries on; the rows on that page are lost.",
      GUCFLAG_NOT_IN_SAMPLE, &zero_damaged_pages, false, nullptr, nullptr),
    B("full_page_writes", GUC_SIGHUP, 10,
      "Writes full pages to WAL when first modified after a checkpoint.",
      "A page being written during an operating system crash may end up half written. The first "
      "change of a page after each checkpoint therefore stores the whole page in the WAL, so "
      "recovery can restore it.",
      0, &fullPageWrites, true, nullptr, nullptr),
    B("silent_mode", GUC_ZEQUHUB, 19, "Runs the server silently.",
      "The server starts in the background, detached from its controlling terminal.", 0,
      &SilentMode, false, nullptr, nullptr),
    B("log_connections", GUC_BACKEND, 20, "Logs each successful connection.", nullptr, 0,
      &Log_connections, false, nullptr, nullptr),
    B("log_disconnections", GUC_BACKEND, 20, "Logs end of a session, including duration.", nullptr,
      0, &Log_disconnections, false, nullptr, nullptr),
    B("exit_on_error", GUC_USER, 0, "no description available", nullptr,
      GUCFLAG_HIDE_IN_SHOW_ALL | GUCFLAG_NOT_IN_SAMPLE, &ExitOnAnyError, false, nullptr, nullptr),
    B("log_duration", GUC_SUPERUSER, 20, "Logs the duration of each completed SQL statement.",
      nullptr, 0, &log_duration, false, nullptr, nullptr),
    B("debug_print_parse", GUC_USER, 20, "Prints the parse tree to the server log.", nullptr, 0,
      &Debug_print_parse, false, nullptr, nullptr),
    B("debug_print_rewritten", GUC_USER, 20, "Prints the parse tree after rewriting to server log.",
      nullptr, 0, &Debug_print_rewritten, false, nullptr, nullptr),
    B("debug_print_plan", GUC_USER, 20, "Prints the execution plan to server log.", nullptr, 0,
      &Debug_print_plan, false, nullptr, nullptr),
    B("debug_pretty_print", GUC_USER, 20, "Indents parse and plan tree displays.", nullptr, 0,
      &Debug_pretty_print, false, nullptr, nullptr),
    B("log_parser_stats", GUC_SUPERUSER, 22,
      "Writes parser performance statistics to the server log.", nullptr, 0, &log_parser_stats,
      false, assign_stage_log_stats, nullptr),
    B("log_planner_stats", GUC_SUPERUSER, 22,
      "Writes planner performance statistics to the server log.", nullptr, 0, &log_planner_stats,
      false, assign_stage_log_stats, nullptr),
    B("log_executor_stats", GUC_SUPERUSER, 22,
      "Writes executor performance statistics to the server log.", nullptr, 0, &log_executor_stats,
      false, assign_stage_log_stats, nullptr),
    B("log_statement_stats", GUC_SUPERUSER, 22,
      "Writes cumulative performance statistics to the server log.", nullptr, 0,
      &log_statement_stats, false, assign_log_stats, nullptr),
    B("explain_pretty_print", GUC_USER, 28, "Uses the indented output format for EXPLAIN VERBOSE.",
      nullptr, 0, &Explain_pretty_print, true, nullptr, nullptr),
    B("stats_start_collector", GUC_ZEQUHUB, 23,
      "Starts the server statistics-collection subprocess.", nullptr, 0,
      &zqstat_collect_startcollector, true, nullptr, nullptr),
    B("stats_reset_on_server_start", GUC_ZEQUHUB, 23,
      "Zeroes collected statistics on server restart.", nullptr, 0, &zqstat_collect_resetonpmstart,
      false, nullptr, nullptr),
    B("stats_command_string", GUC_SUPERUSER, 23, "Collects statistics about executing commands.",
      "Each session reports the command it is executing and the time that command began.", 0,
      &zqstat_collect_querystring, false, nullptr, nullptr),
    B("stats_row_level", GUC_SUPERUSER, 23, "Collects row-level statistics on database activity.",
      nullptr, 0, &zqstat_collect_tuplelevel, false, nullptr, nullptr),
    B("stats_block_level", GUC_SUPERUSER, 23,
      "Collects block-level statistics on database activity.", nullptr, 0,
      &zqstat_collect_blocklevel, false, nullptr, nullptr),
    B("autovacuum", GUC_SIGHUP, 24, "Starts the autovacuum subprocess.", nullptr, 0,
      &autovacuum_start_daemon, false, nullptr, nullptr),
    B("trace_notify", GUC_USER, 35, "Generates debugging output for LISTEN and NOTIFY.", nullptr,
      GUCFLAG_NOT_IN_SAMPLE, &Trace_notify, false, nullptr, nullptr),
    B("log_hostname", GUC_SIGHUP, 20, "Logs the host name in the connection logs.",
      "Connection log lines normally show only the client's IP address; resolving the host name "
      "may take noticeable time.",
      0, &log_hostname, false, nullptr, nullptr),
    B("sql_inheritance", GUC_USER, 31,
      "Causes subtables to be included by default in various commands.", nullptr, 0,
      &SQL_inheritance, true, nullptr, nullptr),
    B("australian_timezones", GUC_USER, 27,
      "Interprets ACST, CST, EST, and SAT as Australian time zones.",
      "Otherwise they are interpreted as North/South American time zones and Saturday.",
      0, &Australian_timezones, false, ClearDateCache, nullptr),
    B("password_encryption", GUC_USER, 4, "Encrypt passwords.",
      "Decides whether a password given to CREATE or ALTER of a role without ENCRYPTED or "
      "UNENCRYPTED is stored encrypted.",
      0, &Password_encryption, true, nullptr, nullptr),
    B("transform_null_equals", GUC_USER, 32, "Treats \"expr=NULL\" as \"expr IS NULL\".",
      "With this on, expr = NULL and NULL = expr give true when expr is null and false otherwise; "
      "standard SQL gives null for both.",
      0, &Transform_null_equals, false, nullptr, nullptr),
    B("db_user_namespace", GUC_SIGHUP, 4, "Enables per-database user names.", nullptr, 0,
      &Db_user_namespace, false, nullptr, nullptr),
    B("autocommit", GUC_USER, 26, "This parameter doesn't do anything.",
      "Kept for older clients; every statement outside a transaction block commits by itself, and "
      "only the value true is accepted.",
      GUCFLAG_HIDE_IN_SHOW_ALL | GUCFLAG_NOT_IN_SAMPLE, &phony_autocommit, true,
      assign_phony_autocommit, nullptr),
    B("default_transaction_read_only", GUC_USER, 26,
      "Sets the default read-only status of new transactions.", nullptr, 0, &DefaultXactReadOnly,
      false, nullptr, nullptr),
    B("transaction_read_only", GUC_USER, 26, "Sets the current transaction's read-only status.",
      nullptr, GUCFLAG_KEEP_ON_RESET_ALL | GUCFLAG_NOT_IN_SAMPLE | GUCFLAG_NOT_IN_FILE,
      &XactReadOnly, false, assign_transaction_read_only, nullptr),
    B("add_missing_from", GUC_USER, 31,
      "Automatically adds missing table references to FROM clauses.", nullptr, 0, &add_missing_from,
      false, nullptr, nullptr),
    B("check_function_bodies", GUC_USER, 26, "Check function bodies during CREATE FUNCTION.",
      nullptr, 0, &check_function_bodies, true, nullptr, nullptr),
    B("default_with_oids", GUC_USER, 31, "Create new tables with OIDs by default.", nullptr, 0,
      &default_with_oids, false, nullptr, nullptr),
    B("redirect_stderr", GUC_ZEQUHUB, 18,
      "Start a subprocess to capture stderr output into log files.", nullptr, 0, &Redirect_stderr,
      false, nullptr, nullptr),
    B("log_truncate_on_rotation", GUC_SIGHUP, 18,
      "Truncate existing log files of same name during log rotation.", nullptr, 0,
      &Log_truncate_on_rotation, false, nullptr, nullptr),
    B("trace_sort", GUC_USER, 35, "Emit information about resource usage in sorting.", nullptr,
      GUCFLAG_NOT_IN_SAMPLE, &trace_sort, false, nullptr, nullptr),
    B("integer_datetimes", GUC_INTERNAL, 33, "Datetimes are integer based.", nullptr,
      GUCFLAG_REPORT | GUCFLAG_NOT_IN_SAMPLE | GUCFLAG_NOT_IN_FILE, &integer_datetimes, false,
      nullptr, nullptr),
    B("krb_caseins_users", GUC_ZEQUHUB, 4,
      "Sets whether Kerberos user names should be treated as case-insensitive.", nullptr, 0,
      &zq_krb_caseins_users, false, nullptr, nullptr),
    B("escape_string_warning", GUC_USER, 31,
      "Warn about backslash escapes in ordinary string literals.", nullptr, 0,
      &escape_string_warning, false, nullptr, nullptr),
    B("standard_conforming_strings", GUC_INTERNAL, 33, "'...' strings treat backslashes literally.",
      nullptr, GUCFLAG_REPORT | GUCFLAG_NOT_IN_SAMPLE | GUCFLAG_NOT_IN_FILE,
      &standard_conforming_strings, false, nullptr, nullptr),
    {},
};

// Units differ from row to row, so read the description before changing a number. Memory sizes in
// kilobytes stop at 2097151, since 2097151 * 1024 = 2147482624 still fits a 32-bit int and one
// more would not. For log_rotation_age, 35791394 minutes make 2147483640 seconds, which also just
// fits. The 511 of unix_socket_permissions is octal 777. In log_min_duration_statement, -1 means
// off and 0 logs every statement, so the minimum must stay at -1. The two autovacuum_vacuum_cost
// rows start at -1 too, which the plain vacuum_cost rows do not accept.
GucIntVariable ConfigureNamesInt[] = {
    I("default_statistics_target", GUC_USER, 16, "Sets the default statistics target.",
      "Used for columns that have no target of their own set with ALTER TABLE SET STATISTICS.", 0,
      &default_statistics_target, 10, 1, 1000, nullptr, nullptr),
    I("from_collapse_limit", GUC_USER, 16,
      "Sets the FROM-list size beyond which subqueries are not collapsed.",
      "A subquery is merged into the query above it only when the resulting FROM list has at most "
      "this many items.",
      0, &from_collapse_limit, 8, 1, INT_MAX, nullptr, nullptr),
    I("join_collapse_limit", GUC_USER, 16,
      "Sets the FROM-list size beyond which JOIN constructs are not flattened.",
      "Explicit inner JOINs are turned into a FROM list only when that list has at most this many "
      "items.",
      0, &join_collapse_limit, 8, 1, INT_MAX, nullptr, nullptr),
    I("geqo_threshold", GUC_USER, 15, "Sets the threshold of FROM items beyond which GEQO is used.",
      nullptr, 0, &geqo_threshold, 12, 2, INT_MAX, nullptr, nullptr),
    I("geqo_effort", GUC_USER, 15,
      "GEQO: effort is used to set the default for other GEQO parameters.", nullptr, 0,
      &Geqo_effort, 5, 1, 10, nullptr, nullptr),
    I("geqo_pool_size", GUC_USER, 15, "GEQO: number of individuals in the population.",
      "Zero chooses a value from the size of the problem.", 0, &Geqo_pool_size, 0, 0, INT_MAX,
      nullptr, nullptr),
    I("geqo_generations", GUC_USER, 15, "GEQO: number of iterations of the algorithm.",
      "Zero chooses a value from the size of the problem.", 0, &Geqo_generations, 0, 0, INT_MAX,
      nullptr, nullptr),
    I("deadlock_timeout", GUC_SIGHUP, 29,
      "The time in milliseconds to wait on lock before checking for deadlock.", nullptr, 0,
      &DeadlockTimeout, 1000, 0, INT_MAX, nullptr, nullptr),
    I("max_connections", GUC_ZEQUHUB, 3, "Sets the maximum number of concurrent connections.",
      nullptr, 0, &MaxBackends, 100, 1, 536870911, nullptr, nullptr),
    I("superuser_reserved_connections", GUC_ZEQUHUB, 3,
      "Sets the number of connection slots reserved for superusers.", nullptr, 0, &ReservedBackends,
      2, 0, 536870911, nullptr, nullptr),
    I("shared_buffers", GUC_ZEQUHUB, 6,
      "Sets the number of shared memory buffers used by the server.", nullptr, 0, &NBuffers, 1000,
      16, 1073741823, nullptr, nullptr),
    I("temp_buffers", GUC_USER, 6,
      "Sets the maximum number of temporary buffers used by each session.", nullptr, 0,
      &num_temp_buffers, 1000, 100, 1073741823, nullptr, show_num_temp_buffers),
    I("port", GUC_ZEQUHUB, 3, "Sets the TCP port the server listens on.", nullptr, 0,
      &PostPortNumber, 5432, 1, 65535, nullptr, nullptr),
    I("unix_socket_permissions", GUC_ZEQUHUB, 3,
      "Sets the access permissions of the Unix-domain socket.",
      "The permission bits given to the socket file, as for chmod; write them with a leading zero "
      "to use octal.",
      0, &Unix_socket_permissions, 511, 0, 511, nullptr, nullptr),
    I("work_mem", GUC_USER, 6, "Sets the maximum memory to be used for query workspaces.",
      "Each sort or hash table of a query may use this many kilobytes before it spills to "
      "temporary files.",
      0, &work_mem, 1024, 64, 2097151, nullptr, nullptr),
    I("maintenance_work_mem", GUC_USER, 6,
      "Sets the maximum memory to be used for maintenance operations.",
      "Used by VACUUM, CREATE INDEX and similar commands, in kilobytes.", 0, &maintenance_work_mem,
      16384, 1024, 2097151, nullptr, nullptr),
    I("max_stack_depth", GUC_SUPERUSER, 6, "Sets the maximum stack depth, in kilobytes.", nullptr,
      0, &max_stack_depth, 2048, 100, 2097151, assign_max_stack_depth, nullptr),
    I("vacuum_cost_page_hit", GUC_USER, 5, "Vacuum cost for a page found in the buffer cache.",
      nullptr, 0, &VacuumCostPageHit, 1, 0, 10000, nullptr, nullptr),
    I("vacuum_cost_page_miss", GUC_USER, 5, "Vacuum cost for a page not found in the buffer cache.",
      nullptr, 0, &VacuumCostPageMiss, 10, 0, 10000, nullptr, nullptr),
    I("vacuum_cost_page_dirty", GUC_USER, 5, "Vacuum cost for a page dirtied by vacuum.", nullptr,
      0, &VacuumCostPageDirty, 20, 0, 10000, nullptr, nullptr),
    I("vacuum_cost_limit", GUC_USER, 5, "Vacuum cost amount available before napping.", nullptr, 0,
      &VacuumCostLimit, 200, 1, 10000, nullptr, nullptr),
    I("vacuum_cost_delay", GUC_USER, 5, "Vacuum cost delay in milliseconds.", nullptr, 0,
      &VacuumCostDelay, 0, 0, 1000, nullptr, nullptr),
    I("autovacuum_vacuum_cost_delay", GUC_SIGHUP, 24,
      "Vacuum cost delay in milliseconds, for autovacuum.", nullptr, 0, &autovacuum_vac_cost_delay,
      -1, -1, 1000, nullptr, nullptr),
    I("autovacuum_vacuum_cost_limit", GUC_SIGHUP, 24,
      "Vacuum cost amount available before napping, for autovacuum.", nullptr, 0,
      &autovacuum_vac_cost_limit, -1, -1, 10000, nullptr, nullptr),
    I("max_files_per_process", GUC_ZEQUHUB, 8,
      "Sets the maximum number of simultaneously open files for each server process.", nullptr, 0,
      &max_files_per_process, 1000, 25, INT_MAX, nullptr, nullptr),
    I("max_prepared_transactions", GUC_ZEQUHUB, 5,
      "Sets the maximum number of simultaneously prepared transactions.", nullptr, 0,
      &max_prepared_xacts, 5, 0, INT_MAX, nullptr, nullptr),
    I("statement_timeout", GUC_USER, 26,
      "Sets the maximum allowed duration (in milliseconds) of any statement.",
      "Zero means no limit.", 0, &StatementTimeout, 0, 0, INT_MAX, nullptr, nullptr),
    I("max_fsm_relations", GUC_ZEQUHUB, 7,
      "Sets the maximum number of tables and indexes for which free space is tracked.", nullptr, 0,
      &MaxFSMRelations, 1000, 100, INT_MAX, nullptr, nullptr),
    I("max_fsm_pages", GUC_ZEQUHUB, 7,
      "Sets the maximum number of disk pages for which free space is tracked.", nullptr, 0,
      &MaxFSMPages, 20000, 1000, INT_MAX, nullptr, nullptr),
    I("max_locks_per_transaction", GUC_ZEQUHUB, 29,
      "Sets the maximum number of locks per transaction.",
      "The shared lock table holds room for this many locked objects per connection slot and per "
      "prepared transaction.",
      0, &max_locks_per_xact, 64, 10, INT_MAX, nullptr, nullptr),
    I("authentication_timeout", GUC_SIGHUP, 4,
      "Sets the maximum time in seconds to complete client authentication.", nullptr, 0,
      &AuthenticationTimeout, 60, 1, 600, nullptr, nullptr),
    I("pre_auth_delay", GUC_SIGHUP, 35, "no description available", nullptr, GUCFLAG_NOT_IN_SAMPLE,
      &PreAuthDelay, 0, 0, 60, nullptr, nullptr),
    I("checkpoint_segments", GUC_SIGHUP, 11,
      "Sets the maximum distance in log segments between automatic WAL checkpoints.", nullptr, 0,
      &CheckPointSegments, 3, 1, INT_MAX, nullptr, nullptr),
    I("checkpoint_timeout", GUC_SIGHUP, 11,
      "Sets the maximum time in seconds between automatic WAL checkpoints.", nullptr, 0,
      &CheckPointTimeout, 300, 30, 3600, nullptr, nullptr),
    I("checkpoint_warning", GUC_SIGHUP, 11,
      "Logs if filling of checkpoint segments happens more frequently than this (in seconds).",
      "A log message is written when checkpoints forced by full log segments come closer together "
      "than this. Zero disables the message.",
      0, &CheckPointWarning, 30, 0, INT_MAX, nullptr, nullptr),
    I("wal_buffers", GUC_ZEQUHUB, 10,
      "Sets the number of disk-page buffers in shared memory for WAL.", nullptr, 0, &XLOGbuffers, 8,
      4, INT_MAX, nullptr, nullptr),
    I("commit_delay", GUC_USER, 11,
      "Sets the delay in microseconds between transaction commit and flushing WAL to disk.",
      nullptr, 0, &CommitDelay, 0, 0, 100000, nullptr, nullptr),
    I("commit_siblings", GUC_USER, 11,
      "Sets the minimum concurrent open transactions before performing commit_delay.", nullptr, 0,
      &CommitSiblings, 5, 1, 1000, nullptr, nullptr),
    I("extra_float_digits", GUC_USER, 27,
      "Sets the number of digits displayed for floating-point values.",
      "Added to the usual number of significant digits when real, double precision and geometric "
      "values are printed.",
      0, &extra_float_digits, 0, -15, 2, nullptr, nullptr),
    I("log_min_duration_statement", GUC_SUPERUSER, 19,
      "Sets the minimum execution time in milliseconds above which statements will be logged.",
      "Zero logs every statement; -1 disables this.", 0, &log_min_duration_statement, -1, -1,
      2147483, nullptr, nullptr),
    I("bgwriter_delay", GUC_SIGHUP, 5,
      "Background writer sleep time between rounds in milliseconds", nullptr, 0, &BgWriterDelay,
      200, 10, 10000, nullptr, nullptr),
    I("bgwriter_lru_maxpages", GUC_SIGHUP, 5,
      "Background writer maximum number of LRU pages to flush per round", nullptr, 0,
      &bgwriter_lru_maxpages, 5, 0, 1000, nullptr, nullptr),
    I("bgwriter_all_maxpages", GUC_SIGHUP, 5,
      "Background writer maximum number of all pages to flush per round", nullptr, 0,
      &bgwriter_all_maxpages, 5, 0, 1000, nullptr, nullptr),
    I("log_rotation_age", GUC_SIGHUP, 18, "Automatic log file rotation will occur after N minutes",
      nullptr, 0, &Log_RotationAge, 1440, 0, 35791394, nullptr, nullptr),
    I("log_rotation_size", GUC_SIGHUP, 18,
      "Automatic log file rotation will occur after N kilobytes", nullptr, 0, &Log_RotationSize,
      10240, 0, 2097151, nullptr, nullptr),
    I("max_function_args", GUC_INTERNAL, 33, "Shows the maximum number of function arguments.",
      nullptr, GUCFLAG_NOT_IN_SAMPLE | GUCFLAG_NOT_IN_FILE, &max_function_args, 100, 100, 100,
      nullptr, nullptr),
    I("max_index_keys", GUC_INTERNAL, 33, "Shows the maximum number of index keys.", nullptr,
      GUCFLAG_NOT_IN_SAMPLE | GUCFLAG_NOT_IN_FILE, &max_index_keys, 32, 32, 32, nullptr, nullptr),
    I("max_identifier_length", GUC_INTERNAL, 33, "Shows the maximum identifier length", nullptr,
      GUCFLAG_NOT_IN_SAMPLE | GUCFLAG_NOT_IN_FILE, &max_identifier_length, 63, 63, 63, nullptr,
      nullptr),
    I("block_size", GUC_INTERNAL, 33, "Shows size of a disk block", nullptr,
      GUCFLAG_NOT_IN_SAMPLE | GUCFLAG_NOT_IN_FILE, &block_size, 8192, 8192, 8192, nullptr, nullptr),
    I("autovacuum_naptime", GUC_SIGHUP, 24, "Time to sleep between autovacuum runs, in seconds.",
      nullptr, 0, &autovacuum_naptime, 60, 1, INT_MAX, nullptr, nullptr),
    I("autovacuum_vacuum_threshold", GUC_SIGHUP, 24,
      "Minimum number of tuple updates or deletes prior to vacuum.", nullptr, 0,
      &autovacuum_vac_thresh, 1000, 0, INT_MAX, nullptr, nullptr),
    I("autovacuum_analyze_threshold", GUC_SIGHUP, 24,
      "Minimum number of tuple inserts, updates or deletes prior to analyze.", nullptr, 0,
      &autovacuum_anl_thresh, 500, 0, INT_MAX, nullptr, nullptr),
    I("tcp_keepalives_idle", GUC_USER, 28, "Seconds between issuing TCP keepalives.",
      "Zero uses the operating system's default.", 0, &tcp_keepalives_idle, 0, 0, INT_MAX,
      assign_tcp_keepalives_idle, show_tcp_keepalives_idle),
    I("tcp_keepalives_interval", GUC_USER, 28, "Seconds between TCP keepalive retransmits.",
      "Zero uses the operating system's default.", 0, &tcp_keepalives_interval, 0, 0, INT_MAX,
      assign_tcp_keepalives_interval, show_tcp_keepalives_interval),
    I("tcp_keepalives_count", GUC_USER, 28, "Maximum number of TCP keepalive retransmits.",
      "The number of unanswered keepalives after which the connection counts as dead; zero uses "
      "the operating system's default.",
      0, &tcp_keepalives_count, 0, 0, INT_MAX, assign_tcp_keepalives_count,
      show_tcp_keepalives_count),
    {},
};

// The planner costs are relative to one page read in sequence. A random_page_cost of 4 counts as
// four such reads, and at a cpu_tuple_cost of 0.01 it takes 100 rows to equal one. The boot value
// of effective_cache_size is 1000 pages of 8 kB, or 8000 kB. The autovacuum factors are fractions,
// not percentages: 0.4 of 10000 rows is 4000, while the bgwriter value 0.333 is a third of one
// percent. Just the seed row has hooks. Its flags hide it from a full listing and keep it out of
// the configuration file and general resets.
GucRealVariable ConfigureNamesReal[] = {
    R("effective_cache_size", GUC_USER, 14,
      "Sets the planner's assumption about size of the disk cache.",
      "The part of the operating system's file cache expected to hold this server's data files, in "
      "disk pages of 8 kB.",
      0, &effective_cache_size, 1000, 1, DBL_MAX, nullptr, nullptr),
    R("random_page_cost", GUC_USER, 14,
      "Sets the planner's estimate of the cost of a nonsequentially fetched disk page.",
      "Relative to the cost of fetching a page sequentially.", 0, &random_page_cost, 4, 0, DBL_MAX,
      nullptr, nullptr),
    R("cpu_tuple_cost", GUC_USER, 14,
      "Sets the planner's estimate of the cost of processing each tuple (row).",
      "Relative to the cost of fetching a page sequentially.", 0, &cpu_tuple_cost, 0.01, 0, DBL_MAX,
      nullptr, nullptr),
    R("cpu_index_tuple_cost", GUC_USER, 14,
      "Sets the planner's estimate of processing cost for each index tuple (row) during index "
      "scan.",
      "Relative to the cost of fetching a page sequentially.", 0, &cpu_index_tuple_cost, 0.001, 0,
      DBL_MAX, nullptr, nullptr),
    R("cpu_operator_cost", GUC_USER, 14,
      "Sets the planner's estimate of processing cost of each operator in WHERE.",
      "Relative to the cost of fetching a page sequentially.", 0, &cpu_operator_cost, 0.0025, 0,
      DBL_MAX, nullptr, nullptr),
    R("geqo_selection_bias", GUC_USER, 15, "GEQO: selective pressure within the population.",
      nullptr, 0, &Geqo_selection_bias, 2, 1.5, 2, nullptr, nullptr),
    R("bgwriter_lru_percent", GUC_SIGHUP, 5,
      "Background writer percentage of LRU buffers to flush per round", nullptr, 0,
      &bgwriter_lru_percent, 1, 0, 100, nullptr, nullptr),
    R("bgwriter_all_percent", GUC_SIGHUP, 5,
      "Background writer percentage of all buffers to flush per round", nullptr, 0,
      &bgwriter_all_percent, 0.333, 0, 100, nullptr, nullptr),
    R("seed", GUC_USER, 0, "Sets the seed for random-number generation.", nullptr,
      GUCFLAG_HIDE_IN_SHOW_ALL | GUCFLAG_KEEP_ON_RESET_ALL | GUCFLAG_NOT_IN_SAMPLE |
          GUCFLAG_NOT_IN_FILE,
      &phony_random_seed, 0.5, 0, 1, assign_random_seed, show_random_seed),
    R("autovacuum_vacuum_scale_factor", GUC_SIGHUP, 24,
      "Number of tuple updates or deletes prior to vacuum as a fraction of reltuples.", nullptr, 0,
      &autovacuum_vac_scale, 0.4, 0, 100, nullptr, nullptr),
    R("autovacuum_analyze_scale_factor", GUC_SIGHUP, 24,
      "Number of tuple inserts, updates or deletes prior to analyze as a fraction of reltuples.",
      nullptr, 0, &autovacuum_anl_scale, 0.2, 0, 100, nullptr, nullptr),
    {},
};

// A null boot value, as for data_directory or custom_variable_classes, means there is no built-in
// text, so readers of those variables must expect null. Settings that accept a few fixed words
// have an assign hook, because the row itself cannot restrict the text. GUCFLAG_LIST marks
// comma-separated values; rows whose elements are names or paths that may need quotes, such as
// search_path, add GUCFLAG_QUOTE_LIST, and in this table that flag does not occur without
// GUCFLAG_LIST. The rows for role, session_authorization and transaction_isolation carry
// GUCFLAG_KEEP_ON_RESET_ALL, since they describe the running session or transaction.
GucStringVariable ConfigureNamesString[] = {
    S("archive_command", GUC_SIGHUP, 10, "WAL archiving command.",
      "A shell command run to copy each completed WAL segment to the archive; empty disables "
      "archiving.",
      0, &XLogArchiveCommand, "", nullptr, nullptr),
    S("client_encoding", GUC_USER, 27, "Sets the client's character set encoding.", nullptr,
      GUCFLAG_REPORT | GUCFLAG_NAME_VALUE, &client_encoding_string, "SQL_ASCII",
      assign_client_encoding, nullptr),
    S("client_min_messages", GUC_USER, 19, "Sets the message levels that are sent to the client.",
      "One of debug5, debug4, debug3, debug2, debug1, log, notice, warning or error; messages of "
      "that level and more severe ones are sent.",
      0, &client_min_messages_str, "notice", assign_client_min_messages, nullptr),
    S("log_min_messages", GUC_SUPERUSER, 19, "Sets the message levels that are logged.",
      "One of debug5, debug4, debug3, debug2, debug1, info, notice, warning, error, log, fatal or "
      "panic; messages of that level and more severe ones are logged.",
      0, &log_min_messages_str, "notice", assign_log_min_messages, nullptr),
    S("log_error_verbosity", GUC_SUPERUSER, 19, "Sets the verbosity of logged messages.",
      "One of terse, default or verbose.", 0, &log_error_verbosity_str, "default",
      assign_log_error_verbosity, nullptr),
    S("log_statement", GUC_SUPERUSER, 20, "Sets the type of statements logged.",
      "One of none, ddl, mod or all.", 0, &log_statement_str, "none", assign_log_statement,
      nullptr),
    S("log_min_error_statement", GUC_SUPERUSER, 19,
      "Causes all statements generating error at or above this level to be logged.",
      "The text of a statement whose error is of this level or a more severe one is written to the "
      "log.",
      0, &log_min_error_statement_str, "panic", assign_min_error_statement, nullptr),
    S("log_line_prefix", GUC_SIGHUP, 20, "Controls information prefixed to each log line",
      "Empty means no prefix; escapes beginning with % stand for session details.", 0,
      &Log_line_prefix, "", nullptr, nullptr),
    S("DateStyle", GUC_USER, 27, "Sets the display format for date and time values.",
      "Also decides how ambiguous date input is read.", GUCFLAG_LIST | GUCFLAG_REPORT,
      &datestyle_string, "ISO, MDY", assign_datestyle, nullptr),
    S("default_tablespace", GUC_USER, 26,
      "Sets the default tablespace to create tables and indexes in.",
      "Empty means the database's own default tablespace.", GUCFLAG_NAME_VALUE, &default_tablespace,
      "", assign_default_tablespace, nullptr),
    S("default_transaction_isolation", GUC_USER, 26,
      "Sets the transaction isolation level of each new transaction.",
      "One of read uncommitted, read committed, repeatable read or serializable.", 0,
      &default_iso_level_string, "read committed", assign_defaultxactisolevel, nullptr),
    S("dynamic_library_path", GUC_SUPERUSER, 28, "Sets the path for dynamically loadable modules.",
      "A module name without a slash is looked for in each directory of this colon-separated list; "
      "$libdir stands for the installation's module directory.",
      GUCFLAG_SUPERUSER_VIEW, &Dynamic_library_path, "$libdir", nullptr, nullptr),
    S("krb_server_keyfile", GUC_ZEQUHUB, 4, "Sets the location of the Kerberos server key file.",
      nullptr, GUCFLAG_SUPERUSER_VIEW, &zq_krb_server_keyfile, "", nullptr, nullptr),
    S("krb_srvname", GUC_ZEQUHUB, 4, "Sets the name of the Kerberos service.", nullptr, 0,
      &zq_krb_srvnam, "zequanto", nullptr, nullptr),
    S("krb_server_hostname", GUC_ZEQUHUB, 4, "Sets the hostname of the Kerberos server.", nullptr,
      0, &zq_krb_server_hostname, nullptr, nullptr, nullptr),
    S("bonjour_name", GUC_ZEQUHUB, 3, "Sets the Bonjour broadcast service name.", nullptr, 0,
      &bonjour_name, "", nullptr, nullptr),
    S("lc_collate", GUC_INTERNAL, 27, "Shows the collation order locale.", nullptr,
      GUCFLAG_NOT_IN_SAMPLE | GUCFLAG_NOT_IN_FILE, &locale_collate, "C", nullptr, nullptr),
    S("lc_ctype", GUC_INTERNAL, 27,
      "Shows the character classification and case conversion locale.", nullptr,
      GUCFLAG_NOT_IN_SAMPLE | GUCFLAG_NOT_IN_FILE, &locale_ctype, "C", nullptr, nullptr),
    S("lc_messages", GUC_SUPERUSER, 27, "Sets the language in which messages are displayed.",
      nullptr, 0, &locale_messages, "", locale_messages_assign, nullptr),
    S("lc_monetary", GUC_USER, 27, "Sets the locale for formatting monetary amounts.", nullptr, 0,
      &locale_monetary, "C", locale_monetary_assign, nullptr),
    S("lc_numeric", GUC_USER, 27, "Sets the locale for formatting numbers.", nullptr, 0,
      &locale_numeric, "C", locale_numeric_assign, nullptr),
    S("lc_time", GUC_USER, 27, "Sets the locale for formatting date and time values.", nullptr, 0,
      &locale_time, "C", locale_time_assign, nullptr),
    S("preload_libraries", GUC_ZEQUHUB, 8, "Lists shared libraries to preload into server.",
      nullptr, GUCFLAG_LIST | GUCFLAG_QUOTE_LIST | GUCFLAG_SUPERUSER_VIEW,
      &preload_libraries_string, "", nullptr, nullptr),
    S("regex_flavor", GUC_USER, 31, "Sets the regular expression \"flavor\".",
      "This can be set to advanced, extended, or basic.", 0, &regex_flavor_string, "advanced",
      assign_regex_flavor, nullptr),
    S("search_path", GUC_USER, 26,
      "Sets the schema search order for names that are not schema-qualified.", nullptr,
      GUCFLAG_LIST | GUCFLAG_QUOTE_LIST, &namespace_search_path, "$user,public", assign_search_path,
      nullptr),
    S("server_encoding", GUC_INTERNAL, 27, "Sets the server (database) character set encoding.",
      nullptr, GUCFLAG_REPORT | GUCFLAG_NOT_IN_SAMPLE | GUCFLAG_NOT_IN_FILE | GUCFLAG_NAME_VALUE,
      &server_encoding_string, "SQL_ASCII", nullptr, nullptr),
    S("server_version", GUC_INTERNAL, 33, "Shows the server version.", nullptr,
      GUCFLAG_REPORT | GUCFLAG_NOT_IN_SAMPLE | GUCFLAG_NOT_IN_FILE, &server_version_string,
      ZQ_VERSION, nullptr, nullptr),
    S("role", GUC_USER, 0, "Sets the current role.", nullptr,
      GUCFLAG_HIDE_IN_SHOW_ALL | GUCFLAG_KEEP_ON_RESET_ALL | GUCFLAG_NOT_IN_SAMPLE |
          GUCFLAG_NOT_IN_FILE | GUCFLAG_NAME_VALUE,
      &role_string, "none", assign_role, show_role),
    S("session_authorization", GUC_USER, 0, "Sets the session user name.", nullptr,
      GUCFLAG_HIDE_IN_SHOW_ALL | GUCFLAG_KEEP_ON_RESET_ALL | GUCFLAG_REPORT |
          GUCFLAG_NOT_IN_SAMPLE | GUCFLAG_NOT_IN_FILE | GUCFLAG_NAME_VALUE,
      &session_authorization_string, nullptr, assign_session_authorization,
      show_session_authorization),
    S("log_destination", GUC_SIGHUP, 18, "Sets the destination for server log output.",
      "A comma-separated list of stderr and syslog.", GUCFLAG_LIST, &log_destination_string,
      "stderr", assign_log_destination, nullptr),
    S("log_directory", GUC_SIGHUP, 18, "Sets the destination directory for log files.",
      "Relative paths are taken from the data directory.", GUCFLAG_SUPERUSER_VIEW, &Log_directory,
      "zq_log", assign_canonical_path, nullptr),
    S("log_filename", GUC_SIGHUP, 18, "Sets the file name pattern for log files.", nullptr,
      GUCFLAG_SUPERUSER_VIEW, &Log_filename, "zequantodb-%Y-%m-%d_%H%M%S.log", nullptr, nullptr),
    S("syslog_facility", GUC_SIGHUP, 18,
      "Sets the syslog \"facility\" to be used when syslog enabled.", "One of LOCAL0 to LOCAL7.", 0,
      &syslog_facility_str, "LOCAL0", assign_syslog_facility, nullptr),
    S("syslog_ident", GUC_SIGHUP, 18,
      "Sets the program name used to identify ZequantoDB messages in syslog.", nullptr, 0,
      &syslog_ident_str, "zequanto", assign_syslog_ident, nullptr),
    S("TimeZone", GUC_USER, 27, "Sets the time zone for displaying and interpreting time stamps.",
      nullptr, GUCFLAG_REPORT, &timezone_string, "UNKNOWN", assign_timezone, show_timezone),
    S("transaction_isolation", GUC_USER, 26, "Sets the current transaction's isolation level.",
      nullptr, GUCFLAG_KEEP_ON_RESET_ALL | GUCFLAG_NOT_IN_SAMPLE | GUCFLAG_NOT_IN_FILE,
      &XactIsoLevel_string, nullptr, assign_XactIsoLevel, show_XactIsoLevel),
    S("unix_socket_group", GUC_ZEQUHUB, 3, "Sets the owning group of the Unix-domain socket.",
      "Empty keeps the default group of the user running the server; the owner is always that "
      "user.",
      0, &Unix_socket_group, "", nullptr, nullptr),
    S("unix_socket_directory", GUC_ZEQUHUB, 3,
      "Sets the directory where the Unix-domain socket will be created.", nullptr,
      GUCFLAG_SUPERUSER_VIEW, &UnixSocketDir, "", assign_canonical_path, nullptr),
    S("listen_addresses", GUC_ZEQUHUB, 3, "Sets the host name or IP address(es) to listen to.",
      nullptr, GUCFLAG_LIST, &ListenAddresses, "localhost", nullptr, nullptr),
    S("wal_sync_method", GUC_SIGHUP, 10,
      "Selects the method used for forcing WAL updates out to disk.", nullptr, 0, &XLOG_sync_method,
      "fsync", assign_xlog_sync_method, nullptr),
    S("custom_variable_classes", GUC_SIGHUP, 34, "Sets the list of known custom variable classes.",
      nullptr, GUCFLAG_LIST | GUCFLAG_QUOTE_LIST, &custom_variable_classes, nullptr,
      assign_custom_variable_classes, nullptr),
    S("data_directory", GUC_ZEQUHUB, 1, "Sets the server's data directory.", nullptr,
      GUCFLAG_SUPERUSER_VIEW, &data_directory, nullptr, nullptr, nullptr),
    S("config_file", GUC_ZEQUHUB, 1, "Sets the server's main configuration file.", nullptr,
      GUCFLAG_NOT_IN_FILE | GUCFLAG_SUPERUSER_VIEW, &ConfigFileName, nullptr, nullptr, nullptr),
    S("hba_file", GUC_ZEQUHUB, 1, "Sets the server's \"hba\" configuration file", nullptr,
      GUCFLAG_SUPERUSER_VIEW, &HbaFileName, nullptr, nullptr, nullptr),
    S("ident_file", GUC_ZEQUHUB, 1, "Sets the server's \"ident\" configuration file", nullptr,
      GUCFLAG_SUPERUSER_VIEW, &IdentFileName, nullptr, nullptr, nullptr),
    S("external_pid_file", GUC_ZEQUHUB, 1, "Writes the zequhub PID to the specified file.", nullptr,
      GUCFLAG_SUPERUSER_VIEW, &external_pid_file, nullptr, assign_canonical_path, nullptr),
    {},
};
