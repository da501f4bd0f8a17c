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

#endif
