/*
 * Least version of the AFTER-trigger queue until triggers exist: nothing is
 * ever queued, so there is nothing to fire, save or forget.
 */
#include "server/commands/trigger.h"

void AfterTriggerBeginXact(void) {}

void AfterTriggerFireDeferred(void) {}

void AfterTriggerEndXact(bool) {}

void AfterTriggerBeginSubXact(void) {}

void AfterTriggerEndSubXact(bool) {}
