/*
 * Servicing of pending cancel and termination requests.
 *
 * Least version until the backend main loop exists: no notify or catch-up
 * interrupts and no statement timeout yet.
 */
#include "server/foundation/elog.h"
#include "server/foundation/miscadmin.h"

void ProcessInterrupts(void)
{
    /* Postponed while interrupts are held or a critical section is open. */
    if (InterruptHoldoffCount != 0 || CritSectionCount != 0)
        return;
    InterruptPending = false;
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
        ereport(ERROR, (errcode(ERRCODE_QUERY_CANCELED),
                        errmsg("canceling statement due to user request")));
    }
}
