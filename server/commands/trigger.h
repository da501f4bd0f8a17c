/*
 * The AFTER-trigger queue: what the transaction manager asks of it.  Least
 * version in trigger_stub.cpp until triggers exist.
 */
#ifndef ZQ_COMMANDS_TRIGGER_H
#define ZQ_COMMANDS_TRIGGER_H

void AfterTriggerBeginXact(void);
/* Fires the deferred events before commit or prepare. */
void AfterTriggerFireDeferred(void);
void AfterTriggerEndXact(bool isCommit);
void AfterTriggerBeginSubXact(void);
void AfterTriggerEndSubXact(bool isCommit);

#endif
