/*
 * What the backend main loop (zequanto.cpp, the loop itself so far a
 * stand-in in zequanto_stub.cpp) offers other modules besides its entry
 * point (modes.h) and the stack depth check (miscadmin.h): the settings it
 * owns, the debug-level switch and the brackets of a client read.
 */
#ifndef ZQ_PROCESS_ZEQUANTO_H
#define ZQ_PROCESS_ZEQUANTO_H

#include "server/foundation/guc.h"

/* The stack depth limit in kilobytes (setting max_stack_depth). */
extern int max_stack_depth;
/* Assign hook of max_stack_depth: applies the limit in bytes. */
bool assign_max_stack_depth(int newval, bool doit, GucSource source);

/* What is logged about each statement, and the statement timeout (ms). */
extern bool log_duration, Debug_print_parse, Debug_print_rewritten, Debug_print_plan,
    Debug_pretty_print, log_parser_stats, log_planner_stats, log_executor_stats,
    log_statement_stats;
extern int log_min_duration_statement, log_statement, StatementTimeout;

/* Applies a numeric debug level (-d) as settings; the supervisor's call
 * (context zequhub) also logs connections and disconnections. */
void set_debug_options(int debug_flag, GucContext context, GucSource source);

/* Called around every wait for client input: while the session is idle a
 * termination request is serviced at once and a cancel is forgotten. */
void prepare_for_client_read(void);
void client_read_ended(void);

/* log_statement values */
#define LOGSTMT_NONE 0
#define LOGSTMT_DDL 1
#define LOGSTMT_MOD 2
#define LOGSTMT_ALL 3

#endif
