/*
 * Servicing of pending cancel and termination requests, and of the interval
 * timer (statement timeout, deadlock check) whose signal handler only
 * raised a flag.
 *
 * Least version until the backend main loop exists: no notify or catch-up
 * interrupts to disable yet.
 */
#include "server/foundation/elog.h"
#include "server/foundation/miscadmin.h"
#include "server/storage/proc.h"

void ProcessInterrupts(void)
{
    /* Postponed while interrupts are held or a critical section is open. */
    if (InterruptHoldoffCount != 0 || CritSectionCount != 0)
        return;
    InterruptPending = false;
    /* May turn into a cancel (statement timeout). */
    ProcessSigAlarm();
    /* A request that ends the statement first takes a lock wait in progress
     * out of its queue, so that waiters behind it can be granted. */
    if (ProcDiePending || QueryCancelPending)
        (void)LockWaitCancel();
    if (ProcDiePending) {
        ProcDiePending = false;
        QueryCancelPending = false;
        ImmediateInterruptOK = false;
        ereport(FATAL, (errcode(ERRCODE_ADMIN_SHUTDOWN),
                        errmsg("terminating connection due to administrator command")));
    }
    if (QueryCancelPending) {
        QueryCancelPending = false;
        ImmediateInterruptOK = false;
        if (cancel_from_timeout)
            ereport(ERROR, (errcode(ERRCODE_QUERY_CANCELED),
                            errmsg("canceling statement due to statement timeout")));
        ereport(ERROR, (errcode(ERRCODE_QUERY_CANCELED),
                        errmsg("canceling statement due to user request")));
    }
}
