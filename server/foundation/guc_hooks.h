/*
 * Assign and show hooks that belong to the configuration registry itself,
 * and the string holders they convert.
 */
#ifndef ZQ_FOUNDATION_GUC_HOOKS_H
#define ZQ_FOUNDATION_GUC_HOOKS_H

#include "server/foundation/guc.h"

/* Shares the text holders of settings, and the hooks that act on them, between the code behind the
   hooks and the table rows that point at both. Each assign hook gets the new value, the doit flag
   and the source of the change. The hooks for text return a string, while those for bool and int
   return a bool. Show hooks take no argument, so each one has to know by itself which setting it
   displays. */
extern char *client_min_messages_str;
extern char *log_min_messages_str;
extern char *log_error_verbosity_str;
extern char *log_statement_str;
extern char *log_min_error_statement_str;
extern char *default_iso_level_string;
extern char *log_destination_string;
extern char *syslog_facility_str;
extern char *syslog_ident_str;

const char *assign_client_min_messages(const char *newval, bool doit, GucSource source);
const char *assign_log_min_messages(const char *newval, bool doit, GucSource source);
const char *assign_min_error_statement(const char *newval, bool doit, GucSource source);
const char *assign_log_error_verbosity(const char *newval, bool doit, GucSource source);
const char *assign_log_statement(const char *newval, bool doit, GucSource source);
const char *assign_defaultxactisolevel(const char *newval, bool doit, GucSource source);
const char *assign_log_destination(const char *newval, bool doit, GucSource source);
const char *assign_syslog_facility(const char *newval, bool doit, GucSource source);
const char *assign_syslog_ident(const char *newval, bool doit, GucSource source);
const char *assign_custom_variable_classes(const char *newval, bool doit, GucSource source);
bool assign_phony_autocommit(bool newval, bool doit, GucSource source);
/* One hook for three rows: log_parser_stats, log_planner_stats and log_executor_stats. Its
   arguments do not say which of them is being set. */
bool assign_stage_log_stats(bool newval, bool doit, GucSource source);
bool assign_log_stats(bool newval, bool doit, GucSource source);
bool assign_transaction_read_only(bool newval, bool doit, GucSource source);
bool assign_tcp_keepalives_idle(int newval, bool doit, GucSource source);
bool assign_tcp_keepalives_interval(int newval, bool doit, GucSource source);
bool assign_tcp_keepalives_count(int newval, bool doit, GucSource source);
const char *show_tcp_keepalives_idle(void);
const char *show_tcp_keepalives_interval(void);
const char *show_tcp_keepalives_count(void);
const char *show_num_temp_buffers(void);

#endif
