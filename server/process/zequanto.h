/*
 * What the backend offers other modules besides its entry point (modes.h)
 * and the stack depth check (miscadmin.h): the settings it owns and the
 * debug-level switch (zequanto.cpp), the transaction-command wrappers of
 * the main loop (zequanto_main.cpp), the signal handlers and the brackets
 * of a client read (interrupts.cpp).
 */
#ifndef ZQ_PROCESS_ZEQUANTO_H
#define ZQ_PROCESS_ZEQUANTO_H

#include <csignal>

#include "server/foundation/guc.h"
#include "server/nodes/nodes.h"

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

/* Set by -O: system catalogs may be changed in structure. */
extern bool allowSystemTableMods;

/* The transaction command around the processing of one client message:
 * start does nothing while one is open (and arms statement_timeout);
 * finish commits it. */
void start_xact_command(void);
void finish_xact_command(void);

struct List;
/* COMMIT, ROLLBACK, ROLLBACK TO or PREPARE TRANSACTION. */
bool IsTransactionExitStmt(Node *parsetree);
/* A single utility Query of such a statement, or of any transaction
 * statement. */
bool IsTransactionExitStmtList(struct List *parseTrees);
bool IsTransactionStmtList(struct List *parseTrees);

/* Signal handlers of a backend; quickdie sends the report prepared by
 * PrepareCrashMessage (in the session's protocol) and exits at once. */
extern volatile sig_atomic_t got_SIGHUP;
extern volatile bool DoingCommandRead;
void PrepareCrashMessage(void);
/* The handlers of a process that works as a backend; SIGHUP's and
 * SIGUSR2's differ between a session and autovacuum. */
void InstallBackendSignals(void (*hup)(int), void (*usr2)(int));
void SigHupHandler(int signo);

/* log_statement values */
#define LOGSTMT_NONE 0
#define LOGSTMT_DDL 1
#define LOGSTMT_MOD 2
#define LOGSTMT_ALL 3

#endif
