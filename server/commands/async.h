/*
 * LISTEN/NOTIFY: what the invalidation catch-up and the transaction manager
 * ask of it, and whether its steps are traced in the server log.  Least versions in async_stub.cpp
 * until it exists.
 */
#ifndef ZQ_COMMANDS_ASYNC_H
#define ZQ_COMMANDS_ASYNC_H

/* Stop or resume servicing NOTIFY interrupts; Disable returns whether they
 * were enabled. */
bool DisableNotifyInterrupt(void);
void EnableNotifyInterrupt(void);
/* SIGUSR2: a notification arrived for a name this backend listens on. */
void NotifyInterruptHandler(int signo);

/* Pending NOTIFY names of the transaction and its levels: signalled at
 * commit, discarded at abort. */
void AtCommit_Notify(void);
void AtAbort_Notify(void);
void AtSubStart_Notify(void);
void AtSubCommit_Notify(void);
void AtSubAbort_Notify(void);
void AtPrepare_Notify(void);

/* Setting trace_notify. */
extern bool Trace_notify;

#endif
