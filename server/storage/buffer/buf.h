/*
 * Buffer numbers: 1..NBuffers name shared buffers, negative numbers local
 * buffers of temporary relations, 0 no buffer.
 */
#ifndef ZQ_STORAGE_BUFFER_BUF_H
#define ZQ_STORAGE_BUFFER_BUF_H

typedef int Buffer;

#define InvalidBuffer 0

#endif
