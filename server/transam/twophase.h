/*
 * Two-phase commit: what shared-memory set-up asks of it, and how many
 * transactions may be prepared at once.
 */
#ifndef ZQ_TRANSAM_TWOPHASE_H
#define ZQ_TRANSAM_TWOPHASE_H

#include "server/foundation/c.h"

Size TwoPhaseShmemSize(void);
void TwoPhaseShmemInit(void);

extern int max_prepared_xacts;

#endif
