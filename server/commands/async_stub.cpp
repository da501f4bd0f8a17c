/*
 * Least version of LISTEN/NOTIFY until it exists: nobody listens, so there
 * is no notification interrupt to disable or enable; the trace setting has
 * its built-in default.
 */
#include "server/commands/async.h"

bool Trace_notify = false;

bool DisableNotifyInterrupt(void)
{
    return false;
}

void EnableNotifyInterrupt(void) {}
