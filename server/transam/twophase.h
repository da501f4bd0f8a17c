/*
 * Two-phase commit: what shared-memory set-up asks of it.
 */
#ifndef ZQ_TRANSAM_TWOPHASE_H
#define ZQ_TRANSAM_TWOPHASE_H

#include "server/foundation/c.h"

Size TwoPhaseShmemSize(void);
void TwoPhaseShmemInit(void);

#endif
