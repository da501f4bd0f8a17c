/*
 * LISTEN/NOTIFY: what the invalidation catch-up asks of it, and whether its
 * steps are traced in the server log.  Least versions in async_stub.cpp
 * until it exists.
 */
#ifndef ZQ_COMMANDS_ASYNC_H
#define ZQ_COMMANDS_ASYNC_H

/* Stop or resume servicing NOTIFY interrupts; Disable returns whether they
 * were enabled. */
bool DisableNotifyInterrupt(void);
void EnableNotifyInterrupt(void);

/* Setting trace_notify. */
extern bool Trace_notify;

#endif
