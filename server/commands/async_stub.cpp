/*
 * Least version of LISTEN and NOTIFY: the trace setting with its built-in
 * default.
 */
#include "server/commands/async.h"

bool Trace_notify = false;
