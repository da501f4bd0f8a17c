/*
 * The shared buffer pool: what shared-memory set-up and the visibility
 * rules ask of it.
 */
#ifndef ZQ_STORAGE_BUFFER_BUFMGR_H
#define ZQ_STORAGE_BUFFER_BUFMGR_H

#include "server/foundation/c.h"

/* 1..NBuffers shared, negative local, 0 none. */
typedef int Buffer;
#define InvalidBuffer 0

Size BufferShmemSize(void);
void InitBufferPool(void);

/* Marks the buffer dirty after hint bits were set under a share lock. */
void SetBufferCommitInfoNeedsSave(Buffer buffer);

#endif
