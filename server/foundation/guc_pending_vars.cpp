/*
 * Least definitions of the settings and hooks declared in guc_pending.h.
 * The initial values equal the built-in defaults of the configuration table.
 */
#include "server/foundation/guc_pending.h"

/* ---- backend main loop (server/process) ---- */
int max_stack_depth = 2048;

bool assign_max_stack_depth(int, bool, GucSource)
{
    return true;
}

/* ---- time zones and date/time input (time zone work) ---- */
bool Australian_timezones = false;
char *timezone_string = nullptr;

bool ClearDateCache(bool, bool, GucSource)
{
    return true;
}
