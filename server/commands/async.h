/*
 * LISTEN/NOTIFY: what the invalidation catch-up asks of it.
 */
#ifndef ZQ_COMMANDS_ASYNC_H
#define ZQ_COMMANDS_ASYNC_H

/* Stop or resume servicing NOTIFY interrupts; Disable returns whether they
 * were enabled. */
bool DisableNotifyInterrupt(void);
void EnableNotifyInterrupt(void);

#endif
