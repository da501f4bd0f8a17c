/*
 * LISTEN/NOTIFY (async.cpp): the three statements, what the invalidation
 * catch-up, the client-read wait and the transaction manager ask of it,
 * and whether its steps are traced in the server log.
 */
#ifndef ZQ_COMMANDS_ASYNC_H
#define ZQ_COMMANDS_ASYNC_H

#include "server/foundation/c.h"

/* The statements; Unlisten of null, "" or "*" removes every name. */
void Async_Listen(const char *relname);
void Async_Unlisten(const char *relname);
void Async_Notify(const char *relname);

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
/* PREPARE TRANSACTION keeps the pending names in the state file; the
 * commit of the prepared transaction notifies them. */
void AtPrepare_Notify(void);
void notify_twophase_postcommit(TransactionId xid, uint16 info, void *recdata, uint32 len);

/* Setting trace_notify. */
extern bool Trace_notify;

#endif
