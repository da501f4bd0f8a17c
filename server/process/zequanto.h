/*
 * What the backend main loop (zequanto.cpp) offers other modules besides its
 * entry point (modes.h) and the stack depth check (miscadmin.h): the
 * settings it owns.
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

/* log_statement values */
#define LOGSTMT_NONE 0
#define LOGSTMT_DDL 1
#define LOGSTMT_MOD 2
#define LOGSTMT_ALL 3

#endif
