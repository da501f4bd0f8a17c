/*
 * Settings and hooks the configuration registry points at whose own modules
 * are being built elsewhere: the stack depth limit (backend main loop) and
 * the date/time and time zone settings.  Least definitions in
 * guc_pending_vars.cpp.  Every other module's settings are declared in its
 * own header and defined in its own folder.
 */
#ifndef ZQ_FOUNDATION_GUC_PENDING_H
#define ZQ_FOUNDATION_GUC_PENDING_H

#include "server/foundation/guc.h"

/* ---- backend main loop (server/process) ---- */
extern int max_stack_depth;
bool assign_max_stack_depth(int newval, bool doit, GucSource source);

/* ---- time zones and date/time input (time zone work) ---- */
extern bool Australian_timezones;
extern char *timezone_string;
bool ClearDateCache(bool newval, bool doit, GucSource source);

#endif
