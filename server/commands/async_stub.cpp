/*
 * Least version of LISTEN/NOTIFY until it exists: nobody listens, so there
 * is no notification interrupt to disable or enable and no transaction has
 * pending notifications; the trace setting has its built-in default.
 */
#include <csignal>

#include "server/commands/async.h"

bool Trace_notify = false;

bool DisableNotifyInterrupt(void)
{
    return false;
}

void EnableNotifyInterrupt(void) {}

void AtCommit_Notify(void) {}

void AtAbort_Notify(void) {}

void AtSubStart_Notify(void) {}

void AtSubCommit_Notify(void) {}

void AtSubAbort_Notify(void) {}

void AtPrepare_Notify(void) {}

/* Recorded only: nothing listens yet, so nothing is delivered. */
static volatile sig_atomic_t notifyInterruptOccurred = 0;

void NotifyInterruptHandler(int)
{
    notifyInterruptOccurred = 1;
}
