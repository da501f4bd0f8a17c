/*
 * Least version of LISTEN/NOTIFY until it exists: nobody listens, so there
 * is no notification interrupt to disable or enable.
 */
#include "server/commands/async.h"

bool DisableNotifyInterrupt(void)
{
    return false;
}

void EnableNotifyInterrupt(void) {}
