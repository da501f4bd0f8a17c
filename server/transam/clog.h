/*
 * The commit log: what shared-memory set-up asks of it.
 */
#ifndef ZQ_TRANSAM_CLOG_H
#define ZQ_TRANSAM_CLOG_H

#include "server/foundation/c.h"

Size CLOGShmemSize(void);
void CLOGShmemInit(void);

#endif
