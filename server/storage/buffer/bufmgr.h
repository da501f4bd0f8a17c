/*
 * The shared buffer pool: what shared-memory set-up asks of it.
 */
#ifndef ZQ_STORAGE_BUFFER_BUFMGR_H
#define ZQ_STORAGE_BUFFER_BUFMGR_H

#include "server/foundation/c.h"

Size BufferShmemSize(void);
void InitBufferPool(void);

#endif
