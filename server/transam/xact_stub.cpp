/*
 * Least version of the transaction start time until transactions exist: a
 * process counts as one transaction that began when the time was first
 * asked for, so every answer within the process agrees.
 */
#include "server/transam/xact.h"

static bool xact_start_known = false;
static TimestampTz xact_start_timestamp;

TimestampTz GetCurrentTransactionStartTimestamp(void)
{
    if (!xact_start_known) {
        xact_start_timestamp = GetCurrentTimestamp();
        xact_start_known = true;
    }
    return xact_start_timestamp;
}
