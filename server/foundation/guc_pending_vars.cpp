/*
 * Least definitions of the settings declared in guc_pending.h.  The initial
 * values equal the built-in defaults of the configuration table.
 */
#include "server/foundation/guc_pending.h"

/* ---- time zones (time zone work) ---- */
char *timezone_string = nullptr;
