/*
 * Buffer numbers: 1..NBuffers name shared buffers, -1..-NLocBuffer name the
 * backend's local buffers (temporary relations), 0 names none.
 */
#ifndef ZQ_STORAGE_BUFFER_BUF_H
#define ZQ_STORAGE_BUFFER_BUF_H

typedef int Buffer;

#define InvalidBuffer 0

static inline bool BufferIsLocal(Buffer buffer)
{
    return buffer < 0;
}

#endif
