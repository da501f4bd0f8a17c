/*
 * The backend's settings, the debug-level switch shared with the
 * supervisor, and the stack depth check that every recursive routine of the
 * server calls (the main loop itself is in zequanto_main.cpp).
 *
 * The stack depth is measured from stack_base_ptr, an address near the
 * bottom of the process's stack recorded at process start, to a local
 * address of the caller.  The limit (max_stack_depth, kilobytes) must stay
 * below the real stack size with room to spare for the error report itself;
 * the default is a quarter of Linux's usual 8 MB.
 */
#include "server/process/zequanto.h"

#include <cstdio>

#include "server/foundation/elog.h"
#include "server/foundation/miscadmin.h"

/* Settings, with their built-in defaults. */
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
int log_statement = LOGSTMT_NONE;
int StatementTimeout = 0;

char *stack_base_ptr = nullptr;
int max_stack_depth_bytes = 2048 * 1024;
int max_stack_depth = 2048;

bool assign_max_stack_depth(int newval, bool doit, GucSource)
{
    if (doit)
        max_stack_depth_bytes = newval * 1024;
    return true;
}

/* Distance in bytes between the base and a local variable of this frame
 * (the stack grows down on x86-64, but the sign is not relied on). */
static inline long stack_depth_now(void)
{
    char here;
    long depth = (long)(stack_base_ptr - &here);
    return depth < 0 ? -depth : depth;
}

bool stack_is_too_deep(void)
{
    return stack_base_ptr != nullptr && stack_depth_now() > max_stack_depth_bytes;
}

void check_stack_depth(void)
{
    if (stack_is_too_deep())
        ereport(ERROR,
                (errcode(ERRCODE_STATEMENT_TOO_COMPLEX), errmsg("stack depth limit exceeded"),
                 errhint("Increase the configuration parameter \"max_stack_depth\".")));
}

void set_debug_options(int debug_flag, GucContext context, GucSource source)
{
    if (debug_flag > 0) {
        char debugstr[64];
        snprintf(debugstr, sizeof(debugstr), "debug%d", debug_flag);
        SetConfigOption("log_min_messages", debugstr, context, source);
    } else
        SetConfigOption("log_min_messages", "notice", context, source);

    if (debug_flag > 0 && context == GUC_ZEQUHUB) {
        SetConfigOption("log_connections", "true", context, source);
        SetConfigOption("log_disconnections", "true", context, source);
    }
    if (debug_flag > 1)
        SetConfigOption("log_statement", "all", context, source);
    if (debug_flag > 2)
        SetConfigOption("debug_print_parse", "true", context, source);
    if (debug_flag > 3)
        SetConfigOption("debug_print_plan", "true", context, source);
    if (debug_flag > 4)
        SetConfigOption("debug_print_rewritten", "true", context, source);
}
