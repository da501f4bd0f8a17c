/*
 * MultiXact ids: what shared-memory set-up asks of it.
 */
#ifndef ZQ_TRANSAM_MULTIXACT_H
#define ZQ_TRANSAM_MULTIXACT_H

#include "server/foundation/c.h"

Size MultiXactShmemSize(void);
void MultiXactShmemInit(void);

#endif
