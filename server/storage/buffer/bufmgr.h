/*
 * The shared buffer pool and the local buffers of temporary relations: what
 * shared-memory set-up asks of it, and its settings.  Least versions in
 * buf_init_stub.cpp until the buffer manager exists.
 */
#ifndef ZQ_STORAGE_BUFFER_BUFMGR_H
#define ZQ_STORAGE_BUFFER_BUFMGR_H

#include "server/foundation/c.h"

Size BufferShmemSize(void);
void InitBufferPool(void);

/* Number of shared buffers (setting shared_buffers). */
extern int NBuffers;
/* Local buffers a session may use, and those it has allocated so far. */
extern int num_temp_buffers, NLocBuffer;
/* Zero a page with a damaged header instead of failing. */
extern bool zero_damaged_pages;

#endif
