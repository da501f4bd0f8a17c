/*
 * The background writer: what shared-memory set-up asks of it.
 */
#ifndef ZQ_PROCESS_BGWRITER_H
#define ZQ_PROCESS_BGWRITER_H

#include "server/foundation/c.h"

Size BgWriterShmemSize(void);
void BgWriterShmemInit(void);

#endif
